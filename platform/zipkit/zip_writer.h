// Writing entries and the central directory of an archive: local headers,
// stored or deflated data, the directory records and the end records (with
// the zip64 records whenever an entry count, a size or an offset needs them).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zipkit/zip_file_system.h"

namespace kx {
namespace zipkit {

class ArchiveWriter {
 public:
  // Writes to `out` from file position `position` on (at positions, whatever
  // the file position is). `base` is the number
  // of bytes in front of the archive (offsets count from there); `records`
  // and `count` are the directory records of the entries already in the
  // archive, `comment` its comment. Nothing is written yet.
  ArchiveWriter(fs::OutputFile* out, const std::wstring& archive, uint64_t position, uint64_t base,
                std::string records, uint64_t count, std::string comment);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Appends one entry with the contents of `in` (open at its start), named
  // `entry_name` ('\' or '/' separators), with the file's time and read-only
  // bit from `status`; stored when `stored`, else deflated at `level`.
  // Raises fileError when `in` cannot be read (named `file`) or the archive
  // cannot be written, noMemory when deflate cannot start. After a raise the
  // entry is partly written: DropPartialEntry forgets it.
  void AddEntry(fs::InputFile& in, const fs::FileStatus& status, const std::wstring& file,
                const wchar_t* entry_name, int level, bool stored);
  // Takes back the entry that AddEntry was writing when it raised, so that the
  // next entry (or the directory) starts where it began.
  void DropPartialEntry();
  // Writes the directory and the end records and cuts the file after them.
  // Raises fileError when they cannot be written.
  void Finish();

 private:
  void Emit(const void* data, size_t size);
  void Flush();
  void WriteOrRaise(uint64_t offset, const void* data, size_t size);
  void StartDeflate(int level);

  fs::OutputFile* out_;
  std::wstring archive_;
  uint64_t base_;
  uint64_t flushed_;  // file position of the first byte in pending_
  std::vector<unsigned char> pending_;
  uint64_t entry_start_ = 0;
  std::string records_;
  uint64_t count_;
  std::string comment_;
  std::vector<unsigned char> in_buffer_, out_buffer_;
  z_stream zs_{};
  int zs_level_ = 0;
  bool zs_active_ = false;
};

}  // namespace zipkit
}  // namespace kx
