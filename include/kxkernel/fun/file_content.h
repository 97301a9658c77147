// Whole text files into and out of a CString, and the test for an existing
// file. The readers recognise the encoding from a byte-order mark
// (File2CStringMore also from the content); the writers always write the ANSI
// code page without a mark, characters it lacks becoming its default
// character. Every call opens and closes the file itself; any number of threads
// may call them, and a file held exclusively by another opener (thread or
// process) makes the call fail at once instead of waiting.
//
// Read or write errors after a successful open are not turned into results:
// the CFileException (thrown by pointer) passes to the caller, by design, so
// that a caller can tell a full disk from a refused open.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"

namespace KxKernel {
namespace Fun {

// 1 when `path` names an existing entry that is not a folder (hidden, system
// and read-only files count), else 0 (missing entry, folder, empty path).
KX_API int CheckFile(CString const& path);

// Reads a file as UTF-16 little-endian after the mark FF FE, otherwise as ANSI
// (the ANSI text ends at the first zero byte, the UTF-16 text at the first
// zero unit). 1 when the file was read, also when it is empty; 0 when it is
// missing, a folder, cannot be opened or is too large to hold in memory.
// `text` is emptied first and receives the content.
KX_API int File2CString(CString const& path, CString& text);

// As File2CString, recognising the marks EF BB BF (UTF-8), FF FE (UTF-16
// little-endian), FE FF (UTF-16 big-endian) and 00 00 FE FF (UTF-32
// big-endian); unmarked content is UTF-8 when it holds only one-, two- and
// three-byte UTF-8 forms, otherwise ANSI.
KX_API int File2CStringMore(CString const& path, CString& text);

// Replaces the file's content with `text` in ANSI (creating the file). 1 when
// the file could be opened for writing, else 0 (the file is then unchanged).
KX_API int SaveFileContent(CString const& path, CString const& text);

// Appends `text` in ANSI to the file (creating it). 1 when the file could be
// opened for writing, else 0 (the file is then unchanged). All or nothing: a
// write that fails part-way (a full disk) is cut back to the file's previous
// length before CFileException is raised (a file the call created stays,
// empty).
KX_API int AppendCString2File(CString const& path, CString const& text);

}  // namespace Fun
}  // namespace KxKernel
