// GetDataFromHTTP against the curl command on a loopback recording server:
// a 256 MiB resource fetched as bytes (ratio to `curl -o /dev/null`, peak
// memory against the body size), and the cost of the text GET of a 1 MiB page
// beyond the bytes variant.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/kxwinhttp.h"
#include "support/recording_http_server.h"

namespace {

constexpr uint64_t kBigSize = 256ull << 20;
constexpr uint64_t kPageSize = 1ull << 20;

kxtest::RecordingHttpServer* g_server = nullptr;
std::map<std::string, double> g_seconds;  // mean seconds per iteration, by benchmark

CString Url(const std::string& path) {
  std::string url = g_server->base_url() + path;
  wchar_t* wide = KxKernel::Fun::Kx_UTF82W(url.c_str());
  CString out(wide);
  KX_UNREGISTER(wide);
  std::free(wide);
  return out;
}

long g_rss_before = 0, g_rss_after = 0;

template <typename Body>
void Timed(benchmark::State& state, const char* name, Body body) {
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body(state);
    total += kxbench::SecondsSince(start);
  }
  g_seconds[name] = total / static_cast<double>(state.iterations());
}

void BM_Library_BytesGet_256MiB(benchmark::State& state) {
  g_rss_before = kxbench::PeakResidentKiB();
  Timed(state, "lib256", [](benchmark::State& s) {
    CKxWinHTTP http;
    unsigned char* data = nullptr;
    long length = 0;
    if (!http.GetDataFromHTTP(Url("/big"), L"", data, length) ||
        static_cast<uint64_t>(length) != kBigSize) {
      s.SkipWithError("transfer failed");
    }
    delete[] data;
  });
  g_rss_after = kxbench::PeakResidentKiB();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_CurlCommand_256MiB(benchmark::State& state) {
  std::string command = "curl -s -o /dev/null '" + g_server->base_url() + "/big?'";
  Timed(state, "curl256", [&](benchmark::State& s) {
    if (std::system(command.c_str()) != 0) s.SkipWithError("curl failed");
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

// The two copies the bytes GET makes by design (into fresh 1 MiB chunks, then
// into the final block), without any network: the floor of the library's time.
void BM_CopyFloor_256MiB(benchmark::State& state) {
  const size_t kChunk = 1 << 20;
  std::string source(kChunk, 'x');
  Timed(state, "floor256", [&](benchmark::State&) {
    std::vector<unsigned char*> chunks;
    for (uint64_t done = 0; done < kBigSize; done += kChunk) {
      unsigned char* chunk = new unsigned char[kChunk + 1];
      std::memcpy(chunk, source.data(), kChunk);
      chunks.push_back(chunk);
    }
    unsigned char* block = new unsigned char[kBigSize];
    for (size_t i = 0; i < chunks.size(); ++i) {
      std::memcpy(block + i * kChunk, chunks[i], kChunk);
      delete[] chunks[i];
    }
    benchmark::DoNotOptimize(block);
    delete[] block;
  });
}

void BM_Library_BytesGet_1MiB(benchmark::State& state) {
  Timed(state, "bytes1", [](benchmark::State& s) {
    CKxWinHTTP http;
    unsigned char* data = nullptr;
    long length = 0;
    if (!http.GetDataFromHTTP(Url("/page"), L"", data, length)) s.SkipWithError("failed");
    delete[] data;
  });
}

void BM_Library_TextGet_1MiB(benchmark::State& state) {
  Timed(state, "text1", [](benchmark::State& s) {
    CKxWinHTTP http;
    CString text;
    if (!http.GetDataFromHTTP(text, Url("/page"), L"", 0) ||
        static_cast<uint64_t>(text.GetLength()) != kPageSize) {
      s.SkipWithError("failed");
    }
  });
}

BENCHMARK(BM_Library_BytesGet_256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlCommand_256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyFloor_256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Library_BytesGet_1MiB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Library_TextGet_1MiB)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  kxtest::RecordingHttpServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "cannot start the loopback server\n");
    return 1;
  }
  server.Script("/big", kxtest::ScriptedResponse::Generated(kBigSize));
  server.Script("/page", kxtest::ScriptedResponse::Generated(kPageSize));
  g_server = &server;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n");
  if (g_seconds.count("lib256") && g_seconds.count("curl256")) {
    std::printf("256 MiB bytes GET: library %.3f s, curl -o /dev/null %.3f s, "
                "speed ratio library/curl = %.2fx (goal >= 0.5x)\n",
                g_seconds["lib256"], g_seconds["curl256"],
                g_seconds["curl256"] / g_seconds["lib256"]);
  }
  if (g_seconds.count("floor256") && g_seconds.count("lib256")) {
    std::printf("the two copies of the design alone (no network) take %.3f s: "
                "the transport adds %.3f s\n",
                g_seconds["floor256"], g_seconds["lib256"] - g_seconds["floor256"]);
  }
  if (g_rss_after > 0) {
    double body_mib = static_cast<double>(kBigSize) / (1 << 20);
    double peak_mib = g_rss_after / 1024.0;
    std::printf("peak resident memory %.0f MiB (%.0f MiB before) for a %.0f MiB body: "
                "%.2fx the body (goal about 2x)\n",
                peak_mib, g_rss_before / 1024.0, body_mib, peak_mib / body_mib);
  }
  if (g_seconds.count("text1") && g_seconds.count("bytes1")) {
    std::printf("1 MiB page: text GET %.3f s, bytes GET %.3f s, extra cost of the text GET "
                "%.3f s (goal < 0.5 s)\n",
                g_seconds["text1"], g_seconds["bytes1"], g_seconds["text1"] - g_seconds["bytes1"]);
  }
  return 0;
}
