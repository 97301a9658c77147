// The registry: the one key the library reads, held in memory.
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <unordered_set>

#include "kxkernel/win32/registry.h"

namespace {

// Written without the root's name, in the same form as OpenKey::path, so the two can be compared
// directly.
const wchar_t kProductOptions[] = L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
const wchar_t kProductTypeName[] = L"ProductType";
const wchar_t kProductType[] = L"WinNT";

// Created by RegOpenKeyExW and freed by RegCloseKey. Its address, cast to HKEY, is the handle the
// caller gets.
struct OpenKey {
  std::wstring path;  // below HKEY_LOCAL_MACHINE, without surrounding '\'
};

// Guards the set of open keys and the lifetime of the objects in it.
std::mutex& KeysMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold KeysMutex. The set is allocated once and not destroyed, so registry calls made
// during static destruction still find it.
std::unordered_set<OpenKey*>& OpenKeys() {
  static auto* keys = new std::unordered_set<OpenKey*>();
  return *keys;
}

bool SameName(const std::wstring& a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

// The path below HKEY_LOCAL_MACHINE that `key` stands for; false for a key
// that is not HKEY_LOCAL_MACHINE or an open key.
bool KeyPath(HKEY key, std::wstring* path) {
  if (key == HKEY_LOCAL_MACHINE) {
    path->clear();
    return true;
  }
  std::lock_guard<std::mutex> lock(KeysMutex());
  auto* open = reinterpret_cast<OpenKey*>(key);
  // The pointer is looked up before it is followed, so a closed or made-up handle is only
  // compared, not read.
  if (!OpenKeys().count(open)) return false;
  *path = open->path;
  // Copied under the lock, because another thread's RegCloseKey could free the object once it is
  // released.
  return true;
}

// Lets callers tell a valid root that holds nothing here (not found) from a bad handle (invalid
// handle).
bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
         key == HKEY_USERS;
}

// True when `path` names the key itself or one of its ancestors.
bool KeyExists(const std::wstring& path) {
  if (path.empty()) return true;
  std::wstring full(kProductOptions);
  if (path.size() > full.size()) return false;
  // The match must end at a component border: "SYSTEM\Current" is a prefix, but the next character
  // is 'C', so no such key exists.
  if (path.size() < full.size() && full[path.size()] != L'\\') return false;
  return SameName(path, full.substr(0, path.size()).c_str());
}

// Surrounding backslashes of sub_key are dropped. A null or empty sub_key gives the base itself,
// so opening it yields another handle to the same key.
std::wstring Join(const std::wstring& base, const wchar_t* sub_key) {
  std::wstring sub(sub_key ? sub_key : L"");
  while (!sub.empty() && sub.front() == L'\\') sub.erase(0, 1);
  while (!sub.empty() && sub.back() == L'\\') sub.pop_back();
  if (base.empty()) return sub;
  return sub.empty() ? base : base + L"\\" + sub;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::wstring base;
  if (!KeyPath(key, &base)) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
  // Checked before the path, so asking for write access is refused even where the key does not
  // exist.
  if (desired & (KEY_SET_VALUE | 0x0004 /* create sub-key */)) return ERROR_ACCESS_DENIED;
  std::wstring path = Join(base, sub_key);
  if (!KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  auto* open = new OpenKey{path};
  std::lock_guard<std::mutex> lock(KeysMutex());
  OpenKeys().insert(open);
  *result = reinterpret_cast<HKEY>(open);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  std::wstring path;
  if (!KeyPath(key, &path)) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  // Ancestor keys can be opened but hold no values; only the full path answers, and only for this
  // one name.
  if (!SameName(path, kProductOptions) || !value_name || !SameName(value_name, kProductTypeName))
    return ERROR_FILE_NOT_FOUND;
  // In bytes with the terminator: six characters, so 24 bytes where wchar_t has four.
  const DWORD needed = static_cast<DWORD>(sizeof(kProductType));
  if (type) *type = REG_SZ;
  if (!data) {
    if (data_size) *data_size = needed;
    return ERROR_SUCCESS;
  }
  // Saved before the needed size overwrites it. That size is reported even with ERROR_MORE_DATA,
  // so the caller can retry with enough room.
  DWORD capacity = *data_size;
  *data_size = needed;
  if (capacity < needed) return ERROR_MORE_DATA;
  std::memcpy(data, kProductType, needed);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Predefined roots are not in the set, so closing one does nothing and succeeds.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(KeysMutex());
  auto* open = reinterpret_cast<OpenKey*>(key);
  // Leaving the set comes before the delete, so a second close of the same handle finds nothing
  // and frees nothing.
  if (!OpenKeys().erase(open)) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}
