// Writes platform/win32/codepage_table_data.cc: the tables of every single-
// and double-byte code page that the system offers, read from the system's
// own MultiByteToWideChar and WideCharToMultiByte (every single byte, every
// lead/trail pair, every BMP code point). A Windows program: built with
// mingw-w64 and run under Wine by `./build.sh codepage-tables`.
//
//   codepage_gen OUTPUT.cc
//
// The layout of a record is described in platform/win32/codepage_table_format.h.
// The program stops with a message when the system behaves in a way the layout
// cannot express, so that a table never silently differs from the system.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/codepage_table_format.h"

namespace {

using kx::detail::kNoMapping;

[[noreturn]] void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "codepage_gen: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::exit(1);
}

std::vector<UINT>* g_code_pages = nullptr;

BOOL CALLBACK CollectCodePage(LPWSTR name) {
  g_code_pages->push_back(static_cast<UINT>(wcstoul(name, nullptr, 10)));
  return TRUE;
}

struct Probe {
  UINT code_page = 0;
  int max_char_size = 1;
  uint16_t default_bytes = 0;
  uint16_t unicode_default = 0;
  uint8_t lead_bitmap[32] = {};
  uint8_t kept_trail_bitmap[32] = {};
  uint16_t single[256] = {};
  std::vector<uint16_t> pairs;  // 256 per lead byte
  std::vector<uint16_t> encode = std::vector<uint16_t>(65536, kNoMapping);

  bool IsLead(unsigned b) const { return (lead_bitmap[b >> 3] >> (b & 7)) & 1; }
};

void SetBit(uint8_t* bitmap, unsigned b) { bitmap[b >> 3] |= static_cast<uint8_t>(1u << (b & 7)); }

int Decode(UINT cp, const unsigned char* bytes, int n, WCHAR* out) {
  int r = MultiByteToWideChar(cp, 0, reinterpret_cast<const char*>(bytes), n, out, 4);
  if (r <= 0) Fail("code page %u: MultiByteToWideChar failed with %lu", cp, GetLastError());
  return r;
}

Probe ProbeCodePage(UINT cp, const CPINFOEXW& info) {
  Probe p;
  p.code_page = cp;
  p.max_char_size = static_cast<int>(info.MaxCharSize);
  p.unicode_default = info.UnicodeDefaultChar;
  p.default_bytes = info.DefaultChar[1]
                        ? static_cast<uint16_t>(info.DefaultChar[0] << 8 | info.DefaultChar[1])
                        : info.DefaultChar[0];
  for (int i = 0; i < MAX_LEADBYTES - 1 && info.LeadByte[i]; i += 2)
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) SetBit(p.lead_bitmap, b);

  WCHAR out[4];
  for (unsigned b = 0; b < 256; ++b) {
    unsigned char byte = static_cast<unsigned char>(b);
    int n = Decode(cp, &byte, 1, out);
    if (n != 1) Fail("code page %u: byte %02X gives %d characters", cp, b, n);
    if (p.IsLead(b)) {
      if (out[0] != p.unicode_default) Fail("code page %u: lone lead byte %02X", cp, b);
      continue;
    }
    p.single[b] = out[0];
  }
  bool first_lead = true;
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!p.IsLead(lead)) continue;
    for (unsigned trail = 0; trail < 256; ++trail) {
      unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      int n = Decode(cp, pair, 2, out);
      bool kept = n == 2;
      if (kept && (out[0] != p.unicode_default || p.IsLead(trail) || out[1] != p.single[trail]))
        Fail("code page %u: pair %02X%02X gives two unexpected characters", cp, lead, trail);
      if (first_lead) {
        if (kept) SetBit(p.kept_trail_bitmap, trail);
      } else if (kept != static_cast<bool>((p.kept_trail_bitmap[trail >> 3] >> (trail & 7)) & 1)) {
        Fail("code page %u: trail byte %02X is kept after some lead bytes only", cp, trail);
      }
      p.pairs.push_back(out[0]);
    }
    first_lead = false;
  }
  for (unsigned c = 0; c < 65536; ++c) {
    WCHAR wc = static_cast<WCHAR>(c);
    unsigned char bytes[4];
    BOOL used = FALSE;
    int n = WideCharToMultiByte(cp, 0, &wc, 1, reinterpret_cast<char*>(bytes), sizeof(bytes),
                                nullptr, &used);
    if (n < 1 || n > 2) Fail("code page %u: U+%04X gives %d bytes", cp, c, n);
    uint16_t code = n == 1 ? bytes[0] : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    if (used) {
      if (code != p.default_bytes) Fail("code page %u: U+%04X: unexpected default", cp, c);
      continue;
    }
    if (code == kNoMapping) Fail("code page %u: U+%04X encodes to FF FF", cp, c);
    p.encode[c] = code;
  }
  return p;
}

void PutU16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void PutU32(std::vector<unsigned char>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

std::vector<unsigned char> Record(const Probe& p) {
  std::vector<unsigned char> out;
  PutU16(out, p.code_page);
  out.push_back(static_cast<unsigned char>(p.max_char_size));
  out.push_back(0);
  PutU16(out, p.default_bytes);
  PutU16(out, p.unicode_default);
  out.insert(out.end(), p.lead_bitmap, p.lead_bitmap + 32);
  out.insert(out.end(), p.kept_trail_bitmap, p.kept_trail_bitmap + 32);
  uint16_t previous = 0;
  auto put_delta = [&](uint16_t v) {
    PutU16(out, static_cast<uint16_t>(v - previous));
    previous = v;
  };
  for (uint16_t v : p.single) put_delta(v);
  for (uint16_t v : p.pairs) put_delta(v);

  std::vector<uint16_t> derived(65536);
  kx::detail::DeriveEncoder(p.single, p.lead_bitmap, p.pairs.data(), p.unicode_default,
                            derived.data());
  std::vector<unsigned> exceptions;
  for (unsigned c = 0; c < 65536; ++c)
    if (derived[c] != p.encode[c]) exceptions.push_back(c);
  PutU32(out, static_cast<uint32_t>(exceptions.size()));
  unsigned previous_cp = 0;
  for (unsigned c : exceptions) {
    PutU16(out, c - previous_cp);
    PutU16(out, p.encode[c]);
    previous_cp = c;
  }
  return out;
}

std::vector<unsigned char> Deflate(const std::vector<unsigned char>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    Fail("deflate failed");
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: codepage_gen OUTPUT.cc");
  std::vector<UINT> code_pages;
  g_code_pages = &code_pages;
  if (!EnumSystemCodePagesW(CollectCodePage, CP_INSTALLED)) Fail("cannot list the code pages");
  std::sort(code_pages.begin(), code_pages.end());

  FILE* out = std::fopen(argv[1], "wb");
  if (!out) Fail("cannot write %s", argv[1]);
  std::fprintf(out,
               "// Generated by tools/codepage_gen from the system's own conversions\n"
               "// (./build.sh codepage-tables). Do not edit.\n"
               "#include \"codepage_table_format.h\"\n\n"
               "namespace kx {\nnamespace detail {\nnamespace {\n\n");
  std::string index;
  size_t total = 0;
  for (UINT cp : code_pages) {
    CPINFOEXW info;
    if (!GetCPInfoExW(cp, 0, &info) || info.MaxCharSize > 2 || cp == CP_UTF7 || cp == CP_UTF8)
      continue;
    std::vector<unsigned char> raw = Record(ProbeCodePage(cp, info));
    std::vector<unsigned char> packed = Deflate(raw);
    total += packed.size();
    std::fprintf(out, "const unsigned char kCodePage%u[] = {", cp);
    for (size_t i = 0; i < packed.size(); ++i)
      std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", packed[i]);
    std::fprintf(out, "\n};\n\n");
    char line[160];
    std::snprintf(line, sizeof(line), "    {%u, kCodePage%u, sizeof(kCodePage%u), %zu},\n", cp, cp,
                  cp, raw.size());
    index += line;
    std::fprintf(stderr, "code page %u: %zu bytes, %zu deflated\n", cp, raw.size(), packed.size());
  }
  std::fprintf(out,
               "}  // namespace\n\n"
               "const StoredCodePage kStoredCodePages[] = {\n%s};\n"
               "const size_t kStoredCodePageCount = sizeof(kStoredCodePages) / "
               "sizeof(kStoredCodePages[0]);\n\n"
               "}  // namespace detail\n}  // namespace kx\n",
               index.c_str());
  std::fclose(out);
  std::fprintf(stderr, "%zu bytes of tables\n", total);
  return 0;
}
