// The zip kit's archive object over minizip (see zip_kit.h).
//
// Reading goes through minizip's raw mode (or, for entries whose sizes only
// the zip64 field holds, through the kit's own reader): the kit inflates each entry itself,
// so it can check the data the way the archive states it (size, CRC-32, no
// bytes after the end of the deflate stream) instead of trusting the local
// header alone.
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <memory>
#include <vector>

#include "kxkernel/win32/error.h"
#include "zipkit/zip_entry_names.h"
#include "zipkit/zip_file_system.h"
#include "zipkit/zip_kit.h"

namespace kx {
namespace zipkit {

namespace {

// "Version made by": MS-DOS host, format version 2.0.
constexpr uLong kVersionMadeBy = (kHostMsDos << 8) | 20;
constexpr uint32_t kDosReadOnly = 0x01, kDosFolder = 0x10;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixFolder = 0040000, kUnixLink = 0120000;
constexpr uint64_t kZip64Limit = 0xFFFFFFFFull;

[[noreturn]] void Raise(int cause, const std::wstring& name, LONG os_error = 0) {
  throw new CZipKitException(cause, name.c_str(), os_error);
}

[[noreturn]] void RaiseFileError(const std::wstring& name) {
  LONG error = static_cast<LONG>(GetLastError());
  Raise(CZipKitException::fileError, name, error != 0 ? error : ERROR_INVALID_FUNCTION);
}

std::string SystemPathOrRaise(const wchar_t* path) {
  std::string system_path;
  if (!fs::SystemPath(path, &system_path)) RaiseFileError(path ? path : L"");
  return system_path;
}

// Before minizip opens an existing archive: a missing or unreadable file is a
// file error, so that only a failure of minizip itself means a bad archive.
void CheckReadable(const wchar_t* path) {
  fs::InputFile probe;
  fs::FileStatus status;
  if (!probe.Open(path, &status)) RaiseFileError(path);
}

struct Entry {
  unz64_file_pos position;
  std::string raw_name;
  uint16_t version_made_by;
  uint16_t flag;
  uint16_t method;
  uint32_t dos_time;
  uint32_t crc;
  uint64_t compressed_size;
  uint64_t size;
  uint32_t external_attributes;
  // Where the entry's central-directory record starts, and whether its sizes
  // came from its zip64 field (the reader below then reads it without minizip).
  uint64_t central_offset;
  bool zip64_sizes;

  unsigned Host() const { return version_made_by >> 8; }
  uint32_t UnixMode() const { return Host() == kHostUnix ? external_attributes >> 16 : 0; }
};

// Joins a folder and a relative path with one '\', whatever separators the
// folder ends in.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& relative) {
  std::wstring out = folder;
  while (!out.empty() && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  out += L'\\';
  out += relative;
  return out;
}

std::wstring ParentOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Read64(const unsigned char* p) {
  return static_cast<uint64_t>(Read32(p)) | (static_cast<uint64_t>(Read32(p + 4)) << 32);
}

// The zip64 extended-information field of an extra block holds, in this order
// and each only when its 32-bit header field is 0xFFFFFFFF, the uncompressed
// size, the compressed size and the local header's offset. The installed
// minizip reads it only where `unsigned long` is 32 bits wide, so the kit reads
// it itself. Fields not marked keep their values.
void ApplyZip64Field(const unsigned char* extra, size_t length, uint64_t* size,
                     uint64_t* compressed_size, uint64_t* local_offset) {
  for (size_t pos = 0; pos + 4 <= length;) {
    uint16_t id = Read16(extra + pos);
    size_t field = Read16(extra + pos + 2);
    const unsigned char* data = extra + pos + 4;
    if (pos + 4 + field > length) return;
    if (id == 0x0001) {
      size_t at = 0;
      for (uint64_t* value : {size, compressed_size, local_offset}) {
        if (!value || *value != kZip64Limit) continue;
        if (at + 8 > field) return;
        *value = Read64(data + at);
        at += 8;
      }
      return;
    }
    pos += 4 + field;
  }
}

// Reads the raw data of an entry whose sizes live in its zip64 field, straight
// from the archive file: minizip refuses such entries on this platform. The
// local header is found through the entry's central-directory record.
class Zip64EntryReader {
 public:
  Zip64EntryReader(const std::wstring& archive, const Entry& entry, const std::wstring& name) {
    fs::FileStatus status;
    if (!file_.Open(archive.c_str(), &status)) RaiseFileError(archive);
    unsigned char header[46];
    if (!ReadAt(entry.central_offset, header, sizeof header) || Read32(header) != 0x02014b50)
      Raise(CZipKitException::badArchive, name);
    std::vector<unsigned char> extra(Read16(header + 30));
    uint64_t size = Read32(header + 24), compressed = Read32(header + 20);
    uint64_t local = Read32(header + 42);
    if (!ReadAt(entry.central_offset + 46 + Read16(header + 28), extra.data(), extra.size()))
      Raise(CZipKitException::badArchive, name);
    ApplyZip64Field(extra.data(), extra.size(), &size, &compressed, &local);
    unsigned char local_header[30];
    if (!ReadAt(local, local_header, sizeof local_header) || Read32(local_header) != 0x04034b50)
      Raise(CZipKitException::badArchive, name);
    if (!file_.Seek(local + 30 + Read16(local_header + 26) + Read16(local_header + 28)))
      Raise(CZipKitException::badArchive, name);
    left_ = compressed;
  }
  int operator()(unsigned char* buffer, unsigned capacity) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, left_));
    if (want == 0) return 0;
    long long n = file_.Read(buffer, want);
    if (n <= 0) return n == 0 ? 0 : -1;
    left_ -= static_cast<uint64_t>(n);
    return static_cast<int>(n);
  }

 private:
  bool ReadAt(uint64_t offset, unsigned char* out, size_t n) {
    if (!file_.Seek(offset)) return false;
    size_t done = 0;
    while (done < n) {
      long long got = file_.Read(out + done, n - done);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  fs::InputFile file_;
  uint64_t left_ = 0;
};

// Writes the data of the open entry (raw mode) to `out`, checking it against
// the central directory. Returns false when compressed bytes follow the end
// of the deflate stream.
template <class ReadRaw>
bool CopyEntryData(ReadRaw read_raw, const Entry& entry, const std::wstring& name,
                   fs::OutputFile* out, const std::wstring& out_path,
                   std::vector<unsigned char>& in, std::vector<unsigned char>& decoded) {
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  bool deflated = entry.method == Z_DEFLATED, ended = !deflated, leftover = false;
  auto emit = [&](const unsigned char* data, size_t size) {
    total += size;
    if (total > entry.size) Raise(CZipKitException::badEntryData, name);
    crc = crc32_z(crc, data, size);
    if (!out->Write(data, size)) RaiseFileError(out_path);
  };

  z_stream zs{};
  if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) Raise(CZipKitException::noMemory, name);
  struct StreamEnd {
    z_stream* zs;
    bool active;
    ~StreamEnd() {
      if (active) inflateEnd(zs);
    }
  } stream_end{&zs, deflated};

  for (;;) {
    int n = read_raw(in.data(), static_cast<unsigned>(in.size()));
    if (n < 0) Raise(CZipKitException::badArchive, name);
    if (n == 0) break;
    if (!deflated) {
      emit(in.data(), static_cast<size_t>(n));
      continue;
    }
    if (ended) {
      leftover = true;
      break;
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = decoded.data();
      zs.avail_out = static_cast<uInt>(decoded.size());
      int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        Raise(rc == Z_MEM_ERROR ? CZipKitException::noMemory : CZipKitException::badEntryData,
              name);
      }
      emit(decoded.data(), decoded.size() - zs.avail_out);
      // Keep calling while output was full: zlib may hold more for us.
    } while (!ended && (zs.avail_in > 0 || zs.avail_out == 0));
    if (ended && zs.avail_in > 0) leftover = true;
  }
  if (!ended || total != entry.size) Raise(CZipKitException::badEntryData, name);
  if (static_cast<uint32_t>(crc) != entry.crc) Raise(CZipKitException::badCrc, name);
  return !leftover;
}

}  // namespace

bool MatchWildcard(const wchar_t* pattern, const wchar_t* name) {
  // Greedy match with one backtrack point: the last '*' seen.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == L'\0';
}

bool NameFilter::Accepts(const std::wstring& name) const {
  bool match;
  if (case_sensitive) {
    match = MatchWildcard(pattern.c_str(), name.c_str());
  } else {
    std::wstring p = pattern, n = name;
    for (wchar_t& c : p) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    for (wchar_t& c : n) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    match = MatchWildcard(p.c_str(), n.c_str());
  }
  return match != inverted;
}

struct Archive::State {
  std::wstring path;
  unzFile unz = nullptr;
  zipFile zip = nullptr;
  std::vector<Entry> entries;
  // The archive's own file: never read as input nor written over.
  bool have_id = false;
  fs::FileId id;
  // Scratch buffers of the data steps, kept across entries.
  std::vector<unsigned char> buffer, second_buffer;
  // The folder that the last extracted file went to, known to exist.
  std::wstring last_parent;

  std::vector<unsigned char>& Buffer(size_t size) {
    if (buffer.size() != size) buffer.assign(size, 0);
    return buffer;
  }
  std::vector<unsigned char>& SecondBuffer(size_t size) {
    if (second_buffer.size() != size) second_buffer.assign(size, 0);
    return second_buffer;
  }

  // Releases minizip's handles; a written archive gets its directory.
  int Release() {
    int rc = ZIP_OK;
    if (unz) unzClose(unz);
    if (zip) rc = zipClose(zip, nullptr);
    unz = nullptr;
    zip = nullptr;
    entries.clear();
    last_parent.clear();
    have_id = false;
    return rc;
  }
};

Archive::Archive() : state_(new State) {}

Archive::~Archive() { state_->Release(); }

bool Archive::OpenReadOnly(const wchar_t* path) {
  state_->Release();
  std::wstring name(path ? path : L"");
  std::string system_path = SystemPathOrRaise(path);
  CheckReadable(path);
  unzFile unz = unzOpen64(system_path.c_str());
  if (!unz) Raise(CZipKitException::badArchive, name);
  state_->unz = unz;
  state_->path = name;
  state_->have_id = fs::GetFileId(path, &state_->id);

  unz_global_info64 global;
  if (unzGetGlobalInfo64(unz, &global) != UNZ_OK) Raise(CZipKitException::badArchive, name);
  std::vector<char> name_buffer(65536);
  std::vector<unsigned char> extra_buffer(65536);
  int rc = global.number_entry > 0 ? unzGoToFirstFile(unz) : UNZ_END_OF_LIST_OF_FILE;
  while (rc == UNZ_OK) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(unz, &info, name_buffer.data(), name_buffer.size(),
                                extra_buffer.data(), extra_buffer.size(), nullptr, 0) != UNZ_OK) {
      Raise(CZipKitException::badArchive, name);
    }
    Entry entry;
    if (unzGetFilePos64(unz, &entry.position) != UNZ_OK) Raise(CZipKitException::badArchive, name);
    entry.raw_name.assign(name_buffer.data(), info.size_filename);
    entry.version_made_by = static_cast<uint16_t>(info.version);
    entry.flag = static_cast<uint16_t>(info.flag);
    entry.method = static_cast<uint16_t>(info.compression_method);
    entry.dos_time = static_cast<uint32_t>(info.dosDate);
    entry.crc = static_cast<uint32_t>(info.crc);
    entry.compressed_size = info.compressed_size;
    entry.size = info.uncompressed_size;
    entry.zip64_sizes = entry.size == kZip64Limit || entry.compressed_size == kZip64Limit;
    ApplyZip64Field(extra_buffer.data(), std::min<size_t>(info.size_file_extra, extra_buffer.size()),
                    &entry.size, &entry.compressed_size, nullptr);
    entry.central_offset = unzGetOffset64(unz);
    entry.external_attributes = static_cast<uint32_t>(info.external_fa);
    state_->entries.push_back(std::move(entry));
    rc = unzGoToNextFile(unz);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) Raise(CZipKitException::badArchive, name);
  return true;
}

bool Archive::Create(const wchar_t* path) {
  state_->Release();
  std::wstring name(path ? path : L"");
  std::string system_path = SystemPathOrRaise(path);
  zipFile zip = zipOpen64(system_path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) Raise(CZipKitException::fileError, name, static_cast<LONG>(fs::LastSystemError()));
  state_->zip = zip;
  state_->path = name;
  state_->have_id = fs::GetFileId(path, &state_->id);
  return true;
}

bool Archive::OpenToAdd(const wchar_t* path) {
  state_->Release();
  std::wstring name(path ? path : L"");
  std::string system_path = SystemPathOrRaise(path);
  CheckReadable(path);
  zipFile zip = zipOpen64(system_path.c_str(), APPEND_STATUS_ADDINZIP);
  if (!zip) Raise(CZipKitException::badArchive, name);
  state_->zip = zip;
  state_->path = name;
  state_->have_id = fs::GetFileId(path, &state_->id);
  return true;
}

int Archive::GetCount() const { return static_cast<int>(state_->entries.size()); }

std::wstring Archive::GetEntryName(int index) const {
  if (index < 0 || index >= GetCount()) return std::wstring();
  const Entry& entry = state_->entries[static_cast<size_t>(index)];
  return DecodeEntryName(entry.raw_name, IsUtf8Name(entry.version_made_by, entry.flag));
}

bool Archive::ExtractEntry(int index, const wchar_t* target_folder, size_t buffer_size) {
  if (index < 0 || index >= GetCount() || !state_->unz) return false;
  if (buffer_size == 0) buffer_size = kBufferSize;
  const Entry& entry = state_->entries[static_cast<size_t>(index)];
  std::wstring name = GetEntryName(index);
  std::wstring relative;
  bool folder = false;
  if (!RelativeExtractPath(name, &relative, &folder))
    Raise(CZipKitException::unsafeEntryName, name);
  uint32_t unix_mode = entry.UnixMode();
  uint32_t unix_type = unix_mode & kUnixTypeMask;
  if (unix_type == kUnixFolder ||
      (entry.Host() != kHostUnix && (entry.external_attributes & kDosFolder) && entry.size == 0)) {
    folder = true;
  }
  std::wstring target(target_folder ? target_folder : L"");
  std::wstring out_path = JoinPath(target, relative);

  if (folder) {
    if (!fs::MakeFolders(out_path.c_str())) RaiseFileError(out_path);
    if (relative.empty()) return true;  // the target folder itself keeps its own time
    return fs::SetFolderTimeAndMode(out_path.c_str(), entry.dos_time, unix_mode != 0, unix_mode);
  }

  if (entry.flag & kFlagEncrypted) Raise(CZipKitException::encryptedEntry, name);
  if (entry.method != 0 && entry.method != Z_DEFLATED) return false;
  if (relative.empty()) Raise(CZipKitException::unsafeEntryName, name);
  if (entry.method == 0 && entry.compressed_size != entry.size) {
    Raise(CZipKitException::badEntryData, name);
  }

  unzFile unz = state_->unz;
  std::unique_ptr<Zip64EntryReader> zip64_reader;
  if (entry.zip64_sizes) {
    zip64_reader = std::make_unique<Zip64EntryReader>(state_->path, entry, name);
  } else {
    unz64_file_pos position = entry.position;
    int method = 0, level = 0;
    if (unzGoToFilePos64(unz, &position) != UNZ_OK ||
        unzOpenCurrentFile2(unz, &method, &level, 1) != UNZ_OK) {
      Raise(CZipKitException::badArchive, name);
    }
  }
  struct CurrentFile {
    unzFile unz;
    bool open;
    ~CurrentFile() {
      if (open) unzCloseCurrentFile(unz);
    }
  } current{unz, !zip64_reader};
  auto read_raw = [&](unsigned char* buffer, unsigned capacity) {
    return zip64_reader ? (*zip64_reader)(buffer, capacity)
                        : unzReadCurrentFile(unz, buffer, capacity);
  };

  std::wstring parent = ParentOf(out_path);
  if (!parent.empty() && parent != state_->last_parent) {
    if (!fs::MakeFolders(parent.c_str())) RaiseFileError(parent);
    state_->last_parent = parent;
  }
  // Writing over the archive being read would destroy it mid-read; the
  // archive is held open, so this is a sharing violation.
  fs::FileId existing;
  if (state_->have_id && fs::GetFileId(out_path.c_str(), &existing) && existing == state_->id) {
    Raise(CZipKitException::fileError, out_path, ERROR_SHARING_VIOLATION);
  }
  fs::OutputFile out;
  if (!out.Create(out_path.c_str())) RaiseFileError(out_path);
  bool complete = CopyEntryData(read_raw, entry, name, &out, out_path, state_->Buffer(buffer_size),
                                state_->SecondBuffer(buffer_size));
  // A link entry becomes a plain file holding the link text, with the
  // default permissions rather than the link's (which are all bits set).
  bool apply_mode = unix_mode != 0 && unix_type != kUnixLink;
  bool read_only = unix_mode == 0 && (entry.external_attributes & kDosReadOnly) != 0;
  bool attributes_set = out.Finish(entry.dos_time, apply_mode, unix_mode, read_only);
  return complete && attributes_set;
}

bool Archive::AddFile(const wchar_t* file_path, const wchar_t* entry_name, int level,
                      bool small_file_rule, size_t buffer_size) {
  std::wstring file(file_path ? file_path : L"");
  if (!state_->zip) Raise(CZipKitException::generic, file);
  if (buffer_size == 0) buffer_size = kBufferSize;
  fs::InputFile in;
  fs::FileStatus status;
  if (!in.Open(file.c_str(), &status)) RaiseFileError(file);
  // The archive cannot hold itself: reading it while it grows would not end.
  if (state_->have_id && status.id == state_->id) return false;

  bool stored = small_file_rule && status.size < kSmallFileLimit;
  zip_fileinfo info{};
  info.dosDate = status.dos_time;
  info.external_fa = status.read_only ? kDosReadOnly : 0;
  std::string stored_name = EncodeEntryName(entry_name);
  int rc = zipOpenNewFileInZip4_64(state_->zip, stored_name.c_str(), &info, nullptr, 0, nullptr, 0,
                                   nullptr, stored ? 0 : Z_DEFLATED, stored ? 0 : level, 0,
                                   -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                   kVersionMadeBy, 0, status.size >= kZip64Limit ? 1 : 0);
  if (rc != ZIP_OK) {
    Raise(rc == ZIP_INTERNALERROR ? CZipKitException::noMemory : CZipKitException::fileError,
          state_->path, rc == ZIP_ERRNO ? static_cast<LONG>(fs::LastSystemError()) : 0);
  }
  std::vector<unsigned char>& buffer = state_->Buffer(buffer_size);
  for (;;) {
    long long n = in.Read(buffer.data(), buffer.size());
    if (n < 0) RaiseFileError(file);
    if (n == 0) break;
    if (zipWriteInFileInZip(state_->zip, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
      Raise(CZipKitException::fileError, state_->path, static_cast<LONG>(fs::LastSystemError()));
    }
  }
  if (zipCloseFileInZip(state_->zip) != ZIP_OK) {
    Raise(CZipKitException::fileError, state_->path, static_cast<LONG>(fs::LastSystemError()));
  }
  return true;
}

bool Archive::AddFolderFiles(const wchar_t* folder_path, const NameFilter& filter, bool recurse,
                             int level, bool strip_folder_path, bool small_file_rule,
                             size_t buffer_size) {
  std::wstring root(folder_path ? folder_path : L"");
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  std::deque<std::wstring> pending{root};
  std::vector<fs::FolderEntry> listing;
  while (!pending.empty()) {
    std::wstring folder = pending.front();
    pending.pop_front();
    listing.clear();
    std::wstring listed = folder.empty() ? std::wstring(L"\\") : folder;
    if (!fs::ListFolder(listed.c_str(), &listing)) RaiseFileError(listed);
    for (const fs::FolderEntry& item : listing) {
      std::wstring path = folder + L'\\' + item.name;
      if (item.kind == fs::EntryKind::kFolder) {
        if (recurse) pending.push_back(path);
        continue;
      }
      if (item.kind != fs::EntryKind::kFile || !filter.Accepts(item.name)) continue;
      fs::FileId id;
      if (state_->have_id && fs::GetFileId(path.c_str(), &id) && id == state_->id) continue;
      std::wstring entry_name = strip_folder_path ? path.substr(root.size() + 1) : path;
      size_t lead = entry_name.find_first_not_of(L"\\/");
      entry_name.erase(0, lead == std::wstring::npos ? entry_name.size() : lead);
      if (!AddFile(path.c_str(), entry_name.c_str(), level, small_file_rule, buffer_size))
        return false;
    }
  }
  return true;
}

std::wstring Archive::Close() {
  std::wstring path = state_->path;
  bool had_archive = state_->unz || state_->zip;
  state_->path.clear();
  if (state_->Release() != ZIP_OK) {
    Raise(CZipKitException::fileError, path, static_cast<LONG>(fs::LastSystemError()));
  }
  return had_archive ? path : std::wstring();
}

}  // namespace zipkit
}  // namespace kx
