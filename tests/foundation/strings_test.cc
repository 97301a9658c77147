// Splitters, comparison and number utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"

using namespace KxKernel::Fun;

namespace {

// Copying into standard strings lets a whole result be compared with a row in one expectation,
// order and empty parts included.
std::vector<std::wstring> Parts(const CStringArray& a) {
  std::vector<std::wstring> out;
  for (INT_PTR i = 0; i < a.GetSize(); ++i) out.emplace_back(a[i].GetString());
  return out;
}

// Each row holds two expected lists because the two families differ at the edges. For "a,b," Split
// keeps the empty last part while SplitCString drops it; for empty text Split gives no parts and
// SplitCString gives one empty part. Empty parts at the front or in the middle are kept by both.
struct SplitRow {
  const wchar_t* text;
  const wchar_t* separator;
  std::vector<std::wstring> split;        // Split (result 0 when empty)
  std::vector<std::wstring> split_cstring;  // SplitCString
};

const SplitRow kSplitRows[] = {
    {L"a,b,c", L",", {L"a", L"b", L"c"}, {L"a", L"b", L"c"}},
    {L"a,,b", L",", {L"a", L"", L"b"}, {L"a", L"", L"b"}},
    {L"a,b,", L",", {L"a", L"b", L""}, {L"a", L"b"}},  // trailing separator
    {L",a", L",", {L"", L"a"}, {L"", L"a"}},
    {L"abc", L",", {L"abc"}, {L"abc"}},
    {L"", L",", {}, {L""}},                            // empty text
    {L"a::b::", L"::", {L"a", L"b", L""}, {L"a", L"b"}},  // multi-character separator
    {L"a,b", L"", {L"a,b"}, {L"a,b"}},                 // empty separator: one part
};

TEST(Split, Table) {
  for (const SplitRow& row : kSplitRows) {
    SCOPED_TRACE(testing::Message() << "text '" << row.text << "' separator '" << row.separator << "'");
    CStringArray a;
    int r = Split(row.text, row.separator, a);
    // The result only tells whether there was text to split: "a,b,c" gives 1, not 3.
    EXPECT_EQ(r, *row.text ? 1 : 0);
    EXPECT_EQ(Parts(a), row.split);
    std::vector<CString> v;
    Split(row.text, row.separator, v);
    EXPECT_EQ(v.size(), row.split.size());

    CStringArray b;
    // The old entry must be gone afterwards, since SplitCString replaces the contents of its
    // container, whereas Split adds to them.
    b.Add(L"stale");
    SplitCString(row.text, b, CString(row.separator));
    EXPECT_EQ(Parts(b), row.split_cstring);
    std::vector<std::wstring> s{L"stale"};
    SplitCString(row.text, s, CString(row.separator));
    EXPECT_EQ(s, row.split_cstring);
    // The overloads that take a single character can't express "::" or an empty separator, so
    // those rows skip them. b and s still hold the earlier result here, so these calls must
    // replace it as well.
    if (std::wcslen(row.separator) == 1) {
      SplitCString(row.text, b, row.separator[0]);
      EXPECT_EQ(Parts(b), row.split_cstring);
      SplitCString(row.text, s, row.separator[0]);
      EXPECT_EQ(s, row.split_cstring);
    }
  }
}

TEST(Split, AppendsToWhatTheContainerHolds) {
  std::vector<CString> v;
  // Two parts from the first call and one from the second make three, with "c" at index 2.
  Split(L"a,b", L",", v);
  Split(L"c", L",", v);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2], CString(L"c"));
  std::vector<std::wstring> s;
  SplitCString(L"a.b.", s, L'.');
  EXPECT_EQ(s, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(Numbers, CStringToHex) {
  // The first two characters are dropped without being checked, so "##10" is read as hex 10, which
  // is 16. In "0x1G" the G still takes up a digit place: 1 * 16 + 0 = 16. Nine digits lose the
  // leading one, and text too short to have digits after the prefix gives 0.
  struct Row {
    const wchar_t* text;
    unsigned long value;
  } rows[] = {
      {L"0x1A", 26},        {L"0XFF", 255},        {L"##10", 16},  // any two characters skipped
      {L"0x", 0},           {L"x", 0},             {L"0x1G", 16},  // G counts as 0 in its place
      {L"0x123456789", 0x23456789},                                 // only the last eight digits
      {L"0xffffffff", 0xFFFFFFFFul},
  };
  for (const Row& row : rows) EXPECT_EQ(CStringToHex(row.text), row.value) << row.text;
  EXPECT_EQ(CharToHex(L'f'), 15);
  EXPECT_EQ(CharToHex(L'Z'), 0);
}

TEST(Numbers, CompareDblAndFiniteness) {
  // A difference up to and including the tolerance counts as equal; otherwise the sign tells which
  // value is larger. The boundary row uses 1.5 and 1.0 because their difference is exactly 0.5 in
  // binary, so rounding can't tip it. NaN is expected to give 1, not 0.
  struct Row {
    double a, b, tolerance;
    int expected;
  } rows[] = {
      {1.0, 1.05, 0.1, 0}, {2.0, 1.0, 0.5, 1}, {1.0, 2.0, 0.5, -1},
      {1.5, 1.0, 0.5, 0},  // exactly the tolerance
      {std::nan(""), 1.0, 0.5, 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CompareDbl(row.a, row.b, row.tolerance), row.expected) << row.a << " vs " << row.b;
  // Despite the name, zero and the smallest denormal are accepted, unlike with std::isnormal; only
  // infinity and NaN are refused. Success is tested as non-zero, not as a particular value.
  EXPECT_NE(CheckDoubleIsNormal(0.0), 0);
  EXPECT_NE(CheckDoubleIsNormal(std::numeric_limits<double>::denorm_min()), 0);
  EXPECT_EQ(CheckDoubleIsNormal(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(CheckDoubleIsNormal(std::nan("")), 0);
}

TEST(Compare, ExactCodeUnits) {
  // Equal text gives 1 and different text 0, the reverse of the wcscmp convention.
  EXPECT_EQ(KxCompareStringFun(L"abc", L"abc"), 1);
  EXPECT_EQ(KxCompareStringFun(L"abc", L"ABC"), 0);
  EXPECT_EQ(KxCompareStringFun(L"abc", L"abcd"), 0);
  EXPECT_EQ(KxCompareStringFun(L"", L""), 1);
}

TEST(PathSplit, Table) {
  // The directory is what stands before the last backslash and the name what follows it. The
  // extension is taken from the whole path, after its last point, so "C:\a.b\file" gives "b\file".
  // Without a point the whole path comes back, as for "README", and a point at the very end gives
  // an empty extension.
  struct Row {
    const wchar_t* path;
    const wchar_t* dir;
    const wchar_t* name;
    const wchar_t* ext;
  } rows[] = {
      {L"name.txt", L"", L"name.txt", L"txt"},
      {L"README", L"", L"README", L"README"},
      {L"C:\\a.b\\file", L"C:\\a.b", L"file", L"b\\file"},  // a point in a folder counts
      {L"x.tar.gz", L"", L"x.tar.gz", L"gz"},
      {L"C:\\dir\\", L"C:\\dir", L"", L"C:\\dir\\"},
      {L"a/b/c.txt", L"", L"a/b/c.txt", L"txt"},  // '/' is no separator
      {L"end.", L"", L"end.", L""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SplitFileDir(row.path), CString(row.dir)) << row.path;
    EXPECT_EQ(SplitFileName(row.path), CString(row.name)) << row.path;
    EXPECT_EQ(SplitFileExt(row.path), CString(row.ext)) << row.path;
  }
}

}  // namespace
