// KxDES: single-DES ECB ciphertext as upper-case hexadecimal wide text.
//
// The working buffers are sized from the input, so messages of any length go
// through; the result rules (zero-filled last block, plaintext cut after its
// first zero byte) do not depend on the length.
#include <cstring>

#include "dataencode/des_context.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxdataencodefun.h"
#include "kxkernel/kxmemorymanager.h"

namespace KxDataEncodeFun {
namespace KxDES {

namespace {

// Blocks enciphered per pass before they are written out as text.
constexpr size_t kChunkBlocks = 512;

// The first 8 bytes of the key text, filled up with zero bytes.
kxdataencode::DesContext MakeContext(const char* key) {
  unsigned char bytes[8] = {0};
  if (key != nullptr)
    for (int i = 0; i < 8 && key[i] != '\0'; ++i) bytes[i] = static_cast<unsigned char>(key[i]);
  return kxdataencode::DesContext(bytes);
}

// The two upper-case digits of every byte value as wide characters.
struct HexPairs {
  wchar_t pair[256][2];
  HexPairs() {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = static_cast<wchar_t>(kDigits[b >> 4]);
      pair[b][1] = static_cast<wchar_t>(kDigits[b & 15]);
    }
  }
};

const HexPairs& Pairs() {
  static const HexPairs pairs;
  return pairs;
}

// A hexadecimal digit's value the way the format has always read it: codes
// below 'A' count from '0', the others from '7' (so 'a'-'f' work too), low
// four bits kept. Bytes from 0x80 up are negative codes, below 'A'.
inline unsigned char DigitValue(char c) {
  int code = static_cast<signed char>(c);
  return static_cast<unsigned char>((code < 65 ? code - 48 : code - 55) & 15);
}

}  // namespace

int EncodeInfo2HEX(char* key, unsigned char* data, long len, wchar_t*& out) {
  if (len < 0 || data == nullptr) len = 0;
  const kxdataencode::DesContext des = MakeContext(key);
  const size_t n = static_cast<size_t>(len);
  const size_t blocks = (n + 7) / 8;
  wchar_t* text = new wchar_t[16 * blocks + 1];

  const HexPairs& hex = Pairs();
  unsigned char cipher[kChunkBlocks * 8];
  wchar_t* o = text;
  for (size_t done = 0; done < blocks;) {
    size_t count = blocks - done < kChunkBlocks ? blocks - done : kChunkBlocks;
    size_t offset = done * 8;
    size_t whole = (n - offset) / 8 < count ? (n - offset) / 8 : count;
    des.EncryptBlocks(data + offset, cipher, whole);
    if (whole < count) {
      // The last block: the remaining bytes, then zeros.
      unsigned char last[8] = {0};
      std::memcpy(last, data + offset + whole * 8, n - offset - whole * 8);
      des.EncryptBlocks(last, cipher + whole * 8, 1);
    }
    for (size_t i = 0; i < count * 8; ++i, o += 2)
      std::memcpy(o, hex.pair[cipher[i]], sizeof(hex.pair[0]));
    done += count;
  }
  *o = L'\0';
  out = text;
  return 1;
}

int DecodeHEX2Info(char* key, wchar_t* hex, unsigned char*& out, long& outLen) {
  const kxdataencode::DesContext des = MakeContext(key);
  char* ansi = KxKernel::Fun::Kx_T2A(hex);
  const size_t n = std::strlen(ansi);
  // Digits are read in fours; those past the end of the text count 0.
  const size_t m = (n + 3) / 4 * 4 / 2;
  const size_t blocks = (m + 7) / 8;

  // Deciphered in place: room for whole blocks, then the zero after m bytes.
  unsigned char* plain = new unsigned char[blocks * 8 + 1];
  size_t length = m;  // plaintext bytes before the first zero
  for (size_t b = 0; b < blocks && length == m; ++b) {
    unsigned char* block = plain + 8 * b;
    for (size_t i = 0; i < 8; ++i) {
      size_t d = 16 * b + 2 * i;
      if (d >= 2 * m) {
        block[i] = 0;  // the missing part of a last partial block
        continue;
      }
      unsigned char high = d < n ? DigitValue(ansi[d]) : 0;
      unsigned char low = d + 1 < n ? DigitValue(ansi[d + 1]) : 0;
      block[i] = static_cast<unsigned char>(high << 4 | low);
    }
    des.DecryptBlocks(block, block, 1);
    size_t valid = m - 8 * b < 8 ? m - 8 * b : 8;
    const void* zero = std::memchr(block, 0, valid);
    if (zero != nullptr)
      length = static_cast<size_t>(static_cast<const unsigned char*>(zero) - plain);
  }
  plain[length] = 0;

  KX_UNREGISTER(ansi);
  delete[] ansi;
  out = plain;
  outLen = static_cast<long>(length + 1);
  return 1;
}

}  // namespace KxDES
}  // namespace KxDataEncodeFun
