// Module locations and path splitting. Paths are wide texts with '\' as the
// only separator ('/' is an ordinary character). Nothing is cached: each call
// reads the module's file name again. The argument-less forms use the
// library's own module handle; a null handle names the executable.
//
// GetFilePath / GetAppPath give an empty string when the module's file name
// cannot be read; when building the result fails (out of memory) they show the
// message box "文件路径获取出错" and give an empty string.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

namespace KxKernel {
namespace Fun {

// Full path of the module's file (at most 259 characters).
KX_API CString GetFilePath(HINSTANCE module);
KX_API CString GetFilePath();
// Folder of the module's file: the path less its last '\' and what follows.
KX_API CString GetAppPath(HINSTANCE module);
KX_API CString GetAppPath();
// Parent of that folder (empty when the folder holds no '\').
KX_API CString GetSysDataPath(HINSTANCE module);
KX_API CString GetSysDataPath();
// Parent of the library's folder, ignoring the leading "\\" of a network share.
KX_API CString GetAppPath_v2();
// GetSysDataPath(), less one more level when its last component is "sys" (any case).
KX_API CString GetSoft_SysDataPath();

// Text before the last '\' (empty without one).
KX_API CString SplitFileDir(CString const& path);
// Text after the last '\' (the whole path without one).
KX_API CString SplitFileName(CString const& path);
// Text after the last '.' anywhere in the path (the whole path without one).
KX_API CString SplitFileExt(CString const& path);

}  // namespace Fun
}  // namespace KxKernel
