// Whole-file text reading with mark detection, ANSI writing, and CheckFile.
//
// The readers take the file's length as a 64-bit count and read it in chunks,
// stopping at the first zero unit (text ends there anyway), so a huge file
// with an early zero costs little, and one whose text cannot fit a CString
// gives 0 instead of a wrong text. UTF-16 and UTF-32 content is decoded from
// its bytes into wide units of the system's width (a character above U+FFFF
// is a surrogate pair where wchar_t is 16-bit).
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kxkernel/afx/file.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "platform/text/utf_codec.h"
#include "source/all_or_nothing_append.h"
#include "source/file_replacement.h"
#include "source/registered_block.h"
#include "win32/large_block.h"

namespace KxKernel {
namespace Fun {

namespace {

// The longest text a CString holds, in bytes read (each byte of ANSI or UTF-8
// gives at most one character).
constexpr ULONGLONG kMaxTextBytes = static_cast<ULONGLONG>(INT_MAX) - 16;
constexpr size_t kChunk = size_t{16} << 20;

enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be, kUtf32Be };

// Reads from the current position up to `available` bytes, stopping after the
// chunk that holds the first zero unit of `unit` bytes; `bytes` ends before
// that unit. False when the text would not fit in memory.
bool ReadUntilZeroUnit(CFile& file, ULONGLONG available, size_t unit, std::string& bytes) {
  try {
    bytes.clear();
    if (available > kMaxTextBytes + unit) available = kMaxTextBytes + unit;
    // A huge length reserves only a bounded start; the buffer grows as it fills.
    bytes.reserve(static_cast<size_t>(available < (ULONGLONG{256} << 20) ? available
                                                                         : (ULONGLONG{256} << 20)));
    size_t scanned = 0;  // bytes already searched for a zero unit
    while (true) {
      size_t used = bytes.size();
      ULONGLONG left = available - used;
      if (left == 0) break;
      size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
      bytes.resize(used + want);
      UINT got = file.Read(&bytes[used], static_cast<UINT>(want));
      bytes.resize(used + got);
      if (unit == 1) {
        const void* zero = std::memchr(bytes.data() + scanned, 0, bytes.size() - scanned);
        if (zero) {
          bytes.resize(static_cast<size_t>(static_cast<const char*>(zero) - bytes.data()));
          return true;
        }
        scanned = bytes.size();
      }
      for (; scanned + unit <= bytes.size(); scanned += unit) {
        bool zero = true;
        for (size_t k = 0; k < unit && zero; ++k) zero = bytes[scanned + k] == '\0';
        if (zero) {
          bytes.resize(scanned);
          return true;
        }
      }
      if (got < want) break;  // the file ended early
    }
    if (bytes.size() > kMaxTextBytes) return false;
    return true;
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
}

// Bytes of the ANSI code page (up to the first zero byte, already cut) into `text`.
bool DecodeAnsi(const std::string& bytes, CString& text) {
  if (bytes.empty()) return true;
  try {
    int n = static_cast<int>(bytes.size());
    wchar_t* out = text.GetBufferSetLength(n);
    int k = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, out, n);
    text.ReleaseBuffer(k > 0 ? k : 0);
    return true;
  } catch (const std::bad_alloc&) {
    text.Empty();
    return false;
  }
}

// UTF-16 units into code points: pairs joined, a lone surrogate as U+FFFD, a
// final odd byte as a unit whose other byte is zero. Returns the count written.
int DecodeUtf16(const std::string& bytes, bool big_endian, wchar_t* out) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  bool stopped = false;
  size_t k = kx::detail::Utf16BytesToWide(data, bytes.size() / 2, big_endian, true, out, &stopped);
  if (!stopped && bytes.size() % 2 != 0) {
    // The odd byte with a zero beside it, in either byte order.
    const unsigned char last[2] = {data[bytes.size() - 1], 0};
    k += kx::detail::Utf16BytesToWide(last, 1, big_endian, true, out + k);
  }
  return static_cast<int>(k);
}

// The wide units one UTF-32 unit may take: a character above U+FFFF is a
// surrogate pair where wchar_t is 16-bit.
constexpr size_t kWideUnitsPerUtf32 = sizeof(wchar_t) == 2 ? 2 : 1;

// UTF-32 big-endian units; a final partial unit is completed with zero bytes.
// `out` holds kWideUnitsPerUtf32 units for each unit of `bytes`.
int DecodeUtf32Be(const std::string& bytes, wchar_t* out) {
  int k = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    unsigned cp = 0;
    for (size_t b = 0; b < 4; ++b)
      cp = (cp << 8) | (i + b < bytes.size() ? static_cast<unsigned char>(bytes[i + b]) : 0u);
    if (cp == 0) break;  // a final partial unit of zero bytes
    bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    k += static_cast<int>(kx::detail::EncodeUnits(valid ? cp : 0xFFFDu, out + k));
  }
  return k;
}

// Decodes the units of a wide encoding straight into the CString's storage.
bool DecodeWide(Encoding encoding, const std::string& bytes, CString& text) {
  if (bytes.empty()) return true;
  try {
    size_t unit = encoding == Encoding::kUtf32Be ? 4 : 2;
    size_t per_unit = encoding == Encoding::kUtf32Be ? kWideUnitsPerUtf32 : 1;
    int room = static_cast<int>((bytes.size() + unit - 1) / unit * per_unit);
    wchar_t* out = text.GetBufferSetLength(room);
    int k = encoding == Encoding::kUtf32Be
                ? DecodeUtf32Be(bytes, out)
                : DecodeUtf16(bytes, encoding == Encoding::kUtf16Be, out);
    text.ReleaseBuffer(k);
    return true;
  } catch (const std::bad_alloc&) {
    text.Empty();
    return false;
  }
}

// The content test of File2CStringMore: only one-, two- and three-byte forms
// (lead and continuation bits only; values are not examined).
bool LooksLikeUtf8(const char* bytes, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned c = s[i];
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The one UTF-8 decoding step of the streaming reader: `size` bytes that end
// on a sequence boundary into `out` (room for `size` characters); returns the
// characters written.
size_t DecodeUtf8(const char* bytes, size_t size, wchar_t* out) {
  if (size == 0) return 0;
  int k =
      MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), out, static_cast<int>(size));
  return k > 0 ? static_cast<size_t>(k) : 0;
}

// Where the first `n` bytes can be cut so that no sequence straddles the cut:
// before the last lead byte among the final three (a sequence of at most four
// bytes that runs past the end starts there), else at `n`. A lead byte is never
// part of an earlier sequence, so both the content test and the decoder give
// the same result for the two parts as for the whole.
size_t SequenceBoundary(const char* bytes, size_t n) {
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned c = static_cast<unsigned char>(bytes[n - back]);
    if (c >= 0xC0) return n - back;
  }
  return n;
}

enum class StreamResult { kRead, kNotUtf8, kFailed };

// Reads up to `available` bytes from the position as UTF-8 into `text`,
// ending at the first zero byte. The file passes through one reused buffer
// and each part is tested (with `test`) and decoded while it is in the cache;
// the text grows in reserved storage that nothing fills twice. kNotUtf8 when
// `test` finds a byte outside the forms LooksLikeUtf8 accepts.
StreamResult StreamUtf8(CFile& file, ULONGLONG available, bool test, CString& text) {
  constexpr size_t kStep = size_t{1} << 20;
  constexpr size_t kCarry = 3;  // the start of a sequence cut by a read
  try {
    std::unique_ptr<char[]> bytes(new char[kStep + kCarry]);
    std::unique_ptr<wchar_t[]> wide(new wchar_t[kStep + kCarry]);
    constexpr ULONGLONG kFirstReserve = ULONGLONG{1} << 27;  // more grows as needed
    int reserve = static_cast<int>(available < kFirstReserve ? available : kFirstReserve);
    text.Preallocate(reserve);
    kx::detail::AdviseLargeBlock(text.GetString(), static_cast<size_t>(reserve) * sizeof(wchar_t));
    ULONGLONG left = available, decoded = 0;
    size_t carried = 0;
    while (true) {
      size_t want = left < kStep ? static_cast<size_t>(left) : kStep;
      size_t got = want == 0 ? 0 : file.Read(bytes.get() + carried, static_cast<UINT>(want));
      left -= got;
      bool last = got < want || left == 0;
      size_t n = carried + got;
      if (const void* zero = std::memchr(bytes.get() + carried, 0, got)) {
        n = static_cast<size_t>(static_cast<const char*>(zero) - bytes.get());
        last = true;
      }
      size_t cut = last ? n : SequenceBoundary(bytes.get(), n);
      if (test && !LooksLikeUtf8(bytes.get(), cut)) return StreamResult::kNotUtf8;
      decoded += cut;
      if (decoded > kMaxTextBytes) return StreamResult::kFailed;
      text.Append(wide.get(), static_cast<int>(DecodeUtf8(bytes.get(), cut, wide.get())));
      if (last) return StreamResult::kRead;
      carried = n - cut;
      std::memmove(bytes.get(), bytes.get() + cut, carried);
    }
  } catch (const std::bad_alloc&) {
    text.Empty();
    text.FreeExtra();
    return StreamResult::kFailed;
  }
}

size_t UnitSize(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
      return 2;
    case Encoding::kUtf32Be:
      return 4;
    default:
      return 1;
  }
}

// Reads the rest of the file (from the position, `available` bytes) as
// `encoding` into `text`; kAnsi content that passes the UTF-8 test is UTF-8
// when `detect_utf8` is set.
bool ReadText(CFile& file, ULONGLONG available, Encoding encoding, bool detect_utf8,
              CString& text) {
  if (encoding == Encoding::kUtf8)
    return StreamUtf8(file, available, false, text) == StreamResult::kRead;
  if (encoding == Encoding::kAnsi && detect_utf8) {
    ULONGLONG start = file.GetPosition();
    StreamResult result = StreamUtf8(file, available, true, text);
    if (result != StreamResult::kNotUtf8) return result == StreamResult::kRead;
    text.Empty();  // read it again, as ANSI
    file.Seek(static_cast<LONGLONG>(start), CFile::begin);
  }
  std::string bytes;
  if (!ReadUntilZeroUnit(file, available, UnitSize(encoding), bytes)) return false;
  if (encoding == Encoding::kAnsi) return DecodeAnsi(bytes, text);
  return DecodeWide(encoding, bytes, text);
}

// Opens `path` for shared reading; false (text stays empty) when it is not a
// file or cannot be opened.
bool OpenForReading(CString const& path, CFile& file) {
  if (!CheckFile(path)) return false;
  return file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary) != FALSE;
}

// Appends `text` in ANSI, up to its first zero byte, all or nothing.
void AppendAnsi(CFile& file, CString const& text) {
  char* ansi = Kx_T2A(text);
  kx::detail::RegisteredBlock<char> release(ansi, __FILE__, __LINE__);
  kx::detail::AppendAllOrNothing(file, ansi, std::strlen(ansi));
}

}  // namespace

int CheckFile(CString const& path) {
  CFileStatus status;
  if (!CFile::GetStatus(path, status)) return 0;
  return (status.m_attribute & CFile::directory) ? 0 : 1;
}

int File2CString(CString const& path, CString& text) {
  text.Empty();
  CFile file;
  if (!OpenForReading(path, file)) return 0;
  ULONGLONG n = file.GetLength();
  if (n == 0) return 1;
  unsigned char mark[2] = {0, 0};
  Encoding encoding = Encoding::kAnsi;
  if (n >= 2 && file.Read(mark, 2) == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    encoding = Encoding::kUtf16Le;
    n -= 2;
  } else {
    file.SeekToBegin();
  }
  if (n == 0) return 1;
  if (!ReadText(file, n, encoding, false, text)) {
    text.Empty();
    return 0;
  }
  return 1;
}

int File2CStringMore(CString const& path, CString& text) {
  text.Empty();
  CFile file;
  if (!OpenForReading(path, file)) return 0;
  ULONGLONG n = file.GetLength();
  if (n == 0) return 1;
  unsigned char head[4] = {0, 0, 0, 0};
  file.Read(head, 4);
  file.SeekToBegin();
  struct Mark {
    unsigned char bytes[4];
    size_t length;
    Encoding encoding;
  };
  static const Mark kMarks[] = {
      {{0xEF, 0xBB, 0xBF, 0}, 3, Encoding::kUtf8},
      {{0xFF, 0xFE, 0, 0}, 2, Encoding::kUtf16Le},
      {{0xFE, 0xFF, 0, 0}, 2, Encoding::kUtf16Be},
      {{0x00, 0x00, 0xFE, 0xFF}, 4, Encoding::kUtf32Be},
  };
  Encoding encoding = Encoding::kAnsi;
  size_t skip = 0;
  for (const Mark& mark : kMarks) {
    if (n >= mark.length && std::memcmp(head, mark.bytes, mark.length) == 0) {
      encoding = mark.encoding;
      skip = mark.length;
      break;
    }
  }
  if (skip) file.Seek(static_cast<LONGLONG>(skip), CFile::begin);
  n -= skip;
  if (n == 0) return 1;
  if (!ReadText(file, n, encoding, true, text)) {
    text.Empty();
    return 0;
  }
  return 1;
}

int SaveFileContent(CString const& path, CString const& text) {
  // An existing file is held, unshared, while the new one is written: another
  // opener holding it makes the call fail at once, as an overwrite in place
  // would. The hold ends just before the replacement, which must open the
  // file itself (Windows refuses to replace a file that a handle holds
  // unshared); an opener that comes in between makes the replacement fail,
  // and the file keeps its bytes.
  CFile held;
  if (!held.Open(path, CFile::modeWrite | CFile::shareExclusive) &&
      GetLastError() != ERROR_FILE_NOT_FOUND)
    return 0;
  kx::detail::FileReplacement replacement(path);
  if (!replacement.Begin()) return 0;
  {
    CFile file;
    if (!file.Open(replacement.TempPath(), CFile::modeWrite | CFile::shareExclusive)) return 0;
    AppendAnsi(file, text);  // a write error leaves with the temporary file removed
    file.Close();
  }
  if (held.IsOpen()) held.Close();
  return replacement.Commit() ? 1 : 0;
}

int AppendCString2File(CString const& path, CString const& text) {
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite |
                           CFile::shareExclusive))
    return 0;
  AppendAnsi(file, text);
  file.Close();
  return 1;
}

}  // namespace Fun
}  // namespace KxKernel
