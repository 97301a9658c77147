// AfxMessageBox. The text goes to a handler the host can set; the default
// handler writes the text to standard error as UTF-8 and answers IDOK. The
// handler is process-wide; set it before other threads show messages.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)  // <windows.h> has them on Windows
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONERROR 0x00000010L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#endif

// Returns the button the user chose (IDOK, ...).
typedef int (*AfxMessageBoxHandler)(const wchar_t* text, UINT type, UINT help_context);

KX_API int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT help_context = 0);
// Installs a handler (null restores the default) and returns the previous one.
KX_API AfxMessageBoxHandler AfxSetMessageBoxHandler(AfxMessageBoxHandler handler);
