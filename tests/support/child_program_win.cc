// Child programs on Windows: CreateProcessW with a command line quoted as the
// C runtime splits it, a Unicode environment block, and an anonymous pipe for
// standard output. Windows programs' pipes and exit codes come back under
// Wine too.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "support/child_program.h"
#include "support/utf8_text.h"

namespace kxtest {

namespace {

std::wstring WideText(const std::string& utf8) { return kxtest::Wide(utf8).str(); }

// One argument as the C runtime reads it back: quoted when it holds a blank or
// a quote, backslashes doubled where they come before a quote.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// This process's environment with `changes` set; names compare without regard
// to case, as Windows does.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* e = strings; e && *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    std::wstring name = entry.substr(0, entry.find(L'=', 1));  // "=C:=C:\" names "=C:"
    bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      return CompareStringOrdinal(name.c_str(), -1, WideText(change.first).c_str(), -1, TRUE) ==
             CSTR_EQUAL;
    });
    if (!changed) entries.push_back(entry);
  }
  if (strings) FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes)
    entries.push_back(WideText(name) + L"=" + WideText(value));
  // Windows wants the block sorted by name, without regard to case.
  auto name_of = [](const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); };
  std::sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(name_of(a).c_str(), -1, name_of(b).c_str(), -1, TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct ChildProgram::Process {
  PROCESS_INFORMATION info = {};
  HANDLE output = nullptr;
  bool ended = false;
};

ChildProgram::ChildProgram() = default;

ChildProgram::~ChildProgram() {
  if (!process_) return;
  if (process_->info.hProcess) {
    if (!process_->ended) {
      TerminateProcess(process_->info.hProcess, 1);
      WaitForSingleObject(process_->info.hProcess, 10000);
    }
    CloseHandle(process_->info.hProcess);
    CloseHandle(process_->info.hThread);
  }
  if (process_->output) CloseHandle(process_->output);
}

bool ChildProgram::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment) {
  if (argv.empty()) return false;
  process_ = std::make_unique<Process>();
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&process_->output, &write_end, &inherited, 0)) return false;
  SetHandleInformation(process_->output, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE error = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error,
                  0, TRUE, DUPLICATE_SAME_ACCESS);

  std::wstring command_line;
  for (const std::string& argument : argv)
    command_line += (command_line.empty() ? L"" : L" ") + Quoted(WideText(argument));
  std::wstring block = EnvironmentBlock(environment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write_end;
  startup.hStdError = error ? error : write_end;
  const std::wstring program = WideText(argv[0]);
  BOOL started = CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, &block[0], nullptr,
                                &startup, &process_->info);
  CloseHandle(write_end);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (error) CloseHandle(error);
  if (!started) process_->info = PROCESS_INFORMATION{};
  return started != FALSE;
}

bool ChildProgram::ReadOutput(int timeout_ms, bool until_newline, std::string* more) {
  if (!process_ || !process_->output) return true;
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    if (until_newline && more->find('\n') != std::string::npos) return true;
    DWORD available = 0;
    if (!PeekNamedPipe(process_->output, nullptr, 0, nullptr, &available, nullptr))
      return true;  // the child closed its end: the output ended
    if (available > 0) {
      char chunk[8192];
      DWORD got = 0;
      if (!ReadFile(process_->output, chunk, std::min<DWORD>(available, sizeof(chunk)), &got,
                    nullptr))
        return true;
      more->append(chunk, got);
      continue;
    }
    if (NowMs() >= deadline) return false;
    Sleep(2);
  }
}

bool ChildProgram::Wait(int timeout_ms, int* exit_code) {
  if (!process_ || !process_->info.hProcess || process_->ended) return false;
  if (WaitForSingleObject(process_->info.hProcess, static_cast<DWORD>(timeout_ms)) !=
      WAIT_OBJECT_0) {
    TerminateProcess(process_->info.hProcess, 1);
    WaitForSingleObject(process_->info.hProcess, 10000);
    process_->ended = true;
    return false;
  }
  process_->ended = true;
  DWORD code = 0;
  GetExitCodeProcess(process_->info.hProcess, &code);
  if (exit_code) *exit_code = static_cast<int>(code);
  return true;
}

}  // namespace kxtest
