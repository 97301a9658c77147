// FileReplacement: a file's new content is written beside it under a
// temporary name and put in place by one rename, so a failure at any point
// leaves the old file exactly as it was (or absent, as it was).
//
//   kx::detail::FileReplacement replacement(target);
//   if (!replacement.Begin()) return 0;          // last error says why
//   ...write the whole content to replacement.TempPath() and close it...
//   if (!replacement.Commit()) return 0;        // target unchanged
//
// The temporary file lives in the target's folder (same volume, so the rename
// is atomic) and is removed by the destructor unless Commit succeeded. An
// existing target keeps its permission bits; a symbolic link stays a link and
// the file it names gets the new content. One object serves one thread.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

class FileReplacement {
 public:
  // `target` is a library path ('\' separators).
  explicit FileReplacement(const CString& target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Checks that the target may be replaced (absent, or a regular file that is
  // not read-only) and creates the empty temporary file. FALSE with the last
  // error set: ERROR_ACCESS_DENIED for a read-only target or a folder,
  // ERROR_PATH_NOT_FOUND / ERROR_DIRECTORY for a missing folder.
  BOOL Begin();
  // The temporary file's path; empty before Begin succeeds.
  const CString& TempPath() const { return temp_; }
  // Puts the completed temporary file in place of the target. The caller has
  // closed every handle it had to the temporary file. FALSE with the last
  // error on failure; the temporary file is then removed and the target is
  // unchanged.
  BOOL Commit();
  // Removes the temporary file now (the destructor does it too).
  void Abandon();

 private:
  CString target_;
  CString temp_;
  bool committed_ = false;
};

}  // namespace detail
}  // namespace kx
