// The current folder from getcwd, in the library's '\' form.
#include <unistd.h>

#include <climits>

#include "win32/current_folder.h"
#include "win32/system_path.h"

namespace kx {
namespace detail {

CString CurrentFolder() {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof(cwd))) return CString();
  return CString(FromSystemPath(cwd).c_str());
}

bool IsAbsolutePath(const CString& path) { return !path.IsEmpty() && path[0] == L'\\'; }

}  // namespace detail
}  // namespace kx
