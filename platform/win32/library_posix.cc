// Run-time loading over the dynamic loader. The layer counts the references it
// handed out per handle, so that a stale handle is refused instead of being
// passed to dlclose or dlsym.
#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/library.h"
#include "system_path.h"

namespace {

std::mutex g_mu;

std::map<void*, int>& References() {
  static std::map<void*, int>* refs = new std::map<void*, int>;
  return *refs;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR file_name) {
  bool drive = false;
  std::string path = kx::detail::ToSystemPath(file_name ? file_name : L"", &drive);
  if (drive || path.empty() || path[0] != '/') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists || !S_ISREG(st.st_mode)) {
    // A folder cannot be opened as a module file: access denied, as on Windows.
    SetLastError(exists && S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The loader runs the module's constructors: no lock is held meanwhile, so
  // they may load modules themselves.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ++References()[handle];
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!module || References().count(module) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* address = proc_name ? dlsym(module, proc_name) : nullptr;
  if (!address) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return address;
}

BOOL FreeLibrary(HMODULE module) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = module ? References().find(module) : References().end();
    if (it == References().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second == 0) References().erase(it);
  }
  // Outside the lock: the module's destructors may free modules themselves.
  dlclose(module);
  return TRUE;
}
