// KxDES: the hexadecimal text forms, key rules and length rules.
#include <gtest/gtest.h>

#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "dataencode/des_context.h"
#include "kxkernel/kxkernel.h"
#include "support/cavp_records.h"

namespace {

using namespace KxDataEncodeFun::KxDES;

// Runs the encoder and checks both its return code and who owns the result: the buffer is absent
// from the memory manager's registry, so a plain delete[] releases it with no unregister step. The
// byte count comes from the std::string, so zero bytes inside the data reach the encoder.
std::wstring Encode(const char* key, const std::string& data) {
  wchar_t* out = nullptr;
  std::vector<unsigned char> bytes(data.begin(), data.end());
  EXPECT_EQ(
      EncodeInfo2HEX(const_cast<char*>(key), bytes.data(), static_cast<long>(bytes.size()), out),
      1);
  std::wstring text(out);
  EXPECT_FALSE(CKxMemoryManager::Instance()->IsRegistered(out));
  delete[] out;
  return text;
}

// The plaintext bytes and outLen, as a string of outLen bytes.
std::string Decode(const char* key, const std::wstring& hex) {
  unsigned char* out = nullptr;
  // Starting at -1 makes the length check below fail if the call leaves the output length unset.
  long out_len = -1;
  // The decoder takes no length for its input, so the copy must be writable and end in a zero
  // character.
  std::vector<wchar_t> text(hex.begin(), hex.end());
  text.push_back(L'\0');
  EXPECT_EQ(DecodeHEX2Info(const_cast<char*>(key), text.data(), out, out_len), 1);
  // Even an empty plaintext counts its terminating zero, so 1 is the smallest valid length.
  EXPECT_GE(out_len, 1);
  std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(out_len));
  EXPECT_FALSE(CKxMemoryManager::Instance()->IsRegistered(out));
  delete[] out;
  return bytes;
}

// "Now is t" under 0123456789ABCDEF is the classic single-block example.
TEST(DesHexTest, KnownCiphertextAndRoundTrip) {
  const char key[] = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
  EXPECT_EQ(Encode(key, "Now is t"), L"3FA40E8A984D4815");
  EXPECT_EQ(Decode(key, L"3FA40E8A984D4815"), std::string("Now is t\0", 9));
  EXPECT_EQ(Decode(key, L"3fa40e8a984d4815"), std::string("Now is t\0", 9)) << "lower case";
}

// Each started block of 8 bytes gives 16 digits, and an exact multiple gets no extra block: 8
// bytes give 16 digits, 9 give 32, and 4097 need 513 blocks, hence 8208.
TEST(DesHexTest, CiphertextLengthFollowsBlocks) {
  struct Row {
    long len;
    size_t chars;
  } rows[] = {{0, 0},   {1, 16},      {7, 16},      {8, 16},         {9, 32},
              {16, 32}, {4096, 8192}, {4097, 8208}, {100000, 200000}};  // past the old 4096-byte
                                                                        // working buffers
  for (const Row& row : rows) {
    SCOPED_TRACE(row.len);
    std::wstring hex = Encode("key", std::string(static_cast<size_t>(row.len), 'D'));
    EXPECT_EQ(hex.size(), row.chars);
    EXPECT_EQ(hex.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
  }
}

// The text holds letters only, so no zero byte inside it can cut the result short. Lengths 8, 16
// and 4096 fill their last block completely, yet the decoder must still append and count a
// terminator.
TEST(DesHexTest, TextRoundTripsWithTerminatorCounted) {
  for (size_t len : {0, 1, 5, 7, 8, 9, 15, 16, 17, 4096, 5000, 20000}) {
    SCOPED_TRACE(len);
    std::string text(len, 'x');
    for (size_t i = 0; i < len; ++i) text[i] = static_cast<char>('a' + i % 26);
    std::string back = Decode("passw0rd", Encode("passw0rd", text));
    EXPECT_EQ(back, text + std::string(1, '\0'));
  }
  EXPECT_EQ(Decode("k", Encode("k", "hello")).size(), 6u);
}

// A zero byte in the data cannot be told from the end of the text, so 11 bytes go in and only "ab"
// and its terminator come back.
TEST(DesHexTest, PlaintextIsCutAfterItsFirstZeroByte) {
  std::string data("ab\0cdefghij", 11);
  EXPECT_EQ(Decode("k", Encode("k", data)), std::string("ab\0", 3));
}

// DES ignores the low bit of each key byte. '8' (0x38) and '7' (0x37) differ in higher bits too,
// so that row must change the ciphertext, while '8' against '9' would not.
TEST(DesHexTest, KeyRules) {
  const std::wstring reference = Encode("12345678", "key rules");
  struct Row {
    const char* what;
    const char* key;
    bool same;
  } rows[] = {
      {"bytes after the eighth are ignored", "12345678 and more", true},
      {"parity bits have no effect", "03254769", true},  // each byte's low bit flipped
      {"a different byte matters", "12345677", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Encode(row.key, "key rules") == reference, row.same);
  }
  // A short key is filled up with zero bytes; a missing key is all zeros.
  const std::string plain = "abcdefgh";
  std::wstring short_key = Encode("abc", plain);
  wchar_t* out = nullptr;
  std::vector<unsigned char> bytes(plain.begin(), plain.end());
  // Read as a string this key is empty, and read as eight bytes it is all zeros; both lead to the
  // same key.
  char zeros[8] = {0};
  EncodeInfo2HEX(nullptr, bytes.data(), 8, out);
  std::wstring missing(out);
  delete[] out;
  EXPECT_EQ(missing, Encode(zeros, plain));
  EXPECT_NE(short_key, missing);
  EXPECT_EQ(Decode("abc", short_key), plain + std::string(1, '\0'));
}

// Text the encoder never writes: digits are read in fours (the missing ones
// count 0), and a partial last block is deciphered from the bytes it has, the
// rest taken as zero, keeping only those bytes.
TEST(DesHexTest, CiphertextOfOddLengths) {
  const char key[] = "odd keys";
  const std::wstring full = Encode(key, "ABCDEFGHIJKLMNOP");  // 32 digits, 2 blocks
  std::vector<unsigned char> key_bytes(key, key + 8);
  kxdataencode::DesContext des(key_bytes.data());
  // The cuts fall inside a group of four digits, on group edges, on the block edge at 16 and
  // inside the second block.
  for (size_t cut : {1u, 2u, 3u, 16u, 17u, 18u, 20u, 23u, 24u, 28u, 30u, 31u}) {
    SCOPED_TRACE(cut);
    std::string digits(full.begin(), full.begin() + static_cast<long>(cut));
    // Rounds up to whole groups of four: a cut of 17 gives 20 digits, so m is 10, the cipher is
    // filled to 16 bytes, and 10 plaintext bytes are kept.
    digits.resize((cut + 3) / 4 * 4, '0');
    const size_t m = digits.size() / 2;
    std::vector<unsigned char> cipher = kxtest::FromHex(digits);
    cipher.resize((m + 7) / 8 * 8, 0);
    std::vector<unsigned char> plain(cipher.size());
    des.DecryptBlocks(cipher.data(), plain.data(), cipher.size() / 8);
    plain.resize(m);
    std::string expected(plain.begin(), plain.end());
    // Applies the cut at the first zero byte. When there is none, find returns npos and substr
    // keeps everything before the terminator is added.
    expected = expected.substr(0, expected.find('\0')) + std::string(1, '\0');

    std::string back = Decode(key, full.substr(0, cut));
    EXPECT_EQ(back, expected);
    // From 16 digits on the first block is complete, and blocks are deciphered independently, so
    // its text must return whatever follows it.
    if (cut >= 16) {
      EXPECT_EQ(back.substr(0, 8), "ABCDEFGH");
    }
  }
  EXPECT_EQ(Decode(key, L""), std::string(1, '\0'));
  unsigned char* out = nullptr;
  long out_len = -1;
  // A null text acts like the empty one: success, with an allocated buffer holding just the
  // terminator.
  EXPECT_EQ(DecodeHEX2Info(const_cast<char*>(key), nullptr, out, out_len), 1);
  EXPECT_EQ(out_len, 1);
  EXPECT_EQ(out[0], 0);
  delete[] out;
  // Non-digits take the values the format has always read for them.
  EXPECT_EQ(Decode(key, L"3FA40E8A984D481G"), Decode(key, L"3FA40E8A984D4810"))
      << "'G' - '7' = 16, low four bits 0";
  EXPECT_EQ(Decode(key, L"3FA40E8A984D481/"), Decode(key, L"3FA40E8A984D481F"))
      << "'/' - '0' = -1, low four bits 15";
}

// The two rows separate the conditions: null data with a positive length, then valid data with a
// negative length. Either must still return an allocated, empty string that the caller releases.
TEST(DesHexTest, MissingOrNegativeInputEncodesAsEmpty) {
  unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto args :
       {std::make_pair(static_cast<unsigned char*>(nullptr), 8L), std::make_pair(data, -5L)}) {
    wchar_t* out = nullptr;
    EXPECT_EQ(EncodeInfo2HEX(const_cast<char*>("k"), args.first, args.second, out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], L'\0');
    delete[] out;
  }
}

}  // namespace
