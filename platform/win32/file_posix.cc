// CopyFileW, CreateDirectoryW, RemoveDirectoryW, DeleteFileW and
// GetFileAttributesW over POSIX calls. The copy moves the bytes inside the
// kernel (copy_file_range) where the file system allows, else through a buffer.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "file_common_posix.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"

namespace {

using namespace kx::detail;

// Closes a descriptor when the scope ends.
struct Fd {
  // -1 means that nothing is owned; CopyFileW puts it back before closing the target itself, so
  // the destructor does not close that number again.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Copies all bytes of `from` to `to` (both at position 0); errno on failure.
bool CopyBytes(int from, int to, off_t size) {
  off_t done = 0;
  bool in_kernel = true;
  while (in_kernel && done < size) {
    // Null offsets make the call use and advance the positions of both descriptors. It may move
    // fewer bytes than asked, hence the loop.
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // These codes are taken as "not possible for this pair of files" rather than as a failed
      // copy, so the buffer gets a try.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF) {
        in_kernel = false;  // fall back to the buffer from where we are
        break;
      }
      return false;
    }
    if (n == 0) return true;  // the source shrank
    done += n;
  }
  if (in_kernel) return true;
  // Both positions are set to the count already moved: after 3 MiB in the kernel, the buffer loop
  // goes on at byte 3145728.
  if (lseek(from, done, SEEK_SET) < 0 || lseek(to, done, SEEK_SET) < 0) return false;
  const size_t kBuffer = size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  while (true) {
    ssize_t n = ::read(from, buffer.get(), kBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // write may take only part of the block, so the rest is offered again before the next read.
    for (ssize_t put = 0; put < n;) {
      ssize_t w = ::write(to, buffer.get() + put, static_cast<size_t>(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      put += w;
    }
  }
}

}  // namespace

BOOL CopyFileW(LPCWSTR existing_file, LPCWSTR new_file, BOOL fail_if_exists) {
  std::string from, to;
  if (!SystemPathOf(existing_file, &from) || !SystemPathOf(new_file, &to)) return FALSE;
  Fd source;
  source.fd = OpenRetrying(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (source.fd < 0) {
    SetLastErrorFromErrno(errno, from);
    return FALSE;
  }
  struct stat src;
  if (fstat(source.fd, &src) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Opening a folder with O_RDONLY succeeds, so it has to be turned away here.
  if (S_ISDIR(src.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!TakeShareLock(source.fd, false)) return FALSE;

  Fd target;
  bool created = true;
  // O_EXCL creates the file or reports EEXIST in one step, which makes the created flag reliable.
  // The flag later decides whether the target is checked, emptied and, on failure, removed.
  target.fd = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                           src.st_mode & 07777);
  if (target.fd < 0 && errno == EEXIST) {
    if (fail_if_exists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    created = false;
    // O_TRUNC is left out on purpose: the old content must survive until the checks below have
    // passed and the lock is held.
    target.fd = OpenRetrying(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (target.fd < 0) {
    SetLastErrorFromErrno(errno, to);
    return FALSE;
  }
  struct stat dst;
  if (fstat(target.fd, &dst) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (!created) {
    // Checked before anything is emptied: the file itself, a read-only
    // target, or one that another opener holds.
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (IsReadOnlyMode(dst) || S_ISDIR(dst.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Taken before ftruncate, so a file that another opener has locked keeps its content.
  if (!TakeShareLock(target.fd, true)) return FALSE;
  // The errno value is passed as an argument and recorded before unlink, which could change it. A
  // target that existed before is not removed.
  auto fail = [&](int error_number) {
    SetLastErrorFromErrno(error_number);
    if (created) unlink(to.c_str());  // no half copy is left behind
    return FALSE;
  };
  if (!created && ftruncate(target.fd, 0) != 0) return fail(errno);
  if (!CopyBytes(source.fd, target.fd, src.st_size)) return fail(errno);
  // A new file got its mode from open, less the umask; an existing one kept its old mode and takes
  // the source's here.
  if (!created) fchmod(target.fd, src.st_mode & 07777);
  // Set after the last write, since writing would move the modification time again.
  struct timespec times[2] = {src.st_atim, src.st_mtim};
  futimens(target.fd, times);
  // The descriptor is closed by hand because some file systems report a failed write only at
  // close, and the destructor would drop that error. On Linux the descriptor is gone even after
  // EINTR, so close is not repeated.
  int fd = target.fd;
  target.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*attributes*/) {
  std::string dir;
  if (!SystemPathOf(path, &dir)) return FALSE;
  // ENOENT from mkdir means a missing parent, so it becomes ERROR_PATH_NOT_FOUND directly. The
  // umask narrows 0777.
  if (mkdir(dir.c_str(), 0777) != 0) {
    if (errno == EEXIST)
      SetLastError(ERROR_ALREADY_EXISTS);
    else if (errno == ENOENT)
      SetLastError(ERROR_PATH_NOT_FOUND);
    else
      SetLastErrorFromErrno(errno, dir);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string dir;
  if (!SystemPathOf(path, &dir)) return FALSE;
  // rmdir removes only an empty folder; otherwise ENOTEMPTY is reported as ERROR_DIR_NOT_EMPTY.
  if (rmdir(dir.c_str()) != 0) {
    SetLastErrorFromErrno(errno, dir);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Works on a symbolic link itself, not on its target: both lstat and unlink stop at the link. If
// lstat fails, unlink is still tried and supplies the error.
BOOL DeleteFileW(LPCWSTR path) {
  std::string file;
  if (!SystemPathOf(path, &file)) return FALSE;
  struct stat st;
  // A read-only file is refused as Windows refuses it; a folder is no file.
  if (lstat(file.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnlyMode(st))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(file.c_str()) != 0) {
    SetLastErrorFromErrno(errno, file);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string file;
  if (!SystemPathOf(path, &file)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  // stat follows links, so the attributes are those of the target and a dangling link counts as
  // missing; the hidden bit still comes from the name in the path.
  if (stat(file.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, file);
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  return AttributesFromStat(st, BaseName(file));
}
