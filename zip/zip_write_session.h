// One archive written by the zip managers. A new archive is made beside its
// path and takes the path only once it is complete, so a failure leaves
// what stood there before; an existing archive is added to in place, so
// adding files one call at a time costs no more than the files themselves
// (see Archive::OpenToAdd for what a failure then leaves).
#pragma once

#include <string>

#include "zipkit/zip_kit.h"

namespace kx {
namespace detail {

class ZipWriteSession {
 public:
  ZipWriteSession() = default;
  // Unfinished: a new archive is dropped, an archive added to is closed
  // with the entries completed.
  ~ZipWriteSession() = default;
  ZipWriteSession(const ZipWriteSession&) = delete;
  ZipWriteSession& operator=(const ZipWriteSession&) = delete;

  // Starts a new archive for `archive_path`. Raises CZipKitException
  // (fileError) when it cannot be made there.
  void Create(const wchar_t* archive_path);
  // Opens the archive at `archive_path` to add to it; raises like
  // Archive::OpenToAdd.
  void OpenToAdd(const wchar_t* archive_path);
  zipkit::Archive& archive() { return archive_; }
  // Writes the directory and puts a new archive in place. Returns the
  // archive's path. Raises fileError when either fails.
  std::wstring Finish();

 private:
  zipkit::Archive archive_;
  std::wstring path_;
};

}  // namespace detail
}  // namespace kx
