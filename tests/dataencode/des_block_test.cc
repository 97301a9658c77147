// The DES block cipher against the published single-DES tables: the NBS
// certification table, the NIST variable-text, variable-key, permutation and
// substitution tables, the keying-option-3 (K1 = K2 = K3) multi-block and
// Monte Carlo files, SP 800-17's sample and Rivest's iterated test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataencode/des_context.h"
#include "support/cavp_records.h"

namespace {

using kxdataencode::DesContext;
using kxtest::FromHex;
using kxtest::ToHex;

std::string DesDir() { return std::string(KX_TESTDATA_DIR) + "/des/"; }

std::string Encrypt(const std::string& key, const std::string& plain) {
  std::vector<unsigned char> k = FromHex(key), p = FromHex(plain), c(p.size());
  DesContext(k.data()).EncryptBlocks(p.data(), c.data(), p.size() / 8);
  return ToHex(c);
}

std::string Decrypt(const std::string& key, const std::string& cipher) {
  std::vector<unsigned char> k = FromHex(key), c = FromHex(cipher), p(c.size());
  DesContext(k.data()).DecryptBlocks(c.data(), p.data(), c.size() / 8);
  return ToHex(p);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(DesBlockTest, NbsCertificationTable) {
  std::ifstream in(DesDir() + "cryptopp/descert.dat");
  ASSERT_TRUE(in) << "descert.dat";
  std::string key, plain, cipher;
  int line = 0;
  while (in >> key >> plain >> cipher) {
    ++line;
    SCOPED_TRACE("descert.dat line " + std::to_string(line) + ": " + key + " " + plain);
    EXPECT_EQ(Encrypt(key, plain), Lower(cipher));
    EXPECT_EQ(Decrypt(key, cipher), Lower(plain));
  }
  EXPECT_EQ(line, 171);
}

TEST(DesBlockTest, NistSingleKeyFiles) {
  const char* files[] = {"KAT_TDES/TECBvartext.rsp", "KAT_TDES/TECBinvperm.rsp",
                         "KAT_TDES/TECBvarkey.rsp",  "KAT_TDES/TECBpermop.rsp",
                         "KAT_TDES/TECBsubtab.rsp",  "tdesmmt/TECBMMT1.rsp"};
  for (const char* file : files) {
    auto records = kxtest::ReadCavpFile(DesDir() + file);
    ASSERT_FALSE(records.empty()) << file;
    for (const auto& r : records) {
      SCOPED_TRACE(r.file + ":" + std::to_string(r.line) + " " + r.section);
      const std::string key = r.fields.count("KEYs") ? r.Get("KEYs") : r.Get("KEY1");
      if (r.fields.count("KEY2")) {
        ASSERT_EQ(r.Get("KEY2"), key);  // single DES only: K1 = K2 = K3
        ASSERT_EQ(r.Get("KEY3"), key);
      }
      if (r.section == "ENCRYPT")
        EXPECT_EQ(Encrypt(key, r.Get("PLAINTEXT")), Lower(r.Get("CIPHERTEXT")));
      else
        EXPECT_EQ(Decrypt(key, r.Get("CIPHERTEXT")), Lower(r.Get("PLAINTEXT")));
    }
  }
}

// 10,000 chained operations from each record's input; with three equal keys
// the triple cipher is single DES.
TEST(DesBlockTest, NistMonteCarloFile) {
  auto records = kxtest::ReadCavpFile(DesDir() + "tdesmct/TECBMonte1.rsp");
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    SCOPED_TRACE(r.file + ":" + std::to_string(r.line) + " " + r.section);
    ASSERT_EQ(r.Get("KEY1"), r.Get("KEY2"));
    ASSERT_EQ(r.Get("KEY1"), r.Get("KEY3"));
    std::vector<unsigned char> key = FromHex(r.Get("KEY1"));
    DesContext des(key.data());
    bool encrypt = r.section == "ENCRYPT";
    std::vector<unsigned char> block = FromHex(r.Get(encrypt ? "PLAINTEXT" : "CIPHERTEXT"));
    for (int j = 0; j < 10000; ++j) {
      if (encrypt)
        des.EncryptBlocks(block.data(), block.data(), 1);
      else
        des.DecryptBlocks(block.data(), block.data(), 1);
    }
    EXPECT_EQ(ToHex(block), Lower(r.Get(encrypt ? "CIPHERTEXT" : "PLAINTEXT")));
  }
}

// The bulk call works two blocks at a time; every count, in place or not,
// must equal one block at a time.
TEST(DesBlockTest, BulkCallsMatchSingleBlocks) {
  std::vector<unsigned char> key = FromHex("0123456789abcdef");
  DesContext des(key.data());
  std::vector<unsigned char> data(8 * 9);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
  for (size_t blocks = 0; blocks <= 9; ++blocks) {
    SCOPED_TRACE(blocks);
    std::vector<unsigned char> one(8 * blocks), bulk(data.begin(), data.begin() + 8 * blocks);
    for (size_t b = 0; b < blocks; ++b) des.EncryptBlocks(&data[8 * b], &one[8 * b], 1);
    des.EncryptBlocks(bulk.data(), bulk.data(), blocks);
    EXPECT_EQ(ToHex(bulk), ToHex(one));
    des.DecryptBlocks(bulk.data(), bulk.data(), blocks);
    EXPECT_EQ(ToHex(bulk), ToHex(data.data(), 8 * blocks));
  }
}

TEST(DesBlockTest, Sp80017SampleAndRivestChain) {
  std::ifstream in(DesDir() + "des-extra-vectors.txt");
  ASSERT_TRUE(in);
  std::string line;
  std::vector<std::string> chain;
  int kats = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "KAT") {
      std::string key, plain, cipher;
      fields >> key >> plain >> cipher;
      EXPECT_EQ(Encrypt(key, plain), Lower(cipher)) << line;
      ++kats;
    } else if (kind == "RIVEST") {
      int i;
      std::string x;
      fields >> i >> x;
      chain.push_back(Lower(x));
    }
  }
  EXPECT_EQ(kats, 1);
  // X(i+1) = E(Xi, Xi) for even i, D(Xi, Xi) for odd i: every link is checked.
  ASSERT_EQ(chain.size(), 17u);
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    SCOPED_TRACE("X" + std::to_string(i));
    std::string next = i % 2 == 0 ? Encrypt(chain[i], chain[i]) : Decrypt(chain[i], chain[i]);
    EXPECT_EQ(next, chain[i + 1]);
  }
}

}  // namespace
