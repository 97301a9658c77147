// Loads one copy of the library from the path given and prints what its
// argument-less path functions and module-wide values answer, one per line.
// It is not linked to the library, so the copy it loads is the only one.
#include <cstdio>
#include <string>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/module_state.h"
#include "support/loaded_module.h"

namespace {

std::string Narrow(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  kxtest::LoadedModule lib{std::filesystem::u8path(argv[1])};
  if (!lib.loaded()) {
    std::printf("load failed: %s\n", lib.error().c_str());
    return 1;
  }
  const char* functions[][2] = {{"GetFilePath", "_ZN8KxKernel3Fun11GetFilePathEv"},
                                {"GetAppPath", "_ZN8KxKernel3Fun10GetAppPathEv"},
                                {"GetSysDataPath", "_ZN8KxKernel3Fun14GetSysDataPathEv"},
                                {"GetAppPath_v2", "_ZN8KxKernel3Fun13GetAppPath_v2Ev"},
                                {"GetSoft_SysDataPath", "_ZN8KxKernel3Fun19GetSoft_SysDataPathEv"}};
  for (auto& f : functions) {
    auto fn = reinterpret_cast<CString (*)()>(lib.Symbol(f[1]));
    std::printf("%s=%s\n", f[0], fn ? Narrow(fn().str()).c_str() : "<missing>");
  }
  // The error log works from the first call: its folder is the library's.
  auto log_folder = reinterpret_cast<CString (*)()>(lib.Symbol("_ZN7KXERROR16GetErrorFilePathEv"));
  std::printf("GetErrorFilePath=%s\n",
              log_folder ? Narrow(log_folder().str()).c_str() : "<missing>");
  auto print_info = reinterpret_cast<int (*)(CString, unsigned long)>(
      lib.Symbol("_ZN7KXERROR9PrintInfoE7CStringm"));
  std::printf("PrintInfo=%d\n", print_info ? print_info(CString(L"probe"), 7) : -1);
  auto chain =
      reinterpret_cast<CDynLinkLibrary* (*)()>(lib.Symbol("_Z26AfxGetExtensionModuleChainv"));
  bool linked = false;
  for (CDynLinkLibrary* dll = chain ? chain() : nullptr; dll; dll = dll->m_pNextDLL)
    linked = linked || static_cast<void*>(dll->m_hModule) == lib.handle();
  std::printf("linked=%d\n", linked ? 1 : 0);
  auto analytics = reinterpret_cast<void**>(lib.Symbol("_ZN20CSensorsAnalyticsOpr11m_pInstanceE"));
  std::printf("analytics=%s\n", analytics && !*analytics ? "null" : "set");
  std::printf("unloaded=%d\n", lib.Unload() ? 1 : 0);
  return 0;
}
