// CZipFileManager: the message boxes, the error-log line, the retries of
// files that cannot be opened yet, and the folder-containment refusal.
#include "kxkernel/zip/zip_file_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kxkernel/afx/file.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/win32/codepage.h"
#include "support/message_box_capture.h"
#include "support/spawned_program.h"
#include "support/wine.h"
#include "support/zip_fixtures.h"

namespace {

using namespace kxtest_zip;  // NOLINT: the fixtures of this folder

std::vector<std::string> EntryNames(const stdfs::path& archive) {
  CommandResult r = RunPython(
      "import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    n = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('cp936')\n"
      "    print(n)\n",
      {kxtest::PeerPath(archive)});
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> out;
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    out.push_back(r.output.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

template <class E, class F>
bool Raises(F call) {
  try {
    call();
  } catch (E* e) {
    e->Delete();
    return true;
  }
  return false;
}

class ZipFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { KXERROR::SetErrorLogDir(CString(LibPath(log_dir_.path()).c_str())); }
  void TearDown() override { KXERROR::SetErrorLogDir(CString()); }
  std::wstring Lib(const std::string& relative) const { return LibPath(dir_ / relative); }
  stdfs::path Path(const std::string& relative) const { return dir_ / relative; }
  // The error log as wide text (it is written in the ANSI code page).
  std::wstring LogText() const {
    std::string bytes = ReadFile(log_dir_ / "error.log");
    if (bytes.empty()) return std::wstring();
    int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
    return out;
  }

  ScratchFolder dir_;
  ScratchFolder log_dir_;
  kxtest::MessageBoxCapture messages_;
  CZipFileManager manager_;
};

TEST_F(ZipFileManagerTest, ZipFilesNamesEntriesByFileNameInListOrder) {
  WriteFile(Path("a/one.txt"), "one");
  WriteFile(Path("b/two.dat"), "two, a little longer");
  WriteFile(Path("c/one.txt"), "the other one");
  WriteFile(Path("out.zip"), "an older file at the archive path");
  CStringArray files;
  for (const char* f : {"a/one.txt", "b/two.dat", "c/one.txt"}) files.Add(Lib(f).c_str());
  EXPECT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), files, 0, 1), 1);
  EXPECT_EQ(EntryNames(Path("out.zip")),
            (std::vector<std::string>{"one.txt", "two.dat", "one.txt"}));
  EXPECT_TRUE(messages_.texts().empty());
  CommandResult unzip = RunTool({"unzip", "-t", kxtest::PeerPath(Path("out.zip"))});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
}

TEST_F(ZipFileManagerTest, ZipFilesNamesTheEntryWithoutItsFolderWhateverTheSeparator) {
  WriteFile(Path("in/name.txt"), "the file");
  std::wstring slashed = Lib("in/name.txt");
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  struct Row {
    const char* what;
    std::wstring file;
  } rows[] = {
      {"backslashes", Lib("in/name.txt")},
      {"slashes", slashed},
      {"slash before the name", Lib("in") + L"/name.txt"},
  };
  for (const Row& row : rows) {
    CStringArray files;
    files.Add(row.file.c_str());
    EXPECT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), files, 0, 1), 1) << row.what;
    EXPECT_EQ(EntryNames(Path("out.zip")), std::vector<std::string>{"name.txt"}) << row.what;
  }
}

TEST_F(ZipFileManagerTest, ZipFilesWithAnEmptyListTouchesNothing) {
  WriteFile(Path("out.zip"), "not even an archive");
  CStringArray none;
  EXPECT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), none, 0, 1), 1);
  EXPECT_EQ(ReadFile(Path("out.zip")), "not even an archive");
  EXPECT_EQ(manager_.ZipFiles(Lib("never.zip").c_str(), none, 0, 1), 1);
  EXPECT_FALSE(stdfs::exists(Path("never.zip")));
}

// What is no regular file counts as missing: a folder among them, and on
// Linux a FIFO (whose open would wait for a writer; Windows has none).
TEST_F(ZipFileManagerTest, ZipFilesSkipsMissingFiles) {
  WriteFile(Path("first.txt"), "first");
  WriteFile(Path("last.txt"), "last one");
  stdfs::create_directory(Path("folder.txt"));
  std::vector<std::string> skipped = {"missing.txt", "folder.txt"};
  if (!kxtest::kWindowsBuild) {
    CommandResult made =
        RunPython("import os, sys\nos.mkfifo(sys.argv[1], 0o600)\n", {Path("fifo").string()});
    ASSERT_EQ(made.status, 0) << made.output;
    skipped.insert(skipped.begin() + 1, "fifo");
  }
  struct Row {
    int report;
    bool messages;
  } rows[] = {{0, false}, {1, true}, {2, false}};
  for (const Row& row : rows) {
    messages_.clear();
    CStringArray files;
    files.Add(Lib("first.txt").c_str());
    for (const std::string& name : skipped) files.Add(Lib(name).c_str());
    files.Add(Lib("last.txt").c_str());
    EXPECT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), files, 0, row.report), 1)
        << "report " << row.report;
    EXPECT_EQ(EntryNames(Path("out.zip")), (std::vector<std::string>{"first.txt", "last.txt"}));
    std::vector<std::wstring> expected;
    for (const std::string& name : skipped) {
      if (row.messages) expected.push_back(L"压缩文件" + Lib(name) + L"不存在!");
    }
    EXPECT_EQ(messages_.texts(), expected) << "report " << row.report;
  }
}

TEST_F(ZipFileManagerTest, ZipFilesWithTheFirstFileMissingAddsToWhatStands) {
  WriteFile(Path("old.txt"), "already archived");
  WriteFile(Path("new.txt"), "appended later");
  CStringArray first;
  first.Add(Lib("old.txt").c_str());
  ASSERT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), first, 0, 0), 1);

  CStringArray files;
  files.Add(Lib("gone.txt").c_str());
  files.Add(Lib("new.txt").c_str());
  EXPECT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), files, 0, 0), 1);
  EXPECT_EQ(EntryNames(Path("out.zip")), (std::vector<std::string>{"old.txt", "new.txt"}));

  // No archive to add to: the kit's open fails and its error is not caught.
  EXPECT_TRUE(
      Raises<CZipKitException>([&] { manager_.ZipFiles(Lib("none.zip").c_str(), files, 0, 0); }));
  EXPECT_FALSE(stdfs::exists(Path("none.zip")));
}

TEST_F(ZipFileManagerTest, ZipFilesRetriesAFileHeldByAnotherOpener) {
  WriteFile(Path("free.txt"), "free to read");
  WriteFile(Path("held.txt"), "held exclusively");
  CStringArray files;
  files.Add(Lib("free.txt").c_str());
  files.Add(Lib("held.txt").c_str());

  // Released after about a second: a later attempt opens it.
  {
    auto holder =
        std::make_unique<CFile>(Lib("held.txt").c_str(), CFile::modeRead | CFile::shareExclusive);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      holder->Close();
    });
    EXPECT_EQ(manager_.ZipFiles(Lib("late.zip").c_str(), files, 0, 1), 1);
    release.join();
    EXPECT_EQ(EntryNames(Path("late.zip")), (std::vector<std::string>{"free.txt", "held.txt"}));
  }
  // Held throughout: 8 attempts, then 0 without a message; what was added stays.
  CFile holder(Lib("held.txt").c_str(), CFile::modeRead | CFile::shareExclusive);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(manager_.ZipFiles(Lib("out.zip").c_str(), files, 0, 1), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(3400)) << "seven waits of 500 ms";
  EXPECT_TRUE(messages_.texts().empty());
  EXPECT_EQ(EntryNames(Path("out.zip")), (std::vector<std::string>{"free.txt"}));
}

TEST_F(ZipFileManagerTest, ZipFolderRefusesAnArchiveInsideTheFolder) {
  const std::wstring refusal = L"注意：不能将压缩文件放在目标文件夹内";
  WriteFile(Path("data/a.txt"), "a file in the folder");
  struct Row {
    const char* what;
    std::wstring archive;
    std::wstring folder;
    bool refused;
  } rows[] = {
      {"archive inside", L"C:\\data\\out.zip", L"C:\\data", true},
      {"same prefix, not inside", L"C:\\database.zip", L"C:\\data", false},
      {"case differs: not recognised", L"c:\\DATA\\out.zip", L"C:\\data", false},
      {"real archive inside", Lib("data") + L"\\out.zip", Lib("data"), true},
      {"folder already ending in a backslash", Lib("data") + L"\\out.zip", Lib("data") + L"\\",
       true},
  };
  for (const Row& row : rows) {
    messages_.clear();
    int result = -1;
    bool raised = Raises<CException>(
        [&] { result = manager_.ZipFolder(row.archive.c_str(), row.folder.c_str(), 0); });
    if (row.refused) {
      EXPECT_EQ(result, 0) << row.what;
      EXPECT_EQ(messages_.texts(), std::vector<std::wstring>{refusal}) << row.what;
    } else {
      // Not refused: the call goes on to the archive manager, where a drive
      // path names nothing on this system; the kit's error becomes 0.
      EXPECT_FALSE(raised) << row.what;
      EXPECT_EQ(result, 0) << row.what;
      EXPECT_TRUE(messages_.texts().empty()) << row.what;
    }
  }
  EXPECT_FALSE(stdfs::exists(Path("data/out.zip")));
}

TEST_F(ZipFileManagerTest, ZipFolderZipsAFolderBesideTheArchive) {
  WriteFile(Path("data/a.txt"), "a file in the folder");
  WriteFile(Path("data/sub/b.txt"), "one further down");
  struct Row {
    const char* what;
    std::wstring folder;
    const char* archive;
  } rows[] = {
      {"similar name beside the folder", Lib("data"), "database.zip"},
      {"folder ending in '/', which gets a backslash after it", Lib("data") + L"/", "slash.zip"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(manager_.ZipFolder(Lib(row.archive).c_str(), row.folder.c_str(), 0), 1) << row.what;
    std::vector<std::string> names = EntryNames(Path(row.archive));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"a.txt", "sub/b.txt"}))
        << row.what;
  }
  EXPECT_TRUE(messages_.texts().empty());
  EXPECT_TRUE(Raises<CInvalidArgException>(
      [&] { manager_.ZipFolder(Lib("empty.zip").c_str(), CString(), 0); }));
  EXPECT_FALSE(stdfs::exists(Path("empty.zip")));
}

TEST_F(ZipFileManagerTest, ExtractReportsFailuresByMessageOrLog) {
  WriteFile(Path("src/a.txt"), "to extract");
  CStringArray source;
  source.Add(Lib("src/a.txt").c_str());
  ASSERT_EQ(manager_.ZipFiles(Lib("good.zip").c_str(), source, 0, 0), 1);
  WriteFile(Path("damaged.zip"), "PK\x03\x04 but nothing after it");
  WriteFile(Path("hostile.zip"), BuildZip({[] {
              RawEntry e;
              e.name = "../evil.txt";
              e.data = e.content = "x";
              return e;
            }()}));
  // Two directory records sharing one local header: the second record's
  // offset (4 bytes at 42 into it, the end record being 22 bytes) set to 0.
  std::string shared = BuildZip({[] {
                                   RawEntry e;
                                   e.name = "a.txt";
                                   e.data = e.content = "aaaa";
                                   return e;
                                 }(),
                                 [] {
                                   RawEntry e;
                                   e.name = "b.txt";
                                   e.data = e.content = "bbbb";
                                   return e;
                                 }()});
  size_t second_record = shared.size() - 22 - (46 + 5);
  shared.replace(second_record + 42, 4, std::string(4, '\0'));
  WriteFile(Path("overlap.zip"), shared);
  CStringArray names;
  names.Add(L"a.txt");

  struct Row {
    const char* what;
    const char* archive;
    bool all;  // ExtractZipFile, else ExtractZipFiles
    int result;
    bool message;  // "解压文件<path>失败!"
    bool logged;   // "解压文件<path> 到 <folder> 失败！,2"
  } rows[] = {
      {"extract all", "good.zip", true, 1, false, false},
      {"extract named", "good.zip", false, 1, false, false},
      {"missing archive", "missing.zip", true, 0, true, false},
      {"missing archive, named", "missing.zip", false, 0, false, false},
      {"damaged archive", "damaged.zip", true, 0, false, true},
      {"damaged archive, named", "damaged.zip", false, 0, false, true},
      {"entry leading outside", "hostile.zip", true, 0, false, true},
      {"overlapping entries", "overlap.zip", true, 0, false, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    messages_.clear();
    stdfs::remove(log_dir_ / "error.log");
    std::wstring archive = Lib(row.archive), target = Lib("t/out" + std::to_string(n++));
    int result = row.all ? manager_.ExtractZipFile(archive.c_str(), target.c_str())
                         : manager_.ExtractZipFiles(archive.c_str(), target.c_str(), names);
    EXPECT_EQ(result, row.result) << row.what;
    std::vector<std::wstring> expected_messages;
    if (row.message) expected_messages.push_back(L"解压文件" + archive + L"失败!");
    EXPECT_EQ(messages_.texts(), expected_messages) << row.what;
    std::wstring log = LogText();
    if (row.logged) {
      EXPECT_NE(
          log.find(L"..." + std::wstring(L"解压文件") + archive + L" 到 " + target + L" 失败！,2"),
          std::wstring::npos)
          << row.what;
    } else {
      EXPECT_TRUE(log.empty()) << row.what;
    }
    if (row.result == 1) {
      EXPECT_EQ(ReadFile(Path("t/out" + std::to_string(n - 1) + "/a.txt")), "to extract");
    }
  }
  EXPECT_FALSE(stdfs::exists(Path("t/evil.txt")));
  EXPECT_FALSE(stdfs::exists(Path("evil.txt")));
}

}  // namespace
