// Helpers the benchmark programs share (header-only, so every
// bench/<topic>_bench.cc program can include it without a build change):
//
//   RunCollector    a console reporter that prints the usual table and keeps
//                   every run, so that a program can print its peer / library
//                   ratios after the table;
//   PeakResidentKiB the peak resident memory of this process so far;
//   ReadNumber      runs a peer command and reads the number it prints;
//   SecondsSince    wall-clock seconds since a steady-clock instant;
//   LibraryPath     a system path in the library's form ('\' separators).
//
// Benchmarks run on the threads Google Benchmark chooses, but the reporter is
// called on the main thread only; the other helpers keep no state.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/win32/codepage.h"

namespace kxbench {

class RunCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    runs_.insert(runs_.end(), runs.begin(), runs.end());
    ConsoleReporter::ReportRuns(runs);
  }

  // The last run that `match` accepts, in the order the runs were reported;
  // null when there is none.
  template <class Match>
  const Run* FindLast(Match match) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
      if (match(*it)) return &*it;
    return nullptr;
  }

  // The last run reported under its full name ("BM_Copy/real_time/threads:4",
  // or "BM_Copy_median" for an aggregate); null when there is none.
  const Run* Find(const std::string& name) const {
    return FindLast([&name](const Run& run) { return run.benchmark_name() == name; });
  }

  // Adjusted real time of `numerator` over that of `denominator` (peer over
  // library for a speed ratio); false when either run is missing or the
  // denominator's time is not positive.
  static bool RealTimeRatio(const Run* numerator, const Run* denominator, double* ratio) {
    if (numerator == nullptr || denominator == nullptr || denominator->GetAdjustedRealTime() <= 0)
      return false;
    *ratio = numerator->GetAdjustedRealTime() / denominator->GetAdjustedRealTime();
    return true;
  }

 private:
  std::vector<Run> runs_;
};

// Peak resident memory of this process so far, in KiB.
inline long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `command` (a fixed command line of the program's own making) and reads
// the first number it prints; false when it cannot be started or prints none.
inline bool ReadNumber(const std::string& command, double* value) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  bool read = std::fscanf(pipe, "%lf", value) == 1;
  pclose(pipe);
  return read;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A system path (UTF-8, '/') as the library takes it ('\' separators).
inline CString LibraryPath(const std::filesystem::path& path) {
  const std::string utf8 = path.string();
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], n);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return CString(wide);
}

}  // namespace kxbench
