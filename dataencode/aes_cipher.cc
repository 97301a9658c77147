// KAES: key expansion, the portable block cipher and the hexadecimal text form.
//
// The portable code is the usual 32-bit table form of the rounds: SubBytes,
// ShiftRows and MixColumns of one column merge into four table look-ups. The
// tables are derived once from the field arithmetic (S-box = affine map of the
// multiplicative inverse in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1). Columns
// are little-endian words: byte r of a column word is row r of the state.
#include "dataencode/aes_cipher.h"

#include <cstdint>
#include <cstring>

#include "dataencode/aes_ni.h"

namespace kxdataencode {

namespace {

inline uint8_t Times2(uint8_t x) { return static_cast<uint8_t>(x << 1 ^ (x & 0x80 ? 0x1B : 0)); }

uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1, a = Times2(a))
    if (b & 1) product ^= a;
  return product;
}

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }

inline uint32_t Column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
  return static_cast<uint32_t>(r0) | static_cast<uint32_t>(r1) << 8 |
         static_cast<uint32_t>(r2) << 16 | static_cast<uint32_t>(r3) << 24;
}

struct AesTables {
  uint8_t sbox[256];
  uint8_t inverse_sbox[256];
  // te[k][x]: the MixColumns column of S(x) entering at row k; td likewise
  // for InvMixColumns of S^-1(x). te[k] is te[0] rotated by k rows.
  uint32_t te[4][256];
  uint32_t td[4][256];

  AesTables() {
    // Walk the field with the generator 3: p = 3^i, q = 3^-i.
    uint8_t p = 1, q = 1;
    do {
      p = static_cast<uint8_t>(p ^ Times2(p));
      q = static_cast<uint8_t>(q ^ q << 1);
      q = static_cast<uint8_t>(q ^ q << 2);
      q = static_cast<uint8_t>(q ^ q << 4);
      if (q & 0x80) q ^= 0x09;
      uint8_t s = static_cast<uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4));
      sbox[p] = s ^ 0x63;
    } while (p != 1);
    sbox[0] = 0x63;
    for (int x = 0; x < 256; ++x) inverse_sbox[sbox[x]] = static_cast<uint8_t>(x);

    for (int x = 0; x < 256; ++x) {
      uint8_t s = sbox[x];
      te[0][x] = Column(Times2(s), s, s, static_cast<uint8_t>(Times2(s) ^ s));
      uint8_t v = inverse_sbox[x];
      td[0][x] = Column(Multiply(v, 14), Multiply(v, 9), Multiply(v, 13), Multiply(v, 11));
      for (int k = 1; k < 4; ++k) {
        te[k][x] = RotateLeft(te[0][x], 8 * k);
        td[k][x] = RotateLeft(td[0][x], 8 * k);
      }
    }
  }

  static uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>(x << n | x >> (8 - n)); }
};

const AesTables& Tables() {
  static const AesTables tables;
  return tables;
}

inline uint32_t LoadColumn(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian hosts: row 0 in the low byte
}

inline void StoreColumn(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint8_t Row(uint32_t column, int r) { return static_cast<uint8_t>(column >> (8 * r)); }

// One column of a full round: row k comes from column (c + k) for enciphering
// (ShiftRows) and from column (c - k) for deciphering (InvShiftRows); the
// callers pass the columns in that order.
inline uint32_t RoundColumn(const uint32_t (&table)[4][256], uint32_t a, uint32_t b, uint32_t c,
                            uint32_t d, const unsigned char* key) {
  return table[0][Row(a, 0)] ^ table[1][Row(b, 1)] ^ table[2][Row(c, 2)] ^ table[3][Row(d, 3)] ^
         LoadColumn(key);
}

inline uint32_t LastColumn(const uint8_t (&box)[256], uint32_t a, uint32_t b, uint32_t c,
                           uint32_t d, const unsigned char* key) {
  return Column(box[Row(a, 0)], box[Row(b, 1)], box[Row(c, 2)], box[Row(d, 3)]) ^ LoadColumn(key);
}

void PortableEncrypt(const unsigned char* keys, int rounds, const unsigned char* in,
                     unsigned char* out, size_t blocks) {
  const AesTables& t = Tables();
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    const unsigned char* rk = keys;
    uint32_t s0 = LoadColumn(in) ^ LoadColumn(rk), s1 = LoadColumn(in + 4) ^ LoadColumn(rk + 4),
             s2 = LoadColumn(in + 8) ^ LoadColumn(rk + 8),
             s3 = LoadColumn(in + 12) ^ LoadColumn(rk + 12);
    for (int r = 1; r < rounds; ++r) {
      rk += 16;
      uint32_t n0 = RoundColumn(t.te, s0, s1, s2, s3, rk);
      uint32_t n1 = RoundColumn(t.te, s1, s2, s3, s0, rk + 4);
      uint32_t n2 = RoundColumn(t.te, s2, s3, s0, s1, rk + 8);
      uint32_t n3 = RoundColumn(t.te, s3, s0, s1, s2, rk + 12);
      s0 = n0, s1 = n1, s2 = n2, s3 = n3;
    }
    rk += 16;
    uint32_t o0 = LastColumn(t.sbox, s0, s1, s2, s3, rk);
    uint32_t o1 = LastColumn(t.sbox, s1, s2, s3, s0, rk + 4);
    uint32_t o2 = LastColumn(t.sbox, s2, s3, s0, s1, rk + 8);
    uint32_t o3 = LastColumn(t.sbox, s3, s0, s1, s2, rk + 12);
    StoreColumn(out, o0);
    StoreColumn(out + 4, o1);
    StoreColumn(out + 8, o2);
    StoreColumn(out + 12, o3);
  }
}

void PortableDecrypt(const unsigned char* keys, int rounds, const unsigned char* in,
                     unsigned char* out, size_t blocks) {
  const AesTables& t = Tables();
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    const unsigned char* rk = keys;
    uint32_t s0 = LoadColumn(in) ^ LoadColumn(rk), s1 = LoadColumn(in + 4) ^ LoadColumn(rk + 4),
             s2 = LoadColumn(in + 8) ^ LoadColumn(rk + 8),
             s3 = LoadColumn(in + 12) ^ LoadColumn(rk + 12);
    for (int r = 1; r < rounds; ++r) {
      rk += 16;
      uint32_t n0 = RoundColumn(t.td, s0, s3, s2, s1, rk);
      uint32_t n1 = RoundColumn(t.td, s1, s0, s3, s2, rk + 4);
      uint32_t n2 = RoundColumn(t.td, s2, s1, s0, s3, rk + 8);
      uint32_t n3 = RoundColumn(t.td, s3, s2, s1, s0, rk + 12);
      s0 = n0, s1 = n1, s2 = n2, s3 = n3;
    }
    rk += 16;
    uint32_t o0 = LastColumn(t.inverse_sbox, s0, s3, s2, s1, rk);
    uint32_t o1 = LastColumn(t.inverse_sbox, s1, s0, s3, s2, rk + 4);
    uint32_t o2 = LastColumn(t.inverse_sbox, s2, s1, s0, s3, rk + 8);
    uint32_t o3 = LastColumn(t.inverse_sbox, s3, s2, s1, s0, rk + 12);
    StoreColumn(out, o0);
    StoreColumn(out + 4, o1);
    StoreColumn(out + 8, o2);
    StoreColumn(out + 12, o3);
  }
}

// InvMixColumns of one column, through the tables: td[k][S(x)] is the
// InvMixColumns contribution of x at row k.
uint32_t InverseMixColumn(uint32_t column) {
  const AesTables& t = Tables();
  return t.td[0][t.sbox[Row(column, 0)]] ^ t.td[1][t.sbox[Row(column, 1)]] ^
         t.td[2][t.sbox[Row(column, 2)]] ^ t.td[3][t.sbox[Row(column, 3)]];
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Values of the ciphertext digits: other characters count 0.
inline unsigned char HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return 0;
}

// Blocks enciphered per pass of the text functions.
constexpr size_t kChunkBlocks = 256;

}  // namespace

KAES::KAES(int keySize, unsigned char* key)
    : m_Nb(4), m_Nk(keySize / 4), m_Nr(keySize / 4 + 6), m_key{}, m_hardware(AesNiAvailable()) {
  std::memcpy(m_key, key, static_cast<size_t>(keySize));
  ExpandKey();
}

KAES::~KAES() = default;

void KAES::ExpandKey() {
  const AesTables& t = Tables();
  const int words = m_Nb * (m_Nr + 1);
  std::memcpy(m_roundKey, m_key, 4 * static_cast<size_t>(m_Nk));
  uint8_t rcon = 0x01;
  for (int i = m_Nk; i < words; ++i) {
    uint8_t temp[4];
    std::memcpy(temp, m_roundKey + 4 * (i - 1), 4);
    if (i % m_Nk == 0) {
      uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(t.sbox[temp[1]] ^ rcon);
      temp[1] = t.sbox[temp[2]];
      temp[2] = t.sbox[temp[3]];
      temp[3] = t.sbox[first];
      rcon = Times2(rcon);
    } else if (m_Nk == 8 && i % m_Nk == 4) {
      for (uint8_t& b : temp) b = t.sbox[b];
    }
    for (int b = 0; b < 4; ++b) m_roundKey[4 * i + b] = m_roundKey[4 * (i - m_Nk) + b] ^ temp[b];
  }

  std::memcpy(m_decryptKey, m_roundKey + 16 * m_Nr, 16);
  for (int r = 1; r < m_Nr; ++r)
    for (int c = 0; c < 4; ++c)
      StoreColumn(m_decryptKey + 16 * r + 4 * c,
                  InverseMixColumn(LoadColumn(m_roundKey + 16 * (m_Nr - r) + 4 * c)));
  std::memcpy(m_decryptKey + 16 * m_Nr, m_roundKey, 16);
}

void KAES::EncryptBlock(const unsigned char* in, unsigned char* out) { EncryptBlocks(in, out, 1); }

void KAES::DecryptBlock(const unsigned char* in, unsigned char* out) { DecryptBlocks(in, out, 1); }

void KAES::EncryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) {
  if (m_hardware)
    AesNiEncryptBlocks(m_roundKey, m_Nr, in, out, blocks);
  else
    PortableEncrypt(m_roundKey, m_Nr, in, out, blocks);
}

void KAES::DecryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) {
  if (m_hardware)
    AesNiDecryptBlocks(m_decryptKey, m_Nr, in, out, blocks);
  else
    PortableDecrypt(m_decryptKey, m_Nr, in, out, blocks);
}

int KAES::EncryptText(char* text, char*& hex) {
  const size_t n = text ? std::strlen(text) : 0;
  const size_t blocks = (n + 15) / 16;
  char* result = new char[32 * blocks + 9];

  // The prefix: n in lower-case hexadecimal, left-aligned, then '0' up to 8.
  static const char kLowerDigits[] = "0123456789abcdef";
  char digits[8];
  int count = 0;
  uint32_t length = static_cast<uint32_t>(n);
  do {
    digits[count++] = kLowerDigits[length & 15];
    length >>= 4;
  } while (length != 0);
  for (int i = 0; i < 8; ++i) result[i] = i < count ? digits[count - 1 - i] : '0';

  const unsigned char* plain = reinterpret_cast<const unsigned char*>(text);
  unsigned char cipher[kChunkBlocks * 16];
  char* o = result + 8;
  for (size_t done = 0; done < blocks;) {
    size_t chunk = blocks - done < kChunkBlocks ? blocks - done : kChunkBlocks;
    size_t offset = done * 16;
    size_t whole = (n - offset) / 16 < chunk ? (n - offset) / 16 : chunk;
    EncryptBlocks(plain + offset, cipher, whole);
    if (whole < chunk) {
      unsigned char last[16] = {0};
      std::memcpy(last, plain + offset + whole * 16, n - offset - whole * 16);
      EncryptBlocks(last, cipher + whole * 16, 1);
    }
    for (size_t i = 0; i < chunk * 16; ++i) {
      *o++ = kUpperDigits[cipher[i] >> 4];
      *o++ = kUpperDigits[cipher[i] & 15];
    }
    done += chunk;
  }
  *o = '\0';
  hex = result;
  return 1;
}

int KAES::DecryptText(char* hex, char*& text) {
  const size_t n = hex ? std::strlen(hex) : 0;
  if (n < 8) return 0;
  // The length prefix plays no part: the zero padding ends the text.
  const char* digits = hex + 8;
  const size_t d = (n - 8) / 2;
  if (d == 0) return 1;

  unsigned char* result = new unsigned char[d + 1];
  const size_t blocks = d / 16;
  for (size_t b = 0; b < blocks; ++b) {
    unsigned char* block = result + 16 * b;
    for (size_t i = 0; i < 16; ++i) {
      const char* pair = digits + 32 * b + 2 * i;
      block[i] = static_cast<unsigned char>(HexDigit(pair[0]) << 4 | HexDigit(pair[1]));
    }
  }
  DecryptBlocks(result, result, blocks);
  // The bytes of a trailing partial block, and the final one, stay zero.
  std::memset(result + 16 * blocks, 0, d + 1 - 16 * blocks);
  text = reinterpret_cast<char*>(result);
  return 1;
}

}  // namespace kxdataencode
