// Catching the library's exceptions in tests. They are thrown by pointer and
// the catcher must Delete() them; Caught() does the catching and hands the
// exception back in a handle that deletes it, so a test can assert on its
// fields without a try block of its own and without leaking it on failure.
#pragma once

#include <memory>
#include <utility>

#include "kxkernel/afx/exceptions.h"

namespace kxtest {

struct ExceptionDelete {
  void operator()(CException* e) const { e->Delete(); }
};

template <class E>
using CaughtPtr = std::unique_ptr<E, ExceptionDelete>;

// Runs `call`; returns the E it raised, or null when it raised none. Other
// exceptions pass through (and fail the test).
template <class E, class F>
CaughtPtr<E> Caught(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (E* e) {
    return CaughtPtr<E>(e);
  }
  return nullptr;
}

}  // namespace kxtest
