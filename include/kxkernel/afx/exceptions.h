// The CException family. As in MFC, exceptions are thrown by pointer to a
// heap object (`throw new CFileException(...)`, or the AfxThrow... helpers)
// and the catcher calls Delete() when done:
//
//   try { ... } catch (CException* e) { e->Delete(); }
//
// GetErrorMessage copies a text describing the failure into the caller's
// buffer (at most max_length - 1 characters and a terminator) and returns TRUE
// when it wrote one.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class KX_API CException {
 public:
  CException() = default;
  virtual ~CException();
  // Destroys the exception object; the catcher calls it exactly once.
  void Delete() { delete this; }
  virtual BOOL GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context = nullptr) const;
  // The same text as a CString (empty when there is none).
  CString GetErrorText() const;

 protected:
  static BOOL CopyMessage(const CString& text, wchar_t* buffer, UINT max_length);
};

class KX_API CMemoryException : public CException {
 public:
  BOOL GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context = nullptr) const override;
};

class KX_API CInvalidArgException : public CException {
 public:
  BOOL GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context = nullptr) const override;
};

class KX_API CNotSupportedException : public CException {
 public:
  BOOL GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context = nullptr) const override;
};

class KX_API CFileException : public CException {
 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };
  explicit CFileException(int cause = none, LONG os_error = -1, const wchar_t* file_name = nullptr)
      : m_cause(cause), m_lOsError(os_error), m_strFileName(file_name) {}
  BOOL GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context = nullptr) const override;
  // The cause that matches a Win32 error code.
  static int OsErrorToException(LONG os_error);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] KX_API void AfxThrowMemoryException();
[[noreturn]] KX_API void AfxThrowInvalidArgException();
[[noreturn]] KX_API void AfxThrowNotSupportedException();
[[noreturn]] KX_API void AfxThrowFileException(int cause, LONG os_error = -1,
                                               const wchar_t* file_name = nullptr);
