// Module handles and file names over the dynamic loader. A module handle is
// the loader's handle of a loaded object (glibc's link map), so a handle can be
// checked against the list of loaded objects before it is used.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/module.h"
#include "system_path.h"

namespace {

// The loaded object whose handle is `module`, or null.
const link_map* FindLoaded(HMODULE module) {
  void* main_handle = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (!main_handle) return nullptr;
  link_map* map = nullptr;
  if (dlinfo(main_handle, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
  dlclose(main_handle);
  while (map && map->l_prev) map = map->l_prev;
  for (; map; map = map->l_next)
    if (reinterpret_cast<void*>(map) == static_cast<void*>(module)) return map;
  return nullptr;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

// The full path of a loaded object, made absolute and with "." and ".."
// components resolved lexically (a loader path such as $ORIGIN/../lib keeps
// them), so it reads as a Windows module path does. Links are not resolved.
std::string Absolute(const std::string& path) {
  std::string full = path;
  if (full.empty()) return full;
  if (full[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return path;
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= full.size()) {
    size_t next = full.find('/', pos);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

HMODULE KxModuleFromAddress(const void* address) {
  Dl_info info;
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
  void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  // The object stays loaded (it holds `address`); drop the reference NOLOAD took.
  dlclose(handle);
  return static_cast<HMODULE>(handle);
}

DWORD KxGetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
  std::string path;
  if (!module) {
    path = ExecutablePath();
  } else {
    const link_map* map = FindLoaded(module);
    if (!map) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = (map->l_name && *map->l_name) ? Absolute(map->l_name) : ExecutablePath();
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wstring wide = kx::detail::FromSystemPath(path.c_str());
  if (wide.size() >= size) {
    std::memcpy(buffer, wide.data(), (size - 1) * sizeof(wchar_t));
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}
