// Critical sections against the standard re-entrant mutex: an uncontended
// guard (in a process with one thread, then again after other threads have
// run), a nested one, and four threads taking turns. Prints, after the benchmark table, the
// speed ratio of each pair (peer time / library time; above 1 the library is
// faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>

#include "bench_support.h"
#include "kxkernel/kxtimer.h"
#include "kxkernel/win32/sync.h"

namespace {

CRITICAL_SECTION* Section() {
  static CRITICAL_SECTION* section = [] {
    auto* s = new CRITICAL_SECTION;
    InitializeCriticalSection(s);
    return s;
  }();
  return section;
}

std::recursive_mutex g_mutex;
long g_counter = 0;

void BM_Kx_Guard(benchmark::State& state) {
  for (auto _ : state) {
    CKx_CRITICAL_SECTION guard(Section());
    benchmark::DoNotOptimize(++g_counter);
  }
}

void BM_std_RecursiveMutex(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> guard(g_mutex);
    benchmark::DoNotOptimize(++g_counter);
  }
}

void BM_Kx_NestedGuard(benchmark::State& state) {
  for (auto _ : state) {
    CKx_CRITICAL_SECTION outer(Section());
    CKx_CRITICAL_SECTION inner(Section());
    benchmark::DoNotOptimize(++g_counter);
  }
}

void BM_std_NestedRecursiveMutex(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> outer(g_mutex);
    std::lock_guard<std::recursive_mutex> inner(g_mutex);
    benchmark::DoNotOptimize(++g_counter);
  }
}

BENCHMARK(BM_Kx_Guard);
BENCHMARK(BM_std_RecursiveMutex);
BENCHMARK(BM_Kx_NestedGuard);
BENCHMARK(BM_std_NestedRecursiveMutex);
BENCHMARK(BM_Kx_Guard)->Threads(4)->UseRealTime();
BENCHMARK(BM_std_RecursiveMutex)->Threads(4)->UseRealTime();
// Again, now that the process has had other threads: glibc's mutexes (and the
// sections) skip atomic operations only while a process has one thread.
BENCHMARK(BM_Kx_Guard)->Name("BM_Kx_Guard/after_threads");
BENCHMARK(BM_std_RecursiveMutex)->Name("BM_std_RecursiveMutex/after_threads");
BENCHMARK(BM_Kx_NestedGuard)->Name("BM_Kx_NestedGuard/after_threads");
BENCHMARK(BM_std_NestedRecursiveMutex)->Name("BM_std_NestedRecursiveMutex/after_threads");

void PrintRatios(const kxbench::RunCollector& runs) {
  std::printf("\nspeed ratios (peer time / library time)\n");
  const char* pairs[][3] = {
      {"BM_Kx_Guard", "BM_std_RecursiveMutex", "goal >= 0.9"},
      {"BM_Kx_NestedGuard", "BM_std_NestedRecursiveMutex", "goal >= 0.9"},
      {"BM_Kx_Guard/real_time/threads:4", "BM_std_RecursiveMutex/real_time/threads:4",
       "contended, no goal"},
      {"BM_Kx_Guard/after_threads", "BM_std_RecursiveMutex/after_threads", "goal >= 0.9"},
      {"BM_Kx_NestedGuard/after_threads", "BM_std_NestedRecursiveMutex/after_threads",
       "goal >= 0.9"}};
  for (auto& pair : pairs) {
    double ratio = 0;
    if (!runs.RealTimeRatio(runs.Find(pair[1]), runs.Find(pair[0]), &ratio)) continue;
    std::printf("  %-34s vs %-44s %6.2fx   (%s)\n", pair[0] + 3, pair[1] + 3, ratio, pair[2]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
