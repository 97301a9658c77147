// The child test program of the Windows build: this module's file again,
// started and watched with the Win32 process calls (a Windows child, whose
// handle and exit code Wine gives back as Windows does).
#include <windows.h>

#include <vector>

#include "support/child_test_program.h"

namespace kxtest {

struct ChildTestProgram::State {
  PROCESS_INFORMATION process = {};
  bool ended = false;
  int exit_code = -1;
};

ChildTestProgram::ChildTestProgram() : state_(new State) {}

ChildTestProgram::~ChildTestProgram() {
  if (!state_->process.hProcess) return;
  if (!Wait(0)) {
    TerminateProcess(state_->process.hProcess, 1);
    Wait(60000);
  }
  if (state_->process.hProcess) CloseHandle(state_->process.hProcess);
}

bool ChildTestProgram::Start(const std::string& test_name,
                             const std::map<std::string, std::string>& variables) {
  if (state_->process.hProcess) return false;
  std::wstring self(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
  if (n == 0 || n >= self.size()) return false;
  self.resize(n);
  // This process's environment without the variables given, then those.
  std::wstring block;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
      std::wstring text = entry;
      const std::wstring name = text.substr(0, text.find(L'=', 1));
      if (!variables.count(std::string(name.begin(), name.end()))) block += text + L'\0';
    }
    FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : variables) {
    // Names are ASCII; values are turned from UTF-8.
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(
                          CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), &wide[0],
                        static_cast<int>(wide.size()));
    block += std::wstring(name.begin(), name.end()) + L'=' + wide + L'\0';
  }
  block += L'\0';
  std::wstring command =
      L"\"" + self + L"\" --gtest_filter=" + std::wstring(test_name.begin(), test_name.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessW(self.c_str(), &command[0], nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, &block[0], nullptr, &startup,
                      &state_->process)) {
    state_->process = {};
    return false;
  }
  CloseHandle(state_->process.hThread);
  state_->process.hThread = nullptr;
  return true;
}

unsigned long ChildTestProgram::Id() const { return state_->process.dwProcessId; }

bool ChildTestProgram::Wait(int ms, int* exit_code) {
  if (state_->process.hProcess && !state_->ended) {
    if (WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
      return false;
    DWORD code = 0;
    state_->ended = true;
    state_->exit_code = GetExitCodeProcess(state_->process.hProcess, &code)
                            ? static_cast<int>(code) : -1;
    // The id stays taken while a handle is open: closed here, it is free.
    CloseHandle(state_->process.hProcess);
    state_->process.hProcess = nullptr;
  }
  if (exit_code) *exit_code = state_->exit_code;
  return true;
}

}  // namespace kxtest
