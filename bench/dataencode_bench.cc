// The encoders and ciphers against OpenSSL's libcrypto on 16 MiB buffers, in
// one run. Each library figure is paired with its peer; the table at the end
// gives the speed ratio (peer CPU time / library CPU time: above 1 the library
// is faster). CPU time rather than wall time keeps the ratios steady on a
// shared machine.
//
// The library functions are timed as callers use them: the result buffer is
// allocated by the call and released after it. The peer writes into a buffer
// allocated once.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dataencode/aes_cipher.h"
#include "dataencode/des_context.h"
#include "kxkernel/kxkernel.h"

namespace {

// 16 MiB is a whole number of cipher blocks, 1,048,576 of 16 bytes or 2,097,152 of 8, so the ECB
// runs need no padding. It also fits the int and long lengths that the calls take.
constexpr size_t kSize = 16u << 20;

// Built on the first call and shared by the benchmarks; the fixed seed gives the same bytes in
// every run of the program.
const std::vector<unsigned char>& Input() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v(kSize);
    std::mt19937 rng(16);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
  }();
  return data;
}

// Drops const for library calls that take a mutable pointer. They must only read through it, since
// a write would change the input of the other benchmarks.
unsigned char* InputData() { return const_cast<unsigned char*>(Input().data()); }

unsigned char kAesKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                             0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// Eight key bytes, the size of a DES key, plus the terminator; the three DES benchmarks share it.
char kDesKey[9] = "bench-k!";

// Call it after the timing loop, when iterations() holds the final count. Each benchmark passes
// the size of the raw data, so Base64 decoding counts bytes produced, not characters read.
void Bytes(benchmark::State& state, size_t per_iteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}

// --- MD5 ---
void Md5Library(benchmark::State& state) {
  for (auto _ : state) {
    wchar_t* digest = KxDataEncodeFun::KxMD5::CreateMD5Code(InputData(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(digest);
    // The pointer goes to KX_UNREGISTER while it is still valid, and is freed after that.
    KX_UNREGISTER(digest);
    delete[] digest;
  }
  Bytes(state, kSize);
}

void Md5OpenSsl(benchmark::State& state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(Input().data(), kSize, digest, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  Bytes(state, kSize);
}

// --- AES-128 ECB ---
void AesEncodingByteInfo(benchmark::State& state) {
  for (auto _ : state) {
    // Starts at null in each iteration and receives the buffer that the call allocates, which
    // delete[] then releases.
    unsigned char* out = nullptr;
    int out_len = 0;
    KxDataEncodeFun::KxAES::EncodingByteInfo(16, kAesKey, InputData(), static_cast<int>(kSize), out,
                                             out_len);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  Bytes(state, kSize);
}

void AesPortableBlocks(benchmark::State& state) {
  // The key is set up once, outside the timing, whereas EncodingByteInfo and the OpenSSL peer take
  // the key in each iteration.
  kxdataencode::KAES aes(16, kAesKey);
  aes.UsePortable();
  std::vector<unsigned char> out(kSize);
  for (auto _ : state) {
    aes.EncryptBlocks(Input().data(), out.data(), kSize / 16);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, kSize);
}

void AesOpenSsl(benchmark::State& state) {
  std::vector<unsigned char> out(kSize + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0;
    // Initialised inside the loop so that the key setup is part of the time, as it is for
    // EncodingByteInfo.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kAesKey, nullptr);
    // Padding is set after the init call, which prepares the context. With padding off and whole
    // blocks only, EncryptUpdate writes all the output and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, Input().data(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  Bytes(state, kSize);
}

// --- DES ECB ---
void DesBlocks(benchmark::State& state) {
  kxdataencode::DesContext des(reinterpret_cast<unsigned char*>(kDesKey));
  std::vector<unsigned char> out(kSize);
  for (auto _ : state) {
    // The last argument counts 8-byte blocks, not bytes.
    des.EncryptBlocks(Input().data(), out.data(), kSize / 8);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, kSize);
}

void DesEncodeInfo2Hex(benchmark::State& state) {
  for (auto _ : state) {
    wchar_t* out = nullptr;
    KxDataEncodeFun::KxDES::EncodeInfo2HEX(kDesKey, InputData(), static_cast<long>(kSize), out);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  Bytes(state, kSize);
}

void DesOpenSsl(benchmark::State& state) {
  // Single DES lives in OpenSSL 3's legacy provider.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so
  // without this line the later MD5 and AES peers could lose their algorithms. Both handles are
  // static, so that repeated calls of this function load them once.
  static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
  (void)base;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  // A skipped run is reported with its error flag set; PrintRatio passes over it and prints "(not
  // measured)".
  if (legacy == nullptr || cipher == nullptr) {
    state.SkipWithError("OpenSSL's legacy provider (DES-ECB) is not available");
    return;
  }
  std::vector<unsigned char> out(kSize + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<unsigned char*>(kDesKey), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, Input().data(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  Bytes(state, kSize);
}

// --- Base64 ---
const std::string& Base64Text() {
  static const std::string text = [] {
    // Every 3 bytes, or a rest of 1 or 2, become 4 characters: 16,777,216 bytes make 5,592,406
    // groups and 22,369,624 characters. The extra byte takes the terminator that EVP_EncodeBlock
    // writes but leaves out of its result, so the resize drops it.
    std::string t(4 * ((kSize + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&t[0]), Input().data(),
                            static_cast<int>(kSize));
    t.resize(static_cast<size_t>(n));
    return t;
  }();
  return text;
}

void Base64EncodeLibrary(benchmark::State& state) {
  for (auto _ : state) {
    char* out = nullptr;
    KxDataEncodeFun::KxBase64::EncodeBase64(InputData(), static_cast<long>(kSize), out);
    benchmark::DoNotOptimize(out);
    KX_UNREGISTER(out);
    delete[] out;
  }
  Bytes(state, kSize);
}

void Base64EncodeOpenSsl(benchmark::State& state) {
  std::vector<unsigned char> out(4 * ((kSize + 2) / 3) + 1);
  for (auto _ : state) {
    EVP_EncodeBlock(out.data(), Input().data(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, kSize);
}

void Base64DecodeLibrary(benchmark::State& state) {
  // A private copy, because DecodeBase64 takes a mutable pointer and Base64Text is shared with the
  // peer.
  std::string text = Base64Text();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    long len = 0;
    KxDataEncodeFun::KxBase64::DecodeBase64(&text[0], out, len);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  Bytes(state, kSize);
}

void Base64DecodeOpenSsl(benchmark::State& state) {
  const std::string& text = Base64Text();
  // EVP_DecodeBlock writes 3 bytes for every 4 characters, padding included: 5,592,406 groups give
  // 16,777,218 bytes, 2 more than kSize.
  std::vector<unsigned char> out(kSize + 4);
  for (auto _ : state) {
    EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, kSize);
}

// BENCHMARK registers the function under its own spelling, which is what the strings passed to
// PrintRatio in main must match.
#define KX_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->MinTime(0.5)
KX_BENCH(Md5Library);
KX_BENCH(Md5OpenSsl);
KX_BENCH(AesEncodingByteInfo);
KX_BENCH(AesPortableBlocks);
KX_BENCH(AesOpenSsl);
KX_BENCH(DesBlocks);
KX_BENCH(DesEncodeInfo2Hex);
KX_BENCH(DesOpenSsl);
KX_BENCH(Base64EncodeLibrary);
KX_BENCH(Base64EncodeOpenSsl);
KX_BENCH(Base64DecodeLibrary);
KX_BENCH(Base64DecodeOpenSsl);

// One line of the ratio table: the CPU time per iteration of the last
// successful run of each function.
void PrintRatio(const kxbench::RunCollector& runs, const char* what, const char* library,
                const char* peer, const char* target) {
  // Compares the bare function name, because the full name also carries a suffix for the minimum
  // time.
  auto last_of = [&runs](const std::string& function) {
    return runs.FindLast([&function](const benchmark::BenchmarkReporter::Run& run) {
      return !run.error_occurred && run.run_name.function_name == function;
    });
  };
  const benchmark::BenchmarkReporter::Run* l = last_of(library);
  const benchmark::BenchmarkReporter::Run* p = last_of(peer);
  // Also the case when a command-line filter left out either side of the pair.
  if (l == nullptr || p == nullptr) {
    std::printf("  %-48s  (not measured)\n", what);
    return;
  }
  // Both times are in milliseconds, so the unit cancels: a peer at 30 ms against a library at 20
  // ms prints 1.50x. The target is only printed, not checked.
  std::printf("  %-48s  %5.2fx   (target %s)\n", what,
              p->GetAdjustedCPUTime() / l->GetAdjustedCPUTime(), target);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Serves only to ask whether a cipher with this key uses the hardware path; the benchmarks make
  // their own objects.
  kxdataencode::KAES probe(16, kAesKey);
  std::printf("AES instructions: %s\n", probe.UsesHardware() ? "used" : "not available");
  // Must outlive the PrintRatio calls, which read the runs through pointers into it.
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSpeed relative to OpenSSL (16 MiB buffers; >1 means faster than OpenSSL):\n");
  PrintRatio(reporter, "MD5 CreateMD5Code vs EVP md5", "Md5Library", "Md5OpenSsl", ">= 0.9");
  PrintRatio(reporter, "AES-128 EncodingByteInfo vs EVP aes-128-ecb", "AesEncodingByteInfo",
             "AesOpenSsl", ">= 0.7");
  PrintRatio(reporter, "AES-128 portable blocks vs EVP aes-128-ecb", "AesPortableBlocks",
             "AesOpenSsl", "none");
  PrintRatio(reporter, "DES block cipher vs EVP des-ecb", "DesBlocks", "DesOpenSsl", ">= 1.0");
  PrintRatio(reporter, "DES EncodeInfo2HEX (hex, wide) vs EVP des-ecb", "DesEncodeInfo2Hex",
             "DesOpenSsl", "none");
  PrintRatio(reporter, "Base64 EncodeBase64 vs EVP_EncodeBlock", "Base64EncodeLibrary",
             "Base64EncodeOpenSsl", ">= 1.0");
  PrintRatio(reporter, "Base64 DecodeBase64 vs EVP_DecodeBlock", "Base64DecodeLibrary",
             "Base64DecodeOpenSsl", ">= 1.0");
  benchmark::Shutdown();
  return 0;
}
