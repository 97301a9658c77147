// CFile and CFileStatus: a file opened by name, read and written as bytes.
//
// Paths use '\' as the separator (mapped to '/' at the system); a path that
// begins with a drive letter ("C:\...") names nothing here and fails with
// ERROR_PATH_NOT_FOUND. Lengths and positions are 64-bit.
//
// Share modes: shareExclusive and shareCompat ("not shared") take an exclusive
// lock of the open file for as long as it stays open; every other share mode
// takes a shared lock. Locks are never waited for: an open that meets a
// conflicting lock fails at once with ERROR_SHARING_VIOLATION, between threads
// of one process as between processes. An open with modeCreate empties an
// existing file only after its lock is held, so a refused open changes nothing.
// A file whose permission bits grant no write access is read-only: opening it
// for writing fails with ERROR_ACCESS_DENIED. A folder cannot be opened.
//
// Open returns FALSE on failure (the error also goes to GetLastError and, when
// given, into *error); the constructor that takes a name, Read, Write, Seek,
// SetLength, Flush, Close, Rename and Remove raise CFileException (thrown by
// pointer) on failure. The destructor closes an open file without raising.
// One CFile object serves one thread at a time.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/time.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

struct CFileStatus {
  CTime m_ctime;                        // creation (status change) time
  CTime m_mtime;                        // last write time
  CTime m_atime;                        // last access time
  ULONGLONG m_size = 0;                 // length in bytes
  BYTE m_attribute = 0;                 // CFile::Attribute bits
  wchar_t m_szFullName[MAX_PATH] = {};  // absolute path ('\' separators), cut to fit
};

class KX_API CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum Attribute : BYTE {
    normal = 0x00,
    readOnly = 0x01,
    hidden = 0x02,
    system = 0x04,
    volume = 0x08,
    directory = 0x10,
    archive = 0x20,
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile();
  // Opens the file; raises CFileException when that fails.
  CFile(const wchar_t* file_name, UINT open_flags);
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // TRUE when the file was opened. On failure the object stays closed and
  // *error (when given) receives the cause, the system error and the name.
  virtual BOOL Open(const wchar_t* file_name, UINT open_flags, CFileException* error = nullptr);
  // Reads up to `count` bytes at the position; returns the number read, less
  // than `count` only at the end of the file.
  virtual UINT Read(void* buffer, UINT count);
  // Writes all `count` bytes at the position.
  virtual void Write(const void* buffer, UINT count);
  // Moves the position and returns the new one.
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  // Closes the file (raises when the system reports a failure); closing a
  // closed file does nothing.
  virtual void Close();
  // Closes without raising.
  virtual void Abort();

  // Status of the open file; FALSE when it cannot be read.
  BOOL GetStatus(CFileStatus& status) const;
  // Status of the entry named `file_name` (file or folder); FALSE when there
  // is none (the status is then left unchanged).
  static BOOL GetStatus(const wchar_t* file_name, CFileStatus& status);
  // Renames or moves a file or folder (a file also to another file system, as
  // a copy and a delete). Raises CFileException when the system refuses, and
  // also when the new name already exists (ERROR_ALREADY_EXISTS); a rename to
  // its own name succeeds. A missing source gives ERROR_FILE_NOT_FOUND, a
  // missing target folder ERROR_PATH_NOT_FOUND.
  static void Rename(const wchar_t* old_name, const wchar_t* new_name);
  // Deletes a file; raises CFileException on failure.
  static void Remove(const wchar_t* file_name);

  // The path given to Open, its last component, and that without extension.
  CString GetFilePath() const { return m_strFileName; }
  CString GetFileName() const;
  CString GetFileTitle() const;
  bool IsOpen() const { return m_fd >= 0; }

 private:
  [[noreturn]] void ThrowLastError() const;

  int m_fd = -1;
  CString m_strFileName;
};
