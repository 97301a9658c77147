// FindFirstFileW / FindNextFileW: which names a pattern finds in a folder of
// known files. Windows compares names without regard to case, drops the dots
// at the end of a name without wildcards, and has its own rules for '?' and
// for a point in the pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conformance.h"
#include "conformance_files.h"
#include "conformance_rows.h"

namespace {

using conformance::RowCheck;
using conformance::ScratchDir;

struct FindRow {
  const char* pattern;     // inside the folder
  // Sorted by character code, so '.' comes before upper case and upper case before lower case:
  // "Ab.Log|Sub|a.txt".
  const wchar_t* windows;  // the names found, sorted, between '|'; or "error N"
  const char* comment;
  const char* wine_deviation = nullptr;
};

// Each test gets a new fixture object and with it a new folder, filled by SetUp and removed with
// dir_.
class FindConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"a.txt", "b.TXT", "noext", "two.dots.txt", "a.txt.bak", "Ab.Log", "x.html"})
      dir_.WriteBytes(name, "x");
    // Stays empty: the row for "Sub\*.txt" needs an existing folder without a match.
    dir_.MakeFolder("Sub");
  }

  // The names a search finds, sorted, or the error of FindFirstFileW.
  std::wstring Found(const std::string& pattern) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(dir_.Path(pattern).c_str(), &data);
    // A failed search has no handle to close. The text "error N" goes through the same comparison
    // as a list of names.
    if (search == INVALID_HANDLE_VALUE) return L"error " + std::to_wstring(GetLastError());
    std::vector<std::wstring> names;
    // FindFirstFileW has already filled data with the first match, so the name is stored before
    // the next one is asked for.
    do {
      names.push_back(data.cFileName);
    } while (FindNextFileW(search, &data));
    // Read before FindClose and the string work can change it.
    const DWORD end_error = GetLastError();
    FindClose(search);
    // The order of the matches depends on the file system; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    std::wstring joined;
    for (const std::wstring& name : names) joined += (joined.empty() ? L"" : L"|") + name;
    // ERROR_NO_MORE_FILES is the normal end. Another error is added to the text, so an aborted
    // search cannot pass for a complete list.
    if (end_error != ERROR_NO_MORE_FILES)
      joined += L" (ended with " + std::to_wstring(end_error) + L")";
    return joined;
  }

  void Check(const FindRow* begin, const FindRow* end) {
    for (const FindRow* row = begin; row != end; ++row) {
      // The pattern serves as the label of the value, so a failure names it.
      RowCheck(row->comment, row->wine_deviation)
          .Expect(row->pattern, std::wstring(row->windows), Found(row->pattern));
    }
  }

  ScratchDir dir_;
};

TEST_F(FindConformance, WildcardsMatchWithoutRegardToCase) {
  const FindRow rows[] = {
      {"*", L".|..|Ab.Log|Sub|a.txt|a.txt.bak|b.TXT|noext|two.dots.txt|x.html",
       "'*' finds every name, '.' and '..' included"},
      {"*.*", L".|..|Ab.Log|Sub|a.txt|a.txt.bak|b.TXT|noext|two.dots.txt|x.html",
       "'*.*' finds every name, also those without a point"},
      {"*.txt", L"a.txt|b.TXT|two.dots.txt", "an extension in any case, not a.txt.bak"},
      {"*.TXT", L"a.txt|b.TXT|two.dots.txt", "the pattern's case does not count either"},
      {"?.txt", L"a.txt|b.TXT", "'?' is one character"},
      {"???.txt", L"a.txt|b.TXT", "'?' before a point may also match nothing",
       "Wine's '?' always takes one character"},
      {"a.*", L"a.txt|a.txt.bak", "a name and any extension"},
      {"noext.*", L"noext", "'.*' also matches no extension"},
      {"two.*", L"two.dots.txt", "'.*' takes the rest of the name"},
      {"*.bak", L"a.txt.bak", "the last extension"},
      {"*.", L".|..|Sub|noext", "'*.' finds the names without an extension",
       "Wine's '*.' matches every name"},
      {"Sub\\*.txt", L"error 2", "no match in an empty folder: error 2"},
  };
  Check(std::begin(rows), std::end(rows));
}

TEST_F(FindConformance, NamesWithoutWildcards) {
  // Error 2 means that the folder exists but holds no such name, error 3 that the folder itself is
  // missing.
  const FindRow rows[] = {
      {"a.txt", L"a.txt", "a name finds its file"},
      {"A.TXT", L"a.txt", "in any case, reported in the file's spelling"},
      {"ab.log", L"Ab.Log", "in any case, reported in the file's spelling"},
      {"noext.", L"noext", "dots at the end of a name do not count"},
      {"SUB", L"Sub", "a folder by name"},
      {"missing.txt", L"error 2", "a missing file: error 2"},
      {"nodir\\*", L"error 3", "a missing folder: error 3"},
      {"nodir\\a.txt", L"error 3", "a missing folder before a name: error 3"},
  };
  Check(std::begin(rows), std::end(rows));
}

}  // namespace
