// gzdecompress on arbitrary bytes and capacities, held against the plain
// loop that feeds zlib one byte of input and one of output per call (member
// after member while the input left opens another): the
// library's faster loop must stop at the same point with the same result,
// length and bytes, and never write past the capacity.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kxkernel/fun/gzip.h"

namespace {

struct Outcome {
  int rc;
  unsigned long length;
  std::vector<unsigned char> bytes;
};

Outcome ByteLoop(const unsigned char* data, size_t size, unsigned long capacity) {
  Outcome o{0, capacity, std::vector<unsigned char>(capacity, 0xEE)};
  z_stream zs{};
  if (inflateInit2(&zs, 31) != Z_OK) return {-1, capacity, o.bytes};
  unsigned long taken = 0, produced = 0;
  while (produced < capacity && taken < size) {
    zs.next_in = const_cast<unsigned char*>(data) + taken;
    zs.next_out = o.bytes.data() + produced;
    zs.avail_in = 1;
    zs.avail_out = 1;
    int rc = inflate(&zs, Z_NO_FLUSH);
    taken += 1 - zs.avail_in;
    produced += 1 - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (size - taken < 2 || data[taken] != 0x1f || data[taken + 1] != 0x8b) break;
      inflateReset(&zs);
      continue;
    }
    if (rc != Z_OK) {
      o.rc = -1;
      break;
    }
  }
  if (inflateEnd(&zs) != Z_OK) o.rc = -1;
  if (o.rc == 0) o.length = produced;
  return o;
}

// A well-formed member of `plain`, written with one of zlib's strategies,
// then cut and damaged where the control bytes say: streams whose deflate
// structure the raw bytes would rarely reach.
std::vector<unsigned char> Shaped(const uint8_t* control, const unsigned char* plain, size_t size) {
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  z_stream zs{};
  deflateInit2(&zs, 1 + control[0] % 9, Z_DEFLATED, 31, 8, kStrategies[control[1] % 5]);
  std::vector<unsigned char> out(deflateBound(&zs, size) + 64);
  zs.next_in = const_cast<unsigned char*>(plain);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  size_t cut = (static_cast<size_t>(control[2]) << 8 | control[3]) % (out.size() + 1);
  if (control[4] & 1) out.resize(cut);
  if ((control[4] & 2) && !out.empty())
    out[(static_cast<size_t>(control[5]) * 7) % out.size()] ^= 1 << (control[4] >> 5);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first two bytes choose the capacity, the third whether the rest is
  // the input itself or plain data to be made into a member first.
  unsigned long capacity = (static_cast<unsigned long>(data[0]) << 8 | data[1]) * 4;
  std::vector<unsigned char> shaped;
  const unsigned char* input = data + 3;
  size -= 3;
  if ((data[2] & 1) && size >= 6) {
    shaped = Shaped(input, input + 6, size - 6);
    input = shaped.data();
    size = shaped.size();
  }
  Outcome expected = ByteLoop(input, size, capacity);
  // An exact-size heap buffer, so a write past the capacity is caught.
  std::vector<unsigned char> out(capacity, 0xEE);
  std::vector<unsigned char> copy(input, input + size);
  unsigned long length = capacity;
  int rc = KxKernel::Fun::gzdecompress(copy.data(), copy.size(), capacity ? out.data() : nullptr,
                                       &length);
  if (rc != expected.rc || length != expected.length || out != expected.bytes) {
    std::fprintf(stderr, "gzdecompress: rc %d length %lu, byte loop: rc %d length %lu\n", rc,
                 length, expected.rc, expected.length);
    std::abort();
  }
  return 0;
}
