// The clipboard and global memory blocks.
//
// Global memory: GlobalAlloc gives a handle to a block (never the block's
// address, whatever the flags); GlobalLock gives the address, GlobalUnlock ends
// that use. Handles are checked: a handle that is not a live block fails with
// ERROR_INVALID_HANDLE instead of touching memory. Any thread may use blocks.
//
// The clipboard holds text in the format CF_TEXT: bytes in the ANSI code page
// ending with a zero. Which clipboard is used is decided at each OpenClipboard:
// - the desktop's clipboard when a display is present: WAYLAND_DISPLAY set and
//   `wl-copy`/`wl-paste` on the PATH, or DISPLAY set and `xclip` on the PATH.
//   The helpers run without a shell, with fixed arguments; the text travels
//   through their standard input and output as UTF-8, and each run is bounded
//   to a few seconds (a helper that does not answer in time counts as an empty
//   clipboard, or as a failed SetClipboardData);
// - else, or after KxUseProcessClipboard(TRUE), a clipboard inside this process
//   that lives until the process ends.
//
// What the calls do:
// - OpenClipboard(owner) fails (FALSE, ERROR_ACCESS_DENIED) while another
//   thread has the clipboard open; the owner window is not used.
// - EmptyClipboard, GetClipboardData, SetClipboardData and CloseClipboard
//   need the clipboard opened by the calling thread; else they fail with
//   ERROR_CLIPBOARD_NOT_OPEN, as on Windows.
// - EmptyClipboard drops what the clipboard holds; closing after it without a
//   SetClipboardData leaves the clipboard empty.
// - SetClipboardData(CF_TEXT, block) takes ownership of the block (GlobalFree
//   then refuses it) and returns it; on failure it returns null and the block
//   stays the caller's. The text is taken up to its first zero byte or the
//   block's end.
// - GetClipboardData(CF_TEXT) returns a block owned by the clipboard, valid
//   until the clipboard is emptied or, for the desktop's clipboard, closed; null
//   when the clipboard holds no text. A block made from the desktop's text ends
//   with a zero byte; a block set in this process comes back as it was set.
// Only CF_TEXT is provided: SetClipboardData of another format fails with
// ERROR_INVALID_PARAMETER and GetClipboardData of one gives null.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

#define CF_TEXT 1
#define CF_UNICODETEXT 13

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif
#ifndef ERROR_DISCARDED
#define ERROR_DISCARDED 157L
#endif
#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

// A block of `bytes` bytes (zeroed with GMEM_ZEROINIT); null with
// ERROR_NOT_ENOUGH_MEMORY when it cannot be had.
KX_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address; null for a bad handle, and with ERROR_DISCARDED for a
// GMEM_MOVEABLE block of no bytes, as on Windows. Locks nest.
KX_API LPVOID GlobalLock(HGLOBAL block);
// TRUE while locks remain after this one. FALSE otherwise: the last error is
// ERROR_SUCCESS when the last lock ended, ERROR_NOT_LOCKED when there was
// none, ERROR_INVALID_HANDLE for a bad handle.
KX_API BOOL GlobalUnlock(HGLOBAL block);
// The size asked of GlobalAlloc; 0 for a bad handle.
KX_API SIZE_T GlobalSize(HGLOBAL block);
// Releases the block and returns null; returns the handle itself for a bad
// handle (ERROR_INVALID_HANDLE) or a block the clipboard owns
// (ERROR_ACCESS_DENIED).
KX_API HGLOBAL GlobalFree(HGLOBAL block);

KX_API BOOL OpenClipboard(HWND owner);
// FALSE (ERROR_CLIPBOARD_NOT_OPEN) when the calling thread has not opened it.
KX_API BOOL CloseClipboard();
KX_API BOOL EmptyClipboard();
KX_API HANDLE GetClipboardData(UINT format);
KX_API HANDLE SetClipboardData(UINT format, HANDLE block);


#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN

// On Windows the system's clipboard always serves and the call changes nothing.
// TRUE: always use the clipboard inside this process, even with a display (for
// a demonstration or a test that must not touch the user's clipboard). FALSE:
// decide at each OpenClipboard, as above.
KX_API void KxUseProcessClipboard(BOOL process_only);
