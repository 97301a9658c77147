// Module locations and path splitting.
#include "kxkernel/fun/paths.h"

#include <new>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/win32/module.h"
#include "module_values.h"

namespace KxKernel {
namespace Fun {

namespace {

const wchar_t kPathMessage[] = L"文件路径获取出错";

// Runs `build`; an exception while building (out of memory) shows the path
// message and gives an empty string.
template <class Build>
CString Guarded(Build build) {
  try {
    return build();
  } catch (CException* e) {
    e->Delete();
  } catch (const std::bad_alloc&) {
  }
  AfxMessageBox(kPathMessage, 0, 0);
  return CString();
}

CString ReadModuleFileName(HINSTANCE module) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
  if (n == 0) return CString();
  return CString(buffer);
}

// Deletes from the last '\' to the end; a text without one is cleared.
CString CutLastComponent(const CString& path) {
  int pos = path.ReverseFind(L'\\');
  return pos < 0 ? CString() : path.Left(pos);
}

}  // namespace

CString GetFilePath(HINSTANCE module) {
  return Guarded([&] { return ReadModuleFileName(module); });
}

CString GetFilePath() { return GetFilePath(kx::detail::LibraryModuleHandle()); }

CString GetAppPath(HINSTANCE module) {
  return Guarded([&] {
    CString path = ReadModuleFileName(module);
    int pos = path.ReverseFind(L'\\');
    if (pos >= 0) path.Delete(pos, path.GetLength() - pos);
    return path;
  });
}

CString GetAppPath() { return GetAppPath(kx::detail::LibraryModuleHandle()); }

CString GetSysDataPath(HINSTANCE module) { return CutLastComponent(GetAppPath(module)); }

CString GetSysDataPath() { return GetSysDataPath(kx::detail::LibraryModuleHandle()); }

CString GetAppPath_v2() {
  CString path = GetAppPath();
  // Only the network-share form ("\\server\...") loses its leading backslashes;
  // a single root backslash stays, so the result is still the parent folder.
  if (path.GetLength() >= 2 && path[0] == L'\\' && path[1] == L'\\') path.TrimLeft(L'\\');
  int pos = path.ReverseFind(L'\\');
  return pos >= 0 ? path.Left(pos) : path;
}

CString GetSoft_SysDataPath() {
  CString path = GetSysDataPath();
  int pos = path.ReverseFind(L'\\');
  CString last = pos >= 0 ? path.Mid(pos) : path;
  if (last.CompareNoCase(L"\\sys") == 0 && pos >= 0) path = path.Left(pos);
  return path;
}

CString SplitFileDir(CString const& path) {
  int pos = path.ReverseFind(L'\\');
  return pos < 0 ? CString() : path.Left(pos);
}

CString SplitFileName(CString const& path) {
  int pos = path.ReverseFind(L'\\');
  return pos < 0 ? path : path.Mid(pos + 1);
}

CString SplitFileExt(CString const& path) {
  int pos = path.ReverseFind(L'.');
  return pos < 0 ? path : path.Mid(pos + 1);
}

}  // namespace Fun
}  // namespace KxKernel
