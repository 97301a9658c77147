// The file-system side of the zip kit: reading archives and the files to add,
// writing archives and the extracted files and folders, and listing a folder
// for the walk.
//
// What the kit relies on:
// - Paths are library paths ('\' separators); names cross the system as
//   system_path.h describes. A path with a drive letter names nothing here.
// - Every function that answers bool returns false on failure and leaves the
//   Win32 error code for GetLastError; nothing here raises.
// - Times are DOS date/time words (date in the high 16 bits) in local time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx {
namespace zipkit {
namespace fs {

// What tells one file from another, whatever path names it.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};
// False when nothing exists at the path.
bool GetFileId(const wchar_t* path, FileId* id);
// Whether the path names a regular file (links followed); FIFOs, sockets,
// devices and folders are not.
bool IsRegularFile(const wchar_t* path);

struct FileStatus {
  FileId id;
  uint64_t size = 0;
  uint32_t dos_time = 0;   // last-write time
  bool read_only = false;  // nobody may write it (no write bit in its mode)
};

// A regular file opened for reading.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fails for anything but a regular file (ERROR_ACCESS_DENIED for folders).
  bool Open(const wchar_t* path, FileStatus* status);
  // Bytes read (0 at the end of the file), or -1 on a read error.
  long long Read(void* buffer, size_t size);
  // Reads at an absolute position without moving the file position: the
  // bytes read (fewer only at the end of the file), or -1 on a read error.
  long long ReadAt(uint64_t offset, void* buffer, size_t size);
  void Close();

 private:
  int fd_ = -1;
};

// A file made or truncated for writing, or an existing one opened in place.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes the file if Finish, Close or Discard was not reached
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the file or truncates it. What stands at the path and is neither
  // a regular file nor a folder (a symbolic link, a FIFO) is removed first,
  // so the new file replaces it and nothing is written through a link.
  bool Create(const wchar_t* path);
  // Opens an existing regular file for writing without truncating it; a
  // read-only file (no write bit in its mode) is refused with
  // ERROR_ACCESS_DENIED.
  bool OpenExisting(const wchar_t* path);
  // Writes at the file position, which moves past the bytes.
  bool Write(const void* data, size_t size);
  // Writes at an absolute position; the file position stays.
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Sets the file's length.
  bool Truncate(uint64_t length);
  // Closes the file; false when the system reports a failure of the writes.
  bool Close();
  // Closes the file and removes it (a file that could not be completed).
  void Discard();
  // Sets the last-write time and the permissions, then closes the file. With
  // `has_mode` the permission bits of `mode` (rwx of owner, group and others)
  // are applied; otherwise `read_only` takes the write bits away.
  bool Finish(uint32_t dos_time, bool has_mode, uint32_t mode, bool read_only);

 private:
  int fd_ = -1;
  std::string path_;  // the system path, for Discard
};

// Makes the folder and every missing parent; true when it exists afterwards.
bool MakeFolders(const wchar_t* path);
// Makes the folders of `relative` ('\' separators) below the existing folder
// `base`. A symbolic link where a folder of `relative` belongs is replaced by
// a real folder, so nothing below `base` is reached through a link.
bool MakeFoldersBelow(const wchar_t* base, const std::wstring& relative);
// The folder's last-write time and, with `has_mode`, its permission bits (the
// owner always keeps full access, so later entries can still be written).
bool SetFolderTimeAndMode(const wchar_t* path, uint32_t dos_time, bool has_mode, uint32_t mode);

enum class EntryKind { kFile, kFolder, kLinkedFolder, kOther };
struct FolderEntry {
  std::wstring name;
  EntryKind kind;
};
// The folder's entries in the order the system lists them, "." and ".."
// left out, hidden files included. Links are followed to tell files from
// folders; a link to a folder is reported as kLinkedFolder.
bool ListFolder(const wchar_t* path, std::vector<FolderEntry>* entries);

}  // namespace fs
}  // namespace zipkit
}  // namespace kx
