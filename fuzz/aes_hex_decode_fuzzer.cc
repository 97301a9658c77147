// DecodingHEXInfo on arbitrary text after a key taken from the input's front.
#include <cstdint>
#include <cstring>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

// Decrypts the text left after the key, checking three cases by its length, then encrypts that
// text and expects it back. Only the third case owns a buffer to free.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> key = kxfuzz::TakeAesKey(data, size);
  int key_len = static_cast<int>(key.size());
  std::vector<char> hex = kxfuzz::Text(data, size);
  size_t n = std::strlen(hex.data());

  char marker = 0;
  char* out = &marker;
  int result = KxDataEncodeFun::KxAES::DecodingHEXInfo(key_len, key.data(), hex.data(), out);
  if (n < 8) {
    kxfuzz::Check(result == 0 && out == &marker);
  } else if ((n - 8) / 2 == 0) {
    // After the first 8 characters, two make a byte, so 9 characters succeed with nothing to
    // decrypt.
    kxfuzz::Check(result == 1 && out == &marker);
  } else {
    kxfuzz::Check(result == 1 && out != &marker);
    size_t d = (n - 8) / 2;
    kxfuzz::Check(out[d] == 0 && std::strlen(out) <= d / 16 * 16);
    delete[] out;
  }

  // Text in, the same text out.
  char* cipher = nullptr;
  KxDataEncodeFun::KxAES::EncodingHEXInfo(key_len, key.data(), hex.data(), cipher);
  // Each started 16-byte block adds 32 digits: 17 bytes give 8 + 64 = 72.
  kxfuzz::Check(std::strlen(cipher) == 8 + (n + 15) / 16 * 32);
  char* back = nullptr;
  KxDataEncodeFun::KxAES::DecodingHEXInfo(key_len, key.data(), cipher, back);
  // Empty text encrypts to the 8 leading characters alone, so decoding leaves back null.
  kxfuzz::Check(n == 0 ? back == nullptr : std::strcmp(back, hex.data()) == 0);
  delete[] back;
  delete[] cipher;
  return 0;
}
