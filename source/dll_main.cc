// The library's entry point. The shared object's load and unload hooks call it
// with the reasons a Windows loader would pass: attach records the module
// handle and links the extension module into the host's chain; detach releases
// the analytics singleton and unlinks the module.
#include "kxkernel/afx/module_state.h"
#include "kxkernel/sensorsdataopr.h"
#include "kxkernel/win32/module.h"
#include "module_values.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

namespace {

BOOL KxKernelDllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  using namespace kx::detail;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      LibraryModuleHandle() = instance;
      if (!AfxInitExtensionModule(ExtensionModule(), instance)) return 0;
      // The chain owns the object and deletes it in AfxTermExtensionModule.
      new CDynLinkLibrary(ExtensionModule(), FALSE);
      return 1;
    case DLL_PROCESS_DETACH:
      CSensorsAnalyticsOpr::Release();
      AfxTermExtensionModule(ExtensionModule(), FALSE);
      return 1;
    default:
      return 1;
  }
}

void AnchorForHandle() {}

__attribute__((constructor)) void OnLoad() {
  HINSTANCE self = KxModuleFromAddress(reinterpret_cast<const void*>(&AnchorForHandle));
  KxKernelDllMain(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnUnload() {
  KxKernelDllMain(kx::detail::LibraryModuleHandle(), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
