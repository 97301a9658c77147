// CZipFileManager: CZipArchiveManager with messages, logging and retries.
#include "kxkernel/zip/zip_file_manager.h"

#include <chrono>
#include <thread>

#include "kxkernel/afx/file.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/zip/zip_archive_manager.h"

namespace {

constexpr int kOpenAttempts = 8;
constexpr auto kRetryWait = std::chrono::milliseconds(500);
constexpr unsigned long kExtractErrorCode = 2;

void LogExtractFailure(const CString& archive_path, const CString& target_folder) {
  CString text;
  text.Format(L"解压文件%s 到 %s 失败！", archive_path.GetString(), target_folder.GetString());
  KXERROR::PrintInfo(text, kExtractErrorCode);
}

// Opens the file for reading, sharing it with every other opener, and takes
// its name; another program may still hold it, so it is tried again a few
// times before giving up.
bool TakeEntryName(const CString& file_path, CString* entry_name) {
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    CFile file;
    if (file.Open(file_path, CFile::modeRead | CFile::shareDenyNone)) {
      // The name without its folder; GetFileName cuts only at '\', while a
      // path may also separate its folders with '/'.
      CString name = file.GetFileName();
      *entry_name = name.Mid(name.ReverseFind(L'/') + 1);
      file.Abort();
      return true;
    }
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(kRetryWait);
  }
  return false;
}

}  // namespace

CZipFileManager::~CZipFileManager() = default;

int CZipFileManager::ExtractZipFile(CString archive_path, CString target_folder) {
  try {
    CZipArchiveManager manager;
    int result = manager.ExtractZipFile(archive_path, target_folder);
    if (result == 0) {
      AfxMessageBox(CString(L"解压文件") + archive_path + L"失败!", MB_OK);
      return 0;
    }
    return result;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  LogExtractFailure(archive_path, target_folder);
  return 0;
}

int CZipFileManager::ExtractZipFiles(CString archive_path, CString target_folder,
                                     CStringArray& names) {
  try {
    CZipArchiveManager manager;
    return manager.ExtractZipFiles(archive_path, target_folder, names);
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  LogExtractFailure(archive_path, target_folder);
  return 0;
}

int CZipFileManager::ZipFiles(CString archive_path, CStringArray& files, int ignored, int report) {
  CZipArchiveManager manager;
  for (INT_PTR i = 0; i < files.GetSize(); ++i) {
    CString file_path = files.GetAt(i);
    if (!KxKernel::Fun::CheckFile(file_path)) {
      if (report == 1) AfxMessageBox(CString(L"压缩文件") + file_path + L"不存在!", MB_OK);
      continue;
    }
    CString entry_name;
    if (!TakeEntryName(file_path, &entry_name)) return 0;
    if (!manager.ZipFile(archive_path, file_path, entry_name, i == 0 ? 0 : 1)) {
      CString text;
      text.Format(L"压缩文件%s失败!", file_path.GetString());
      AfxMessageBox(text, MB_OK);
      return 0;
    }
  }
  return 1;
}

int CZipFileManager::ZipFolder(CString archive_path, CString folder, int ignored) {
  // GetAt raises CInvalidArgException for an empty path, before anything is written.
  if (folder.GetAt(folder.GetLength() - 1) != L'\\') folder += L'\\';
  if (archive_path.Find(folder) >= 0) {
    AfxMessageBox(L"注意：不能将压缩文件放在目标文件夹内", MB_OK);
    return 0;
  }
  CZipArchiveManager manager;
  const wchar_t* unused = nullptr;
  return manager.ZipFolder(archive_path, folder, unused);
}
