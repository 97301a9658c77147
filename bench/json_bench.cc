// The Json reader and writers against jsoncpp 1.9.5 and RapidJSON on the
// benchmark documents canada, citm_catalog and twitter (tests/data/json-bench)
// and a 31 MB array of 18 copies of citm_catalog.
//
// Each side is timed by the same procedure (best of 7): the library by
// json_twin --time and jsoncpp by json_oracle --time (one source, built
// against each; the two cannot share a program), RapidJSON by this program's
// own --time mode. "warm" is the best of 7 runs inside one process (the best
// of 5 such processes), "fresh" the best of 7 processes that each run the
// operation once, so that the allocator and the pages it hands out are new.
// The sides take turns process by process, so that a change in the load of
// the machine falls on each of them alike. The table prints the times
// and the ratios (peer time / library time: above 1 the library is faster),
// and the heap bytes of the parsed tree.
//
// The Google Benchmark cases time the library alone on citm_catalog. Then
// FastWriterFile writes a document of 200 MiB to a file while the peak memory
// of the process is watched: it must grow by less than 1 MiB above the
// document tree, since the writer inserts each piece straight into the stream.
//
//   build-release/bench/json_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"
#include "support/json_timing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRepeats = 7;
constexpr int kWarmProcesses = 5;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path BenchDocument(const char* name) { return fs::path(KX_TESTDATA_DIR) / "json-bench" / name; }

// ------------------------------------------------------ RapidJSON timing

template <class Writer>
size_t WriteRapidJson(const rapidjson::Document& root) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  root.Accept(writer);
  return buffer.GetSize();
}

// The --time mode for RapidJSON, with the output of json_twin --time; its
// compact writer is Writer, its indented one PrettyWriter.
int TimeRapidJson(const char* path, int repeats) {
  return kxtest::PrintJsonTimes<rapidjson::Document>(
      ReadFile(path), repeats,
      [](const std::string& text, rapidjson::Document& root) {
        root.Parse(text.c_str(), text.size());
        return !root.HasParseError();
      },
      WriteRapidJson<rapidjson::Writer<rapidjson::StringBuffer>>,
      WriteRapidJson<rapidjson::PrettyWriter<rapidjson::StringBuffer>>);
}

// ------------------------------------------------------------- the table

struct Times {
  double parse = 1e300, fast = 1e300, styled = 1e300;
  size_t treeBytes = 0;
};

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs `program --time FILE repeats` (with `extra` before --time) and reads its line.
bool RunTimer(const std::string& program, const std::string& extra, const fs::path& file,
              int repeats, Times& times) {
  fs::path report = fs::temp_directory_path() /
                    ("kx_json_bench_" + std::to_string(std::random_device()()) + ".txt");
  std::string command = "\"" + program + "\" " + extra + "--time \"" + file.string() + "\" " +
                        std::to_string(repeats) + " > \"" + report.string() + "\"";
  int status = std::system(command.c_str());
  Times run;
  std::ifstream(report) >> run.parse >> run.fast >> run.styled >> run.treeBytes;
  fs::remove(report);
  if (status != 0) {
    std::printf("failed: %s\n", command.c_str());
    return false;
  }
  times.parse = std::min(times.parse, run.parse);
  times.fast = std::min(times.fast, run.fast);
  times.styled = std::min(times.styled, run.styled);
  times.treeBytes = run.treeBytes;
  return true;
}

// Warm: best of 7 runs in a process, best of kWarmProcesses processes per
// side. Fresh: best of 7 processes per side that run once. The sides take
// turns.
bool Measure(const fs::path& file, bool fresh, Times& ours, Times& jsoncpp, Times& rapid) {
  const int processes = fresh ? kRepeats : kWarmProcesses;
  const int repeats = fresh ? 1 : kRepeats;
  for (int i = 0; i < processes; ++i) {
    if (!RunTimer(KX_JSON_TWIN, "", file, repeats, ours) ||
        !RunTimer(KX_JSON_ORACLE, "", file, repeats, jsoncpp) ||
        !RunTimer(SelfPath(), "--rapidjson ", file, repeats, rapid))
      return false;
  }
  return true;
}

// `pretty` is RapidJSON's PrettyWriter time for the indented row (its text
// is of the same kind), 0 for the other rows.
void PrintRow(const char* what, double ours, double jsoncpp, double rapid, double rapidWriter,
              double pretty = 0) {
  std::printf("  %-14s %9.2f %9.2f %9.2f %8.2fx %8.2fx", what, ours, jsoncpp, rapid,
              jsoncpp / ours, rapidWriter / ours);
  if (pretty > 0) std::printf(" %8.2fx", pretty / ours);
  std::printf("\n");
}

void CompareOnDocument(const std::string& name, const fs::path& file) {
  for (bool fresh : {false, true}) {
    Times ours, jsoncpp, rapid;
    if (!Measure(file, fresh, ours, jsoncpp, rapid)) return;
    std::printf("\n%s (%.1f MB), %s; ratios: peer time / KxKernel time\n", name.c_str(),
                double(fs::file_size(file)) / 1e6,
                fresh ? "fresh processes, best of 7"
                      : "warm processes, best of 7 runs in each of 5 processes");
    std::printf("  %-14s %9s %9s %9s %9s %9s %9s\n", "ms", "KxKernel", "jsoncpp", "RapidJSON",
                "x jsoncpp", "x Rapid", "x Pretty");
    PrintRow("Reader::parse", ours.parse, jsoncpp.parse, rapid.parse, rapid.parse);
    // Both writers against RapidJSON's compact Writer; the indented one also
    // against its PrettyWriter.
    PrintRow("FastWriter", ours.fast, jsoncpp.fast, rapid.fast, rapid.fast);
    PrintRow("StyledWriter", ours.styled, jsoncpp.styled, rapid.styled, rapid.fast, rapid.styled);
    if (!fresh) {
      std::printf("  parsed tree: KxKernel %.1f MB, jsoncpp %.1f MB (%.2fx), RapidJSON %.1f MB\n",
                  double(ours.treeBytes) / 1e6, double(jsoncpp.treeBytes) / 1e6,
                  double(ours.treeBytes) / double(jsoncpp.treeBytes),
                  double(rapid.treeBytes) / 1e6);
    }
  }
}

void CompareWithPeers() {
  std::printf(
      "\nStyledWriter's RapidJSON column is PrettyWriter; its x Rapid ratio is against "
      "RapidJSON's compact Writer, its x Pretty ratio against PrettyWriter.\n");
  for (const char* name : {"canada.json", "citm_catalog.json", "twitter.json"})
    CompareOnDocument(name, BenchDocument(name));
  // 18 copies of citm_catalog in one array: 31 MB.
  std::string citm = ReadFile(BenchDocument("citm_catalog.json"));
  std::string large = "[";
  for (int i = 0; i < 18; ++i) large += (i ? "," : "") + citm;
  large += "]";
  fs::path file = fs::temp_directory_path() /
                  ("kx_json_citm18_" + std::to_string(std::random_device()()) + ".json");
  std::ofstream(file, std::ios::binary) << large;
  CompareOnDocument("citm_catalog x 18", file);
  fs::remove(file);
}

// ------------------------------------------------- Google Benchmark cases

struct Citm {
  std::string text;
  Json::Value root;
  static Citm& Get() {
    static Citm citm;
    return citm;
  }

 private:
  Citm() : text(ReadFile(BenchDocument("citm_catalog.json"))) {
    Json::Reader reader;
    if (!reader.parse(text, root, false)) std::fprintf(stderr, "citm_catalog does not parse\n");
  }
};

void BM_ReaderParse(benchmark::State& state) {
  Citm& c = Citm::Get();
  for (auto _ : state) {
    Json::Value root;
    Json::Reader reader;
    benchmark::DoNotOptimize(reader.parse(c.text, root, false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.text.size()));
}

void BM_FastWriter(benchmark::State& state) {
  Citm& c = Citm::Get();
  for (auto _ : state) benchmark::DoNotOptimize(Json::FastWriter().write(c.root));
}

void BM_StyledWriter(benchmark::State& state) {
  Citm& c = Citm::Get();
  for (auto _ : state) benchmark::DoNotOptimize(Json::StyledWriter().write(c.root));
}

// 1,000,000 members inserted through operator[] in random order: building a
// large object in code stays O(n log n).
void BM_BuildObjectRandomOrder(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < 1000000; ++i) keys.push_back("member" + std::to_string(i));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(17));
  for (auto _ : state) {
    Json::Value root(Json::objectValue);
    for (const std::string& key : keys) root[key] = 1;
    benchmark::DoNotOptimize(root.size());
  }
}

BENCHMARK(BM_ReaderParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildObjectRandomOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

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
  if (argc == 5 && std::string(argv[1]) == "--rapidjson" && std::string(argv[2]) == "--time")
    return TimeRapidJson(argv[3], std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CompareWithPeers();
  StreamLargeDocument();
  benchmark::Shutdown();
  return 0;
}
