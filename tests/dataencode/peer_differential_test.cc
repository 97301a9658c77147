// Differential tests against independent peers: Debian's Python 3 with
// hashlib, base64 and the cryptography package (OpenSSL underneath). One run
// of the peer computes the answers for every random buffer; the seed is in
// every failure message and can be fixed with KX_DATAENCODE_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"
#include "support/cavp_records.h"
#include "support/python_peer.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"

namespace {

using kxtest::FromHex;
using kxtest::ToHex;

using kxtest::kPython;
// ForEach compares the number of cases it met with this same constant, so the generating loop and
// the check stay in step.
constexpr int kBuffersPerFunction = 1000;

// Reads lines "<function> <key hex or -> <data hex>" and answers each with one
// line: the digest, the Base64 text or the ciphertext in hexadecimal.
constexpr const char* kPeerScript = R"PY(
import base64, hashlib, sys, warnings
warnings.simplefilter("ignore")
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

def ecb(algorithm, data):
    enc = Cipher(algorithm, modes.ECB()).encryptor()
    return enc.update(data) + enc.finalize()

def zero_pad(data, size):
    return data + b"\0" * (-len(data) % size)

def answer(function, key, data):
    if function == "md5":
        return hashlib.md5(data).hexdigest()
    if function == "b64":
        return base64.b64encode(data).decode()
    if function == "des":  # single DES as triple DES with three equal keys
        return ecb(algorithms.TripleDES(key * 3), zero_pad(data, 8)).hex().upper()
    if function == "aesz":
        return ecb(algorithms.AES(key), zero_pad(data, 16)).hex()
    if function == "aesp":
        padder = padding.PKCS7(128).padder()
        return ecb(algorithms.AES(key), padder.update(data) + padder.finalize()).hex()
    if function == "aestext":
        prefix = format(len(data), "x")[:8].ljust(8, "0")
        return prefix + ecb(algorithms.AES(key), zero_pad(data, 16)).hex().upper()
    raise ValueError(function)

with open(sys.argv[1]) as src, open(sys.argv[2], "w") as dst:
    for line in src:
        function, key, data = line.split(" ")
        key = b"" if key == "-" else bytes.fromhex(key)
        dst.write(answer(function, key, bytes.fromhex(data.strip())) + "\n")
)PY";

// One random buffer for one function. SetUpTestSuite fills everything, the peer's answer last, and
// the test of that function reads it through ForEach. `function` must be a name the script's
// answer() knows, or the script raises ValueError.
struct Case {
  std::string function;
  std::vector<unsigned char> key;
  std::vector<unsigned char> data;
  std::string peer;  // the peer's answer
  // Tells a missing answer from an empty one: the Base64 text of an empty buffer is itself an
  // empty line.
  bool answered = false;
};

// GoogleTest builds a new fixture object for each test, so the cases, the seed and the peer's
// status are static. SetUpTestSuite fills them once before the first test, which keeps the peer to
// a single Python run for the whole suite.
class PeerDifferentialTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* fixed = std::getenv("KX_DATAENCODE_SEED");
    // strtoul gives 0 for text that does not start with a number, so such a value runs with seed 0
    // instead of a random one.
    seed_ = fixed ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10))
                  : static_cast<unsigned>(std::random_device{}());
    // Every length, key and data byte comes from this one generator, whose sequence the standard
    // fixes for a given seed. Adding, removing or reordering the draws below changes the buffers
    // that an already reported seed stands for.
    std::mt19937 rng(seed_);
    auto bytes = [&](size_t n, bool no_zero) {
      std::vector<unsigned char> v(n);
      // With no_zero the value lies between 1 and 255: a draw of 254 gives 255, and a draw of 255
      // wraps to 1. Without it the cast keeps the low eight bits of the draw.
      for (auto& b : v) b = static_cast<unsigned char>(no_zero ? 1 + rng() % 255 : rng());
      return v;
    };
    // Lengths up to a few hundred bytes cover every remainder and several
    // multi-block paths (the AES instructions run eight blocks at a time).
    auto length = [&] { return static_cast<size_t>(rng() % 400); };
    const int aes_keys[] = {16, 24, 32};
    for (int i = 0; i < kBuffersPerFunction; ++i) {
      // Functions without a key get an empty one, written as "-" below, so that each input line
      // still splits into three fields.
      cases_.push_back({"md5", {}, bytes(length(), false), "", false});
      cases_.push_back({"b64", {}, bytes(length(), false), "", false});
      // DES keys are text: no zero byte inside the eight.
      cases_.push_back({"des", bytes(8, true), bytes(length(), false), "", false});
      // Cycles through the key sizes: i = 0, 1, 2, 3 gives 16, 24, 32 and 16 bytes again. One
      // round uses the same size for its three AES cases, but each draws a key of its own.
      int k = aes_keys[i % 3];
      cases_.push_back(
          {"aesz", bytes(static_cast<size_t>(k), false), bytes(length(), false), "", false});
      cases_.push_back(
          {"aesp", bytes(static_cast<size_t>(k), false), bytes(length(), false), "", false});
      // The text functions take no length for the text, so a zero byte inside the data would end
      // it early; hence no_zero.
      cases_.push_back(
          {"aestext", bytes(static_cast<size_t>(k), false), bytes(length(), true), "", false});
    }

    namespace fs = std::filesystem;
    kxtest::ScratchFolder folder("kxtest_dataencode");
    const fs::path dir = folder.path();
    {
      // The stream lives in its own block so that its destructor flushes and closes the file
      // before the peer opens it.
      std::ofstream input(dir / "input.txt");
      // Empty data leaves a line that ends in a space. The script's split(" ") still finds three
      // fields there, and strip() turns the last one into an empty string.
      for (const Case& c : cases_)
        input << c.function << ' ' << (c.key.empty() ? "-" : ToHex(c.key)) << ' ' << ToHex(c.data)
              << "\n";
    }
    // The status is only stored here; SetUp checks it, so each test reports a missing peer by
    // itself.
    peer_status_ = kxtest::RunPython(
        kPeerScript, {kxtest::PeerPath(dir / "input.txt"), kxtest::PeerPath(dir / "answers.txt")},
        nullptr);
    std::ifstream answers(dir / "answers.txt");
    std::string line;
    // Answers carry no label and are matched by position: the script writes one line per input
    // line, in order. If the file ends early, the remaining cases keep answered == false.
    for (Case& c : cases_) {
      if (!std::getline(answers, line)) break;
      c.peer = line;
      c.answered = true;
    }
  }

  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test compares against
  // answers that were not computed.
  void SetUp() override {
    ASSERT_EQ(peer_status_, 0) << kPython << " with the cryptography package is required";
  }

  // Runs `check` on every case of `function`, reporting the seed and the case.
  template <typename Check>
  void ForEach(const std::string& function, Check check) {
    int seen = 0;
    for (Case& c : cases_) {
      if (c.function != function) continue;
      ++seen;
      // The trace lasts until the end of this iteration, so it also labels failures raised inside
      // `check`.
      SCOPED_TRACE("seed " + std::to_string(seed_) + ", " + function + " key " + ToHex(c.key) +
                   " data " + ToHex(c.data));
      ASSERT_TRUE(c.answered) << "no answer from the peer";
      check(c);
      // An ASSERT inside `check` returns from `check` alone, so the loop has to ask for the
      // failure and stop. EXPECT failures do not stop it, and the remaining cases still run.
      if (HasFatalFailure()) return;
    }
    // Without this count a misspelt function name would match no case and the test would pass
    // without checking anything.
    EXPECT_EQ(seen, kBuffersPerFunction);
  }

  static unsigned seed_;
  static int peer_status_;
  static std::vector<Case> cases_;
};

unsigned PeerDifferentialTest::seed_ = 0;
// Starts as a failure, so SetUp passes only after a peer run has stored 0.
int PeerDifferentialTest::peer_status_ = -1;
std::vector<Case> PeerDifferentialTest::cases_;

// Cuts each wchar_t to one char, which is exact only for ASCII; the callers pass hexadecimal
// digits.
std::string Narrow(const wchar_t* text) { return std::string(text, text + std::wcslen(text)); }

TEST_F(PeerDifferentialTest, Md5MatchesHashlib) {
  ForEach("md5", [](Case& c) {
    // The digest comes back as an array the caller owns: it is unregistered first, while the
    // pointer is still valid, and then freed with delete[].
    wchar_t* digest =
        KxDataEncodeFun::KxMD5::CreateMD5Code(c.data.data(), static_cast<int>(c.data.size()));
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(Narrow(digest), c.peer);
    KX_UNREGISTER(digest);
    delete[] digest;
  });
}

TEST_F(PeerDifferentialTest, Base64MatchesPythonBothWays) {
  ForEach("b64", [](Case& c) {
    char* text = nullptr;
    KxDataEncodeFun::KxBase64::EncodeBase64(c.data.data(), static_cast<long>(c.data.size()), text);
    EXPECT_EQ(std::string(text), c.peer);
    KX_UNREGISTER(text);
    delete[] text;
    unsigned char* bytes = nullptr;
    long len = -1;
    // Decodes the peer's text, not the library's own output, so an encoder and a decoder that
    // share one mistake cannot hide it. For an empty text &c.peer[0] still points at the string's
    // terminating zero.
    KxDataEncodeFun::KxBase64::DecodeBase64(&c.peer[0], bytes, len);
    EXPECT_EQ(ToHex(bytes, static_cast<size_t>(len)), ToHex(c.data));
    delete[] bytes;
  });
}

// Triple DES enciphers, deciphers and enciphers again. With three equal keys the second step
// undoes the first, which leaves one single DES pass to compare with.
TEST_F(PeerDifferentialTest, DesMatchesTripleDesWithEqualKeys) {
  ForEach("des", [](Case& c) {
    // The key is passed without a length; the copy into a string puts a terminating zero after its
    // eight bytes.
    std::string key(c.key.begin(), c.key.end());
    wchar_t* hex = nullptr;
    KxDataEncodeFun::KxDES::EncodeInfo2HEX(&key[0], c.data.data(), static_cast<long>(c.data.size()),
                                           hex);
    EXPECT_EQ(Narrow(hex), c.peer);
    delete[] hex;
    // Deciphering the peer's text gives the data up to its first zero byte.
    std::wstring peer(c.peer.begin(), c.peer.end());
    unsigned char* plain = nullptr;
    long len = -1;
    KxDataEncodeFun::KxDES::DecodeHEX2Info(&key[0], &peer[0], plain, len);
    // `len` counts the closing zero byte as well: data 41 00 42 gives 41 00, and data 41 42
    // without a zero gives 41 42 00.
    std::vector<unsigned char> expected(c.data.begin(), std::find(c.data.begin(), c.data.end(), 0));
    expected.push_back(0);
    EXPECT_EQ(ToHex(plain, static_cast<size_t>(len)), ToHex(expected));
    delete[] plain;
  });
}

// The AES byte functions of one padding scheme share this signature.
using AesBytesFunction = int (*)(int keyLen, unsigned char* key, unsigned char* data, int len,
                                 unsigned char*& out, int& outLen);

// Enciphering the case's data with `encode` must give the peer's ciphertext,
// and deciphering that ciphertext with `decode` must give `expected`.
void CheckAesAgainstPeer(Case& c, AesBytesFunction encode, AesBytesFunction decode,
                         const std::vector<unsigned char>& expected) {
  int key_len = static_cast<int>(c.key.size());
  unsigned char* out = nullptr;
  int out_len = -1;
  // ASSERT returns only from this helper. Its callers have nothing left to do after it, and
  // ForEach then sees the fatal failure and stops.
  ASSERT_EQ(encode(key_len, c.key.data(), c.data.data(), static_cast<int>(c.data.size()), out,
                   out_len),
            1);
  EXPECT_EQ(ToHex(out, static_cast<size_t>(out_len)), c.peer);
  delete[] out;
  // The peer's ciphertext goes into `decode`, so each direction is checked by itself and not as a
  // round trip.
  std::vector<unsigned char> cipher = FromHex(c.peer);
  ASSERT_EQ(decode(key_len, c.key.data(), cipher.data(), static_cast<int>(cipher.size()), out,
                   out_len),
            1);
  EXPECT_EQ(ToHex(out, static_cast<size_t>(out_len)), ToHex(expected));
  delete[] out;
}

TEST_F(PeerDifferentialTest, AesZeroPaddingMatchesCryptography) {
  ForEach("aesz", [](Case& c) {
    // Deciphering drops every zero byte at the end, padding or data.
    std::vector<unsigned char> expected = c.data;
    while (!expected.empty() && expected.back() == 0) expected.pop_back();
    CheckAesAgainstPeer(c, &KxDataEncodeFun::KxAES::EncodingByteInfo,
                        &KxDataEncodeFun::KxAES::DecodingByteInfo, expected);
  });
}

TEST_F(PeerDifferentialTest, AesPkcs7MatchesCryptography) {
  ForEach("aesp", [](Case& c) {
    // PKCS7 adds 1 to 16 bytes, a whole block when the length is already a multiple of 16, and the
    // last byte gives their number. Data that ends in zero bytes therefore comes back complete,
    // unlike with zero padding.
    CheckAesAgainstPeer(c, &KxDataEncodeFun::KxAES::EncodingPKCSByteInfo,
                        &KxDataEncodeFun::KxAES::DecodingPKCSByteInfo, c.data);
  });
}

TEST_F(PeerDifferentialTest, AesTextFormMatchesCryptography) {
  ForEach("aestext", [](Case& c) {
    int key_len = static_cast<int>(c.key.size());
    std::string text(c.data.begin(), c.data.end());
    char* hex = nullptr;
    ASSERT_EQ(KxDataEncodeFun::KxAES::EncodingHEXInfo(key_len, c.key.data(), &text[0], hex), 1);
    // The peer's text starts with the byte count in lower-case hexadecimal, filled with zeros on
    // the right to eight characters: 300 bytes give "12c00000". The ciphertext follows in upper
    // case, and the comparison is case-sensitive.
    EXPECT_EQ(std::string(hex), c.peer);
    delete[] hex;
    char* back = nullptr;
    ASSERT_EQ(KxDataEncodeFun::KxAES::DecodingHEXInfo(key_len, c.key.data(), &c.peer[0], back), 1);
    // Empty text deciphers with result 1 but a null pointer, from which no std::string may be
    // built.
    if (text.empty()) {
      EXPECT_EQ(back, nullptr);
    } else {
      EXPECT_EQ(std::string(back), text);
      delete[] back;
    }
  });
}

}  // namespace
