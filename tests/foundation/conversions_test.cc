// The Kx_ conversions and the code-page layer under them: sizes, registry
// rules and invalid input. The code-page tables themselves are held against
// Windows in tests/platform/codepage_test.cc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kxkernel/kxkernel.h"
#include "support/wine.h"

using namespace KxKernel::Fun;

namespace {

class AnsiCodePage : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetACP(); }
  void TearDown() override { KxSetAnsiCodePage(saved_); }
  UINT saved_ = 936;
};

template <class T>
void Release(T* p) {
  ASSERT_TRUE(CKxMemoryManager::Instance()->IsRegistered(p)) << "result is registered";
  KX_UNREGISTER(p);
  delete[] p;
}

void ReleaseCalloc(wchar_t* p) {
  ASSERT_TRUE(CKxMemoryManager::Instance()->IsRegistered(p));
  KX_UNREGISTER(p);
  std::free(p);
}

std::string Bytes(const char* p) { return std::string(p); }

// Wide text of one code point: one unit, or a surrogate pair where wchar_t
// is 16 bits (Windows).
std::wstring CodePoint(char32_t c) {
  if (c < 0x10000 || !kxtest::kWindowsBuild) return std::wstring(1, static_cast<wchar_t>(c));
  c -= 0x10000;
  return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
}

TEST_F(AnsiCodePage, EmptyAndNullArgumentsGiveRegisteredEmptyText) {
  ASSERT_TRUE(KxSetAnsiCodePage(936));
  for (const char* arg : {static_cast<const char*>(nullptr), ""}) {
    wchar_t* w = Kx_A2W(arg);
    EXPECT_EQ(w[0], L'\0');
    Release(w);
    char* u = Kx_A2UTF8(arg);
    EXPECT_EQ(u[0], '\0');
    Release(u);
    char* a = Kx_UTF82A(arg);
    EXPECT_EQ(a[0], '\0');
    EXPECT_EQ(a[1], '\0') << "two zero bytes";
    Release(a);
    wchar_t* c = Kx_UTF82W(arg);
    EXPECT_EQ(c[0], L'\0');
    ReleaseCalloc(c);
  }
  for (const wchar_t* arg : {static_cast<const wchar_t*>(nullptr), L""}) {
    char* a = Kx_W2A(arg);
    EXPECT_EQ(a[0], '\0');
    EXPECT_EQ(a[1], '\0');
    Release(a);
    wchar_t* t = Kx_T2W(arg);
    EXPECT_EQ(t[0], L'\0');
    Release(t);
    char* u = Kx_W2UTF8(arg);
    EXPECT_EQ(u[0], '\0');
    Release(u);
  }
}

TEST_F(AnsiCodePage, KnownTexts) {
  ASSERT_TRUE(KxSetAnsiCodePage(936));
  char* u = Kx_W2UTF8(L"\x4E2D");
  EXPECT_EQ(Bytes(u), "\xE4\xB8\xAD");
  Release(u);
  wchar_t* w = Kx_UTF82W("\xE4\xB8\xAD");
  EXPECT_EQ(w[0], 0x4E2D);
  EXPECT_EQ(w[1], 0);
  ReleaseCalloc(w);
  char* a = Kx_W2A(L"中文a€");
  EXPECT_EQ(Bytes(a), "\xD6\xD0\xCE\xC4" "a\x80");
  Release(a);
  wchar_t* back = Kx_A2W("\xD6\xD0\xCE\xC4" "a\x80");
  EXPECT_STREQ(back, L"中文a€");
  Release(back);
  char* unmappable = Kx_W2A(L"x\x0E01y");  // a Thai letter has no GBK form
  EXPECT_EQ(Bytes(unmappable), "x?y");
  Release(unmappable);
  wchar_t* copy = Kx_T2W(L"abc");
  copy[0] = L'X';
  EXPECT_STREQ(copy, L"Xbc");
  Release(copy);
}

TEST_F(AnsiCodePage, ChainedConversionsLeaveOnlyTheResultRegistered) {
  ASSERT_TRUE(KxSetAnsiCodePage(936));
  size_t before = CKxMemoryManager::Instance()->GetLiveCount();
  char* u = Kx_A2UTF8("\xD6\xD0");
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), before + 1);
  EXPECT_EQ(Bytes(u), "\xE4\xB8\xAD");
  char* a = Kx_UTF82A(u);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), before + 2);
  EXPECT_EQ(Bytes(a), "\xD6\xD0");
  Release(u);
  Release(a);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), before);
}

TEST_F(AnsiCodePage, RegistryGetsTheAllocatingStatement) {
  char* u = Kx_W2UTF8(L"x");
  bool found = false;
  for (const auto& block : CKxMemoryManager::Instance()->GetLiveBlocks()) {
    if (block.address == u) {
      found = true;
      // The library's own allocating statement, whatever its file is called.
      EXPECT_FALSE(block.file.empty());
      EXPECT_EQ(block.file.find("conversions_test.cc"), std::string::npos) << block.file;
      EXPECT_GT(block.line, 0);
    }
  }
  EXPECT_TRUE(found);
  KX_UNREGISTER(u);
  EXPECT_NE(CKxMemoryManager::Instance()->GetLastRemoval().file.find("conversions_test.cc"),
            std::string::npos);
  delete[] u;
}

// Code pages that need more than two bytes a character must not cut text.
TEST_F(AnsiCodePage, WideToAnsiNeverCutsACharacter) {
  struct Row {
    UINT cp;
    std::wstring text;
    const char* expected;
  } rows[] = {
      {65001, L"中中中", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"},      // 3 bytes each
      {65001, CodePoint(0x1F600), "\xF0\x9F\x98\x80"},                 // 4 bytes for one character
      {54936, CodePoint(0x1F600) + CodePoint(0x1F600),
       "\x94\x39\xFC\x36\x94\x39\xFC\x36"},  // GB18030 four-byte form
      {1252, L"caf\xE9", "caf\xE9"},
  };
  for (const Row& row : rows) {
    // A Windows process keeps the system's ANSI code page (936 under the
    // suite's Wine): rows of other pages hold where it can be set.
    if (kxtest::kWindowsBuild && GetACP() != row.cp) continue;
    ASSERT_TRUE(KxSetAnsiCodePage(row.cp)) << row.cp;
    char* a = Kx_W2A(row.text.c_str());
    EXPECT_EQ(Bytes(a), row.expected) << "code page " << row.cp;
    Release(a);
  }
}

// Invalid UTF-8 becomes one U+FFFD per maximal subpart, as Windows converts
// CP_UTF8, and nothing past the terminator is read (the sanitizer build checks
// that). The codec's own tests hold every rule on every SIMD level.
TEST(Utf8, InvalidInputBecomesReplacementCharacters) {
  struct Row {
    const char* input;
    std::wstring expected;
  } rows[] = {
      {"a\x80z", L"a\xFFFDz"},                          // lone continuation byte
      // Wine drops a sequence cut off by the end; Windows gives U+FFFD.
      {"\xC3", L"\xFFFD"},                              // truncated at the terminator
      {"\xE4\xB8", L"\xFFFD"},                          // truncated three-byte form: one subpart
      {"\xF0\x9F\x98", L"\xFFFD"},                      // truncated four-byte form
      {"\xE4\xB8" "a", L"\xFFFD" L"a"},                 // cut off by an ASCII byte
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                    // overlong: C0 starts nothing
      // Wine joins a lead byte and an out-of-range second byte (E0 80, ED A0,
      // F4 90) into one U+FFFD; Windows gives one for each byte.
      {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},          // overlong three-byte form
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},          // encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
      {"\xFF" "b", L"\xFFFD" L"b"},                     // F5..FF start nothing
      {"\xF0\x9F\x98\x80", CodePoint(0x1F600)},
  };
  for (const Row& row : rows) {
    size_t len = std::strlen(row.input);
    char* exact = static_cast<char*>(std::malloc(len + 1));  // no slack after the terminator
    std::memcpy(exact, row.input, len + 1);
    wchar_t* w = Kx_UTF82W(exact);
    EXPECT_EQ(std::wstring(w), row.expected) << "input of " << len << " bytes";
    ReleaseCalloc(w);
    std::free(exact);
  }
}

// Kx_W2UTF8 copies an ASCII front and converts the rest behind it; a
// character beyond U+FFFF (four bytes) sends 32-bit text the measured way.
// Either way the bytes are the conversion's and only the result stays
// registered.
TEST(Utf8, WideTextAfterAnAsciiFront) {
  std::wstring long_mixed;
  std::string long_mixed_utf8;
  for (int i = 0; i < 100; ++i) {
    long_mixed += L"file \x6587\x4EF6 path\\";
    long_mixed_utf8 += "file \xE6\x96\x87\xE4\xBB\xB6 path\\";
  }
  const struct {
    const char* comment;
    std::wstring input;
    std::string expected;
  } rows[] = {
      {"ASCII front, then a Chinese character", L"abc\x4E2D", "abc\xE4\xB8\xAD"},
      {"Chinese character first", L"\x4E2D" L"abc", "\xE4\xB8\xAD" "abc"},
      {"two-byte character at the end", L"ab\x00E9", "ab\xC3\xA9"},
      {"character beyond U+FFFF after the front", L"ab\U0001F600" L"c",
       "ab\xF0\x9F\x98\x80" "c"},
      {"long mixed text", L"C:\\data\\" + long_mixed, "C:\\data\\" + long_mixed_utf8},
      {"long mixed text ending beyond U+FFFF", L"C:\\" + long_mixed + L"\U0001F600",
       "C:\\" + long_mixed_utf8 + "\xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    const size_t before = CKxMemoryManager::Instance()->GetLiveCount();
    char* u = Kx_W2UTF8(row.input.c_str());
    EXPECT_EQ(Bytes(u), row.expected) << row.comment;
    EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), before + 1) << row.comment;
    Release(u);
  }
}

// A unit that is no character (a lone surrogate; on 32-bit wchar_t also a
// value beyond U+10FFFF) is written as U+FFFD.
TEST(Utf8, LoneSurrogateBecomesReplacementCharacter) {
  std::wstring text = L"a";
  text += static_cast<wchar_t>(0xD800);
  text += L"b";
  char* u = Kx_W2UTF8(text.c_str());
  EXPECT_EQ(Bytes(u), "a\xEF\xBF\xBD" "b");
  Release(u);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), 6);
}

TEST(Utf8, EveryCodePointRoundTrips) {
  std::wstring all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += CodePoint(c);
  char* u = Kx_W2UTF8(all.c_str());
  wchar_t* back = Kx_UTF82W(u);
  EXPECT_TRUE(all == back);
  // The size is exactly what UTF-8 needs: 1, 2, 3 or 4 bytes by range.
  size_t expected = 0x7F + 2 * (0x7FF - 0x7F) + 3 * (0xFFFF - 0x7FF - 0x800) + 4 * 0x100000;
  EXPECT_EQ(std::strlen(u), expected);
  Release(u);
  ReleaseCalloc(back);
}

TEST(CodePageLayer, SizeQueryAndShortOutput) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4) << "terminator counted";
  wchar_t small[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(936, 0, L"中a", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(MultiByteToWideChar(936, 0, "\xD6\xD0", 2, nullptr, 0), 1);
  EXPECT_EQ(MultiByteToWideChar(936, 0, "\xD6", 1, small, 2), 1) << "a lone lead byte";
  EXPECT_EQ(small[0], L'?') << "the default character of 936";
  EXPECT_FALSE(KxSetAnsiCodePage(12345));
  // GB18030's four-byte forms hold ASCII digits in their second and fourth bytes.
  if (kxtest::SkipUnderWine("GB18030 four-byte form",
                            "Wine 8 does not convert GB18030, which Windows does by algorithm"))
    return;
  const std::wstring expected = L"a" + CodePoint(0x1F600) + L"z";
  wchar_t emoji[5] = {};
  const int n = MultiByteToWideChar(54936, 0, "a\x94\x39\xFC\x36z", 6, emoji, 5);
  EXPECT_EQ(n, static_cast<int>(expected.size()));
  EXPECT_EQ(std::wstring(emoji, n > 0 ? n : 0), expected);
}

}  // namespace
