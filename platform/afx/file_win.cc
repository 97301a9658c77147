// CFile over Win32 file handles. The class keeps a C runtime descriptor (its
// member is a descriptor on both systems); every operation goes to the Win32
// handle behind it, and closing the descriptor closes the handle. The share
// modes are the system's own.
#include <fcntl.h>
#include <io.h>

#include <cwchar>

#include "afx/file_failure.h"
#include "afx/file_open.h"
#include "kxkernel/afx/file.h"

namespace {

using kx::detail::ThrowFileError;

// Implements file access by fetching the Win32 handle behind the stored descriptor for each
// operation. OpenFileDescriptor translates the open flags, creates the handle and wraps it in a
// descriptor, which then owns it. Operations on an open file start from m_fd, where a negative
// value means closed: reading, writing and positioning throw in that state, while Flush, Close and
// Abort do nothing. Both GetStatus forms meet in FillStatus, and most failures leave through
// ThrowFileError with the system code and a file name.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

ULONGLONG Join(DWORD high, DWORD low) { return (static_cast<ULONGLONG>(high) << 32) | low; }

CTime TimeOf(const FILETIME& time) {
  // FILETIME counts 100 ns steps from 1601-01-01; CTime seconds from 1970.
  ULONGLONG ticks = Join(time.dwHighDateTime, time.dwLowDateTime);
  // Ticks become whole seconds before the epoch shift: 116444736010000000 ticks are 11644473601
  // seconds, which gives 1. The subtraction is signed, so dates before 1970 come out negative.
  return CTime(static_cast<INT64>(ticks / 10000000ULL) - 11644473600LL);
}

void FillStatus(const WIN32_FILE_ATTRIBUTE_DATA& data, const wchar_t* name, CFileStatus& status) {
  status.m_ctime = TimeOf(data.ftCreationTime);
  status.m_mtime = TimeOf(data.ftLastWriteTime);
  status.m_atime = TimeOf(data.ftLastAccessTime);
  status.m_size = Join(data.nFileSizeHigh, data.nFileSizeLow);
  status.m_attribute = static_cast<BYTE>(data.dwFileAttributes & 0x37);
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(name, MAX_PATH, full, nullptr);
  // When the buffer is too small the call returns the size it needs, so n >= MAX_PATH means
  // nothing usable was written. The name as given is used instead, and wcsncpy adds no terminator
  // to a cut name.
  if (n == 0 || n >= MAX_PATH) {  // cut to fit, as the field promises
    std::wcsncpy(full, name, MAX_PATH - 1);
    full[MAX_PATH - 1] = L'\0';
  }
  std::wcscpy(status.m_szFullName, full);
}

// The flags say what others are denied, the Win32 bits what they are allowed, so denying writes
// means sharing reads.
DWORD ShareOf(UINT open_flags) {
  switch (open_flags & 0x70) {
    case CFile::shareDenyWrite:
      return FILE_SHARE_READ;
    case CFile::shareDenyRead:
      return FILE_SHARE_WRITE;
    case CFile::shareDenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:  // shareCompat, shareExclusive
      return 0;
  }
}

}  // namespace

DWORD kx::detail::OpenFileDescriptor(const wchar_t* file_name, UINT open_flags, int* out) {
  DWORD access;
  int descriptor_flags;
  switch (open_flags & 0x3) {
    case CFile::modeRead:
      access = GENERIC_READ;
      descriptor_flags = _O_RDONLY;
      break;
    case CFile::modeWrite:
      access = GENERIC_WRITE;
      descriptor_flags = _O_WRONLY;
      break;
    case CFile::modeReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      descriptor_flags = _O_RDWR;
      break;
    default:
      // The remaining two-bit value is refused before the file is touched.
      return ERROR_INVALID_PARAMETER;
  }
  DWORD disposition = OPEN_EXISTING;
  // modeNoTruncate matters only together with modeCreate: it keeps the contents of an existing
  // file, which CREATE_ALWAYS would empty.
  if (open_flags & CFile::modeCreate)
    disposition = (open_flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  // Child processes can inherit the handle unless modeNoInherit is given.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr,
                                 (open_flags & CFile::modeNoInherit) ? FALSE : TRUE};
  HANDLE handle = CreateFileW(file_name, access, ShareOf(open_flags), &inherit, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), descriptor_flags | _O_BINARY);
  if (fd < 0) {
    // Until a descriptor exists nothing else owns the handle, so it must be closed here.
    CloseHandle(handle);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  *out = fd;
  return ERROR_SUCCESS;
}

// Call this straight after the failing call, before anything else can replace the last error.
void CFile::ThrowLastError() const { ThrowFileError(GetLastError(), m_strFileName); }

UINT CFile::Read(void* buffer, UINT count) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  char* out = static_cast<char*>(buffer);
  UINT done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!ReadFile(HandleOf(m_fd), out + done, count - done, &n, nullptr)) ThrowLastError();
    // Zero bytes without an error is the end of the file, so the result may be less than count.
    if (n == 0) break;
    done += n;
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  const char* in = static_cast<const char*>(buffer);
  UINT done = 0;
  while (done < count) {
    DWORD n = 0;
    // A failure throws without undoing the pieces already written.
    if (!WriteFile(HandleOf(m_fd), in + done, count - done, &n, nullptr)) ThrowLastError();
    done += n;
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  // Values above end are refused here because the selection below treats everything other than
  // begin and current as end.
  if (from > end) ThrowFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  DWORD method = from == begin ? FILE_BEGIN : from == current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(HandleOf(m_fd), distance, &position, method))
    AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(GetLastError()),
                          m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  LARGE_INTEGER zero = {}, position;
  // Moving by zero from the current place reports the position without changing it.
  if (!SetFilePointerEx(HandleOf(m_fd), zero, &position, FILE_CURRENT)) ThrowLastError();
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  if (m_fd < 0) ThrowFileError(ERROR_INVALID_HANDLE, m_strFileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(m_fd), &size)) ThrowLastError();
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG length) {
  // The position stays where it was, on both systems.
  ULONGLONG position = GetPosition();
  // SetEndOfFile cuts or extends at the current position, so the position must be moved and put
  // back. With position 250 and length 100 the file ends at 100 and the position returns to 250,
  // past the end.
  LARGE_INTEGER target, restore;
  target.QuadPart = static_cast<LONGLONG>(length);
  restore.QuadPart = static_cast<LONGLONG>(position);
  HANDLE handle = HandleOf(m_fd);
  if (!SetFilePointerEx(handle, target, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    // Saved first, since the restoring call can overwrite the last error.
    DWORD code = GetLastError();
    SetFilePointerEx(handle, restore, nullptr, FILE_BEGIN);
    ThrowFileError(code, m_strFileName);
  }
  if (!SetFilePointerEx(handle, restore, nullptr, FILE_BEGIN)) ThrowLastError();
}

void CFile::Flush() {
  if (m_fd < 0) return;
  // A file opened for reading only has nothing to flush.
  if (!FlushFileBuffers(HandleOf(m_fd)) && GetLastError() != ERROR_ACCESS_DENIED) ThrowLastError();
}

void CFile::Close() {
  if (m_fd < 0) return;
  int fd = m_fd;
  // Cleared before closing, so that if the close fails and throws, the destructor does not close
  // the same descriptor again.
  m_fd = -1;
  if (_close(fd) != 0) ThrowFileError(static_cast<DWORD>(_doserrno), m_strFileName);
}

// Ignores a failed close, which lets the destructor and Open use it without throwing.
void CFile::Abort() {
  if (m_fd < 0) return;
  _close(m_fd);
  m_fd = -1;
}

BOOL CFile::GetStatus(CFileStatus& status) const {
  if (m_fd < 0) return FALSE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(m_fd), &info)) return FALSE;
  // Repacks the handle's data into the form FillStatus takes. The full name still comes from the
  // stored name, so a relative one is resolved against the current directory at this moment.
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  data.dwFileAttributes = info.dwFileAttributes;
  data.ftCreationTime = info.ftCreationTime;
  data.ftLastAccessTime = info.ftLastAccessTime;
  data.ftLastWriteTime = info.ftLastWriteTime;
  data.nFileSizeHigh = info.nFileSizeHigh;
  data.nFileSizeLow = info.nFileSizeLow;
  FillStatus(data, m_strFileName, status);
  return TRUE;
}

BOOL CFile::GetStatus(const wchar_t* file_name, CFileStatus& status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(file_name, GetFileExInfoStandard, &data)) return FALSE;
  FillStatus(data, file_name, status);
  return TRUE;
}

// MOVEFILE_COPY_ALLOWED lets a file move to another volume by copy and delete. A failure names the
// old file, even when the target caused it.
void CFile::Rename(const wchar_t* old_name, const wchar_t* new_name) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  if (!MoveFileExW(old_name, new_name, MOVEFILE_COPY_ALLOWED))
    ThrowFileError(GetLastError(), old_name);
}

void CFile::Remove(const wchar_t* file_name) {
  if (!DeleteFileW(file_name)) ThrowFileError(GetLastError(), file_name);
}
