// KxURL: percent-encoding and decoding, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "kxkernel/kxkernel.h"

namespace {

using namespace KxDataEncodeFun::KxURL;

// Passes the length along, so a zero character inside the text survives; a conversion from the
// bare pointer would stop there.
std::wstring Str(const CString& s) { return std::wstring(s.GetString(), s.GetLength()); }

TEST(UrlTest, Encode) {
  struct Row {
    const char* text;
    const wchar_t* encoded;
  } rows[] = {
      {"", L""},
      {"a b", L"a%20b"},
      {"ABCXYZabcxyz0189", L"ABCXYZabcxyz0189"},
      {"\xE4", L"%E4"},
      {"%", L"%25"},
      {"~-_./+", L"%7E%2D%5F%2E%2F%2B"},  // no character is spared
      {"\x01\x7F\x80\xFF", L"%01%7F%80%FF"},
      {"k=v&x", L"k%3Dv%26x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Str(URLEncode(row.text)), row.encoded);
  }
  // A null pointer gives the same result as an empty text.
  EXPECT_EQ(Str(URLEncode(nullptr)), L"");
}

TEST(UrlTest, Decode) {
  struct Row {
    const char* what;
    const char* text;
    // A string object and not a pointer like the other columns, because the row with the escaped
    // zero byte expects three characters, the middle one zero.
    std::wstring decoded;
  } rows[] = {
      {"empty", "", L""},
      {"plus", "a+b", L"a b"},
      {"escaped space", "a%20b", L"a b"},
      {"escapes", "%41%42", L"AB"},
      {"lower-case digits", "%4a%2f%e4", L"J/\x00E4"},
      {"plain text", "plain-text_.~", L"plain-text_.~"},
      {"bytes from 0x80 stand for U+0080 to U+00FF", "%E4%B8%AD\xC3", L"\x00E4\x00B8\x00AD\x00C3"},
      {"'%' at the end", "50%", L"50%"},
      {"'%' and one digit at the end", "a%4", L"a%4"},
      {"'%' before a non-digit", "%G1%", L"%G1%"},
      {"'%' before one digit and a non-digit", "%4Z", L"%4Z"},
      {"'%' kept, next escape decoded", "%%41", L"%A"},
      {"escaped '%' and '+'", "%25%2B+", L"%+ "},
      {"an escaped zero byte", "a%00b", std::wstring(L"a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Str(URLDecode(row.text)), row.decoded);
  }
  EXPECT_EQ(Str(URLDecode(nullptr)), L"");
}

TEST(UrlTest, EveryByteRoundTrips) {
  std::string bytes;
  // Starts at 1 because a zero byte would end the c_str() text handed to URLEncode.
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  std::wstring expected;
  // Reading the bytes as unsigned char keeps 0x80 to 0xFF at U+0080 to U+00FF; a signed char would
  // be sign-extended when widened.
  for (unsigned char b : bytes) expected += static_cast<wchar_t>(b);
  CString encoded = URLEncode(bytes.c_str());
  // The encoded text holds only ASCII letters, digits and '%', so narrowing it loses nothing.
  char* ascii = KxKernel::Fun::Kx_W2A(encoded);
  EXPECT_EQ(Str(URLDecode(ascii)), expected);
  KX_UNREGISTER(ascii);
  delete[] ascii;
}

}  // namespace
