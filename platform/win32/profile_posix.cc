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
#include <vector>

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
  for (; text && *text; ++text)
    if (*text == L'\r' || *text == L'\n') return true;
  return false;
}

// Copies a value into the caller's buffer as Windows does: quotes (" or ')
// around it are dropped; the text is cut to size - 1 characters, and when the
// buffer is no larger than the value after its opening quote, the cut text
// loses its last character in place of the closing quote. Returns the length.
DWORD CopyEntry(const std::wstring& text, LPWSTR buffer, DWORD size) {
  size_t from = 0, length = text.size();
  const bool quoted =
      length >= 2 && (text[0] == L'"' || text[0] == L'\'') && text.back() == text[0];
  if (quoted) {
    from = 1;
    length -= 1;
  }
  size_t n = length < size ? length : size - 1;
  std::memcpy(buffer, text.data() + from, n * sizeof(wchar_t));
  if (quoted && size >= length && n > 0) --n;
  buffer[n] = L'\0';
  return static_cast<DWORD>(n);
}

// The names as a list: each name ends with a zero, a second zero ends the
// list. A list that does not fit is cut, ends with two zeros and gives size - 2.
// Key names are copied like values (quotes dropped), section names as they are.
DWORD CopyKeyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  size_t left = size, at = 0;
  for (const std::wstring& name : names) {
    if (left <= 2) break;
    DWORD n = CopyEntry(name, buffer + at, static_cast<DWORD>(left - 1));
    left -= n + 1;
    at += n + 1;
    if (left < 2) break;
  }
  buffer[at] = L'\0';
  if (left <= 1) {
    if (at > 0) buffer[at - 1] = L'\0';
    return size - 2;
  }
  return static_cast<DWORD>(size - left);
}

DWORD CopySectionList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  size_t left = size - 1, at = 0;
  for (const std::wstring& name : names) {
    if (name.size() + 1 >= left) {
      if (left > 0) {
        std::memcpy(buffer + at, name.data(), (left - 1) * sizeof(wchar_t));
        at += left - 1;
        buffer[at++] = L'\0';
      }
      buffer[at] = L'\0';
      return size >= 2 ? size - 2 : 0;
    }
    std::memcpy(buffer + at, name.data(), name.size() * sizeof(wchar_t));
    at += name.size();
    buffer[at++] = L'\0';
    left -= name.size() + 1;
  }
  buffer[at] = L'\0';
  return static_cast<DWORD>(at);
}

// The default as Windows takes it: blanks at its end dropped (copied later
// like a value, so quotes around it are dropped too).
std::wstring DefaultText(LPCWSTR default_value) {
  std::wstring text = default_value ? default_value : L"";
  size_t end = text.find_last_not_of(L' ');
  text.resize(end == std::wstring::npos ? 0 : end + 1);
  return text;
}

// The answer of GetPrivateProfileStringW from a parsed file.
DWORD Answer(const kx::detail::ProfileDocument& document, LPCWSTR section, LPCWSTR key,
             const std::wstring& fallback, LPWSTR buffer, DWORD size) {
  if (!section) return CopySectionList(document.ListSections(), buffer, size);
  if (!key) {
    std::vector<std::wstring> names;
    DWORD length = document.ListKeys(section, &names) ? CopyKeyList(names, buffer, size) : 0;
    if (buffer[0] != L'\0' && length > 0) return length;
    return CopyEntry(fallback, buffer, size);  // no keys: the default
  }
  std::wstring value;
  const bool found = *key && document.Find(section, key, &value);
  return CopyEntry(found ? value : fallback, buffer, size);
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer,
                               DWORD size, LPCWSTR file_name) {
  if (!buffer || size == 0) return 0;
  const std::wstring fallback = DefaultText(default_value);
  if (!file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return CopyEntry(L"", buffer, size);
  }
  bool drive = false;
  std::string path = kx::detail::ToSystemPath(file_name, &drive);
  std::string bytes;
  DWORD error = ERROR_FILE_NOT_FOUND;
  {
    std::lock_guard<std::mutex> lock(ProfileMutex());
    if (drive || path.empty() || !ReadWholeFile(path, &bytes, &error)) {
      SetLastError(error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
      if (!section) return CopySectionList({}, buffer, size);
      return CopyEntry(fallback, buffer, size);
    }
  }
  const kx::detail::ProfileDocument document(std::move(bytes));
  SetLastError(ERROR_SUCCESS);
  return Answer(document, section, key, fallback, buffer, size);
}

// A null value deletes the key, a null key the section; a null section is
// refused with ERROR_FILE_NOT_FOUND, as Windows does.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file_name) {
  if (!file_name || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!section) {
    SetLastError(ERROR_FILE_NOT_FOUND);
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
    if (!key || !value) {  // nothing to delete in a missing file
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    bytes.clear();
  }
  kx::detail::ProfileDocument document(std::move(bytes));
  if (!key) {
    document.DeleteSection(section);
  } else if (!value) {
    document.DeleteKey(section, key);
  } else {
    document.Set(section, key, value);
  }
  if (!ReplaceFile(path, document.bytes(), &error)) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
