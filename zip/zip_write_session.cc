// ZipWriteSession (see zip_write_session.h).
#include "zip/zip_write_session.h"

namespace kx {
namespace detail {

void ZipWriteSession::Create(const wchar_t* archive_path) {
  path_ = archive_path ? archive_path : L"";
  archive_.Create(archive_path);
}

void ZipWriteSession::OpenToAdd(const wchar_t* archive_path) {
  path_ = archive_path ? archive_path : L"";
  archive_.OpenToAdd(archive_path);
}

std::wstring ZipWriteSession::Finish() {
  archive_.Close();
  return path_;
}

}  // namespace detail
}  // namespace kx
