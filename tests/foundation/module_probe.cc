// Loads one copy of the library from the path given and prints what its
// argument-less path functions and module-wide values answer, one per line.
// It is not linked to the library, so the copy it loads is the only one.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/module_state.h"

namespace {

std::string Narrow(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 1;
  }
  const char* functions[][2] = {{"GetFilePath", "_ZN8KxKernel3Fun11GetFilePathEv"},
                                {"GetAppPath", "_ZN8KxKernel3Fun10GetAppPathEv"},
                                {"GetSysDataPath", "_ZN8KxKernel3Fun14GetSysDataPathEv"},
                                {"GetAppPath_v2", "_ZN8KxKernel3Fun13GetAppPath_v2Ev"},
                                {"GetSoft_SysDataPath", "_ZN8KxKernel3Fun19GetSoft_SysDataPathEv"}};
  for (auto& f : functions) {
    auto fn = reinterpret_cast<CString (*)()>(dlsym(lib, f[1]));
    std::printf("%s=%s\n", f[0], fn ? Narrow(fn().str()).c_str() : "<missing>");
  }
  auto chain = reinterpret_cast<CDynLinkLibrary* (*)()>(dlsym(lib, "_Z26AfxGetExtensionModuleChainv"));
  bool linked = false;
  for (CDynLinkLibrary* dll = chain ? chain() : nullptr; dll; dll = dll->m_pNextDLL)
    linked = linked || static_cast<void*>(dll->m_hModule) == lib;
  std::printf("linked=%d\n", linked ? 1 : 0);
  auto analytics = reinterpret_cast<void**>(dlsym(lib, "_ZN20CSensorsAnalyticsOpr11m_pInstanceE"));
  std::printf("analytics=%s\n", analytics && !*analytics ? "null" : "set");
  int closed = dlclose(lib);
  std::printf("unloaded=%d\n", closed == 0 ? 1 : 0);
  return 0;
}
