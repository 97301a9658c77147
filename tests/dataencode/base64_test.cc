// KxBase64: RFC 4648's vectors both ways, the length rules, text that is not
// well-formed, and which result is registered.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"
#include "support/cavp_records.h"

namespace {

using namespace KxDataEncodeFun::KxBase64;

std::string Encode(const std::string& bytes) {
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  char* out = nullptr;
  EXPECT_EQ(EncodeBase64(data.data(), static_cast<long>(data.size()), out), 1);
  EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(out));
  std::string text(out);
  KX_UNREGISTER(out);
  delete[] out;
  return text;
}

struct Decoded {
  std::string bytes;    // outLen bytes
  unsigned char after;  // the byte after them
};

Decoded Decode(const std::string& text) {
  std::vector<char> input(text.begin(), text.end());
  input.push_back('\0');
  unsigned char* out = nullptr;
  long out_len = -1;
  EXPECT_EQ(DecodeBase64(input.data(), out, out_len), 1);
  EXPECT_GE(out_len, 0);
  EXPECT_FALSE(CKxMemoryManager::Instance()->IsRegistered(out));
  Decoded d{std::string(reinterpret_cast<char*>(out), static_cast<size_t>(out_len)), out[out_len]};
  delete[] out;
  return d;
}

TEST(Base64Test, Rfc4648Vectors) {
  struct Row {
    const char* bytes;
    const char* text;
  } rows[] = {{"", ""},
              {"f", "Zg=="},
              {"fo", "Zm8="},
              {"foo", "Zm9v"},
              {"foob", "Zm9vYg=="},
              {"fooba", "Zm9vYmE="},
              {"foobar", "Zm9vYmFy"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(Encode(row.bytes), row.text);
    Decoded d = Decode(row.text);
    EXPECT_EQ(d.bytes, row.bytes);
    EXPECT_EQ(d.after, 0);
  }
}

// Every byte value and both alphabet ends ('+' and '/') go through.
TEST(Base64Test, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\xFB\xFF\xBF\xF8";
  for (size_t len = 0; len <= bytes.size(); ++len) {
    SCOPED_TRACE(len);
    std::string text = Encode(bytes.substr(0, len));
    ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
    EXPECT_EQ(Decode(text).bytes, bytes.substr(0, len));
  }
  EXPECT_EQ(Encode("\xFB\xFF\xBF"), "+/+/");
}

TEST(Base64Test, EncodingBufferAndLineRules) {
  // The empty input gives a 4-byte zero buffer; no line break however long.
  unsigned char byte = 0;
  char* out = nullptr;
  ASSERT_EQ(EncodeBase64(&byte, 0, out), 1);
  EXPECT_EQ(std::memcmp(out, "\0\0\0\0", 4), 0);
  KX_UNREGISTER(out);
  delete[] out;
  std::string long_text = Encode(std::string(100000, '\x7F'));
  EXPECT_EQ(long_text.size(), 133336u);
  EXPECT_EQ(long_text.find_first_of("\r\n"), std::string::npos);
  // Missing data or a negative length encode as the empty input.
  for (auto args :
       {std::make_pair(static_cast<unsigned char*>(nullptr), 3L), std::make_pair(&byte, -1L)}) {
    out = nullptr;
    ASSERT_EQ(EncodeBase64(args.first, args.second, out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], '\0');
    KX_UNREGISTER(out);
    delete[] out;
  }
}

TEST(Base64Test, DecodedLengthFromPadding) {
  for (int k : {1, 2, 50}) {
    std::string groups;
    for (int i = 0; i < k; ++i) groups += "QUJD";  // "ABC"
    SCOPED_TRACE(k);
    EXPECT_EQ(Decode(groups).bytes.size(), 3u * k);
    EXPECT_EQ(Decode(groups.substr(0, 4 * k - 1) + "=").bytes.size(), 3u * k - 1);
    EXPECT_EQ(Decode(groups.substr(0, 4 * k - 2) + "==").bytes.size(), 3u * k - 2);
  }
}

// Text that is not well-formed: complete groups decode, a trailing partial
// group gives the bytes it carries, nothing is read past the text (the
// sanitizer build checks it) and the length is never negative.
TEST(Base64Test, TextThatIsNotWellFormed) {
  struct Row {
    const char* what;
    const char* text;
    std::string bytes;
  } rows[] = {
      {"empty", "", ""},
      {"one character", "Q", ""},
      {"two characters unpadded", "QU", "A"},
      {"three characters unpadded", "QUI", "AB"},
      {"group and two characters", "QUJDQU", std::string("ABCA")},
      {"group and one character", "QUJDQ", "ABC"},
      {"only '=' signs", "====", ""},
      {"one '='", "=", ""},
      {"too many '=' after a group", "QUJD====", "ABC"},
      {"three '=' in the last group", "QUJDQ===", "ABC"},
      {"padding on an unpadded length", "QUI==", "AB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Decode(row.text).bytes, row.bytes);
  }
}

// The decoder does not validate: a '=' inside the text enters as the value 64
// and a character outside the alphabet with its own code, from there on.
TEST(Base64Test, CharactersOutsideTheAlphabetAreNotRejected) {
  // "QU=D": c2 = 64, so the second byte is (c1 << 4) + ((64 >> 2) & 15).
  Decoded inner = Decode("QU=D");
  ASSERT_EQ(inner.bytes.size(), 3u);
  EXPECT_EQ(inner.bytes[0], 'A');
  EXPECT_EQ(static_cast<unsigned char>(inner.bytes[1]), ((20 << 4) + ((64 >> 2) & 15)) & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(inner.bytes[2]), ((64 << 6) + 3) & 0xFF);
  // '*' (42) stops the translation: it and the 'D' after it enter raw.
  Decoded raw = Decode("QU*D");
  ASSERT_EQ(raw.bytes.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(raw.bytes[1]), ((20 << 4) + ((42 >> 2) & 15)) & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(raw.bytes[2]), ((42 << 6) + 'D') & 0xFF);
  // Codes from 0x80 up enter the same way (0xF7 is -9 as a signed char).
  Decoded high = Decode(
      "QU\xF7"
      "D");
  ASSERT_EQ(high.bytes.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(high.bytes[1]), ((20 << 4) + ((0xF7 >> 2) & 15)) & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(high.bytes[2]), ((0xF7 << 6) + 'D') & 0xFF);
  // A missing text is the empty text.
  unsigned char* out = nullptr;
  long out_len = -1;
  EXPECT_EQ(DecodeBase64(nullptr, out, out_len), 1);
  EXPECT_EQ(out_len, 0);
  delete[] out;
}

TEST(Base64Test, RandomBuffersRoundTrip) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int i = 0; i < 300; ++i) {
    std::string bytes(rng() % 700, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    ASSERT_EQ(Decode(Encode(bytes)).bytes, bytes)
        << kxtest::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
}

}  // namespace
