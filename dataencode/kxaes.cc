// KxAES: AES-ECB over byte buffers (zero or PKCS#7 padding) and over text in
// its hexadecimal form. Each call expands its key into a KAES on its own
// stack.
#include <cstring>
#include <limits>

#include "dataencode/aes_cipher.h"
#include "kxkernel/kxdataencodefun.h"

namespace KxDataEncodeFun {
namespace KxAES {

namespace {

using kxdataencode::KAES;

// No round count exists for other key sizes; a missing key or buffer is
// refused before anything is read, and so is a length whose padded form
// would not fit the int result length.
bool ArgumentsValid(int keyLen, const unsigned char* key, const unsigned char* data, int len) {
  return KAES::IsValidKeySize(keyLen) && key != nullptr && len >= 0 &&
         len <= std::numeric_limits<int>::max() - 16 && (data != nullptr || len == 0);
}

// Enciphers `len` bytes and a last block that starts with the remaining
// len % 16 bytes and is filled up with `fill` bytes. Gives the ciphertext
// length in `size`; the buffer has one more byte, zero.
unsigned char* EncryptPadded(KAES& aes, const unsigned char* data, int len, bool always_pad,
                             unsigned char fill, int& size) {
  const int full = len / 16, rest = len % 16;
  const bool pad = always_pad || rest != 0;
  size = full * 16 + (pad ? 16 : 0);
  unsigned char* buffer = new unsigned char[static_cast<size_t>(size) + 1];
  aes.EncryptBlocks(data, buffer, static_cast<size_t>(full));
  if (pad) {
    unsigned char last[16];
    std::memset(last, fill, sizeof(last));
    if (rest > 0) std::memcpy(last, data + 16 * full, static_cast<size_t>(rest));
    aes.EncryptBlock(last, buffer + 16 * full);
  }
  buffer[size] = 0;
  return buffer;
}

// Deciphers the len / 16 full blocks into a buffer of `len` bytes; the bytes
// of a trailing partial block are zero.
unsigned char* DecryptFullBlocks(KAES& aes, const unsigned char* data, int len) {
  unsigned char* buffer = new unsigned char[static_cast<size_t>(len)];
  const int full = len / 16;
  aes.DecryptBlocks(data, buffer, static_cast<size_t>(full));
  std::memset(buffer + 16 * full, 0, static_cast<size_t>(len - 16 * full));
  return buffer;
}

}  // namespace

int EncodingByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                     unsigned char*& out, int& outLen) {
  if (!ArgumentsValid(keyLen, key, data, len)) return 0;
  KAES aes(keyLen, key);
  out = EncryptPadded(aes, data, len, false, 0, outLen);
  return 1;
}

int DecodingByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                     unsigned char*& out, int& outLen) {
  if (!ArgumentsValid(keyLen, key, data, len)) return 0;
  KAES aes(keyLen, key);
  unsigned char* plain = DecryptFullBlocks(aes, data, len);
  int length = len;
  while (length > 0 && plain[length - 1] == 0) --length;
  // The caller sees `length` bytes; the rest of the buffer is not part of the result.
  out = plain;
  outLen = length;
  return 1;
}

int EncodingPKCSByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                         unsigned char*& out, int& outLen) {
  if (!ArgumentsValid(keyLen, key, data, len)) return 0;
  KAES aes(keyLen, key);
  out = EncryptPadded(aes, data, len, true, static_cast<unsigned char>(16 - len % 16), outLen);
  return 1;
}

int DecodingPKCSByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                         unsigned char*& out, int& outLen) {
  if (!ArgumentsValid(keyLen, key, data, len) || len == 0) return 0;
  KAES aes(keyLen, key);
  unsigned char* plain = DecryptFullBlocks(aes, data, len);
  const int pad = plain[len - 1];
  if (pad == 0 || pad > len) {
    // A wrong key or damaged ciphertext: no length can be trusted.
    delete[] plain;
    return 0;
  }
  out = plain;
  outLen = len - pad;
  return 1;
}

int EncodingHEXInfo(int keyLen, unsigned char* key, char* text, char*& out) {
  if (!KAES::IsValidKeySize(keyLen) || key == nullptr) return 0;
  KAES aes(keyLen, key);
  return aes.EncryptText(text, out);
}

int DecodingHEXInfo(int keyLen, unsigned char* key, char* hex, char*& out) {
  if (!KAES::IsValidKeySize(keyLen) || key == nullptr) return 0;
  KAES aes(keyLen, key);
  return aes.DecryptText(hex, out);
}

}  // namespace KxAES
}  // namespace KxDataEncodeFun
