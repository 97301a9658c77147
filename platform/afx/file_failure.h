// How CFile reports a failure (internal to platform/afx): the cause that
// matches the system error, the error itself and the file name, either into a
// caller's CFileException or thrown as a new one.
#pragma once

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

inline void FillFileException(CFileException* error, DWORD code, const wchar_t* name) {
  if (!error) return;
  error->m_cause = CFileException::OsErrorToException(static_cast<LONG>(code));
  error->m_lOsError = static_cast<LONG>(code);
  error->m_strFileName = name;
}

[[noreturn]] inline void ThrowFileError(DWORD code, const wchar_t* name) {
  AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(code)),
                        static_cast<LONG>(code), name);
}

}  // namespace detail
}  // namespace kx
