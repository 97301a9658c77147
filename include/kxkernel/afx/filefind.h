// CFileFind: walks the entries that a search pattern matches (the wildcard
// rules of FindFirstFileW, see win32/file.h).
//
//   CFileFind finder;
//   BOOL working = finder.FindFile(L"\\data\\*.*");
//   while (working) {
//     working = finder.FindNextFile();   // makes the next entry current
//     if (finder.IsDots()) continue;
//     ... finder.GetFilePath() ...
//   }
//
// FindFile starts the search and returns FALSE when nothing matches (the last
// error tells why). FindNextFile makes the next match current and returns
// FALSE when that match is the last one (it is still current). The getters
// describe the current match; before the first FindNextFile they give empty
// values. The root is the pattern's folder made absolute. One object serves one
// thread at a time; the destructor closes the search.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/time.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/file.h"
#include "kxkernel/win32/types.h"

class KX_API CFileFind {
 public:
  CFileFind();
  virtual ~CFileFind();
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  // A null pattern searches "*.*" in the current folder.
  virtual BOOL FindFile(const wchar_t* pattern = nullptr, DWORD unused = 0);
  virtual BOOL FindNextFile();
  void Close();

  CString GetFileName() const;
  CString GetFilePath() const;   // root + '\' + name
  CString GetFileTitle() const;  // name without its last point and extension
  CString GetRoot() const;
  ULONGLONG GetLength() const;
  BOOL GetLastWriteTime(CTime& time) const;

  BOOL IsDots() const;
  BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
  BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
  BOOL IsSystem() const { return MatchesMask(FILE_ATTRIBUTE_SYSTEM); }
  BOOL IsArchived() const { return MatchesMask(FILE_ATTRIBUTE_ARCHIVE); }
  BOOL MatchesMask(DWORD mask) const;

 private:
  HANDLE m_hContext = nullptr;
  bool m_bHasCurrent = false;
  bool m_bHasNext = false;
  WIN32_FIND_DATAW m_current = {};
  WIN32_FIND_DATAW m_next = {};
  CString m_strRoot;
};
