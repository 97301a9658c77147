// CopyFileW, MoveFileExW and CFile::Rename (MoveFileW under MFC): what they do
// to source and target, and the error each failure reports.
#include <gtest/gtest.h>

#include <string>

#include "conformance.h"
#include "conformance_files.h"
#include "conformance_rows.h"

namespace {

using conformance::RowCheck;
using conformance::ScratchDir;

// What the folder holds before each row: two files, a folder and a
// read-only file.
void Prepare(const ScratchDir& dir) {
  // Each file has its own text, so the content of a target tells which file ended up there:
  // "source" after a replacement, "old" when the target was kept.
  dir.WriteBytes("src.txt", "source");
  dir.WriteBytes("old.txt", "old");
  dir.MakeFolder("folder");
  dir.WriteBytes("ro.txt", "read-only");
  dir.MakeReadOnly("ro.txt");
}

// One call of CopyFileW on the prepared folder, with the result, the error and the target's
// content expected from Windows.
struct CopyRow {
  const char* from;
  const char* to;
  BOOL fail_if_exists;
  BOOL windows;            // the result
  // 0 for a success, as the test stores 0 in that case instead of asking for the last error.
  DWORD windows_error;     // the last error when it fails
  const char* windows_to;  // the target's content afterwards ("<missing>": none)
  const char* comment;
  // Rows that leave this out are unmarked and have to match on Wine too.
  const char* wine_deviation = nullptr;
};

TEST(CopyConformance, CopyFileW) {
  const CopyRow rows[] = {
      {"src.txt", "new.txt", TRUE, TRUE, 0, "source", "a copy to a new name"},
      {"src.txt", "old.txt", FALSE, TRUE, 0, "source", "an existing target is replaced"},
      {"src.txt", "old.txt", TRUE, FALSE, ERROR_FILE_EXISTS, "old",
       "fail_if_exists keeps an existing target: error 80"},
      {"missing.txt", "new.txt", FALSE, FALSE, ERROR_FILE_NOT_FOUND, "<missing>",
       "a missing source: error 2"},
      {"src.txt", "nodir\\new.txt", FALSE, FALSE, ERROR_PATH_NOT_FOUND, "<missing>",
       "a missing target folder: error 3"},
      {"folder", "new.txt", FALSE, FALSE, ERROR_ACCESS_DENIED, "<missing>",
       "a folder is no source: error 5"},
      {"src.txt", "ro.txt", FALSE, FALSE, ERROR_ACCESS_DENIED, "read-only",
       "a read-only target stays: error 5",
       conformance::WhenWineRunsAsRoot("Wine overwrites a read-only target for root")},
      {"src.txt", "folder", FALSE, FALSE, ERROR_ACCESS_DENIED, "<folder>",
       "a folder is no target: error 5"},
  };
  for (const CopyRow& row : rows) {
    // A new folder for each row, so a copy or a replaced target cannot influence the next one.
    ScratchDir dir;
    Prepare(dir);
    // Read before the call to show afterwards that the copy left the source alone. For a missing
    // source both reads give "<missing>", so the comparison holds there as well.
    const std::string source = dir.ReadBytes(row.from);
    // Preparing the folder may leave an error behind; after this, a failure that sets no error
    // shows up as 0.
    SetLastError(0);
    BOOL copied =
        CopyFileW(dir.Path(row.from).c_str(), dir.Path(row.to).c_str(), row.fail_if_exists);
    // Taken right after the call, before the file reads below can change the thread's last error.
    // A success does not have to reset it, hence the fixed 0.
    DWORD error = copied ? 0 : GetLastError();
    // The temporary lives to the end of the full expression, so its destructor reports the row
    // once all four comparisons are in.
    RowCheck(row.comment, row.wine_deviation)
        .Expect("result", row.windows, copied)
        .Expect("last error", row.windows_error, error)
        .Expect("target", std::string(row.windows_to), dir.ReadBytes(row.to))
        .Expect("source unchanged", source, dir.ReadBytes(row.from));
  }
}

// One rename, with the error and the state of both names expected afterwards.
struct RenameRow {
  const char* from;
  const char* to;
  DWORD windows;           // 0 or the error of the CFileException
  const char* windows_to;  // the target's content afterwards
  // Also false for a missing source, which does not exist before the rename either; true for a
  // rename to its own name.
  bool source_remains;
  const char* comment;
  const char* wine_deviation = nullptr;
};

TEST(RenameConformance, CFileRename) {
  const RenameRow rows[] = {
      {"src.txt", "new.txt", 0, "source", false, "a rename to a new name"},
      {"src.txt", "folder\\src.txt", 0, "source", false, "a move into another folder"},
      {"src.txt", "src.txt", 0, "source", true, "a rename to its own name succeeds"},
      {"src.txt", "old.txt", ERROR_ALREADY_EXISTS, "old", true,
       "an existing target is kept: error 183"},
      {"missing.txt", "new.txt", ERROR_FILE_NOT_FOUND, "<missing>", false,
       "a missing source: error 2"},
      {"src.txt", "nodir\\new.txt", ERROR_PATH_NOT_FOUND, "<missing>", true,
       "a missing target folder: error 3"},
      {"folder", "renamed", 0, "<folder>", false, "a folder is renamed too"},
  };
  for (const RenameRow& row : rows) {
    ScratchDir dir;
    Prepare(dir);
    // The error comes back as the return value, so the last error is neither cleared nor read
    // here.
    DWORD error = conformance::RenameFile(dir.Path(row.from).c_str(), dir.Path(row.to).c_str());
    RowCheck(row.comment, row.wine_deviation)
        .Expect("error", row.windows, error)
        .Expect("target", std::string(row.windows_to), dir.ReadBytes(row.to))
        .Expect("source remains", row.source_remains, dir.Exists(row.from));
  }
}

// One call of MoveFileExW. Result and error share a column: 0 stands for success.
struct MoveRow {
  const char* from;
  const char* to;
  DWORD flags;
  DWORD windows;           // 0 or the last error of the failure
  const char* windows_to;  // the target's content afterwards
  bool source_remains;
  const char* comment;
  const char* wine_deviation = nullptr;
};

TEST(MoveConformance, MoveFileExW) {
  // The pair of rows on old.txt shows what the flag does. With 0 the call gives error 183, old.txt
  // still reads "old" and src.txt remains; with MOVEFILE_REPLACE_EXISTING the error is 0, old.txt
  // reads "source" and src.txt is gone.
  const MoveRow rows[] = {
      {"src.txt", "new.txt", 0, 0, "source", false, "a move to a new name"},
      {"src.txt", "old.txt", 0, ERROR_ALREADY_EXISTS, "old", true,
       "an existing target without MOVEFILE_REPLACE_EXISTING: error 183"},
      {"src.txt", "old.txt", MOVEFILE_REPLACE_EXISTING, 0, "source", false,
       "MOVEFILE_REPLACE_EXISTING replaces the target"},
      {"src.txt", "ro.txt", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED, "read-only", true,
       "a read-only target is not replaced: error 5",
       conformance::WhenWineRunsAsRoot("Wine replaces a read-only target for root")},
      {"src.txt", "folder", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED, "<folder>", true,
       "a folder is not replaced by a file: error 5"},
      {"src.txt", "src.txt", 0, 0, "source", true, "a move to its own name succeeds"},
      {"missing.txt", "new.txt", 0, ERROR_FILE_NOT_FOUND, "<missing>", false,
       "a missing source: error 2"},
      {"src.txt", "nodir\\new.txt", 0, ERROR_PATH_NOT_FOUND, "<missing>", true,
       "a missing target folder: error 3"},
  };
  for (const MoveRow& row : rows) {
    ScratchDir dir;
    Prepare(dir);
    // Cleared after Prepare, so an error read below does not stem from setting up the folder.
    SetLastError(0);
    BOOL moved = MoveFileExW(dir.Path(row.from).c_str(), dir.Path(row.to).c_str(), row.flags);
    // Has to precede the checks, whose file reads may set another error.
    DWORD error = moved ? 0 : GetLastError();
    RowCheck(row.comment, row.wine_deviation)
        .Expect("error", row.windows, error)
        .Expect("target", std::string(row.windows_to), dir.ReadBytes(row.to))
        .Expect("source remains", row.source_remains, dir.Exists(row.from));
  }
}

}  // namespace
