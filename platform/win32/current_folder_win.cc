// The current folder from GetCurrentDirectoryW.
#include <vector>

#include "win32/current_folder.h"

namespace kx {
namespace detail {

// The first call only asks for the size, which counts the closing null, while the second returns
// the length without it.
CString CurrentFolder() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return CString();
  std::vector<wchar_t> buffer(needed);
  DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  // If the folder changed to a longer one between the calls, length reaches needed, and an empty
  // path is returned.
  if (length == 0 || length >= needed) return CString();
  return CString(buffer.data(), static_cast<int>(length));
}

bool IsAbsolutePath(const CString& path) {
  int n = path.GetLength();
  if (n >= 2 && path[0] == L'\\' && path[1] == L'\\') return true;  // \\server\share
  // "C:\x" passes, but "C:x" and "\x" fail because they still depend on the current drive or
  // folder.
  return n >= 3 && path[1] == L':' && path[2] == L'\\';
}

}  // namespace detail
}  // namespace kx
