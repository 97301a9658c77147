// KxMD5: RFC 1321's test suite through both forms, the ANSI form of wide
// text, the refused arguments and the registry rule of the result.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"

namespace {

using KxDataEncodeFun::KxMD5::CreateMD5Code;

// Takes the result apart and releases it as its owner must.
std::wstring Take(wchar_t* digest) {
  EXPECT_NE(digest, nullptr);
  if (digest == nullptr) return std::wstring();
  EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(digest));
  std::wstring text(digest, 32);
  EXPECT_EQ(digest[32], L'\0');
  for (wchar_t c : text) EXPECT_TRUE(std::iswdigit(c) || (c >= L'a' && c <= L'f')) << int(c);
  KX_UNREGISTER(digest);
  delete[] digest;
  return text;
}

struct Vector {
  const char* text;
  const wchar_t* digest;
} const kRfc1321Suite[] = {
    {"", L"d41d8cd98f00b204e9800998ecf8427e"},
    {"a", L"0cc175b9c0f1b6a831c399e269772661"},
    {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     L"d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     L"57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, Rfc1321SuiteThroughBothForms) {
  for (const Vector& v : kRfc1321Suite) {
    SCOPED_TRACE(v.text);
    std::string bytes(v.text);
    EXPECT_EQ(Take(CreateMD5Code(reinterpret_cast<unsigned char*>(&bytes[0]),
                                 static_cast<int>(bytes.size()))),
              v.digest);
    std::wstring wide(bytes.begin(), bytes.end());
    EXPECT_EQ(Take(CreateMD5Code(&wide[0])), v.digest);
  }
}

// Padding puts the length in the same block up to 55 bytes and needs a new
// block from 56 on; the rows straddle those edges and span blocks.
TEST(Md5Test, BlockBoundaries) {
  struct Row {
    size_t length;
    const wchar_t* digest;  // of that many 'a' bytes
  } rows[] = {
      {55, L"ef1772b6dff9a122358552954ad0df65"}, {56, L"3b0c8ac703f828b04c6c197006d17218"},
      {63, L"b06521f39153d618550606be297466d5"}, {64, L"014842d480b571495a4a0363793f7367"},
      {65, L"c743a45e0d2e6a95cb859adae0248435"}, {1000, L"cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    std::vector<unsigned char> bytes(row.length, 'a');
    EXPECT_EQ(Take(CreateMD5Code(bytes.data(), static_cast<int>(bytes.size()))), row.digest);
  }
}

TEST(Md5Test, ZeroBytesInsideABufferAreDigested) {
  unsigned char bytes[] = {'a', 0, 'b', 0};
  EXPECT_EQ(Take(CreateMD5Code(bytes, 4)), L"aa3a791e273bce9cf4a2a7caa9028b36");
  EXPECT_EQ(Take(CreateMD5Code(bytes, 1)), L"0cc175b9c0f1b6a831c399e269772661");
}

// The wide form digests the text's bytes in the ANSI code page (936 here),
// not its wide units or UTF-8.
TEST(Md5Test, WideTextIsDigestedInTheAnsiCodePage) {
  UINT saved = GetACP();
  KxSetAnsiCodePage(936);
  wchar_t text[] = L"\x4E2D\x6587";  // D6 D0 CE C4 in code page 936
  unsigned char gbk[] = {0xD6, 0xD0, 0xCE, 0xC4};
  EXPECT_EQ(Take(CreateMD5Code(text)), Take(CreateMD5Code(gbk, 4)));
  // A character the code page lacks is digested as its replacement '?'.
  wchar_t lacking[] = L"\x263A";
  unsigned char question[] = {'?'};
  EXPECT_EQ(Take(CreateMD5Code(lacking)), Take(CreateMD5Code(question, 1)));
  KxSetAnsiCodePage(saved);
}

TEST(Md5Test, MissingAndEmptyInputs) {
  const std::wstring empty = L"d41d8cd98f00b204e9800998ecf8427e";
  wchar_t nothing[] = L"";
  EXPECT_EQ(Take(CreateMD5Code(static_cast<wchar_t*>(nullptr))), empty);
  EXPECT_EQ(Take(CreateMD5Code(nothing)), empty);
  EXPECT_EQ(Take(CreateMD5Code(static_cast<unsigned char*>(nullptr), 0)), empty);
  unsigned char byte = 'a';
  EXPECT_EQ(CreateMD5Code(&byte, -1), nullptr);
  EXPECT_EQ(CreateMD5Code(static_cast<unsigned char*>(nullptr), 5), nullptr);
}

// Only the result stays registered: the ANSI copy of the wide text is released.
TEST(Md5Test, OnlyTheResultStaysRegistered) {
  size_t before = CKxMemoryManager::Instance()->GetLiveCount();
  wchar_t text[] = L"registry";
  wchar_t* digest = CreateMD5Code(text);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), before + 1);
  Take(digest);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), before);
}

}  // namespace
