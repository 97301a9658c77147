// Reading an archive's central directory: the end records (zip64 included),
// every central-directory record, and the check that no two entries share
// their data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zipkit/zip_entry_names.h"
#include "zipkit/zip_file_system.h"

namespace kx {
namespace zipkit {

// One central-directory record, with the zip64 field applied. Offsets are
// positions in the file (bytes before the archive already added).
struct Entry {
  std::string raw_name;
  uint16_t version_made_by = 0;
  uint16_t flag = 0;
  uint16_t method = 0;
  uint32_t dos_time = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint32_t external_attributes = 0;
  uint64_t local_offset = 0;
  // Where the next entry's local header (or the directory) begins: the
  // entry's header and data must end before it.
  uint64_t data_limit = 0;

  unsigned Host() const { return version_made_by >> 8; }
  uint32_t UnixMode() const { return Host() == kHostUnix ? external_attributes >> 16 : 0; }
};

struct Directory {
  std::vector<Entry> entries;
  uint64_t start = 0;   // file position of the first central-directory record
  uint64_t base = 0;    // bytes in front of the archive (a prefix such as a loader)
  std::string records;  // the central-directory records as stored
  std::string comment;  // the archive comment
};

// Reads the directory of the open `file` of `file_size` bytes. Raises
// badArchive (named `archive`) when the end records or a record are missing
// or damaged, or the directory holds fewer records than its end record
// counts, and overlappingEntries when two entries' headers and data overlap
// (one local header serving several entries is how small archives expand to
// enormous sizes). `*out` is complete only when the call returns.
void ReadDirectory(fs::InputFile& file, uint64_t file_size, const std::wstring& archive,
                   Directory* out);

// Applies an extra block's zip64 field: each of the values given (size,
// compressed size, local offset, in this order) that stands at kMax32 takes
// the field's next 64-bit value. Values the field lacks stay as they are.
void ApplyZip64Field(const unsigned char* extra, size_t length, uint64_t* size,
                     uint64_t* compressed_size, uint64_t* local_offset);

}  // namespace zipkit
}  // namespace kx
