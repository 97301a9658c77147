// Module loading on Linux: dlopen, dlsym, dladdr.
#include <dlfcn.h>
#include <unistd.h>

#include "support/loaded_module.h"

namespace kxtest {

LoadedModule::LoadedModule(const std::filesystem::path& file) {
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror describes the latest failure and clears it, so it is read before any other loader
  // call.
  if (!handle_) error_ = dlerror();
}

LoadedModule::~LoadedModule() {
  if (handle_) dlclose(handle_);
}

void* LoadedModule::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

bool LoadedModule::Unload() {
  if (!handle_) return false;
  void* handle = handle_;
  // Cleared before dlclose, whose result does not matter here: the destructor must not close the
  // same handle twice.
  handle_ = nullptr;
  return dlclose(handle) == 0;
}

std::filesystem::path ModuleFileOf(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  // The loader may report a relative name, which is resolved against the current directory.
  return std::filesystem::absolute(info.dli_fname).lexically_normal();
}

std::filesystem::path ExecutableFile() {
  char exe[4096] = {};
  // The last byte stays zero; the length comes from n.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  return n > 0 ? std::filesystem::path(std::string(exe, static_cast<size_t>(n)))
               : std::filesystem::path();
}

}  // namespace kxtest
