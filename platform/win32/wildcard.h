// Windows wildcard matching of one file name (internal to the platform layer).
//
// '*' matches any run of characters; '?' matches any one character other than
// a point, or nothing where the name reaches a point or its end; a point in
// the pattern matches a point, or nothing at the end of the name; a '*' right
// before a point does not run past the name's final point. So "*.*" matches
// every name (also "." and ".."), "a.*" matches "a", "*." matches names
// without an extension, and "*.txt" does not match "a.txt.bak". Letters
// compare without regard to case, as Windows compares file names (through
// towupper, so beyond ASCII as far as the C library's locale knows them).
#pragma once

#include <string>

namespace kx {
namespace detail {

bool MatchesWildcard(const std::wstring& pattern, const std::wstring& name);
bool HasWildcard(const std::wstring& pattern);

}  // namespace detail
}  // namespace kx
