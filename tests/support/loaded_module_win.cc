// Module loading on Windows: LoadLibraryW, GetProcAddress, and the loader's
// own record of which module holds an address.
#include <windows.h>

#include <string>

#include "support/loaded_module.h"

namespace kxtest {

namespace {

// A null module stands for the running program's own executable, which is what ExecutableFile
// relies on.
std::filesystem::path FileOfModule(HMODULE module) {
  std::wstring name(32768, L'\0');
  DWORD n = GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
  // A return equal to the buffer size means the name was cut short, so it is treated as a failure
  // rather than given back as a wrong path.
  if (n == 0 || n >= name.size()) return {};
  name.resize(n);
  return std::filesystem::path(name);
}

}  // namespace

LoadedModule::LoadedModule(const std::filesystem::path& file) {
  handle_ = LoadLibraryW(file.wstring().c_str());
  // GetLastError must be read before another system call can overwrite it.
  if (!handle_) error_ = "LoadLibraryW failed with " + std::to_string(GetLastError());
}

LoadedModule::~LoadedModule() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadedModule::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name))
                 : nullptr;
}

bool LoadedModule::Unload() {
  if (!handle_) return false;
  HMODULE handle = static_cast<HMODULE>(handle_);
  // Cleared first, so the destructor does not release the module a second time even if FreeLibrary
  // fails.
  handle_ = nullptr;
  return FreeLibrary(handle) != FALSE;
}

std::filesystem::path ModuleFileOf(const void* address) {
  HMODULE module = nullptr;
  // The first flag makes the call take the pointer as an address instead of a name; the second
  // adds no reference, so nothing has to be freed afterwards.
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) return {};
  return FileOfModule(module);
}

std::filesystem::path ExecutableFile() { return FileOfModule(nullptr); }

}  // namespace kxtest
