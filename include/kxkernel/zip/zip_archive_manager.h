// CZipArchiveManager: zips one file or a folder tree into an archive and
// extracts all entries, or named ones, of an archive into a folder.
//
// The manager keeps no state: each call opens the archive, does its work and
// closes it, so calls from several threads share nothing (nothing coordinates
// two calls on the same archive or target files). Archives are written with
// deflate (files under 5 bytes stored), entry names in the OEM code page when
// it holds them exactly, else in UTF-8 with the UTF-8 flag, '/' inside the
// archive and '\' as the manager sees them, each entry with the file's
// last-write time and DOS attributes; zip64 records where counts, sizes or
// offsets need them.
//
// A new archive is written beside its path and takes the path only once it
// is complete: after a failure, a file that stood at the path is unchanged
// and no temporary file remains. Adding to an archive works in place; after a
// failure the archive holds the entries completed, or, when not even their
// directory can be written, what it held before.
//
// Errors of the zip kit (an archive that cannot be opened or made, a damaged
// archive, overlapping entries, an unsupported method, a CRC mismatch, an
// encrypted entry, an entry name that would lead outside the target folder, a
// file that cannot be read or written) leave the calls as CZipKitException,
// thrown by pointer; the catcher calls Delete(). An extraction that raises
// has removed the file it was writing; the files extracted before stay.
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
  // missing), replacing files of the same names (and symbolic links standing
  // where they go). Returns 0 when the archive path names no file (or a
  // folder); 1 once every entry was extracted; raises at the first entry that
  // cannot be (a compression method other than stored or deflate, bytes
  // after the end of the compressed data, a time or attributes that could not
  // be set, and the errors above). An archive without entries gives 1.
  int ExtractZipFile(const wchar_t* archive_path, const wchar_t* target_folder);
  // As ExtractZipFile, for the entries whose stored name ('\' separators) is
  // exactly one of `names` (case-sensitive). An empty array extracts nothing.
  int ExtractZipFiles(const wchar_t* archive_path, const wchar_t* target_folder,
                      CStringArray& names);
  // Adds `file_path` under exactly `entry_name` (zlib's default level). With
  // `add` 0 a new archive replaces any file at the path (once complete);
  // otherwise the file is appended to the existing archive in place (an entry
  // of the same name is added again, not replaced). With `add` exactly 1 an archive path that names a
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
