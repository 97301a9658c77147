// DecodeHEX2Info on arbitrary text: the first 8 bytes are the key, the rest
// is widened byte by byte into the hexadecimal text. Also checks that any
// buffer encrypted with EncodeInfo2HEX decrypts to itself up to its first zero.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> key_bytes = kxfuzz::Take(data, size, 8);
  std::vector<char> key(key_bytes.begin(), key_bytes.end());
  key.push_back('\0');

  std::vector<wchar_t> hex;
  for (size_t i = 0; i < size && data[i] != 0; ++i) hex.push_back(static_cast<wchar_t>(data[i]));
  hex.push_back(L'\0');
  unsigned char* out = nullptr;
  long out_len = -1;
  kxfuzz::Check(KxDataEncodeFun::KxDES::DecodeHEX2Info(key.data(), hex.data(), out, out_len) == 1);
  kxfuzz::Check(out_len >= 1 && out[out_len - 1] == 0);
  kxfuzz::Check(std::memchr(out, 0, static_cast<size_t>(out_len)) == out + out_len - 1);
  delete[] out;

  std::vector<unsigned char> plain(data, data + size);
  wchar_t* cipher = nullptr;
  KxDataEncodeFun::KxDES::EncodeInfo2HEX(key.data(), plain.data(), static_cast<long>(size), cipher);
  kxfuzz::Check(std::wcslen(cipher) == (size + 7) / 8 * 16);
  KxDataEncodeFun::KxDES::DecodeHEX2Info(key.data(), cipher, out, out_len);
  size_t expected = 0;
  while (expected < size && plain[expected] != 0) ++expected;
  kxfuzz::Check(out_len == static_cast<long>(expected + 1) &&
                (expected == 0 || std::memcmp(out, plain.data(), expected) == 0));
  delete[] out;
  delete[] cipher;
  return 0;
}
