// CZipArchiveManager: the four archive operations over the zip kit.
#include "kxkernel/zip/zip_archive_manager.h"

#include <string>

#include "kxkernel/afx/file.h"
#include "zipkit/zip_kit.h"

namespace {

using kx::zipkit::Archive;

constexpr int kFolderLevel = 1;

bool NamesFolder(const CFileStatus& status) { return (status.m_attribute & CFile::directory) != 0; }

// Extraction starts only for a path that names a file.
bool NamesArchiveFile(const wchar_t* archive_path) {
  CFileStatus status;
  return CFile::GetStatus(archive_path, status) && !NamesFolder(status);
}

bool InNames(const CString& name, const CStringArray& names) {
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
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
  if (!archive.OpenReadOnly(archive_path)) return 0;
  int count = archive.GetCount();
  for (int i = 0; i < count; ++i) {
    if (!archive.ExtractEntry(i, target_folder, kx::zipkit::kBufferSize)) break;
  }
  archive.Close();
  return 1;
}

int CZipArchiveManager::ExtractZipFiles(const wchar_t* archive_path, const wchar_t* target_folder,
                                        CStringArray& names) {
  if (!NamesArchiveFile(archive_path)) return 0;
  Archive archive;
  if (!archive.OpenReadOnly(archive_path)) return 0;
  int count = archive.GetCount();
  for (int i = 0; i < count; ++i) {
    if (!InNames(CString(archive.GetEntryName(i)), names)) continue;
    if (!archive.ExtractEntry(i, target_folder, kx::zipkit::kBufferSize)) break;
  }
  archive.Close();
  return 1;
}

int CZipArchiveManager::ZipFile(const wchar_t* archive_path, const wchar_t* file_path,
                                const wchar_t* entry_name, int add) {
  CFileStatus status;
  if (add == 1 && CFile::GetStatus(archive_path, status) && NamesFolder(status)) return 0;
  Archive archive;
  bool opened = add != 0 ? archive.OpenToAdd(archive_path) : archive.Create(archive_path);
  if (!opened) return 0;
  bool added = archive.AddFile(file_path, entry_name, kx::zipkit::kDefaultLevel, true,
                               kx::zipkit::kBufferSize);
  archive.Close();
  return added ? 1 : 0;
}

int CZipArchiveManager::ZipFolder(const wchar_t* archive_path, const wchar_t* folder,
                                  const wchar_t*& archive_file_path) {
  Archive archive;
  if (!archive.Create(archive_path)) return 0;
  kx::zipkit::NameFilter filter;
  filter.pattern = L"*.*";
  filter.inverted = false;
  filter.files_only = true;
  filter.case_sensitive = false;
  if (!archive.AddFolderFiles(folder, filter, true, kFolderLevel, true, true,
                              kx::zipkit::kBufferSize)) {
    return 0;
  }
  t_last_folder_archive = archive.Close();
  archive_file_path = t_last_folder_archive.c_str();
  return 1;
}
