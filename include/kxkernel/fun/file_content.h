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
// that a caller can tell a full disk from a refused open. A writer that raises
// has left the file as it was before the call.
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

// Replaces the file's content with `text` in ANSI (creating the file). The
// text is written to a temporary file in the same folder, made durable, and
// renamed over the file, so the file holds either its old content or the new
// one, never a part. An existing file keeps its permission bits; a symbolic
// link stays a link and the file it names gets the new content. 1 when the
// new content is in place; 0 when the file may not be replaced (read-only, a
// folder or a device, a missing folder, held by another opener) or the rename
// fails, the file then unchanged. A write error (a full disk) raises
// CFileException; the file is then unchanged too, and no temporary file stays.
KX_API int SaveFileContent(CString const& path, CString const& text);

// Appends `text` in ANSI to the file (creating it). 1 when the file could be
// opened for writing, else 0 (the file is then unchanged). All or nothing: a
// write that fails part-way (a full disk) is cut back to the file's previous
// length before CFileException is raised (a file the call created stays,
// empty).
KX_API int AppendCString2File(CString const& path, CString const& text);

}  // namespace Fun
}  // namespace KxKernel
