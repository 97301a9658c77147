// CZipFileManager: the zip facade for CString callers that want feedback. It
// zips a list of files or a folder tree, and extracts all or named entries of
// an archive, through CZipArchiveManager, adding message boxes on failures
// (AfxMessageBox), a line in the error log when extraction raises, retries for
// files that cannot be opened yet, and a refusal to zip a folder into an
// archive that lies inside it.
//
// The manager keeps no state; calls from several threads share nothing in it.
// Message boxes are modal and block the calling thread until answered.
#pragma once

#include "kxkernel/afx/collections.h"
#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/zip/zip_kit_exception.h"

class KX_API CZipFileManager {
 public:
  CZipFileManager() = default;
  CZipFileManager(const CZipFileManager&) = default;
  CZipFileManager& operator=(const CZipFileManager&) = default;
  virtual ~CZipFileManager();

  // Extracts every entry below `target_folder`. On 0 from the archive
  // manager (no archive at the path) shows "解压文件<path>失败!" and returns 0.
  // Every exception raised below (a damaged archive, overlapping entries, an
  // unsupported method, a CRC mismatch, an entry name leading outside the
  // folder, a file error, an allocation failure) is caught and logged as
  // "解压文件<archive> 到 <folder> 失败！" with code 2; no message box, result
  // 0. A log that cannot be written (it may raise on a full disk) changes
  // nothing: no exception leaves the call. Otherwise 1.
  int ExtractZipFile(CString archive_path, CString target_folder);
  // As ExtractZipFile for the entries named in `names` (exact stored names
  // with '\'), without a message box on 0.
  int ExtractZipFiles(CString archive_path, CString target_folder, CStringArray& names);
  // Zips the listed files, each under its file name (without its folder),
  // into one archive kept open for the whole list: when the element at index
  // 0 is present it makes a new archive (which takes the path once complete),
  // otherwise the files are appended to the archive that stands there. A
  // missing file, and anything that is not a regular file (a FIFO, a folder),
  // is skipped (with `report` exactly 1 the message "压缩文件<path>不存在!" is
  // shown). A file that cannot be opened is tried
  // 8 times, 500 ms apart, then the call gives 0 without a message, leaving
  // the files added so far. A file the archive manager does not add shows
  // "压缩文件<path>失败!" and gives 0. An empty list gives 1 and touches
  // nothing. `ignored` is not used. Errors of the zip kit are not caught:
  // they leave as CZipKitException (for instance when index 0 is missing and
  // no archive stands at the path to add to).
  int ZipFiles(CString archive_path, CStringArray& files, int ignored, int report);
  // Zips the folder tree (see CZipArchiveManager::ZipFolder). A folder path
  // gets a trailing '\' when it lacks one; if that path occurs in the
  // archive path (case-sensitive), "注意：不能将压缩文件放在目标文件夹内" is
  // shown and the result is 0. An empty folder path raises
  // CInvalidArgException; every other failure (errors of the zip kit, a full
  // disk, an allocation failure) gives 0, and an archive that stood at the
  // path is then left as it was.
  int ZipFolder(CString archive_path, CString folder, int ignored);
};
