// errno -> Win32 error code for the system-utility calls of the platform layer
// (internal). One mapping, so every call of these units reports a failure the
// same way through GetLastError.
#pragma once

#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

DWORD Win32ErrorFromErrno(int error_number);

}  // namespace detail
}  // namespace kx
