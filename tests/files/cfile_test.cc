// CFile: open modes, the share rule, 64-bit positions, status and rename.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "kxkernel/afx/file.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/win32/error.h"
#include "support/files_temp_dir.h"
#include "support/files_peer.h"
#include "support/wine.h"
#include "support/caught_exception.h"

namespace {

using kxtest::FilesTempDir;

// One row is a single open attempt. DWORD error is the code expected both from GetLastError and in
// the exception object that Open fills.
struct OpenFailureRow {
  const char* what;
  std::string relative;  // inside the scratch folder; "@" prefix: path used as is
  UINT flags;
  DWORD error;
};

// Passing an exception object to Open makes a failure come back as FALSE with the object filled
// in, so one loop can check the return value, the thread's last error and m_lOsError together.
TEST(CFileOpen, FailuresReportTheWin32Error) {
  FilesTempDir dir;
  dir.Write("ro.txt", "keep");
  // The call replaces the whole permission set, so no write bit is left for anyone.
  std::filesystem::permissions(
      dir.Sys("ro.txt"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::filesystem::create_directory(dir.Sys("folder"));
  const OpenFailureRow rows[] = {
      {"missing file", "missing.txt", CFile::modeRead, ERROR_FILE_NOT_FOUND},
      {"missing folder", "nofolder/a.txt", CFile::modeRead, ERROR_PATH_NOT_FOUND},
      {"missing folder, create", "nofolder/a.txt", CFile::modeCreate | CFile::modeWrite,
       ERROR_PATH_NOT_FOUND},
      {"folder", "folder", CFile::modeRead, ERROR_ACCESS_DENIED},
      {"read-only for writing", "ro.txt", CFile::modeWrite, ERROR_ACCESS_DENIED},
      {"read-only, create", "ro.txt", CFile::modeCreate | CFile::modeWrite, ERROR_ACCESS_DENIED},
      {"drive letter", "@C:\\t\\a.txt", CFile::modeCreate | CFile::modeWrite, ERROR_PATH_NOT_FOUND},
      {"empty path", "@", CFile::modeRead, ERROR_PATH_NOT_FOUND},
  };
  // Wine keeps the read-only attribute in the permission bits, which do not stop root.
  const char* const read_only_under_root =
      kxtest::WhenWineRunsAsRoot("Wine opens a read-only file for writing for root");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.relative == "ro.txt" && kxtest::SkipUnderWine(row.what, read_only_under_root)) continue;
    // The "@" is cut off and the rest goes to the library without the scratch folder in front. A
    // lone "@" therefore yields the empty path.
    CString path =
        row.relative[0] == '@' ? kxtest::LibPath(row.relative.substr(1)) : dir.Lib(row.relative);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path, row.flags, &error));
    // The last error belongs to the thread and later calls may overwrite it, so it is read before
    // the file is queried again.
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(static_cast<DWORD>(error.m_lOsError), row.error);
    EXPECT_FALSE(file.IsOpen());
  }
  // A create that emptied the file before the access check failed would show up here as lost text.
  EXPECT_EQ(dir.Read("ro.txt"), "keep");
  // Where drive letters mean nothing, a "C:" entry in the working directory would show that the
  // prefix had been taken for a folder name.
  EXPECT_FALSE(std::filesystem::exists("C:"));
}

// Each CFile lives in its own block, so it is closed before the content is read back through the
// file system.
TEST(CFileOpen, CreateEmptiesUnlessNoTruncate) {
  FilesTempDir dir;
  dir.Write("a.txt", "old content");
  {
    CFile file(dir.Lib("a.txt"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(file.GetLength(), 11u);
  }
  EXPECT_EQ(dir.Read("a.txt"), "old content");
  {
    // Without modeNoTruncate the 11 old bytes must go first. Writing 3 bytes over them would
    // otherwise leave "new content" instead of "new".
    CFile file(dir.Lib("a.txt"), CFile::modeCreate | CFile::modeWrite);
    file.Write("new", 3);
  }
  EXPECT_EQ(dir.Read("a.txt"), "new");
  {
    CFile file(dir.Lib("fresh.txt"), CFile::modeCreate | CFile::modeReadWrite);
    EXPECT_EQ(file.GetLength(), 0u);
  }
  EXPECT_TRUE(dir.Exists("fresh.txt"));
}

TEST(CFileOpen, ConstructorRaisesOnFailure) {
  FilesTempDir dir;
  kxtest::CaughtPtr<CFileException> e =
      kxtest::Caught<CFileException>([&] { CFile file(dir.Lib("missing.txt"), CFile::modeRead); });
  ASSERT_NE(e, nullptr) << "no exception";
  EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
}

struct ShareRow {
  const char* what;
  UINT first;   // held open
  UINT second;  // then tried from another thread
  bool second_opens;
};

// "Not shared" opens lock exclusively; the others share; nothing waits.
TEST(CFileShare, ExclusiveOpensRefuseOthersAtOnceAcrossThreads) {
  const UINT kReadShared = CFile::modeRead | CFile::shareDenyNone;
  const UINT kWriteAlone = CFile::modeWrite | CFile::shareExclusive;
  const UINT kCompat = CFile::modeReadWrite;  // shareCompat
  const ShareRow rows[] = {
      {"reader beside reader", kReadShared, kReadShared, true},
      {"reader beside exclusive writer", kWriteAlone, kReadShared, false},
      {"exclusive writer beside reader", kReadShared, kWriteAlone, false},
      {"exclusive beside exclusive", kWriteAlone, kWriteAlone, false},
      {"share-compat is exclusive", kCompat, kReadShared, false},
  };
  FilesTempDir dir;
  dir.Write("f.txt", "x");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The holder lives for one pass of the loop, so its destructor frees the file before the next
    // row opens it.
    CFile held(dir.Lib("f.txt"), row.first);
    BOOL opened = FALSE;
    DWORD error = 0;
    std::thread other([&] {
      CFile file;
      opened = file.Open(dir.Lib("f.txt"), row.second);
      // GetLastError is kept per thread, so the code must be copied out here; the main thread
      // would read its own value.
      error = GetLastError();
    });
    // Joining first makes the two captured results safe to read and ends the second open before
    // the holder closes.
    other.join();
    EXPECT_EQ(opened != FALSE, row.second_opens);
    if (!row.second_opens) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
  }
}

// Emptying may happen only once exclusive access is won. Both a refused create and a refused save
// must leave the reader's file as it was.
TEST(CFileShare, RefusedCreateLeavesTheContent) {
  FilesTempDir dir;
  dir.Write("f.txt", "precious");
  CFile held(dir.Lib("f.txt"), CFile::modeRead | CFile::shareDenyNone);
  CFile file;
  EXPECT_FALSE(file.Open(dir.Lib("f.txt"), CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(KxKernel::Fun::SaveFileContent(dir.Lib("f.txt"), L"other"), 0);
  EXPECT_EQ(dir.Read("f.txt"), "precious");
}

TEST(CFileShare, LockOfAnotherProcessIsSeen) {
  FilesTempDir dir;
  dir.Write("f.txt", "x");
  // The last argument bounds how long the peer holds the lock. It has to outlast both attempts
  // below, or they would find the file free.
  kxtest::FileLockPeer peer(dir.Sys("f.txt"), true, 1500);
  ASSERT_TRUE(peer.Start());
  CFile file;
  EXPECT_FALSE(file.Open(dir.Lib("f.txt"), CFile::modeRead | CFile::shareDenyNone));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CString text;
  EXPECT_EQ(KxKernel::Fun::File2CString(dir.Lib("f.txt"), text), 0);
}

TEST(CFileIo, PositionsAndLengthsBeyondFourGiB) {
  FilesTempDir dir;
  // This is 4294967301. Cut to 32 bits it would become 5, so a position or length that lost its
  // upper half differs clearly from the expected value.
  const ULONGLONG kFar = (ULONGLONG{1} << 32) + 5;
  {
    CFile file(dir.Lib("big.bin"), CFile::modeCreate | CFile::modeReadWrite);
    // Seeking past the end of the empty file is allowed; the four bytes written next are what
    // extend it to kFar + 4.
    EXPECT_EQ(file.Seek(static_cast<LONGLONG>(kFar), CFile::begin), kFar);
    file.Write("tail", 4);
    EXPECT_EQ(file.GetLength(), kFar + 4);
    EXPECT_EQ(file.GetPosition(), kFar + 4);
    EXPECT_EQ(file.Seek(-4, CFile::end), kFar);
    // Zero filling leaves a terminator after the four bytes read, which the string comparison
    // needs.
    char back[8] = {};
    EXPECT_EQ(file.Read(back, 8), 4u);  // short only at the end
    EXPECT_STREQ(back, "tail");
    CFileStatus status;
    ASSERT_TRUE(file.GetStatus(status));
    EXPECT_EQ(status.m_size, kFar + 4);
    file.SetLength(3);
    EXPECT_EQ(file.GetLength(), 3u);
  }
  // The size is checked again after the close, through the file system and not through the object
  // that set it.
  EXPECT_EQ(std::filesystem::file_size(dir.Sys("big.bin")), 3u);
}

TEST(CFileIo, WrongDirectionAndBadSeekRaise) {
  FilesTempDir dir;
  dir.Write("f.txt", "abc");
  // The reader stays open to the end of the test, so it shares the file with the final dir.Read.
  CFile reader(dir.Lib("f.txt"), CFile::modeRead | CFile::shareDenyNone);
  auto raises = [](auto&& call) { return kxtest::Caught<CFileException>(call) != nullptr; };
  EXPECT_TRUE(raises([&] { reader.Write("x", 1); }));
  // Ten bytes before the beginning would be a negative position.
  EXPECT_TRUE(raises([&] { reader.Seek(-10, CFile::begin); }));
  CFile writer(dir.Lib("g.txt"), CFile::modeCreate | CFile::modeWrite);
  char c;
  EXPECT_TRUE(raises([&] { writer.Read(&c, 1); }));
  EXPECT_EQ(dir.Read("f.txt"), "abc");
}

// Bits named in neither mask are left unchecked. For ro.txt, for example, archive may be set or
// clear.
TEST(CFileStatusTest, AttributesOfFilesAndFolders) {
  FilesTempDir dir;
  dir.Write("plain.txt", "12345");
  dir.Write(".hidden", "");
  dir.WriteReadOnly("ro.txt", "");
  std::filesystem::create_directory(dir.Sys("sub"));
  struct Row {
    const char* name;
    BYTE set;
    BYTE clear;
  } rows[] = {
      {"plain.txt", CFile::archive, CFile::directory | CFile::readOnly | CFile::hidden},
      {".hidden", CFile::hidden, CFile::directory},
      {"ro.txt", CFile::readOnly, CFile::directory},
      {"sub", CFile::directory, CFile::readOnly | CFile::archive},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus(dir.Lib(row.name), status));
    // Comparing with the mask itself demands every bit in it, where a nonzero test would accept
    // just one.
    EXPECT_EQ(status.m_attribute & row.set, row.set);
    EXPECT_EQ(status.m_attribute & row.clear, 0);
    EXPECT_EQ(CString(status.m_szFullName), dir.Lib(row.name));
  }
  CFileStatus status;
  ASSERT_TRUE(CFile::GetStatus(dir.Lib("plain.txt"), status));
  EXPECT_EQ(status.m_size, 5u);
  EXPECT_FALSE(CFile::GetStatus(dir.Lib("missing"), status));
}

// A plain POSIX rename silently replaces its target, so the refusal must be explicit. Both files
// are read afterwards to show that neither was touched.
TEST(CFileRename, RefusesAnExistingTarget) {
  FilesTempDir dir;
  dir.Write("a.txt", "A");
  dir.Write("b.txt", "B");
  kxtest::CaughtPtr<CFileException> taken = kxtest::Caught<CFileException>(
      [&] { CFile::Rename(dir.Lib("a.txt"), dir.Lib("b.txt")); });
  ASSERT_NE(taken, nullptr) << "no exception";
  EXPECT_EQ(taken->m_lOsError, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("b.txt"), "B");
  // The same source now moves to a free name, which shows that the refused attempt left it usable.
  CFile::Rename(dir.Lib("a.txt"), dir.Lib("c.txt"));
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(dir.Read("c.txt"), "A");
  kxtest::CaughtPtr<CFileException> missing = kxtest::Caught<CFileException>(
      [&] { CFile::Rename(dir.Lib("missing"), dir.Lib("d.txt")); });
  ASSERT_NE(missing, nullptr) << "no exception";
  EXPECT_EQ(missing->m_cause, CFileException::fileNotFound);
}

// /dev/shm is another file system than the temporary folder: a file still moves.
TEST(CFileRename, MovesAFileToAnotherFileSystem) {
  FilesTempDir dir;
  dir.Write("a.txt", "moved");
  // The random suffix keeps runs from meeting each other's file in this shared folder.
  std::string other = "/dev/shm/kxtest-rename-" + std::to_string(std::random_device()());
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // A POSIX rename cannot cross file systems, so the content has to be carried over and the source
  // removed.
  CFile::Rename(dir.Lib("a.txt"), kxtest::LibPath(other));
  EXPECT_FALSE(dir.Exists("a.txt"));
  std::string text;
  {
    std::ifstream in(other, std::ios::binary);  // closed before the removal (Windows)
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(text, "moved");
  // The target lies outside the scratch folder, so the test must delete it itself.
  std::filesystem::remove(other);
}

}  // namespace
