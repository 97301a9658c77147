#include "module_values.h"

namespace kx {
namespace detail {

HINSTANCE& LibraryModuleHandle() {
  static HINSTANCE handle = nullptr;
  return handle;
}

CString& ErrorLogDir() {
  static CString* dir = new CString();
  return *dir;
}

CString& ErrorLogFileName() {
  static CString* name = new CString(L"error.log");
  return *name;
}

AFX_EXTENSION_MODULE& ExtensionModule() {
  static AFX_EXTENSION_MODULE module;
  return module;
}

// Give the strings their defaults when the library loads, before any call.
namespace {
struct EarlyDefaults {
  EarlyDefaults() {
    ErrorLogDir();
    ErrorLogFileName();
  }
} g_early_defaults;
}  // namespace

}  // namespace detail
}  // namespace kx
