// Archives and gzip buffers against their peers, in one run:
//   ZipFolder of a 2,000-file, 200 MiB tree      vs  zip -r -1
//   ExtractZipFile of that archive               vs  unzip
//   ZipFiles of 1,000 to 16,000 tiny files       vs  zip -j
//   ZipFolder of 5,000 to 40,000 tiny files      vs  zip -r -1
//   gzcompress / gzdecompress of 16 MiB          vs  bare zlib calls, same parameters
//   gzdecompress with the capacity at the exact size and one byte more
// Ratios are peer time / library time, so above 1.0 the library is faster.
//
//   build-release/bench/zip_bench [--benchmark_repetitions=3] [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
constexpr size_t kTinyFileSize = 64;
// Each count here and in kZipFolderCounts must be at most kTinyPool, because lists and link
// folders name the pool's files from 0 up to the count.
const int kZipFilesCounts[] = {1000, 2000, 4000, 8000, 16000};
const int kZipFolderCounts[] = {5000, 10000, 20000, 40000};
constexpr int kTinyPool = 40000;

// Set by PrepareData before the first benchmark runs; main removes the whole tree below it at the
// end.
stdfs::path g_root;

using kxbench::LibraryPath;

// Text of words with some noise: deflate shrinks it to about a third.
std::string MakeText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"archive", "entry", "folder", "deflate", "buffer", "time",
                                       "name",    "the",   "of",     "zip",     "file",   "data"};
  // The fixed seed gives the same text in every run, so sizes and times stay comparable.
  std::mt19937 gen(seed);
  std::string s;
  // The loop can overshoot by at most 12 bytes: from size - 1 it may add a 7-letter word, a
  // separator and 5 digits. The 16 spare bytes therefore avoid a reallocation.
  s.reserve(size + 16);
  while (s.size() < size) {
    // The 12 must match the number of entries in kWords.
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

// std::system returns only after the command has ended, so a peer's time includes starting the
// shell and the tool.
void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

std::string TinyName(int i) { return "t" + std::to_string(i) + ".txt"; }
stdfs::path TinyFile(int i) { return g_root / "tiny" / TinyName(i); }

// Builds all input under g_root: the 2,000-file tree, the pool of tiny files, the folders linked
// to it and the name lists. None of this is timed.
void PrepareData() {
  g_root =
      stdfs::temp_directory_path() / ("kx-zip-bench-" + std::to_string(std::random_device()()));
  std::string text = MakeText(8 << 20, 1);
  for (int i = 0; i < kTreeFiles; ++i) {
    // 20 and 7 share no factor, so the pairs form 140 folders of 14 or 15 files each; file 23, for
    // example, lands in d3/e2.
    stdfs::path dir =
        g_root / "tree" / ("d" + std::to_string(i % 20)) / ("e" + std::to_string(i % 7));
    stdfs::create_directories(dir);
    // The modulus keeps offset + kTreeFileSize inside the text. File 203 is the first to wrap: 203
    // * 40961 = 8,315,083, less 8,286,208, gives offset 28,875. Different offsets keep the files
    // from being copies of one another.
    size_t offset = (static_cast<size_t>(i) * 40961) % (text.size() - kTreeFileSize);
    WriteFile(dir / ("file" + std::to_string(i) + ".txt"), text.data() + offset, kTreeFileSize);
  }
  // Tiny files: one pool, and for each ZipFolder count a folder of hard
  // links to the first files of the pool.
  stdfs::create_directories(g_root / "tiny");
  // The largest offset is 39,999 * 17 = 679,983, so the 64 bytes read from there stay well inside
  // the 8 MiB text.
  for (int i = 0; i < kTinyPool; ++i)
    WriteFile(TinyFile(i), text.data() + i * 17 % (8 << 20), kTinyFileSize);
  for (int count : kZipFolderCounts) {
    stdfs::path folder = g_root / ("tree" + std::to_string(count));
    stdfs::create_directories(folder);
    // The four folders hold 75,000 names in total, but the links share the data of the 40,000 pool
    // files. Hard links need one file system, which holds as both ends are under g_root.
    for (int i = 0; i < count; ++i) stdfs::create_hard_link(TinyFile(i), folder / TinyName(i));
  }
  for (int count : kZipFilesCounts) {
    // One path per line, the form in which zip -@ reads names from its standard input.
    std::ofstream list(g_root / ("list" + std::to_string(count)));
    for (int i = 0; i < count; ++i) list << TinyFile(i).string() << '\n';
  }
}

// Leaves lib.zip behind, which both extraction benchmarks read, so this one has to run before
// them.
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
    // zip updates an archive that already exists, so a leftover one would change the work
    // measured. On the first pass there is nothing to remove, which is not an error.
    stdfs::remove(g_root / "peer.zip");
    state.ResumeTiming();
    // Changing into the tree makes the stored names relative to it, and writing to the parent
    // folder keeps the archive out of its own input.
    Run("cd '" + (g_root / "tree").string() + "' && zip -q -r -1 ../peer.zip .");
  }
}

void BM_Extract_Library(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Makes every pass create its files anew instead of writing over those of the pass before; the
    // deletion is kept out of the time.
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
    // Unpacks the library's own archive, so both sides read identical input. The -o option keeps
    // unzip from stopping to ask about existing files.
    Run("unzip -q -o '" + (g_root / "lib.zip").string() + "' -d '" +
        (g_root / "out-peer").string() + "'");
  }
}

void BM_ZipFiles_Library(benchmark::State& state) {
  CStringArray files;
  // The list is filled before the loop, so converting the paths is not part of the measured time.
  for (int i = 0; i < state.range(0); ++i) files.Add(LibraryPath(TinyFile(i)));
  for (auto _ : state) {
    CZipFileManager manager;
    if (manager.ZipFiles(LibraryPath(g_root / "tiny-lib.zip"), files, 0, 0) != 1)
      state.SkipWithError("ZipFiles failed");
  }
}

void BM_ZipFiles_InfoZip(benchmark::State& state) {
  // PrepareData writes these lists only for the values in kZipFilesCounts, so the argument must be
  // one of them.
  std::string list = (g_root / ("list" + std::to_string(state.range(0)))).string();
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove(g_root / "tiny-peer.zip");
    state.ResumeTiming();
    // -j stores bare file names without their folders, and -@ takes the names from standard input,
    // which avoids a command line of up to 16,000 paths.
    Run("zip -q -j '" + (g_root / "tiny-peer.zip").string() + "' -@ < '" + list + "'");
  }
}

void BM_ZipFolderTiny_Library(benchmark::State& state) {
  stdfs::path folder = g_root / ("tree" + std::to_string(state.range(0)));
  for (auto _ : state) {
    CZipArchiveManager manager;
    const wchar_t* path = nullptr;
    // Uses an archive name of its own, so lib.zip stays as the extraction benchmarks need it.
    if (manager.ZipFolder(LibraryPath(g_root / "tree-lib.zip"), LibraryPath(folder), path) != 1)
      state.SkipWithError("ZipFolder failed");
  }
}

void BM_ZipFolderTiny_InfoZip(benchmark::State& state) {
  stdfs::path folder = g_root / ("tree" + std::to_string(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove(g_root / "tree-peer.zip");
    state.ResumeTiming();
    Run("cd '" + folder.string() + "' && zip -q -r -1 ../tree-peer.zip .");
  }
}

// Built on the first call and then shared by the gzip benchmarks. The reference is not const
// because gzcompress is given a plain unsigned char pointer.
std::string& GzipInput() {
  static std::string text = MakeText(kGzipSize, 2);
  return text;
}

// Compressed once by the library; both decompression benchmarks then decode these same bytes.
std::vector<unsigned char>& GzipPacked() {
  static std::vector<unsigned char> packed = [] {
    // One percent plus 1,024 bytes of slack, 16,946,012 bytes in all, leaves room even for input
    // that does not shrink.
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
    // length carries the capacity in and the written size out, so it must be set again on each
    // pass; otherwise the second pass would offer only the compressed size as room.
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
    // Zeroing the stream leaves its allocator pointers null, which makes zlib use its default
    // ones.
    z_stream zs{};
    // 31 is 15 + 16: a 32 KiB window with a gzip header and trailer. The 8 is zlib's default
    // memory level.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(&in[0]);
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // A single call is enough, since all the input is present and the output buffer can hold the
    // whole result.
    int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GzDecompress_Library(benchmark::State& state) {
  std::vector<unsigned char>& packed = GzipPacked();
  // Exactly the size of the text, with no spare byte; the zlib benchmark below uses the same size.
  std::vector<unsigned char> out(kGzipSize);
  for (auto _ : state) {
    unsigned long length = out.size();
    int rc = KxKernel::Fun::gzdecompress(packed.data(), packed.size(), out.data(), &length);
    benchmark::DoNotOptimize(rc);
  }
  // Throughput counts the unpacked bytes, as in the compression benchmarks, not the packed ones
  // that are read.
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
    // One call decodes everything: the gzip trailer takes no output room, so a buffer of exactly
    // the text's size is enough to reach the end of the stream.
    int rc = inflate(&zs, Z_NO_FLUSH);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGzipSize));
}

// Registration order is run order, which puts the writing of lib.zip ahead of its extraction. Real
// time is needed because the peers work in child processes, whose CPU time is not counted here.
// The fixed iteration count and the real-time setting become part of the names that PrintRatios
// looks up.
BENCHMARK(BM_ZipFolder_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipFolder_InfoZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Registers one run per count. Changing the iterations or UseRealTime changes the run names, which
// PrintFileCountTable spells out, and its columns rely on the millisecond unit.
void FileCounts(benchmark::internal::Benchmark* b, const int* counts, size_t n) {
  for (size_t i = 0; i < n; ++i) b->Arg(counts[i]);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}
BENCHMARK(BM_ZipFiles_Library)->Apply([](benchmark::internal::Benchmark* b) {
  FileCounts(b, kZipFilesCounts, std::size(kZipFilesCounts));
});
BENCHMARK(BM_ZipFiles_InfoZip)->Apply([](benchmark::internal::Benchmark* b) {
  FileCounts(b, kZipFilesCounts, std::size(kZipFilesCounts));
});
BENCHMARK(BM_ZipFolderTiny_Library)->Apply([](benchmark::internal::Benchmark* b) {
  FileCounts(b, kZipFolderCounts, std::size(kZipFolderCounts));
});
BENCHMARK(BM_ZipFolderTiny_InfoZip)->Apply([](benchmark::internal::Benchmark* b) {
  FileCounts(b, kZipFolderCounts, std::size(kZipFolderCounts));
});
void BM_GzDecompressZeroRun(benchmark::State& state) {
  // 256 MiB ending in a long run of zeros, decoded into a buffer of exactly
  // its size (argument 0) or one byte more (argument 1).
  static std::vector<unsigned char> packed = [] {
    std::string data = MakeText(1 << 20, 3);
    data.resize(256u << 20, '\0');
    // About 2.7 MB is ample: 255 MiB of zeros deflate by roughly 1000 to 1, and the 1 MiB of text
    // would fit even unshrunk.
    std::vector<unsigned char> out(data.size() / 100 + 4096);
    unsigned long length = out.size();
    KxKernel::Fun::gzcompress(reinterpret_cast<unsigned char*>(&data[0]), data.size(), out.data(),
                              &length);
    out.resize(length);
    return out;
  }();
  // Both arguments use this same buffer, filled before timing starts, so only the capacity passed
  // to the call differs.
  std::vector<unsigned char> out((256u << 20) + 1);
  for (auto _ : state) {
    unsigned long length = (256u << 20) + static_cast<unsigned long>(state.range(0));
    int rc = KxKernel::Fun::gzdecompress(packed.data(), packed.size(), out.data(), &length);
    benchmark::DoNotOptimize(rc);
  }
}

BENCHMARK(BM_GzDecompressZeroRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GzCompress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzCompress_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzDecompress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzDecompress_Zlib)->Unit(benchmark::kMillisecond);

// The last run of `name` that ran iterations; with --benchmark_repetitions
// its median.
const benchmark::BenchmarkReporter::Run* Find(const kxbench::RunCollector& runs,
                                              const std::string& name) {
  auto named = [](const std::string& wanted) {
    // The returned predicate holds its own copy of the name, so it does not depend on the caller's
    // string.
    return [wanted](const benchmark::BenchmarkReporter::Run& run) {
      return run.iterations > 0 && run.benchmark_name() == wanted;
    };
  };
  const benchmark::BenchmarkReporter::Run* median = runs.FindLast(named(name + "_median"));
  // Null when no run matches, for instance when a filter left the benchmark out; callers have to
  // expect that.
  return median != nullptr ? median : runs.FindLast(named(name));
}

// One line per file count: the library's time and time per file, the peer's,
// their ratio, and the library's growth against the smallest count.
void PrintFileCountTable(const kxbench::RunCollector& runs, const char* what, const char* prefix,
                         const int* counts, size_t n, const char* peer) {
  std::printf("\n%s of tiny files (%zu bytes each):\n", what, kTinyFileSize);
  std::printf("  %8s %12s %10s %12s %10s %10s\n", "files", "library ms", "us/file", peer, "ratio",
              "growth");
  double first = 0;
  for (size_t i = 0; i < n; ++i) {
    // Rebuilds the registered name, such as BM_ZipFiles_Library/1000/iterations:2/real_time.
    std::string arg = "/" + std::to_string(counts[i]) + "/iterations:2/real_time";
    const auto* lib = Find(runs, std::string(prefix) + "_Library" + arg);
    const auto* other = Find(runs, std::string(prefix) + "_InfoZip" + arg);
    if (!lib || !other) continue;
    double lib_ms = lib->GetAdjustedRealTime(), peer_ms = other->GetAdjustedRealTime();
    // Only the smallest count sets the base. If its row is missing, first stays 0 and the growth
    // column prints 0 instead of dividing by zero.
    if (i == 0) first = lib_ms;
    // Milliseconds * 1000 / files gives microseconds per file: 50 ms for 1,000 files is 50. With a
    // cost strictly linear in the count, growth at 16,000 files would read 16.
    std::printf("  %8d %12.1f %10.1f %12.1f %10.2f %10.2f\n", counts[i], lib_ms,
                lib_ms * 1000 / counts[i], peer_ms, peer_ms / lib_ms,
                first > 0 ? lib_ms / first : 0);
  }
}

void PrintRatios(const kxbench::RunCollector& runs) {
  auto ratio = [&runs](const char* label, const std::string& numerator,
                       const std::string& denominator) {
    double value = 0;
    // The line is left out when RealTimeRatio yields no value, so a filtered run prints only the
    // pairs it measured.
    if (runs.RealTimeRatio(Find(runs, numerator), Find(runs, denominator), &value))
      std::printf("  %-52s %.2f\n", label, value);
  };
  std::printf("\nratios (peer time / library time):\n");
  ratio("ZipFolder vs zip -r -1 (goal >= 1.0)", "BM_ZipFolder_InfoZip/iterations:3/real_time",
        "BM_ZipFolder_Library/iterations:3/real_time");
  ratio("ExtractZipFile vs unzip (goal >= 1.0)", "BM_Extract_Unzip/iterations:3/real_time",
        "BM_Extract_Library/iterations:3/real_time");
  ratio("gzcompress vs zlib (goal >= 0.95)", "BM_GzCompress_Zlib", "BM_GzCompress_Library");
  ratio("gzdecompress vs zlib (goal >= 0.95)", "BM_GzDecompress_Zlib", "BM_GzDecompress_Library");
  // Here both sides are the library: the time with one spare byte over the time with the exact
  // capacity. These names lack the real_time suffix because the benchmark is registered without
  // UseRealTime.
  ratio("gzdecompress, zero run: capacity + 1 / exact (goal ~1.0)",
        "BM_GzDecompressZeroRun/1/iterations:2", "BM_GzDecompressZeroRun/0/iterations:2");
  PrintFileCountTable(runs, "ZipFiles", "BM_ZipFiles", kZipFilesCounts, std::size(kZipFilesCounts),
                      "zip -j");
  PrintFileCountTable(runs, "ZipFolder", "BM_ZipFolderTiny", kZipFolderCounts,
                      std::size(kZipFolderCounts), "zip -r -1");
  std::printf(
      "  goals: ZipFiles 16,000 / 1,000 <= 16.5, vs zip -j >= 0.5; "
      "ZipFolder 20,000 vs zip -r -1 >= 1.0\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Has to come before the benchmarks, which take their files from g_root; it runs in full even
  // when a filter selects only gzip cases.
  PrepareData();
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  std::error_code ec;
  // The error_code form does not throw on a file system error, so a failed cleanup leaves the
  // printed results and the exit status as they are.
  stdfs::remove_all(g_root, ec);
  return 0;
}
