// Single DES (FIPS 46-3) in ECB mode over 8-byte blocks. Internal to the
// library; KxDES (code_des.cc) builds its hexadecimal forms on it.
//
// The round function works on halves kept rotated left by one bit, so that
// the expansion E reduces to two rotations and byte-aligned 6-bit fields, and
// the S-boxes and P are merged into eight tables of 64 words built once from
// the standard S-boxes and P. The context is immutable after construction and
// may be shared by threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxdataencode {

class DesContext {
 public:
  // The 8 key bytes; the low bit of each (the parity bit) is ignored.
  explicit DesContext(const unsigned char key[8]);

  // `blocks` consecutive 8-byte blocks; `in` and `out` may be the same buffer.
  void EncryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) const;
  void DecryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) const;

 private:
  // Per round: the subkey bits for S-boxes 1, 3, 5, 7 and for 2, 4, 6, 8, each
  // 6-bit group in the low bits of its byte.
  uint32_t encrypt_keys_[32];
  uint32_t decrypt_keys_[32];
};

}  // namespace kxdataencode
