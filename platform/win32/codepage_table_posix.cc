#include "codepage_table_posix.h"

#include <errno.h>
#include <iconv.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kx {
namespace detail {

std::string IconvCodePageName(UINT cp);

namespace {

// Converts `in` completely with a fresh shift state; returns the characters,
// or an empty string when the bytes are invalid or incomplete.
bool DecodeOne(iconv_t cd, const char* bytes, size_t n, uint32_t* out, bool* incomplete) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  size_t in_left = n;
  wchar_t result[4];
  char* o = reinterpret_cast<char*>(result);
  size_t o_left = sizeof(result);
  size_t r = iconv(cd, &in, &in_left, &o, &o_left);
  *incomplete = r == static_cast<size_t>(-1) && errno == EINVAL;
  size_t chars = (sizeof(result) - o_left) / sizeof(wchar_t);
  if (r == static_cast<size_t>(-1) || in_left != 0 || chars != 1) return false;
  *out = static_cast<uint32_t>(result[0]);
  return true;
}

std::unique_ptr<CodePageTable> Build(UINT cp) {
  std::string name = IconvCodePageName(cp);
  iconv_t dec = iconv_open("WCHAR_T", name.c_str());
  if (dec == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_t enc = iconv_open(name.c_str(), "WCHAR_T");
  if (enc == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(dec);
    return nullptr;
  }
  auto table = std::make_unique<CodePageTable>();
  bool ok = true;
  for (int b = 0; b < 256 && ok; ++b) {
    char byte = static_cast<char>(b);
    uint32_t ch = 0;
    bool incomplete = false;
    if (DecodeOne(dec, &byte, 1, &ch, &incomplete)) {
      table->single[b] = ch;
    } else if (incomplete) {
      table->single[b] = CodePageTable::kLead;
      for (int t = 0; t < 256; ++t) {
        char pair[2] = {byte, static_cast<char>(t)};
        uint32_t* slot = &table->pair[(b << 8) | t];
        bool longer = false;
        if (!DecodeOne(dec, pair, 2, slot, &longer)) *slot = CodePageTable::kInvalid;
        if (longer) ok = false;  // sequences of three or more bytes: no table
      }
    } else {
      table->single[b] = CodePageTable::kInvalid;
    }
  }
  // Tables assume ASCII bytes stand for themselves, as in every table code page.
  for (int b = 0; b < 0x80 && ok; ++b) ok = table->single[b] == static_cast<uint32_t>(b);
  for (uint32_t c = 0; c < 65536 && ok; ++c) {
    table->encode[c] = 0;
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    wchar_t wc = static_cast<wchar_t>(c);
    char* in = reinterpret_cast<char*>(&wc);
    size_t in_left = sizeof(wc);
    unsigned char bytes[8];
    char* o = reinterpret_cast<char*>(bytes);
    size_t o_left = sizeof(bytes);
    if (iconv(enc, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1)) continue;
    size_t n = sizeof(bytes) - o_left;
    if (n == 1) {
      table->encode[c] = (1u << 16) | bytes[0];
    } else if (n == 2) {
      table->encode[c] = (2u << 16) | (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
    } else {
      ok = false;
    }
  }
  iconv_close(dec);
  iconv_close(enc);
  return ok ? std::move(table) : nullptr;
}

}  // namespace

const CodePageTable* TableFor(UINT code_page) {
  static std::mutex* mutex = new std::mutex;
  static auto* tables = new std::map<UINT, std::unique_ptr<CodePageTable>>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = tables->find(code_page);
  if (it == tables->end()) it = tables->emplace(code_page, Build(code_page)).first;
  return it->second.get();
}

}  // namespace detail
}  // namespace kx
