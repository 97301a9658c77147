// Python is a Linux program beside the Windows test: CreateProcessW under Wine
// starts it, with paths of the Linux side. Its process cannot be waited for.
#include <windows.h>

#include "support/python_peer.h"
#include "support/tls_recording_peer.h"

namespace kxtest {

long long StartPython(const std::string& script, const std::vector<std::string>& args) {
  auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  std::wstring command = L"python3 \"" + wide(script) + L"\"";
  for (const std::string& arg : args) command += L" \"" + wide(arg) + L"\"";
  std::wstring application = L"Z:" + wide(kPython);
  for (wchar_t& c : application) {
    if (c == L'/') c = L'\\';
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return -1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

void WaitForPython(long long, int) {}

std::string LinuxPath(const std::filesystem::path& path) {
  // Wine's own export names the Linux file behind a path of the prefix.
  using Converter = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Converter>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return std::string();
  char* name = convert(path.wstring().c_str());
  if (!name) return std::string();
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

}  // namespace kxtest
