// Text conversions against bare iconv calls on the same text, in one run.
// Prints, after the benchmark table, the speed ratio of each pair
// (peer time / library time: above 1 means the library is faster).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kxkernel/kxkernel.h"

namespace {

// About 1 MiB of mixed Chinese and ASCII text, as the library's callers send.
const std::wstring& WideText() {
  static const std::wstring text = [] {
    std::wstring t;
    while (t.size() < 512 * 1024) t += L"文件路径 file path 中文字符 mixed text, 数字 12345; ";
    return t;
  }();
  return text;
}

// As much ASCII text (paths, headers, JSON keys).
const std::wstring& AsciiText() {
  static const std::wstring text = [] {
    std::wstring t;
    while (t.size() < 512 * 1024) t += L"C:\\Program Files\\App\\data\\file_12345.txt; key=value, ";
    return t;
  }();
  return text;
}

std::string Convert(const char* to, const char* from, const std::string& bytes) {
  iconv_t cd = iconv_open(to, from);
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* o = &out[0];
  size_t o_left = out.size();
  iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

std::string WideBytes(const std::wstring& text = WideText()) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// A bare iconv call with a descriptor opened once and an output buffer that
// exists already: the peer's best case.
void BareIconv(benchmark::State& state, const char* to, const char* from, const std::string& input) {
  iconv_t cd = iconv_open(to, from);
  std::string out(input.size() * 4 + 16, '\0');
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    char* o = &out[0];
    size_t o_left = out.size();
    iconv(cd, &in, &in_left, &o, &o_left);
    benchmark::DoNotOptimize(o);
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WideText().size()));
}

template <class Result>
void Release(Result* p) {
  KX_UNREGISTER(p);
  delete[] p;
}

void BM_Kx_W2UTF8(benchmark::State& state) {
  for (auto _ : state) Release(KxKernel::Fun::Kx_W2UTF8(WideText().c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WideText().size()));
}
void BM_iconv_W2UTF8(benchmark::State& state) { BareIconv(state, "UTF-8", "WCHAR_T", WideBytes()); }

void BM_Kx_UTF82W(benchmark::State& state) {
  static const std::string utf8 = Convert("UTF-8", "WCHAR_T", WideBytes());
  for (auto _ : state) {
    wchar_t* w = KxKernel::Fun::Kx_UTF82W(utf8.c_str());
    KX_UNREGISTER(w);
    free(w);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WideText().size()));
}
void BM_iconv_UTF82W(benchmark::State& state) {
  BareIconv(state, "WCHAR_T", "UTF-8", Convert("UTF-8", "WCHAR_T", WideBytes()));
}

void BM_Kx_W2UTF8_Ascii(benchmark::State& state) {
  for (auto _ : state) Release(KxKernel::Fun::Kx_W2UTF8(AsciiText().c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(AsciiText().size()));
}
void BM_iconv_W2UTF8_Ascii(benchmark::State& state) {
  BareIconv(state, "UTF-8", "WCHAR_T", WideBytes(AsciiText()));
}

void BM_Kx_UTF82W_Ascii(benchmark::State& state) {
  static const std::string utf8 = Convert("UTF-8", "WCHAR_T", WideBytes(AsciiText()));
  for (auto _ : state) {
    wchar_t* w = KxKernel::Fun::Kx_UTF82W(utf8.c_str());
    KX_UNREGISTER(w);
    free(w);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(AsciiText().size()));
}
void BM_iconv_UTF82W_Ascii(benchmark::State& state) {
  BareIconv(state, "WCHAR_T", "UTF-8", Convert("UTF-8", "WCHAR_T", WideBytes(AsciiText())));
}

void BM_Kx_W2A_936(benchmark::State& state) {
  KxSetAnsiCodePage(936);
  for (auto _ : state) Release(KxKernel::Fun::Kx_W2A(WideText().c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WideText().size()));
}
void BM_iconv_W2A_936(benchmark::State& state) { BareIconv(state, "CP936", "WCHAR_T", WideBytes()); }

void BM_Kx_A2W_936(benchmark::State& state) {
  KxSetAnsiCodePage(936);
  static const std::string gbk = Convert("CP936", "WCHAR_T", WideBytes());
  for (auto _ : state) Release(KxKernel::Fun::Kx_A2W(gbk.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WideText().size()));
}
void BM_iconv_A2W_936(benchmark::State& state) {
  BareIconv(state, "WCHAR_T", "CP936", Convert("CP936", "WCHAR_T", WideBytes()));
}

// Each pair runs five times, the repetitions of all benchmarks shuffled
// together (see main), and the ratios come from the medians: the machines'
// speed drifts over seconds, which a run of one benchmark after the other
// would read as a difference between library and peer.
#define KX_CONVERSION_BENCHMARK(name) BENCHMARK(name)->Repetitions(5)->ReportAggregatesOnly(true)
KX_CONVERSION_BENCHMARK(BM_Kx_W2UTF8);
KX_CONVERSION_BENCHMARK(BM_iconv_W2UTF8);
KX_CONVERSION_BENCHMARK(BM_Kx_UTF82W);
KX_CONVERSION_BENCHMARK(BM_iconv_UTF82W);
KX_CONVERSION_BENCHMARK(BM_Kx_W2UTF8_Ascii);
KX_CONVERSION_BENCHMARK(BM_iconv_W2UTF8_Ascii);
KX_CONVERSION_BENCHMARK(BM_Kx_UTF82W_Ascii);
KX_CONVERSION_BENCHMARK(BM_iconv_UTF82W_Ascii);
KX_CONVERSION_BENCHMARK(BM_Kx_W2A_936);
KX_CONVERSION_BENCHMARK(BM_iconv_W2A_936);
KX_CONVERSION_BENCHMARK(BM_Kx_A2W_936);
KX_CONVERSION_BENCHMARK(BM_iconv_A2W_936);

// The ratio table, from the time per iteration of every run.
void PrintRatios(const kxbench::RunCollector& runs) {
  std::printf("\nspeed ratios (peer time / library time)\n");
  const char* pairs[][3] = {{"BM_Kx_W2UTF8", "BM_iconv_W2UTF8", "goal >= 3"},
                            {"BM_Kx_UTF82W", "BM_iconv_UTF82W", "goal >= 3"},
                            {"BM_Kx_W2UTF8_Ascii", "BM_iconv_W2UTF8_Ascii", "goal >= 5"},
                            {"BM_Kx_UTF82W_Ascii", "BM_iconv_UTF82W_Ascii", "goal >= 5"},
                            {"BM_Kx_W2A_936", "BM_iconv_W2A_936", "goal >= 1/1.2 = 0.83"},
                            {"BM_Kx_A2W_936", "BM_iconv_A2W_936", "goal >= 1/1.2 = 0.83"}};
  for (auto& pair : pairs) {
    double ratio = 0;
    const std::string peer = std::string(pair[1]) + "/repeats:5_median";
    const std::string library = std::string(pair[0]) + "/repeats:5_median";
    if (!runs.RealTimeRatio(runs.Find(peer), runs.Find(library), &ratio)) continue;
    std::printf("  %-18s vs %-21s %6.2fx   (%s)\n", pair[0] + 3, pair[1] + 3, ratio, pair[2]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Shuffled repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
