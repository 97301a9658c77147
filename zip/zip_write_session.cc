// ZipWriteSession (see zip_write_session.h).
#include "zip/zip_write_session.h"

#include "kxkernel/win32/error.h"
#include "kxkernel/zip/zip_kit_exception.h"

namespace kx {
namespace detail {

namespace {

// Writes one archive in a fixed order: Create() or OpenToAdd(), additions through archive(), then
// Finish(). Only Create() sets replacement_, so its presence tells Finish() that a temporary file
// must still take the path.
[[noreturn]] void RaiseFileError(const std::wstring& path) {
  LONG error = static_cast<LONG>(GetLastError());
  throw new CZipKitException(CZipKitException::fileError, path.c_str(),
                             error != 0 ? error : ERROR_INVALID_FUNCTION);
}

}  // namespace

void ZipWriteSession::Create(const wchar_t* archive_path) {
  path_ = archive_path ? archive_path : L"";
  replacement_ = std::make_unique<FileReplacement>(CString(path_.c_str()));
  if (!replacement_->Begin()) RaiseFileError(path_);
  archive_.Create(replacement_->TempPath().GetString(), path_.c_str());
}

void ZipWriteSession::OpenToAdd(const wchar_t* archive_path) {
  path_ = archive_path ? archive_path : L"";
  archive_.OpenToAdd(archive_path);
}

std::wstring ZipWriteSession::Finish() {
  // Closing comes before Commit() so that the file put in place is already complete.
  archive_.Close();
  if (replacement_ && !replacement_->Commit()) RaiseFileError(path_);
  replacement_.reset();
  return path_;
}

}  // namespace detail
}  // namespace kx
