#include <windows.h>

#include <cstddef>

#include "support/memory_limit.h"

namespace kxtest {
namespace detail {

bool SetThisProcessMemoryLimit(size_t bytes) {
  // The handle is left open for the rest of the process's life.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  info.ProcessMemoryLimit = bytes;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) &&
         AssignProcessToJobObject(job, GetCurrentProcess());
}

}  // namespace detail
}  // namespace kxtest
