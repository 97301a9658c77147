// CString: MFC's wide-build Format rules and the operations whose edge
// behaviour callers rely on (clamping, buffers, out-of-range access).
#include <gtest/gtest.h>

#include <string>

#include "kxkernel/afx.h"
#include "kxkernel/win32.h"
#include "support/caught_exception.h"

namespace {

// The page that GetACP reports is saved first and put back after each test, so a test that runs
// later doesn't inherit 936. If the switch fails, ASSERT_TRUE in SetUp keeps the test body from
// running, and TearDown still restores the saved page.
class FormatIn936 : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetACP();
    ASSERT_TRUE(KxSetAnsiCodePage(936));
  }
  void TearDown() override { KxSetAnsiCodePage(saved_); }
  UINT saved_ = 936;
};

TEST_F(FormatIn936, FormatFollowsWideBuildRules) {
  CString s;
  // The narrow bytes D6 D0 and CE C4 are the two characters in code page 936, so %S gives the same
  // text as %s only while the fixture's page is active.
  s.Format(L"%s|%S|%c|%C", L"中文", "\xD6\xD0\xCE\xC4", L'字', 'A');
  EXPECT_STREQ(s, L"中文|中文|字|A") << "%s/%c wide, %S/%C narrow in the ANSI code page";

  s.Format(L"%I64d %I64u %I64x", static_cast<long long>(-1234567890123LL),
           static_cast<unsigned long long>(18446744073709551615ULL), 0xABCDEF0123ULL);
  EXPECT_STREQ(s, L"-1234567890123 18446744073709551615 abcdef0123");

  // %05.1f rounds 3.14159 to 3.1 and pads it with zeros to five places, giving 003.1, while %-4s
  // puts its padding after "ab".
  s.Format(L"%d,%u,%X,%05.1f,%-4s|,%%,%ld", -5, 7u, 255u, 3.14159, L"ab", static_cast<LONG>(-7));
  EXPECT_STREQ(s, L"-5,7,FF,003.1,ab  |,%,-7") << "%ld reads a 32-bit LONG, as on Windows";

  // The * takes its width from the arguments, so 4 is the width and 9 the value printed.
  s.Format(L"%.2s|%5c|%*d", L"abcdef", L'x', 4, 9);
  EXPECT_STREQ(s, L"ab|    x|   9");
}

TEST(CStringFormat, LongResultIsNotCut) {
  std::wstring big(100000, L'z');
  CString s;
  // Two brackets and the two digits of 42 add four characters to the 100000.
  s.Format(L"[%s]%d", big.c_str(), 42);
  ASSERT_EQ(s.GetLength(), 100000 + 4);
  EXPECT_EQ(s.Right(3), CString(L"]42"));
  s.AppendFormat(L"%s", L"!");
  EXPECT_EQ(s.GetLength(), 100005);
}

TEST(CStringOps, ClampsPositionsAsMfcDoes) {
  CString s(L"abcdef");
  EXPECT_EQ(s.Left(100), s);
  EXPECT_EQ(s.Left(-1), CString());
  EXPECT_EQ(s.Mid(4), CString(L"ef"));
  EXPECT_EQ(s.Mid(10), CString());
  // A negative start counts as 0 and the count of 2 is kept, so the result is "ab".
  EXPECT_EQ(s.Mid(-3, 2), CString(L"ab"));
  EXPECT_EQ(s.Right(2), CString(L"ef"));
  EXPECT_EQ(s.Find(L'c'), 2);
  // The only match begins at 2, before the start position 3.
  EXPECT_EQ(s.Find(L"cd", 3), -1);
  EXPECT_EQ(s.ReverseFind(L'z'), -1);
  CString t(L"a.b.c");
  EXPECT_EQ(t.Replace(L".", L"::"), 2);
  EXPECT_EQ(t, CString(L"a::b::c"));
  // Delete returns the new length, not the number removed: of the seven characters in "a::b::c"
  // only the first is left.
  EXPECT_EQ(t.Delete(1, 100), 1);
  CString u(L"  x y \t");
  EXPECT_EQ(u.Trim(), CString(L"x y"));
  EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
  EXPECT_NE(CString(L"ABC").Compare(L"abc"), 0);
}

TEST(CStringOps, BufferRoundTrip) {
  CString s(L"abc");
  wchar_t* p = s.GetBuffer(10);
  wcscpy(p, L"0123456");
  // Without an argument the length is taken from the terminator that wcscpy wrote, so seven
  // characters count, not the ten asked for.
  s.ReleaseBuffer();
  EXPECT_EQ(s, CString(L"0123456"));
  // GetBuffer(0) must keep the present text, since only a terminator at index 2 is written before
  // the string is read back as "01".
  p = s.GetBuffer(0);
  p[2] = L'\0';
  s.ReleaseBuffer();
  EXPECT_EQ(s, CString(L"01"));
  s.GetBuffer(5);
  // An explicit length sets the end itself, here after one character.
  s.ReleaseBuffer(1);
  EXPECT_EQ(s, CString(L"0"));
}

TEST(CStringOps, OutOfRangeAccessRaisesInvalidArg) {
  CString s(L"ab");
  // Index 2 equals the length, so even the place of the terminator is refused.
  EXPECT_NE(nullptr, kxtest::Caught<CInvalidArgException>([&] { s.GetAt(2); }));
}

TEST(Collections, IndexOutOfRangeRaisesInvalidArg) {
  CStringArray a;
  a.Add(L"x");
  EXPECT_EQ(a[0], CString(L"x"));
  // With one element held, these are the nearest invalid indexes on either side.
  for (INT_PTR index : {INT_PTR(-1), INT_PTR(1)}) {
    kxtest::CaughtPtr<CException> e = kxtest::Caught<CException>([&] { a.GetAt(index); });
    EXPECT_NE(dynamic_cast<CInvalidArgException*>(e.get()), nullptr) << "index " << index;
  }
}

TEST(Collections, ArrayEditingAndListWalk) {
  CArray<int, int> a;
  for (int i = 0; i < 5; ++i) a.Add(i);
  // 0 1 2 3 4 becomes 0 3 4 here, then 9 0 3 4 after the insertion.
  a.RemoveAt(1, 2);
  a.InsertAt(0, 9);
  ASSERT_EQ(a.GetSize(), 4);
  EXPECT_EQ(a[0], 9);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 3);

  CStringList list(10);
  list.AddTail(L"b");
  list.AddTail(L"c");
  list.AddHead(L"a");
  CString joined;
  // GetNext returns the element at pos and moves pos on; it turns null after the tail, which ends
  // the loop.
  for (POSITION pos = list.GetHeadPosition(); pos;) joined += list.GetNext(pos);
  EXPECT_EQ(joined, CString(L"abc"));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetBlockSize(), 10);
}

}  // namespace
