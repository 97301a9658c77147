// The code-page setters on Windows: the system's ANSI and OEM code pages are
// in force for the whole process, so a setter accepts only the page already
// in force and changes nothing.
#include "kxkernel/win32/codepage.h"

namespace {

BOOL AcceptOnly(UINT in_force, UINT code_page) {
  if (code_page == in_force) return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL KxSetAnsiCodePage(UINT code_page) { return AcceptOnly(GetACP(), code_page); }

BOOL KxSetOemCodePage(UINT code_page) { return AcceptOnly(GetOEMCP(), code_page); }
