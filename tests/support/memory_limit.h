// Holds the calling process to a bound on its memory, the system's way: an
// address-space limit (RLIMIT_AS) on Linux, a job object with a
// process-memory limit on Windows. For child test programs that must run out
// of memory; the limit stays for the rest of the process's life.
#pragma once

#include <cstddef>

namespace kxtest {

// Sets the bound to `bytes` and checks it: true when an allocation of twice
// `bytes` then fails. False when the bound could not be set or does not
// hold (Wine accepts a job's memory limit but does not enforce it).
bool LimitThisProcessMemory(size_t bytes);

namespace detail {
// The system's part (memory_limit_posix.cc, memory_limit_win.cc): sets the
// bound; false when the system refuses it.
bool SetThisProcessMemoryLimit(size_t bytes);
}  // namespace detail

}  // namespace kxtest
