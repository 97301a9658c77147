// AES-NI rounds. Only these functions are compiled for the AES instructions
// (target attribute), so the rest of the library runs on any x86-64; KAES
// calls them only after AesNiAvailable(). Eight blocks go through the rounds
// side by side, which keeps the pipelined AES unit busy.
#include "dataencode/aes_ni.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace kxdataencode {

namespace {

bool DetectAesNi() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_AES) != 0 && (ecx & bit_SSE4_1) != 0;
}

#define KX_AESNI __attribute__((target("aes,sse4.1")))

KX_AESNI inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KX_AESNI inline void Store(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

bool AesNiAvailable() {
  static const bool available = DetectAesNi();
  return available;
}

KX_AESNI void AesNiEncryptBlocks(const unsigned char* keys, int rounds, const unsigned char* in,
                                 unsigned char* out, size_t blocks) {
  __m128i k[15];
  for (int r = 0; r <= rounds; ++r) k[r] = Load(keys + 16 * r);
  for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
    __m128i b[8];
    for (int i = 0; i < 8; ++i) b[i] = _mm_xor_si128(Load(in + 16 * i), k[0]);
    for (int r = 1; r < rounds; ++r)
      for (int i = 0; i < 8; ++i) b[i] = _mm_aesenc_si128(b[i], k[r]);
    for (int i = 0; i < 8; ++i) Store(out + 16 * i, _mm_aesenclast_si128(b[i], k[rounds]));
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    __m128i b = _mm_xor_si128(Load(in), k[0]);
    for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, k[r]);
    Store(out, _mm_aesenclast_si128(b, k[rounds]));
  }
}

KX_AESNI void AesNiDecryptBlocks(const unsigned char* keys, int rounds, const unsigned char* in,
                                 unsigned char* out, size_t blocks) {
  __m128i k[15];
  for (int r = 0; r <= rounds; ++r) k[r] = Load(keys + 16 * r);
  for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
    __m128i b[8];
    for (int i = 0; i < 8; ++i) b[i] = _mm_xor_si128(Load(in + 16 * i), k[0]);
    for (int r = 1; r < rounds; ++r)
      for (int i = 0; i < 8; ++i) b[i] = _mm_aesdec_si128(b[i], k[r]);
    for (int i = 0; i < 8; ++i) Store(out + 16 * i, _mm_aesdeclast_si128(b[i], k[rounds]));
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    __m128i b = _mm_xor_si128(Load(in), k[0]);
    for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, k[r]);
    Store(out, _mm_aesdeclast_si128(b, k[rounds]));
  }
}

#undef KX_AESNI

}  // namespace kxdataencode

#else  // no AES instructions on this processor family

namespace kxdataencode {

bool AesNiAvailable() { return false; }
void AesNiEncryptBlocks(const unsigned char*, int, const unsigned char*, unsigned char*, size_t) {}
void AesNiDecryptBlocks(const unsigned char*, int, const unsigned char*, unsigned char*, size_t) {}

}  // namespace kxdataencode

#endif
