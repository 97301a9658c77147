// The Json reader and writers against the installed jsoncpp 1.9.5.
//
// The two cannot live in one program (they define the same names), so the
// peer is timed by the oracle program json_oracle (--time), run as a
// subprocess on the same generated 30 MiB document in the same run; the
// library is timed here with the same procedure (best of the repeats) and the
// ratios are printed. The Google Benchmark cases time the library alone.
//
// Then FastWriterFile writes a document of 200 MiB to a file while the peak
// memory of the process is watched: it must grow by less than 1 MiB above
// the document tree, since the writer inserts each piece straight into the
// stream.
//
//   build-release/bench/json_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "kxkernel/json/json.h"
#include "support/best_time.h"

namespace {

namespace fs = std::filesystem;

// A document of objects, arrays, strings, integers and reals.
std::string GenerateDocument(size_t targetBytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string out = "[";
  static const char* const kWords[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta",
                                       "eta",   "theta", "iota",  "kappa", "lambda",  "mu"};
  char number[64];
  for (int record = 0; out.size() < targetBytes; ++record) {
    if (record > 0) out += ",";
    out += "{\"id\":" + std::to_string(record);
    out += ",\"name\":\"" + std::string(kWords[random() % 12]) + " " + kWords[random() % 12] +
           " \\\"quoted\\\" \\u00e9t\\u00e9\\n\"";
    std::snprintf(number, sizeof number, "%.6f", double(random() % 1000000) / 997.0);
    out += ",\"price\":" + std::string(number);
    std::snprintf(number, sizeof number, "%.15g", double(random()) * 1e-5);
    out += ",\"ratio\":" + std::string(number);
    out += ",\"count\":" + std::to_string(int(random() % 200000) - 100000);
    out += ",\"active\":" + std::string(random() % 2 ? "true" : "false");
    out += ",\"tags\":[";
    for (int t = 0; t < 4; ++t)
      out += (t ? ",\"" : "\"") + std::string(kWords[random() % 12]) + "\"";
    out += "],\"matrix\":[[1,2,3],[4.5,5.5,6.5],[]],\"extra\":null";
    out += ",\"nested\":{\"a\":{\"b\":[" + std::to_string(random() % 1000) + ",\"deep\"]}}}";
  }
  out += "]";
  return out;
}

struct Fixture {
  fs::path file;
  std::string text;
  Json::Value root;

  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }

 private:
  Fixture() {
    text = GenerateDocument(30u << 20, 42);
    file = fs::temp_directory_path() /
           ("kx_json_bench_" + std::to_string(std::random_device()()) + ".json");
    std::ofstream(file, std::ios::binary) << text;
    Json::Reader reader;
    if (!reader.parse(text, root, false)) std::fprintf(stderr, "document does not parse\n");
  }
};

void BM_ReaderParse(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  for (auto _ : state) {
    Json::Value root;
    Json::Reader reader;
    benchmark::DoNotOptimize(reader.parse(f.text, root, false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}

void BM_FastWriter(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  for (auto _ : state) {
    Json::FastWriter writer;
    benchmark::DoNotOptimize(writer.write(f.root));
  }
}

void BM_StyledWriter(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  for (auto _ : state) {
    Json::StyledWriter writer;
    benchmark::DoNotOptimize(writer.write(f.root));
  }
}

void BM_FastWriterFile(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  fs::path out = f.file;
  out += ".out";
  for (auto _ : state) {
    std::ofstream stream(out, std::ios::binary);
    Json::FastWriterFile().write(stream, f.root);
  }
  fs::remove(out);
}

BENCHMARK(BM_ReaderParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FastWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StyledWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FastWriterFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// ------------------------------------------------- against the oracle

using kxtest::BestMilliseconds;

void CompareWithJsoncpp(int repeats) {
  Fixture& f = Fixture::Get();
  // The same procedure as the oracle's --time: best of the repeats.
  Json::Value root;
  size_t sink = 0;
  double parse = BestMilliseconds(repeats, [&] {
    Json::Value fresh;
    Json::Reader reader;
    reader.parse(f.text, fresh, false);
    root.swap(fresh);
  });
  double fast = BestMilliseconds(repeats, [&] { sink += Json::FastWriter().write(root).size(); });
  double styled =
      BestMilliseconds(repeats, [&] { sink += Json::StyledWriter().write(root).size(); });

  fs::path report = f.file;
  report += ".oracle";
  std::string command = std::string("\"") + KX_JSON_ORACLE + "\" --time \"" + f.file.string() +
                        "\" " + std::to_string(repeats) + " > \"" + report.string() + "\"";
  if (std::system(command.c_str()) != 0) {
    std::printf("json_oracle failed: %s\n", command.c_str());
    return;
  }
  double theirParse = 0, theirFast = 0, theirStyled = 0;
  std::ifstream(report) >> theirParse >> theirFast >> theirStyled;
  fs::remove(report);
  std::printf("\nJSON, %.1f MiB document, best of %d (jsoncpp 1.9.5 timed by json_oracle):\n",
              double(f.text.size()) / (1 << 20), repeats);
  std::printf("  %-14s %10s %10s %8s\n", "", "KxKernel", "jsoncpp", "ratio");
  std::printf("  %-14s %8.1fms %8.1fms %7.2fx\n", "Reader::parse", parse, theirParse,
              theirParse / parse);
  std::printf("  %-14s %8.1fms %8.1fms %7.2fx\n", "FastWriter", fast, theirFast, theirFast / fast);
  std::printf("  %-14s %8.1fms %8.1fms %7.2fx\n", "StyledWriter", styled, theirStyled,
              theirStyled / styled);
  if (sink == 0) std::printf("(nothing written)\n");
}

// ------------------------------------------- streaming a large document

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, std::strlen(field), field) == 0)
      return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// A tree that writes as about `targetBytes` of compact text.
Json::Value LargeTree(size_t targetBytes) {
  Json::Value root(Json::arrayValue);
  std::string text(400, 'x');
  size_t estimate = 0;
  for (Json::UInt i = 0; estimate < targetBytes; ++i) {
    Json::Value& record = root[i];
    record["id"] = Json::Value(Json::Int(i));
    record["text"] = text + std::to_string(i);
    record["escaped"] = "tab\there \"quoted\" line\n";
    record["ratio"] = double(i) / 7.0;
    record["unquoted"] = Json::Value(std::string("12.50"), true);
    record["list"].append(1);
    record["list"].append(2.5);
    estimate += 400 + 140;
  }
  return root;
}

void StreamLargeDocument() {
  Json::Value root = LargeTree(206u << 20);  // writes just over 200 MiB
  fs::path out = fs::temp_directory_path() /
                 ("kx_json_large_" + std::to_string(std::random_device()()) + ".json");
  // Reset the peak to the current size, so the peak measures the write alone.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  long before = StatusKiB("VmRSS:");
  long peakBefore = StatusKiB("VmHWM:");
  auto start = std::chrono::steady_clock::now();
  {
    std::ofstream stream(out, std::ios::binary);
    Json::FastWriterFile().write(stream, root);
  }
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  long peak = StatusKiB("VmHWM:");
  double mib = double(fs::file_size(out)) / (1 << 20);
  fs::remove(out);
  std::printf(
      "\nFastWriterFile, %.1f MiB written in %.0f ms: resident %ld KiB before, peak %ld KiB "
      "(reset to %ld KiB), growth %ld KiB (limit 1024 KiB)\n",
      mib, took.count(), before, peak, peakBefore, peak - std::max(before, peakBefore));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CompareWithJsoncpp(5);
  fs::remove(Fixture::Get().file);
  StreamLargeDocument();
  benchmark::Shutdown();
  return 0;
}
