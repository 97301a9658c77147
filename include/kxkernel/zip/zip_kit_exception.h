// CZipKitException: the error the zip kit raises while it reads or writes an
// archive. Like the platform's other exceptions it is thrown by pointer, and
// the catcher calls Delete() once:
//
//   try { manager.ExtractZipFile(archive, folder); }
//   catch (CException* e) { e->Delete(); }
//
// m_iCause says what went wrong, m_szFileName names the archive, entry or file
// concerned, and m_lOsError holds the system's error code (GetLastError form)
// for file failures, 0 otherwise.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class KX_API CZipKitException : public CException {
 public:
  enum {
    generic,          // an error the kit cannot name more closely
    badArchive,       // not an archive, or its directory or an entry's header is damaged
    badEntryData,     // an entry's compressed data is damaged or its size is wrong
    badCrc,           // an entry's data does not match its CRC-32
    encryptedEntry,   // an entry is encrypted; the kit reads no encrypted entries
    unsafeEntryName,  // an entry's name would lead outside the target folder
    fileError,        // a file or folder could not be opened, read, written or made
    noMemory,         // the compressor could not get its memory
    overlappingEntries,  // entries share their data (how a small archive expands without end)
    unsupportedMethod,   // an entry is compressed with a method other than stored or deflate
  };

  CZipKitException(int cause, const wchar_t* file_name, LONG os_error = 0)
      : m_iCause(cause), m_szFileName(file_name), m_lOsError(os_error) {}
  BOOL GetErrorMessage(wchar_t* buffer, UINT max_length,
                       UINT* help_context = nullptr) const override;

  int m_iCause;
  CString m_szFileName;
  LONG m_lOsError;
};
