// FindFirstFileW / FindNextFileW / FindClose over opendir. The folder is read
// whole when the search starts; each match is described (stat) as it is
// handed out, so an entry removed meanwhile is skipped.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cwchar>
#include <string>
#include <vector>

#include "file_common_posix.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"
#include "system_path.h"
#include "wildcard.h"

namespace {

using namespace kx::detail;

constexpr unsigned kSearchMagic = 0x4B584653;  // marks a live search handle

struct Search {
  unsigned magic = kSearchMagic;
  std::string folder;              // system path of the folder, ends with '/'
  std::vector<std::string> names;  // matching names, system bytes
  size_t next = 0;
};

Search* FromHandle(HANDLE handle) {
  Search* search = static_cast<Search*>(handle);
  if (!search || handle == INVALID_HANDLE_VALUE || search->magic != kSearchMagic) return nullptr;
  return search;
}

bool Describe(const std::string& path, const std::string& name, WIN32_FIND_DATAW* data) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return false;
  WIN32_FIND_DATAW out = {};
  out.dwFileAttributes = AttributesFromStat(st, name);
  out.ftCreationTime = FileTimeFromTimespec(st.st_ctim);
  out.ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
  out.ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out.nFileSizeLow = static_cast<DWORD>(size);
  std::wstring wide = NameFromSystem(name.c_str());
  size_t n = wide.size() < MAX_PATH - 1 ? wide.size() : MAX_PATH - 1;
  std::wmemcpy(out.cFileName, wide.data(), n);
  out.cFileName[n] = L'\0';
  *data = out;
  return true;
}

// Hands out the next match that can still be described.
bool Advance(Search* search, WIN32_FIND_DATAW* data) {
  while (search->next < search->names.size()) {
    const std::string& name = search->names[search->next++];
    if (Describe(search->folder + name, name, data)) return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW find_data) {
  std::string path;
  if (!SystemPathOf(pattern, &path)) return INVALID_HANDLE_VALUE;
  if (!find_data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  std::wstring wide_last = NameFromSystem(last.c_str());

  Search* search = new Search;
  search->folder = folder;
  if (last.empty()) {
    // "folder\" names no entry.
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool wildcard = HasWildcard(wide_last);
  if (!wildcard) {
    // Windows drops the points and blanks that end a name.
    const size_t kept = last.find_last_not_of(". ");
    if (kept != std::string::npos) last.resize(kept + 1);
    wide_last = NameFromSystem(last.c_str());
  }
  struct stat exact;
  if (!wildcard && lstat((folder + last).c_str(), &exact) == 0) {
    search->names.push_back(last);
  } else {
    // A pattern, or a name in another case: the folder's names that match it
    // without regard to case.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
      DWORD code =
          errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
      delete search;
      SetLastError(code);
      return INVALID_HANDLE_VALUE;
    }
    // "." and ".." first, as a Windows folder lists them; then the rest in
    // the order the file system gives.
    if (wildcard) {
      for (const char* dots : {".", ".."})
        if (MatchesWildcard(wide_last, NameFromSystem(dots))) search->names.push_back(dots);
    }
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (MatchesWildcard(wide_last, NameFromSystem(name.c_str()))) {
        search->names.push_back(name);
        if (!wildcard) break;  // one entry of that name
      }
    }
    closedir(dir);
  }
  if (!Advance(search, find_data)) {
    struct stat st;
    bool folder_exists = folder.empty() || stat(folder.c_str(), &st) == 0;
    delete search;
    SetLastError(folder_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<HANDLE>(search);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW find_data) {
  Search* search = FromHandle(handle);
  if (!search || !find_data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!Advance(search, find_data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  Search* search = FromHandle(handle);
  if (!search) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  search->magic = 0;
  delete search;
  return TRUE;
}
