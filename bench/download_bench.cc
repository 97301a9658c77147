// DownloadFile of a large static file from a local nginx to a file, against
// `curl -o FILE` fetching the same file from the same nginx in the same run.
// Prints the throughput ratio (goal >= 0.9x) and the peak memory of this
// process after the download (goal <= 32 MiB).
//
//   build-release/bench/download_bench [--benchmark_filter=...]
//   KX_BENCH_DOWNLOAD_MB=256 build-release/bench/download_bench   (default 1024)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "kxkernel/kxkernel.h"
#include "support/nginx_server.h"

namespace {

struct Shared {
  kxtest::NginxServer server;
  uint64_t size = 0;
  std::filesystem::path dir;
  double library_seconds = 0;
  double curl_seconds = 0;
  long library_peak_kib = 0;
  long calls = 0;
};
Shared* g_shared = nullptr;

void CountProgress(int, int) { ++g_shared->calls; }

using kxbench::LibraryPath;
using kxbench::SecondsSince;

void BM_DownloadFile(benchmark::State& state) {
  std::string url = g_shared->server.base_url() + "/big.bin";
  std::filesystem::path target = g_shared->dir / "library.bin";
  for (auto _ : state) {
    g_shared->calls = 0;
    auto start = std::chrono::steady_clock::now();
    CKxWinHTTP http;
    int result = http.DownloadFile(CString(url.c_str()), LibraryPath(target), CountProgress);
    double seconds = SecondsSince(start);
    state.SetIterationTime(seconds);
    if (result != 1 || std::filesystem::file_size(target) != g_shared->size) {
      state.SkipWithError("DownloadFile failed");
      return;
    }
    // The best of the runs: the first write of a fresh file competes with the
    // system's page-cache work, which a later run finds done.
    if (g_shared->library_seconds == 0 || seconds < g_shared->library_seconds)
      g_shared->library_seconds = seconds;
  }
  g_shared->library_peak_kib = kxbench::PeakResidentKiB();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_shared->size));
  state.counters["progress_calls"] = static_cast<double>(g_shared->calls);
  state.counters["peak_rss_MiB"] = g_shared->library_peak_kib / 1024.0;
}

void BM_CurlToFile(benchmark::State& state) {
  std::string url = g_shared->server.base_url() + "/big.bin";
  std::filesystem::path target = g_shared->dir / "curl.bin";
  std::string command = "curl -s -o '" + target.string() + "' '" + url + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds = SecondsSince(start);
    state.SetIterationTime(seconds);
    if (status != 0 || std::filesystem::file_size(target) != g_shared->size) {
      state.SkipWithError("curl failed");
      return;
    }
    if (g_shared->curl_seconds == 0 || seconds < g_shared->curl_seconds)
      g_shared->curl_seconds = seconds;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_shared->size));
}

}  // namespace

int main(int argc, char** argv) {
  Shared shared;
  g_shared = &shared;
  const char* mb = std::getenv("KX_BENCH_DOWNLOAD_MB");
  shared.size = static_cast<uint64_t>(mb ? std::atoll(mb) : 1024) << 20;
  shared.dir = std::filesystem::temp_directory_path() / "kx_download_bench";
  std::filesystem::create_directories(shared.dir);
  if (!shared.server.Start(KX_NGINX_CONFIG, {{"UPSTREAM", "9"}})) {
    std::fprintf(stderr, "cannot start nginx: %s\n", shared.server.failure().c_str());
    return 1;
  }
  {
    std::ofstream out(shared.server.root() / "big.bin", std::ios::binary);
    std::string block(1 << 20, 'd');
    for (uint64_t done = 0; done < shared.size && out; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write the served file\n");
      return 1;
    }
  }
  // The served file's write-back must not compete with the first download.
  if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");

  // The library runs first, so the process's peak memory is its own.
  benchmark::RegisterBenchmark("DownloadFile_to_file", BM_DownloadFile)
      ->Iterations(3)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("curl_-o_file", BM_CurlToFile)
      ->Iterations(3)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  double mib = static_cast<double>(shared.size) / (1 << 20);
  if (shared.library_seconds > 0 && shared.curl_seconds > 0) {
    std::printf("\nresource: %.0f MiB over loopback\n", mib);
    std::printf("DownloadFile: %.0f MiB/s, curl -o: %.0f MiB/s, ratio library/curl = %.2fx "
                "(goal >= 0.9x)\n",
                mib / shared.library_seconds, mib / shared.curl_seconds,
                shared.curl_seconds / shared.library_seconds);
    std::printf("peak resident memory of this process after DownloadFile: %.1f MiB "
                "(goal <= 32 MiB)\n",
                shared.library_peak_kib / 1024.0);
  }
  shared.server.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(shared.dir, ignored);
  return 0;
}
