// The DLL's entry point: the Windows loader calls it on load and unload.
#include "win32/loader_hook.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return kx::detail::LibraryMain(instance, reason, reserved);
}
