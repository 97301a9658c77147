// The CException family and the AfxThrow helpers (heap objects thrown by pointer).
#include "kxkernel/afx/exceptions.h"

#include <algorithm>
#include <cwchar>

// Turns error conditions into typed exceptions and readable text. Each GetErrorMessage override
// builds its wording and hands it to CopyMessage, which fits it to the caller's buffer, while
// GetErrorText makes the same call on a local buffer and returns a string. For files,
// OsErrorToException reduces a system error to a cause, and the exception keeps both, so the
// message can show the wording and the original number.
CException::~CException() = default;

// Cuts the text to fit and terminates it: "Out of memory." with a max_length of 8 becomes "Out of
// " plus the terminator. A cut message still returns TRUE; only a missing or zero-length buffer
// gives FALSE.
BOOL CException::CopyMessage(const CString& text, wchar_t* buffer, UINT max_length) {
  if (!buffer || max_length == 0) return FALSE;
  size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), max_length - 1);
  std::wmemcpy(buffer, text.GetString(), n);
  buffer[n] = L'\0';
  return TRUE;
}

// The base class has no message, but it empties the buffer so that a caller ignoring the FALSE
// result reads an empty string.
BOOL CException::GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context) const {
  if (help_context) *help_context = 0;
  if (buffer && max_length) buffer[0] = L'\0';
  return FALSE;
}

CString CException::GetErrorText() const {
  wchar_t buffer[512];
  return GetErrorMessage(buffer, 512) ? CString(buffer) : CString();
}

BOOL CMemoryException::GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context) const {
  if (help_context) *help_context = 0;
  return CopyMessage(L"Out of memory.", buffer, max_length);
}

BOOL CInvalidArgException::GetErrorMessage(wchar_t* buffer, UINT max_length,
                                           UINT* help_context) const {
  if (help_context) *help_context = 0;
  return CopyMessage(L"Encountered an improper argument.", buffer, max_length);
}

BOOL CNotSupportedException::GetErrorMessage(wchar_t* buffer, UINT max_length,
                                             UINT* help_context) const {
  if (help_context) *help_context = 0;
  return CopyMessage(L"Unsupported operation was attempted.", buffer, max_length);
}

BOOL CFileException::GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context) const {
  if (help_context) *help_context = 0;
  // Indexed by cause, so the entries must stay in the order of the cause values, ending with
  // endOfFile.
  static const wchar_t* const kCauses[] = {
      L"No error occurred",         L"An unspecified error occurred",
      L"was not found",             L"contains an incorrect path",
      L"could not be opened because there are too many open files",
      L"Access to %s was denied",   L"An unsupported device was specified",
      L"The current directory cannot be removed", L"The directory is full",
      L"Seek failed",               L"A hardware I/O error was reported",
      L"A sharing violation occurred", L"A locking violation occurred",
      L"Disk full",                 L"An attempt was made to access beyond the end of the file"};
  // A cause outside the table is worded as the generic one, which keeps the index in range;
  // m_cause itself is unchanged.
  int cause = (m_cause >= 0 && m_cause <= endOfFile) ? m_cause : genericException;
  CString text;
  // For a.txt with cause fileNotFound and system error 2 this gives "a.txt: was not found (error
  // 2)".
  text.Format(L"%s: %s (error %d)", m_strFileName.IsEmpty() ? L"file" : m_strFileName.GetString(),
              kCauses[cause], static_cast<int>(m_lOsError));
  return CopyMessage(text, buffer, max_length);
}

// Many codes share a cause, for example 5, 80 and 183 all give accessDenied, so callers needing
// the exact reason must read m_lOsError.
int CFileException::OsErrorToException(LONG os_error) {
  switch (os_error) {
    case 0: return none;
    case 2: return fileNotFound;          // ERROR_FILE_NOT_FOUND
    case 3: case 123: case 161: return badPath;
    case 4: return tooManyOpenFiles;
    case 5: case 80: case 183: return accessDenied;
    case 6: return invalidFile;
    case 16: return removeCurrentDir;
    case 32: return sharingViolation;
    case 33: return lockViolation;
    case 38: return endOfFile;
    case 39: case 112: return diskFull;
    case 131: return badSeek;
    case 29: case 30: return hardIO;
    default: return genericException;
  }
}

void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
// The cause is taken as given, not derived from os_error; CFile::Seek relies on this to report
// badSeek with whatever system code it has.
void AfxThrowFileException(int cause, LONG os_error, const wchar_t* file_name) {
  throw new CFileException(cause, os_error, file_name);
}
