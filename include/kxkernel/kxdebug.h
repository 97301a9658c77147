// KXERROR: the process-wide, append-only error log. Each PrintInfo call opens
// the log file, appends one line and closes it:
//
//   {2018.11.6 9:5:7...abc,5} <CR><LF>
//
// the local time without leading zeros, the message and the code, "{" in front
// for BlockBegin, "}" after the code for BlockEnd, then a space, CR and LF, in
// the ANSI code page without a byte-order mark (characters the code page lacks
// become its default character). The file is never truncated or rotated.
//
// Threads: any number of threads and processes may log at once. Calls of one
// process wait for each other; a writer in another process holding the file
// is waited for up to about one second, after which the call gives 0. Every
// line is written whole or not at all. The setters may run while other
// threads log: a call uses the location as it was when the call began.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"

namespace KXERROR {

// A set of bits; 3 gives both marks, other bits are ignored.
enum ErrorStyle { Plain = 0, BlockBegin = 1, BlockEnd = 2 };

// Stores the log folder, unchecked; empty means the folder of the library's
// own file. Neither setter creates anything.
KX_API void SetErrorLogDir(CString dir);
// Stores the log file name (default "error.log"), unchecked.
KX_API void SetErrorLogFileName(CString const& name);
// The folder of the log file, always ending with '\' (the stored folder gets
// one appended even when it ends with one). Empty when the library's file
// name cannot be read; a failure while building it shows the message box
// "文件路径获取出错" and gives an empty string.
KX_API CString GetErrorFilePath();
// Appends one line; 1 when it was written, 0 otherwise (missing folder, a
// folder in place of the file, a read-only file, the file held by another
// process for longer than the wait, a full disk or any other write error, no
// memory). Nothing is written on 0: a write that fails part-way is cut back to
// the log's previous length (a log the call created stays, empty). Never
// raises an exception.
KX_API int PrintInfo(CString message, unsigned long code);
KX_API int PrintInfo(CString message, unsigned long code, ErrorStyle style);

}  // namespace KXERROR
