// CZipFileManager: CZipArchiveManager with messages, logging and retries.
#include "kxkernel/zip/zip_file_manager.h"

#include <chrono>
#include <new>
#include <thread>

#include "kxkernel/afx/file.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/zip/zip_archive_manager.h"
#include "zip/zip_write_session.h"
#include "zipkit/zip_file_system.h"
#include "zipkit/zip_kit.h"

namespace {

constexpr int kOpenAttempts = 8;
constexpr auto kRetryWait = std::chrono::milliseconds(500);
constexpr unsigned long kExtractErrorCode = 2;

// Runs `call`; every exception it lets out (the platform's, thrown by
// pointer, an allocation failure, anything else) becomes `on_failure`.
template <class Call>
int ResultOf(Call call, int on_failure) {
  try {
    return call();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return on_failure;
}

// The log line of a failed extraction. The log itself may fail (a full disk
// makes it raise): that changes nothing for the caller.
void LogExtractFailure(const CString& archive_path, const CString& target_folder) {
  ResultOf(
      [&] {
        CString text;
        text.Format(L"解压文件%s 到 %s 失败！", archive_path.GetString(),
                    target_folder.GetString());
        return KXERROR::PrintInfo(text, kExtractErrorCode);
      },
      0);
}

// The extraction, or 0 with the log line when anything raises.
template <class Call>
int ExtractOrLog(Call call, const CString& archive_path, const CString& target_folder) {
  constexpr int kRaised = -1;
  int result = ResultOf(call, kRaised);
  if (result != kRaised) return result;
  LogExtractFailure(archive_path, target_folder);
  return 0;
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
  return ExtractOrLog(
      [&] {
        CZipArchiveManager manager;
        int result = manager.ExtractZipFile(archive_path, target_folder);
        if (result == 0) {
          AfxMessageBox(CString(L"解压文件") + archive_path + L"失败!", MB_OK);
          return 0;
        }
        return result;
      },
      archive_path, target_folder);
}

int CZipFileManager::ExtractZipFiles(CString archive_path, CString target_folder,
                                     CStringArray& names) {
  return ExtractOrLog(
      [&] {
        CZipArchiveManager manager;
        return manager.ExtractZipFiles(archive_path, target_folder, names);
      },
      archive_path, target_folder);
}

// One archive open for the whole list: the first file present makes it (a
// new archive when that is the list's first element) or adds to it.
int CZipFileManager::ZipFiles(CString archive_path, CStringArray& files, int ignored, int report) {
  kx::detail::ZipWriteSession session;
  bool open = false;
  auto stop = [&](const CString* failed_file) {
    if (open) session.Finish();  // the files added so far stay
    if (failed_file) {
      CString text;
      text.Format(L"压缩文件%s失败!", failed_file->GetString());
      AfxMessageBox(text, MB_OK);
    }
    return 0;
  };
  for (INT_PTR i = 0; i < files.GetSize(); ++i) {
    CString file_path = files.GetAt(i);
    // A FIFO, a device or a folder is no file to zip (opening a FIFO would
    // wait for a writer).
    if (!kx::zipkit::fs::IsRegularFile(file_path)) {
      if (report == 1) AfxMessageBox(CString(L"压缩文件") + file_path + L"不存在!", MB_OK);
      continue;
    }
    CString entry_name;
    if (!TakeEntryName(file_path, &entry_name)) return stop(nullptr);
    if (!open && i == 0) {
      session.Create(archive_path);
    } else if (!open) {
      CFileStatus status;
      if (CFile::GetStatus(archive_path, status) && (status.m_attribute & CFile::directory))
        return stop(&file_path);
      session.OpenToAdd(archive_path);
    }
    open = true;
    if (!session.archive().AddFile(file_path, entry_name, kx::zipkit::kDefaultLevel, true))
      return stop(&file_path);
  }
  if (open) session.Finish();
  return 1;
}

int CZipFileManager::ZipFolder(CString archive_path, CString folder, int ignored) {
  // GetAt raises CInvalidArgException for an empty path, before anything is written.
  if (folder.GetAt(folder.GetLength() - 1) != L'\\') folder += L'\\';
  if (archive_path.Find(folder) >= 0) {
    AfxMessageBox(L"注意：不能将压缩文件放在目标文件夹内", MB_OK);
    return 0;
  }
  return ResultOf(
      [&] {
        CZipArchiveManager manager;
        const wchar_t* unused = nullptr;
        return manager.ZipFolder(archive_path, folder, unused);
      },
      0);
}
