// The file readers against files written by Python's codecs, the writers, and
// CheckFile.
#include "kxkernel/fun/file_content.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "support/files_temp_dir.h"
#include "support/caught_exception.h"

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
  dir.Write("writer.py", kWriter);
  std::string command =
      "/usr/bin/python3 " + dir.Sys("writer.py") + " " + dir.Sys() + " > " + dir.Sys("cases.txt");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string list = dir.Read("cases.txt");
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
  std::filesystem::create_directory(dir.Sys("folder"));
  for (const char* name : {"ro.txt", "folder", "missing/x.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KxKernel::Fun::SaveFileContent(dir.Lib(name), L"x"), 0);
    EXPECT_EQ(KxKernel::Fun::AppendCString2File(dir.Lib(name), L"x"), 0);
  }
  EXPECT_EQ(dir.Read("ro.txt"), "kept");
  EXPECT_FALSE(dir.Exists("missing"));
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

// A write error after the open is raised, not reported as success.
TEST(FileWriters, WriteErrorRaises) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  struct Row {
    const char* name;
    decltype(&KxKernel::Fun::SaveFileContent) write;
  } rows[] = {
      {"SaveFileContent", KxKernel::Fun::SaveFileContent},
      {"AppendCString2File", KxKernel::Fun::AppendCString2File},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kxtest::CaughtPtr<CFileException> e =
        kxtest::Caught<CFileException>([&] { row.write(L"\\dev\\full", L"no room"); });
    EXPECT_NE(e, nullptr);
    if (e) {
      EXPECT_EQ(e->m_cause, CFileException::diskFull);
    }
  }
}

}  // namespace
