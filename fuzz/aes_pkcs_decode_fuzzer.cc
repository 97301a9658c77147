// DecodingPKCSByteInfo on arbitrary ciphertext: a failure leaves the outputs
// alone, a success never gives a negative length; and the PKCS#7 round trip.
#include <cstdint>
#include <cstring>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

// Treats the bytes after the key first as ciphertext, which may be refused, then as plaintext that
// must survive encryption and decryption. The out pointer starts at a stack marker and owns heap
// memory only after a success, so the failure branch must not delete it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> key = kxfuzz::TakeAesKey(data, size);
  int key_len = static_cast<int>(key.size());
  int len = static_cast<int>(size);
  std::vector<unsigned char> input(data, data + size);

  unsigned char marker = 0;
  unsigned char* out = &marker;
  int out_len = -7;
  int result = KxDataEncodeFun::KxAES::DecodingPKCSByteInfo(key_len, key.data(), input.data(), len,
                                                            out, out_len);
  if (result == 0) {
    kxfuzz::Check(out == &marker && out_len == -7);
  } else {
    // Padding takes at least one byte, so the result is shorter than the ciphertext; empty input
    // can therefore only fail.
    kxfuzz::Check(result == 1 && out_len >= 0 && out_len < len && len % 16 == 0);
    delete[] out;
  }

  unsigned char* cipher = nullptr;
  int cipher_len = -1;
  KxDataEncodeFun::KxAES::EncodingPKCSByteInfo(key_len, key.data(), input.data(), len, cipher,
                                               cipher_len);
  // A full last block still gains a padding block: 15 bytes give 16, 16 give 32.
  kxfuzz::Check(cipher_len == (len / 16 + 1) * 16);
  kxfuzz::Check(KxDataEncodeFun::KxAES::DecodingPKCSByteInfo(key_len, key.data(), cipher,
                                                             cipher_len, out, out_len) == 1);
  kxfuzz::Check(out_len == len && (size == 0 || std::memcmp(out, input.data(), size) == 0));
  delete[] out;
  delete[] cipher;
  return 0;
}
