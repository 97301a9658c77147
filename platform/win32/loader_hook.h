// The loader hook. Each backend calls the library's entry point with the
// reasons a Windows loader passes: DLL_PROCESS_ATTACH once when the library is
// loaded, before any of its functions runs, and DLL_PROCESS_DETACH once when it
// is unloaded. The Linux backend calls it from the shared object's constructor
// and destructor, the Windows backend from DllMain. The library defines it.
#pragma once

#include "kxkernel/win32/types.h"

#ifndef DLL_PROCESS_ATTACH
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#endif

namespace kx {
namespace detail {

// Returns FALSE when attaching fails (the loader then refuses the library).
BOOL LibraryMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

}  // namespace detail
}  // namespace kx
