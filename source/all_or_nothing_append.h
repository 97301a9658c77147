// Appending bytes to an open file so that a failed write leaves no part of
// them behind (internal). Used by the writers whose callers read the file as a
// sequence of whole records: the error log and AppendCString2File.
#pragma once

#include <cstddef>

#include "kxkernel/afx/file.h"

namespace kx {
namespace detail {

// Writes `size` bytes at the end of `file`. When a write fails (a full disk,
// a quota), the file is cut back to the length it had before and the
// CFileException of the write is raised again (thrown by pointer). The caller
// holds the file exclusively, so no other writer can have appended meanwhile.
void AppendAllOrNothing(CFile& file, const char* bytes, size_t size);

}  // namespace detail
}  // namespace kx
