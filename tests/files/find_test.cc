// FindFirstFileW / FindNextFileW, CFileFind, CopyFileW, CreateDirectoryW and
// the names that are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kxkernel/afx/file.h"
#include "kxkernel/afx/filefind.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"
#include "support/files_temp_dir.h"
#include "support/wine.h"

namespace {

using kxtest::FilesTempDir;
using kxtest::Utf8;

// Runs one whole search and returns the names in the order they were listed. When given, `error`
// gets the last error of the call that ended the search: the failed FindFirstFileW, or the
// FindNextFileW that found nothing more. An empty result means that the search could not be
// opened, because an opened one already holds its first match.
std::vector<std::string> FindAll(const CString& pattern, DWORD* error = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  // FindFirstFileW has already filled `data` with the first match, so that name is taken before
  // FindNextFileW overwrites it.
  do {
    names.push_back(Utf8(data.cFileName));
  } while (FindNextFileW(search, &data));
  // Read before FindClose, which may set the last error itself.
  if (error) *error = GetLastError();
  FindClose(search);
  return names;
}

// The leading "." and ".." of `expected` are compared by position and the remaining names as an
// unordered collection, so they must come first in a row.
struct PatternRow {
  const char* pattern;
  std::vector<std::string> expected;  // "." and ".." in order, then any order
  const char* wine_deviation = nullptr;  // why Wine gives another result
};

TEST(FindFirstFile, WindowsWildcardRules) {
  FilesTempDir dir;
  for (const char* name : {"a.txt", "b.TXT", "noext", ".profile", "x.tar.gz", "ab", "a.txt.bak"})
    dir.Write(name, "");
  // A folder with a point in its name shows that the patterns treat folders like files: "*.d" has
  // to find it.
  std::filesystem::create_directory(dir.Sys("sub.d"));
  const PatternRow rows[] = {
      {"*.*",
       {".", "..", "a.txt", "b.TXT", "noext", ".profile", "x.tar.gz", "ab", "a.txt.bak", "sub.d"}},
      {"*",
       {".", "..", "a.txt", "b.TXT", "noext", ".profile", "x.tar.gz", "ab", "a.txt.bak", "sub.d"}},
      {"*.txt", {"a.txt", "b.TXT"}},  // in any case, no "a.txt.bak"
      {"?.txt", {"a.txt", "b.TXT"}},
      {"a*", {"a.txt", "ab", "a.txt.bak"}},
      {"*.", {".", "..", "noext", "ab"}, "Wine's '*.' matches every name"},  // no extension
      {"a.*", {"a.txt", "a.txt.bak"}},
      {"ab.*", {"ab"}},  // ".*" also matches no extension
      {"*.gz", {"x.tar.gz"}},
      {"??", {"ab"}, "Wine's '?' also takes a point, so '..' matches"},
      {"*.d", {"sub.d"}},
      {"nomatch*", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    // A row that names a deviation can be passed over under Wine; the other rows still run.
    if (kxtest::SkipUnderWine(row.pattern, row.wine_deviation)) continue;
    std::vector<std::string> found = FindAll(dir.Lib(row.pattern));
    size_t dots = 0;
    // Counts the dot entries at the front: 2 for "*.*", 0 for "*.txt". The size test comes first
    // because "nomatch*" has an empty list.
    while (dots < row.expected.size() && (row.expected[dots] == "." || row.expected[dots] == ".."))
      ++dots;
    // Must stop the test on failure, since the loop and the iterator arithmetic below would run
    // past the end of a shorter list.
    ASSERT_GE(found.size(), dots);
    for (size_t i = 0; i < dots; ++i) EXPECT_EQ(found[i], row.expected[i]);
    // The order of the other entries depends on the file system. A multiset ignores it but still
    // counts duplicates, so a name listed twice fails.
    std::multiset<std::string> rest(found.begin() + static_cast<long>(dots), found.end());
    std::multiset<std::string> want(row.expected.begin() + static_cast<long>(dots),
                                    row.expected.end());
    EXPECT_EQ(rest, want);
  }
}

TEST(FindFirstFile, FailuresAndSingleEntries) {
  FilesTempDir dir;
  dir.Write("f.txt", "12345");
  DWORD error = 0;
  // A missing name in an existing folder and a missing folder give different errors, and callers
  // can tell the two apart only by the code.
  EXPECT_TRUE(FindAll(dir.Lib("none*"), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(FindAll(dir.Lib("missing/*.*"), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  if (!kxtest::kWindowsBuild) {  // a drive letter names nothing on Linux
    EXPECT_TRUE(FindAll(L"C:\\*.*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  }
  // Without a wildcard the pattern names one entry, a folder too.
  EXPECT_EQ(FindAll(dir.Lib("f.txt")), std::vector<std::string>{"f.txt"});
  // Without a wildcard the temporary folder is itself the match, so the result is its own last
  // path component and not its contents.
  std::string folder = std::filesystem::path(dir.Sys()).filename().string();
  EXPECT_EQ(FindAll(dir.Lib()), std::vector<std::string>{folder});
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(dir.Lib("f.txt"), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A search for one plain name ends after its first entry, and the end is reported as
  // ERROR_NO_MORE_FILES, not as a missing file.
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(search);
}

// Names cross as UTF-8 whatever the ANSI code page; bytes that are not UTF-8
// come back as U+DC80..U+DCFF and open the same file again.
TEST(FindFirstFile, EveryListedNameCanBeOpened) {
  FilesTempDir dir;
  dir.Write("中文.txt", "utf8 name");
  // Names of raw bytes exist on Linux only; a Windows name is UTF-16.
  if (!kxtest::kWindowsBuild) dir.Write(std::string("bad\xFF\xFE.txt"), "raw name");
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(dir.Lib("*.txt"), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    names.insert(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  EXPECT_EQ(names.count(L"中文.txt"), 1u);
  if (kxtest::kWindowsBuild) return;
  // Each byte that is not UTF-8 is listed as 0xDC00 plus its value: FF becomes DCFF and FE becomes
  // DCFE.
  std::wstring raw = std::wstring(L"bad") + wchar_t(0xDCFF) + wchar_t(0xDCFE) + L".txt";
  ASSERT_EQ(names.count(raw), 1u);
  // Opens the file by the listed name, so the two escaped units must turn back into the original
  // bytes on the way to the system.
  CFile file(dir.Lib() + L"\\" + raw.c_str(), CFile::modeRead | CFile::shareDenyNone);
  // The zero fill ends the text after the 8 bytes read, which the string comparison below needs.
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 8u);
  EXPECT_STREQ(buffer, "raw name");
}

// FindNextFile makes the next match current and returns FALSE when that match is the last, so its
// result says whether to go on, not whether there is data. With three entries it returns TRUE,
// TRUE, FALSE, and the body must still handle the entry that came with FALSE.
TEST(CFileFindTest, WalksWithTheLastMatchStillCurrent) {
  FilesTempDir dir;
  dir.Write("only.txt", "abc");
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile(dir.Lib("*.*")));
  std::vector<std::string> seen;
  BOOL working = TRUE;
  while (working) {
    working = finder.FindNextFile();
    seen.push_back(Utf8(finder.GetFileName()));
    // This jumps to the loop condition, where `working` already holds the result for this entry.
    if (finder.IsDots()) continue;
    EXPECT_EQ(finder.GetFilePath(), dir.Lib("only.txt"));
    EXPECT_EQ(finder.GetFileTitle(), L"only");
    EXPECT_EQ(finder.GetLength(), 3u);
    EXPECT_FALSE(finder.IsDirectory());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "only.txt"}));
  // The root is the searched folder without the pattern or a final separator, and it can still be
  // read after the last match.
  EXPECT_EQ(finder.GetRoot(), dir.Lib());
  EXPECT_FALSE(finder.FindFile(dir.Lib("*.none")));
}

TEST(CFileFindTest, RelativePatternHasAnAbsoluteRoot) {
  FilesTempDir dir;
  dir.Write("sub/x.txt", "");
  auto previous = std::filesystem::current_path();
  // The relative pattern has to resolve inside the temporary folder, so the process-wide current
  // folder is changed for the search.
  std::filesystem::current_path(dir.Sys());
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile(L"sub\\*.txt"));
  finder.FindNextFile();
  // Restored before the path is checked: a root resolved only when asked for would now point at
  // the wrong folder.
  std::filesystem::current_path(previous);
  // The temporary path may contain a symbolic link, while the system reports the current folder
  // with links resolved, hence canonical().
  EXPECT_EQ(finder.GetFilePath(),
            kxtest::LibPath(std::filesystem::canonical(dir.Sys()).string()) + L"\\sub\\x.txt");
}

TEST(CopyFileTest, CopiesContentModeAndTime) {
  FilesTempDir dir;
  std::string big(3 << 20, '\0');
  // With i * 7 alone the bytes would repeat every 256. The i / 251 term shifts the pattern, so
  // byte 0 is 0 but byte 256 is 1 (1792 + 1, modulo 256), and a block copied to the wrong place
  // shows up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  dir.Write("src.bin", big);
  std::filesystem::permissions(dir.Sys("src.bin"), std::filesystem::perms(0640));
  // Fifty hours back, so the time of the copying itself cannot pass for the source's time.
  auto when = std::filesystem::last_write_time(dir.Sys("src.bin")) - std::chrono::hours(50);
  std::filesystem::last_write_time(dir.Sys("src.bin"), when);
  // TRUE forbids an existing target; dst.bin does not exist yet, so the copy must go through.
  ASSERT_TRUE(CopyFileW(dir.Lib("src.bin"), dir.Lib("dst.bin"), TRUE));
  EXPECT_EQ(dir.Read("dst.bin"), big);
  EXPECT_EQ(std::filesystem::status(dir.Sys("dst.bin")).permissions(),
            std::filesystem::perms(0640));
  EXPECT_EQ(std::filesystem::last_write_time(dir.Sys("dst.bin")), when);
  // Replacing a longer target leaves no tail.
  dir.Write("small.txt", "abc");
  ASSERT_TRUE(CopyFileW(dir.Lib("small.txt"), dir.Lib("dst.bin"), FALSE));
  EXPECT_EQ(dir.Read("dst.bin"), "abc");
}

struct CopyFailureRow {
  const char* what;
  const char* source;
  const char* target;
  BOOL fail_if_exists;
  DWORD error;
  const char* wine_deviation = nullptr;  // why Wine gives another result
};

// All rows share one folder, so a refusal that did change something would disturb later rows or
// the checks after the loop. c.txt is the target of two failing rows and must not be left behind
// by either.
TEST(CopyFileTest, RefusalsChangeNothing) {
  FilesTempDir dir;
  dir.Write("a.txt", "A");
  dir.Write("b.txt", "B");
  dir.WriteReadOnly("ro.txt", "RO");
  std::filesystem::create_directory(dir.Sys("folder"));
  const CopyFailureRow rows[] = {
      {"existing target kept", "a.txt", "b.txt", TRUE, ERROR_FILE_EXISTS},
      {"missing source", "none.txt", "c.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {"read-only target", "a.txt", "ro.txt", FALSE, ERROR_ACCESS_DENIED,
       kxtest::WhenWineRunsAsRoot("Wine overwrites a read-only target for root")},
      {"onto itself", "a.txt", "a.txt", FALSE, ERROR_SHARING_VIOLATION},
      {"folder as source", "folder", "c.txt", FALSE, ERROR_ACCESS_DENIED},
      {"missing target folder", "a.txt", "none/c.txt", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (kxtest::SkipUnderWine(row.what, row.wine_deviation)) continue;
    EXPECT_FALSE(CopyFileW(dir.Lib(row.source), dir.Lib(row.target), row.fail_if_exists));
    EXPECT_EQ(GetLastError(), row.error);
  }
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("b.txt"), "B");
  EXPECT_EQ(dir.Read("ro.txt"), "RO");
  EXPECT_FALSE(dir.Exists("c.txt"));
  // A target held unshared by another opener is not touched (it is read once
  // released: on Windows the hold keeps every other reader out too).
  {
    // The CFile destructor closes the file at the end of this block, which releases the hold
    // before b.txt is read again.
    CFile held(dir.Lib("b.txt"), CFile::modeRead | CFile::shareExclusive);
    EXPECT_FALSE(CopyFileW(dir.Lib("a.txt"), dir.Lib("b.txt"), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(dir.Read("b.txt"), "B");
}

TEST(CreateDirectoryTest, OneLevelAndItsErrors) {
  FilesTempDir dir;
  EXPECT_TRUE(CreateDirectoryW(dir.Lib("new"), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Sys("new")));
  EXPECT_FALSE(CreateDirectoryW(dir.Lib("new"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last level is created: with "a" missing, "a/b" fails and does not make both.
  EXPECT_FALSE(CreateDirectoryW(dir.Lib("a/b"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  if (kxtest::kWindowsBuild) return;  // C: is the system drive there
  // On Linux a drive letter names nothing, and no folder "C:" appears.
  auto previous = std::filesystem::current_path();
  // A "C:" folder made by taking the path as relative would appear in the current folder. That is
  // why the test moves into the temporary folder, and why the exists check comes before moving
  // back.
  std::filesystem::current_path(dir.Sys());
  EXPECT_FALSE(CreateDirectoryW(L"C:\\made", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists("C:"));
  std::filesystem::current_path(previous);
}

TEST(LocalTime, AgreesWithCTime) {
  SYSTEMTIME now;
  // The two clocks are read one after the other, so a second may tick over in between, as from
  // 10:59:59 to 11:00:00. Differing seconds discard the pair and another is read, up to three
  // times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    GetLocalTime(&now);
    CTime t = CTime::GetCurrentTime();
    if (t.GetSecond() != now.wSecond) continue;
    EXPECT_EQ(t.GetYear(), now.wYear);
    EXPECT_EQ(t.GetMonth(), now.wMonth);
    EXPECT_EQ(t.GetDay(), now.wDay);
    EXPECT_EQ(t.GetHour(), now.wHour);
    EXPECT_EQ(t.GetMinute(), now.wMinute);
    // CTime counts Sunday as 1, SYSTEMTIME counts it as 0.
    EXPECT_EQ(t.GetDayOfWeek(), now.wDayOfWeek + 1);
    break;
  }
  // Single-digit fields show the zero padding: day 6 gives "06" and second 7 gives "07".
  CTime fixed(2018, 11, 6, 9, 5, 7);
  EXPECT_EQ(fixed.Format(L"%Y.%m.%d %H:%M:%S"), L"2018.11.06 09:05:07");
}

}  // namespace
