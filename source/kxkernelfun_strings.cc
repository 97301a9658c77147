// String splitting, comparison and number utilities.
#include <cmath>
#include <cwchar>

#include "kxkernel/fun/strings.h"

namespace KxKernel {
namespace Fun {

namespace {

// Split: appends every part, the (possibly empty) rest included.
template <class Add>
int SplitAppending(CString const& text, CString const& separator, Add add) {
  // Empty text gives 0 and adds nothing, while text without the separator gives 1 and one part:
  // the result says whether there was text to split, not how many parts came out.
  if (text.IsEmpty()) return 0;
  if (separator.IsEmpty()) {
    add(text);  // an empty separator never splits
    return 1;
  }
  int pos = 0;
  for (;;) {
    int hit = text.Find(separator.GetString(), pos);
    if (hit < 0) break;
    add(text.Mid(pos, hit - pos));
    pos = hit + separator.GetLength();
  }
  // Runs even when the text ends in a separator: "a,b," split at "," leaves pos at 4, the text
  // length, so the parts are "a", "b" and an empty one.
  add(text.Mid(pos));
  return 1;
}

// SplitCString: the text alone when the separator does not occur; no empty
// last part after a trailing separator.
template <class Add>
void SplitDroppingLast(CString const& text, const wchar_t* separator, int separator_length, Add add) {
  int pos = 0;
  // A separator length of 0 skips the search and takes the path for no hit, so the whole text
  // becomes the only part. Empty text also ends there and gives one empty part, where
  // SplitAppending gives none.
  int hit = separator_length > 0 ? text.Find(separator, 0) : -1;
  if (hit < 0) {
    add(text);
    return;
  }
  while (hit >= 0) {
    add(text.Mid(pos, hit - pos));
    pos = hit + separator_length;
    hit = text.Find(separator, pos);
  }
  // For "a,,b," the loop adds "a", an empty part and "b", then pos equals the length 5 and nothing
  // follows. Only the last empty part is dropped; those in the middle stay.
  if (pos < text.GetLength()) add(text.Mid(pos));
}

// The standard-string forms copy each part up to its first zero character.
auto ToStd(std::vector<std::wstring>& parts) {
  return [&parts](const CString& part) { parts.emplace_back(part.GetString()); };
}
auto ToArray(CStringArray& parts) {
  return [&parts](const CString& part) { parts.Add(part); };
}

}  // namespace

// Parts are added behind what the caller's list already holds, whereas the SplitCString forms
// empty the list first.
int Split(CString const& text, CString const& separator, std::vector<CString>& parts) {
  return SplitAppending(text, separator, [&parts](const CString& part) { parts.push_back(part); });
}

int Split(CString const& text, CString const& separator, CStringArray& parts) {
  return SplitAppending(text, separator, ToArray(parts));
}

void SplitCString(CString const& text, std::vector<std::wstring>& parts, CString const& separator) {
  parts.clear();
  SplitDroppingLast(text, separator.GetString(), separator.GetLength(), ToStd(parts));
}

void SplitCString(CString const& text, std::vector<std::wstring>& parts, wchar_t separator) {
  parts.clear();
  // Find takes a zero-terminated string, so the single character needs its own terminator. A zero
  // character is passed on with length 0 and therefore splits nothing.
  const wchar_t sep[2] = {separator, L'\0'};
  SplitDroppingLast(text, sep, separator ? 1 : 0, ToStd(parts));
}

void SplitCString(CString const& text, CStringArray& parts, CString const& separator) {
  parts.RemoveAll();
  SplitDroppingLast(text, separator.GetString(), separator.GetLength(), ToArray(parts));
}

void SplitCString(CString const& text, CStringArray& parts, wchar_t separator) {
  parts.RemoveAll();
  const wchar_t sep[2] = {separator, L'\0'};
  SplitDroppingLast(text, sep, separator ? 1 : 0, ToArray(parts));
}

int KxCompareStringFun(CString const& a, CString const& b) {
  // Equal lengths are required first, so the comparison below stays inside both texts. Comparing
  // by length also takes in characters behind an embedded zero.
  if (a.GetLength() != b.GetLength()) return 0;
  return std::wmemcmp(a.GetString(), b.GetString(), static_cast<size_t>(a.GetLength())) == 0 ? 1 : 0;
}

int CharToHex(wchar_t ch) {
  if (ch >= L'0' && ch <= L'9') return ch - L'0';
  if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
  if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
  // A character that is no hex digit counts as 0, so the caller cannot tell it from '0'.
  return 0;
}

unsigned long CStringToHex(CString const& text) {
  // The first two characters are skipped unread as the prefix. "0x1F" leaves n = 2 and gives 1 *
  // 16 + 15 * 1 = 31; a text of two characters or fewer gives 0.
  int n = text.GetLength() - 2;
  if (n < 1) return 0;
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    int place = n - 1 - i;  // power of 16, counted from the right
    // Shifting a 32-bit value by 32 or more is undefined, so places from 8 up get weight 0. Only
    // the last eight digits count: "0x123456789" gives 0x23456789.
    uint32_t power = place >= 8 ? 0u : (1u << (4 * place));
    value += static_cast<uint32_t>(CharToHex(text[i + 2])) * power;
  }
  return value;
}

int CompareDbl(double a, double b, double tolerance) {
  double d = a - b;
  // The limit itself counts as equal: 1.5 against 1.0 with tolerance 0.5 gives 0.
  if (std::fabs(d) <= tolerance) return 0;
  if (d < 0) return -1;
  return 1;  // positive, or NaN
}

// Zero and subnormal values also give 1, unlike std::isnormal; only infinities and NaN give 0.
int CheckDoubleIsNormal(double value) { return std::isfinite(value) ? 1 : 0; }

}  // namespace Fun
}  // namespace KxKernel
