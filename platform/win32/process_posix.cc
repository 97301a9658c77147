// Process ids from the numeric entries of /proc.
#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>

#include "file_common_posix.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/process.h"

// Ids come in readdir order. A count that fills the whole buffer can mean the list was cut short,
// so a caller that needs them all retries with a larger one.
BOOL EnumProcesses(DWORD* ids, DWORD size_in_bytes, DWORD* bytes_returned) {
  if (!ids || !bytes_returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DIR* dir = opendir("/proc");
  if (!dir) {
    SetLastError(kx::detail::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  // A partial slot at the end is dropped: 10 bytes hold 2 ids.
  const DWORD capacity = size_in_bytes / sizeof(DWORD);
  DWORD count = 0;
  while (count < capacity) {
    struct dirent* entry = readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    unsigned long id = std::strtoul(name, &end, 10);
    // A name must be digits to its end, so "12ab" is skipped.
    if (*end != '\0' || id > 0xFFFFFFFFul) continue;
    ids[count++] = static_cast<DWORD>(id);
  }
  closedir(dir);
  *bytes_returned = count * static_cast<DWORD>(sizeof(DWORD));
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
