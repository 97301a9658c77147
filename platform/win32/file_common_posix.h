// Pieces shared by the POSIX file, folder and search calls (internal to the
// platform layer).
//
// - SystemPathOf turns a library path into system bytes; it fails (FALSE,
//   last error ERROR_PATH_NOT_FOUND) for an empty path or one with a drive
//   letter, so no call ever touches a folder called "C:".
// - SetLastErrorFromErrno is the one place where errno becomes the Win32 code
//   that GetLastError reports; given the path, a missing entry is told apart
//   from a missing folder (ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND).
// - TakeShareLock applies the share rule of CFile: an exclusive or shared
//   open-file-description lock (flock), never waited for.
// - AttributesFromStat gives the FILE_ATTRIBUTE_* bits of an entry: the
//   directory bit, read-only when no permission bit grants writing, hidden
//   for names that begin with a point (not "." or ".."), archive for files.
#pragma once

#include <sys/stat.h>

#include <string>

#include "kxkernel/win32/file.h"
#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

bool SystemPathOf(const wchar_t* path, std::string* system_path);
DWORD Win32ErrorFromErrno(int error_number, const std::string& system_path = std::string());
void SetLastErrorFromErrno(int error_number, const std::string& system_path = std::string());
// FALSE (and ERROR_SHARING_VIOLATION) when another open holds a conflicting lock.
bool TakeShareLock(int fd, bool exclusive);
bool IsReadOnlyMode(const struct stat& st);
DWORD AttributesFromStat(const struct stat& st, const std::string& name);
FILETIME FileTimeFromTimespec(const struct timespec& ts);
// The last component of a system path.
std::string BaseName(const std::string& system_path);
// The file a path names once symbolic links are resolved (the path itself
// when it cannot be resolved).
std::string ResolvedTarget(const std::string& system_path);
// Renames the completed file `replacement` over the file that `replaced`
// names (a symbolic link is followed, so it stays a link), after giving it
// the replaced file's permission bits `st` and making it durable. False with
// *error set, and nothing renamed, on failure.
bool PutInPlace(const std::string& replacement, const std::string& replaced,
                const struct stat& st, DWORD* error);

}  // namespace detail
}  // namespace kx
