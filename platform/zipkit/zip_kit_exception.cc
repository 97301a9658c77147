// Texts of CZipKitException.
#include "kxkernel/zip/zip_kit_exception.h"

// Builds the message from file name, cause text and, when nonzero, the system error number, then
// leaves the copy into the caller's buffer to CopyMessage.
BOOL CZipKitException::GetErrorMessage(wchar_t* buffer, UINT max_length, UINT* help_context) const {
  if (help_context) *help_context = 0;
  // Indexed directly by the cause, so the order must follow the enum.
  static const wchar_t* const kCauses[] = {
      L"zip error",
      L"not an archive, or a damaged one",
      L"damaged entry data",
      L"CRC-32 mismatch",
      L"encrypted entry (not supported)",
      L"entry name leads outside the target folder",
      L"file error",
      L"out of memory",
      L"entries overlap (possible zip bomb)",
      L"unsupported compression method",
  };
  // A cause outside the known range falls back to the generic text instead of indexing past the
  // table.
  int cause = (m_iCause >= generic && m_iCause <= unsupportedMethod) ? m_iCause : generic;
  CString text;
  if (m_lOsError != 0) {
    text.Format(L"%s: %s (error %d)", m_szFileName.GetString(), kCauses[cause],
                static_cast<int>(m_lOsError));
  } else {
    text.Format(L"%s: %s", m_szFileName.GetString(), kCauses[cause]);
  }
  return CopyMessage(text, buffer, max_length);
}
