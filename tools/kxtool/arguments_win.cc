/*
 * Splits the wide command line and converts what follows the program's name to UTF-8, falling back
 * to argv when the split fails.
 */
#include <windows.h>
#include <shellapi.h>

#include "arguments.h"

namespace kxtool {

Args CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return Args(argv + 1, argv + argc);
  Args args;
  for (int i = 1; i < count; ++i) {
    // Length -1 makes the count include the terminating null.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], n, nullptr, nullptr);
    text.resize(text.size() - 1);  // the terminator
    args.push_back(text);
  }
  LocalFree(wide);
  return args;
}

}  // namespace kxtool
