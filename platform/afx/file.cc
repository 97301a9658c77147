// The parts of CFile that do not touch the system.
#include "kxkernel/afx/file.h"

#include "afx/file_failure.h"
#include "afx/file_open.h"
#include "kxkernel/win32/error.h"

// Opens a file through the platform's OpenFileDescriptor and derives short names from the path it
// was given.
CFile::CFile() = default;

CFile::CFile(const wchar_t* file_name, UINT open_flags) {
  CFileException error;
  if (!Open(file_name, open_flags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(const wchar_t* file_name, UINT open_flags, CFileException* error) {
  // Any file already open is closed first, even if the new open then fails. The name is stored
  // before the attempt and stays after a failure.
  Abort();
  m_strFileName = file_name;
  int fd = -1;
  DWORD code = kx::detail::OpenFileDescriptor(file_name, open_flags, &fd);
  if (code != ERROR_SUCCESS) {
    SetLastError(code);
    kx::detail::FillFileException(error, code, file_name);
    return FALSE;
  }
  m_fd = fd;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

CString CFile::GetFileName() const {
  int slash = m_strFileName.ReverseFind(L'\\');
  return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

CString CFile::GetFileTitle() const {
  CString name = GetFileName();
  // Only the last extension goes: "archive.tar.gz" gives "archive.tar".
  int point = name.ReverseFind(L'.');
  return point < 0 ? name : name.Left(point);
}
