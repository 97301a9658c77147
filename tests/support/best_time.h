// The best wall-clock time of several runs of a piece of work, in
// milliseconds. Header-only: the JSON oracle program, which links nothing of
// the project, uses it as well as the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>

namespace kxtest {

template <class F>
double BestMilliseconds(int repeats, F&& f) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace kxtest
