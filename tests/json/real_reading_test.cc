// The reader's reals against the C++ library's general conversion
// (std::from_chars): every number token reads as the double nearest its
// value, ties to even, to the bit, whichever way the reader takes it (one
// pass for the common tokens of at most 19 significant digits, the general
// conversion for the rest).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"

namespace {

uint64_t Bits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// from_chars' reading of a whole token; false when it is no finite double
// (beyond the range, or closer to zero than any).
bool GeneralReading(const std::string& token, double* value) {
  std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), *value);
  return r.ec == std::errc() && r.ptr == token.data() + token.size();
}

// Parses the tokens as one array and expects each element to hold
// from_chars' double; tokens from_chars cannot read are left out.
void ExpectReadAsTheGeneralConversion(const std::vector<std::string>& tokens) {
  std::string document = "[";
  std::vector<double> expected;
  std::vector<const std::string*> kept;
  for (const std::string& token : tokens) {
    double value;
    if (!GeneralReading(token, &value)) continue;
    document += (expected.empty() ? "" : ",") + token;
    expected.push_back(value);
    kept.push_back(&token);
  }
  document += "]";
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(document, root, false));
  ASSERT_EQ(root.size(), expected.size());
  int wrong = 0;
  for (Json::Value::UInt i = 0; i < root.size() && wrong < 10; ++i) {
    if (Bits(root[i].asDouble()) == Bits(expected[i])) continue;
    ++wrong;
    ADD_FAILURE() << *kept[i] << " read as " << root[i].asDouble() << ", nearest " << expected[i];
  }
}

// Parses each token as a whole document, alone (its digits run to the end
// of the text, read byte by byte) and followed by spaces (read a word at a
// time), and expects from_chars' double.
void ExpectRootsReadAsTheGeneralConversion(const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    double expected;
    if (!GeneralReading(token, &expected)) continue;
    for (const std::string& document : {token, token + "        "}) {
      Json::Value root;
      ASSERT_TRUE(Json::Reader().parse(document, root, false)) << token;
      EXPECT_EQ(Bits(root.asDouble()), Bits(expected)) << token;
    }
  }
}

TEST(RealReading, TokensAtTheEdgesReadAsTheNearestDouble) {
  const std::vector<std::string> tokens = {"0.1",
                                           "-65.613616999999977",
                                           "1.5",
                                           "3.0e2",
                                           "1E+2",
                                           "1e-2",
                                           "0e400",
                                           "0.000",
                                           "1e23",
                                           "9007199254740992.0",
                                           "9007199254740993.0",  // 2^53 + 1: a tie, down to even
                                           "9007199254740995.0",  // a tie, up to even
                                           "1844674407370955161.0",
                                           "18446744073709551615.0",          // 19 and 20 digits
                                           "1.0000000000000000000000000001",  // more than 19 digits
                                           "1.7976931348623157e308",
                                           "1.7976931348623158e308",   // the largest double
                                           "2.2250738585072014e-308",  // the smallest normal one
                                           "2.2250738585072009e-308",
                                           "4.9406564584124654e-324",  // subnormal
                                           "8.98846567431158e307",
                                           "4.35679936e-14",
                                           "123456789012345678e-5",
                                           "0.00000000000000000000000000000000000000000001",
                                           "7.2057594037927933e16",
                                           "1735000000000000",
                                           "-1e-300",
                                           "1e0000000000000000000000022",
                                           "1e-342",
                                           "1e308",
                                           "9999999999999999999e-361",
                                           "1e-325",
                                           "12345678.12345678",  // whole words of digits
                                           "1234567.1234567e1",
                                           "0.00000000000000000001234567890123456789",
                                           "-1234567890123456789e-10"};
  ExpectReadAsTheGeneralConversion(tokens);
  ExpectRootsReadAsTheGeneralConversion(tokens);
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse("[-0.0, -1e-400]", root, false));
  EXPECT_TRUE(std::signbit(root[0u].asDouble()));
  EXPECT_TRUE(std::signbit(root[1u].asDouble()));
}

TEST(RealReading, RandomTokensReadAsTheNearestDouble) {
  std::mt19937_64 random(2026);
  std::vector<std::string> tokens;
  for (int i = 0; i < 400000; ++i) {
    char text[64];
    if (i % 2 == 0) {
      // Doubles of every magnitude, written with 1 to 17 digits.
      double d;
      do {
        uint64_t bits = random();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
      std::snprintf(text, sizeof text, "%.*e", int(random() % 17), d);
    } else {
      // A significand of 1 to 19 digits with a point somewhere, times 10^e.
      const int digits = int(1 + random() % 19);
      std::string significand;
      for (int k = 0; k < digits; ++k) significand += char('0' + random() % 10);
      const size_t point = 1 + random() % significand.size();
      std::string token = significand.substr(0, point);
      if (point < significand.size()) token += "." + significand.substr(point);
      std::snprintf(text, sizeof text, "%s%se%d", random() % 2 ? "-" : "", token.c_str(),
                    int(random() % 680) - 350);
    }
    tokens.push_back(text);
  }
  ExpectReadAsTheGeneralConversion(tokens);
}

TEST(RealReading, EveryRealOfCanadaReadsAsTheNearestDouble) {
  std::ifstream in(std::string(KX_TESTDATA_DIR) + "/json-bench/canada.json", std::ios::binary);
  const std::string document(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(document.empty());
  std::vector<std::string> tokens;
  for (size_t i = 0; i < document.size();) {
    const char c = document[i];
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const size_t end = document.find_first_of(",]} \r\n", i);
    tokens.push_back(document.substr(i, end - i));
    i = end;
  }
  EXPECT_GT(tokens.size(), size_t(100000));
  ExpectReadAsTheGeneralConversion(tokens);
}

}  // namespace
