// Module state (one per thread) and the chain of extension modules.
#include "kxkernel/afx/module_state.h"

#include <mutex>

namespace {

// Keeps the current instance and resource handles per thread, and a process-wide linked list of
// extension modules. Each CDynLinkLibrary puts itself at the head of the list when constructed and
// unlinks itself when destroyed, both under this mutex. Call AfxInitExtensionModule before
// constructing an entry, because the constructor copies the handles out of the state. The mutex is
// allocated once and not freed, so entries destroyed during program exit can still lock it.
std::mutex& ChainMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
CDynLinkLibrary* g_chain = nullptr;

AFX_MODULE_STATE MakeState() {
  AFX_MODULE_STATE state;
  state.m_hCurrentInstanceHandle = nullptr;  // the executable
  state.m_hCurrentResourceHandle = nullptr;
  return state;
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
  thread_local AFX_MODULE_STATE state = MakeState();
  return &state;
}

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE resource) {
  AfxGetModuleState()->m_hCurrentResourceHandle = resource;
}
HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
  // A repeated call succeeds but keeps the handles of the first one, whatever module is passed.
  if (state.bInitialized) return TRUE;
  state.hModule = module;
  state.hResource = module;
  state.bInitialized = TRUE;
  return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all) {
  CDynLinkLibrary* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(ChainMutex());
    CDynLinkLibrary** link = &g_chain;
    while (*link) {
      CDynLinkLibrary* entry = *link;
      if (all || entry->m_hModule == state.hModule) {
        *link = entry->m_pNextDLL;
        // The link field is reused for the private list, which reverses the order: a chain C, B, A
        // (newest first) is deleted as A, B, C. The link pointer stays put, since it already leads
        // to the following entry.
        entry->m_pNextDLL = removed;
        removed = entry;
      } else {
        link = &entry->m_pNextDLL;
      }
    }
  }
  // Deleted outside the lock: each destructor takes it to unlink itself (a no-op here).
  while (removed) {
    // Read before the delete, which ends the life of the field. Entries must come from new.
    CDynLinkLibrary* next = removed->m_pNextDLL;
    removed->m_pNextDLL = nullptr;
    delete removed;
    removed = next;
  }
  state.bInitialized = FALSE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL system)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(system) {
  std::lock_guard<std::mutex> lock(ChainMutex());
  m_pNextDLL = g_chain;
  g_chain = this;
}

CDynLinkLibrary::~CDynLinkLibrary() {
  std::lock_guard<std::mutex> lock(ChainMutex());
  for (CDynLinkLibrary** link = &g_chain; *link; link = &(*link)->m_pNextDLL) {
    if (*link == this) {
      *link = m_pNextDLL;
      break;
    }
  }
}

CDynLinkLibrary* AfxGetExtensionModuleChain() {
  std::lock_guard<std::mutex> lock(ChainMutex());
  return g_chain;
}
