// Internal: where the HTTP engine writes its error-log lines.
#pragma once

#include "kxkernel/afx/cstring.h"

namespace kxwinhttp {

// Appends `text` with `code` to the library's error log.
void LogError(const CString& text, unsigned long code);

}  // namespace kxwinhttp
