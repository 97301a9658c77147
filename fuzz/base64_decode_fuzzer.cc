// DecodeBase64 on arbitrary text, and encode-then-decode on arbitrary bytes.
#include <cstdint>
#include <cstring>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

// Decodes the input as text, then encodes the raw bytes and decodes them back. The first pass ends
// at an inner zero; the second passes a length and so covers every byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = kxfuzz::Text(data, size);
  unsigned char* out = nullptr;
  long out_len = -1;
  kxfuzz::Check(KxDataEncodeFun::KxBase64::DecodeBase64(text.data(), out, out_len) == 1);
  long length = static_cast<long>(std::strlen(text.data()));
  kxfuzz::Check(out_len >= 0 && out_len <= length * 3 / 4);
  // Reading the last byte lets AddressSanitizer catch a length larger than the block; volatile
  // keeps the read from being optimized away.
  volatile unsigned char sink = out_len > 0 ? out[out_len - 1] : 0;
  (void)sink;
  delete[] out;

  std::vector<unsigned char> bytes(data, data + size);
  char* encoded = nullptr;
  KxDataEncodeFun::KxBase64::EncodeBase64(bytes.data(), static_cast<long>(size), encoded);
  // Each started group of 3 bytes gives 4 characters: 4 bytes give 8.
  kxfuzz::Check(std::strlen(encoded) == (size + 2) / 3 * 4);
  KxDataEncodeFun::KxBase64::DecodeBase64(encoded, out, out_len);
  kxfuzz::Check(out_len == static_cast<long>(size) &&
                (size == 0 || std::memcmp(out, data, size) == 0));
  delete[] out;
  KX_UNREGISTER(encoded);
  delete[] encoded;
  return 0;
}
