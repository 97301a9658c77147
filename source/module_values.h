// The library's module-wide values (internal). They exist from the library's
// load to its unload; the two error-log strings live in storage that is never
// destroyed, because at process exit static destructors may run before the
// unload hook and the log must work until the very end.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/module_state.h"
#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

// The library's own module handle, recorded at load (null before).
HINSTANCE& LibraryModuleHandle();
// Error-log folder (default empty) and file name (default "error.log").
CString& ErrorLogDir();
CString& ErrorLogFileName();
// The extension-module record linked into the host's chain.
AFX_EXTENSION_MODULE& ExtensionModule();

}  // namespace detail
}  // namespace kx
