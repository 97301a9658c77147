// CZipArchiveManager: the four archive operations over the zip kit.
#include "kxkernel/zip/zip_archive_manager.h"

#include <string>

#include "kxkernel/afx/file.h"
#include "zip/zip_write_session.h"
#include "zipkit/zip_kit.h"

namespace {

using kx::detail::ZipWriteSession;
using kx::zipkit::Archive;

// Extracts and writes zip archives through the kit's Archive. The two extract calls first check
// that the path names a file, then walk the entries by index. The two write calls work through a
// ZipWriteSession and end with Finish(), which closes the archive and gives a new one its path. A
// refused path or a file that was not added returns 0, while the session's file errors leave as
// exceptions.
constexpr int kFolderLevel = 1;

bool NamesFolder(const CFileStatus& status) { return (status.m_attribute & CFile::directory) != 0; }

// Extraction starts only for a path that names a file.
bool NamesArchiveFile(const wchar_t* archive_path) {
  CFileStatus status;
  return CFile::GetStatus(archive_path, status) && !NamesFolder(status);
}

bool InNames(const CString& name, const CStringArray& names) {
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    // Compare is case-sensitive and takes the whole name, so "A.txt" does not select "a.txt".
    if (name.Compare(names.GetAt(i)) == 0) return true;
  }
  return false;
}

// The ZipFolder out-parameter needs text that outlives the call; each thread
// keeps its own copy.
thread_local std::wstring t_last_folder_archive;

}  // namespace

CZipArchiveManager::~CZipArchiveManager() = default;

int CZipArchiveManager::ExtractZipFile(const wchar_t* archive_path, const wchar_t* target_folder) {
  if (!NamesArchiveFile(archive_path)) return 0;
  Archive archive;
  archive.OpenReadOnly(archive_path);
  int count = archive.GetCount();
  for (int i = 0; i < count; ++i) archive.ExtractEntry(i, target_folder, kx::zipkit::kBufferSize);
  archive.Close();
  return 1;
}

int CZipArchiveManager::ExtractZipFiles(const wchar_t* archive_path, const wchar_t* target_folder,
                                        CStringArray& names) {
  if (!NamesArchiveFile(archive_path)) return 0;
  Archive archive;
  archive.OpenReadOnly(archive_path);
  int count = archive.GetCount();
  for (int i = 0; i < count; ++i) {
    // The loop follows the archive, not the list: a name listed twice extracts its entry once, and
    // a name without an entry is passed over with the result still 1.
    if (!InNames(CString(archive.GetEntryName(i)), names)) continue;
    archive.ExtractEntry(i, target_folder, kx::zipkit::kBufferSize);
  }
  archive.Close();
  return 1;
}

int CZipArchiveManager::ZipFile(const wchar_t* archive_path, const wchar_t* file_path,
                                const wchar_t* entry_name, int add) {
  CFileStatus status;
  if (add == 1 && CFile::GetStatus(archive_path, status) && NamesFolder(status)) return 0;
  ZipWriteSession session;
  if (add != 0) {
    session.OpenToAdd(archive_path);
  } else {
    session.Create(archive_path);
  }
  bool added = session.archive().AddFile(file_path, entry_name, kx::zipkit::kDefaultLevel, true);
  // Finish runs even when AddFile returned false, so the archive is still closed and a new one
  // still takes its path; the return value tells only whether the file went in.
  session.Finish();
  return added ? 1 : 0;
}

int CZipArchiveManager::ZipFolder(const wchar_t* archive_path, const wchar_t* folder,
                                  const wchar_t*& archive_file_path) {
  ZipWriteSession session;
  session.Create(archive_path);
  kx::zipkit::NameFilter filter;
  filter.pattern = L"*.*";
  filter.inverted = false;
  filter.files_only = true;
  filter.case_sensitive = false;
  session.archive().AddFolderFiles(folder, filter, true, kFolderLevel, true, true);
  // The pointer handed out below stays valid until the same thread calls ZipFolder again, which
  // overwrites this text.
  t_last_folder_archive = session.Finish();
  archive_file_path = t_last_folder_archive.c_str();
  return 1;
}
