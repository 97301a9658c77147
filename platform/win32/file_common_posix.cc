// errno mapping, path checks, share locks and attributes (see file_common_posix.h).
#include "file_common_posix.h"

#include <errno.h>
#include <sys/file.h>
#include <unistd.h>

#include "kxkernel/win32/error.h"
#include "system_path.h"

namespace kx {
namespace detail {

// A null path is refused like an empty one. Callers can return at once on false, since the last
// error is already set.
bool SystemPathOf(const wchar_t* path, std::string* system_path) {
  bool drive = false;
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *system_path = ToSystemPath(path, &drive);
  // The output string has been overwritten by now, so it may be used only when the result is true.
  if (drive) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

namespace {

// Whether the folder that would hold `system_path` exists.
bool ParentExists(const std::string& system_path) {
  size_t slash = system_path.find_last_of('/');
  if (slash == std::string::npos) return true;  // relative to the current folder
  // For "/data/x/y.txt" the parent is "/data/x"; for "/y.txt" the slash is at 0 and the root
  // itself must be kept, as an empty string would name nothing.
  std::string parent = slash == 0 ? std::string("/") : system_path.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The error number comes in by value, so the stat done in ParentExists may change errno without
// affecting the result.
DWORD Win32ErrorFromErrno(int error_number, const std::string& system_path) {
  switch (error_number) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      // Without a path the folder cannot be checked, and the answer is ERROR_FILE_NOT_FOUND.
      return system_path.empty() || ParentExists(system_path) ? ERROR_FILE_NOT_FOUND
                                                              : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    // This is what flock reports under LOCK_NB when another open holds a conflicting lock, see
    // TakeShareLock.
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ELOOP:
      return ERROR_INVALID_PARAMETER;
    case EIO:
      return ERROR_READ_FAULT;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

void SetLastErrorFromErrno(int error_number, const std::string& system_path) {
  SetLastError(Win32ErrorFromErrno(error_number, system_path));
}

// The lock belongs to the open file, not to the process, so two separate opens in one process
// conflict too. It lasts until the descriptor and its duplicates are closed.
bool TakeShareLock(int fd, bool exclusive) {
  int rc;
  do {
    rc = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  SetLastErrorFromErrno(errno);
  return false;
}

// Tells whether two paths lead to one directory entry, without following a final symbolic link. A
// file with several hard links gives false, because equal inode numbers may then belong to two
// different names. A missing entry also gives false.
bool IsSameEntry(const std::string& first, const std::string& second) {
  struct stat a, b;
  if (lstat(first.c_str(), &a) != 0 || lstat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (S_ISDIR(a.st_mode) || a.st_nlink == 1);
}

// Looks at the permission bits, not at what this process may do, so 0444 is read-only even for
// root.
bool IsReadOnlyMode(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

DWORD AttributesFromStat(const struct stat& st, const std::string& name) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode))
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  else
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..")
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

// Counts 100 ns ticks since 1601: the Unix epoch becomes 116444736000000000. The offset is added
// while the seconds are still signed, so times between 1601 and 1970 come out right.
FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
  ULONGLONG ticks =
      static_cast<ULONGLONG>(static_cast<LONGLONG>(ts.tv_sec) + 11644473600LL) * 10000000ULL +
      static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// "/a/b/" gives "b". The root keeps its only slash in the loop and gives an empty name, which
// AttributesFromStat accepts.
std::string BaseName(const std::string& system_path) {
  std::string path = system_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace detail
}  // namespace kx
