// Get/WritePrivateProfileStringW over whole-file reads and replacing writes.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "file_common_posix.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/profile.h"
#include "profile_document.h"
#include "system_path.h"

namespace {

// Profile calls are serialised so that concurrent writers of one file cannot
// lose each other's entries.
std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

// Reads a whole regular file. On failure returns false with the Win32 error.
bool ReadWholeFile(const std::string& path, std::string* bytes, DWORD* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = kx::detail::Win32ErrorFromErrno(errno, path);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  bytes->clear();
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = kx::detail::Win32ErrorFromErrno(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` as the new content of `path`. An existing file is replaced by
// renaming a completed copy over it (its mode kept; a symbolic link is followed
// so the link stays a link); a new file is created directly. A file the
// process may not write (no write permission bit, as Windows' read-only
// attribute) is refused with ERROR_ACCESS_DENIED and left unchanged.
bool ReplaceFile(const std::string& path, const std::string& bytes, DWORD* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      *error = kx::detail::Win32ErrorFromErrno(errno, path);
      return false;
    }
    bool ok = WriteAll(fd, bytes);
    int saved = errno;
    if (close(fd) != 0 && ok) {
      ok = false;
      saved = errno;
    }
    if (!ok) {
      unlink(path.c_str());
      *error = kx::detail::Win32ErrorFromErrno(saved);
    }
    return ok;
  }
  if (!S_ISREG(st.st_mode) || kx::detail::IsReadOnlyMode(st)) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  std::string temp = kx::detail::ResolvedTarget(path) + ".kxtmp-XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    *error = kx::detail::Win32ErrorFromErrno(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) *error = kx::detail::Win32ErrorFromErrno(saved);
  if (ok) ok = kx::detail::PutInPlace(temp, path, st, error);
  if (!ok) unlink(temp.c_str());
  return ok;
}

// A line break inside a name or value would end the entry's line and let the
// rest be read as further entries or sections; such writes are refused.
bool HasLineBreak(LPCWSTR text) {
  for (; *text; ++text)
    if (*text == L'\r' || *text == L'\n') return true;
  return false;
}

DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(wchar_t));
  buffer[n] = L'\0';
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                               LPWSTR buffer, DWORD size, LPCWSTR file_name) {
  const std::wstring fallback = default_value ? default_value : L"";
  if (!section || !key || !file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return CopyOut(L"", buffer, size);
  }
  bool drive = false;
  std::string path = kx::detail::ToSystemPath(file_name, &drive);
  if (drive || path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyOut(fallback, buffer, size);
  }
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
  std::wstring value;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(ProfileMutex());
    if (!ReadWholeFile(path, &bytes, &error)) {
      SetLastError(error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
      return CopyOut(fallback, buffer, size);
    }
    found = kx::detail::ProfileDocument(std::move(bytes)).Find(section, key, &value);
  }
  SetLastError(ERROR_SUCCESS);
  return CopyOut(found ? value : fallback, buffer, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                LPCWSTR file_name) {
  if (!section || !key || !value || !file_name || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool drive = false;
  std::string path = kx::detail::ToSystemPath(file_name, &drive);
  if (drive || path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(ProfileMutex());
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
  if (!ReadWholeFile(path, &bytes, &error)) {
    if (error != ERROR_FILE_NOT_FOUND) {
      SetLastError(error);
      return FALSE;
    }
    bytes.clear();
  }
  kx::detail::ProfileDocument document(std::move(bytes));
  document.Set(section, key, value);
  if (!ReplaceFile(path, document.bytes(), &error)) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
