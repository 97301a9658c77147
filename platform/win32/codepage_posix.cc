// Code-page settings and the two Win32 conversions.
//
// UTF-8 is converted by the library's codec (text/utf_codec.h). Single- and
// double-byte code pages use Windows' own tables (codepage_table_posix.h). The few Windows code pages without a generated
// table go through iconv with one cached descriptor per thread and direction:
// GB18030 (54936) and EUC-JP (51932), which Windows converts by algorithm, and
// GB2312 (20936) and EUC-KR (51949), whose tables the generating system lacks.
#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "codepage_table_posix.h"
#include "text/utf_codec.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

UINT CodePageFromEnv(const char* name, UINT fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  unsigned long cp = std::strtoul(value, &end, 10);
  return (end && *end == '\0' && cp > 0 && cp < 100000) ? static_cast<UINT>(cp) : fallback;
}

std::atomic<UINT>& AnsiSetting() {
  static std::atomic<UINT> cp{CodePageFromEnv("KX_ANSI_CODEPAGE", 936)};
  return cp;
}

std::atomic<UINT>& OemSetting() {
  static std::atomic<UINT> cp{CodePageFromEnv("KX_OEM_CODEPAGE", 936)};
  return cp;
}

UINT Resolve(UINT code_page) {
  if (code_page == CP_ACP) return AnsiSetting().load();
  if (code_page == CP_OEMCP) return OemSetting().load();
  return code_page;
}

using kx::detail::CodePageTable;

// The iconv name of a code page that has no table, or null.
const char* IconvName(UINT cp) {
  switch (cp) {
    case 54936: return "GB18030";
    case 51932: return "EUC-JP";
    case 20936: return "GB2312";
    case 51949: return "EUC-KR";
    default: return nullptr;
  }
}

// The table of a code page, remembered per thread for the last code page used.
const CodePageTable* Table(UINT cp) {
  thread_local UINT last_cp = 0;
  thread_local const CodePageTable* last_table = nullptr;
  if (cp != last_cp) {
    last_table = kx::detail::TableFor(cp);
    last_cp = cp;
  }
  return last_table;
}

// Per-thread cache of iconv descriptors, keyed by code page and direction.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& entry : cds_)
      if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
  }
  // to_wide: code page -> WCHAR_T; else WCHAR_T -> code page. (iconv_t)-1 when unsupported.
  iconv_t Get(UINT cp, bool to_wide) {
    uint64_t key = (static_cast<uint64_t>(cp) << 1) | (to_wide ? 1u : 0u);
    auto it = cds_.find(key);
    if (it != cds_.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset shift state
      return it->second;
    }
    const char* name = IconvName(cp);
    iconv_t cd = !name     ? reinterpret_cast<iconv_t>(-1)
                 : to_wide ? iconv_open("WCHAR_T", name)
                           : iconv_open(name, "WCHAR_T");
    cds_.emplace(key, cd);
    return cd;
  }

 private:
  std::unordered_map<uint64_t, iconv_t> cds_;
};

IconvCache& Cache() {
  thread_local IconvCache cache;
  return cache;
}

// ---- UTF-8 -------------------------------------------------------------

// CP_UTF8 goes through the library's codec (text/utf_codec.h); this maps its
// count to the Win32 result.
int Utf8Result(size_t count) {
  if (count == kx::detail::kNoRoom) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (count > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(count);
}

int Utf8ToWide(const char* src, size_t n, wchar_t* out, int out_len) {
  return Utf8Result(out_len == 0 ? kx::detail::Utf8ToWideLength(src, n)
                                 : kx::detail::Utf8ToWide(src, n, out, out_len));
}

int WideToUtf8(const wchar_t* src, size_t n, char* out, int out_len) {
  return Utf8Result(out_len == 0 ? kx::detail::WideToUtf8Length(src, n)
                                 : kx::detail::WideToUtf8(src, n, out, out_len));
}

// ---- legacy code pages through iconv -------------------------------------

// Receives converted units either into the caller's buffer or, for a size
// query, into a small scratch area that is only counted.
template <class Unit>
class Sink {
 public:
  Sink(Unit* out, int out_len) : out_(out), cap_(static_cast<size_t>(out_len)), counting_(out_len == 0) {}
  bool Put(Unit u) {
    if (counting_) {
      ++count_;
      return true;
    }
    if (count_ == cap_) return false;
    out_[count_++] = u;
    return true;
  }
  // Window for iconv to write into.
  char* Window(size_t* bytes) {
    if (counting_) {
      *bytes = sizeof(scratch_);
      return reinterpret_cast<char*>(scratch_);
    }
    *bytes = (cap_ - count_) * sizeof(Unit);
    return reinterpret_cast<char*>(out_ + count_);
  }
  void Advance(size_t bytes_written) { count_ += bytes_written / sizeof(Unit); }
  bool Full() const { return !counting_ && count_ == cap_; }
  bool counting() const { return counting_; }
  size_t count() const { return count_; }

 private:
  Unit* out_;
  size_t cap_;
  bool counting_;
  size_t count_ = 0;
  Unit scratch_[256];
};

int Finish(size_t count) {
  if (count > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(count);
}


// ---- table code pages ------------------------------------------------------

int TableToWide(const CodePageTable& t, const char* src, size_t n, wchar_t* out, int out_len) {
  // Where the code page keeps ASCII as it is, those bytes skip the table.
  const unsigned ascii_below = t.ascii ? 0x80 : 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* end = s + n;
  size_t count = 0;
  const bool counting = out_len == 0;
  const size_t cap = static_cast<size_t>(out_len);
  while (s < end) {
    unsigned b = *s++;
    uint32_t ch = b;
    if (b >= ascii_below) {
      ch = t.single[b];
      if (ch == CodePageTable::kLead) {
        // A lead byte at the end gives the default character. An invalid
        // pair gives it too, and consumes its trail byte unless the table
        // says that byte starts the next character. The advance depends on
        // the trail byte alone, so the next character need not wait for the
        // pair's lookup.
        if (s < end) {
          ch = t.pair[(b << 8) | *s];
          if (!t.keep_trail[*s]) ++s;
        } else {
          ch = t.default_char;
        }
      }
    }
    if (!counting) {
      if (count == cap) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      out[count] = static_cast<wchar_t>(ch);
    }
    ++count;
  }
  return Finish(count);
}

// The encoder's default character: the caller's (two bytes in a double-byte
// code page when its second byte is not 0, as Windows reads it) or the table's.
uint32_t DefaultBytes(const CodePageTable& t, const char* default_char) {
  if (!default_char) return t.default_bytes;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(default_char);
  if (!t.single_byte && d[0] && d[1]) return (2u << 16) | (static_cast<uint32_t>(d[0]) << 8) | d[1];
  return (1u << 16) | d[0];
}

// The code written for a character without an encoding: the default
// character, twice for a character beyond the BMP (two UTF-16 units): a
// one-byte default as a two-byte code, a two-byte default with length 4. Out of
// line, so that the conversion loop stays small and fast.
__attribute__((noinline)) uint32_t DefaultCode(const CodePageTable& t, uint32_t c,
                                               const char* default_char, BOOL* used_default) {
  if (used_default) *used_default = TRUE;
  uint32_t code = DefaultBytes(t, default_char);
  if (c <= 0xFFFF || c > 0x10FFFF) return code;
  if ((code >> 16) == 1) return 2u << 16 | (code & 0xFF) << 8 | (code & 0xFF);
  return 4u << 16 | (code & 0xFFFF);
}

int TableFromWide(const CodePageTable& t, const wchar_t* src, size_t n, char* out, int out_len,
                  const char* default_char, BOOL* used_default) {
  const uint32_t ascii_below = t.ascii ? 0x80 : 0;
  size_t count = 0;
  const bool counting = out_len == 0;
  const size_t cap = static_cast<size_t>(out_len);
  for (size_t i = 0; i < n; ++i) {
    // A run of ASCII is copied as it is, without looking at the table.
    size_t run = 0;
    while (i + run < n && static_cast<uint32_t>(src[i + run]) < ascii_below) ++run;
    if (!counting) {
      if (cap - count < run) run = cap - count;  // the character after the room fails below
      for (size_t k = 0; k < run; ++k) out[count + k] = static_cast<char>(src[i + k]);
    }
    count += run;
    i += run;
    if (i == n) break;
    uint32_t c = static_cast<uint32_t>(src[i]);
    uint32_t code = c < ascii_below ? ((1u << 16) | c) : c < 65536 ? t.encode[c] : 0;
    if (code == 0) code = DefaultCode(t, c, default_char, used_default);
    size_t len = code >> 16;
    if (!counting) {
      if (cap - count < len) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      if (len == 1) {
        out[count] = static_cast<char>(code & 0xFF);
      } else {
        out[count] = static_cast<char>((code >> 8) & 0xFF);
        out[count + 1] = static_cast<char>(code & 0xFF);
        if (len == 4) std::memcpy(out + count + 2, out + count, 2);
      }
    }
    count += len;
  }
  return Finish(count);
}

// Converts `in_left` bytes at `in` with iconv into the sink. A unit of input
// that iconv cannot convert (`unit` bytes: one byte that starts no valid
// sequence, or one wide character the code page lacks) becomes `replacement`.
// Code pages without a table may use ASCII bytes inside longer sequences
// (GB18030's four-byte forms), so the whole input goes to iconv at once.
// Returns false when the sink is full.
template <class Unit>
bool ConvertWithIconv(iconv_t cd, char* in, size_t in_left, size_t unit, Sink<Unit>& sink,
                      Unit replacement, BOOL* used_default) {
  while (in_left > 0) {
    size_t window = 0;
    char* o = sink.Window(&window);
    char* o_start = o;
    size_t r = iconv(cd, &in, &in_left, &o, &window);
    sink.Advance(static_cast<size_t>(o - o_start));
    if (r != static_cast<size_t>(-1)) return true;
    if (errno == E2BIG) {
      if (sink.counting()) continue;
      return false;
    }
    if (!sink.Put(replacement)) return false;
    if (used_default) *used_default = TRUE;
    size_t skip = in_left < unit ? in_left : unit;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

int LegacyToWide(UINT cp, const char* src, size_t n, wchar_t* out, int out_len) {
  if (const CodePageTable* table = Table(cp)) return TableToWide(*table, src, n, out, out_len);
  iconv_t cd = Cache().Get(cp, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Sink<wchar_t> sink(out, out_len);
  if (!ConvertWithIconv(cd, const_cast<char*>(src), n, 1, sink, static_cast<wchar_t>(kReplacement),
                        nullptr)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return Finish(sink.count());
}

int WideToLegacy(UINT cp, const wchar_t* src, size_t n, char* out, int out_len,
                 const char* default_char, BOOL* used_default) {
  if (const CodePageTable* table = Table(cp))
    return TableFromWide(*table, src, n, out, out_len, default_char, used_default);
  const char fallback = default_char ? *default_char : '?';
  iconv_t cd = Cache().Get(cp, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Sink<char> sink(out, out_len);
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(src));
  if (!ConvertWithIconv(cd, in, n * sizeof(wchar_t), sizeof(wchar_t), sink, fallback,
                        used_default)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return Finish(sink.count());
}

bool Supported(UINT cp) {
  if (cp == CP_UTF8 || Table(cp)) return true;
  return Cache().Get(cp, true) != reinterpret_cast<iconv_t>(-1) &&
         Cache().Get(cp, false) != reinterpret_cast<iconv_t>(-1);
}

// The argument checks both conversions share; sets the last error on failure.
bool ValidArguments(const void* source, int source_length, const void* output, int output_length,
                    DWORD flags) {
  if (!source || source_length == 0 || source_length < -1 || output_length < 0 ||
      (output_length > 0 && !output)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  return true;
}

// Stores a code-page setting after checking that the platform can convert it.
BOOL StoreSetting(std::atomic<UINT>& setting, UINT code_page) {
  if (code_page == CP_ACP || code_page == CP_OEMCP || !Supported(code_page)) return FALSE;
  setting.store(code_page);
  return TRUE;
}

}  // namespace

UINT GetACP() { return AnsiSetting().load(); }
UINT GetOEMCP() { return OemSetting().load(); }

BOOL IsValidCodePage(UINT code_page) { return Supported(code_page) ? TRUE : FALSE; }

BOOL KxSetAnsiCodePage(UINT code_page) { return StoreSetting(AnsiSetting(), code_page); }

BOOL KxSetOemCodePage(UINT code_page) { return StoreSetting(OemSetting(), code_page); }

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* source, int source_length,
                        wchar_t* output, int output_length) {
  if (!ValidArguments(source, source_length, output, output_length, flags)) return 0;
  size_t n = source_length == -1 ? std::strlen(source) + 1 : static_cast<size_t>(source_length);
  UINT cp = Resolve(code_page);
  if (cp == CP_UTF8) return Utf8ToWide(source, n, output, output_length);
  return LegacyToWide(cp, source, n, output, output_length);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* source, int source_length,
                        char* output, int output_length, const char* default_char,
                        BOOL* used_default) {
  if (!ValidArguments(source, source_length, output, output_length, flags)) return 0;
  size_t n = source_length == -1 ? std::wcslen(source) + 1 : static_cast<size_t>(source_length);
  UINT cp = Resolve(code_page);
  if (used_default) *used_default = FALSE;
  if (cp == CP_UTF8) {
    if (default_char || used_default) {
      SetLastError(ERROR_INVALID_PARAMETER);  // as Win32 does for CP_UTF8
      return 0;
    }
    return WideToUtf8(source, n, output, output_length);
  }
  return WideToLegacy(cp, source, n, output, output_length, default_char, used_default);
}
