// The shared object's load and unload hooks stand in for the Windows loader.
#include "win32/loader_hook.h"

#include "kxkernel/win32/module.h"

namespace {

void AnchorForHandle() {}

__attribute__((constructor)) void OnLoad() {
  HINSTANCE self = KxModuleFromAddress(reinterpret_cast<const void*>(&AnchorForHandle));
  kx::detail::LibraryMain(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnUnload() {
  HINSTANCE self = KxModuleFromAddress(reinterpret_cast<const void*>(&AnchorForHandle));
  kx::detail::LibraryMain(self, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
