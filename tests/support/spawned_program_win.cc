// Peers of the Windows build, which runs under Wine: CreateProcessW starts
// spawned_runner.py with Debian's Python, which starts the peer and reports
// through files in a job folder (their names are described in the script).
// Wine hands back neither a Linux program's standard output nor its exit
// code, and a Windows program cannot signal it, hence the files.
#include "support/spawned_program.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/scratch_folder.h"
#include "support/utf8_text.h"
#include "support/wine_paths.h"

namespace kxtest {
namespace {

namespace stdfs = std::filesystem;

const char kPython[] = "/usr/bin/python3";
const char kRunner[] = KX_SOURCE_DIR "/tests/support/spawned_runner.py";

// How long the runner may take to start the peer (Python under a busy Wine).
constexpr int kStartBoundMs = 30000;

std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const stdfs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One run of the runner: its job folder and the files it reports through.
class RunnerJob {
 public:
  // Writes the job and starts the runner; false when it cannot be started.
  bool Launch(const std::vector<std::string>& argv, const char* mode, int bound_ms, bool capture,
              PeerErrors errors, const std::string* input) {
    std::string words;
    for (const std::string& arg : argv) words += arg + '\0';
    WriteFile(folder_ / "argv", words);
    if (input) WriteFile(folder_ / "input", *input);
    const std::string unix_folder = PeerPath(folder_.path());
    const std::wstring python = WineDosPath(kPython);
    if (unix_folder.empty() || python.empty()) return false;
    const char* error_mode = errors == PeerErrors::kShown        ? "show"
                             : errors == PeerErrors::kWithOutput ? "output"
                                                                 : "discard";
    std::wstring command = L"python3";
    for (const std::string& arg : {std::string(kRunner), unix_folder, std::string(mode),
                                   std::to_string(bound_ms), std::string(capture ? "capture" : "discard"),
                                   std::string(error_mode)})
      command += L" \"" + Wide(arg).str() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(python.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return false;
    // Under Wine the handles do not follow the Linux program: the files do.
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
  }

  // Waits until `name` exists or `deadline_ms` passes; true when it exists.
  bool WaitFor(const char* name, long long deadline_ms, const char* or_name = nullptr) const {
    for (;;) {
      std::error_code ec;
      if (stdfs::exists(folder_ / name, ec)) return true;
      if (or_name && stdfs::exists(folder_ / or_name, ec)) return false;
      if (MonotonicMs() >= deadline_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The runner's report, once written ("" before).
  std::string Report() const {
    std::error_code ec;
    return stdfs::exists(folder_ / "exit", ec) ? ReadFile(folder_ / "exit") : std::string();
  }

  // Whether the report says the program ended by itself (not at the time
  // bound), and its exit code: -1 when a signal ended it.
  static bool Exited(const std::string& report, int* exit_code) {
    if (report.compare(0, 7, "signal ") == 0) {
      *exit_code = -1;
      return true;
    }
    if (report.compare(0, 7, "exited ") != 0) return false;
    *exit_code = std::atoi(report.c_str() + 7);
    return true;
  }

  bool Started() const {
    std::error_code ec;
    return stdfs::exists(folder_ / "started", ec);
  }

  // Asks the runner to end the program, giving it `grace_ms` before the kill.
  void RequestStop(int grace_ms) const {
    const stdfs::path temporary = folder_ / "stop.tmp";
    WriteFile(temporary, std::to_string(grace_ms));
    std::error_code ec;
    stdfs::rename(temporary, folder_ / "stop", ec);
  }

  stdfs::path File(const char* name) const { return folder_ / name; }

 private:
  ScratchFolder folder_{"kxpeer"};
};

}  // namespace

std::string PeerPath(const std::filesystem::path& path) { return WineUnixPath(path.wstring()); }

bool ProgramAvailable(const std::string& name) {
  RunnerJob job;
  int exit_code = -1;
  return job.Launch({name}, "which", kStartBoundMs, false, PeerErrors::kDiscarded, nullptr) &&
         job.WaitFor("exit", MonotonicMs() + kStartBoundMs) &&
         RunnerJob::Exited(job.Report(), &exit_code) && exit_code == 0;
}

SpawnedRun RunSpawned(const std::vector<std::string>& argv, const std::string& input,
                      bool capture_output, int timeout_ms, PeerErrors errors) {
  SpawnedRun run;
  RunnerJob job;
  if (!job.Launch(argv, "run", timeout_ms, capture_output, errors, &input)) return run;
  // The runner kills the program at the bound and then reports; it gets the
  // time to start and to end the program on top.
  if (!job.WaitFor("exit", MonotonicMs() + timeout_ms + 2 * kStartBoundMs)) {
    run.started = job.Started();
    job.RequestStop(0);
    return run;
  }
  const std::string report = job.Report();
  run.started = report != "unstarted";
  run.finished = RunnerJob::Exited(report, &run.exit_code);
  if (capture_output) run.output = ReadFile(job.File("output"));
  return run;
}

struct SpawnedProgram::State {
  RunnerJob job;
  bool launched = false;
  bool ended = false;
  int exit_code = -1;
};

SpawnedProgram::SpawnedProgram() : state_(new State) {}

SpawnedProgram::~SpawnedProgram() { Stop(); }

std::filesystem::path SpawnedProgram::OutputFile() const { return state_->job.File("output"); }

bool SpawnedProgram::Start(const std::vector<std::string>& argv, PeerErrors errors,
                           int lifetime_ms) {
  if (state_->launched || argv.empty()) return false;
  if (!state_->job.Launch(argv, "run", lifetime_ms, true, errors, nullptr)) return false;
  state_->launched = true;
  state_->job.WaitFor("started", MonotonicMs() + kStartBoundMs, "exit");
  if (state_->job.Started()) return true;
  state_->ended = true;  // not started, or the runner did not come up
  return false;
}

bool SpawnedProgram::WaitForExit(int ms, int* exit_code) {
  if (state_->launched && !state_->ended) {
    if (!state_->job.WaitFor("exit", MonotonicMs() + ms)) return false;
    state_->ended = true;
    if (!RunnerJob::Exited(state_->job.Report(), &state_->exit_code)) state_->exit_code = -1;
  }
  if (exit_code) *exit_code = state_->exit_code;
  return true;
}

void SpawnedProgram::Stop(int grace_ms) {
  if (WaitForExit(0)) return;
  state_->job.RequestStop(grace_ms);
  if (WaitForExit(grace_ms + kStartBoundMs)) return;
  state_->ended = true;  // the runner is gone: the folder's removal ends the program
}

}  // namespace kxtest
