// One archive written by the zip managers. A new archive is made beside its
// path and takes the path only once it is complete, so a failure leaves
// what stood there before; an existing archive is added to in place, so
// adding files one call at a time costs no more than the files themselves
// (see Archive::OpenToAdd for what a failure then leaves).
#pragma once

#include <memory>
#include <string>

#include "source/file_replacement.h"
#include "zipkit/zip_kit.h"

namespace kx {
namespace detail {

class ZipWriteSession {
 public:
  ZipWriteSession() = default;
  // Unfinished: a new archive is dropped (the path keeps what it held), an
  // archive added to is closed as Archive::OpenToAdd says.
  ~ZipWriteSession() = default;
  ZipWriteSession(const ZipWriteSession&) = delete;
  ZipWriteSession& operator=(const ZipWriteSession&) = delete;

  // Starts a new archive for `archive_path`, written beside it. Raises
  // CZipKitException (fileError) when it cannot be made there or the file at
  // the path may not be replaced (a folder, a read-only file).
  void Create(const wchar_t* archive_path);
  // Opens the archive at `archive_path` to add to it; raises like
  // Archive::OpenToAdd.
  void OpenToAdd(const wchar_t* archive_path);
  zipkit::Archive& archive() { return archive_; }
  // Writes the directory and puts a new archive in place of the path.
  // Returns the archive's path. Raises fileError when either fails (a new
  // archive is then dropped).
  std::wstring Finish();

 private:
  // Declared first, so that it goes last: the archive's file is closed before
  // an unfinished temporary file is removed.
  std::unique_ptr<FileReplacement> replacement_;
  zipkit::Archive archive_;
  std::wstring path_;
};

}  // namespace detail
}  // namespace kx
