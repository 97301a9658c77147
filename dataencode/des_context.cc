// DES key schedule and block function.
#include "dataencode/des_context.h"

namespace kxdataencode {

namespace {

// FIPS 46-3 tables, bit numbers counted from 1 at the most significant bit.
// clang-format off
const unsigned char kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const unsigned char kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// clang-format on

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }

// S-box j followed by P, for every 6-bit input, rotated left by one bit to
// match the rotated halves.
struct SpTables {
  uint32_t sp[8][64];
  SpTables() {
    for (int j = 0; j < 8; ++j) {
      for (int x = 0; x < 64; ++x) {
        int row = (x >> 4 & 2) | (x & 1);
        int col = x >> 1 & 15;
        // S-box j writes bits 4j+1 .. 4j+4 of the 32-bit S output.
        uint32_t s = static_cast<uint32_t>(kSBoxes[j][row][col]) << (28 - 4 * j);
        uint32_t p = 0;
        for (int i = 0; i < 32; ++i)
          if (s >> (32 - kP[i]) & 1) p |= 1u << (31 - i);
        sp[j][x] = RotateLeft(p, 1);
      }
    }
  }
};

const SpTables& Sp() {
  static const SpTables tables;
  return tables;
}

inline uint32_t LoadBe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void StoreBe32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// The initial permutation as five exchanges of bit groups between the halves,
// and its inverse as the same exchanges in reverse order.
inline void Exchange(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

inline void InitialPermutation(uint32_t& l, uint32_t& r) {
  Exchange(l, r, 4, 0x0f0f0f0f);
  Exchange(l, r, 16, 0x0000ffff);
  Exchange(r, l, 2, 0x33333333);
  Exchange(r, l, 8, 0x00ff00ff);
  Exchange(l, r, 1, 0x55555555);
}

inline void FinalPermutation(uint32_t& l, uint32_t& r) {
  Exchange(l, r, 1, 0x55555555);
  Exchange(r, l, 8, 0x00ff00ff);
  Exchange(r, l, 2, 0x33333333);
  Exchange(l, r, 16, 0x0000ffff);
  Exchange(l, r, 4, 0x0f0f0f0f);
}

// f(R, K) on the rotated right half `r`: the odd S-boxes read r rotated right
// by four more bits, the even ones r itself.
inline uint32_t Feistel(const uint32_t sp[8][64], uint32_t r, uint32_t k_odd, uint32_t k_even) {
  uint32_t a = RotateRight(r, 4) ^ k_odd;
  uint32_t b = r ^ k_even;
  return sp[0][a >> 24 & 63] | sp[2][a >> 16 & 63] | sp[4][a >> 8 & 63] | sp[6][a & 63] |
         sp[1][b >> 24 & 63] | sp[3][b >> 16 & 63] | sp[5][b >> 8 & 63] | sp[7][b & 63];
}

// `kWays` blocks go through the rounds side by side: each block's rounds form
// one long dependency chain, and interleaving independent chains keeps the
// processor's execution units busy.
template <int kWays>
inline void CryptGroup(const uint32_t (&sp)[8][64], const uint32_t keys[32],
                       const unsigned char* in, unsigned char* out) {
  uint32_t l[kWays], r[kWays];
  for (int w = 0; w < kWays; ++w) {
    l[w] = LoadBe32(in + 8 * w);
    r[w] = LoadBe32(in + 8 * w + 4);
    InitialPermutation(l[w], r[w]);
    l[w] = RotateLeft(l[w], 1);
    r[w] = RotateLeft(r[w], 1);
  }
  for (int round = 0; round < 32; round += 4) {
    for (int w = 0; w < kWays; ++w) l[w] ^= Feistel(sp, r[w], keys[round], keys[round + 1]);
    for (int w = 0; w < kWays; ++w) r[w] ^= Feistel(sp, l[w], keys[round + 2], keys[round + 3]);
  }
  for (int w = 0; w < kWays; ++w) {
    // The output is R16 L16: the halves trade places.
    uint32_t left = RotateRight(r[w], 1), right = RotateRight(l[w], 1);
    FinalPermutation(left, right);
    StoreBe32(left, out + 8 * w);
    StoreBe32(right, out + 8 * w + 4);
  }
}

void CryptBlocks(const uint32_t keys[32], const unsigned char* in, unsigned char* out,
                 size_t blocks) {
  const uint32_t(&sp)[8][64] = Sp().sp;
  // Two chains fit the registers; more spill and run slower.
  for (; blocks >= 2; blocks -= 2, in += 16, out += 16) CryptGroup<2>(sp, keys, in, out);
  if (blocks == 1) CryptGroup<1>(sp, keys, in, out);
}

}  // namespace

DesContext::DesContext(const unsigned char key[8]) {
  unsigned char keybits[64];
  for (int i = 0; i < 64; ++i) keybits[i] = key[i / 8] >> (7 - i % 8) & 1;
  unsigned char cd[56];
  for (int i = 0; i < 56; ++i) cd[i] = keybits[kPc1[i] - 1];

  for (int round = 0; round < 16; ++round) {
    // C and D, 28 bits each, rotate left on their own.
    for (int s = 0; s < kShifts[round]; ++s) {
      unsigned char c0 = cd[0], d0 = cd[28];
      for (int i = 0; i < 27; ++i) {
        cd[i] = cd[i + 1];
        cd[28 + i] = cd[29 + i];
      }
      cd[27] = c0;
      cd[55] = d0;
    }
    uint32_t groups[8];
    for (int j = 0; j < 8; ++j) {
      uint32_t g = 0;
      for (int b = 0; b < 6; ++b) g = g << 1 | cd[kPc2[6 * j + b] - 1];
      groups[j] = g;
    }
    encrypt_keys_[2 * round] = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
    encrypt_keys_[2 * round + 1] = groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
  }
  for (int round = 0; round < 16; ++round) {
    decrypt_keys_[2 * round] = encrypt_keys_[30 - 2 * round];
    decrypt_keys_[2 * round + 1] = encrypt_keys_[31 - 2 * round];
  }
}

void DesContext::EncryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) const {
  CryptBlocks(encrypt_keys_, in, out, blocks);
}

void DesContext::DecryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) const {
  CryptBlocks(decrypt_keys_, in, out, blocks);
}

}  // namespace kxdataencode
