// POSIX side of the zip kit's file access (see zip_file_system.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/types.h"
#include "win32/system_path.h"
#include "zipkit/zip_file_system.h"

namespace kx {
namespace zipkit {
namespace fs {

namespace {

DWORD Win32ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Returning false lets callers write "call == 0 || FailWithErrno()". It must run before any other
// system call, which could overwrite errno.
bool FailWithErrno() {
  SetLastError(Win32ErrorOf(errno));
  return false;
}

// Packs local time into date and time words: 2024-03-05 14:30:10 has year 44, month 3, day 5
// (0x5865) and 14, 30, 10 / 2 (0x73C5), giving 0x586573C5. Odd seconds round down.
uint32_t DosTimeOf(time_t seconds) {
  struct tm t;
  // tm_year counts from 1900, so 80 is 1980, the first DOS year. Earlier or unconvertible times
  // become 1980-01-01 00:00.
  if (!localtime_r(&seconds, &t) || t.tm_year < 80) return (0 << 25) | (1 << 21) | (1 << 16);
  if (t.tm_year > 207) t.tm_year = 207;  // the DOS year field ends at 2107
  return (static_cast<uint32_t>(t.tm_year - 80) << 25) |
         (static_cast<uint32_t>(t.tm_mon + 1) << 21) | (static_cast<uint32_t>(t.tm_mday) << 16) |
         (static_cast<uint32_t>(t.tm_hour) << 11) | (static_cast<uint32_t>(t.tm_min) << 5) |
         (static_cast<uint32_t>(t.tm_sec) / 2);
}

// Stored times may hold impossible fields (month 0); they are brought into
// range rather than refused, as other readers do.
time_t TimeOfDos(uint32_t dos_time) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  unsigned month = (dos_time >> 21) & 0x0F, day = (dos_time >> 16) & 0x1F;
  t.tm_year = static_cast<int>((dos_time >> 25) & 0x7F) + 80;
  // Month 0 becomes January and 13 to 15 become December. A day too large for its month is left to
  // mktime, which carries it over: 31 April turns into 1 May.
  t.tm_mon = static_cast<int>(month < 1 ? 1 : month > 12 ? 12 : month) - 1;
  t.tm_mday = static_cast<int>(day < 1 ? 1 : day);
  t.tm_hour = static_cast<int>((dos_time >> 11) & 0x1F);
  t.tm_min = static_cast<int>((dos_time >> 5) & 0x3F);
  t.tm_sec = static_cast<int>(dos_time & 0x1F) * 2;
  // A DOS time does not say whether daylight saving applied; -1 makes mktime work it out for that
  // date.
  t.tm_isdst = -1;
  return mktime(&t);
}

bool ToSystem(const wchar_t* path, std::string* out) {
  bool drive = false;
  *out = detail::ToSystemPath(path, &drive);
  if (drive || out->empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

void CloseQuietly(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

bool GetFileId(const wchar_t* path, FileId* id) {
  std::string p;
  struct stat st;
  if (!ToSystem(path, &p)) return false;
  // stat follows links, so a link and its target give the same id.
  if (stat(p.c_str(), &st) != 0) return FailWithErrno();
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

InputFile::~InputFile() { CloseQuietly(&fd_); }

bool InputFile::Open(const wchar_t* path, FileStatus* status) {
  CloseQuietly(&fd_);
  std::string p;
  if (!ToSystem(path, &p)) return false;
  // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below.
  fd_ = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return FailWithErrno();
  struct stat st;
  // The checks use the open descriptor rather than the path, so they describe the very file that
  // later reads will use.
  if (fstat(fd_, &st) != 0) {
    // The error is recorded before the close, which may change errno.
    FailWithErrno();
    CloseQuietly(&fd_);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    CloseQuietly(&fd_);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  status->id.device = static_cast<uint64_t>(st.st_dev);
  status->id.inode = static_cast<uint64_t>(st.st_ino);
  status->size = static_cast<uint64_t>(st.st_size);
  status->dos_time = DosTimeOf(st.st_mtime);
  status->read_only = (st.st_mode & 0222) == 0;
  return true;
}

// Makes one successful read at most, so it may return fewer bytes than asked for before the end of
// the file; only an interrupted call is repeated.
long long InputFile::Read(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      FailWithErrno();
      return -1;
    }
  }
}

// Unlike Read, goes on after a short pread until the buffer is full or the file ends, so a result
// below size means the end was reached.
long long InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno();
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

void InputFile::Close() { CloseQuietly(&fd_); }

bool IsRegularFile(const wchar_t* path) {
  std::string p;
  struct stat st;
  if (!ToSystem(path, &p)) return false;
  if (stat(p.c_str(), &st) != 0) return FailWithErrno();
  return S_ISREG(st.st_mode);
}

OutputFile::~OutputFile() { CloseQuietly(&fd_); }

bool OutputFile::Create(const wchar_t* path) {
  CloseQuietly(&fd_);
  if (!ToSystem(path, &path_)) return false;
  struct stat st;
  // lstat looks at the link itself, so unlink removes the link and not its target. A folder is
  // left for open to refuse, and a failed lstat (usually a path that does not exist yet) is left
  // for open to settle.
  if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) &&
      unlink(path_.c_str()) != 0) {
    return FailWithErrno();
  }
  // O_NOFOLLOW: a link made since the check is refused, not followed.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  return fd_ >= 0 || FailWithErrno();
}

bool OutputFile::OpenExisting(const wchar_t* path) {
  CloseQuietly(&fd_);
  if (!ToSystem(path, &path_)) return false;
  // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting for one.
  fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return FailWithErrno();
  struct stat st;
  bool ok = fstat(fd_, &st) == 0 || FailWithErrno();
  // A file without write bits is read-only, whoever opens it (root too).
  if (ok && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    ok = false;
  }
  if (!ok) {
    CloseQuietly(&fd_);
    return false;
  }
  return true;  // O_NONBLOCK stays: it changes nothing for a regular file
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  // pwrite may take only part of the bytes, so pointer, offset and remaining size advance together
  // until nothing is left.
  while (size > 0) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Truncate(uint64_t length) {
  return ftruncate(fd_, static_cast<off_t>(length)) == 0 || FailWithErrno();
}

// fd_ is cleared before the close, so even after a failure the destructor does not close the same
// number again, which might by then belong to another file. With no file open this succeeds.
bool OutputFile::Close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || close(fd) == 0 || FailWithErrno();
}

void OutputFile::Discard() {
  // Only a file that is still open is removed; after Close or Finish this does nothing, and the
  // completed file stays.
  if (fd_ < 0) return;
  CloseQuietly(&fd_);
  unlink(path_.c_str());
}

bool OutputFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Call this after the last write, since a later write would move the file time again. The
// descriptor is closed even when an earlier step fails, and the error of that first failure is the
// one kept.
bool OutputFile::Finish(uint32_t dos_time, bool has_mode, uint32_t mode, bool read_only) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the last-access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = TimeOfDos(dos_time);
  times[1].tv_nsec = 0;
  bool ok = futimens(fd_, times) == 0 || FailWithErrno();
  struct stat st;
  if (ok && has_mode) {
    ok = fchmod(fd_, static_cast<mode_t>(mode & 0777)) == 0 || FailWithErrno();
  } else if (ok && read_only) {
    // The mask clears the three write bits and keeps the rest: 0644 becomes 0444.
    ok = (fstat(fd_, &st) == 0 && fchmod(fd_, st.st_mode & 07555) == 0) || FailWithErrno();
  }
  if (close(fd_) != 0 && ok) ok = FailWithErrno();
  fd_ = -1;
  return ok;
}

bool MakeFolders(const wchar_t* path) {
  std::string p;
  if (!ToSystem(path, &p)) return false;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  // Walk down from the top, making each missing level.
  for (size_t i = 1; i <= p.size(); ++i) {
    // Stops only at a separator or the end: /a/b is handled as /a at i = 2 and /a/b at i = 4.
    // Starting at 1 keeps a leading separator from giving an empty level.
    if (i != p.size() && p[i] != '/') continue;
    std::string level = p.substr(0, i);
    if (mkdir(level.c_str(), 0777) == 0) continue;
    if (errno != EEXIST) return FailWithErrno();
    // An existing level may be a link to a folder, because stat follows it; MakeFoldersBelow does
    // not accept that.
    if (stat(level.c_str(), &st) != 0) return FailWithErrno();
    if (!S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
  }
  return true;
}

bool MakeFoldersBelow(const wchar_t* base, const std::wstring& relative) {
  std::string p;
  if (!ToSystem(base, &p)) return false;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The name conversion leaves '\' in place, so the loop splits on it and adds '/' itself.
  std::string rest = detail::NameToSystem(relative.c_str());
  struct stat st;
  for (size_t start = 0; start < rest.size();) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    p += '/';
    p.append(rest, start, end - start);
    start = end + 1;
    // lstat reports a link as a link even when it leads to a folder, so it reaches the unlink
    // below and mkdir then puts a real folder there. When lstat fails, mkdir either makes the
    // missing level or reports the error.
    if (lstat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (!S_ISLNK(st.st_mode)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
      }
      if (unlink(p.c_str()) != 0) return FailWithErrno();
    }
    if (mkdir(p.c_str(), 0777) != 0) return FailWithErrno();
  }
  return true;
}

bool SetFolderTimeAndMode(const wchar_t* path, uint32_t dos_time, bool has_mode, uint32_t mode) {
  std::string p;
  if (!ToSystem(path, &p)) return false;
  // Or-ing in 0700 keeps the owner's access: a stored 0555 is applied as 0755.
  if (has_mode && chmod(p.c_str(), static_cast<mode_t>((mode & 0777) | 0700)) != 0)
    return FailWithErrno();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = TimeOfDos(dos_time);
  times[1].tv_nsec = 0;
  // Adding or removing an entry in the folder later changes its time again, so this belongs after
  // its contents are written.
  return utimensat(AT_FDCWD, p.c_str(), times, 0) == 0 || FailWithErrno();
}

bool ListFolder(const wchar_t* path, std::vector<FolderEntry>* entries) {
  std::string p;
  if (!ToSystem(path, &p)) return false;
  DIR* dir = opendir(p.c_str());
  if (!dir) return FailWithErrno();
  int dir_fd = dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call, as the fstatat calls below may have left a value in it.
    errno = 0;
    struct dirent* e = readdir(dir);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st, lst;
    EntryKind kind = EntryKind::kOther;
    // The listing's own type spares a stat for plain files and folders.
    if (e->d_type == DT_REG || e->d_type == DT_DIR) {
      kind = e->d_type == DT_REG ? EntryKind::kFile : EntryKind::kFolder;
    } else if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) {
      kind = EntryKind::kOther;
    } else if (fstatat(dir_fd, e->d_name, &st, 0) == 0) {
      if (S_ISREG(st.st_mode)) {
        kind = EntryKind::kFile;
      } else if (S_ISDIR(st.st_mode)) {
        // The first fstatat followed any link, so a second look without following is needed to
        // tell a linked folder from a real one. A link whose target is missing fails the first
        // call and stays kOther.
        bool link =
            fstatat(dir_fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
        kind = link ? EntryKind::kLinkedFolder : EntryKind::kFolder;
      }
    }
    // Entries are appended to what the vector already holds, and those read before an error remain
    // in it.
    entries->push_back({detail::NameFromSystem(e->d_name), kind});
  }
  // errno is examined before closedir, which could change it.
  bool ok = errno == 0 || FailWithErrno();
  closedir(dir);
  return ok;
}

}  // namespace fs
}  // namespace zipkit
}  // namespace kx
