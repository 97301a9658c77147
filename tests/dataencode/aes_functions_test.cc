// KxAES: the padding and text forms, their length rules and the refused inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dataencode/aes_cipher.h"
#include "kxkernel/kxkernel.h"
#include "support/cavp_records.h"

namespace {

using namespace KxDataEncodeFun::KxAES;
using kxtest::FromHex;
using kxtest::ToHex;

// Gives the same key on each run: 1, 8, 15 and so on. The largest byte, for size 32, is 31 * 7 + 1
// = 218, so nothing wraps and no two bytes are equal.
std::vector<unsigned char> Key(int size) {
  std::vector<unsigned char> key(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i)
    key[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 1);
  return key;
}

// Deciphers `cipher` block by block with the key, independently of the
// functions under test.
std::vector<unsigned char> Decipher(std::vector<unsigned char> key, const unsigned char* cipher,
                                    int len) {
  // Works on the bare block cipher, which removes no padding, so a test can see the padding bytes
  // themselves. len should be a multiple of 16; a remainder would be left as zeros.
  kxdataencode::KAES aes(static_cast<int>(key.size()), key.data());
  std::vector<unsigned char> plain(static_cast<size_t>(len));
  aes.DecryptBlocks(cipher, plain.data(), static_cast<size_t>(len) / 16);
  return plain;
}

// Zero padding rounds the length up to the next multiple of 16 and adds nothing to a full block:
// 17 becomes 32, but 16 stays 16 and 0 stays 0.
TEST(AesByteInfoTest, ZeroPaddingLengths) {
  struct Row {
    int len, out_len;
  } rows[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
  for (int key_size : {16, 24, 32}) {
    std::vector<unsigned char> key = Key(key_size);
    for (const Row& row : rows) {
      SCOPED_TRACE("key " + std::to_string(key_size) + ", len " + std::to_string(row.len));
      // The filler is not zero, so that the data can be told from the padding.
      std::vector<unsigned char> data(static_cast<size_t>(row.len), 0xA5);
      unsigned char* out = nullptr;
      int out_len = -1;
      ASSERT_EQ(EncodingByteInfo(key_size, key.data(), data.data(), row.len, out, out_len), 1);
      ASSERT_EQ(out_len, row.out_len);
      // Holds for length 0 as well: the call must hand out a block of at least one byte even
      // though there is no ciphertext.
      EXPECT_EQ(out[out_len], 0) << "the extra byte after the ciphertext";
      // The padding is zeros after the data.
      std::vector<unsigned char> plain = Decipher(key, out, out_len);
      std::vector<unsigned char> expected(data);
      expected.resize(static_cast<size_t>(out_len), 0);
      EXPECT_EQ(ToHex(plain), ToHex(expected));
      // The block is not in the allocation registry, so the caller releases it with delete[] alone
      // and has nothing to unregister.
      EXPECT_FALSE(CKxMemoryManager::Instance()->IsRegistered(out));
      delete[] out;
    }
  }
}

// Zero padding records no length, so the decoder can only strip the zeros at the end. 41 42 00 00
// is enciphered with twelve more zeros, and all fourteen are dropped, which leaves 2 bytes.
TEST(AesByteInfoTest, ZeroPaddedRoundTripDropsTrailingZeros) {
  std::vector<unsigned char> key = Key(16);
  struct Row {
    std::vector<unsigned char> data;
    int back_len;
  } rows[] = {
      {{0x41, 0x42, 0x00, 0x00}, 2},               // the zeros are taken for padding
      {{0x41, 0x00, 0x42}, 3},                     // an inner zero stays
      {std::vector<unsigned char>(16, 0x10), 16},  // a full block, no padding at all
      {std::vector<unsigned char>(20, 0x00), 0},   // nothing but zeros
      {{0x00, 0x00, 0x01}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToHex(row.data));
    std::vector<unsigned char> data = row.data;
    unsigned char *cipher = nullptr, *back = nullptr;
    int cipher_len = 0, back_len = -1;
    ASSERT_EQ(EncodingByteInfo(16, key.data(), data.data(), static_cast<int>(data.size()), cipher,
                               cipher_len),
              1);
    ASSERT_EQ(DecodingByteInfo(16, key.data(), cipher, cipher_len, back, back_len), 1);
    ASSERT_EQ(back_len, row.back_len);
    // Only the first back_len bytes are compared, as the stripped zeros of the original have no
    // counterpart in the result.
    EXPECT_EQ(ToHex(back, static_cast<size_t>(back_len)),
              ToHex(data.data(), static_cast<size_t>(row.back_len)));
    delete[] cipher;
    delete[] back;
  }
}

// Lengths the encoder never writes: the partial block is ignored and nothing
// past `len` is read (the sanitizer build checks the reads).
TEST(AesByteInfoTest, DecodingIgnoresAPartialLastBlock) {
  std::vector<unsigned char> key = Key(24);
  unsigned char plain[16];
  std::memset(plain, 'x', sizeof(plain));
  unsigned char* cipher = nullptr;
  int cipher_len = 0;
  ASSERT_EQ(EncodingByteInfo(24, key.data(), plain, 16, cipher, cipher_len), 1);
  // Below 16 there is no complete block and the result is empty, yet the call succeeds. Lengths 20
  // and 31 have one complete block, so 16 bytes come back.
  for (int len : {0, 5, 15, 16, 20, 31}) {
    SCOPED_TRACE(len);
    std::vector<unsigned char> input(cipher, cipher + 16);
    // Cuts the ciphertext for the short lengths and adds bytes of 0x77 for the long ones; those
    // must not show up in the output.
    input.resize(static_cast<size_t>(len), 0x77);  // heap block of exactly len bytes
    unsigned char* out = nullptr;
    int out_len = -1;
    ASSERT_EQ(DecodingByteInfo(24, key.data(), input.data(), len, out, out_len), 1);
    EXPECT_EQ(out_len, len >= 16 ? 16 : 0);
    if (len >= 16) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), std::string(16, 'x'));
    }
    // A block is handed out for the empty results too, so it is released for each length.
    delete[] out;
  }
  delete[] cipher;
}

// PKCS padding adds 16 - len % 16 bytes, each holding that count: 47 gets one byte of 1. A length
// that is already a multiple of 16 gets a whole block, so 0 becomes 16 and 16 becomes 32.
TEST(AesPkcsByteInfoTest, PaddingBlockAndRoundTrip) {
  struct Row {
    int len, out_len, pad;
  } rows[] = {{0, 16, 16}, {1, 16, 15}, {15, 16, 1}, {16, 32, 16}, {17, 32, 15}, {47, 48, 1}};
  for (int key_size : {16, 24, 32}) {
    std::vector<unsigned char> key = Key(key_size);
    for (const Row& row : rows) {
      SCOPED_TRACE("key " + std::to_string(key_size) + ", len " + std::to_string(row.len));
      std::vector<unsigned char> data(static_cast<size_t>(row.len));
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
      unsigned char* cipher = nullptr;
      int cipher_len = 0;
      ASSERT_EQ(
          EncodingPKCSByteInfo(key_size, key.data(), data.data(), row.len, cipher, cipher_len), 1);
      ASSERT_EQ(cipher_len, row.out_len);
      EXPECT_EQ(cipher[cipher_len], 0);
      std::vector<unsigned char> expected(data);
      // The filler value is the pad count itself, so this checks each padding byte and not just
      // the last one.
      expected.resize(static_cast<size_t>(row.out_len), static_cast<unsigned char>(row.pad));
      EXPECT_EQ(ToHex(Decipher(key, cipher, cipher_len)), ToHex(expected));

      unsigned char* back = nullptr;
      int back_len = -1;
      // The decoder takes the pad count from the last deciphered byte. For length 17 the
      // ciphertext has 32 bytes and the last byte is 15, and 32 - 15 gives 17 back.
      ASSERT_EQ(DecodingPKCSByteInfo(key_size, key.data(), cipher, cipher_len, back, back_len), 1);
      ASSERT_EQ(back_len, row.len);
      EXPECT_EQ(ToHex(back, static_cast<size_t>(back_len)), ToHex(data));
      delete[] cipher;
      delete[] back;
    }
  }
}

// A last deciphered byte of 0, or one larger than the length, cannot be
// padding: the call fails and leaves the outputs alone.
TEST(AesPkcsByteInfoTest, ImpossiblePaddingIsRefused) {
  std::vector<unsigned char> key = Key(16);
  kxdataencode::KAES aes(16, key.data());
  // Enciphers without adding padding, so the last byte of the chosen plaintext is exactly what the
  // decoder takes for the pad count.
  auto encipher = [&](std::vector<unsigned char> plain) {
    std::vector<unsigned char> cipher(plain.size());
    aes.EncryptBlocks(plain.data(), cipher.data(), plain.size() / 16);
    return cipher;
  };
  std::vector<unsigned char> last_zero(16, 0x05);
  last_zero[15] = 0x00;
  std::vector<unsigned char> too_long(16, 0x11);  // 17 > 16 bytes of input
  std::vector<unsigned char> max_byte(32, 0xFF);
  // This block alone would be accepted, as its pad count of 16 equals its length. With four more
  // bytes the last byte of the 20 lies in the partial block, reads as 0 and is refused.
  std::vector<unsigned char> partial = encipher(std::vector<unsigned char>(16, 0x10));
  partial.resize(20, 0x04);  // the partial block reads as zeros
  struct Row {
    const char* what;
    std::vector<unsigned char> cipher;
  } rows[] = {
      {"last byte 0", encipher(last_zero)},
      {"pad 17 in 16 bytes", encipher(too_long)},
      {"pad 255 in 32 bytes", encipher(max_byte)},
      {"length not a multiple of 16", partial},
      {"empty input", {}},
      {"less than a block", std::vector<unsigned char>(9, 0x01)},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    // out starts at a local variable, so a call that assigns it, even to null, is noticed. Nothing
    // is released here because a refused call hands out no block.
    unsigned char sentinel = 0;
    unsigned char* out = &sentinel;
    int out_len = 1234;
    EXPECT_EQ(DecodingPKCSByteInfo(16, key.data(), row.cipher.data(),
                                   static_cast<int>(row.cipher.size()), out, out_len),
              0);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(out_len, 1234);
  }
  // Padding equal to the whole length is allowed and leaves nothing.
  std::vector<unsigned char> all_pad = encipher(std::vector<unsigned char>(16, 0x10));
  // 16 bytes less a pad count of 16 leave length 0. That is a success with a block to release,
  // unlike the refusals above.
  unsigned char* out = nullptr;
  int out_len = -1;
  EXPECT_EQ(DecodingPKCSByteInfo(16, key.data(), all_pad.data(), 16, out, out_len), 1);
  EXPECT_EQ(out_len, 0);
  delete[] out;
}

// Every function refuses a key size without a round count, a missing key and
// impossible buffer arguments, and touches neither output.
TEST(AesArgumentsTest, RefusedInputsLeaveOutputsUntouched) {
  // 32 bytes cover the largest valid key. The row with key length 64 claims more than the buffer
  // has, so the size must be refused before the key is read.
  std::vector<unsigned char> key = Key(32);
  unsigned char data[32] = {1, 2, 3};
  // The last row's length is 2147483632, a multiple of 16. A whole block of PKCS padding would
  // bring it to 2147483648, one more than an int can hold. data has only 32 bytes, so the refusal
  // has to come before any access.
  struct Row {
    const char* what;
    int key_len;
    unsigned char* key;
    unsigned char* data;
    int len;
  } rows[] = {
      {"key length 0", 0, key.data(), data, 16},
      {"key length 15", 15, key.data(), data, 16},
      {"key length 20", 20, key.data(), data, 16},
      {"key length 64", 64, key.data(), data, 16},
      {"key length -16", -16, key.data(), data, 16},
      {"missing key", 16, nullptr, data, 16},
      {"negative length", 16, key.data(), data, -1},
      {"missing data", 16, key.data(), nullptr, 16},
      // Refused before anything is read: the padded length would overflow.
      {"length near INT_MAX", 16, key.data(), data, std::numeric_limits<int>::max() - 15},
  };
  using ByteFunction = int (*)(int, unsigned char*, unsigned char*, int, unsigned char*&, int&);
  // The four byte functions share one signature, so each row runs through encoders and decoders
  // alike.
  ByteFunction functions[] = {EncodingByteInfo, DecodingByteInfo, EncodingPKCSByteInfo,
                              DecodingPKCSByteInfo};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (ByteFunction f : functions) {
      unsigned char sentinel = 0;
      unsigned char* out = &sentinel;
      int out_len = 77;
      EXPECT_EQ(f(row.key_len, row.key, row.data, row.len, out, out_len), 0);
      EXPECT_EQ(out, &sentinel);
      EXPECT_EQ(out_len, 77);
    }
    // Picks the rows whose only fault is the key: the five bad key lengths and the missing key.
    // The others concern a buffer or a length, which the text forms do not take.
    if (row.data == data && row.len == 16) {  // the text forms take no buffer or length
      char text[] = "hello";
      char marker = 0;
      char* out = &marker;
      EXPECT_EQ(EncodingHEXInfo(row.key_len, row.key, text, out), 0);
      EXPECT_EQ(DecodingHEXInfo(row.key_len, row.key, text, out), 0);
      EXPECT_EQ(out, &marker);
    }
  }
  // A missing buffer of length 0 is an empty input, not a refusal.
  unsigned char* out = nullptr;
  int out_len = -1;
  // Success with length 0 still yields a block, whose single zero is checked and which must be
  // released.
  EXPECT_EQ(EncodingByteInfo(16, key.data(), nullptr, 0, out, out_len), 1);
  EXPECT_EQ(out_len, 0);
  EXPECT_EQ(out[0], 0);
  delete[] out;
}

// The result starts with the text's length in lower-case hexadecimal, left-aligned and filled up
// to eight characters with '0': 3 gives 30000000 and 26 gives 1a000000. The fill makes it
// ambiguous, as 16 and 4096 both give 10000000. Then come 32 digits for each block, so 26
// characters take two blocks and 64 digits.
TEST(AesHexInfoTest, LengthPrefixAndCiphertextDigits) {
  struct Row {
    std::string text;
    const char* prefix;
    size_t length;  // of the whole result
  } rows[] = {
      {"", "00000000", 8},
      {"abc", "30000000", 8 + 32},
      {"hello", "50000000", 8 + 32},
      {std::string(16, 'q'), "10000000", 8 + 32},
      {std::string(26, 'z'), "1a000000", 8 + 64},
      {std::string(255, 'k'), "ff000000", 8 + 512},
      {std::string(4096, 'm'), "10000000", 8 + 8192},  // 0x1000: the field is filled up with '0'
      {std::string(0x12345, 'n'), "12345000", 8 + 32 * 0x1235},
  };
  std::vector<unsigned char> key = Key(16);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size());
    std::vector<char> text(row.text.begin(), row.text.end());
    // The functions take the text without a length, so it has to end in a zero.
    text.push_back('\0');
    char* hex = nullptr;
    ASSERT_EQ(EncodingHEXInfo(16, key.data(), text.data(), hex), 1);
    std::string result(hex);
    EXPECT_EQ(result.size(), row.length);
    EXPECT_EQ(result.substr(0, 8), row.prefix);
    // The search starts after the prefix, whose digits may be lower case, as in 1a and ff.
    EXPECT_EQ(result.find_first_not_of("0123456789ABCDEF", 8), std::string::npos)
        << "ciphertext digits are upper case";
    // The digits are the zero-padded ciphertext of the text.
    std::vector<unsigned char> cipher = FromHex(result.substr(8));
    std::vector<unsigned char> plain =
        Decipher(key, cipher.data(), static_cast<int>(cipher.size()));
    std::vector<unsigned char> expected(row.text.begin(), row.text.end());
    // The ciphertext's size is the padded length, so the text is filled with zeros up to it before
    // comparing.
    expected.resize(cipher.size(), 0);
    EXPECT_EQ(ToHex(plain), ToHex(expected));

    char* back = nullptr;
    // The output of the encoder goes straight back in. The texts have no zero at their end, so the
    // stripping of zero padding loses nothing.
    ASSERT_EQ(DecodingHEXInfo(16, key.data(), hex, back), 1);
    if (row.text.empty()) {
      EXPECT_EQ(back, nullptr) << "no ciphertext: the output stays as it was";
    } else {
      EXPECT_EQ(std::string(back), row.text);
      delete[] back;
    }
    delete[] hex;
  }
}

TEST(AesHexInfoTest, DecodingShortAndOddTexts) {
  std::vector<unsigned char> key = Key(32);
  char* hex = nullptr;
  // 24 characters, hence the prefix 18000000 (0x18) in the rows below. Padded to 32 bytes they
  // make two blocks, the first of which holds exactly "Sixteen letters!".
  char text[] = "Sixteen letters!and more";
  ASSERT_EQ(EncodingHEXInfo(32, key.data(), text, hex), 1);
  const std::string cipher(hex + 8);  // 64 digits
  delete[] hex;

  // A result of 1 does not mean that out was set: with no complete pair of digits after the prefix
  // the call succeeds and leaves out alone. From one pair on it hands out a string, empty if there
  // is no whole block: 30 digits are 15 bytes and give "". With 42 digits there are 21 bytes, so
  // only the first block is deciphered.
  struct Row {
    const char* what;
    std::string input;
    int result;
    bool out_set;
    std::string plain;
  } rows[] = {
      {"7 characters", "1234567", 0, false, ""},
      {"empty", "", 0, false, ""},
      {"only the prefix", "18000000", 1, false, ""},
      {"prefix and one digit", "180000001", 1, false, ""},
      {"prefix ignored", "zzzzzzzz" + cipher, 1, true, text},
      {"lower-case digits",
       "18000000" +
           [&] {
             std::string s = cipher;
             // The cast keeps the argument of tolower in the range of unsigned char, which the
             // function requires.
             for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return s;
           }(),
       1, true, text},
      {"a trailing partial block is ignored", "18000000" + cipher.substr(0, 32 + 10), 1, true,
       "Sixteen letters!"},
      {"a last unpaired digit is ignored", "18000000" + cipher + "F", 1, true, text},
      {"fewer digits than a block", "18000000" + cipher.substr(0, 30), 1, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<char> input(row.input.begin(), row.input.end());
    input.push_back('\0');
    char marker = 0;
    char* out = &marker;
    EXPECT_EQ(DecodingHEXInfo(32, key.data(), input.data(), out), row.result);
    // For these rows out must still point at marker, so there is nothing to read or release.
    if (!row.out_set) {
      EXPECT_EQ(out, &marker);
      continue;
    }
    // An assertion rather than an expectation, because going on would pass the address of a local
    // variable to delete[].
    ASSERT_NE(out, &marker);
    EXPECT_EQ(std::string(out), row.plain);
    delete[] out;
  }
  char marker = 0;
  char* out = &marker;
  // A missing text is refused like one that is too short, with out unchanged.
  EXPECT_EQ(DecodingHEXInfo(32, key.data(), nullptr, out), 0);
  EXPECT_EQ(out, &marker);
}

// Characters other than hexadecimal digits count 0, so a damaged digit
// changes one ciphertext byte and only its block.
TEST(AesHexInfoTest, NonDigitsCountZero) {
  // Both texts have 32 digits after the prefix, which is one block. 0Z and 00 both stand for the
  // byte 0, so the two ciphertexts are equal. The prefix of zeros does not matter, because the
  // decoder ignores it.
  std::vector<unsigned char> key = Key(16);
  std::string a = "00000000" + std::string(30, 'A') + "0Z";
  std::string b = "00000000" + std::string(30, 'A') + "00";
  char *pa = nullptr, *pb = nullptr;
  ASSERT_EQ(DecodingHEXInfo(16, key.data(), &a[0], pa), 1);
  ASSERT_EQ(DecodingHEXInfo(16, key.data(), &b[0], pb), 1);
  // Compares all 16 deciphered bytes and the zero behind them. A string comparison would stop at
  // the first zero, which may occur anywhere in this arbitrary plaintext.
  EXPECT_EQ(ToHex(reinterpret_cast<unsigned char*>(pa), 17),
            ToHex(reinterpret_cast<unsigned char*>(pb), 17));
  delete[] pa;
  delete[] pb;
}

}  // namespace
