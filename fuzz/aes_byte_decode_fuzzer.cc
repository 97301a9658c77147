// DecodingByteInfo on arbitrary ciphertext of any length (partial blocks and
// length 0 included), and the zero-padded round trip.
#include <cstdint>
#include <cstring>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

// Takes the AES key off the front of the input, then uses the remaining bytes twice: first as
// ciphertext to decrypt, then as plaintext to encrypt and decrypt again. Both passes share the key
// and the out pointer, which is freed between them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> key = kxfuzz::TakeAesKey(data, size);
  int key_len = static_cast<int>(key.size());
  int len = static_cast<int>(size);
  std::vector<unsigned char> input(data, data + size);

  unsigned char* out = nullptr;
  int out_len = -1;
  kxfuzz::Check(KxDataEncodeFun::KxAES::DecodingByteInfo(key_len, key.data(), input.data(), len,
                                                         out, out_len) == 1);
  // A partial last block yields no output: 37 bytes give at most 32.
  kxfuzz::Check(out_len >= 0 && out_len <= len / 16 * 16);
  kxfuzz::Check(out_len == 0 || out[out_len - 1] != 0);
  delete[] out;

  unsigned char* cipher = nullptr;
  int cipher_len = -1;
  KxDataEncodeFun::KxAES::EncodingByteInfo(key_len, key.data(), input.data(), len, cipher,
                                           cipher_len);
  kxfuzz::Check(cipher_len == (len + 15) / 16 * 16);
  KxDataEncodeFun::KxAES::DecodingByteInfo(key_len, key.data(), cipher, cipher_len, out, out_len);
  // Zero padding can't be told from zeros that end the plaintext, so both are dropped: 41 00 00
  // must come back as one byte.
  int expected = len;
  while (expected > 0 && input[static_cast<size_t>(expected - 1)] == 0) --expected;
  kxfuzz::Check(
      out_len == expected &&
      (expected == 0 || std::memcmp(out, input.data(), static_cast<size_t>(expected)) == 0));
  delete[] out;
  delete[] cipher;
  return 0;
}
