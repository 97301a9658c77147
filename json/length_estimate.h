// How long a writer's whole text will be, estimated from what its open
// containers wrote so far, so that the text builder can grow its string once
// to about that length instead of doubling (every doubling copies the text,
// and in a fresh process faults in pages the final text does not need).
#pragma once

#include <cstddef>
#include <type_traits>

#include "json/text_builder.h"
#include "kxkernel/json/value.h"

namespace Json {
namespace detail {

// The text's length so far, where an open container's start is noted for
// the estimate: only the string's builder takes an estimate; other sinks
// (a stream, a counter) read 0.
template <class Sink>
size_t LengthForEstimate(const Sink& sink) {
  if constexpr (std::is_same_v<Sink, TextBuilder>)
    return sink.length();
  else
    return 0;
}

// `levels` open containers, outermost first; levelAt(i) gives the i-th, with
// `start` (the text's length where it opened), `count` (its stored
// elements) and `begun` (the elements begun so far). `written` is the text's
// length now. The innermost container that began an element is scaled from
// its elements so far to all of them; outwards, each container's length is
// that of its elements before the open one, the open one's estimate, and the
// elements still to come at the average length of those before (or of the
// open one when none came before).
template <class LevelAt>
size_t EstimateWholeLength(size_t written, size_t levels, LevelAt levelAt) {
  while (levels > 1 && levelAt(levels - 1).begun == 0) --levels;  // opened, nothing in it yet
  double inner = 0;
  size_t innerStart = written;
  for (size_t i = levels; i-- > 0;) {
    const auto& open = levelAt(i);
    const double after = open.count > open.begun ? double(open.count - open.begun) : 0;
    if (i + 1 == levels) {
      const double so = double(written - open.start);
      inner = open.begun > 0 ? so + after * so / open.begun : so;
    } else {
      const double before = double(innerStart - open.start);
      const Value::UInt done = open.begun - 1;
      inner = before + inner + after * (done > 0 ? before / done : inner);
    }
    innerStart = open.start;
  }
  return innerStart + size_t(inner);
}

}  // namespace detail
}  // namespace Json
