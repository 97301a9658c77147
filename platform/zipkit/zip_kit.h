// The zip kit: the archive operations the two zip managers are built on: its
// own reader and writer of the archive format, over zlib (deflate).
//
// What the library relies on:
// - One Archive object works on one archive at a time and serves one thread.
//   Every failure of the archive format or of the file system raises a
//   CZipKitException (thrown by pointer); functions that answer bool return
//   false only for the "not done" outcomes that they name.
// - Entry names cross this interface with '\' as separator; inside the archive
//   '/' is used. Entries are marked as made on MS-DOS; a name is written in the
//   OEM code page (GetOEMCP) when that holds it exactly, else in UTF-8 with the
//   UTF-8 flag. Reading, a name is UTF-8 when the entry was made on Unix, Mac
//   OS or OS X or carries the UTF-8 flag, and OEM code page text otherwise.
// - Archives of any size are read and written: the zip64 records are written
//   whenever an entry count (65,535 or more), a size or an offset needs them.
// - An archive whose entries overlap (one local header or its data serving
//   several entries) is refused as a whole, before anything is extracted.
// - Written entries carry the file's last-write time (DOS form, local time)
//   and its DOS attributes (here: the read-only bit, from the file's mode).
//   Extracted files get the stored time, and the stored mode bits when the
//   entry was made on Unix, else the stored read-only bit.
// - Extraction never writes outside the target folder: a drive part and
//   leading separators of a stored name are dropped, a name with a ".."
//   component raises unsafeEntryName, and a symbolic-link entry becomes a
//   regular file that holds the link text.
//   A symbolic link standing in the target where a file or folder of an entry
//   goes is replaced, never followed. A file whose extraction fails is
//   removed; the files extracted before it stay.
// - Files shorter than kSmallFileLimit bytes are stored (method 0) when the
//   small-file rule is asked for; others are deflated at the level given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kxkernel/zip/zip_kit_exception.h"

namespace kx {
namespace zipkit {

constexpr size_t kBufferSize = 65536;    // read and write steps of file data
constexpr uint64_t kSmallFileLimit = 5;  // files shorter than this are stored
constexpr int kDefaultLevel = -1;        // zlib's default level (6)

// Which names of a folder walk are taken. The pattern uses '*' (any run of
// characters), '?' (one character); every other character matches only
// itself, so "*.*" needs a '.' in the name. Case-insensitive filters compare
// lower-cased names with a lower-cased pattern.
struct NameFilter {
  std::wstring pattern = L"*";
  bool inverted = false;   // take the names that do not match
  bool files_only = true;  // folders are walked whatever the filter says
  bool case_sensitive = false;

  bool Accepts(const std::wstring& name) const;
};

// Wildcard match of the whole name (no case folding).
bool MatchWildcard(const wchar_t* pattern, const wchar_t* name);

class Archive {
 public:
  Archive();
  // An archive still open is closed here, so nothing is left half-written:
  // entries added so far get their central directory.
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens an existing archive for reading and reads its central directory.
  // Raises fileError when the file cannot be opened, badArchive when it is
  // not a readable archive, overlappingEntries when its entries overlap.
  // Returns true.
  bool OpenReadOnly(const wchar_t* path);
  // Makes a new, empty archive, replacing any file at the path. The file at
  // `replaced_path` (the archive that this one is to replace, when it is
  // written elsewhere first) is never added either. Raises fileError when
  // the file cannot be made. Returns true.
  bool Create(const wchar_t* path, const wchar_t* replaced_path = nullptr);
  // Opens an existing archive so that new entries follow the existing ones
  // (in place: they are written over the old directory, and the directory
  // then follows them). Raises fileError or badArchive like OpenReadOnly.
  // When adding fails (AddFile or Close raises), the entry being written is
  // taken back and the directory is written for the entries completed; if
  // even that cannot be written, the old directory is put back, so the
  // archive holds what it held before the open. Returns true.
  bool OpenToAdd(const wchar_t* path);

  // Number of entries of an archive open for reading, in central-directory
  // order; 0 otherwise.
  int GetCount() const;
  // The decoded name of entry `index` with '\' separators (empty for an index
  // out of range).
  std::wstring GetEntryName(int index) const;
  // Extracts entry `index` below `target_folder` with its stored path.
  // Returns true; false only for an index out of range or no archive open for
  // reading. Raises unsupportedMethod (having written nothing) for a method
  // other than stored or deflate, badEntryData for damaged data or bytes after
  // the end of the deflate stream, badCrc, encryptedEntry, unsafeEntryName,
  // badArchive for a damaged local header, and fileError for a file system
  // failure (also for an entry that would overwrite the archive itself, and
  // when the time or permissions cannot be set).
  bool ExtractEntry(int index, const wchar_t* target_folder, size_t buffer_size = kBufferSize);

  // Appends `file_path` under exactly `entry_name` ('\' or '/' separators).
  // Raises fileError when the file cannot be read. Returns true, or false
  // (adding nothing) when the file is the archive itself.
  bool AddFile(const wchar_t* file_path, const wchar_t* entry_name, int level,
               bool small_file_rule);
  // Walks `folder_path` breadth-first (the folder's own entries in the order
  // the system lists them, then each subfolder in the order found), and
  // appends every regular file that the filter accepts, under its path
  // relative to the folder when `strip_folder_path` is set (else under its
  // path without a leading separator). Linked folders are not descended, so
  // a link cycle cannot make the walk endless, and the archive's own file
  // (when it lies in the folder) is passed over. Returns true once every
  // accepted file was added; raises as AddFile does.
  bool AddFolderFiles(const wchar_t* folder_path, const NameFilter& filter, bool recurse, int level,
                      bool strip_folder_path, bool small_file_rule);

  // Closes the archive; an archive open for writing gets its central
  // directory. Returns the archive's path as it was opened (empty when no
  // archive was open). Raises fileError when the directory cannot be written
  // (an archive being added to then holds what it held before the open).
  std::wstring Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zipkit
}  // namespace kx
