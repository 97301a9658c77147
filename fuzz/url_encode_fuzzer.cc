// URLEncode on arbitrary bytes: ASCII letters, digits and escapes only, and
// URLDecode gives every byte back.
#include <cstdint>
#include <cstring>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

// Checks a round trip: the input becomes narrow text, its encoded form is tested character by
// character and narrowed into a zero-terminated buffer, and decoding that buffer must restore each
// byte up to the text's first zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = kxfuzz::Text(data, size);
  const size_t n = std::strlen(text.data());
  CString encoded = KxDataEncodeFun::KxURL::URLEncode(text.data());
  std::vector<char> ascii;
  for (int i = 0; i < encoded.GetLength(); ++i) {
    wchar_t c = encoded.GetString()[i];
    kxfuzz::Check((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') ||
                  (c >= L'a' && c <= L'z') || c == L'%');
    ascii.push_back(static_cast<char>(c));
  }
  ascii.push_back('\0');
  CString decoded = KxDataEncodeFun::KxURL::URLDecode(ascii.data());
  kxfuzz::Check(static_cast<size_t>(decoded.GetLength()) == n);
  // The cast through unsigned char matters where char is signed: byte 0xE9 must compare as 233,
  // not as a sign-extended value.
  for (size_t i = 0; i < n; ++i)
    kxfuzz::Check(decoded.GetString()[i] ==
                  static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
  return 0;
}
