// Atomic replacement of a file through a temporary file beside it.
#include "source/file_replacement.h"

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"

namespace kx {
namespace detail {

namespace {

// The folder part of a library path: everything before the last '\', the
// current folder when there is none.
CString FolderOf(const CString& path) {
  int slash = path.ReverseFind(L'\\');
  if (slash < 0) return CString(L".");
  if (slash == 0) return CString(L"\\");
  return path.Left(slash);
}

}  // namespace

FileReplacement::FileReplacement(const CString& target) : target_(target) {}

FileReplacement::~FileReplacement() { Abandon(); }

BOOL FileReplacement::Begin() {
  DWORD attributes = GetFileAttributesW(target_);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
  } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  CString folder = FolderOf(target_);
  // The name needs the folder plus "\kxXXXX.tmp".
  CString name;
  LPWSTR buffer = name.GetBuffer(folder.GetLength() + 16);
  UINT number = GetTempFileNameW(folder, L"kx", 0, buffer);
  name.ReleaseBuffer();
  if (number == 0) return FALSE;
  temp_ = name;
  return TRUE;
}

BOOL FileReplacement::Commit() {
  if (temp_.IsEmpty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL done;
  if (GetFileAttributesW(target_) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND)
    done = MoveFileExW(temp_, target_, MOVEFILE_WRITE_THROUGH);
  else
    done = ReplaceFileW(target_, temp_, nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
  if (!done) {
    DWORD error = GetLastError();
    Abandon();
    SetLastError(error);
    return FALSE;
  }
  committed_ = true;
  temp_.Empty();
  return TRUE;
}

void FileReplacement::Abandon() {
  if (committed_ || temp_.IsEmpty()) return;
  DWORD error = GetLastError();
  DeleteFileW(temp_);
  SetLastError(error);
  temp_.Empty();
}

}  // namespace detail
}  // namespace kx
