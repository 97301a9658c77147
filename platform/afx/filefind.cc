// CFileFind over FindFirstFileW/FindNextFileW. It reads one match ahead, so
// FindNextFile can tell whether the match it makes current is the last one.
#include "kxkernel/afx/filefind.h"
#include "win32/current_folder.h"

namespace {

// The folder part of the pattern, made absolute (no trailing '\' except for
// the root itself).
CString RootOf(const CString& pattern) {
  int slash = pattern.ReverseFind(L'\\');
  CString folder = slash < 0 ? CString() : pattern.Left(slash);
  // For "\*.txt" the text before the slash is empty and would pass for a pattern without a folder,
  // so the root is put in its place.
  if (slash == 0) folder = L"\\";
  if (!kx::detail::IsAbsolutePath(folder)) {
    CString base = kx::detail::CurrentFolder();
    if (!base.IsEmpty()) {
      bool ends_in_separator = base[base.GetLength() - 1] == L'\\';
      // With the base "C:\work", "sub\*.txt" gives "C:\work\sub" and "*.txt" gives "C:\work"
      // itself. A base that already ends in '\' gets no second one.
      folder = folder.IsEmpty() ? base : (ends_in_separator ? base + folder : base + L"\\" + folder);
    }
  }
  return folder;
}

ULONGLONG SizeOf(const WIN32_FIND_DATAW& data) {
  // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
  // 4294967301.
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() { Close(); }

void CFileFind::Close() {
  if (m_hContext) FindClose(m_hContext);
  m_hContext = nullptr;
  m_bHasCurrent = m_bHasNext = false;
  m_strRoot.Empty();
}

BOOL CFileFind::FindFile(const wchar_t* pattern, DWORD /*unused*/) {
  // Ends any earlier search first, so one object can run several searches without leaking a
  // handle.
  Close();
  CString search = pattern ? CString(pattern) : CString(L"*.*");
  HANDLE handle = FindFirstFileW(search, &m_next);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  m_hContext = handle;
  m_bHasNext = true;
  m_strRoot = RootOf(search);
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  // FALSE arrives together with the last match, not after it: with a single match the first call
  // makes it current and returns FALSE. Callers must still use the current match then. Further
  // calls return FALSE and leave it in place.
  if (!m_hContext || !m_bHasNext) return FALSE;
  m_current = m_next;
  m_bHasCurrent = true;
  m_bHasNext = ::FindNextFileW(m_hContext, &m_next) != FALSE;
  return m_bHasNext ? TRUE : FALSE;
}

CString CFileFind::GetFileName() const {
  return m_bHasCurrent ? CString(m_current.cFileName) : CString();
}

CString CFileFind::GetFilePath() const {
  if (!m_bHasCurrent) return CString();
  CString root = m_strRoot;
  if (root.IsEmpty() || root[root.GetLength() - 1] != L'\\') root += L"\\";
  return root + m_current.cFileName;
}

CString CFileFind::GetFileTitle() const {
  CString name = GetFileName();
  int point = name.ReverseFind(L'.');
  return point < 0 ? name : name.Left(point);
}

CString CFileFind::GetRoot() const { return m_strRoot; }

ULONGLONG CFileFind::GetLength() const { return m_bHasCurrent ? SizeOf(m_current) : 0; }

BOOL CFileFind::GetLastWriteTime(CTime& time) const {
  if (!m_bHasCurrent) return FALSE;
  ULONGLONG ticks = (static_cast<ULONGLONG>(m_current.ftLastWriteTime.dwHighDateTime) << 32) |
                    m_current.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601. Dividing gives whole seconds, and the subtraction
  // moves the origin to 1970: 116444736000000000 ticks become 0. Fractions of a second are
  // dropped.
  time = CTime(static_cast<INT64>(ticks / 10000000ULL) - 11644473600LL);
  return TRUE;
}

BOOL CFileFind::IsDots() const {
  if (!m_bHasCurrent || !IsDirectory()) return FALSE;
  const wchar_t* name = m_current.cFileName;
  return (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) ? TRUE
                                                                                          : FALSE;
}

BOOL CFileFind::MatchesMask(DWORD mask) const {
  // One shared bit is enough; the match need not carry the whole mask, and a mask of 0 gives
  // FALSE.
  return m_bHasCurrent && (m_current.dwFileAttributes & mask) ? TRUE : FALSE;
}
