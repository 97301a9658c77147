// The MD5 message digest (RFC 1321) over byte buffers. Internal to the
// library; the exported entry points are in md5.cc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxdataencode {

class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();

  // Adds `size` bytes; may be called any number of times.
  void Update(const unsigned char* data, size_t size);
  // Pads, appends the bit count and writes the 16 digest bytes. The context is
  // wiped afterwards and must not be used again.
  void Final(unsigned char digest[16]);

 private:
  uint32_t state_[4];
  uint32_t count_[2];  // processed bits, low word first
  unsigned char buffer_[64];
};

}  // namespace kxdataencode
