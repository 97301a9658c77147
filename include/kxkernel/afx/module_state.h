// MFC module state and extension modules.
//
// AfxGetModuleState returns the module state current on the calling thread
// (one per thread, never null). Its m_hCurrentResourceHandle is the handle that
// resource lookups use; it starts as the executable's handle.
//
// An extension module is initialised with AfxInitExtensionModule (TRUE on
// success) and linked into the process's chain by constructing a
// CDynLinkLibrary on the heap; the chain owns those objects and
// AfxTermExtensionModule deletes the ones of that module.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

struct KX_API AFX_MODULE_STATE {
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
};

KX_API AFX_MODULE_STATE* AfxGetModuleState();
KX_API HINSTANCE AfxGetResourceHandle();
KX_API void AfxSetResourceHandle(HINSTANCE resource);
KX_API HINSTANCE AfxGetInstanceHandle();

struct AFX_EXTENSION_MODULE {
  BOOL bInitialized = FALSE;
  HMODULE hModule = nullptr;
  HMODULE hResource = nullptr;
};

KX_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
// all = TRUE removes every entry of the chain, FALSE only this module's.
KX_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

class KX_API CDynLinkLibrary {
 public:
  CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system = FALSE);
  virtual ~CDynLinkLibrary();
  HMODULE m_hModule;
  HMODULE m_hResource;
  BOOL m_bSystem;
  CDynLinkLibrary* m_pNextDLL = nullptr;
};

// The chain of extension modules, newest first (for tests and diagnostics).
KX_API CDynLinkLibrary* AfxGetExtensionModuleChain();
