// Wide text, UTF-8 bytes and library paths for tests: literals are written in
// UTF-8 and results compared as UTF-8 so that failures print readably. The
// conversions count characters rather than stop at a zero, so a zero inside a
// text shows in a comparison instead of cutting it short.
#pragma once

#include <string>

#include "kxkernel/afx/cstring.h"

namespace kxtest {

// Wide text as UTF-8 bytes.
std::string Utf8(const CString& text);
// UTF-8 bytes as wide text.
CString Wide(const std::string& utf8);
// A system path (UTF-8, '/') in the library's form: '\' separators, wide text.
CString LibPath(const std::string& system_path);

}  // namespace kxtest
