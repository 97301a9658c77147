// The timing procedure every side of the JSON benchmark runs: parsing, the
// compact and the indented writer over one document, each the best of
// `repeats` runs, then the heap bytes that one parsed tree holds. It prints
// "parse_ms compact_ms indented_ms tree_bytes". Header-only: the jsoncpp
// oracle program, which links nothing of the project, uses it as well.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "best_time.h"
#include "heap_in_use.h"

namespace kxtest {

// `parse(text, tree)` returns whether it succeeded; `compact(tree)` and
// `indented(tree)` return the length of the text they wrote. Releasing the
// previous tree counts as part of each parse. Returns 0, or 1 when nothing
// was written.
template <class Tree, class Parse, class Compact, class Indented>
int PrintJsonTimes(const std::string& text, int repeats, Parse parse, Compact compact,
                   Indented indented) {
  auto root = std::make_unique<Tree>();
  size_t sink = 0;
  double parseMs = BestMilliseconds(repeats, [&] {
    auto fresh = std::make_unique<Tree>();
    if (!parse(text, *fresh)) std::fprintf(stderr, "parse failed\n");
    root = std::move(fresh);
  });
  double compactMs = BestMilliseconds(repeats, [&] { sink += compact(*root); });
  double indentedMs = BestMilliseconds(repeats, [&] { sink += indented(*root); });
  root.reset();
  size_t before = HeapInUse();
  auto tree = std::make_unique<Tree>();
  parse(text, *tree);
  size_t treeBytes = HeapInUse() - before;
  std::printf("%.3f %.3f %.3f %zu\n", parseMs, compactMs, indentedMs, treeBytes);
  return sink == 0 ? 1 : 0;
}

}  // namespace kxtest
