// GetDataFromHTTP against curl, both fetching the same static file from a
// local nginx in the same run:
// - a 256 MiB file as bytes, against `curl -o /dev/null` (goal >= 0.8x);
// - the first touch of a fresh 256 MiB block with and without the huge-page
//   hint that the bytes GET gives its block (the hint stays only where it wins);
// - the peak resident memory of the bytes and the text forms (and of
//   CHttpClient::doGet) for a 100 MB reply, each measured in a fresh process
//   (this program run again with --peak=bytes|text|doget URL), against the
//   body and the text's own size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/httpclient.h"
#include "kxkernel/kxwinhttp.h"
#include "support/nginx_server.h"
#include "win32/large_block.h"

namespace {

constexpr uint64_t kBigSize = 256ull << 20;
constexpr uint64_t kTextSize = 100000000;  // the 100 MB reply of the memory figures

kxtest::NginxServer* g_nginx = nullptr;
std::map<std::string, double> g_seconds;  // best seconds per iteration, by benchmark

CString Wide(const std::string& text) {
  wchar_t* wide = KxKernel::Fun::Kx_UTF82W(text.c_str());
  CString out(wide);
  KX_UNREGISTER(wide);
  std::free(wide);
  return out;
}

CString Url(const std::string& path) { return Wide(g_nginx->base_url() + path); }

// Keeps the best time of the iterations: the machine is shared, and the best
// run is the one least disturbed.
template <typename Body>
void Timed(benchmark::State& state, const char* name, Body body) {
  double best = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body(state);
    double seconds = kxbench::SecondsSince(start);
    if (best == 0 || seconds < best) best = seconds;
  }
  g_seconds[name] = best;
}

void BM_Library_BytesGet_256MiB(benchmark::State& state) {
  Timed(state, "lib256", [](benchmark::State& s) {
    CKxWinHTTP http;
    unsigned char* data = nullptr;
    long length = 0;
    if (!http.GetDataFromHTTP(Url("/big.bin"), L"", data, length) ||
        static_cast<uint64_t>(length) != kBigSize) {
      s.SkipWithError("transfer failed");
    }
    delete[] data;
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_CurlCommand_256MiB(benchmark::State& state) {
  // The library's GET always adds '?', so curl asks for the same target.
  std::string command = "curl -s -o /dev/null '" + g_nginx->base_url() + "/big.bin?'";
  Timed(state, "curl256", [&](benchmark::State& s) {
    if (std::system(command.c_str()) != 0) s.SkipWithError("curl failed");
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

// Writing every byte of a fresh 256 MiB new[] block, with (1) and without (0)
// the huge-page hint: the cost of the page faults that the bytes GET pays.
void BM_FirstTouch_256MiB(benchmark::State& state) {
  bool hint = state.range(0) != 0;
  Timed(state, hint ? "touch_hint" : "touch_plain", [&](benchmark::State&) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBigSize]);
    if (hint) kx::detail::AdviseLargeBlock(block.get(), kBigSize);
    std::memset(block.get(), 'x', kBigSize);
    benchmark::DoNotOptimize(block.get());
  });
}

BENCHMARK(BM_Library_BytesGet_256MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlCommand_256MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstTouch_256MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The child of the memory figures: one transfer, then the peak in KiB.
int PeakChild(const std::string& form, const std::string& url) {
  CKxWinHTTP http;
  int result;
  if (form == "doget") {
    CHttpClient client;
    result = client.doGet(Wide(url)).IsEmpty() ? 0 : 1;
  } else if (form == "bytes") {
    unsigned char* data = nullptr;
    long length = 0;
    result = http.GetDataFromHTTP(Wide(url), L"", data, length);
    delete[] data;
  } else {
    CString text;
    result = http.GetDataFromHTTP(text, Wide(url), L"", 0);
  }
  std::printf("%d %ld\n", result, kxbench::PeakResidentKiB());
  return result ? 0 : 1;
}

// Runs this program as the child of the memory figures; the peak in KiB, or
// -1 when the child failed.
long ChildPeak(const std::string& self, const std::string& form, const std::string& url) {
  std::string command = "'" + self + "' --peak=" + form + " '" + url + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int result = 0;
  long peak = -1;
  if (std::fscanf(pipe, "%d %ld", &result, &peak) != 2 || result != 1) peak = -1;
  pclose(pipe);
  return peak;
}

// `size` bytes of letters, in lines of 64 characters and LF when `lines`.
bool WriteFile(const std::filesystem::path& path, uint64_t size, bool lines = false) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = lines && i % 65 == 64 ? '\n' : static_cast<char>('a' + i % 26);
  for (uint64_t done = 0; done < size && out; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(),
                                                                              size - done)));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "--peak=", 7) == 0) return PeakChild(argv[1] + 7, argv[2]);

  kxtest::NginxServer nginx;
  // The config of the HTTP tests; its relay is not used here.
  if (!nginx.Start(KX_NGINX_CONFIG, {{"UPSTREAM", "9"}})) {
    std::fprintf(stderr, "cannot start nginx: %s\n", nginx.failure().c_str());
    return 1;
  }
  if (!WriteFile(nginx.root() / "big.bin", kBigSize) ||
      !WriteFile(nginx.root() / "text.txt", kTextSize, /*lines=*/true)) {
    std::fprintf(stderr, "cannot write the served files\n");
    return 1;
  }
  g_nginx = &nginx;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n");
  if (g_seconds.count("lib256") && g_seconds.count("curl256")) {
    std::printf("256 MiB bytes GET from nginx: library %.3f s, curl -o /dev/null %.3f s, "
                "speed ratio library/curl = %.2fx (goal >= 0.8x)\n",
                g_seconds["lib256"], g_seconds["curl256"],
                g_seconds["curl256"] / g_seconds["lib256"]);
  }
  if (g_seconds.count("touch_plain") && g_seconds.count("touch_hint")) {
    std::printf("first touch of a fresh 256 MiB block: %.3f s plain, %.3f s with the huge-page "
                "hint: the hint is %.2fx as fast (kept while > 1x)\n",
                g_seconds["touch_plain"], g_seconds["touch_hint"],
                g_seconds["touch_plain"] / g_seconds["touch_hint"]);
  }
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string text_url = nginx.base_url() + "/text.txt";
  long bytes_peak = ChildPeak(self, "bytes", text_url);
  long text_peak = ChildPeak(self, "text", text_url);
  long doget_peak = ChildPeak(self, "doget", text_url);
  long idle_peak = ChildPeak(self, "bytes", nginx.base_url() + "/e404");
  double body_mib = static_cast<double>(kTextSize) / (1 << 20);
  double text_mib = body_mib * sizeof(wchar_t);
  if (bytes_peak > 0 && text_peak > 0 && idle_peak > 0) {
    std::printf("100 MB reply, peak resident memory: bytes form %.0f MiB (%.2fx the body, "
                "goal <= 1.1x), text form %.0f MiB (%.2fx the text's own %.0f MiB); "
                "a process that fetches a small page peaks at %.0f MiB\n",
                bytes_peak / 1024.0, (bytes_peak - idle_peak) / 1024.0 / body_mib,
                text_peak / 1024.0, (text_peak - idle_peak) / 1024.0 / text_mib, text_mib,
                idle_peak / 1024.0);
  } else {
    std::printf("the memory figures could not be measured\n");
  }
  if (doget_peak > 0 && idle_peak > 0) {
    std::printf("CHttpClient::doGet of the same reply peaks at %.0f MiB (%.2fx the text's own "
                "size)\n", doget_peak / 1024.0, (doget_peak - idle_peak) / 1024.0 / text_mib);
  }
  return 0;
}
