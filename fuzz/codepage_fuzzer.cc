// Text conversions of arbitrary bytes: the first byte picks the code page, the
// rest is converted to wide text (size query, then the conversion into exactly
// that size) and back, through the Kx_ wrappers as well. The UTF codec runs
// on the same bytes on every SIMD level of the processor and on the portable
// code, for 32- and 16-bit units, and every level must give the portable
// result.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"
#include "text/utf_codec.h"

namespace {

using kx::detail::SimdLevel;

// The codec's conversions of `bytes` (as UTF-8, and as 16-bit units) at one level.
struct CodecResults {
  std::wstring wide;
  std::u16string utf16;
  std::string from_wide, from_utf16;
  size_t starts = 0;        // bytes that start a character
  std::string ascii_front;  // the ASCII front of `wide`

  bool operator==(const CodecResults& o) const {
    return wide == o.wide && utf16 == o.utf16 && from_wide == o.from_wide &&
           from_utf16 == o.from_utf16 && starts == o.starts && ascii_front == o.ascii_front;
  }
};

CodecResults RunCodec(const std::string& bytes, SimdLevel level) {
  CodecResults r;
  r.wide.resize(bytes.size());
  size_t n = kx::detail::Utf8ToWide(bytes.data(), bytes.size(), &r.wide[0], r.wide.size(), level);
  if (n == kx::detail::kNoRoom || n != kx::detail::Utf8ToWideLength(bytes.data(), bytes.size(), level))
    std::abort();
  r.wide.resize(n);
  r.utf16.resize(bytes.size());
  n = kx::detail::Utf8ToUtf16(bytes.data(), bytes.size(), &r.utf16[0], r.utf16.size(), level);
  if (n == kx::detail::kNoRoom ||
      n != kx::detail::Utf8ToUtf16Length(bytes.data(), bytes.size(), level))
    std::abort();
  r.utf16.resize(n);
  r.from_wide.resize(r.wide.size() * 4);
  n = kx::detail::WideToUtf8(r.wide.data(), r.wide.size(), &r.from_wide[0], r.from_wide.size(),
                             level);
  if (n == kx::detail::kNoRoom || n != kx::detail::WideToUtf8Length(r.wide.data(), r.wide.size(), level))
    std::abort();
  r.from_wide.resize(n);
  // The bytes read as 16-bit units: lone surrogates and pairs in any order.
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(&units[0], bytes.data(), units.size() * 2);
  r.from_utf16.resize(units.size() * 3);
  n = kx::detail::Utf16ToUtf8(units.data(), units.size(), &r.from_utf16[0], r.from_utf16.size(),
                              level);
  if (n == kx::detail::kNoRoom || n != kx::detail::Utf16ToUtf8Length(units.data(), units.size(), level))
    std::abort();
  r.from_utf16.resize(n);
  r.starts = kx::detail::Utf8CharacterStarts(bytes.data(), bytes.size(), level);
  r.ascii_front.resize(r.wide.size());
  r.ascii_front.resize(
      kx::detail::WideAsciiPrefixToUtf8(r.wide.data(), r.wide.size(), &r.ascii_front[0], level));
  return r;
}

void CheckCodecLevels(const std::string& bytes) {
  const CodecResults portable = RunCodec(bytes, SimdLevel::kPortable);
  for (int l = 1; l <= static_cast<int>(kx::detail::BestSimdLevel()); ++l)
    if (!(RunCodec(bytes, static_cast<SimdLevel>(l)) == portable)) std::abort();
  // What the codec gives is what MultiByteToWideChar gives for CP_UTF8.
  if (!bytes.empty()) {
    std::wstring wide(bytes.size(), L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0],
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (wide != portable.wide) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CheckCodecLevels(std::string(reinterpret_cast<const char*>(data), size));
  static const UINT kCodePages[] = {CP_UTF8, 936, 1252, 54936, 932, 950};
  UINT cp = kCodePages[data[0] % (sizeof(kCodePages) / sizeof(kCodePages[0]))];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (bytes.empty()) return 0;
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0 || n > static_cast<int>(bytes.size())) std::abort();  // at most one per byte
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  if (MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n) != n)
    std::abort();
  int b = WideCharToMultiByte(cp, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::vector<char> back(static_cast<size_t>(b > 0 ? b : 1));
  if (b > 0 && WideCharToMultiByte(cp, 0, wide.data(), n, back.data(), b, nullptr, nullptr) != b)
    std::abort();

  // The wrappers read up to the terminator only: give them an exact copy.
  std::string text(bytes.c_str());
  char* exact = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(exact, text.c_str(), text.size() + 1);
  wchar_t* w = KxKernel::Fun::Kx_UTF82W(exact);
  char* a = KxKernel::Fun::Kx_W2A(w);
  char* u = KxKernel::Fun::Kx_A2UTF8(a);
  KX_UNREGISTER(w);
  std::free(w);
  for (char* p : {a, u}) {
    KX_UNREGISTER(p);
    delete[] p;
  }
  std::free(exact);
  return 0;
}
