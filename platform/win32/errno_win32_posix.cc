// errno -> Win32 error code.
#include <errno.h>

#include "errno_win32.h"

namespace kx {
namespace detail {

// Maps by number alone, so ENOENT gives ERROR_FILE_NOT_FOUND even when the folder is missing. The
// overload in file_common_posix.h takes a path and differs for ETXTBSY, ENAMETOOLONG and EIO;
// including both headers makes a call with one argument ambiguous.
DWORD Win32ErrorFromErrno(int error_number) {
  switch (error_number) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_WRITE_FAULT;
    // Unlisted values end here, so an unknown errno still reports a failure.
    default: return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace detail
}  // namespace kx
