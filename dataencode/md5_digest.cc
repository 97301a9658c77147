// MD5 compression function and padding. The 64 steps are written out so the
// compiler keeps the four chaining words in registers; words are read as
// little-endian from the block.
#include "dataencode/md5_digest.h"

#include <cstring>

namespace kxdataencode {

namespace {

// Valid for n from 1 to 31, since n = 0 would shift right by the full 32 bits, which is undefined.
// The steps below use counts from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembles the word byte by byte, so `p` needs no alignment and the host's byte order does not
// matter. The casts come before the shifts because a byte from 0x80 up, promoted to int, would
// reach the sign bit at << 24.
inline uint32_t LoadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of LoadLe32: 0x67452301 is stored as 01 23 45 67. Final uses it for both the length
// field and the digest.
inline void StoreLe32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The four auxiliary functions; F in the form that needs fewer operations.
#define KX_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define KX_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KX_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The message word and constant are added first: they do not wait for the
// previous step, so only f and the rotation are on the chain between steps.
#define KX_MD5_STEP(f, a, b, c, d, w, s, t) \
  (a) += (w) + (t);                         \
  (a) += f((b), (c), (d));                  \
  (a) = RotateLeft((a), (s)) + (b)

// G = (x & z) | (y & ~z): the two halves share no bit, so they can be added
// one after the other, and the half without x (the newest word) early.
#define KX_MD5_STEP_G(a, b, c, d, w, s, t) \
  (a) += (w) + (t) + ((c) & ~(d));         \
  (a) += (b) & (d);                        \
  (a) = RotateLeft((a), (s)) + (b)

// Folds `blocks` consecutive 64-byte blocks into `state`, which is read once at the start and
// written back once at the end. With zero blocks the state stays as it was. All sums wrap modulo
// 2^32, as unsigned arithmetic does.
void Compress(uint32_t state[4], const unsigned char* block, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, block += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    // The steps overwrite a to d, so the values from before the block are kept here to be added
    // back after the last step.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // Each step changes only its first argument. The names therefore move one place per line
    // instead of the values being moved, and after four lines every word is back in its own role.
    // The order of the lines matters, because each one reads the result of the one before.
    KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    // The second round takes word (5i + 1) mod 16 at its step i: 1, 6, 11, 0 and so on.
    KX_MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
    KX_MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
    KX_MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
    KX_MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    KX_MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
    KX_MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
    KX_MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
    KX_MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    KX_MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
    KX_MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
    KX_MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
    KX_MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
    KX_MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
    KX_MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
    KX_MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
    KX_MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // The third round takes word (3i + 5) mod 16: 5, 8, 11, 14, 1 and so on.
    KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // The fourth round takes word 7i mod 16: 0, 7, 14, 5 and so on.
    KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef KX_MD5_STEP
#undef KX_MD5_F
#undef KX_MD5_STEP_G
#undef KX_MD5_H
#undef KX_MD5_I

}  // namespace

Md5Digest::Md5Digest() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, count_{0, 0} {}

Md5Digest::~Md5Digest() = default;

void Md5Digest::Update(const unsigned char* data, size_t size) {
  // Leaving here keeps a null `data` with size 0, as for an empty message, away from memcpy.
  if (size == 0) return;
  // Bytes waiting in buffer_, derived from the bit count, so there is no separate fill counter. It
  // has to be read before count_ is advanced below.
  size_t used = (count_[0] >> 3) & 63;
  // count_ is one 64-bit number of bits, low word first. Joining the halves carries between them:
  // 0xfffffff8 bits plus one byte gives low 0, high 1. Widening `size` before the shift keeps its
  // top three bits where size_t has 32 bits.
  uint64_t bits =
      (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(size) << 3);
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);

  if (used > 0) {
    size_t take = 64 - used;
    // Still short of a block, so the bytes only wait. When size equals take, the block is
    // completed and compressed at once, so a full buffer is never left behind.
    if (size < take) {
      std::memcpy(buffer_ + used, data, size);
      return;
    }
    std::memcpy(buffer_ + used, data, take);
    Compress(state_, buffer_, 1);
    data += take;
    size -= take;
  }
  // Whole blocks straight from the caller's buffer, no copy.
  if (size >= 64) {
    Compress(state_, data, size / 64);
    // Skips the whole blocks just compressed. For example, with 10 bytes waiting and 150 arriving,
    // 54 complete the buffer, 64 are compressed directly and 32 are left over for the buffer.
    data += size & ~static_cast<size_t>(63);
    size &= 63;
  }
  // The buffer is empty at this point, so the tail goes to its start.
  if (size > 0) std::memcpy(buffer_, data, size);
}

void Md5Digest::Final(unsigned char digest[16]) {
  unsigned char length[8];
  // The length is captured before padding, because the Update calls below also advance count_ and
  // would count the padding as message.
  StoreLe32(count_[0], length);
  StoreLe32(count_[1], length + 4);
  // A single 0x80 byte, then zeros up to 56 bytes modulo 64, then the length.
  static const unsigned char kPadding[64] = {0x80};
  size_t used = (count_[0] >> 3) & 63;
  // Leaves exactly 8 bytes free in the last block, with pad between 1 and 64. A 3-byte message
  // gets 53 bytes (3 + 53 + 8 = 64); with 56 bytes waiting the length no longer fits, so 64 are
  // added and a second block is used (56 + 64 + 8 = 128).
  size_t pad = used < 56 ? 56 - used : 120 - used;
  Update(kPadding, pad);
  // Completes the block, so this call compresses it and state_ holds the finished digest.
  Update(length, 8);
  for (int i = 0; i < 4; ++i) StoreLe32(state_[i], digest + 4 * i);
  // The context held message bytes and intermediate state: wipe it.
  volatile unsigned char* wipe = reinterpret_cast<volatile unsigned char*>(this);
  // Volatile writes keep the compiler from dropping these stores as dead. The digest must already
  // be copied out, and afterwards the object holds neither the initial state nor a count, so
  // another message needs a newly constructed one.
  for (size_t i = 0; i < sizeof(*this); ++i) wipe[i] = 0;
}

}  // namespace kxdataencode
