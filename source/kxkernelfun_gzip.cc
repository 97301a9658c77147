// gzcompress and gzdecompress: gzip buffers through zlib.
//
// Lengths are 64-bit here while zlib counts each step in 32 bits, so both
// functions feed zlib in steps of at most kStep bytes and keep their own
// totals.
#include "kxkernel/fun/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace KxKernel {
namespace Fun {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // 15-bit window, gzip wrapper
constexpr int kMemLevel = 8;
constexpr unsigned long kStep = UINT_MAX;

// gzdecompress decodes in large steps while it is at least this far from the
// end of the input and from the capacity, and in single bytes after that.
constexpr unsigned long kByteStepMargin = 64;

uInt StepOf(unsigned long remaining) {
  return static_cast<uInt>(std::min(remaining, kStep));
}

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

// One inflate call offering at most `in_room` input and `out_room` output
// bytes; the totals advance by what zlib took and gave.
int InflateStep(z_stream* zs, unsigned char* data, unsigned long* in_total, unsigned char* output,
                unsigned long* out_total, unsigned long in_room, unsigned long out_room) {
  zs->next_in = data + *in_total;
  zs->avail_in = StepOf(in_room);
  zs->next_out = output + *out_total;
  zs->avail_out = StepOf(out_room);
  uInt offered_in = zs->avail_in, offered_out = zs->avail_out;
  int rc = inflate(zs, Z_NO_FLUSH);
  *in_total += offered_in - zs->avail_in;
  *out_total += offered_out - zs->avail_out;
  return rc;
}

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

int gzdecompress(unsigned char* data, unsigned long data_length, unsigned char* output,
                 unsigned long* output_length) {
  if (!output_length) return -1;
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindowBits) != Z_OK) return -1;
  InflateGuard guard{&zs};
  const unsigned long capacity = *output_length;
  unsigned long taken = 0, written = 0;
  bool ended = false;

  // Decoding must stop exactly where a byte-at-a-time loop stops: at the end
  // of the member, at the capacity, or when the input is used up (zlib may
  // still hold output then, which is not delivered). Large steps that stay
  // short of both limits pass through the same states, so only the last bytes
  // before a limit go one at a time.
  while (!ended && data_length - taken > kByteStepMargin && capacity - written > kByteStepMargin) {
    int rc = InflateStep(&zs, data, &taken, output, &written, data_length - taken - kByteStepMargin,
                         capacity - written - kByteStepMargin);
    if (rc == Z_STREAM_END) {
      ended = true;
    } else if (rc == Z_BUF_ERROR) {
      break;  // no progress possible in a large step: the byte loop decides
    } else if (rc != Z_OK) {
      return -1;
    }
  }
  while (!ended && written < capacity && taken < data_length) {
    int rc = InflateStep(&zs, data, &taken, output, &written, 1, 1);
    if (rc == Z_STREAM_END) {
      ended = true;
    } else if (rc != Z_OK) {
      return -1;
    }
  }
  guard.active = false;
  if (inflateEnd(&zs) != Z_OK) return -1;
  *output_length = written;
  return 0;
}

}  // namespace Fun
}  // namespace KxKernel
