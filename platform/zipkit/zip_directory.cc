// Reading the central directory (see zip_directory.h).
#include "zipkit/zip_directory.h"

#include <algorithm>
#include <numeric>

#include "kxkernel/zip/zip_kit_exception.h"
#include "zipkit/zip_format.h"

namespace kx {
namespace zipkit {

namespace {

[[noreturn]] void RaiseBad(const std::wstring& archive) {
  throw new CZipKitException(CZipKitException::badArchive, archive.c_str());
}

bool ReadExactly(fs::InputFile& file, uint64_t offset, void* out, size_t size) {
  return file.ReadAt(offset, out, size) == static_cast<long long>(size);
}

// What the end records say.
struct EndRecords {
  uint64_t position = 0;  // where the directory ends: the first end record
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  bool zip64 = false;
  std::string comment;
};

// Finds the end record by searching back from the end of the file (it is
// followed by at most a 65,535-byte comment), then the zip64 end record that
// a locator just before it points to.
EndRecords FindEndRecords(fs::InputFile& file, uint64_t file_size, const std::wstring& archive) {
  if (file_size < kEndSize) RaiseBad(archive);
  uint64_t window = std::min<uint64_t>(file_size, kEndSize + kMaxCommentSize);
  std::string tail(static_cast<size_t>(window), '\0');
  uint64_t tail_start = file_size - window;
  if (!ReadExactly(file, tail_start, &tail[0], tail.size())) RaiseBad(archive);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(tail.data());
  size_t at = tail.size() - kEndSize + 1;
  do {
    if (at-- == 0) RaiseBad(archive);
  } while (Get32(bytes + at) != kEndSignature);

  const unsigned char* end = bytes + at;
  EndRecords r;
  r.position = tail_start + at;
  uint16_t disk = Get16(end + 4), directory_disk = Get16(end + 6);
  uint16_t on_disk = Get16(end + 8);
  r.count = Get16(end + 10);
  r.size = Get32(end + 12);
  r.offset = Get32(end + 16);
  size_t comment_length = std::min<size_t>(Get16(end + 20), tail.size() - at - kEndSize);
  r.comment.assign(tail, at + kEndSize, comment_length);

  unsigned char locator[kZip64LocatorSize];
  if (r.position >= kZip64LocatorSize &&
      ReadExactly(file, r.position - kZip64LocatorSize, locator, sizeof locator) &&
      Get32(locator) == kZip64LocatorSignature) {
    // The locator's offset counts from the archive's start; with bytes in
    // front of it the record sits right before the locator instead.
    unsigned char record[kZip64EndSize];
    uint64_t candidates[] = {Get64(locator + 8),
                             r.position - kZip64LocatorSize -
                                 std::min<uint64_t>(r.position - kZip64LocatorSize, kZip64EndSize)};
    for (uint64_t where : candidates) {
      if (where + kZip64EndSize > r.position - kZip64LocatorSize) continue;
      if (!ReadExactly(file, where, record, sizeof record) || Get32(record) != kZip64EndSignature) {
        continue;
      }
      disk = static_cast<uint16_t>(Get32(record + 16) != 0);
      directory_disk = static_cast<uint16_t>(Get32(record + 20) != 0);
      r.count = Get64(record + 32);
      on_disk = static_cast<uint16_t>(Get64(record + 24) == r.count ? 0 : 1);
      r.size = Get64(record + 40);
      r.offset = Get64(record + 48);
      r.position = where;
      r.zip64 = true;
      break;
    }
  }
  // Archives that span several disks are not read.
  if (disk != 0 || directory_disk != 0) RaiseBad(archive);
  if (!r.zip64 && on_disk != r.count) RaiseBad(archive);
  if (r.zip64 && on_disk != 0) RaiseBad(archive);
  return r;
}

// Refuses entries whose local header and data (at least their fixed header
// and compressed bytes) reach into the next entry or the directory, and
// records for each entry where its room ends.
void CheckNoOverlap(Directory* d, const std::wstring& archive) {
  std::vector<size_t> order(d->entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return d->entries[a].local_offset < d->entries[b].local_offset;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    Entry& e = d->entries[order[i]];
    e.data_limit = i + 1 < order.size() ? d->entries[order[i + 1]].local_offset : d->start;
    uint64_t room = e.data_limit >= e.local_offset ? e.data_limit - e.local_offset : 0;
    if (room < kLocalHeaderSize || room - kLocalHeaderSize < e.compressed_size) {
      throw new CZipKitException(CZipKitException::overlappingEntries, archive.c_str());
    }
  }
}

// Reads the directory record at `*at` of the `length` bytes at `p` and moves
// past it. False, with `*at` unchanged, when no whole record stands there or
// its local header lies beyond the file. The local offset comes out as a
// file position (`base` added).
bool NextRecord(const unsigned char* p, size_t length, uint64_t base, uint64_t file_size,
                size_t* at, Entry* e) {
  if (length - *at < kCentralHeaderSize || Get32(p + *at) != kCentralHeaderSignature) return false;
  const unsigned char* h = p + *at;
  size_t name_length = Get16(h + 28), extra_length = Get16(h + 30);
  size_t record = kCentralHeaderSize + name_length + extra_length + Get16(h + 32);
  if (length - *at < record) return false;
  e->version_made_by = Get16(h + 4);
  e->flag = Get16(h + 8);
  e->method = Get16(h + 10);
  e->dos_time = Get32(h + 12);
  e->crc = Get32(h + 16);
  e->compressed_size = Get32(h + 20);
  e->size = Get32(h + 24);
  e->external_attributes = Get32(h + 38);
  e->local_offset = Get32(h + 42);
  e->raw_name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_length);
  ApplyZip64Field(h + kCentralHeaderSize + name_length, extra_length, &e->size, &e->compressed_size,
                  &e->local_offset);
  if (e->local_offset > file_size - base) return false;
  e->local_offset += base;
  *at += record;
  return true;
}

}  // namespace

void ApplyZip64Field(const unsigned char* extra, size_t length, uint64_t* size,
                     uint64_t* compressed_size, uint64_t* local_offset) {
  for (size_t pos = 0; pos + 4 <= length;) {
    uint16_t id = Get16(extra + pos);
    size_t field = Get16(extra + pos + 2);
    const unsigned char* data = extra + pos + 4;
    if (pos + 4 + field > length) return;
    if (id == kZip64ExtraId) {
      size_t at = 0;
      for (uint64_t* value : {size, compressed_size, local_offset}) {
        if (!value || *value != kMax32) continue;
        if (at + 8 > field) return;
        *value = Get64(data + at);
        at += 8;
      }
      return;
    }
    pos += 4 + field;
  }
}

void ReadDirectory(fs::InputFile& file, uint64_t file_size, const std::wstring& archive,
                   Directory* out) {
  EndRecords end = FindEndRecords(file, file_size, archive);
  // The directory ends where the end records begin; what lies in front of
  // the stated offset is a prefix that every offset skips.
  if (end.offset > end.position || end.size > end.position - end.offset) RaiseBad(archive);
  Directory d;
  d.base = end.position - end.offset - end.size;
  d.start = d.base + end.offset;
  d.comment = end.comment;
  // Each record takes at least kCentralHeaderSize bytes: a count that cannot
  // fit is refused before anything is reserved for it.
  if (end.count > end.size / kCentralHeaderSize) RaiseBad(archive);
  d.records.assign(static_cast<size_t>(end.size), '\0');
  if (!ReadExactly(file, d.start, &d.records[0], d.records.size())) RaiseBad(archive);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(d.records.data());
  size_t at = 0, length = d.records.size();
  d.entries.reserve(static_cast<size_t>(end.count));
  for (uint64_t i = 0; i < end.count; ++i) {
    Entry e;
    if (!NextRecord(p, length, d.base, file_size, &at, &e)) RaiseBad(archive);
    d.entries.push_back(std::move(e));
  }
  // Without zip64 records the 16-bit count may have wrapped, or stopped at
  // 0xFFFF (writers that lack those records): further records in the
  // directory are taken when the count they make agrees with it.
  if (!end.zip64) {
    size_t more_at = at;
    std::vector<Entry> more;
    for (Entry e; NextRecord(p, length, d.base, file_size, &more_at, &e);) more.push_back(e);
    uint64_t total = end.count + more.size();
    if (!more.empty() && (end.count == kMax16 || total % (kMax16 + 1) == end.count)) {
      d.entries.insert(d.entries.end(), more.begin(), more.end());
      at = more_at;
    }
  }
  d.records.resize(at);
  CheckNoOverlap(&d, archive);
  *out = std::move(d);
}

}  // namespace zipkit
}  // namespace kx
