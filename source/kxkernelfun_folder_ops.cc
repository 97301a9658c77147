// Folder copy, copy and rename with collision modes, and the folder scans.
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/afx/filefind.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/fun/folder_ops.h"
#include "kxkernel/fun/strings.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/file.h"

namespace KxKernel {
namespace Fun {

namespace {

const wchar_t kNoSource[] = L"源文件夹不存在";
const wchar_t kTooManyToCopy[] = L"文件夹内的文件过多,复制文件出错!";
const wchar_t kTooManyToRename[] = L"文件夹内的文件过多,重命名文件出错!";
const wchar_t kRenameFailed[] = L"未知情况，重命名文件出错! ";

constexpr int kCandidates = 29;  // the given name and 1 to 28 suffixes

// The collision naming of mode 2. Only the file name is split at its points,
// so a point in a folder name never moves the suffix into the folder. False
// when every candidate exists.
bool PickFreeName(CString& target) {
  int slash = target.ReverseFind(L'\\');
  CString folder = target.Left(slash + 1);
  CString name = target.Mid(slash + 1);
  CStringArray parts;
  SplitCString(name, parts, L'.');
  CString stem, extension;
  bool has_extension = parts.GetSize() >= 2;
  if (has_extension) {
    for (INT_PTR i = 0; i + 1 < parts.GetSize(); ++i) {
      if (i) stem += L".";
      stem += parts[i];
    }
    extension = parts[parts.GetSize() - 1];
  } else if (parts.GetSize() == 1) {
    stem = parts[0];
  }
  for (int tries = 0; tries < kCandidates; ++tries) {
    CString candidate = folder + stem + (has_extension ? L"." + extension : CString());
    if (!CheckFile(candidate)) {
      target = candidate;
      return true;
    }
    stem += L"[1]";
  }
  return false;
}

// Steps 1 and 2 shared by copy and rename: whether to go on to the system call.
bool ReadyForTarget(CString const& source, CString& target, int mode, const wchar_t* too_many) {
  if (!CheckFile(source)) return false;
  if (mode == 1) return !CheckFile(target);
  if (mode == 2 && !PickFreeName(target)) {
    AfxMessageBox(too_many, 0, 0);
    return false;
  }
  return true;
}

template <class Cut>
int Scan(CString const& pattern, CStringArray& names, Cut cut) {
  WIN32_FIND_DATAW* data = new WIN32_FIND_DATAW;
  KX_REGISTER(data);
  HANDLE search = FindFirstFileW(pattern, data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      names.Add(cut(CString(data->cFileName)));
    } while (FindNextFileW(search, data));
    FindClose(search);
  }
  KX_UNREGISTER(data);
  delete data;
  return 1;
}

}  // namespace

int CopySimFile(CString const& source, CString& target, int mode) {
  if (!ReadyForTarget(source, target, mode, kTooManyToCopy)) return 0;
  return CopyFileW(source, target, FALSE) ? 1 : 0;
}

int RenameFile(CString const& source, CString& target, int mode) {
  try {
    if (!ReadyForTarget(source, target, mode, kTooManyToRename)) return 0;
    CFile::Rename(source, target);
    return 1;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  AfxMessageBox(CString(kRenameFailed) + source + L" " + target, 0, 0);
  return 0;
}

int CopyFolder(CString const& source_pattern, CString const& target_folder, int mode) {
  CFileFind finder;
  BOOL working = finder.FindFile(source_pattern);
  if (!working) {
    AfxMessageBox(kNoSource, 0, 0);
    return 0;
  }
  CreateDirectoryW(target_folder, nullptr);  // an existing folder is fine
  while (working) {
    working = finder.FindNextFile();
    CString name = finder.GetFileName();
    if (name == L"." || name == L"..") continue;
    CString target = target_folder + L"\\" + name;
    if (finder.IsDirectory()) {
      // A failure inside a subfolder does not stop this level.
      CopyFolder(finder.GetFilePath() + L"\\*.*", target, mode);
    } else if (!CopySimFile(finder.GetFilePath(), target, mode)) {
      return 0;
    }
  }
  return 1;
}

int ScanFolder_HasExtendName(CString const& pattern, CStringArray& names) {
  return Scan(pattern, names, [](const CString& name) { return name; });
}

int ScanFolder_NoExtendName(CString const& pattern, CStringArray& names) {
  return Scan(pattern, names, [](const CString& name) {
    int point = name.ReverseFind(L'.');
    return point < 0 ? name : name.Left(point);
  });
}

}  // namespace Fun
}  // namespace KxKernel
