// Windows wildcard matching (see wildcard.h), as dynamic programming over
// pattern and name positions so that runs of '*' cannot take exponential time.
#include "wildcard.h"

#include <cwctype>
#include <vector>

namespace kx {
namespace detail {

namespace {

bool SameLetter(wchar_t a, wchar_t b) {
  return a == b || std::towupper(static_cast<wint_t>(a)) == std::towupper(static_cast<wint_t>(b));
}

}  // namespace

bool HasWildcard(const std::wstring& pattern) {
  return pattern.find_first_of(L"*?") != std::wstring::npos;
}

bool MatchesWildcard(const std::wstring& pattern, const std::wstring& name) {
  const size_t m = pattern.size(), n = name.size();
  // A '*' right before a '.' stops at the name's final point, so "*." finds
  // names without an extension and "*.txt" does not match "a.txt.bak".
  const size_t final_point = name.rfind(L'.');
  // row[j]: pattern from i matches name from j; next[j] the same for i + 1.
  // Filled from the end, two rows at a time, so memory stays O(name).
  std::vector<char> next(n + 1, 0), row(n + 1, 0);
  next[n] = 1;
  for (size_t i = m; i-- > 0;) {
    const wchar_t p = pattern[i];
    for (size_t j = n + 1; j-- > 0;) {
      const bool more = j < n;
      bool ok = false;
      if (p == L'*') {
        const bool before_point = i + 1 < m && pattern[i + 1] == L'.';
        ok = next[j] || (more && !(before_point && j == final_point) && row[j + 1]);
      } else if (p == L'?') {
        ok = (more && name[j] != L'.' && next[j + 1]) || ((!more || name[j] == L'.') && next[j]);
      } else if (p == L'.') {
        ok = (more && name[j] == L'.' && next[j + 1]) || (!more && next[j]);
      } else {
        ok = more && SameLetter(name[j], p) && next[j + 1];
      }
      row[j] = ok ? 1 : 0;
    }
    row.swap(next);
  }
  return next[0] != 0;
}

}  // namespace detail
}  // namespace kx
