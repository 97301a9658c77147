// Archives and gzip buffers against their peers, in one run:
//   ZipFolder of a 2,000-file, 200 MiB tree      vs  zip -r -1
//   ExtractZipFile of that archive               vs  unzip
//   ZipFiles of 1,000 and of 2,000 small files   (each file appends to the archive)
//   gzcompress / gzdecompress of 16 MiB          vs  bare zlib calls, same parameters
// Ratios are peer time / library time, so above 1.0 the library is faster.
//
//   build-release/bench/zip_bench [--benchmark_repetitions=3] [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kxkernel/kxkernel.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kTreeFiles = 2000;
constexpr size_t kTreeFileSize = 100 * 1024;  // 2,000 x 100 KiB = 200 MiB (about 195 MiB of data)
constexpr size_t kGzipSize = 16 << 20;

stdfs::path g_root;

using kxbench::LibraryPath;

// Text of words with some noise: deflate shrinks it to about a third.
std::string MakeText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"archive", "entry", "folder", "deflate", "buffer", "time",
                                       "name",    "the",   "of",     "zip",     "file",   "data"};
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(size + 16);
  while (s.size() < size) {
    s += kWords[gen() % 12];
    s += (gen() % 9 == 0) ? '\n' : ' ';
    if (gen() % 5 == 0) s += std::to_string(gen() % 100000);
  }
  s.resize(size);
  return s;
}

void WriteFile(const stdfs::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void PrepareData() {
  g_root =
      stdfs::temp_directory_path() / ("kx-zip-bench-" + std::to_string(std::random_device()()));
  std::string text = MakeText(8 << 20, 1);
  for (int i = 0; i < kTreeFiles; ++i) {
    stdfs::path dir =
        g_root / "tree" / ("d" + std::to_string(i % 20)) / ("e" + std::to_string(i % 7));
    stdfs::create_directories(dir);
    size_t offset = (static_cast<size_t>(i) * 40961) % (text.size() - kTreeFileSize);
    WriteFile(dir / ("file" + std::to_string(i) + ".txt"), text.data() + offset, kTreeFileSize);
  }
  stdfs::create_directories(g_root / "small");
  for (int i = 0; i < 2000; ++i) {
    WriteFile(g_root / "small" / ("s" + std::to_string(i) + ".txt"), text.data() + i * 17, 1024);
  }
}

void BM_ZipFolder_Library(benchmark::State& state) {
  for (auto _ : state) {
    CZipArchiveManager manager;
    const wchar_t* path = nullptr;
    if (manager.ZipFolder(LibraryPath(g_root / "lib.zip"), LibraryPath(g_root / "tree"), path) !=
        1) {
      state.SkipWithError("ZipFolder failed");
    }
  }
}

void BM_ZipFolder_InfoZip(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove(g_root / "peer.zip");
    state.ResumeTiming();
    Run("cd '" + (g_root / "tree").string() + "' && zip -q -r -1 ../peer.zip .");
  }
}

void BM_Extract_Library(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove_all(g_root / "out-lib");
    state.ResumeTiming();
    CZipArchiveManager manager;
    if (manager.ExtractZipFile(LibraryPath(g_root / "lib.zip"), LibraryPath(g_root / "out-lib")) !=
        1) {
      state.SkipWithError("ExtractZipFile failed");
    }
  }
}

void BM_Extract_Unzip(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove_all(g_root / "out-peer");
    state.ResumeTiming();
    Run("unzip -q -o '" + (g_root / "lib.zip").string() + "' -d '" +
        (g_root / "out-peer").string() + "'");
  }
}

void BM_ZipFiles(benchmark::State& state) {
  CStringArray files;
  for (int i = 0; i < state.range(0); ++i)
    files.Add(LibraryPath(g_root / "small" / ("s" + std::to_string(i) + ".txt")));
  for (auto _ : state) {
    CZipFileManager manager;
    if (manager.ZipFiles(LibraryPath(g_root / "small.zip"), files, 0, 0) != 1)
      state.SkipWithError("ZipFiles failed");
  }
}

std::string& GzipInput() {
  static std::string text = MakeText(kGzipSize, 2);
  return text;
}

std::vector<unsigned char>& GzipPacked() {
  static std::vector<unsigned char> packed = [] {
    std::vector<unsigned char> out(kGzipSize + kGzipSize / 100 + 1024);
    unsigned long length = out.size();
    KxKernel::Fun::gzcompress(reinterpret_cast<unsigned char*>(&GzipInput()[0]), GzipInput().size(),
                              out.data(), &length);
    out.resize(length);
    return out;
  }();
  return packed;
}

void BM_GzCompress_Library(benchmark::State& state) {
  std::string& in = GzipInput();
  std::vector<unsigned char> out(in.size() + in.size() / 100 + 1024);
  for (auto _ : state) {
    unsigned long length = out.size();
    int rc = KxKernel::Fun::gzcompress(reinterpret_cast<unsigned char*>(&in[0]), in.size(),
                                       out.data(), &length);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GzCompress_Zlib(benchmark::State& state) {
  std::string& in = GzipInput();
  std::vector<unsigned char> out(in.size() + in.size() / 100 + 1024);
  for (auto _ : state) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(&in[0]);
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GzDecompress_Library(benchmark::State& state) {
  std::vector<unsigned char>& packed = GzipPacked();
  std::vector<unsigned char> out(kGzipSize);
  for (auto _ : state) {
    unsigned long length = out.size();
    int rc = KxKernel::Fun::gzdecompress(packed.data(), packed.size(), out.data(), &length);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGzipSize));
}

void BM_GzDecompress_Zlib(benchmark::State& state) {
  std::vector<unsigned char>& packed = GzipPacked();
  std::vector<unsigned char> out(kGzipSize);
  for (auto _ : state) {
    z_stream zs{};
    inflateInit2(&zs, 31);
    zs.next_in = packed.data();
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGzipSize));
}

BENCHMARK(BM_ZipFolder_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipFolder_InfoZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipFiles)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_GzCompress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzCompress_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzDecompress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzDecompress_Zlib)->Unit(benchmark::kMillisecond);

// The last run of `name` that ran iterations; with --benchmark_repetitions
// its median.
const benchmark::BenchmarkReporter::Run* Find(const kxbench::RunCollector& runs,
                                              const std::string& name) {
  auto named = [](const std::string& wanted) {
    return [wanted](const benchmark::BenchmarkReporter::Run& run) {
      return run.iterations > 0 && run.benchmark_name() == wanted;
    };
  };
  const benchmark::BenchmarkReporter::Run* median = runs.FindLast(named(name + "_median"));
  return median != nullptr ? median : runs.FindLast(named(name));
}

void PrintRatios(const kxbench::RunCollector& runs) {
  auto ratio = [&runs](const char* label, const std::string& numerator,
                       const std::string& denominator) {
    double value = 0;
    if (runs.RealTimeRatio(Find(runs, numerator), Find(runs, denominator), &value))
      std::printf("  %-52s %.2f\n", label, value);
  };
  std::printf("\nratios (peer time / library time; growth = time(2000) / time(1000)):\n");
  ratio("ZipFolder vs zip -r -1 (goal >= 1.0)", "BM_ZipFolder_InfoZip/iterations:3/real_time",
        "BM_ZipFolder_Library/iterations:3/real_time");
  ratio("ExtractZipFile vs unzip (goal >= 1.0)", "BM_Extract_Unzip/iterations:3/real_time",
        "BM_Extract_Library/iterations:3/real_time");
  ratio("ZipFiles growth for twice the files (goal <= 2.6)",
        "BM_ZipFiles/2000/iterations:2/real_time", "BM_ZipFiles/1000/iterations:2/real_time");
  ratio("gzcompress vs zlib (goal >= 0.95)", "BM_GzCompress_Zlib", "BM_GzCompress_Library");
  ratio("gzdecompress vs zlib (goal >= 0.95)", "BM_GzDecompress_Zlib", "BM_GzDecompress_Library");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PrepareData();
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  std::error_code ec;
  stdfs::remove_all(g_root, ec);
  return 0;
}
