// Code-page settings and the two Win32 conversions.
//
// UTF-8 is converted by the library's codec (text/utf_codec.h).
// Single- and double-byte code pages use tables built once from
// glibc iconv (codepage_table_posix.h). Other legacy code pages go through
// iconv with one cached descriptor per thread and direction; runs of ASCII
// bytes are copied directly, since every supported code page is ASCII-compatible.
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

}  // namespace

namespace kx {
namespace detail {
std::string IconvCodePageName(UINT cp) {
  switch (cp) {
    case 54936: return "GB18030";
    case 20127: return "ASCII";
    case 20936: return "GB2312";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    default: return "CP" + std::to_string(cp);
  }
}
}  // namespace detail
}  // namespace kx

namespace {

using kx::detail::CodePageTable;
using kx::detail::IconvCodePageName;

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
    std::string name = IconvCodePageName(cp);
    iconv_t cd = to_wide ? iconv_open("WCHAR_T", name.c_str()) : iconv_open(name.c_str(), "WCHAR_T");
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
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* end = s + n;
  size_t count = 0;
  const bool counting = out_len == 0;
  const size_t cap = static_cast<size_t>(out_len);
  while (s < end) {
    unsigned b = *s;
    uint32_t ch;
    if (b < 0x80) {
      ch = b;
      ++s;
    } else {
      ch = t.single[b];
      ++s;
      if (ch == CodePageTable::kLead) {
        uint32_t pair = s < end ? t.pair[(b << 8) | *s] : CodePageTable::kInvalid;
        if (pair != CodePageTable::kInvalid) {
          ch = pair;
          ++s;
        } else {
          ch = kReplacement;  // a lead byte without its trail byte
        }
      } else if (ch == CodePageTable::kInvalid) {
        ch = kReplacement;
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

int TableFromWide(const CodePageTable& t, const wchar_t* src, size_t n, char* out, int out_len,
                  char fallback, BOOL* used_default) {
  size_t count = 0;
  const bool counting = out_len == 0;
  const size_t cap = static_cast<size_t>(out_len);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = static_cast<uint32_t>(src[i]);
    uint32_t code = c < 0x80 ? ((1u << 16) | c) : c < 65536 ? t.encode[c] : 0;
    if (code == 0) {
      code = (1u << 16) | static_cast<unsigned char>(fallback);
      if (used_default) *used_default = TRUE;
    }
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
  const char fallback = default_char && *default_char ? *default_char : '?';
  if (const CodePageTable* table = Table(cp))
    return TableFromWide(*table, src, n, out, out_len, fallback, used_default);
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
  if (cp == CP_UTF8) return true;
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
