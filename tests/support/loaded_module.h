// A module (shared object or DLL) loaded by its full path with the system's
// own loader, bypassing the library: dlopen on Linux, LoadLibraryW on Windows.
// Tests use it to load copies of the library and the analytics test module
// where a product would place them, and to name the file behind an address.
// It depends on nothing but the system, so the probe programs that are not
// linked to the library can use it too.
#pragma once

#include <filesystem>
#include <string>

namespace kxtest {

class LoadedModule {
 public:
  // Loads `file`, resolving every symbol now and sharing none with other
  // modules (RTLD_NOW | RTLD_LOCAL on Linux). loaded() says whether it worked.
  explicit LoadedModule(const std::filesystem::path& file);
  // Unloads the module unless Unload() did.
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The system's handle: the dlopen handle, or the HMODULE (the DLL's base).
  void* handle() const { return handle_; }
  // Why the load failed (empty after a successful load).
  const std::string& error() const { return error_; }
  // The address of exported symbol `name`, or null.
  void* Symbol(const char* name) const;
  // Unloads the module; true when the system reported success. After it,
  // loaded() is false.
  bool Unload();

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The file of the module that holds `address` (the executable for an address
// in it), as an absolute path; empty when the system cannot name it.
std::filesystem::path ModuleFileOf(const void* address);

// The file of the running program.
std::filesystem::path ExecutableFile();

}  // namespace kxtest
