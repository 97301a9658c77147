// File benchmarks, each against a peer in the same run:
//   CopyFolder of a 2,000-file, 200 MiB tree      vs  cp -r
//   PrintInfo lines per second, 1 and 16 threads  vs  fopen/append/fclose of the same line
//                                                     (and the same with flock, as PrintInfo locks)
//   File2CStringMore of a 100 MiB UTF-8 file      vs  Python's open(...).read()
// The ratios (library speed / peer speed) are printed at the end, each with
// its goal.
#include <benchmark/benchmark.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kxkernel/kxkernel.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;
std::mutex g_mutex;
std::map<std::string, double> g_seconds;  // best time of one run, by name

using kxbench::LibraryPath;
using kxbench::SecondsSince;

void Record(const std::string& name, double seconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_seconds.find(name);
  if (it == g_seconds.end() || seconds < it->second) g_seconds[name] = seconds;
}

void MakeTree() {
  fs::path src = g_root / "tree";
  std::mt19937 random(7);
  std::string block(100 << 10, '\0');  // 2,000 x 100 KiB = 200 MiB
  for (int i = 0; i < 2000; ++i) {
    fs::path folder = src / ("d" + std::to_string(i % 20)) / ("e" + std::to_string(i % 3));
    fs::create_directories(folder);
    for (auto& c : block) c = static_cast<char>(random());
    std::ofstream(folder / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << block;
  }
  std::string text;
  while (text.size() < (100u << 20)) text += "中文 and ASCII text, é ü, line after line\n";
  std::ofstream(g_root / "big_utf8.txt", std::ios::binary) << text;
}

template <class Run>
void TimedCopy(benchmark::State& state, const std::string& name, Run run) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(g_root / "copy");
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    run();
    Record(name, SecondsSince(start));
  }
  state.SetBytesProcessed(state.iterations() * 200LL * 1024 * 1024);
}

void BM_CopyFolder(benchmark::State& state) {
  TimedCopy(state, "CopyFolder", [] {
    if (!KxKernel::Fun::CopyFolder(LibraryPath(g_root / "tree") + L"\\*.*",
                                   LibraryPath(g_root / "copy"), 0))
      std::abort();
  });
}

void BM_CpR(benchmark::State& state) {
  TimedCopy(state, "cp -r", [] {
    std::string command =
        "cp -r '" + (g_root / "tree").string() + "' '" + (g_root / "copy").string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  });
}

void BM_PrintInfo(benchmark::State& state) {
  for (auto _ : state)
    if (!KXERROR::PrintInfo(L"benchmark line with some text", 12345)) std::abort();
  state.SetItemsProcessed(state.iterations());
}

// The peer: what a plain logger does for each line; with `lock`, it also
// takes the exclusive flock that every PrintInfo line takes, which shows what
// the lock alone costs.
void FopenAppend(benchmark::State& state, const char* name, bool lock) {
  std::string path = (g_root / name).string();
  static std::mutex peer_mutex;  // the library's calls queue too
  for (auto _ : state) {
    std::lock_guard<std::mutex> queue(peer_mutex);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (lock) flock(fileno(f), LOCK_EX);
    std::fprintf(f, "2026.1.1 1:2:3...benchmark line with some text,12345 \r\n");
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FopenAppend(benchmark::State& state) { FopenAppend(state, "peer.log", false); }
void BM_FopenLockAppend(benchmark::State& state) { FopenAppend(state, "peer_locked.log", true); }

void BM_File2CStringMore(benchmark::State& state) {
  CString path = LibraryPath(g_root / "big_utf8.txt");
  for (auto _ : state) {
    CString text;
    auto start = std::chrono::steady_clock::now();
    if (!KxKernel::Fun::File2CStringMore(path, text)) std::abort();
    Record("File2CStringMore", SecondsSince(start));
    benchmark::DoNotOptimize(text.GetString());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(fs::file_size(g_root / "big_utf8.txt")));
}

void BM_PythonRead(benchmark::State& state) {
  std::string command =
      "/usr/bin/python3 -c \"import sys,time\nt=time.perf_counter()\n"
      "s=open(sys.argv[1],encoding='utf-8').read()\nprint(time.perf_counter()-t)\" '" +
      (g_root / "big_utf8.txt").string() + "'";
  for (auto _ : state) {
    double seconds = 0;
    if (!kxbench::ReadNumber(command, &seconds)) std::abort();
    Record("python read", seconds);
  }
}

// Items per second of the median run of `name` among those that counted them;
// -1 when none did.
double Rate(const kxbench::RunCollector& runs, const std::string& name) {
  std::vector<double> rates;
  runs.FindLast([&](const benchmark::BenchmarkReporter::Run& r) {
    if (r.benchmark_name() == name && r.counters.count("items_per_second") > 0)
      rates.push_back(static_cast<double>(r.counters.at("items_per_second")));
    return false;  // visit every run
  });
  if (rates.empty()) return -1;
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

}  // namespace

BENCHMARK(BM_CopyFolder)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpR)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// The logger and its peers run five times each for each thread count, the
// repetitions of all benchmarks shuffled together (see main), and the ratios
// come from the medians: the machines' speed drifts over seconds, which runs
// of one benchmark after the other would read as a difference between them.
BENCHMARK(BM_PrintInfo)->Threads(1)->MinTime(0.5)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FopenAppend)->Threads(1)->MinTime(0.5)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FopenLockAppend)->Threads(1)->MinTime(0.5)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PrintInfo)->Threads(16)->MinTime(0.5)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FopenAppend)->Threads(16)->MinTime(0.5)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FopenLockAppend)->Threads(16)->MinTime(0.5)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_File2CStringMore)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  g_root = fs::temp_directory_path() / ("kxbench-files-" + std::to_string(std::random_device()()));
  fs::create_directories(g_root);
  MakeTree();
  KXERROR::SetErrorLogDir(LibraryPath(g_root));
  // Shuffled repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nRatios (library speed / peer speed; copy and read: best run, PrintInfo: median):\n");
  auto ratio = [](const char* ours, const char* peer, const char* goal) {
    if (g_seconds.count(ours) && g_seconds.count(peer))
      std::printf("  %-18s %.3f s   %-12s %.3f s   ratio %.2fx   %s\n", ours, g_seconds[ours],
                  peer, g_seconds[peer], g_seconds[peer] / g_seconds[ours], goal);
  };
  ratio("CopyFolder", "cp -r", "");
  ratio("File2CStringMore", "python read", "goal >= 1.00x");
  if (g_seconds.count("File2CStringMore"))
    std::printf("  File2CStringMore: %.0f MB/s\n",
                fs::file_size(g_root / "big_utf8.txt") / 1e6 / g_seconds["File2CStringMore"]);
  for (const char* threads : {"threads:1", "threads:16"}) {
    auto rate = [&](const char* benchmark) {
      return Rate(reporter,
                  std::string(benchmark) + "/min_time:0.500/repeats:5/real_time/" + threads);
    };
    const double ours = rate("BM_PrintInfo"), peer = rate("BM_FopenAppend"),
                 locked = rate("BM_FopenLockAppend");
    if (ours >= 0 && peer >= 0)
      std::printf("  PrintInfo %-10s %.0f lines/s   fopen/append %.0f lines/s   ratio %.2fx"
                  "   goal >= 0.90x\n",
                  threads, ours, peer, ours / peer);
    if (ours >= 0 && locked >= 0)
      std::printf("  PrintInfo %-10s against fopen/flock/append %.0f lines/s   ratio %.2fx\n",
                  threads, locked, ours / locked);
  }
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
