// GetTempFileNameW, MoveFileExW and ReplaceFileW over POSIX calls: the pieces
// a writer needs to build a new file beside an old one and put it in place in
// one rename, so a failure never leaves the old content half overwritten.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "file_common_posix.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"

namespace {

using namespace kx::detail;

// The folder part of a system path ("." when there is none).
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the content of `path` durable.
bool SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// Makes the names in the folder of `path` durable (after a rename into it).
void SyncFolderOf(const std::string& path) {
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // best effort: some file systems refuse fsync on a folder
    ::close(dir);
  }
}

// rename() that refuses an existing target instead of replacing it.
int RenameNoReplace(const std::string& from, const std::string& to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

}  // namespace

namespace kx {
namespace detail {

std::string ResolvedTarget(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool PutInPlace(const std::string& replacement, const std::string& replaced,
                const struct stat& st, DWORD* error) {
  std::string target = ResolvedTarget(replaced);
  if (access(target.c_str(), W_OK) != 0 || access(FolderOf(target).c_str(), W_OK) != 0) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  // The new file takes over the permission bits and, where the process may,
  // the owner of the file it replaces.
  if (chmod(replacement.c_str(), st.st_mode & 07777) != 0) {
    *error = Win32ErrorFromErrno(errno, replacement);
    return false;
  }
  if (chown(replacement.c_str(), st.st_uid, st.st_gid) != 0) {
    // Not the owner: the new file keeps our ids, as any rewrite by this user would.
  }
  if (!SyncFile(replacement)) {
    *error = Win32ErrorFromErrno(errno, replacement);
    return false;
  }
  if (rename(replacement.c_str(), target.c_str()) != 0) {
    *error = errno == EXDEV ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : Win32ErrorFromErrno(errno, target);
    return false;
  }
  SyncFolderOf(target);
  return true;
}

}  // namespace detail
}  // namespace kx

UINT GetTempFileNameW(LPCWSTR path_name, LPCWSTR prefix, UINT unique, LPWSTR temp_file_name) {
  if (!path_name || !temp_file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring folder(path_name);
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  std::wstring pre;
  for (int i = 0; prefix && prefix[i] && i < 3; ++i) pre += prefix[i];
  // Windows counts from the tick count; any start works as long as the name
  // is created exclusively and the next number is tried on a collision.
  static std::atomic<unsigned> counter{static_cast<unsigned>(getpid()) * 7919u};
  for (int attempt = 0; attempt < 65535; ++attempt) {
    unsigned number = unique ? (unique & 0xFFFF) : (counter.fetch_add(1) & 0xFFFF);
    if (number == 0) continue;
    wchar_t digits[8];
    swprintf(digits, 8, L"%X", number);
    std::wstring name = folder + pre + digits + L".tmp";
    if (unique) {  // the caller's number: the name only, nothing created
      wcscpy(temp_file_name, name.c_str());
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    std::string system;
    if (!SystemPathOf(name.c_str(), &system)) return 0;
    int fd = ::open(system.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      wcscpy(temp_file_name, name.c_str());
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    if (errno != EEXIST) {
      if (errno == ENOENT || errno == ENOTDIR)
        SetLastError(ERROR_DIRECTORY);  // the folder itself is missing
      else
        SetLastErrorFromErrno(errno, system);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

BOOL MoveFileExW(LPCWSTR existing_file, LPCWSTR new_file, DWORD flags) {
  std::string from, to;
  if (!SystemPathOf(existing_file, &from) || !SystemPathOf(new_file, &to)) return FALSE;
  if ((flags & MOVEFILE_WRITE_THROUGH) && !SyncFile(from)) {
    SetLastErrorFromErrno(errno, from);
    return FALSE;
  }
  struct stat target;
  bool exists = lstat(to.c_str(), &target) == 0;
  if (exists && IsSameEntry(from, to)) {  // its own name: nothing to do, as on Windows
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (exists && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (exists && (S_ISDIR(target.st_mode) || IsReadOnlyMode(target))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int rc = (flags & MOVEFILE_REPLACE_EXISTING) ? rename(from.c_str(), to.c_str())
                                                : RenameNoReplace(from, to);
  if (rc != 0) {
    SetLastError(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : Win32ErrorFromErrno(errno, to));
    return FALSE;
  }
  if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(to);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ReplaceFileW(LPCWSTR replaced_file, LPCWSTR replacement_file, LPCWSTR backup_file,
                  DWORD /*flags*/, LPVOID /*exclude*/, LPVOID /*reserved*/) {
  if (backup_file) {  // no caller keeps a backup; refused rather than ignored
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string replaced, replacement;
  if (!SystemPathOf(replaced_file, &replaced) || !SystemPathOf(replacement_file, &replacement))
    return FALSE;
  struct stat st;
  if (stat(replaced.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, replaced);
    return FALSE;
  }
  if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  if (!PutInPlace(replacement, replaced, st, &error)) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
