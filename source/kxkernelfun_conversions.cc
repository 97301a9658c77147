// The ten Kx_ conversions. Every result is registered before it is returned
// and no intermediate block stays registered; see conversions.h for sizes and
// ownership.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "platform/text/utf_codec.h"

namespace KxKernel {
namespace Fun {

namespace {

// The most bytes one wide character can take in a code page. Where it is more
// than two, 2 * m + 2 bytes may be too few and the conversion is measured.
int MaxBytesPerChar(UINT cp) {
  switch (cp) {
    case CP_UTF8:
    case 54936:  // GB18030
      return 4;
    case 51932:  // EUC-JP
    case 20932:
      return 3;
    default:
      return 2;
  }
}

// Kx_UTF82W for texts too long for a block of one wide character a byte:
// the size first, then the conversion into a zeroed block of that size.
wchar_t* MeasuredUtf8ToWide(const char* text) {
  int k = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (k < 1) k = 1;
  wchar_t* out = static_cast<wchar_t*>(std::calloc(static_cast<size_t>(k), sizeof(wchar_t)));
  KX_REGISTER(out);
  if (out) MultiByteToWideChar(CP_UTF8, 0, text, -1, out, k);
  return out;
}

// The units of a text whose UTF-8 form, at three bytes a unit, stays below
// what the Win32 conversion counts (2^31 - 1 bytes).
constexpr size_t kMaxUnitsInThreeBytes = 0x7FFFFFFF / 3;

// Kx_W2UTF8 for text that is not all ASCII, measured first: the `ascii`
// bytes of its front are in `front`, the rest of its `m` units (terminator
// included) is measured and converted behind them. A rest too long for the
// Win32 conversion gives an empty text.
char* MeasuredWideToUtf8(const wchar_t* text, size_t m, const char* front, size_t ascii) {
  const int rest = static_cast<int>(m - ascii);
  int b = WideCharToMultiByte(CP_UTF8, 0, text + ascii, rest, nullptr, 0, nullptr, nullptr);
  if (b < 1) b = 1;
  const size_t size = ascii + static_cast<size_t>(b);
  char* out = new char[size];
  KX_REGISTER(out);
  std::memcpy(out, front, ascii);
  if (WideCharToMultiByte(CP_UTF8, 0, text + ascii, rest, out + ascii, b, nullptr, nullptr) == 0)
    out[0] = '\0';
  return out;
}

}  // namespace

wchar_t* Kx_A2W(char const* ansi) {
  int n = ansi ? static_cast<int>(std::strlen(ansi)) : 0;
  wchar_t* out = new wchar_t[static_cast<size_t>(n) + 1];
  KX_REGISTER(out);
  // Converting first and zeroing only what the text left over gives the same
  // bytes as a zero fill followed by the conversion.
  int written = ansi && n > 0 ? MultiByteToWideChar(CP_ACP, 0, ansi, -1, out, n + 1) : 0;
  std::wmemset(out + written, 0, static_cast<size_t>(n) + 1 - static_cast<size_t>(written));
  return out;
}

wchar_t* Kx_A2T(char const* ansi) { return Kx_A2W(ansi); }

char* Kx_W2A(wchar_t const* wide) {
  int m = wide ? static_cast<int>(std::wcslen(wide)) : 0;
  size_t size = 2 * static_cast<size_t>(m) + 2;
  if (m > 0 && MaxBytesPerChar(GetACP()) > 2) {
    int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed > 0 && static_cast<size_t>(needed) > size) size = static_cast<size_t>(needed);
  }
  char* out = new char[size];
  KX_REGISTER(out);
  int written = wide && m > 0 ? WideCharToMultiByte(CP_ACP, 0, wide, -1, out,
                                                    static_cast<int>(size), nullptr, nullptr)
                              : 0;
  std::memset(out + written, 0, size - static_cast<size_t>(written));
  return out;
}

char* Kx_T2A(wchar_t const* wide) { return Kx_W2A(wide); }

wchar_t* Kx_T2W(wchar_t const* wide) {
  size_t m = wide ? std::wcslen(wide) : 0;
  wchar_t* out = new wchar_t[m + 1];
  KX_REGISTER(out);
  if (m) std::wmemcpy(out, wide, m);
  out[m] = L'\0';
  return out;
}

wchar_t* Kx_W2T(wchar_t const* wide) { return Kx_T2W(wide); }

wchar_t* Kx_UTF82W(char const* const utf8) {
  const char* text = utf8 ? utf8 : "";
  const size_t n = std::strlen(text) + 1;
  if (n > 0x7FFFFFFF) return MeasuredUtf8ToWide(text);
  // Valid UTF-8 gives one wide character per byte that starts one, so a block
  // of that size is exact after one conversion. Other text (invalid bytes,
  // surrogate pairs) gets a block of one wide character a byte, which always
  // suffices, trimmed to the result.
  const size_t guess = kx::detail::Utf8CharacterStarts(text, n);
  wchar_t* out = static_cast<wchar_t*>(std::malloc(guess * sizeof(wchar_t)));
  size_t k = out ? kx::detail::Utf8ToWide(text, n, out, guess) : kx::detail::kNoRoom;
  if (k == kx::detail::kNoRoom) {
    std::free(out);
    out = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
    if (!out) return MeasuredUtf8ToWide(text);
    k = kx::detail::Utf8ToWide(text, n, out, n);
    if (k < n) {
      if (wchar_t* trimmed = static_cast<wchar_t*>(std::realloc(out, k * sizeof(wchar_t))))
        out = trimmed;
    }
  }
  KX_REGISTER(out);
  return out;
}

char* Kx_W2UTF8(wchar_t const* const wide) {
  const wchar_t* text = wide ? wide : L"";
  const size_t m = std::wcslen(text) + 1;
  if (m > 0x7FFFFFFF) {  // more than the Win32 conversion takes: an empty text
    char* out = new char[1];
    KX_REGISTER(out);
    out[0] = '\0';
    return out;
  }
  // ASCII text (paths, keys, headers) takes one byte a character: it is copied
  // into a block of that size in one pass.
  std::unique_ptr<char[]> ascii_block(new char[m]);
  const size_t ascii = kx::detail::WideAsciiPrefixToUtf8(text, m, ascii_block.get());
  if (ascii == m) {
    char* out = ascii_block.release();
    KX_REGISTER(out);
    return out;
  }
  // Other text keeps its ASCII front, and the rest is converted in one pass
  // into room for three bytes a unit, which any unit up to U+FFFF and any
  // surrogate pair fits; the block is handed out as it is, since the text
  // ends at its terminator. Characters beyond U+FFFF in 32-bit units take
  // four: such text is measured first.
  const size_t rest = m - ascii;
  if (rest <= kMaxUnitsInThreeBytes) {
    const size_t room = 3 * rest;
    char* out = new char[ascii + room];
    if (kx::detail::WideToUtf8(text + ascii, rest, out + ascii, room) != kx::detail::kNoRoom) {
      KX_REGISTER(out);
      std::memcpy(out, ascii_block.get(), ascii);
      return out;
    }
    delete[] out;
  }
  return MeasuredWideToUtf8(text, m, ascii_block.get(), ascii);
}

char* Kx_A2UTF8(char const* ansi) {
  wchar_t* wide = Kx_A2W(ansi);
  char* out = Kx_W2UTF8(wide);
  KX_UNREGISTER(wide);
  delete[] wide;
  return out;
}

char* Kx_UTF82A(char const* utf8) {
  wchar_t* wide = Kx_UTF82W(utf8);
  char* out = Kx_W2A(wide);
  KX_UNREGISTER(wide);
  std::free(wide);
  return out;
}

}  // namespace Fun
}  // namespace KxKernel
