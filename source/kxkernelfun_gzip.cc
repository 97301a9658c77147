// gzcompress and gzdecompress: gzip buffers through zlib.
//
// Lengths are 64-bit here while zlib counts each step in 32 bits, so both
// functions feed zlib in steps of at most kStep bytes and keep their own
// totals.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "kxkernel/fun/gzip.h"

namespace KxKernel {
namespace Fun {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // 15-bit window, gzip wrapper
constexpr int kMemLevel = 8;
constexpr unsigned long kStep = UINT_MAX;

// gzdecompress takes large steps while it is more than these margins away
// from the end of the input and from the capacity.
constexpr unsigned long kInputMargin = 16;
constexpr unsigned long kOutputMargin = 64;
// Most output that kInputMargin input bytes (and bits held back) can give:
// 144 bits of 2-bit codes for 258-byte matches, with room to spare.
constexpr unsigned long kSavedTail = 48 * 1024;
// Input left at a stop (the capacity, an error) that lets a byte loop,
// however far behind, reach the same point: one code of at most 48 bits,
// and a byte more.
constexpr unsigned long kSafeInput = 8;
constexpr unsigned long kProbeInput = 16;
// Most output that one decoded code holds back: a match of 258 bytes, and
// some room.
constexpr unsigned long kMaxPendingOutput = 300;

uInt StepOf(unsigned long remaining) { return static_cast<uInt>(std::min(remaining, kStep)); }

// Ends the zlib stream on every way out of a call.
struct DeflateGuard {
  z_stream* zs;
  bool active = true;
  ~DeflateGuard() {
    if (active) deflateEnd(zs);
  }
};

struct InflateGuard {
  z_stream* zs;
  bool active = true;
  ~InflateGuard() {
    if (active) inflateEnd(zs);
  }
};

// The state of one gzdecompress call: the stream, the caller's buffers and
// the totals taken and given so far.
struct Decoder {
  z_stream zs{};
  unsigned char* data;
  unsigned long length;
  unsigned char* output;
  unsigned long capacity;
  unsigned long taken = 0, written = 0;

  // One inflate call offering at most `in_room` input and `out_room` output
  // bytes; the totals advance by what zlib took and gave.
  int Step(unsigned long in_room, unsigned long out_room) {
    zs.next_in = data + taken;
    zs.avail_in = StepOf(in_room);
    zs.next_out = output ? output + written : nullptr;
    zs.avail_out = StepOf(out_room);
    uInt offered_in = zs.avail_in, offered_out = zs.avail_out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    taken += offered_in - zs.avail_in;
    written += offered_out - zs.avail_out;
    return rc;
  }

  // Large steps until the input reaches `in_limit` or the output
  // `out_limit`. Z_OK when a limit (or a point without progress) was
  // reached, else the stream end or the error.
  int Bulk(unsigned long in_limit, unsigned long out_limit) {
    while (taken < in_limit && written < out_limit) {
      int rc = Step(in_limit - taken, out_limit - written);
      if (rc == Z_BUF_ERROR) return Z_OK;
      if (rc != Z_OK) return rc;
    }
    return Z_OK;
  }

  // One byte of input and one of output per call, until the capacity or the
  // end of the input: the loop whose stopping points the function keeps.
  int ByteSteps() {
    while (written < capacity && taken < length) {
      int rc = Step(1, 1);
      if (rc != Z_OK) return rc;
    }
    return Z_OK;
  }

  // Whether the member is complete where decoding stands: no output is left
  // to write and what follows is its valid trailer. A byte loop stopped at
  // the capacity here, too: it needs no trailer byte to write the last
  // output byte, and the trailer (8 bytes) outlasts the one byte it may
  // have taken ahead.
  bool CompleteHere() {
    z_stream probe;
    if (inflateCopy(&probe, &zs) != Z_OK) return false;  // cannot tell: take the safe way
    unsigned char scratch[1];
    probe.next_in = data + taken;
    probe.avail_in = StepOf(length - taken);
    probe.next_out = scratch;
    probe.avail_out = 0;
    int rc = inflate(&probe, Z_NO_FLUSH);
    inflateEnd(&probe);
    return rc == Z_STREAM_END;
  }

  // Whether decoding a little further than the capacity meets an error; a
  // byte loop that has decoded one code ahead would have met it already.
  bool ErrorJustAhead() {
    z_stream probe;
    if (inflateCopy(&probe, &zs) != Z_OK) return true;  // cannot tell: take the safe way
    unsigned char scratch[1024];
    probe.next_in = data + taken;
    probe.avail_in = StepOf(std::min(length - taken, kProbeInput));
    probe.next_out = scratch;
    probe.avail_out = sizeof scratch;
    int rc = inflate(&probe, Z_NO_FLUSH);
    inflateEnd(&probe);
    return rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR;
  }
};

// Output bytes as they were before a stretch of decoding that may have to be
// taken back.
struct SavedBytes {
  unsigned long from = 0;
  std::vector<unsigned char> bytes;

  void Save(const unsigned char* output, unsigned long at, unsigned long count) {
    from = at;
    if (output && count > 0) bytes.assign(output + at, output + at + count);
  }
  // Puts back the saved bytes from `end` on (those below it were decoded
  // again with the same values).
  void RestoreFrom(unsigned char* output, unsigned long end) const {
    for (unsigned long i = std::max(end, from); i < from + bytes.size(); ++i)
      output[i] = bytes[i - from];
  }
};

}  // namespace

int gzcompress(unsigned char* data, unsigned long data_length, unsigned char* output,
               unsigned long* output_length) {
  if (!data || data_length == 0 || !output_length) return -1;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return -1;
  }
  DeflateGuard guard{&zs};
  const unsigned long capacity = *output_length;
  unsigned long taken = 0, written = 0;
  auto step = [&](int flush) {
    zs.next_in = data + taken;
    zs.avail_in = StepOf(data_length - taken);
    zs.next_out = output ? output + written : nullptr;
    zs.avail_out = StepOf(capacity - written);
    uInt offered_in = zs.avail_in, offered_out = zs.avail_out;
    int rc = deflate(&zs, flush);
    taken += offered_in - zs.avail_in;
    written += offered_out - zs.avail_out;
    return rc;
  };

  while (taken < data_length && written < capacity) {
    if (step(Z_NO_FLUSH) != Z_OK) return -1;
  }
  if (taken < data_length) {
    unsigned long left = data_length - taken;
    return left > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(left);
  }
  for (;;) {
    int rc = step(Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) return -1;
  }
  guard.active = false;
  if (deflateEnd(&zs) != Z_OK) return -1;
  *output_length = written;
  return 0;
}

namespace {

// Decodes the gzip member at `data` into at most `capacity` bytes at
// `output`, stopping where a loop of one input and one output byte per
// inflate call stops. Returns Z_STREAM_END when the member ended, Z_OK when
// the capacity or the input ran out first, -1 for data that is not gzip or
// is damaged; sets *taken and *written unless -1.
int DecodeMember(unsigned char* data, unsigned long data_length, unsigned char* output,
                 unsigned long capacity, unsigned long* taken, unsigned long* written) {
  Decoder d;
  d.data = data;
  d.length = data_length;
  d.output = output;
  d.capacity = capacity;
  if (inflateInit2(&d.zs, kGzipWindowBits) != Z_OK) return -1;
  InflateGuard guard{&d.zs};

  // The result must be the one of a loop that offers zlib one byte of input
  // and one of output per call. Such a loop lags behind zlib's large steps in
  // a way that depends on its whole history (it may hold one decoded code
  // that it has not written yet), which shows only where it stops at the end
  // of the input or at the capacity. So: large steps while both ends are
  // away, then single bytes; where the stop lies close to the end of the
  // input, the byte loop itself decides, run again from the start, and the
  // bytes past its result get back what they held.
  const unsigned long in_limit = data_length > kInputMargin ? data_length - kInputMargin : 0;
  const unsigned long out_limit = d.capacity > kOutputMargin ? d.capacity - kOutputMargin : 0;
  SavedBytes before_tail, before_bytes;
  bool redo = false;
  // An error met close to the end of the input may lie in bits that the
  // byte loop never decodes (it stops once the last byte is taken), and one
  // met close to the capacity in a code that it never reaches (it stops at
  // the capacity, while large steps may have decoded a code ahead).
  auto error_near_a_limit = [&](int rc) {
    return rc != Z_OK && rc != Z_STREAM_END &&
           (d.length - d.taken < kSafeInput || d.capacity - d.written <= kMaxPendingOutput);
  };
  int rc = d.Bulk(in_limit, out_limit);
  if (rc == Z_OK && d.written < out_limit) {
    // The last input bytes: they decode to at most kSavedTail bytes.
    before_tail.Save(output, d.written, std::min(out_limit - d.written, kSavedTail));
    rc = d.Bulk(data_length, out_limit);
    if (rc == Z_OK && d.written < out_limit) redo = true;  // the input ran out
  }
  if (rc == Z_OK && !redo) {
    // From the start the byte loop itself runs, and its answer stands.
    bool from_start = d.taken == 0 && d.written == 0;
    before_bytes.Save(output, d.written, d.capacity - d.written);
    rc = d.ByteSteps();
    if (!from_start && rc == Z_OK) {
      // Near the end of the input the byte loop might have run out first,
      // unless all that is left is the member's trailer.
      bool near_end =
          d.length - d.taken < kSafeInput && !(d.written == d.capacity && d.CompleteHere());
      redo = d.written < d.capacity || near_end || d.ErrorJustAhead();
    } else if (!from_start) {
      redo = error_near_a_limit(rc);
    }
  } else if (error_near_a_limit(rc)) {
    redo = true;
  }
  if (redo) {
    inflateReset(&d.zs);
    d.taken = d.written = 0;
    rc = d.ByteSteps();
    before_tail.RestoreFrom(output, d.written);
    before_bytes.RestoreFrom(output, d.written);
  }
  if (rc != Z_OK && rc != Z_STREAM_END) return -1;
  guard.active = false;
  if (inflateEnd(&d.zs) != Z_OK) return -1;
  *taken = d.taken;
  *written = d.written;
  return rc;
}

// Whether the bytes at `data` open another gzip member.
bool StartsMember(const unsigned char* data, unsigned long length) {
  return length >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

}  // namespace

// Members follow one another while the input holds more (concatenated files,
// parallel and block-wise compressors write several); anything after a
// member that does not open another is left alone.
int gzdecompress(unsigned char* data, unsigned long data_length, unsigned char* output,
                 unsigned long* output_length) {
  if (!output_length) return -1;
  const unsigned long capacity = *output_length;
  unsigned long taken = 0, written = 0;
  for (;;) {
    unsigned long member_taken = 0, member_written = 0;
    int rc = DecodeMember(data ? data + taken : nullptr, data_length - taken,
                          output ? output + written : nullptr, capacity - written, &member_taken,
                          &member_written);
    if (rc == -1) return -1;
    taken += member_taken;
    written += member_written;
    if (rc != Z_STREAM_END || written == capacity ||
        !StartsMember(data + taken, data_length - taken))
      break;
  }
  *output_length = written;
  return 0;
}

}  // namespace Fun
}  // namespace KxKernel
