// CFile over POSIX descriptors. The share rule is an flock lock on the open
// file description: unlike POSIX record locks it holds between threads of one
// process and stays until this descriptor closes.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "afx/file_failure.h"
#include "afx/file_open.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"
#include "win32/file_common_posix.h"
#include "win32/system_path.h"

namespace {

using kx::detail::IsSameEntry;
using kx::detail::SystemPathOf;
using kx::detail::ThrowFileError;
using kx::detail::Win32ErrorFromErrno;

void FillStatus(const struct stat& st, const std::string& system_path, CFileStatus& status) {
  status.m_ctime = CTime(static_cast<INT64>(st.st_ctim.tv_sec));
  status.m_mtime = CTime(static_cast<INT64>(st.st_mtim.tv_sec));
  status.m_atime = CTime(static_cast<INT64>(st.st_atim.tv_sec));
  status.m_size = static_cast<ULONGLONG>(st.st_size);
  status.m_attribute =
      static_cast<BYTE>(kx::detail::AttributesFromStat(st, kx::detail::BaseName(system_path)));
  std::string full = system_path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd))) full = std::string(cwd) + "/" + full;
  }
  std::wstring wide = kx::detail::FromSystemPath(full.c_str());
  size_t n = wide.size() < MAX_PATH - 1 ? wide.size() : MAX_PATH - 1;
  std::wmemcpy(status.m_szFullName, wide.data(), n);
  status.m_szFullName[n] = L'\0';
}

// Fills st_mode and st_size of `st` for the open file `fd` (nothing else).
// Only these are asked for: once a program has read a file's change time, the
// system stamps the next write with a fresh fine-grained time, which made every
// line of an append-and-close logger about a fifth slower.
bool TypeModeAndSize(int fd, struct stat* st) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_SIZE, &sx) == 0) {
    st->st_mode = sx.stx_mode;
    st->st_size = static_cast<off_t>(sx.stx_size);
    return true;
  }
  return errno == ENOSYS && fstat(fd, st) == 0;  // a system older than statx
}

}  // namespace

DWORD kx::detail::OpenFileDescriptor(const wchar_t* file_name, UINT open_flags, int* out) {
  std::string path;
  if (!SystemPathOf(file_name, &path)) return GetLastError();

  UINT access = open_flags & 0x3;
  int flags = O_CLOEXEC | O_NOCTTY;
  if (access == CFile::modeRead)
    flags |= O_RDONLY;
  else if (access == CFile::modeWrite)
    flags |= O_WRONLY;
  else if (access == CFile::modeReadWrite)
    flags |= O_RDWR;
  else
    return ERROR_INVALID_PARAMETER;
  if (open_flags & CFile::modeCreate) flags |= O_CREAT;  // emptied below, once the lock is held

  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Win32ErrorFromErrno(errno, path);

  auto refuse = [&](DWORD code) {
    ::close(fd);
    return code;
  };
  struct stat st;
  if (!TypeModeAndSize(fd, &st)) return refuse(Win32ErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return refuse(ERROR_ACCESS_DENIED);
  if (access != CFile::modeRead && kx::detail::IsReadOnlyMode(st))
    return refuse(ERROR_ACCESS_DENIED);

  UINT share = open_flags & 0x70;
  bool exclusive = share == CFile::shareCompat || share == CFile::shareExclusive;
  if (!kx::detail::TakeShareLock(fd, exclusive)) return refuse(GetLastError());

  if ((open_flags & CFile::modeCreate) && !(open_flags & CFile::modeNoTruncate) && st.st_size > 0 &&
      ftruncate(fd, 0) != 0)
    return refuse(Win32ErrorFromErrno(errno));
  *out = fd;
  return ERROR_SUCCESS;
}

void CFile::ThrowLastError() const { ThrowFileError(Win32ErrorFromErrno(errno), m_strFileName); }

UINT CFile::Read(void* buffer, UINT count) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  char* out = static_cast<char*>(buffer);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::read(m_fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) ThrowFileError(ERROR_ACCESS_DENIED, m_strFileName);  // opened write-only
      ThrowLastError();
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  const char* in = static_cast<const char*>(buffer);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::write(m_fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) ThrowFileError(ERROR_ACCESS_DENIED, m_strFileName);  // opened read-only
      ThrowLastError();
    }
    done += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
  if (whence < 0) ThrowFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  off_t pos = lseek(m_fd, static_cast<off_t>(offset), whence);
  if (pos < 0)
    AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  off_t pos = lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) ThrowLastError();
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  struct stat st;
  if (fstat(m_fd, &st) != 0) ThrowLastError();
  return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG length) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  if (ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
    if (errno == EINVAL || errno == EBADF) ThrowFileError(ERROR_ACCESS_DENIED, m_strFileName);
    ThrowLastError();
  }
}

void CFile::Flush() {
  if (m_fd < 0) return;
  if (fsync(m_fd) != 0 && errno != EINVAL) ThrowLastError();
}

void CFile::Close() {
  if (m_fd < 0) return;
  int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowLastError();
}

void CFile::Abort() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
}

BOOL CFile::GetStatus(CFileStatus& status) const {
  if (m_fd < 0) return FALSE;
  struct stat st;
  if (fstat(m_fd, &st) != 0) return FALSE;
  std::string path;
  SystemPathOf(m_strFileName, &path);
  FillStatus(st, path, status);
  return TRUE;
}

BOOL CFile::GetStatus(const wchar_t* file_name, CFileStatus& status) {
  std::string path;
  if (!SystemPathOf(file_name, &path)) return FALSE;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    kx::detail::SetLastErrorFromErrno(errno, path);
    return FALSE;
  }
  FillStatus(st, path, status);
  return TRUE;
}

void CFile::Rename(const wchar_t* old_name, const wchar_t* new_name) {
  std::string from, to;
  if (!SystemPathOf(old_name, &from)) ThrowFileError(GetLastError(), old_name);
  if (!SystemPathOf(new_name, &to)) ThrowFileError(GetLastError(), new_name);
  // The system's rename replaces an existing target; a Windows rename refuses.
  int rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // The file system cannot rename without replacing: check first.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
    } else {
      rc = rename(from.c_str(), to.c_str());
    }
  }
  if (rc != 0 && errno == EXDEV) {
    // Another file system: a file moves as a copy and a delete, as a Windows
    // move does between volumes; a folder cannot.
    struct stat st;
    if (stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (!CopyFileW(old_name, new_name, TRUE)) {
        DWORD code = GetLastError() == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : GetLastError();
        SetLastError(code);
        ThrowFileError(code, old_name);
      }
      if (unlink(from.c_str()) == 0) return;
      DWORD code = Win32ErrorFromErrno(errno, from);
      unlink(to.c_str());  // the source stays where it was
      SetLastError(code);
      ThrowFileError(code, old_name);
    }
    errno = EXDEV;
  }
  if (rc != 0) {
    const int error = errno;
    // A rename to its own name changes nothing and succeeds, as on Windows.
    if (error == EEXIST && IsSameEntry(from, to)) return;
    struct stat source;
    const bool source_exists = lstat(from.c_str(), &source) == 0;
    // With the source in place, a missing entry is the target's folder.
    DWORD code = error == EEXIST ? ERROR_ALREADY_EXISTS
                                 : Win32ErrorFromErrno(error, source_exists ? to : from);
    SetLastError(code);
    ThrowFileError(code, old_name);
  }
}

void CFile::Remove(const wchar_t* file_name) {
  std::string path;
  if (!SystemPathOf(file_name, &path)) ThrowFileError(GetLastError(), file_name);
  if (unlink(path.c_str()) != 0) {
    DWORD code = Win32ErrorFromErrno(errno, path);
    SetLastError(code);
    ThrowFileError(code, file_name);
  }
}
