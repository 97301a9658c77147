// Folder copy, single-file copy and rename with a collision mode, and folder
// scans. Failures the user should see are shown by the function itself in the
// application's message box (AfxMessageBox, style 0, help context 0).
//
// Collision mode, when the target exists:
//   1      do nothing and fail (0, no message);
//   2      pick a free name and write it back into the caller's target: "[1]"
//          goes after the stem of the file name (the part after the last '\'
//          up to its last point), again and again ("a[1][1].txt", never
//          "[2]"), at most 29 names in all (the given one and 1 to 28
//          suffixes); a name without a point, or whose only point is its last
//          character, gets the suffixes after the whole name (a final point
//          is dropped, as it is from "x.txt.");
//   other  CopySimFile replaces the target; RenameFile fails (the system
//          refuses to rename onto an existing file) with its message.
// Any number of threads may call these functions; they share no state.
#pragma once

#include "kxkernel/afx/collections.h"
#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"

namespace KxKernel {
namespace Fun {

// Copies the entries that `source_pattern` matches ("folder\*.*": the folder's
// content; a bare folder path: the folder itself as a subfolder) into
// `target_folder`, creating it (one level), subfolders recursively with
// "\*.*". 1 when this level's walk finished (failures inside subfolders do not
// stop it); 0 when nothing matches (message "源文件夹不存在") or when a file of
// this level could not be copied (the files copied before it stay). Names
// picked by mode 2 are not reported.
KX_API int CopyFolder(CString const& source_pattern, CString const& target_folder, int mode);

// Copies one file. 1 when the copy was made; 0 when the source is no file, the
// target exists in mode 1, the system refuses the copy, or mode 2 found no free
// name (message "文件夹内的文件过多,复制文件出错!"). `target` receives the name
// mode 2 chose (also when unchanged); other modes leave it alone.
KX_API int CopySimFile(CString const& source, CString& target, int mode);

// Renames (moves) one file. 1 when the rename was made; 0 when the source is
// no file or the target exists in mode 1 (no message), mode 2 found no free
// name (message "文件夹内的文件过多,重命名文件出错!"), or the system refused
// (message "未知情况，重命名文件出错! " + source + " " + target). `target` as
// in CopySimFile.
KX_API int RenameFile(CString const& source, CString& target, int mode);

// Appends the name (no path) of every entry that `pattern` matches, in the
// order found, folders and "." / ".." included; `names` is not cleared. Always 1.
KX_API int ScanFolder_HasExtendName(CString const& pattern, CStringArray& names);
// As ScanFolder_HasExtendName, each name cut before its last point:
// "report.final.txt" gives "report.final", ".profile" and "." give "", ".."
// gives ".", a name without a point stays whole.
KX_API int ScanFolder_NoExtendName(CString const& pattern, CStringArray& names);

}  // namespace Fun
}  // namespace KxKernel
