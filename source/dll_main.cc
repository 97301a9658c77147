// The library's entry point, called by the platform's loader hook: attach
// records the module handle and links the extension module into the host's
// chain; detach releases the analytics singleton and unlinks the module.
#include "kxkernel/afx/module_state.h"
#include "kxkernel/sensorsdataopr.h"
#include "module_values.h"
#include "win32/loader_hook.h"

namespace kx {
namespace detail {

BOOL LibraryMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      LibraryModuleHandle() = instance;
      if (!AfxInitExtensionModule(ExtensionModule(), instance)) return FALSE;
      // The chain owns the object and deletes it in AfxTermExtensionModule.
      new CDynLinkLibrary(ExtensionModule(), FALSE);
      return TRUE;
    case DLL_PROCESS_DETACH:
      CSensorsAnalyticsOpr::Release();
      AfxTermExtensionModule(ExtensionModule(), FALSE);
      return TRUE;
    default:
      return TRUE;
  }
}

}  // namespace detail
}  // namespace kx
