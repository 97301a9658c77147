// Critical sections: re-entrant locks for the threads of one process.
//
// InitializeCriticalSection prepares a section (it cannot fail);
// DeleteCriticalSection releases what it holds, after which the section must
// be initialised again before use. EnterCriticalSection blocks until the
// section is free or already held by the calling thread; each entry is ended
// by one LeaveCriticalSection of the same thread. TryEnterCriticalSection
// enters without blocking and returns TRUE, or returns FALSE at once when
// another thread holds the section. A leave by a thread that does not hold the
// section is ignored, and a section that was never initialised (all zero) or
// has been deleted is neither entered nor left, instead of corrupting memory.
// Deleting a section that a thread still holds or waits for is the caller's
// error, as on Windows.
//
// The structure keeps the Windows layout; RecursionCount and OwningThread
// show the current holder for diagnostics: OwningThread is a value that
// identifies the holding thread (the same for every section it holds, never
// null while held) and null when the section is free.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)

typedef struct _RTL_CRITICAL_SECTION {
  void* DebugInfo;  // the section's lock state (owned by the layer)
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *LPCRITICAL_SECTION, *PRTL_CRITICAL_SECTION;

// Exported under the library's own names (see error.h).
KX_API void KxInitializeCriticalSection(LPCRITICAL_SECTION section);
KX_API void KxDeleteCriticalSection(LPCRITICAL_SECTION section);
KX_API void KxEnterCriticalSection(LPCRITICAL_SECTION section);
KX_API BOOL KxTryEnterCriticalSection(LPCRITICAL_SECTION section);
KX_API void KxLeaveCriticalSection(LPCRITICAL_SECTION section);
inline void InitializeCriticalSection(LPCRITICAL_SECTION s) { KxInitializeCriticalSection(s); }
inline void DeleteCriticalSection(LPCRITICAL_SECTION s) { KxDeleteCriticalSection(s); }
inline void EnterCriticalSection(LPCRITICAL_SECTION s) { KxEnterCriticalSection(s); }
inline BOOL TryEnterCriticalSection(LPCRITICAL_SECTION s) { return KxTryEnterCriticalSection(s); }
inline void LeaveCriticalSection(LPCRITICAL_SECTION s) { KxLeaveCriticalSection(s); }

#endif  // KX_WIN32_STANDIN
