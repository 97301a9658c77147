// The zip writers and extraction on a full disk (a small tmpfs): a failure
// leaves an archive that stood at the path exactly as it was and no
// temporary file, adding in place puts the archive back as it was, an
// extraction removes the file it could not complete, and CZipFileManager
// answers 0 without letting an exception out, even when its log line cannot
// be written either.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kxkernel/kxdebug.h"
#include "kxkernel/zip/zip_archive_manager.h"
#include "kxkernel/zip/zip_file_manager.h"
#include "support/caught_exception.h"
#include "support/message_box_capture.h"
#include "support/small_tmpfs.h"
#include "support/spawned_program.h"
#include "support/zip_fixtures.h"

namespace {

using namespace kxtest_zip;  // NOLINT: the fixtures of this folder

std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class ZipFullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.Mounted()) GTEST_SKIP() << disk_.SkipReason();
    // An archive of about 100 KB stands on the small disk; the input, 600 KB
    // that deflate cannot shrink, lies on the ordinary one.
    WriteFile(Path("old/a.bin"), RandomText(100000, 1));
    CStringArray files;
    files.Add(Lib("old/a.bin").c_str());
    ASSERT_EQ(CZipFileManager().ZipFiles(disk_.dir().Lib("out.zip"), files, 0, 0), 1);
    old_archive_ = disk_.dir().Read("out.zip");
    WriteFile(Path("in/big.bin"), RandomText(600000, 2));
    WriteFile(Path("in/small.txt"), "small");
    disk_.LeaveFree(64 * 1024);
  }

  std::wstring Lib(const std::string& relative) const { return LibPath(dir_ / relative); }
  stdfs::path Path(const std::string& relative) const { return dir_ / relative; }
  void ExpectOldArchiveAlone(const char* what) const {
    EXPECT_TRUE(disk_.dir().Read("out.zip") == old_archive_) << what << ": the archive changed";
    EXPECT_EQ(disk_.Names(), (std::vector<std::string>{kxtest::SmallTmpfs::kFiller, "out.zip"}))
        << what << ": a temporary file is left";
  }

  kxtest::SmallTmpfs disk_;
  ScratchFolder dir_;
  std::string old_archive_;
  kxtest::MessageBoxCapture messages_;
};

// Making a new archive where one stands: written beside it, so the old one
// survives the full disk untouched. Adding in place: the entry that did not
// fit is taken back and the old directory put back.
TEST_F(ZipFullDiskTest, AFailedWriteLeavesTheArchiveAsItWas) {
  const CString archive = disk_.dir().Lib("out.zip");
  const std::wstring big = Lib("in/big.bin"), folder = Lib("in");
  CStringArray list_new, list_add;
  list_new.Add(Lib("in/small.txt").c_str());
  list_new.Add(big.c_str());
  list_add.Add(Lib("in/missing.txt").c_str());  // index 0 missing: add to what stands
  list_add.Add(Lib("in/small.txt").c_str());
  list_add.Add(big.c_str());
  struct Row {
    const char* what;
    std::function<int()> call;
    int result;  // -1: a CZipKitException
  } rows[] = {
      {"CZipArchiveManager::ZipFolder",
       [&] {
         const wchar_t* ignored = nullptr;
         return CZipArchiveManager().ZipFolder(archive, folder.c_str(), ignored);
       },
       -1},
      {"CZipFileManager::ZipFolder",
       [&] { return CZipFileManager().ZipFolder(archive, folder.c_str(), 0); }, 0},
      {"ZipFile, new archive",
       [&] { return CZipArchiveManager().ZipFile(archive, big.c_str(), L"big.bin", 0); }, -1},
      {"ZipFiles, new archive", [&] { return CZipFileManager().ZipFiles(archive, list_new, 0, 0); },
       -1},
      {"ZipFile, adding in place",
       [&] { return CZipArchiveManager().ZipFile(archive, big.c_str(), L"big.bin", 1); }, -1},
      {"ZipFiles, adding in place",
       [&] { return CZipFileManager().ZipFiles(archive, list_add, 0, 0); }, -1},
  };
  for (const Row& row : rows) {
    disk_.dir().Write("out.zip", old_archive_);  // whatever an earlier row left
    int result = -2;
    kxtest::CaughtPtr<CZipKitException> e =
        kxtest::Caught<CZipKitException>([&] { result = row.call(); });
    if (row.result == -1) {
      ASSERT_TRUE(e) << row.what << " gave " << result;
      EXPECT_EQ(e->m_iCause, CZipKitException::fileError) << row.what;
    } else {
      EXPECT_FALSE(e) << row.what;
      EXPECT_EQ(result, row.result) << row.what;
    }
    ExpectOldArchiveAlone(row.what);
  }
  CommandResult unzip = RunTool({"unzip", "-tqq", kxtest::PeerPath(disk_.dir().Sys("out.zip"))});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
}

// An extraction that fails part-way removes the file it was writing; the
// entries before it stay. CZipFileManager answers 0 and lets nothing out,
// though its log (on the same full disk) cannot take the line.
TEST_F(ZipFullDiskTest, AFailedExtractionRemovesTheFileItWasWriting) {
  std::string big = RandomText(300000, 3);
  WriteFile(Path("x.zip"), BuildZip({[] {
                                       RawEntry e;
                                       e.name = "first.txt";
                                       e.data = e.content = "the first entry";
                                       return e;
                                     }(),
                                     [&] {
                                       RawEntry e;
                                       e.name = "big.bin";
                                       e.data = e.content = big;
                                       return e;
                                     }()}));
  EXPECT_EQ(kxtest::Caught<CZipKitException>([&] {
              CZipArchiveManager().ExtractZipFile(Lib("x.zip").c_str(), disk_.dir().Lib("a"));
            })->m_iCause,
            CZipKitException::fileError);
  EXPECT_EQ(disk_.dir().Read("a/first.txt"), "the first entry");
  EXPECT_FALSE(disk_.dir().Exists("a/big.bin"));

  KXERROR::SetErrorLogDir(disk_.dir().Lib("log"));
  int result = -1;
  bool raised = true;
  try {
    result = CZipFileManager().ExtractZipFile(Lib("x.zip").c_str(), disk_.dir().Lib("b"));
    raised = false;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  KXERROR::SetErrorLogDir(CString());
  EXPECT_FALSE(raised);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(disk_.dir().Read("b/first.txt"), "the first entry");
  EXPECT_FALSE(disk_.dir().Exists("b/big.bin"));
}

}  // namespace
