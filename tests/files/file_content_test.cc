// The file readers against files written by Python's codecs, the writers, and
// CheckFile.
#include "kxkernel/fun/file_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "support/caught_exception.h"
#include "support/files_peer.h"
#include "support/files_temp_dir.h"
#include "support/python_peer.h"
#include "support/small_tmpfs.h"
#include "support/spawned_program.h"
#include "support/wine.h"

namespace {

using kxtest::FilesTempDir;

// Writes each case NAME (the file) with NAME.1 and NAME.2: the texts, in
// UTF-8, that File2CString and File2CStringMore must give (no .1 where the
// bytes have no single right ANSI reading). Python's codecs are the oracle.
const char kWriter[] = R"PY(
import os, sys
d = sys.argv[1]
def ansi(b):                      # ANSI text ends at the first zero byte
    return b.split(b'\0')[0].decode('cp936')
cases = {
  # name: (bytes, File2CString, File2CStringMore)
  'ascii':         (b'plain ascii\r\nline 2', 'plain ascii\r\nline 2', 'plain ascii\r\nline 2'),
  'empty':         (b'', '', ''),
  'utf8_nomark':   ('中文ab é'.encode('utf-8'), None, '中文ab é'),
  'utf8_mark':     ('中文ab'.encode('utf-8-sig'), ansi('中文ab'.encode('utf-8-sig')), '中文ab'),
  'utf8_mark_only': (b'\xef\xbb\xbf', None, ''),
  'four_byte':     ('a😀'.encode('utf-8'), ansi('a😀'.encode('utf-8')), ansi('a😀'.encode('utf-8'))),
  'cut_sequence':  (b'ab\xe4\xb8', ansi(b'ab\xe4\xb8'), ansi(b'ab\xe4\xb8')),
  'cp936':         ('中文abc'.encode('cp936'), '中文abc', '中文abc'),
  'zero_byte':     (b'ab\x00cd', 'ab', 'ab'),
  'utf8_zero':     ('中\0文'.encode('utf-8'), None, '中'),
  'utf16le':       (b'\xff\xfe' + '中😀z'.encode('utf-16-le'), '中😀z', '中😀z'),
  'only_fffe':     (b'\xff\xfe', '', ''),
  'utf16_zero':    (b'\xff\xfe' + 'ab\0cd'.encode('utf-16-le'), 'ab', 'ab'),
  'utf16_lone':    (b'\xff\xfe' + b'\x3d\xd8' + 'a'.encode('utf-16-le'), '\ufffda', '\ufffda'),
  'utf16_odd':     (b'\xff\xfe' + 'a'.encode('utf-16-le') + b'\x41', 'aA', 'aA'),
  'utf16_odd_zero': (b'\xff\xfe' + 'a'.encode('utf-16-le') + b'\x00', 'a', 'a'),
  'utf16be':       (b'\xfe\xff' + '中😀z'.encode('utf-16-be'), None, '中😀z'),
  'utf32be':       (b'\x00\x00\xfe\xff' + 'a中😀'.encode('utf-32-be'), '', 'a中😀'),
}
for name, (data, one, more) in cases.items():
    open(os.path.join(d, name), 'wb').write(data)
    if one is not None:
        open(os.path.join(d, name + '.1'), 'wb').write(one.encode('utf-8'))
    open(os.path.join(d, name + '.2'), 'wb').write(more.encode('utf-8'))
print(' '.join(cases))
)PY";

CString FromUtf8(const std::string& bytes) {
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  return CString(wide);
}

TEST(FileReaders, AgreeWithPythonsCodecs) {
  ASSERT_EQ(GetACP(), 936u);
  FilesTempDir dir;
  std::string list;  // the names of the cases
  ASSERT_EQ(
      kxtest::RunPython(kWriter, {kxtest::PeerPath(std::filesystem::u8path(dir.Sys()))}, &list), 0);
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  int cases = 0;
  for (size_t pos = 0; pos < list.size();) {
    size_t end = list.find_first_of(" \n", pos);
    std::string name = list.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    ++cases;
    SCOPED_TRACE(name);
    CString text = L"stale";
    if (dir.Exists(name + ".1")) {
      EXPECT_EQ(KxKernel::Fun::File2CString(dir.Lib(name), text), 1);
      EXPECT_EQ(text, FromUtf8(dir.Read(name + ".1"))) << "got " << kxtest::Utf8(text);
    }
    text = L"stale";
    EXPECT_EQ(KxKernel::Fun::File2CStringMore(dir.Lib(name), text), 1);
    EXPECT_EQ(text, FromUtf8(dir.Read(name + ".2"))) << "got " << kxtest::Utf8(text);
  }
  EXPECT_GT(cases, 0);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live) << "a buffer stayed registered";
}

// Large files are read in parts of about 1 MiB: sequences cut by a part, a
// form that fails the UTF-8 test only in a later part (the whole file is then
// ANSI), and a zero byte in a later part give what one decode of the whole
// content gives.
TEST(FileReaders, PartsOfALargeFileReadAsTheWhole) {
  ASSERT_EQ(GetACP(), 936u);
  const size_t kMiB = size_t{1} << 20;
  // `middle` at kMiB + offset from the start of the text, which follows `head`.
  auto around = [&](long offset, const std::string& middle, const std::string& head = "",
                    const std::string& tail = "tail") {
    return head + std::string(kMiB + offset, 'a') + middle + tail;
  };
  const std::string zhong = "\xE4\xB8\xAD", e_acute = "\xC3\xA9", mark = "\xEF\xBB\xBF";
  struct Row {
    const char* what;
    std::string bytes;
    UINT code_page;  // the decoding of the whole that the reader must give
    size_t skip;     // bytes of the mark
  } rows[] = {
      {"3-byte form, 2 bytes before the step", around(-2, zhong), CP_UTF8, 0},
      {"3-byte form, 1 byte before the step", around(-1, zhong), CP_UTF8, 0},
      {"3-byte form at the step", around(0, zhong), CP_UTF8, 0},
      {"2-byte form across the step", around(-1, e_acute), CP_UTF8, 0},
      {"marked, 3-byte form across the step", around(-1, zhong, mark), CP_UTF8, 3},
      {"marked, 4-byte form across the step", around(-2, "\xF0\x9F\x98\x80", mark), CP_UTF8, 3},
      {"marked, cut sequence at the end", around(5, "\xE4\xB8", mark, ""), CP_UTF8, 3},
      {"marked, cut sequence in the text", around(-1, "\xE4\xB8", mark), CP_UTF8, 3},
      {"4-byte form in the second part", around(100, zhong + "\xF0\x9F\x98\x80"), 936, 0},
      {"stray continuation byte in the second part", around(100, "\x80"), 936, 0},
      {"cut sequence at the end", around(5, zhong + "\xE4\xB8", "", ""), 936, 0},
      {"zero byte in the second part", around(7, zhong + std::string(1, '\0') + "\xFF"), CP_UTF8,
       0},
  };
  FilesTempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string content = row.bytes.substr(row.skip);
    content = content.substr(0, content.find('\0'));
    int n = MultiByteToWideChar(row.code_page, 0, content.data(), static_cast<int>(content.size()),
                                nullptr, 0);
    std::wstring expected(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(row.code_page, 0, content.data(), static_cast<int>(content.size()),
                        &expected[0], n);
    dir.Write("large.txt", row.bytes);
    CString text = L"stale";
    EXPECT_EQ(KxKernel::Fun::File2CStringMore(dir.Lib("large.txt"), text), 1);
    EXPECT_EQ(text.GetLength(), n);
    EXPECT_TRUE(text.str() == expected) << "differs from the decoding of the whole";
  }
}

TEST(FileReaders, MissingFolderOrDriveGiveZeroAndEmptyText) {
  FilesTempDir dir;
  std::filesystem::create_directory(dir.Sys("folder"));
  for (CString path :
       {dir.Lib("missing.txt"), dir.Lib("folder"), CString(L"C:\\a.txt"), CString()}) {
    SCOPED_TRACE(kxtest::Utf8(path));
    CString text = L"stale";
    EXPECT_EQ(KxKernel::Fun::File2CString(path, text), 0);
    EXPECT_TRUE(text.IsEmpty());
    text = L"stale";
    EXPECT_EQ(KxKernel::Fun::File2CStringMore(path, text), 0);
    EXPECT_TRUE(text.IsEmpty());
  }
}

// A sparse file far beyond 4 GiB whose text ends early: read with 64-bit
// lengths and without taking the whole length into memory.
TEST(FileReaders, HugeFileWithEarlyEnd) {
  FilesTempDir dir;
  dir.Write("huge.txt", "head");
  std::filesystem::resize_file(dir.Sys("huge.txt"), (uintmax_t{1} << 32) + 3);
  CString text;
  EXPECT_EQ(KxKernel::Fun::File2CString(dir.Lib("huge.txt"), text), 1);
  EXPECT_EQ(text, L"head");
  EXPECT_EQ(KxKernel::Fun::File2CStringMore(dir.Lib("huge.txt"), text), 1);
  EXPECT_EQ(text, L"head");
}

TEST(FileWriters, SaveReplacesAppendAddsInAnsi) {
  FilesTempDir dir;
  CString path = dir.Lib("out.txt");
  EXPECT_EQ(KxKernel::Fun::SaveFileContent(path, L"first text"), 1);
  EXPECT_EQ(KxKernel::Fun::SaveFileContent(path, L"中文x"), 1);
  EXPECT_EQ(dir.Read("out.txt"), "\xD6\xD0\xCE\xC4x");  // code page 936, no mark
  EXPECT_EQ(KxKernel::Fun::AppendCString2File(path, L"+1"), 1);
  EXPECT_EQ(KxKernel::Fun::AppendCString2File(path, L"😀+2"), 1);  // not in 936: two units, '??'
  EXPECT_EQ(dir.Read("out.txt"), "\xD6\xD0\xCE\xC4x+1??+2");
  EXPECT_EQ(KxKernel::Fun::AppendCString2File(dir.Lib("new.txt"), L"made"), 1);
  EXPECT_EQ(dir.Read("new.txt"), "made");
  CString back;
  EXPECT_EQ(KxKernel::Fun::File2CString(path, back), 1);
  EXPECT_EQ(back, L"中文x+1??+2");
}

// Each writer releases its ANSI buffer under this unit's name in the registry.
TEST(FileWriters, ReleaseTheAnsiBufferUnderTheirUnit) {
  FilesTempDir dir;
  struct Row {
    const char* name;
    decltype(&KxKernel::Fun::SaveFileContent) write;
  } rows[] = {
      {"SaveFileContent", KxKernel::Fun::SaveFileContent},
      {"AppendCString2File", KxKernel::Fun::AppendCString2File},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    size_t live = CKxMemoryManager::Instance()->GetLiveCount();
    EXPECT_EQ(row.write(dir.Lib("out.txt"), L"text"), 1);
    EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live);
    std::string file = CKxMemoryManager::Instance()->GetLastRemoval().file;
    EXPECT_NE(file.find("kxkernelfun"), std::string::npos) << file;
  }
}

TEST(FileWriters, RefusalsChangeNothing) {
  FilesTempDir dir;
  dir.WriteReadOnly("ro.txt", "kept");
  dir.Write("held.txt", "held");
  std::filesystem::create_directory(dir.Sys("folder"));
  // Wine keeps the read-only attribute in the permission bits, which do not stop root.
  const char* const read_only_under_root =
      kxtest::WhenWineRunsAsRoot("Wine writes to a read-only file for root");
  {
    kxtest::FileLockPeer peer(dir.Sys("held.txt"), true, 3000);
    ASSERT_TRUE(peer.Start());
    for (const std::string name : {"ro.txt", "held.txt", "folder", "missing/x.txt"}) {
      SCOPED_TRACE(name);
      if (name == "ro.txt" && kxtest::SkipUnderWine("ro.txt", read_only_under_root)) continue;
      EXPECT_EQ(KxKernel::Fun::SaveFileContent(dir.Lib(name), L"x"), 0);
      EXPECT_EQ(KxKernel::Fun::AppendCString2File(dir.Lib(name), L"x"), 0);
    }
  }  // the peer has let go: on Windows it held the file against this reader too
  EXPECT_EQ(dir.Read("ro.txt"), "kept");
  EXPECT_EQ(dir.Read("held.txt"), "held");
  EXPECT_FALSE(dir.Exists("missing"));
  EXPECT_EQ(KxKernel::Fun::SaveFileContent(L"\\dev\\null", L"x"), 0) << "not a regular file";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Sys()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "held.txt", "ro.txt"}))
      << "no temporary file stays";
}

// The new content takes the file's place: its permission bits stay, and a
// symbolic link stays a link to the file that now holds the new text.
TEST(FileWriters, SaveKeepsPermissionsAndLinks) {
  namespace fs = std::filesystem;
  FilesTempDir dir;
  dir.Write("private.txt", "old");
  fs::permissions(dir.Sys("private.txt"), fs::perms::owner_read | fs::perms::owner_write);
  dir.Write("real.txt", "old");
  fs::create_symlink("real.txt", dir.Sys("link.txt"));
  EXPECT_EQ(KxKernel::Fun::SaveFileContent(dir.Lib("private.txt"), L"new"), 1);
  EXPECT_EQ(KxKernel::Fun::SaveFileContent(dir.Lib("link.txt"), L"linked"), 1);
  EXPECT_EQ(dir.Read("private.txt"), "new");
  EXPECT_EQ(fs::status(dir.Sys("private.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(dir.Sys("link.txt")));
  EXPECT_EQ(dir.Read("real.txt"), "linked");
}

TEST(CheckFileTest, FilesOnly) {
  FilesTempDir dir;
  dir.Write("f.txt", "");
  dir.Write(".hidden", "");
  dir.WriteReadOnly("ro.txt", "");
  std::filesystem::create_directory(dir.Sys("folder"));
  struct Row {
    CString path;
    int expected;
  } rows[] = {
      {dir.Lib("f.txt"), 1},      {dir.Lib(".hidden"), 1}, {dir.Lib("ro.txt"), 1},
      {dir.Lib("folder"), 0},     {dir.Lib("missing"), 0}, {CString(), 0},
      {CString(L"C:\\f.txt"), 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(KxKernel::Fun::CheckFile(row.path), row.expected) << kxtest::Utf8(row.path);
}

}  // namespace

namespace {

// A write error after the open is raised, not reported as success, and the
// device is left as it was.
TEST(FileWriters, WriteErrorOfAnAppendRaises) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  kxtest::CaughtPtr<CFileException> e = kxtest::Caught<CFileException>(
      [&] { KxKernel::Fun::AppendCString2File(L"\\dev\\full", L"no room"); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_cause, CFileException::diskFull);
}

// A 200,000-byte file on a disk that fills during the write: the file keeps
// exactly its bytes, no temporary file is left beside it, and the write's
// CFileException reaches the caller. With nothing free the append still fits
// 704 bytes into the slack of the file's last page, which must not stay.
TEST(FileWriters, FullDiskKeepsThePreviousBytes) {
  struct Row {
    const char* what;
    decltype(&KxKernel::Fun::SaveFileContent) write;
    size_t free, text_size;
  } rows[] = {
      {"SaveFileContent, 50 KB free", KxKernel::Fun::SaveFileContent, 50 << 10, 600 << 10},
      {"SaveFileContent, nothing free", KxKernel::Fun::SaveFileContent, 0, 600 << 10},
      {"AppendCString2File, 50 KB free", KxKernel::Fun::AppendCString2File, 50 << 10, 300 << 10},
      {"AppendCString2File, page slack only", KxKernel::Fun::AppendCString2File, 0, 300 << 10},
  };
  std::string previous(200000, '\0');
  for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<char>('a' + i % 23);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kxtest::SmallTmpfs disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.SkipReason();
    disk.dir().Write("target.txt", previous);
    disk.LeaveFree(row.free);
    CString text(L'x', static_cast<int>(row.text_size));
    kxtest::CaughtPtr<CFileException> e = kxtest::Caught<CFileException>(
        [&] { row.write(disk.dir().Lib("target.txt"), text); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_cause, CFileException::diskFull);
    std::string after = disk.dir().Read("target.txt");
    EXPECT_EQ(after.size(), previous.size());
    EXPECT_TRUE(after == previous) << "the previous bytes changed";
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{kxtest::SmallTmpfs::kFiller, "target.txt"}));
  }
}

}  // namespace
