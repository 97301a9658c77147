// KxBase64 and KxURL: text encodings of byte strings.
#include "kxkernel/kxdataencodefun.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "kxkernel/kxmemorymanager.h"

namespace KxDataEncodeFun {

namespace {

// One alphabet for both directions; position 64 is the padding character.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Marks a decoding-table entry whose character is '=' or outside the alphabet;
// such groups leave the fast path.
constexpr uint32_t kSlowGroup = 0x01000000u;
constexpr unsigned char kNotInAlphabet = 0xFF;

struct Base64Tables {
  // Two output characters for every 12-bit value, in memory order.
  char pairs[4096][2];
  // Alphabet position of each byte ('=' is 64), kNotInAlphabet elsewhere.
  unsigned char position[256];
  // A character's six bits already in place for each of the four positions of
  // a group, or kSlowGroup. "In place" means in the three output bytes as a
  // little-endian word holds them, so a group's word is stored as it is.
  uint32_t shifted[4][256];

  Base64Tables() {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = kBase64Alphabet[v >> 6];
      pairs[v][1] = kBase64Alphabet[v & 63];
    }
    std::memset(position, kNotInAlphabet, sizeof(position));
    for (int v = 0; v < 65; ++v) position[static_cast<unsigned char>(kBase64Alphabet[v])] = v;
    for (int c = 0; c < 256; ++c) {
      uint32_t v = position[c];
      bool fast = v < 64;
      shifted[0][c] = fast ? v << 2 : kSlowGroup;
      shifted[1][c] = fast ? v >> 4 | (v & 15) << 12 : kSlowGroup;
      shifted[2][c] = fast ? (v >> 2) << 8 | (v & 3) << 22 : kSlowGroup;
      shifted[3][c] = fast ? v << 16 : kSlowGroup;
    }
  }
};

const Base64Tables& Tables() {
  static const Base64Tables tables;
  return tables;
}

// Bytes carried by a trailing partial group of 0 to 3 characters.
constexpr long kPartialGroupBytes[4] = {0, 0, 1, 2};

// Decodes the groups from `group` on, one character at a time. Values are the
// alphabet positions ('=' is 64) until the first character outside the
// alphabet; from there on every character enters with its own code. Positions
// at or past `n` are zero.
void DecodeGroupsSlowly(const unsigned char* text, long n, long group, long groups,
                        unsigned char* out) {
  const Base64Tables& t = Tables();
  bool raw = false;
  for (; group < groups; ++group) {
    unsigned c[4];
    for (int k = 0; k < 4; ++k) {
      long i = 4 * group + k;
      if (i >= n) {
        c[k] = 0;
        continue;
      }
      unsigned char ch = text[i];
      if (!raw && t.position[ch] == kNotInAlphabet) raw = true;
      // Only the low six bits of a code reach the result bytes, so it makes
      // no difference whether a code from 0x80 up is taken as signed.
      c[k] = raw ? ch : t.position[ch];
    }
    unsigned char* o = out + 3 * group;
    o[0] = static_cast<unsigned char>((c[0] << 2) + ((c[1] >> 4) & 3));
    o[1] = static_cast<unsigned char>((c[1] << 4) + ((c[2] >> 2) & 15));
    o[2] = static_cast<unsigned char>((c[2] << 6) + c[3]);
  }
}

}  // namespace

namespace KxBase64 {

int EncodeBase64(unsigned char* data, long len, char*& out) {
  if (len < 0 || data == nullptr) len = 0;
  const size_t n = static_cast<size_t>(len);
  // Room as the format has always reserved: floor(len * 4 / 3) + 4 bytes.
  const size_t size = n / 3 * 4 + (n % 3) * 4 / 3 + 4;
  char* text = new char[size];
  KX_REGISTER(text);

  const Base64Tables& t = Tables();
  const unsigned char* d = data;
  char* o = text;
  size_t full = n / 3;
  // Two groups at a time from one 8-byte load, while 8 bytes remain to read.
  for (; full >= 2 && static_cast<size_t>(data + n - d) >= 8; full -= 2, d += 6, o += 8) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | d[i];
    char chars[8];
    std::memcpy(chars, t.pairs[v >> 52], 2);
    std::memcpy(chars + 2, t.pairs[v >> 40 & 0xFFF], 2);
    std::memcpy(chars + 4, t.pairs[v >> 28 & 0xFFF], 2);
    std::memcpy(chars + 6, t.pairs[v >> 16 & 0xFFF], 2);
    std::memcpy(o, chars, 8);
  }
  for (; full > 0; --full, d += 3, o += 4) {
    uint32_t v = static_cast<uint32_t>(d[0]) << 16 | static_cast<uint32_t>(d[1]) << 8 | d[2];
    std::memcpy(o, t.pairs[v >> 12], 2);
    std::memcpy(o + 2, t.pairs[v & 0xFFF], 2);
  }
  switch (n % 3) {
    case 1:
      o[0] = kBase64Alphabet[d[0] >> 2];
      o[1] = kBase64Alphabet[(d[0] & 3) << 4];
      o[2] = o[3] = kBase64Alphabet[64];
      o += 4;
      break;
    case 2:
      o[0] = kBase64Alphabet[d[0] >> 2];
      o[1] = kBase64Alphabet[(d[0] & 3) << 4 | d[1] >> 4];
      o[2] = kBase64Alphabet[(d[1] & 15) << 2];
      o[3] = kBase64Alphabet[64];
      o += 4;
      break;
  }
  std::memset(o, 0, size - static_cast<size_t>(o - text));
  out = text;
  return 1;
}

int DecodeBase64(char* text, unsigned char*& out, long& outLen) {
  outLen = 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text ? text : "");
  long length = static_cast<long>(std::strlen(reinterpret_cast<const char*>(in)));
  long n = length;
  while (n > 0 && in[n - 1] == '=') --n;

  const long groups = (n + 3) / 4;
  // floor(n * 3 / 4) + 4 bytes: always more than the 3 bytes per group written.
  const size_t size = static_cast<size_t>(n / 4 * 3 + (n % 4) * 3 / 4 + 4);
  unsigned char* bytes = new unsigned char[size];

  const Base64Tables& t = Tables();
  long group = 0;
  const long full = n / 4;
  // Four groups per pass, each written with one 4-byte store whose last byte
  // belongs to the next group; that group is always written afterwards (or
  // zeroed below), and 3 * full + 1 <= size leaves room for the spare byte.
  auto value = [&t](const unsigned char* g) {
    return t.shifted[0][g[0]] | t.shifted[1][g[1]] | t.shifted[2][g[2]] | t.shifted[3][g[3]];
  };
  // The words hold the bytes in memory order on little-endian hosts (x86-64,
  // which both builds of the library target).
  auto store = [bytes](long at, uint32_t v) { std::memcpy(bytes + 3 * at, &v, 4); };
  for (; group + 4 <= full; group += 4) {
    const unsigned char* g = in + 4 * group;
    uint32_t v0 = value(g), v1 = value(g + 4), v2 = value(g + 8), v3 = value(g + 12);
    if ((v0 | v1 | v2 | v3) & kSlowGroup) break;
    store(group, v0);
    store(group + 1, v1);
    store(group + 2, v2);
    store(group + 3, v3);
  }
  for (; group < full; ++group) {
    uint32_t v = value(in + 4 * group);
    if (v & kSlowGroup) break;
    store(group, v);
  }
  DecodeGroupsSlowly(in, n, group, groups, bytes);
  std::memset(bytes + 3 * groups, 0, size - static_cast<size_t>(3 * groups));

  out = bytes;
  outLen = n / 4 * 3 + kPartialGroupBytes[n % 4];
  return 1;
}

}  // namespace KxBase64

namespace KxURL {

CString URLEncode(const char* text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::wstring encoded;
  if (text == nullptr) return CString();
  const size_t n = std::strlen(text);
  encoded.reserve(n);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char b = *p;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      encoded += static_cast<wchar_t>(b);
    } else {
      encoded += L'%';
      encoded += static_cast<wchar_t>(kDigits[b >> 4]);
      encoded += static_cast<wchar_t>(kDigits[b & 15]);
    }
  }
  return CString(encoded);
}

namespace {

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CString URLDecode(const char* text) {
  std::wstring decoded;
  if (text == nullptr) return CString();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  decoded.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = p[i];
    if (b == '%' && i + 2 < n && HexValue(p[i + 1]) >= 0 && HexValue(p[i + 2]) >= 0) {
      b = static_cast<unsigned char>(HexValue(p[i + 1]) << 4 | HexValue(p[i + 2]));
      i += 2;
    } else if (b == '+') {
      b = ' ';
    }
    decoded += static_cast<wchar_t>(b);
  }
  return CString(decoded);
}

}  // namespace KxURL

}  // namespace KxDataEncodeFun
