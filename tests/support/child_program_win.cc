// Child programs of the Windows build, started and watched with the Win32
// process calls: Windows children, whose handles, output and exit codes Wine
// gives back as Windows does.
#include <windows.h>

#include <vector>

#include "support/child_program.h"
#include "support/utf8_text.h"

namespace kxtest {
namespace {

// One argument of a command line, quoted so that the C runtime's parser
// gives it back unchanged (backslashes count only before a quote).
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument has to be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      // Backslashes at the end are doubled, since the closing quote follows them: one becomes two,
      // and the parser reads them as one backslash and then a real closing quote.
      out.append(backslashes * 2, L'\\');
      break;
    }
    // Before a quote, n backslashes become 2n + 1, the extra one escaping the quote, so one
    // backslash and a quote turn into three and a quote. Before other characters they stay as they
    // are.
    out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += arg[i];
  }
  return out + L"\"";
}

// This process's environment block with `variables` put in.
std::wstring EnvironmentWith(const std::map<std::string, std::string>& variables) {
  std::wstring block;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
      std::wstring text = entry;
      // The search starts at 1 because Windows keeps entries whose name itself begins with an
      // equals sign, such as "=C:"; from 0 their name would come out empty.
      const std::wstring name = text.substr(0, text.find(L'=', 1));
      if (!variables.count(std::string(name.begin(), name.end()))) block += text + L'\0';
    }
    FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : variables)
    block += Wide(name).str() + L'=' + Wide(value).str() + L'\0';
  // Each entry ends in a null, and one more null ends the block.
  return block + L'\0';
}

}  // namespace

struct ChildProgram::State {
  PROCESS_INFORMATION process = {};
  bool ended = false;
  int exit_code = -1;
};

std::string ThisProgram() {
  std::wstring self(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
  // A return value equal to the buffer size means that the path was cut off, so it counts as not
  // found.
  if (n == 0 || n >= self.size()) return std::string();
  self.resize(n);
  return std::filesystem::path(self).u8string();
}

ChildProgram::ChildProgram() : state_(new State) {}

ChildProgram::~ChildProgram() {
  // A successful `Wait` closes the process handle and nulls it, so the close below acts only when
  // the child could not be waited for.
  if (state_->process.hProcess && !Wait(0)) {
    TerminateProcess(state_->process.hProcess, 1);
    Wait(60000);
  }
  if (state_->process.hProcess) CloseHandle(state_->process.hProcess);
}

bool ChildProgram::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& variables,
                         const std::filesystem::path& output) {
  // The handle is null again after a finished `Wait`, so `ended` is needed as well to refuse a
  // second start.
  if (state_->process.hProcess || state_->ended) return false;
  std::wstring application = Wide(program).str();
  for (wchar_t& c : application) {
    if (c == L'/') c = L'\\';
  }
  std::wstring command = Quoted(application);
  for (const std::string& arg : args) command += L" " + Quoted(Wide(arg).str());
  std::wstring environment = EnvironmentWith(variables);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    // The handle must be inheritable, or the child could not write to it.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  // The command line is passed as a writable buffer, since `CreateProcessW` may modify it. Handles
  // are inherited only when the output is redirected.
  const BOOL started = CreateProcessW(application.c_str(), &command[0], nullptr, nullptr,
                                      out != INVALID_HANDLE_VALUE, CREATE_UNICODE_ENVIRONMENT,
                                      &environment[0], nullptr, &startup, &state_->process);
  // The child holds its own copy, so the parent's is closed on success and failure alike.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) {
    state_->process = {};
    return false;
  }
  CloseHandle(state_->process.hThread);
  state_->process.hThread = nullptr;
  return true;
}

unsigned long ChildProgram::Id() const { return state_->process.dwProcessId; }

bool ChildProgram::Wait(int ms, int* exit_code) {
  if (state_->process.hProcess && !state_->ended) {
    // A timeout leaves the state unchanged, so the caller can wait again.
    if (WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
      return false;
    DWORD code = 0;
    state_->ended = true;
    state_->exit_code = GetExitCodeProcess(state_->process.hProcess, &code)
                            ? static_cast<int>(code) : -1;
    // The id stays taken while a handle is open: closed here, it is free.
    CloseHandle(state_->process.hProcess);
    // Marks the handle as closed, so the destructor neither waits on it nor closes it twice.
    state_->process.hProcess = nullptr;
  }
  if (exit_code) *exit_code = state_->exit_code;
  return true;
}

}  // namespace kxtest
