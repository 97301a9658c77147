// INI values against Debian's Python (configparser) on the same code-page-936
// file, in one run. Each library call reads the file again, as the profile
// functions do; the Python figure is one read-and-look-up (or read, set and
// write) per operation, timed inside the interpreter so its start-up does not
// count. Prints, after the table, peer time / library time (above 1: the
// library is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "kxkernel/kxkernel.h"

namespace {

constexpr int kSections = 50, kKeys = 20;

struct Fixture {
  std::string dir, path;
  CString file;
};

const Fixture& TheFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    std::string pattern = (std::filesystem::temp_directory_path() / "kxbench-XXXXXX").string();
    f.dir = mkdtemp(&pattern[0]) ? pattern : "/tmp";
    f.path = f.dir + "/bench.ini";
    std::ofstream out(f.path, std::ios::binary);
    out << "; \xC5\xE4\xD6\xC3\r\n";  // "; 配置"
    for (int s = 0; s < kSections; ++s) {
      out << "[Section" << s << "]\r\n";
      for (int k = 0; k < kKeys; ++k)
        out << "Key" << k << " = \xD6\xD0\xCE\xC4 value " << s << "." << k << "\r\n";  // 中文
    }
    out.close();
    std::wstring wide(f.path.begin(), f.path.end());
    f.file = CString(wide.c_str());
    return f;
  }();
  return fixture;
}

// The last key of the last section: the whole file is parsed for it.
const wchar_t* const kSection = L"section49";
const wchar_t* const kKey = L"KEY19";

void BM_Kx_ReadIniFileInfo(benchmark::State& state) {
  const Fixture& f = TheFixture();
  CString value;
  for (auto _ : state) {
    if (!KxKernel::Fun::ReadIniFileInfo(kSection, kKey, value, f.file)) state.SkipWithError("read");
    benchmark::DoNotOptimize(value.GetString());
  }
}

void BM_Kx_WriteIniFileInfo(benchmark::State& state) {
  const Fixture& f = TheFixture();
  int i = 0;
  for (auto _ : state) {
    std::wstring v = std::to_wstring(i++ & 1);
    if (!KxKernel::Fun::WriteIniFileInfo(L"Section25", L"Key10", v.c_str(), f.file))
      state.SkipWithError("write");
  }
}

BENCHMARK(BM_Kx_ReadIniFileInfo);
BENCHMARK(BM_Kx_WriteIniFileInfo);

// Nanoseconds per operation of Python's configparser, or a negative number.
double PythonNanoseconds(const std::string& operation) {
  const Fixture& f = TheFixture();
  const std::string script =
      "import configparser,time\n"
      "p='" + f.path + "'\n"
      "def read():\n"
      "  c=configparser.ConfigParser(interpolation=None)\n"
      "  c.read(p,encoding='cp936')\n"
      "  return c.get('Section49','key19')\n"
      "def write():\n"
      "  c=configparser.ConfigParser(interpolation=None)\n"
      "  c.read(p,encoding='cp936')\n"
      "  c.set('Section25','key10','1')\n"
      "  with open(p,'w',encoding='cp936') as o: c.write(o)\n"
      "op=" + operation + "\n"
      "op()\n"
      "n=200\n"
      "t=time.perf_counter()\n"
      "for _ in range(n): op()\n"
      "print((time.perf_counter()-t)/n*1e9)\n";
  const std::string script_path = f.dir + "/peer.py";
  std::ofstream(script_path) << script;
  // A fixed command: the interpreter's path and a script path of our own making.
  const std::string command = "/usr/bin/python3 " + script_path;
  double ns = -1;
  if (!kxbench::ReadNumber(command, &ns)) ns = -1;
  return ns;
}

// Nanoseconds per iteration of a library benchmark, or -1 when it did not run.
double LibraryNanoseconds(const kxbench::RunCollector& runs, const std::string& name) {
  const benchmark::BenchmarkReporter::Run* run = runs.Find(name);
  return run == nullptr ? -1 : run->GetAdjustedRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kxbench::RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The library's writes leave Section25/Key10 as "0" or "1"; the peer's writes
  // come after every library figure is taken.
  const double read_peer = PythonNanoseconds("read");
  const double write_peer = PythonNanoseconds("write");
  const double read_lib = LibraryNanoseconds(reporter, "BM_Kx_ReadIniFileInfo");
  const double write_lib = LibraryNanoseconds(reporter, "BM_Kx_WriteIniFileInfo");
  std::printf("\nINI file: %d sections x %d keys, code page 936\n", kSections, kKeys);
  std::printf("%-34s %12s %12s %8s\n", "operation", "library ns", "python ns", "ratio");
  if (read_lib > 0 && read_peer > 0)
    std::printf("%-34s %12.0f %12.0f %8.2f\n", "read last key (file read each time)", read_lib,
                read_peer, read_peer / read_lib);
  if (write_lib > 0 && write_peer > 0)
    std::printf("%-34s %12.0f %12.0f %8.2f\n", "write one value (whole file)", write_lib,
                write_peer, write_peer / write_lib);
  std::error_code ignored;
  std::filesystem::remove_all(TheFixture().dir, ignored);
  return 0;
}
