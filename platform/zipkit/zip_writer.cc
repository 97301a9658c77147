// Writing archives (see zip_writer.h).
//
// Entries go out through one buffer, so that an archive of many small files
// costs few system calls, and one deflate stream serves every entry of a
// level (reset between entries) instead of being set up per file. A local
// header is written with its CRC and sizes left open and completed once the
// data is through: in the buffer while it is still there, else in the file.
#include "zipkit/zip_writer.h"

#include <algorithm>

#include "kxkernel/win32/error.h"
#include "kxkernel/zip/zip_kit_exception.h"
#include "zipkit/zip_entry_names.h"
#include "zipkit/zip_format.h"
#include "zipkit/zip_kit.h"

namespace kx {
namespace zipkit {

namespace {

constexpr size_t kFlushSize = 1 << 20;
// Files from this size on get the zip64 field in their local header: their
// sizes (deflate may even grow them a little) might not fit 32 bits.
constexpr uint64_t kZip64FileSize = 0xF0000000ull;
constexpr uint16_t kVersion20 = 20, kVersion45 = 45;
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kUnixRegularFile = 0100000;

// Flag bits 1 and 2 tell readers how hard deflate worked.
uint16_t LevelFlags(int level) {
  if (level == 8 || level == 9) return 0x0002;
  if (level == 2) return 0x0004;
  if (level == 1) return 0x0006;
  return 0;
}

[[noreturn]] void RaiseFile(const std::wstring& name) {
  LONG error = static_cast<LONG>(GetLastError());
  throw new CZipKitException(CZipKitException::fileError, name.c_str(),
                             error != 0 ? error : ERROR_INVALID_FUNCTION);
}

}  // namespace

ArchiveWriter::ArchiveWriter(fs::OutputFile* out, const std::wstring& archive, uint64_t position,
                             uint64_t base, std::string records, uint64_t count,
                             std::string comment)
    : out_(out),
      archive_(archive),
      base_(base),
      flushed_(position),
      records_(std::move(records)),
      count_(count),
      comment_(std::move(comment)) {}

ArchiveWriter::~ArchiveWriter() {
  if (zs_active_) deflateEnd(&zs_);
}

void ArchiveWriter::Emit(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  pending_.insert(pending_.end(), p, p + size);
  if (pending_.size() >= kFlushSize) Flush();
}

// Written at its position rather than the file's, so that a write cut short
// by a full disk leaves nothing to undo but the length.
void ArchiveWriter::Flush() {
  if (pending_.empty()) return;
  if (!out_->WriteAt(flushed_, pending_.data(), pending_.size())) RaiseFile(archive_);
  flushed_ += pending_.size();
  pending_.clear();
}

// Writes bytes at a file position, through the buffer when they lie in it.
void ArchiveWriter::WriteOrRaise(uint64_t offset, const void* data, size_t size) {
  if (offset >= flushed_) {
    std::copy_n(static_cast<const unsigned char*>(data), size,
                pending_.begin() + static_cast<ptrdiff_t>(offset - flushed_));
  } else if (!out_->WriteAt(offset, data, size)) {
    RaiseFile(archive_);
  }
}

void ArchiveWriter::StartDeflate(int level) {
  if (zs_active_ && zs_level_ == level) {
    deflateReset(&zs_);
    return;
  }
  if (zs_active_) deflateEnd(&zs_);
  zs_active_ = false;
  zs_ = z_stream{};
  if (deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw new CZipKitException(CZipKitException::noMemory, archive_.c_str());
  zs_active_ = true;
  zs_level_ = level;
}

void ArchiveWriter::AddEntry(fs::InputFile& in, const fs::FileStatus& status,
                             const std::wstring& file, const wchar_t* entry_name, int level,
                             bool stored) {
  entry_start_ = flushed_ + pending_.size();
  NameForm form = NameForm::kOem;
  std::string name = EncodeEntryName(entry_name, &form);
  bool utf8 = form == NameForm::kUtf8;
  // An entry marked as made on Unix carries its permissions in the high
  // half of the external attributes; readers apply them.
  unsigned host = form == NameForm::kSystemBytes ? kHostUnix : kHostMsDos;
  uint32_t attributes = status.read_only ? kDosReadOnly : 0;
  if (host == kHostUnix)
    attributes |= (kUnixRegularFile | (status.read_only ? 0444u : 0644u)) << 16;
  bool zip64_local = status.size >= kZip64FileSize;
  uint16_t flag =
      static_cast<uint16_t>((stored ? 0 : LevelFlags(level)) | (utf8 ? kFlagUtf8Name : 0));
  uint16_t method = stored ? kMethodStored : kMethodDeflated;

  std::string header;
  Put32(header, kLocalHeaderSignature);
  Put16(header, zip64_local ? kVersion45 : kVersion20);
  Put16(header, flag);
  Put16(header, method);
  Put32(header, status.dos_time);
  Put32(header, 0);  // CRC-32 and sizes: completed below
  Put32(header, zip64_local ? kMax32 : 0);
  Put32(header, zip64_local ? kMax32 : 0);
  Put16(header, name.size());
  Put16(header, zip64_local ? 20 : 0);
  header += name;
  if (zip64_local) {
    Put16(header, kZip64ExtraId);
    Put16(header, 16);
    Put64(header, 0);
    Put64(header, 0);
  }
  Emit(header.data(), header.size());

  if (in_buffer_.empty()) in_buffer_.resize(kBufferSize);
  if (out_buffer_.empty()) out_buffer_.resize(kBufferSize);
  if (!stored) StartDeflate(level);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0, compressed = 0;
  auto deflate_step = [&](int flush, size_t n) {
    zs_.next_in = in_buffer_.data();
    zs_.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      zs_.next_out = out_buffer_.data();
      zs_.avail_out = static_cast<uInt>(out_buffer_.size());
      rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) throw new CZipKitException(CZipKitException::generic, file.c_str());
      size_t produced = out_buffer_.size() - zs_.avail_out;
      compressed += produced;
      Emit(out_buffer_.data(), produced);
    } while (zs_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  for (;;) {
    long long n = in.Read(in_buffer_.data(), in_buffer_.size());
    if (n < 0) RaiseFile(file);
    if (n == 0) break;
    size += static_cast<uint64_t>(n);
    crc = crc32_z(crc, in_buffer_.data(), static_cast<size_t>(n));
    if (stored) {
      compressed += static_cast<uint64_t>(n);
      Emit(in_buffer_.data(), static_cast<size_t>(n));
    } else {
      deflate_step(Z_NO_FLUSH, static_cast<size_t>(n));
    }
  }
  if (!stored) deflate_step(Z_FINISH, 0);
  // A file that grew past what its local header can state.
  if (!zip64_local && (size >= kMax32 || compressed >= kMax32))
    throw new CZipKitException(CZipKitException::generic, file.c_str());

  unsigned char fields[12];
  Set32(fields, crc);
  Set32(fields + 4, zip64_local ? kMax32 : compressed);
  Set32(fields + 8, zip64_local ? kMax32 : size);
  WriteOrRaise(entry_start_ + 14, fields, sizeof fields);
  if (zip64_local) {
    unsigned char sizes[16];
    Set64(sizes, size);
    Set64(sizes + 8, compressed);
    WriteOrRaise(entry_start_ + kLocalHeaderSize + name.size() + 4, sizes, sizeof sizes);
  }

  uint64_t offset = entry_start_ - base_;
  std::string extra;
  for (uint64_t value : {size, compressed, offset}) {
    if (value >= kMax32) Put64(extra, value);
  }
  bool zip64 = zip64_local || !extra.empty();
  if (!extra.empty())
    extra = std::string("\x01\x00", 2) + static_cast<char>(extra.size()) + '\0' + extra;
  uint16_t version = zip64 ? kVersion45 : kVersion20;
  std::string& r = records_;
  Put32(r, kCentralHeaderSignature);
  Put16(r, (host << 8) | version);
  Put16(r, version);
  Put16(r, flag);
  Put16(r, method);
  Put32(r, status.dos_time);
  Put32(r, crc);
  Put32(r, std::min(compressed, kMax32));
  Put32(r, std::min(size, kMax32));
  Put16(r, name.size());
  Put16(r, extra.size());
  Put16(r, 0);  // comment length
  Put16(r, 0);  // disk number
  Put16(r, 0);  // internal attributes
  Put32(r, attributes);
  Put32(r, std::min(offset, kMax32));
  r += name;
  r += extra;
  ++count_;
}

void ArchiveWriter::DropPartialEntry() {
  if (entry_start_ >= flushed_) {
    pending_.resize(static_cast<size_t>(entry_start_ - flushed_));
    return;
  }
  pending_.clear();
  flushed_ = entry_start_;
}

void ArchiveWriter::Finish() {
  uint64_t directory_at = flushed_ + pending_.size();
  uint64_t offset = directory_at - base_, size = records_.size();
  Emit(records_.data(), records_.size());
  std::string end;
  if (count_ >= kMax16 || offset >= kMax32 || size >= kMax32) {
    uint64_t record_at = directory_at + size - base_;
    Put32(end, kZip64EndSignature);
    Put64(end, kZip64EndSize - 12);  // the size of what follows this field
    Put16(end, (kHostMsDos << 8) | kVersion45);
    Put16(end, kVersion45);
    Put32(end, 0);  // this disk
    Put32(end, 0);  // the directory's disk
    Put64(end, count_);
    Put64(end, count_);
    Put64(end, size);
    Put64(end, offset);
    Put32(end, kZip64LocatorSignature);
    Put32(end, 0);
    Put64(end, record_at);
    Put32(end, 1);  // disks in all
  }
  Put32(end, kEndSignature);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, std::min(count_, kMax16));
  Put16(end, std::min(count_, kMax16));
  Put32(end, std::min(size, kMax32));
  Put32(end, std::min(offset, kMax32));
  Put16(end, comment_.size());
  end += comment_;
  Emit(end.data(), end.size());
  Flush();
  if (!out_->Truncate(flushed_)) RaiseFile(archive_);
}

}  // namespace zipkit
}  // namespace kx
