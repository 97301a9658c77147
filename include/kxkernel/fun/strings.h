// String splitting, comparison and number utilities.
//
// Split appends the parts to the container (which it does not clear) and keeps
// an empty last part; SplitCString clears the container and drops an empty last
// part. An empty separator never splits: the text is one part.
#pragma once

#include <string>
#include <vector>

#include "kxkernel/afx/collections.h"
#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"

namespace KxKernel {
namespace Fun {

// 0 for an empty text (container untouched), else 1.
KX_API int Split(CString const& text, CString const& separator, std::vector<CString>& parts);
KX_API int Split(CString const& text, CString const& separator, CStringArray& parts);

KX_API void SplitCString(CString const& text, std::vector<std::wstring>& parts,
                         CString const& separator);
KX_API void SplitCString(CString const& text, std::vector<std::wstring>& parts, wchar_t separator);
KX_API void SplitCString(CString const& text, CStringArray& parts, CString const& separator);
KX_API void SplitCString(CString const& text, CStringArray& parts, wchar_t separator);

// 1 when the texts are equal code unit by code unit, else 0.
KX_API int KxCompareStringFun(CString const& a, CString const& b);
// Skips the first two characters (a "0x" prefix) and parses the rest as
// hexadecimal in wrapping 32-bit arithmetic; non-digits count as 0 in their place.
KX_API unsigned long CStringToHex(CString const& text);
// 0-9, A-F, a-f give their value; any other character 0.
KX_API int CharToHex(wchar_t ch);
// 0 when |a - b| <= tolerance, else 1 when a > b and -1 when a < b (NaN gives 1).
KX_API int CompareDbl(double a, double b, double tolerance);
// Nonzero for finite values, 0 for infinities and NaN.
KX_API int CheckDoubleIsNormal(double value);

}  // namespace Fun
}  // namespace KxKernel
