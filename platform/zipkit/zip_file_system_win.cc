// Windows side of the zip kit's file access (see zip_file_system.h), over
// Win32 handles kept as C runtime descriptors.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "kxkernel/win32/types.h"
#include "zipkit/zip_file_system.h"

namespace kx {
namespace zipkit {
namespace fs {

namespace {

// Opens, reads, writes, stamps and lists files and folders through Win32 for the archive code.
// InputFile and OutputFile each hold one C runtime descriptor in fd_, -1 while closed, and
// HandleOf turns it back into the Win32 handle. An output file is opened by Create or
// OpenExisting, filled through Write (at the file pointer) or WriteAt (at a given offset), and
// ended by Finish, Close or Discard. Failures come back as false or -1 with the reason in the
// thread's last error, so cleanup that could overwrite that code saves and restores it.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Resetting to -1 makes a second call, or the destructor after an explicit Close, do nothing.
void CloseQuietly(int* fd) {
  if (*fd >= 0) _close(*fd);
  *fd = -1;
}

// Opens `path` and keeps the handle as a descriptor in *fd; false (last error
// set) on failure.
bool OpenAsDescriptor(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags, int* fd) {
  // Without FILE_SHARE_DELETE nobody can delete or rename the file until the descriptor is closed;
  // Discard depends on this order too.
  HANDLE handle = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  // The descriptor owns the handle only once _open_osfhandle has succeeded, so here it must be
  // closed directly. The runtime reports through errno, hence the Win32 code set for callers.
  if (*fd < 0) {
    CloseHandle(handle);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return false;
  }
  return true;
}

// Packs the local DOS date into the high 16 bits and the time, in two-second steps, into the low
// 16. 2024-05-03 12:30:10 gives date 0x58A3 and time 0x63C5, so 0x58A363C5. A time that DOS form
// cannot hold, such as one before 1980, takes the fallback.
uint32_t DosTimeOf(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return (1 << 21) | (1 << 16);  // 1980-01-01 00:00
  return (static_cast<uint32_t>(date) << 16) | time;
}

// Stored times may hold impossible fields (month 0); they are brought into
// range rather than refused, as other readers do.
FILETIME FileTimeOfDos(uint32_t dos_time) {
  // The month sits in bits 21-24 and the day in bits 16-20, the nine bits that the mask below
  // clears. A stored 0 becomes month 1, day 1, or 0x00210000; month 15 becomes 12.
  uint32_t month = (dos_time >> 21) & 0x0F, day = (dos_time >> 16) & 0x1F;
  month = month < 1 ? 1 : month > 12 ? 12 : month;
  day = day < 1 ? 1 : day;
  dos_time = (dos_time & ~0x01FF0000u) | (month << 21) | (day << 16);
  FILETIME local = {}, utc = {};
  DosDateTimeToFileTime(static_cast<WORD>(dos_time >> 16), static_cast<WORD>(dos_time), &local);
  LocalFileTimeToFileTime(&local, &utc);
  return utc;
}

// Sets the last-write time and, when `read_only`, the read-only attribute.
bool SetTimeAndAttributes(HANDLE handle, uint32_t dos_time, bool read_only) {
  FILE_BASIC_INFO info = {};
  // The present attributes are read first so that writing the structure back keeps them.
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof(info))) return false;
  FILETIME written = FileTimeOfDos(dos_time);
  info.LastWriteTime.LowPart = written.dwLowDateTime;
  info.LastWriteTime.HighPart = static_cast<LONG>(written.dwHighDateTime);
  // A zero time tells Windows to leave that time as it is.
  info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = info.ChangeTime.QuadPart = 0;
  // The bit is only added: passing false does not clear a read-only attribute already there.
  if (read_only) info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof(info)) != FALSE;
}

}  // namespace

bool GetFileId(const wchar_t* path, FileId* id) {
  // Access 0 asks for metadata only, so a file that others hold open exclusively can still be
  // identified; backup semantics lets folders be opened as well.
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) != FALSE;
  if (ok) {
    id->device = info.dwVolumeSerialNumber;
    id->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(handle);
  return ok;
}

InputFile::~InputFile() { CloseQuietly(&fd_); }

bool InputFile::Open(const wchar_t* path, FileStatus* status) {
  CloseQuietly(&fd_);
  // A folder cannot be opened without backup semantics: it fails with
  // ERROR_ACCESS_DENIED, as the contract asks.
  if (!OpenAsDescriptor(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &fd_))
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  // A device such as NUL can be opened but is not a disk file, so it is turned away. The error
  // code is taken before the descriptor is closed, as closing may change it.
  if (!GetFileInformationByHandle(HandleOf(fd_), &info) ||
      GetFileType(HandleOf(fd_)) != FILE_TYPE_DISK) {
    DWORD code = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
    CloseQuietly(&fd_);
    SetLastError(code);
    return false;
  }
  status->id.device = info.dwVolumeSerialNumber;
  status->id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status->dos_time = DosTimeOf(info.ftLastWriteTime);
  status->read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

long long InputFile::Read(void* buffer, size_t size) {
  // A DWORD cannot hold every size_t, so one call reads at most 1 GiB. A short count is therefore
  // not the end of the file; only 0 is, and callers loop until they get it.
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!ReadFile(HandleOf(fd_), buffer, chunk, &n, nullptr)) return -1;
  return n;
}

long long InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // The offset travels in two halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10. The handle
    // is synchronous, so the call blocks and also moves the file pointer that Read uses.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    size_t left = size - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(HandleOf(fd_), p + done, chunk, &n, &at)) {
      // With an OVERLAPPED, reading at or past the end fails with this code instead of returning 0
      // bytes. It counts as a normal end, so callers must compare the result with the size they
      // asked for.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<long long>(done);
}

void InputFile::Close() { CloseQuietly(&fd_); }

bool IsRegularFile(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // Attributes alone do not tell a device from a file, so the path is opened, without data access,
  // to ask for its type.
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk;
}

OutputFile::~OutputFile() { CloseQuietly(&fd_); }

namespace {

// The path kept for Discard, as UTF-8 in the shared header's narrow string.
std::string KeptPath(const wchar_t* path) {
  // The count includes the terminating zero, which pop_back drops: "ab" gives n = 3 and a string
  // of 2. A failed conversion ends as an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::string kept(n > 0 ? static_cast<size_t>(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, path, -1, &kept[0], n, nullptr, nullptr);
  kept.pop_back();
  return kept;
}

std::wstring WidePath(const std::string& kept) {
  int n = MultiByteToWideChar(CP_UTF8, 0, kept.c_str(), -1, nullptr, 0);
  std::wstring path(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, kept.c_str(), -1, &path[0], n);
  path.pop_back();
  return path;
}

// True when the entry at the path is a symbolic link or another reparse point.
bool IsLink(const wchar_t* path) {
  // These are the attributes of the link itself, not of its target, so a dangling link is found
  // too.
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool OutputFile::Create(const wchar_t* path) {
  CloseQuietly(&fd_);
  path_ = KeptPath(path);
  // A link standing where the file goes is removed, so the new file replaces
  // it and nothing is written through it.
  if (IsLink(path)) {
    DWORD attributes = GetFileAttributesW(path);
    // A link to a folder carries the directory attribute and needs RemoveDirectoryW. Either call
    // removes the link and leaves its target alone.
    BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path)
                                                           : DeleteFileW(path);
    if (!removed) return false;
  }
  return OpenAsDescriptor(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, &fd_);
}

bool OutputFile::OpenExisting(const wchar_t* path) {
  CloseQuietly(&fd_);
  path_ = KeptPath(path);
  DWORD attributes = GetFileAttributesW(path);
  // A missing file passes this test; the open below then fails and sets the error.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return OpenAsDescriptor(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, &fd_);
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    // A partial write is continued from where it stopped, so true means that all bytes were taken.
    // Writing past the end extends the file.
    if (!WriteFile(HandleOf(fd_), p, chunk, &n, &at)) return false;
    p += n;
    offset += n;
    size -= n;
  }
  return true;
}

bool OutputFile::Truncate(uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  LARGE_INTEGER was = {}, zero = {};
  HANDLE handle = HandleOf(fd_);
  // SetEndOfFile cuts at the file pointer, so the pointer is moved to `length` and then put back
  // for later Write calls. ArchiveWriter::Finish cuts here whatever still follows the new end
  // record.
  if (!SetFilePointerEx(handle, zero, &was, FILE_CURRENT)) return false;
  bool ok = SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
  DWORD code = GetLastError();
  SetFilePointerEx(handle, was, nullptr, FILE_BEGIN);
  if (!ok) SetLastError(code);
  return ok;
}

bool OutputFile::Close() {
  int fd = fd_;
  // Cleared first, so the object counts as closed whatever the flush returns.
  fd_ = -1;
  if (fd < 0) return true;
  HANDLE handle = HandleOf(fd);
  // Flushing brings out write errors that the system had deferred, while they can still be
  // reported.
  bool ok = FlushFileBuffers(handle) != FALSE;
  DWORD code = GetLastError();
  _close(fd);
  if (!ok) SetLastError(code);
  return ok;
}

void OutputFile::Discard() {
  if (fd_ < 0) return;
  // The descriptor must be closed before the delete, which would otherwise fail with a sharing
  // violation. After Close or Finish this method returns early and the file stays.
  CloseQuietly(&fd_);
  DeleteFileW(WidePath(path_).c_str());
}

bool OutputFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    // With no OVERLAPPED the data goes to the file pointer, so successive calls append to one
    // another.
    if (!WriteFile(HandleOf(fd_), p, chunk, &n, nullptr)) return false;
    p += n;
    size -= n;
  }
  return true;
}

bool OutputFile::Finish(uint32_t dos_time, bool has_mode, uint32_t mode, bool read_only) {
  // Windows files have no permission bits: a mode without any write bit makes
  // the file read-only.
  bool make_read_only = has_mode ? (mode & 0222) == 0 : read_only;
  // Mode 0444 has no bit of 0222 and gives a read-only file; 0644 keeps 0200 and stays writable.
  // The open handle keeps its write access either way.
  bool ok = SetTimeAndAttributes(HandleOf(fd_), dos_time, make_read_only);
  DWORD code = GetLastError();
  // The first failure wins: a close error is reported only when the stamping succeeded.
  if (_close(fd_) != 0 && ok) {
    ok = false;
    code = static_cast<DWORD>(_doserrno);
  }
  fd_ = -1;
  if (!ok) SetLastError(code);
  return ok;
}

bool MakeFolders(const wchar_t* path) {
  std::wstring p = path;
  while (p.size() > 1 && p.back() == L'\\') p.pop_back();
  // Levels start after the root: "C:\", "\\server\share\" or a leading '\'.
  size_t start = 1;
  // "C:\a\b" starts at 3, so the levels are "C:\a" and "C:\a\b". "C:\" was trimmed to "C:",
  // shorter than 3, and leaves nothing to make.
  if (p.size() >= 2 && p[1] == L':') start = 3;
  if (p.compare(0, 2, L"\\\\") == 0) {
    size_t share = p.find(L'\\', 2);
    // For "\\srv\pub\x" this is 9, so the first level tried is the share itself, which the
    // attribute check below accepts as an existing folder.
    start = share == std::wstring::npos ? p.size() : p.find(L'\\', share + 1);
    if (start == std::wstring::npos) start = p.size();
  }
  for (size_t i = start; i <= p.size(); ++i) {
    if (i != p.size() && p[i] != L'\\') continue;
    std::wstring level = p.substr(0, i);
    if (CreateDirectoryW(level.c_str(), nullptr)) continue;
    DWORD code = GetLastError();
    // An existing root or protected folder may answer ERROR_ACCESS_DENIED, so the attributes
    // decide. If nothing is there, the creation error is restored.
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) return false;
    DWORD attributes = GetFileAttributesW(level.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      SetLastError(code);
      return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
  }
  return true;
}

bool MakeFoldersBelow(const wchar_t* base, const std::wstring& relative) {
  std::wstring p = base;
  while (p.size() > 1 && p.back() == L'\\') p.pop_back();
  // `base` must exist already and is not checked for links. Folders made before a failing level
  // stay.
  for (size_t start = 0; start < relative.size();) {
    size_t end = relative.find(L'\\', start);
    if (end == std::wstring::npos) end = relative.size();
    p += L'\\';
    p.append(relative, start, end - start);
    start = end + 1;
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // Tested before the plain folder case, because a link to a folder has both attributes and
      // would otherwise be walked through.
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link where a folder belongs is replaced by a real folder.
        BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(p.c_str())
                                                               : DeleteFileW(p.c_str());
        if (!removed) return false;
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        continue;
      } else {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
      }
    }
    if (!CreateDirectoryW(p.c_str(), nullptr)) return false;
  }
  return true;
}

bool SetFolderTimeAndMode(const wchar_t* path, uint32_t dos_time, bool /*has_mode*/,
                          uint32_t /*mode*/) {
  // Folders keep full access (their read-only attribute means nothing to
  // writers), so only the time is applied.
  HANDLE handle = CreateFileW(path, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // False leaves the folder's attributes as they are. Adding entries afterwards would move the
  // time again, so the contents should be in place first.
  bool ok = SetTimeAndAttributes(handle, dos_time, false);
  DWORD code = GetLastError();
  CloseHandle(handle);
  if (!ok) SetLastError(code);
  return ok;
}

bool ListFolder(const wchar_t* path, std::vector<FolderEntry>* entries) {
  std::wstring pattern = path;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring name = data.cFileName;
    // In a do-while, continue still runs the FindNextFileW condition, so the search moves on.
    if (name == L"." || name == L"..") continue;
    // A link to a file is listed as kFile; only folder links get their own kind, so that a walk
    // can avoid descending into them.
    EntryKind kind = EntryKind::kFile;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kLinkedFolder
                                                                     : EntryKind::kFolder;
    }
    entries->push_back({name, kind});
  } while (FindNextFileW(search, &data));
  // Read before FindClose can change it. Any code but ERROR_NO_MORE_FILES means the listing broke
  // off, and the entries appended so far remain.
  DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    SetLastError(code);
    return false;
  }
  return true;
}

}  // namespace fs
}  // namespace zipkit
}  // namespace kx
