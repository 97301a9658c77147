// KXERROR: the bytes of a line, the location rules, the failures, and many
// writers in threads and processes at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/paths.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/file.h"
#include "support/child_program.h"
#include "support/files_peer.h"
#include "support/files_temp_dir.h"
#include "support/small_tmpfs.h"
#include "support/wine.h"

namespace {

using kxtest::FilesTempDir;

std::string TimePrefix(const SYSTEMTIME& t) {
  return std::to_string(t.wYear) + "." + std::to_string(t.wMonth) + "." + std::to_string(t.wDay) +
         " " + std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" +
         std::to_string(t.wSecond);
}

bool SameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) { return TimePrefix(a) == TimePrefix(b); }

// Each test logs into its own scratch folder and restores the default after.
class ErrorLog : public ::testing::Test {
 protected:
  void SetUp() override { KXERROR::SetErrorLogDir(dir_.Lib()); }
  void TearDown() override {
    KXERROR::SetErrorLogDir(L"");
    KXERROR::SetErrorLogFileName(L"error.log");
  }
  // Calls `log` until it ran within one second of the clock, and gives the
  // bytes it added and the time prefix that the line must carry.
  template <class Log>
  std::pair<std::string, std::string> LogWithinOneSecond(Log log) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string before = dir_.Read("error.log");
      SYSTEMTIME t0, t1;
      GetLocalTime(&t0);
      EXPECT_EQ(log(), 1);
      GetLocalTime(&t1);
      std::string after = dir_.Read("error.log");
      if (SameSecond(t0, t1)) return {after.substr(before.size()), TimePrefix(t0)};
    }
    ADD_FAILURE() << "the clock kept changing second";
    return {};
  }
  FilesTempDir dir_;
};

struct StyleRow {
  const char* what;
  int style;  // -1: the two-argument form
  std::string before, after;
};

TEST_F(ErrorLog, LineBytesForEachStyle) {
  const StyleRow rows[] = {
      {"two-argument form", -1, "", ""}, {"Plain", 0, "", ""},  {"BlockBegin", 1, "{", ""},
      {"BlockEnd", 2, "", "}"},          {"both", 3, "{", "}"}, {"other bits ignored", 7, "{", "}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto [bytes, prefix] = LogWithinOneSecond([&] {
      return row.style < 0
                 ? KXERROR::PrintInfo(L"abc", 5)
                 : KXERROR::PrintInfo(L"abc", 5, static_cast<KXERROR::ErrorStyle>(row.style));
    });
    EXPECT_EQ(bytes, row.before + prefix + "...abc,5" + row.after + " \r\n");
  }
}

TEST_F(ErrorLog, MessageInTheAnsiCodePageWithDefaultCharacters) {
  ASSERT_EQ(GetACP(), 936u);
  // 中 is in code page 936; the emoji is not, and as two UTF-16 units it
  // becomes two default characters.
  auto [bytes, prefix] = LogWithinOneSecond(
      [] { return KXERROR::PrintInfo(L"中\U0001F600x", 4294967295ul, KXERROR::Plain); });
  EXPECT_EQ(bytes, prefix + "...\xD6\xD0??x,4294967295 \r\n");
}

TEST_F(ErrorLog, AppendsAfterWhatIsThere) {
  dir_.Write("error.log", "earlier line\r\n");
  EXPECT_EQ(KXERROR::PrintInfo(L"one", 1), 1);
  EXPECT_EQ(KXERROR::PrintInfo(L"two", 2), 1);
  std::string text = dir_.Read("error.log");
  EXPECT_EQ(text.rfind("earlier line\r\n", 0), 0u);
  EXPECT_NE(text.find("...one,1 \r\n"), std::string::npos);
  EXPECT_LT(text.find("...one,1"), text.find("...two,2"));
}

TEST_F(ErrorLog, FileNameSetterAndFolderPath) {
  KXERROR::SetErrorLogFileName(L"other.log");
  EXPECT_EQ(KXERROR::PrintInfo(L"m", 0), 1);
  EXPECT_TRUE(dir_.Exists("other.log"));
  EXPECT_FALSE(dir_.Exists("error.log"));
  EXPECT_EQ(KXERROR::GetErrorFilePath(), dir_.Lib() + L"\\");
  KXERROR::SetErrorLogDir(dir_.Lib() + L"\\");
  EXPECT_EQ(KXERROR::GetErrorFilePath(), dir_.Lib() + L"\\\\");
}

TEST_F(ErrorLog, DefaultFolderIsTheLibrarys) {
  KXERROR::SetErrorLogDir(L"");
  CString expected = KxKernel::Fun::GetAppPath() + L"\\";
  EXPECT_EQ(KXERROR::GetErrorFilePath(), expected);
  // Log to a file of our own beside the library, then remove it.
  KXERROR::SetErrorLogFileName(L"kxtest_files_default.log");
  EXPECT_EQ(KXERROR::PrintInfo(L"beside the library", 9), 1);
  std::string sys = kxtest::Utf8(expected + L"kxtest_files_default.log");
  for (char& c : sys)
    if (c == '\\') c = '/';
  std::stringstream text;
  {
    // Closed before the removal: Windows removes no file that is open.
    std::ifstream in(std::filesystem::u8path(sys), std::ios::binary);
    text << in.rdbuf();
  }
  EXPECT_NE(text.str().find("...beside the library,9 \r\n"), std::string::npos);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::remove(std::filesystem::u8path(sys), ec)) << ec.message();
}

// The line's ANSI buffer is released under this unit's name in the registry,
// and no block stays registered.
TEST_F(ErrorLog, ReleasesTheLineBufferUnderItsUnit) {
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  EXPECT_EQ(KXERROR::PrintInfo(L"registered", 1), 1);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live);
  EXPECT_NE(CKxMemoryManager::Instance()->GetLastRemoval().file.find("kxdebug"),
            std::string::npos)
      << CKxMemoryManager::Instance()->GetLastRemoval().file;
}

TEST_F(ErrorLog, FailuresWriteNothing) {
  std::filesystem::create_directory(dir_.Sys("error.log.d"));
  dir_.WriteReadOnly("ro.log", "kept");
  struct Row {
    const char* what;
    CString dir, name;
    const char* wine_deviation = nullptr;  // why Wine gives another result
  } rows[] = {
      {"missing folder", dir_.Lib("missing"), L"error.log"},
      {"folder in place of the file", dir_.Lib(), L"error.log.d"},
      {"read-only file", dir_.Lib(), L"ro.log",
       kxtest::WhenWineRunsAsRoot("Wine opens a read-only file for writing for root")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (kxtest::SkipUnderWine(row.what, row.wine_deviation)) continue;
    KXERROR::SetErrorLogDir(row.dir);
    KXERROR::SetErrorLogFileName(row.name);
    EXPECT_EQ(KXERROR::PrintInfo(L"lost", 1), 0);
  }
  EXPECT_FALSE(dir_.Exists("missing"));
  if (!kxtest::WhenWineRunsAsRoot("")) {
    EXPECT_EQ(dir_.Read("ro.log"), "kept");
  }
}

// A write that fails gives 0, never an exception, and leaves no part of the
// line: on a full device, and on a full disk where a few bytes of the line
// would still fit into the log's last page.
TEST_F(ErrorLog, FullDiskGivesZeroAndNoTornLine) {
  if (!kxtest::kWindowsBuild) {  // a Linux device
    KXERROR::SetErrorLogDir(L"\\dev");
    KXERROR::SetErrorLogFileName(L"full");
    EXPECT_EQ(KXERROR::PrintInfo(L"no room", 1), 0) << "/dev/full";
  }

  struct Row {
    const char* what;
    bool exists;
    size_t size;
  } rows[] = {
      {"ten bytes left in the last page", true, 2 * 4096 - 10},
      {"an empty log", true, 0},
      {"no log yet", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kxtest::SmallTmpfs disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.SkipReason();
    std::string previous(row.size, 'p');
    if (row.exists) disk.dir().Write("error.log", previous);
    disk.LeaveFree(0);
    KXERROR::SetErrorLogDir(disk.dir().Lib());
    KXERROR::SetErrorLogFileName(L"error.log");
    EXPECT_EQ(KXERROR::PrintInfo(L"a line that does not fit", 7, KXERROR::BlockEnd), 0);
    EXPECT_TRUE(disk.dir().Read("error.log") == previous) << "the log changed";
  }
}

TEST_F(ErrorLog, WaitsBrieflyForAnotherProcessThenGivesUp) {
  dir_.Write("error.log", "");
  {
    // Held for a moment: the call waits and writes.
    kxtest::FileLockPeer peer(dir_.Sys("error.log"), true, 200);
    ASSERT_TRUE(peer.Start());
    EXPECT_EQ(KXERROR::PrintInfo(L"after the wait", 1), 1);
  }
  EXPECT_NE(dir_.Read("error.log").find("...after the wait,1"), std::string::npos);
  {
    // Held far longer than the bound: 0 while the peer still holds it (had
    // the call waited for the release it would have written).
    kxtest::FileLockPeer peer(dir_.Sys("error.log"), true, 3000);
    ASSERT_TRUE(peer.Start());
    EXPECT_EQ(KXERROR::PrintInfo(L"given up", 2), 0);
  }
  EXPECT_EQ(dir_.Read("error.log").find("given up"), std::string::npos);
}

// The folder changes while other threads log: each line lands whole in one of
// the two folders, none is lost.
TEST_F(ErrorLog, LocationChangesWhileThreadsLog) {
  FilesTempDir other;
  const int kThreads = 4, kLines = 500;
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    for (bool flip = false; !done; flip = !flip)
      KXERROR::SetErrorLogDir(flip ? other.Lib() : dir_.Lib());
  });
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < kLines; ++i)
        if (KXERROR::PrintInfo(L"moving target", static_cast<unsigned long>(i)) != 1) ++failures;
    });
  for (auto& writer : writers) writer.join();
  done = true;
  switcher.join();
  EXPECT_EQ(failures, 0);
  size_t lines = 0;
  for (const std::string& text : {dir_.Read("error.log"), other.Read("error.log")}) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_NE(line.find("...moving target,"), std::string::npos) << line;
      ++lines;
    }
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

// The other processes' part of the test below: this program again, told
// through its environment where to log and under which number.
const char kChildFolderVariable[] = "KX_ERROR_LOG_CHILD_FOLDER";
const char kChildNumberVariable[] = "KX_ERROR_LOG_CHILD_NUMBER";
const int kChildLines = 5000;

std::wstring LineName(wchar_t kind, int writer, int line) {
  return kind + std::to_wstring(writer) + L"-" + std::to_wstring(line);
}

TEST(ErrorLogChild, WritesItsLines) {
  const char* folder = std::getenv(kChildFolderVariable);
  const char* number = std::getenv(kChildNumberVariable);
  if (!folder || !number) GTEST_SKIP() << "runs only as a child of the test below";
  KXERROR::SetErrorLogDir(kxtest::Wide(folder));
  int failures = 0;
  for (int i = 0; i < kChildLines; ++i)
    failures += KXERROR::PrintInfo(LineName(L'p', std::atoi(number), i).c_str(),
                                   static_cast<unsigned long>(i)) == 1 ? 0 : 1;
  EXPECT_EQ(failures, 0);
}

// 16 threads here and 4 processes, 5,000 lines each, into one new log: every
// line arrives once and whole.
TEST_F(ErrorLog, ConcurrentThreadsAndProcessesLoseNoLine) {
  const int kLines = kChildLines, kThreads = 16, kProcesses = 4;
  std::vector<kxtest::ChildProgram> children(kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    ASSERT_TRUE(children[p].StartTest("ErrorLogChild.WritesItsLines",
                                  {{kChildFolderVariable, kxtest::Utf8(dir_.Lib())},
                                   {kChildNumberVariable, std::to_string(p)}}));
  }
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kLines; ++i)
        failures[t] += KXERROR::PrintInfo(LineName(L't', t, i).c_str(),
                                          static_cast<unsigned long>(i), KXERROR::BlockBegin) == 1
                           ? 0
                           : 1;
    });
  }
  for (auto& thread : threads) thread.join();
  for (kxtest::ChildProgram& child : children) {
    int exit_code = -1;
    EXPECT_TRUE(child.Wait(300000, &exit_code));
    EXPECT_EQ(exit_code, 0) << "a child process lost lines";
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  std::istringstream log(dir_.Read("error.log"));
  std::map<std::string, int> seen;
  std::string line;
  size_t torn = 0;
  while (std::getline(log, line)) {
    // A whole line: [{]date time...NAME,CODE \r
    size_t dots = line.find("...");
    size_t comma = line.rfind(',');
    if (dots == std::string::npos || comma == std::string::npos || line.size() < 2 ||
        line.compare(line.size() - 2, 2, " \r") != 0) {
      ++torn;
      continue;
    }
    std::string name = line.substr(dots + 3, comma - dots - 3);
    std::string code = line.substr(comma + 1, line.size() - 2 - comma - 1);
    if (name.substr(name.find('-') + 1) != code) ++torn;
    if ((name[0] == 't') != (line[0] == '{')) ++torn;
    ++seen[name];
  }
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(seen.size(), static_cast<size_t>((kThreads + kProcesses) * kLines));
  int repeated = 0;
  for (const auto& entry : seen) repeated += entry.second != 1;
  EXPECT_EQ(repeated, 0);
}

}  // namespace
