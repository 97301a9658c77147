// The system's half of CFile::Open (internal to platform/afx): opens the file
// as the CFile open flags ask and gives its descriptor. CFile::Open, shared by
// both systems, keeps the name and reports the failure.
#pragma once

#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

// ERROR_SUCCESS with the new descriptor in *fd, or the system error (*fd
// untouched).
DWORD OpenFileDescriptor(const wchar_t* file_name, UINT open_flags, int* fd);

}  // namespace detail
}  // namespace kx
