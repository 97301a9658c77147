// System utilities of KxKernel::Fun: one INI value, clipboard text, the extent
// of a text on a device context, the system's version and whether a process
// runs. Each wraps one platform service with a fixed convention (a sentinel
// default, a file that must exist, the ANSI text format of the clipboard, a
// version threshold). No function keeps state between calls; the clipboard
// functions must not run on two threads at once (the second finds the
// clipboard busy), the others may.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"
#include "kxkernel/win32/version.h"

class CDC;

namespace KxKernel {
namespace Fun {

// INI values. All three return 0 at once, changing nothing, when `ini_path`
// is not an existing file (no file is ever created).
//
// ReadIniFileInfo reads the value of `key` in `section` into `value`, cut to
// 999 characters (buffer_size - 1 with the five-argument form). The stored
// default for a missing section or key is the text "error": the result is 0
// when `value` then holds exactly "error" (so a stored value "error" also
// gives 0), else 1. The five-argument form with a buffer size below 1 returns
// 0 and leaves `value` unchanged, as it does when the buffer cannot be had.
KX_API int ReadIniFileInfo(CString const& section, CString const& key, CString& value,
                           CString const& ini_path);
KX_API int ReadIniFileInfo(CString const& section, CString const& key, CString& value,
                           CString const& ini_path, int buffer_size);
// Writes `value` under `section` and `key`, adding the key or the section as
// needed; 1 when written, else 0 (also for a text holding a line break).
KX_API int WriteIniFileInfo(CString const& section, CString const& key, CString const& value,
                            CString const& ini_path);

// Clipboard text in the ANSI text format. ClipboardLoad sets `text` to the
// clipboard's text (empty when the clipboard cannot be opened or holds no
// text). ClipboardSave replaces the clipboard's content with `text` in the
// ANSI code page ('?' for characters it lacks); when the clipboard cannot be
// opened nothing changes. Neither reports failure.
KX_API void ClipboardLoad(HWND owner, CString& text);
KX_API void ClipboardSave(HWND owner, CString& text);

// Width and height, in logical units, of the whole text in the font selected
// into the context's attribute device. 0 for a null context, with `width` and
// `height` unchanged; else 1 (both 0 for an empty text and when the context
// cannot measure).
KX_API int GetStringWith_Height(CDC* dc, CString const& text, int& width, int& height);

// Sets `description` to a readable description of the running system, such as
// "Microsoft Windows XP Professional Service Pack 3 (Build 2600)". 0 with
// `description` unchanged when the version cannot be read, else 1.
KX_API int GetWindowsSystemVersion(CString& description);
// 1 for a system of major version 5 or older (or one whose extended version
// record cannot be read), 0 for version 6 and later.
KX_API int CheckIsOldSystemVersion();
// 1 when a process with this id runs, else 0.
KX_API int CheckProcessRunMode(unsigned long process_id);

// The description GetWindowsSystemVersion builds from a version record.
// `extended_record` tells whether `info` came from the extended record (its
// product type and suite mask are then used); for a basic record of the NT
// family the edition comes from `product_type`, the registry's ProductType
// text ("WinNT", "LanmanNT", "ServerNT", compared without regard to case).
// The first piece that applies replaces `description`, later ones are
// appended; a platform or version that gives no piece leaves it unchanged.
KX_API void BuildSystemVersionDescription(const OSVERSIONINFOEXW& info, bool extended_record,
                                          CString const& product_type, CString& description);

}  // namespace Fun
}  // namespace KxKernel
