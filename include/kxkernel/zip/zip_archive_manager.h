// CZipArchiveManager: zips one file or a folder tree into an archive and
// extracts all entries, or named ones, of an archive into a folder.
//
// The manager keeps no state: each call opens the archive, does its work and
// closes it, so calls from several threads share nothing (nothing coordinates
// two calls on the same archive or target files). Archives are written with
// deflate (files under 5 bytes stored), entry names in the OEM code page with
// '/' inside the archive and '\' as the manager sees them, each entry with the
// file's last-write time and DOS attributes.
//
// Errors of the zip kit (an archive that cannot be opened or made, a damaged
// archive, a CRC mismatch, an encrypted entry, an entry name that would lead
// outside the target folder, a file that cannot be read or written) leave the
// calls as CZipKitException, thrown by pointer; the catcher calls Delete().
#pragma once

#include "kxkernel/afx/collections.h"
#include "kxkernel/export.h"
#include "kxkernel/zip/zip_kit_exception.h"

class KX_API CZipArchiveManager {
 public:
  CZipArchiveManager() = default;
  CZipArchiveManager(const CZipArchiveManager&) = default;
  CZipArchiveManager& operator=(const CZipArchiveManager&) = default;
  virtual ~CZipArchiveManager();

  // Extracts every entry, in directory order, below `target_folder` (made if
  // missing), replacing files of the same names. Returns 0 when the archive
  // path names no file (or a folder); 1 once the archive was opened and
  // closed, also when extraction stopped at an entry it could not extract
  // (a compression method other than stored or deflate, bytes after the end
  // of the compressed data, a time or attributes that could not be set).
  int ExtractZipFile(const wchar_t* archive_path, const wchar_t* target_folder);
  // As ExtractZipFile, for the entries whose stored name ('\' separators) is
  // exactly one of `names` (case-sensitive). An empty array extracts nothing.
  int ExtractZipFiles(const wchar_t* archive_path, const wchar_t* target_folder,
                      CStringArray& names);
  // Adds `file_path` under exactly `entry_name` (zlib's default level). With
  // `add` 0 a new archive replaces any file at the path; otherwise the file is
  // appended to the existing archive (an entry of the same name is added
  // again, not replaced). With `add` exactly 1 an archive path that names a
  // folder gives 0. Returns 1 when the file was added.
  int ZipFile(const wchar_t* archive_path, const wchar_t* file_path, const wchar_t* entry_name,
              int add);
  // Makes a new archive of every file below `folder` whose name holds a '.'
  // (pattern "*.*"), walking breadth-first, each under its path relative to
  // the folder, at deflate level 1; empty folders get no entry. Returns 1 and
  // sets `archive_file_path` to this thread's copy of the archive path (valid
  // until this thread's next ZipFolder call); on 0 the out-parameter is left
  // unchanged. An archive path inside the folder is not refused here.
  int ZipFolder(const wchar_t* archive_path, const wchar_t* folder,
                const wchar_t*& archive_file_path);
};
