// KAES: the AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys, and
// the length-prefixed hexadecimal text form built on it. Internal to the
// library; KxAES (kxaes.cc) exports the buffer and text functions.
//
// The processor's AES instructions are used where it has them (checked once,
// at run time); otherwise a portable table-driven implementation runs. Both
// give the same bytes. An object serves one thread at a time; the constant
// tables are shared read-only.
#pragma once

#include <cstddef>

namespace kxdataencode {

class KAES {
 public:
  // 16, 24 and 32 bytes: AES-128, AES-192 and AES-256.
  static bool IsValidKeySize(int keySize) {
    return keySize == 16 || keySize == 24 || keySize == 32;
  }

  // `keySize` must be valid and `key` hold that many bytes; the key schedule is
  // expanded here.
  KAES(int keySize, unsigned char* key);
  virtual ~KAES();

  void EncryptBlock(const unsigned char* in, unsigned char* out);
  void DecryptBlock(const unsigned char* in, unsigned char* out);
  // `blocks` consecutive 16-byte blocks, each on its own (ECB); `in` and `out`
  // may be the same buffer.
  void EncryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks);
  void DecryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks);

  // Zero-padded ciphertext of `text` behind an 8-character length prefix;
  // `hex` receives a new[] text. Returns 1.
  int EncryptText(char* text, char*& hex);
  // The reverse; 0 (and `text` untouched) when `hex` is shorter than the
  // prefix, 1 otherwise. `text` is untouched when no ciphertext byte follows.
  int DecryptText(char* hex, char*& text);

  // Runs this object on the portable code even where the processor has AES
  // instructions, so the two can be compared.
  void UsePortable() { m_hardware = false; }
  bool UsesHardware() const { return m_hardware; }

 private:
  void ExpandKey();

  int m_Nb;
  int m_Nk;
  int m_Nr;
  unsigned char m_key[32];
  // Round keys as FIPS-197 lays them out: Nb * (Nr + 1) words of 4 bytes.
  alignas(16) unsigned char m_roundKey[240];
  // The schedule of the equivalent inverse cipher: round keys in reverse
  // order, InvMixColumns applied to all but the first and last.
  alignas(16) unsigned char m_decryptKey[240];
  bool m_hardware;
};

}  // namespace kxdataencode
