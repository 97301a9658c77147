// CopyFolder, CopySimFile, RenameFile and the scans.
#include "kxkernel/fun/folder_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kxkernel/kxmemorymanager.h"
#include "support/message_box_capture.h"
#include "support/files_temp_dir.h"
#include "support/spawned_program.h"

namespace {

using KxKernel::Fun::CopyFolder;
using KxKernel::Fun::CopySimFile;
using KxKernel::Fun::RenameFile;
using kxtest::FilesTempDir;
using kxtest::MessageBoxCapture;

// diff -r of two folders of `dir` (a Linux peer): "" when the trees are equal.
std::string TreeDifferences(const FilesTempDir& dir, const std::string& a, const std::string& b) {
  // The exit code and the output are both kept, so a failed comparison shows what diff printed.
  kxtest::SpawnedRun run =
      kxtest::RunSpawned({"diff", "-r", kxtest::PeerPath(std::filesystem::u8path(dir.Sys(a))),
                          kxtest::PeerPath(std::filesystem::u8path(dir.Sys(b)))},
                         "", true, 60000, kxtest::PeerErrors::kWithOutput);
  // An unfinished run also returns text, so a caller expecting "" fails and does not take it for
  // equal trees.
  if (!run.finished) return "diff did not run";
  // diff exits with 0 for equal trees, 1 for differences and 2 for trouble such as a missing
  // folder. Both nonzero codes give a nonempty result.
  return run.exit_code == 0 ? std::string() : run.output + " (exit " + std::to_string(run.exit_code) + ")";
}

TEST(CopyFolderTest, TreeComparesEqualWithDiff) {
  FilesTempDir dir;
  dir.Write("s/x.txt", "x");
  dir.Write("s/.hidden", "h");
  dir.Write("s/中文/名字.txt", "中文");
  dir.Write("s/sub/y.txt", std::string(100000, 'y'));
  // The explicit length keeps the leading zero byte; built from the bare literal, the string would
  // end there and be empty.
  dir.Write("s/sub/deeper/z.bin", std::string("\0\1\2", 3));
  // An empty folder holds no file that would cause it to be created in the copy, and diff -r
  // reports it when it is missing.
  std::filesystem::create_directories(dir.Sys("s/empty"));
  MessageBoxCapture messages;
  // The wildcard selects the contents of "s", which land directly in "d".
  EXPECT_EQ(CopyFolder(dir.Lib("s\\*.*"), dir.Lib("d"), 0), 1);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(TreeDifferences(dir, "s", "d"), "");
  // A bare folder path matches the folder itself: it lands as a subfolder.
  EXPECT_EQ(CopyFolder(dir.Lib("s"), dir.Lib("e"), 0), 1);
  EXPECT_EQ(TreeDifferences(dir, "s", "e/s"), "");
}

TEST(CopyFolderTest, NothingMatchesShowsTheMessage) {
  FilesTempDir dir;
  MessageBoxCapture messages;
  EXPECT_EQ(CopyFolder(dir.Lib("none\\*.*"), dir.Lib("d"), 0), 0);
  EXPECT_EQ(messages.texts(), std::vector<std::wstring>{L"源文件夹不存在"});
  // A failed search must not leave an empty target folder behind.
  EXPECT_FALSE(dir.Exists("d"));
}

// Mode 1 stops at the first existing target; files handled before it stay.
TEST(CopyFolderTest, ModeOneStopsAtTheFirstExistingFile) {
  FilesTempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
    dir.Write(std::string("s/") + name, name);
  dir.Write("d/c.txt", "old");
  CStringArray order;
  // The listing order is not fixed, so a scan with the same pattern records the order in which
  // CopyFolder is expected to meet the files.
  KxKernel::Fun::ScanFolder_HasExtendName(dir.Lib("s\\*.*"), order);
  EXPECT_EQ(CopyFolder(dir.Lib("s\\*.*"), dir.Lib("d"), 1), 0);
  // True while the loop is at names listed before c.txt. If the order is a, c, b, d, e, then only
  // a.txt may have been copied.
  bool before = true;
  for (INT_PTR i = 2; i < order.GetSize(); ++i) {  // after "." and ".."
    std::string name = kxtest::Utf8(order[i]);
    SCOPED_TRACE(name);
    if (name == "c.txt") {
      before = false;
      EXPECT_EQ(dir.Read("d/c.txt"), "old");
      continue;
    }
    EXPECT_EQ(dir.Exists("d/" + name), before);
  }
}

// Mode 2 keeps the existing file and gives the incoming one a new name, and the copy still counts
// as a success.
TEST(CopyFolderTest, ModeTwoRenamesInsideTheTree) {
  FilesTempDir dir;
  dir.Write("s/a.txt", "new");
  dir.Write("d/a.txt", "old");
  EXPECT_EQ(CopyFolder(dir.Lib("s\\*.*"), dir.Lib("d"), 2), 1);
  EXPECT_EQ(dir.Read("d/a.txt"), "old");
  EXPECT_EQ(dir.Read("d/a[1].txt"), "new");
}

// `existing`, `target` and `chosen` are relative to the folder "t" of the test. `chosen` equals
// `target` only when that name is free.
struct NamingRow {
  const char* what;
  std::vector<std::string> existing;  // files already in the target folder
  std::string target;                 // asked for
  std::string chosen;                 // written back and copied to
};

// The suffix "[1]" goes before the last point of the file name, or at its end when there is no
// such point. While the name is taken another "[1]" is added, so a.txt leads to a[1].txt and then
// a[1][1].txt.
TEST(CollisionNaming, ModeTwoTable) {
  const NamingRow rows[] = {
      {"free name kept", {}, "a.txt", "a.txt"},
      {"one suffix", {"a.txt"}, "a.txt", "a[1].txt"},
      {"suffix repeats, never [2]", {"a.txt", "a[1].txt"}, "a.txt", "a[1][1].txt"},
      {"only the last point splits", {"x.tar.gz"}, "x.tar.gz", "x.tar[1].gz"},
      {"final point dropped", {"x.txt"}, "x.txt.", "x[1].txt"},
      {"no point: after the whole name", {"README"}, "README", "README[1]"},
      {"only point is last", {"notes"}, "notes.", "notes[1]"},
      {"leading point", {".profile"}, ".profile", "[1].profile"},
      {"point in a folder name", {"v1.2/readme"}, "v1.2/readme", "v1.2/readme[1]"},
      {"point in folder and file", {"v1.2/a.txt"}, "v1.2/a.txt", "v1.2/a[1].txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new folder for each row keeps the files of one row from taking the names of the next.
    FilesTempDir dir;
    dir.Write("src.txt", "source");
    for (const auto& name : row.existing) dir.Write("t/" + name, "existing");
    // The row without existing files writes nothing under "t", so the target's folder has to be
    // made here.
    std::filesystem::create_directories(
        std::filesystem::path(dir.Sys("t/" + row.target)).parent_path());
    // CopySimFile takes the target by reference and writes the chosen name back, so this has to be
    // a named variable.
    CString target = dir.Lib("t/" + row.target);
    MessageBoxCapture messages;
    EXPECT_EQ(CopySimFile(dir.Lib("src.txt"), target, 2), 1);
    EXPECT_EQ(kxtest::Utf8(target), kxtest::Utf8(dir.Lib("t/" + row.chosen)));
    EXPECT_EQ(dir.Read("t/" + row.chosen), "source");
    // The files that caused the collision must keep their content.
    for (const auto& name : row.existing) EXPECT_EQ(dir.Read("t/" + name), "existing");
    EXPECT_TRUE(messages.texts().empty());
  }
}

TEST(CollisionNaming, AllTwentyNineTakenShowsTheMessage) {
  FilesTempDir dir;
  dir.Write("src.txt", "source");
  std::string stem = "a";
  // Takes a.txt, a[1].txt and so on up to the name with 28 suffixes, 29 files in all. The last
  // step leaves `stem` with 29 suffixes, which is the 30th name checked below.
  for (int i = 0; i < 29; ++i, stem += "[1]") dir.Write("t/" + stem + ".txt", "taken");
  struct Row {
    const char* what;
    // Both operations share this signature, so one loop covers copying and renaming.
    int (*operation)(CString const&, CString&, int);
    const wchar_t* message;
  } rows[] = {
      {"copy", CopySimFile, L"文件夹内的文件过多,复制文件出错!"},
      {"rename", RenameFile, L"文件夹内的文件过多,重命名文件出错!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MessageBoxCapture messages;
    CString target = dir.Lib("t/a.txt");
    EXPECT_EQ(row.operation(dir.Lib("src.txt"), target, 2), 0);
    EXPECT_EQ(messages.texts(), std::vector<std::wstring>{row.message});
    // When no name is free, the caller's target keeps its original value.
    EXPECT_EQ(target, dir.Lib("t/a.txt"));
    EXPECT_FALSE(dir.Exists("t/" + stem + ".txt"));  // the 30th name is never used
    // The second row needs the same source again, and a failed rename must not have moved it.
    EXPECT_EQ(dir.Read("src.txt"), "source");
  }
}

TEST(CopySimFileTest, ModesOneAndOther) {
  FilesTempDir dir;
  dir.Write("src.txt", "source");
  dir.Write("dst.txt", "old");
  CString target = dir.Lib("dst.txt");
  // Mode 1 refuses an existing target, while mode 0 below overwrites it.
  EXPECT_EQ(CopySimFile(dir.Lib("src.txt"), target, 1), 0);
  EXPECT_EQ(dir.Read("dst.txt"), "old");
  EXPECT_EQ(CopySimFile(dir.Lib("src.txt"), target, 0), 1);  // replaces
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  EXPECT_EQ(CopySimFile(dir.Lib("missing.txt"), target, 0), 0);
  CString into_missing = dir.Lib("none/x.txt");
  MessageBoxCapture messages;
  EXPECT_EQ(CopySimFile(dir.Lib("src.txt"), into_missing, 0), 0);  // system refuses: no message
  EXPECT_TRUE(messages.texts().empty());
}

TEST(RenameFileTest, RefusedRenameShowsBothPaths) {
  FilesTempDir dir;
  dir.Write("a.txt", "A");
  dir.Write("b.txt", "B");
  CString source = dir.Lib("a.txt"), target = dir.Lib("b.txt");
  MessageBoxCapture messages;
  // Mode 0 does not replace an existing target when renaming, unlike the same mode of CopySimFile.
  // The refusal is reported with the source and target paths, separated by a space.
  EXPECT_EQ(RenameFile(source, target, 0), 0);
  EXPECT_EQ(messages.texts(),
            std::vector<std::wstring>{
                (CString(L"未知情况，重命名文件出错! ") + source + L" " + target).str()});
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("b.txt"), "B");
}

TEST(RenameFileTest, ModesMoveOrKeep) {
  FilesTempDir dir;
  dir.Write("a.txt", "A");
  dir.Write("b.txt", "B");
  MessageBoxCapture messages;
  CString target = dir.Lib("b.txt");
  // An existing target in mode 1 is an expected refusal without a message. a.txt has to survive
  // it, because the next call moves that file.
  EXPECT_EQ(RenameFile(dir.Lib("a.txt"), target, 1), 0);
  EXPECT_EQ(RenameFile(dir.Lib("a.txt"), target, 2), 1);
  EXPECT_EQ(target, dir.Lib("b[1].txt"));
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(dir.Read("b[1].txt"), "A");
  CString other = dir.Lib("c.txt");
  // A missing source also fails silently, so the check below covers all three calls.
  EXPECT_EQ(RenameFile(dir.Lib("missing.txt"), other, 0), 0);
  EXPECT_TRUE(messages.texts().empty());
}

TEST(Scans, AppendInTheOrderFound) {
  FilesTempDir dir;
  for (const char* name : {"report.final.txt", "noext", ".profile"})
    dir.Write(std::string("f/") + name, "");
  CStringArray with, without;
  // Taken before the scans and compared afterwards: they must leave no block registered with the
  // memory manager.
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  EXPECT_EQ(KxKernel::Fun::ScanFolder_HasExtendName(dir.Lib("f\\*.*"), with), 1);
  EXPECT_EQ(KxKernel::Fun::ScanFolder_NoExtendName(dir.Lib("f\\*.*"), without), 1);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live);
  // The two dot entries plus three files. The size is asserted because the indexing below relies
  // on it.
  ASSERT_EQ(with.GetSize(), 5);
  ASSERT_EQ(without.GetSize(), 5);
  EXPECT_EQ(with[0], L".");
  EXPECT_EQ(with[1], L"..");
  // The name is cut at its last point, so "." becomes empty and ".." becomes ".".
  EXPECT_EQ(without[0], L"");
  EXPECT_EQ(without[1], L".");
  for (INT_PTR i = 2; i < 5; ++i) {
    CString name = with[i];
    // Only the last extension goes: report.final.txt keeps "report.final", .profile becomes empty
    // and noext stays whole. Comparing by index relies on both scans listing the folder in the
    // same order.
    CString expected = name == L"report.final.txt" ? CString(L"report.final")
                       : name == L".profile"       ? CString(L"")
                                                   : name;
    EXPECT_EQ(without[i], expected) << kxtest::Utf8(name);
  }
  // A second scan appends the same names again; no match changes nothing.
  KxKernel::Fun::ScanFolder_HasExtendName(dir.Lib("f\\*.*"), with);
  ASSERT_EQ(with.GetSize(), 10);
  for (INT_PTR i = 0; i < 5; ++i) EXPECT_EQ(with[i], with[i + 5]);
  // A scan without a match still returns 1, so the result does not tell whether names were added.
  EXPECT_EQ(KxKernel::Fun::ScanFolder_HasExtendName(dir.Lib("f\\*.none"), with), 1);
  EXPECT_EQ(with.GetSize(), 10);
}

}  // namespace
