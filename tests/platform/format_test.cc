// CString::Format against the Windows CRT's wide printf, which MFC formats
// with: the sizes of Windows (`l` is 32 bits, `I64` and `ll` 64, `I` and `z`
// pointer-sized), `%p` as 16 upper-case hex digits, and MFC's text directives
// (%s wide, %S and %hs narrow in the ANSI code page).
#include <gtest/gtest.h>

#include <string>

#include "conformance.h"
#include "conformance_rows.h"

namespace {

using conformance::FormatWide;
using conformance::RowCheck;

// Holds the finished text, not the arguments: their number and types differ from row to row, so
// each call is made while its table is built.
struct FormatRow {
  std::wstring observed;
  const wchar_t* windows;
  const char* comment;
  const char* wine_deviation = nullptr;
};

void CheckRows(const FormatRow* begin, const FormatRow* end) {
  for (const FormatRow* row = begin; row != end; ++row) {
    // Nothing is formatted here; the text made with the table is compared with that of Windows.
    RowCheck(row->comment, row->wine_deviation).Expect("text", std::wstring(row->windows), row->observed);
  }
}

TEST(FormatConformance, IntegerSizesAreWindowsSizes) {
  // All 32 bits set: a read of the wrong width or sign would not give 4294967295.
  const DWORD all_bits = 0xFFFFFFFFu;
  // The large values expose a read that is too narrow: 1 << 33, 1 << 35 and 1 << 40 have 32 zero
  // bits at the bottom, so a 32-bit read would print 0. For %hd and %hu, 70000 - 65536 = 4464 is
  // left in the low 16 bits, and as that is below 32768 both print the same. With '*' the width
  // comes from the arguments: 4 and 7 give three blanks and a 7.
  const FormatRow rows[] = {
      {FormatWide(L"%lu", all_bits), L"4294967295", "%lu reads a 32-bit DWORD"},
      {FormatWide(L"%lu|%d", static_cast<DWORD>(5), 7), L"5|7",
       "%lu takes one 32-bit slot, so the next argument is the next directive's"},
      {FormatWide(L"%ld", static_cast<LONG>(-1)), L"-1", "%ld of (LONG)-1 is -1"},
      {FormatWide(L"%lu", static_cast<LONG>(-1)), L"4294967295", "%lu of (LONG)-1"},
      {FormatWide(L"%lx|%lX", 0xABCDEFu, 0xABCDEFu), L"abcdef|ABCDEF", "%lx and %lX"},
      {FormatWide(L"%I64d", static_cast<INT64>(-9000000000LL)), L"-9000000000", "%I64d is 64 bits"},
      {FormatWide(L"%I64u", static_cast<UINT64>(18446744073709551615ULL)), L"18446744073709551615",
       "%I64u of the largest 64-bit value"},
      {FormatWide(L"%lld|%llu", static_cast<INT64>(-1), static_cast<UINT64>(1ULL << 40)),
       L"-1|1099511627776", "%lld and %llu are 64 bits"},
      {FormatWide(L"%I64x", static_cast<UINT64>(0x123456789AULL)), L"123456789a", "%I64x"},
      {FormatWide(L"%I32d|%I32u", -2, 3u), L"-2|3", "%I32 names 32 bits"},
      {FormatWide(L"%Id|%Iu", static_cast<INT_PTR>(-1), static_cast<UINT_PTR>(1ULL << 33)),
       L"-1|8589934592", "%I is pointer-sized (64 bits on x64)"},
      {FormatWide(L"%zu|%zd", static_cast<size_t>(1ULL << 35), static_cast<ptrdiff_t>(-3)),
       L"34359738368|-3", "%z is size_t"},
      {FormatWide(L"%hd|%hu", 70000, 70000), L"4464|4464", "%h cuts to 16 bits"},
      {FormatWide(L"%d|%i|%u", -5, 6, 7u), L"-5|6|7", "plain int directives"},
      {FormatWide(L"%05d|%-4d|%+d|% d", 42, 42, 42, 42), L"00042|42  |+42| 42", "flags and width"},
      {FormatWide(L"%#x|%#o|%o", 31, 8, 8), L"0x1f|010|10", "# adds the base prefix"},
      {FormatWide(L"%*d|%-*d|%.3d", 4, 7, 3, 7, 7), L"   7|7  |007", "* width and precision"},
  };
  CheckRows(std::begin(rows), std::end(rows));
}

TEST(FormatConformance, PointersPrintSixteenUpperCaseHexDigits) {
  // The addresses are made up and only printed, not followed. 0xABCDEF0123 has 10 digits and gets
  // 6 zeros in front; a width of 20 adds 4 blanks before the 16 digits.
  const FormatRow rows[] = {
      {FormatWide(L"%p", reinterpret_cast<void*>(0x12345678)), L"0000000012345678",
       "a pointer, zero-padded to 16 digits"},
      {FormatWide(L"%p", reinterpret_cast<void*>(0xABCDEF0123ULL)), L"000000ABCDEF0123",
       "hex digits of %p are upper case"},
      {FormatWide(L"%p", static_cast<void*>(nullptr)), L"0000000000000000",
       "the null pointer is digits too, not (nil)"},
      {FormatWide(L"[%20p]", reinterpret_cast<void*>(1)), L"[    0000000000000001]",
       "a width pads the 16 digits"},
  };
  CheckRows(std::begin(rows), std::end(rows));
}

TEST(FormatConformance, TextDirectivesFollowTheWideBuild) {
  // Null texts are cast to the pointer type their directive reads. Width pads and precision cuts:
  // %6s puts four blanks before "ab", %-6s puts them after it, and %.2s takes "ab" from "abcdef".
  const FormatRow rows[] = {
      {FormatWide(L"%s", L"wide"), L"wide", "%s takes wide text"},
      {FormatWide(L"%S", "narrow"), L"narrow", "%S takes narrow text"},
      {FormatWide(L"%hs|%ls", "h", L"l"), L"h|l", "%hs narrow, %ls wide"},
      {FormatWide(L"%c|%C|%lc|%hc", L'x', 'y', L'\x4E2D', 'z'), L"x|y|\x4E2D|z", "characters"},
      {FormatWide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)", "a null wide text"},
      {FormatWide(L"%S", static_cast<const char*>(nullptr)), L"(null)", "a null narrow text"},
      {FormatWide(L"[%6s|%-6s|%.2s]", L"ab", L"ab", L"abcdef"), L"[    ab|ab    |ab]",
       "width and precision of text"},
      {FormatWide(L"100%%"), L"100%", "%% is a percent sign"},
  };
  CheckRows(std::begin(rows), std::end(rows));
}

TEST(FormatConformance, FloatingPoint) {
  // 0.5, 1.5 and 2.5 are exact in binary and thus true ties, which go to the even neighbours 0, 2
  // and 2. In %8.3f the text "-3.250" has six characters, so two blanks precede it. %g keeps
  // 0.0001 in plain notation, as exponent -4 is its lower limit, and turns to an exponent for
  // 1e20, which exceeds its default precision of 6.
  const FormatRow rows[] = {
      {FormatWide(L"%f|%.2f|%8.3f", 1.5, 2.345678, -3.25), L"1.500000|2.35|  -3.250", "%f"},
      {FormatWide(L"%.0f|%.0f|%.0f", 0.5, 1.5, 2.5), L"0|2|2",
       "halves round to even, as the exact decimal value asks",
       "Wine's ucrtbase rounds halves up (1|2|3)"},
      {FormatWide(L"%e", 12345.678), L"1.234568e+04", "two exponent digits"},
      {FormatWide(L"%g|%g|%g", 0.0001, 1e20, 100.0), L"0.0001|1e+20|100", "%g"},
      {FormatWide(L"%.3E", 0.000123456), L"1.235E-04", "%E"},
  };
  CheckRows(std::begin(rows), std::end(rows));
}

}  // namespace
