// The zip kit's archive object (see zip_kit.h): the reader of
// zip_directory.h and the writer of zip_writer.h behind one interface.
//
// The kit inflates each entry itself, so it checks the data the way the
// directory states it (size, CRC-32, no bytes after the end of the deflate
// stream) instead of trusting the local header alone.
#include <zlib.h>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <memory>
#include <vector>

#include "kxkernel/win32/error.h"
#include "zipkit/zip_directory.h"
#include "zipkit/zip_entry_names.h"
#include "zipkit/zip_file_system.h"
#include "zipkit/zip_format.h"
#include "zipkit/zip_kit.h"
#include "zipkit/zip_writer.h"

namespace kx {
namespace zipkit {

namespace {

constexpr uint32_t kDosReadOnly = 0x01, kDosFolder = 0x10;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixFolder = 0040000, kUnixLink = 0120000;

[[noreturn]] void Raise(int cause, const std::wstring& name, LONG os_error = 0) {
  throw new CZipKitException(cause, name.c_str(), os_error);
}

[[noreturn]] void RaiseFileError(const std::wstring& name) {
  LONG error = static_cast<LONG>(GetLastError());
  Raise(CZipKitException::fileError, name, error != 0 ? error : ERROR_INVALID_FUNCTION);
}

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

// Writes the data of an entry (read raw through `read_raw`) to `out`,
// checking it against the central directory: its size, its CRC-32 and that
// no compressed bytes follow the end of the deflate stream.
template <class ReadRaw>
void CopyEntryData(ReadRaw read_raw, const Entry& entry, const std::wstring& name,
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
  if (!ended || leftover || total != entry.size) Raise(CZipKitException::badEntryData, name);
  if (static_cast<uint32_t>(crc) != entry.crc) Raise(CZipKitException::badCrc, name);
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
  // Reading: the open archive and its directory.
  fs::InputFile in;
  bool reading = false;
  Directory directory;
  // Writing: the file, the writer, and for an archive added to in place the
  // bytes from its old directory on, to put back when adding fails.
  fs::OutputFile out;
  std::unique_ptr<ArchiveWriter> writer;
  bool in_place = false;
  uint64_t old_tail_at = 0;
  std::string old_tail;
  // Files never read as input nor written over: the archive's own.
  std::vector<fs::FileId> own_files;
  // Scratch buffers of the data steps, kept across entries.
  std::vector<unsigned char> buffer, second_buffer;
  // The folders known to exist: the target, and the last extracted file's.
  std::wstring made_target, last_parent;

  std::vector<unsigned char>& Buffer(size_t size) {
    if (buffer.size() != size) buffer.assign(size, 0);
    return buffer;
  }
  std::vector<unsigned char>& SecondBuffer(size_t size) {
    if (second_buffer.size() != size) second_buffer.assign(size, 0);
    return second_buffer;
  }
  bool IsOwnFile(const fs::FileId& id) const {
    return std::find(own_files.begin(), own_files.end(), id) != own_files.end();
  }
  void AddOwnFile(const wchar_t* path) {
    fs::FileId id;
    if (path && fs::GetFileId(path, &id)) own_files.push_back(id);
  }

  // Puts an archive that was being added to back as it was.
  void RestoreOldTail() {
    if (!in_place) return;
    out.WriteAt(old_tail_at, old_tail.data(), old_tail.size());
    out.Truncate(old_tail_at + old_tail.size());
  }

  // Ends writing: the directory is written (raising on failure, after the
  // old state is restored when adding in place).
  void FinishWriting() {
    std::unique_ptr<ArchiveWriter> w = std::move(writer);
    try {
      w->Finish();
    } catch (...) {
      RestoreOldTail();
      out.Close();
      throw;
    }
    if (!out.Close()) {
      LONG error = static_cast<LONG>(GetLastError());
      Raise(CZipKitException::fileError, path, error);
    }
  }

  void Release() {
    if (writer) {
      try {
        FinishWriting();
      } catch (CException* e) {
        e->Delete();
      } catch (...) {
      }
    }
    in.Close();
    reading = false;
    directory = Directory();
    in_place = false;
    old_tail.clear();
    own_files.clear();
    made_target.clear();
    last_parent.clear();
  }
};

Archive::Archive() : state_(new State) {}

Archive::~Archive() { state_->Release(); }

bool Archive::OpenReadOnly(const wchar_t* path) {
  state_->Release();
  std::wstring name(path ? path : L"");
  fs::FileStatus status;
  if (!state_->in.Open(path, &status)) RaiseFileError(name);
  ReadDirectory(state_->in, status.size, name, &state_->directory);
  state_->reading = true;
  state_->path = name;
  state_->own_files.push_back(status.id);
  return true;
}

bool Archive::Create(const wchar_t* path, const wchar_t* replaced_path) {
  state_->Release();
  std::wstring name(path ? path : L"");
  if (!state_->out.Create(path)) RaiseFileError(name);
  state_->path = name;
  state_->writer =
      std::make_unique<ArchiveWriter>(&state_->out, name, 0, 0, std::string(), 0, std::string());
  state_->AddOwnFile(path);
  state_->AddOwnFile(replaced_path);
  return true;
}

bool Archive::OpenToAdd(const wchar_t* path) {
  state_->Release();
  std::wstring name(path ? path : L"");
  Directory directory;
  uint64_t size = 0;
  std::string tail;
  {
    fs::InputFile in;
    fs::FileStatus status;
    if (!in.Open(path, &status)) RaiseFileError(name);
    ReadDirectory(in, status.size, name, &directory);
    size = status.size;
    tail.resize(static_cast<size_t>(size - directory.start));
    if (in.ReadAt(directory.start, &tail[0], tail.size()) != static_cast<long long>(tail.size()))
      RaiseFileError(name);
  }
  if (!state_->out.OpenExisting(path)) RaiseFileError(name);
  state_->path = name;
  state_->in_place = true;
  state_->old_tail_at = directory.start;
  state_->old_tail = std::move(tail);
  state_->writer = std::make_unique<ArchiveWriter>(
      &state_->out, name, directory.start, directory.base, std::move(directory.records),
      directory.entries.size(), std::move(directory.comment));
  state_->AddOwnFile(path);
  return true;
}

int Archive::GetCount() const { return static_cast<int>(state_->directory.entries.size()); }

std::wstring Archive::GetEntryName(int index) const {
  if (index < 0 || index >= GetCount()) return std::wstring();
  const Entry& entry = state_->directory.entries[static_cast<size_t>(index)];
  return DecodeEntryName(entry.raw_name, IsUtf8Name(entry.version_made_by, entry.flag));
}

bool Archive::ExtractEntry(int index, const wchar_t* target_folder, size_t buffer_size) {
  if (index < 0 || index >= GetCount() || !state_->reading) return false;
  if (buffer_size == 0) buffer_size = kBufferSize;
  const Entry& entry = state_->directory.entries[static_cast<size_t>(index)];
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
  if (state_->made_target != target || target.empty()) {
    if (!target.empty() && !fs::MakeFolders(target.c_str())) RaiseFileError(target);
    state_->made_target = target;
  }
  std::wstring below_target = target.empty() ? std::wstring(L"\\") : target;

  if (folder) {
    if (!fs::MakeFoldersBelow(below_target.c_str(), relative)) RaiseFileError(out_path);
    if (relative.empty()) return true;  // the target folder itself keeps its own time
    if (!fs::SetFolderTimeAndMode(out_path.c_str(), entry.dos_time, unix_mode != 0, unix_mode))
      RaiseFileError(out_path);
    return true;
  }

  if (entry.flag & kFlagEncrypted) Raise(CZipKitException::encryptedEntry, name);
  if (entry.method != kMethodStored && entry.method != kMethodDeflated)
    Raise(CZipKitException::unsupportedMethod, name);
  if (relative.empty()) Raise(CZipKitException::unsafeEntryName, name);
  if (entry.method == kMethodStored && entry.compressed_size != entry.size) {
    Raise(CZipKitException::badEntryData, name);
  }

  // The local header: its name and extra field lead to the data, which must
  // end before the next entry begins.
  unsigned char header[kLocalHeaderSize];
  if (state_->in.ReadAt(entry.local_offset, header, sizeof header) != kLocalHeaderSize ||
      Get32(header) != kLocalHeaderSignature || Get16(header + 8) != entry.method) {
    Raise(CZipKitException::badArchive, name);
  }
  uint64_t data_at =
      entry.local_offset + kLocalHeaderSize + Get16(header + 26) + Get16(header + 28);
  if (data_at > entry.data_limit || entry.data_limit - data_at < entry.compressed_size)
    Raise(CZipKitException::overlappingEntries, state_->path);
  uint64_t left = entry.compressed_size;
  auto read_raw = [&](unsigned char* buffer, unsigned capacity) -> int {
    size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, left));
    if (want == 0) return 0;
    long long n = state_->in.ReadAt(data_at, buffer, want);
    if (n != static_cast<long long>(want)) return -1;
    data_at += want;
    left -= want;
    return static_cast<int>(want);
  };

  std::wstring parent = ParentOf(relative);
  if (parent != state_->last_parent) {
    if (!fs::MakeFoldersBelow(below_target.c_str(), parent)) RaiseFileError(ParentOf(out_path));
    state_->last_parent = parent;
  }
  // Writing over the archive being read would destroy it mid-read; the
  // archive is held open, so this is a sharing violation.
  fs::FileId existing;
  if (fs::GetFileId(out_path.c_str(), &existing) && state_->IsOwnFile(existing)) {
    Raise(CZipKitException::fileError, out_path, ERROR_SHARING_VIOLATION);
  }
  fs::OutputFile out;
  if (!out.Create(out_path.c_str())) RaiseFileError(out_path);
  try {
    CopyEntryData(read_raw, entry, name, &out, out_path, state_->Buffer(buffer_size),
                  state_->SecondBuffer(buffer_size));
  } catch (...) {
    out.Discard();  // no entry stays behind cut short under its real name
    throw;
  }
  // A link entry becomes a plain file holding the link text, with the
  // default permissions rather than the link's (which are all bits set).
  bool apply_mode = unix_mode != 0 && unix_type != kUnixLink;
  bool read_only = unix_mode == 0 && (entry.external_attributes & kDosReadOnly) != 0;
  if (!out.Finish(entry.dos_time, apply_mode, unix_mode, read_only)) RaiseFileError(out_path);
  return true;
}

bool Archive::AddFile(const wchar_t* file_path, const wchar_t* entry_name, int level,
                      bool small_file_rule) {
  std::wstring file(file_path ? file_path : L"");
  if (!state_->writer) Raise(CZipKitException::generic, file);
  fs::InputFile in;
  fs::FileStatus status;
  if (!in.Open(file.c_str(), &status)) RaiseFileError(file);
  // The archive cannot hold itself: reading it while it grows would not end.
  if (state_->IsOwnFile(status.id)) return false;
  bool stored = small_file_rule && status.size < kSmallFileLimit;
  try {
    state_->writer->AddEntry(in, status, file, entry_name, level, stored);
  } catch (...) {
    state_->writer->DropPartialEntry();
    throw;
  }
  return true;
}

bool Archive::AddFolderFiles(const wchar_t* folder_path, const NameFilter& filter, bool recurse,
                             int level, bool strip_folder_path, bool small_file_rule) {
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
      std::wstring entry_name = strip_folder_path ? path.substr(root.size() + 1) : path;
      size_t lead = entry_name.find_first_not_of(L"\\/");
      entry_name.erase(0, lead == std::wstring::npos ? entry_name.size() : lead);
      // The archive's own file is passed over (AddFile tells it by its id).
      AddFile(path.c_str(), entry_name.c_str(), level, small_file_rule);
    }
  }
  return true;
}

std::wstring Archive::Close() {
  std::wstring path = state_->path;
  bool had_archive = state_->reading || state_->writer;
  state_->path.clear();
  if (state_->writer) {
    try {
      state_->FinishWriting();
    } catch (...) {
      state_->Release();
      throw;
    }
  }
  state_->Release();
  return had_archive ? path : std::wstring();
}

}  // namespace zipkit
}  // namespace kx
