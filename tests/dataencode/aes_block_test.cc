// The AES block cipher against FIPS-197's examples and the NIST ECB
// known-answer, multi-block and Monte Carlo files, on both the portable code
// and the AES instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dataencode/aes_cipher.h"
#include "support/cavp_records.h"

namespace {

using kxdataencode::KAES;
using kxtest::FromHex;
using kxtest::ToHex;

enum class Path { kPortable, kHardware };

std::string PathName(const testing::TestParamInfo<Path>& info) {
  return info.param == Path::kPortable ? "Portable" : "Hardware";
}

class AesBlockTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::kHardware) {
      std::vector<unsigned char> key(16, 0);
      if (!KAES(16, key.data()).UsesHardware()) GTEST_SKIP() << "no AES instructions";
    }
  }

  // Every KAES a test builds goes through here, so it runs on the chosen path.
  KAES Make(std::vector<unsigned char>& key) {
    KAES aes(static_cast<int>(key.size()), key.data());
    if (GetParam() == Path::kPortable) aes.UsePortable();
    return aes;
  }
};

TEST_P(AesBlockTest, Fips197ExampleVectors) {
  struct Row {
    const char* key;
    const char* ciphertext;
  } rows[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::vector<unsigned char> plain = FromHex("00112233445566778899aabbccddeeff");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    std::vector<unsigned char> key = FromHex(row.key);
    KAES aes = Make(key);
    unsigned char cipher[16], back[16];
    aes.EncryptBlock(plain.data(), cipher);
    EXPECT_EQ(ToHex(cipher, 16), row.ciphertext);
    aes.DecryptBlock(cipher, back);
    EXPECT_EQ(ToHex(back, 16), ToHex(plain));
  }
}

// KAT and MMT records: one or more blocks, enciphered in [ENCRYPT] and
// deciphered in [DECRYPT], through the single-block and the bulk calls.
TEST_P(AesBlockTest, NistKnownAnswerAndMultiBlockFiles) {
  const char* files[] = {
      "KAT_AES/ECBGFSbox128.rsp",  "KAT_AES/ECBGFSbox192.rsp",  "KAT_AES/ECBGFSbox256.rsp",
      "KAT_AES/ECBKeySbox128.rsp", "KAT_AES/ECBKeySbox192.rsp", "KAT_AES/ECBKeySbox256.rsp",
      "KAT_AES/ECBVarKey128.rsp",  "KAT_AES/ECBVarKey192.rsp",  "KAT_AES/ECBVarKey256.rsp",
      "KAT_AES/ECBVarTxt128.rsp",  "KAT_AES/ECBVarTxt192.rsp",  "KAT_AES/ECBVarTxt256.rsp",
      "aesmmt/ECBMMT128.rsp",      "aesmmt/ECBMMT192.rsp",      "aesmmt/ECBMMT256.rsp",
  };
  for (const char* file : files) {
    auto records = kxtest::ReadCavpFile(std::string(KX_TESTDATA_DIR) + "/aes/" + file);
    ASSERT_FALSE(records.empty()) << file;
    for (const auto& r : records) {
      SCOPED_TRACE(r.file + ":" + std::to_string(r.line) + " " + r.section);
      std::vector<unsigned char> key = FromHex(r.Get("KEY"));
      const std::vector<unsigned char> plain = FromHex(r.Get("PLAINTEXT"));
      const std::vector<unsigned char> cipher = FromHex(r.Get("CIPHERTEXT"));
      ASSERT_EQ(plain.size() % 16, 0u);
      KAES aes = Make(key);
      std::vector<unsigned char> out(plain.size());
      if (r.section == "ENCRYPT") {
        aes.EncryptBlocks(plain.data(), out.data(), plain.size() / 16);
        EXPECT_EQ(ToHex(out), ToHex(cipher));
        aes.EncryptBlock(plain.data(), out.data());
        EXPECT_EQ(ToHex(out.data(), 16), ToHex(cipher.data(), 16));
      } else {
        aes.DecryptBlocks(cipher.data(), out.data(), cipher.size() / 16);
        EXPECT_EQ(ToHex(out), ToHex(plain));
        aes.DecryptBlock(cipher.data(), out.data());
        EXPECT_EQ(ToHex(out.data(), 16), ToHex(plain.data(), 16));
      }
    }
  }
}

// Monte Carlo records: 1000 chained operations from the record's input
// (the key update between records is not exercised).
TEST_P(AesBlockTest, NistMonteCarloFiles) {
  for (const char* file : {"ECBMCT128.rsp", "ECBMCT192.rsp", "ECBMCT256.rsp"}) {
    auto records = kxtest::ReadCavpFile(std::string(KX_TESTDATA_DIR) + "/aes/aesmct/" + file);
    ASSERT_FALSE(records.empty()) << file;
    for (const auto& r : records) {
      SCOPED_TRACE(r.file + ":" + std::to_string(r.line) + " " + r.section);
      std::vector<unsigned char> key = FromHex(r.Get("KEY"));
      KAES aes = Make(key);
      bool encrypt = r.section == "ENCRYPT";
      std::vector<unsigned char> block = FromHex(r.Get(encrypt ? "PLAINTEXT" : "CIPHERTEXT"));
      for (int j = 0; j < 1000; ++j) {
        if (encrypt)
          aes.EncryptBlock(block.data(), block.data());
        else
          aes.DecryptBlock(block.data(), block.data());
      }
      EXPECT_EQ(ToHex(block), r.Get(encrypt ? "CIPHERTEXT" : "PLAINTEXT"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, AesBlockTest, testing::Values(Path::kPortable, Path::kHardware),
                         PathName);

// The AES instructions handle eight blocks at a time and the rest one by one:
// every count around those boundaries, unaligned buffers and in-place calls
// must give the portable code's bytes.
TEST(AesPathsTest, HardwareMatchesPortableOnEveryBlockCount) {
  std::vector<unsigned char> probe(16, 0);
  if (!KAES(16, probe.data()).UsesHardware()) GTEST_SKIP() << "no AES instructions";
  std::mt19937 rng(20261222);
  for (int key_size : {16, 24, 32}) {
    std::vector<unsigned char> key(static_cast<size_t>(key_size));
    for (auto& b : key) b = static_cast<unsigned char>(rng());
    KAES hardware(key_size, key.data());
    KAES portable(key_size, key.data());
    portable.UsePortable();
    for (size_t blocks = 0; blocks <= 33; ++blocks) {
      SCOPED_TRACE("key size " + std::to_string(key_size) + ", blocks " + std::to_string(blocks));
      std::vector<unsigned char> data(16 * blocks + 1);
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      const unsigned char* in = data.data() + 1;  // deliberately unaligned
      const std::string plain = ToHex(in, 16 * blocks);
      std::vector<unsigned char> a(16 * blocks), b(16 * blocks);
      hardware.EncryptBlocks(in, a.data(), blocks);
      portable.EncryptBlocks(in, b.data(), blocks);
      EXPECT_EQ(ToHex(a), ToHex(b));
      // In place, and each path deciphering what the other enciphered.
      hardware.DecryptBlocks(b.data(), b.data(), blocks);
      EXPECT_EQ(ToHex(b), plain);
      portable.DecryptBlocks(a.data(), a.data(), blocks);
      EXPECT_EQ(ToHex(a), plain);
    }
  }
}

}  // namespace
