// GetPrivateProfileStringW and WritePrivateProfileStringW against INI files of
// known bytes: how lines, sections, keys, quotes and marks are read, what the
// null arguments list or delete, and what a write keeps of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"
#include "conformance_files.h"
#include "conformance_rows.h"

namespace {

using conformance::RowCheck;
using conformance::ScratchDir;

// The buffer as far as the call wrote it, zeros shown as '|': `length`
// characters and the terminator; for a list (a null section or key) also a
// second zero right after it, as a list cut to the buffer counts only one of
// its two final zeros.
std::wstring Visible(const std::vector<wchar_t>& buffer, DWORD length, bool list) {
  // One more than `length` takes in the terminator, but not beyond the buffer.
  size_t end = std::min<size_t>(buffer.size(), length + 1);
  // For a full list the length already counts the zero of its last name: "k|after||" returns 8,
  // and 8 + 1 characters show both zeros. A cut list returns 2 less than the size: "k|af||" in a
  // buffer of 6 returns 4, so 4 + 1 characters show one zero and this step adds the other.
  if (list && end < buffer.size() && buffer[end - 1] == L'\0' && buffer[end] == L'\0') ++end;
  std::wstring text(buffer.data(), end);
  for (wchar_t& c : text) {
    if (c == L'\0') c = L'|';
  }
  return text;
}

// One call of GetPrivateProfileStringW and what it leaves in the buffer.
struct ReadRow {
  const wchar_t* section;  // null: list the sections
  const wchar_t* key;      // null: list the keys of the section
  const wchar_t* default_value;
  // The size in characters that the call is told, terminator included.
  DWORD size;
  const wchar_t* windows;  // the buffer as Visible shows it
  // Characters without the terminator; in a list the zeros between the names count too.
  DWORD windows_length;    // the return value
  const char* comment;
  const char* wine_deviation = nullptr;
};

void CheckReads(const std::wstring& file, const ReadRow* begin, const ReadRow* end) {
  for (const ReadRow* row = begin; row != end; ++row) {
    // Filled with '#' so that a terminator the call did not write shows as '#' and not as a zero
    // that was there before. The two extra characters lie beyond the size given to the call and
    // let Visible look past a list's end.
    std::vector<wchar_t> buffer(row->size + 2, L'#');
    DWORD length = GetPrivateProfileStringW(row->section, row->key, row->default_value,
                                            buffer.data(), row->size, file.c_str());
    RowCheck(row->comment, row->wine_deviation)
        .Expect("return value", row->windows_length, length)
        .Expect("buffer", std::wstring(row->windows),
                Visible(buffer, length, !row->section || !row->key));
  }
}

// Lines before any section, quotes, blanks, names that look like comments or
// brackets, a repeated section and a header in code page 936.
const char kSample[] =
    "top=before any section\r\n"
    "[Main]\r\n"
    "  Plain =  value with blanks  \r\n"
    "DQ=\"quoted\"\r\n"
    "SQ='single'\r\n"
    "Half=\"open\r\n"
    "Mixed=\"x'\r\n"
    "Inner=a \"b\" c\r\n"
    "QOnly=\"\r\n"
    "Empty=\r\n"
    "Spaced Key = 5\r\n"
    "NoEquals\r\n"
    ";Comment=hidden\r\n"
    "Name=First\r\n"
    "name=Second\r\n"
    "[a]b]\r\n"
    "k=in a]b\r\n"
    "[Unclosed\r\n"
    "after=still in a]b\r\n"
    "[]\r\n"
    "e=in the empty section\r\n"
    "[ Padded ]\r\n"
    "p=padded header\r\n"
    "[\xD6\xD0\xCE\xC4]\r\n"
    "\xBC\xFC=\xD6\xB5\r\n"
    "[Main]\r\n"
    "Second=from the second Main\r\n";

// Each test has its own folder, so INI files of equal name in different tests do not meet.
class ProfileConformance : public ::testing::Test {
 protected:
  std::wstring Sample() {
    // The sample holds no zero byte, so it converts to a string in full. Its lines end in CR LF
    // and reach the file unchanged.
    dir_.WriteBytes("sample.ini", kSample);
    return dir_.Path("sample.ini");
  }
  ScratchDir dir_;
};

TEST_F(ProfileConformance, ValuesByName) {
  // The row in code page 936 needs that page as the ANSI code page: the file has no mark, and
  // under another page its bytes would stand for other characters. The key "Second" appears only
  // under the second [Main], so getting the default shows that the lookup stops at the first one.
  const ReadRow rows[] = {
      {L"Main", L"Plain", L"d", 64, L"value with blanks|", 17, "blanks around name and value"},
      {L" Main ", L"\tPlain ", L"d", 64, L"value with blanks|", 17,
       "the caller's section and key names are trimmed"},
      {L"MAIN", L"plain", L"d", 64, L"value with blanks|", 17, "names match in any case"},
      {L"Main", L"Spaced Key", L"d", 64, L"5|", 1, "a key name may hold a blank"},
      {L"Main", L"Empty", L"d", 64, L"|", 0, "an empty value is found, not the default"},
      {L"Main", L"NoEquals", L"d", 64, L"d|", 1, "a line without '=' holds no value"},
      {L"Main", L";Comment", L"d", 64, L"hidden|", 6, "';' starts no comment for a lookup"},
      {L"Main", L"NAME", L"d", 64, L"First|", 5, "the first of two matching keys wins"},
      {L"Main", L"Second", L"d", 64, L"d|", 1, "only the first matching section counts"},
      {L"Main", L"Missing", L"d", 64, L"d|", 1, "a missing key gives the default"},
      {L"Nowhere", L"Plain", L"d", 64, L"d|", 1, "a missing section gives the default"},
      {L"\x4E2D\x6587", L"\x952E", L"d", 64, L"\x503C|", 1, "names and value in code page 936"},
      {L"Main", L"", L"d", 64, L"d|", 1, "an empty key gives the default"},
  };
  CheckReads(Sample(), std::begin(rows), std::end(rows));
}

TEST_F(ProfileConformance, QuotesAroundAValueAreStripped) {
  // The sizes 8, 7 and 4 for DQ show where the cut falls. The value has 8 characters with its
  // quotes and 6 without. Size 8 returns all 6, size 7 only "quote" with 5, although 6 and a
  // terminator would fit, and size 4 returns "quo" with 3.
  const ReadRow rows[] = {
      {L"Main", L"DQ", L"d", 64, L"quoted|", 6, "double quotes around the value"},
      {L"Main", L"SQ", L"d", 64, L"single|", 6, "single quotes around the value"},
      {L"Main", L"Half", L"d", 64, L"\"open|", 5, "an unmatched quote stays"},
      {L"Main", L"Mixed", L"d", 64, L"\"x'|", 3, "quotes of two kinds stay"},
      {L"Main", L"Inner", L"d", 64, L"a \"b\" c|", 7, "quotes inside the value stay"},
      {L"Main", L"QOnly", L"d", 64, L"\"|", 1, "a lone quote is the value"},
      {L"Main", L"DQ", L"d", 8, L"quoted|", 6, "a buffer large enough for the quoted value"},
      {L"Main", L"DQ", L"d", 7, L"quote|", 5,
       "a buffer of the unquoted length plus one: the closing quote's place is cut"},
      {L"Main", L"DQ", L"d", 4, L"quo|", 3, "a short buffer cuts the unquoted value"},
  };
  CheckReads(Sample(), std::begin(rows), std::end(rows));
}

TEST_F(ProfileConformance, SectionHeaders) {
  // The line "[Unclosed" is passed over as a header, so "after" still belongs to "a]b". "[]" does
  // end that section, which is why "e" is not found there, nor under the empty name, where the
  // lines at the top of the file come first.
  const ReadRow rows[] = {
      {L"a]b", L"k", L"d", 64, L"in a]b|", 6, "a section name ends at the last ']'"},
      {L"a]b", L"after", L"d", 64, L"still in a]b|", 12, "a line '[' without ']' opens no section"},
      {L"Unclosed", L"after", L"d", 64, L"d|", 1, "so no section of that name exists"},
      {L"a]b", L"e", L"d", 64, L"d|", 1, "'[]' ends the section before it"},
      {L"", L"top", L"d", 64, L"before any section|", 18,
       "lines before the first header form a section without name"},
      {L"", L"e", L"d", 64, L"d|", 1,
       "'[]' opens another nameless section, which the first one hides"},
      {L"Padded", L"p", L"d", 64, L"padded header|", 13, "blanks inside the brackets do not count"},
  };
  CheckReads(Sample(), std::begin(rows), std::end(rows));
}

TEST_F(ProfileConformance, DefaultValue) {
  // The default goes through the same trimming at its end and the same removal of quotes as a
  // value, but blanks in front of it stay: two blanks and "two blanks" make 12 characters.
  const ReadRow rows[] = {
      {L"Main", L"Missing", L"  two blanks  ", 64, L"  two blanks|", 12,
       "blanks after the default are dropped"},
      {L"Main", L"Missing", L"\"quoted\"", 64, L"quoted|", 6, "quotes around the default"},
      {L"Main", L"Missing", nullptr, 64, L"|", 0, "a null default is empty"},
      {L"Main", L"Missing", L"abcdef", 4, L"abc|", 3, "a short buffer cuts the default"},
  };
  CheckReads(Sample(), std::begin(rows), std::end(rows));
}

TEST_F(ProfileConformance, NullNamesListKeysAndSections) {
  // Each listed name counts with its zero. For the sections that is 5 + 4 + 7 + 3 + 5 = 24, with
  // both [Main] headers in the sum and the nameless sections left out. The keys of Main add up to
  // 62 in the same way: "NoEquals" and ";Comment" are missing, while "Name" and "name" are both
  // there. The default is used only when there is nothing to list.
  const ReadRow rows[] = {
      {L"Main", nullptr, L"d", 200,
       L"Plain|DQ|SQ|Half|Mixed|Inner|QOnly|Empty|Spaced Key|Name|name||", 62,
       "a null key lists the keys with a value, comments left out"},
      {L"a]b", nullptr, L"d", 10, L"k|after||", 8, "a null key lists the keys"},
      {L"a]b", nullptr, L"d", 6, L"k|af||", 4,
       "a short list is cut one short of the buffer, two zeros end it"},
      {L"Nowhere", nullptr, L"d", 64, L"d|", 1, "no keys: the default"},
      {nullptr, L"ignored", L"d", 200, L"Main|a]b|Padded|\x4E2D\x6587|Main||", 24,
       "a null section lists the named sections, each as often as it appears"},
      {nullptr, nullptr, L"d", 8, L"Main|a||", 6, "a short list of sections is cut"},
  };
  CheckReads(Sample(), std::begin(rows), std::end(rows));
}

TEST_F(ProfileConformance, LineEndsAndMarks) {
  struct FileRow {
    // A std::string, as the UTF-16 row contains zero bytes.
    std::string bytes;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* windows;
    const char* comment;
  };
  // The rows on line ends ask for the second key, which is found only if the line before it was
  // ended. The last three rows reach the same character U+4E2D from UTF-8, UTF-16 and code page
  // 936. The UTF-16 row gives its length, 2 bytes of mark and 8 characters of 2 bytes, as
  // conversion from a plain literal would stop at the first zero.
  const FileRow rows[] = {
      {"[s]\rk=v\rk2=w\r", L"s", L"k2", L"w", "CR alone ends a line"},
      {"[s]\nk=v\nk2=w", L"s", L"k2", L"w", "LF alone ends a line"},
      {"\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\xAD\r\n", L"s", L"k", L"\x4E2D",
       "after a UTF-8 mark the file is UTF-8"},
      {std::string("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x2D\x4E", 18), L"s", L"k", L"\x4E2D",
       "after FF FE the file is UTF-16"},
      {"[s]\r\nk=\xD6\xD0\r\n", L"s", L"k", L"\x4E2D", "no mark: the ANSI code page"},
  };
  for (const FileRow& row : rows) {
    // Replaces the file of the previous row completely.
    dir_.WriteBytes("lines.ini", row.bytes);
    wchar_t buffer[32] = {};
    GetPrivateProfileStringW(row.section, row.key, L"d", buffer, 32,
                             dir_.Path("lines.ini").c_str());
    // The buffer converts up to its first zero, so only the value is compared, not the length.
    RowCheck(row.comment).Expect("value", std::wstring(row.windows), std::wstring(buffer));
  }
}

TEST_F(ProfileConformance, BlanksAreAsciiBlanksAndCtrlZ) {
  // The UTF-8 mark makes the file independent of the ANSI code page: E3 80 80 is U+3000 and C2 A0
  // is U+00A0 on any system.
  dir_.WriteBytes("blanks.ini",
                  "\xEF\xBB\xBF[s]\r\n"
                  "ideographic=\xE3\x80\x80v\xE3\x80\x80\r\n"
                  "nbsp=\xC2\xA0v\xC2\xA0\r\n"
                  "ctrlz=\x1Av\x1A\r\n"
                  "tabs=\tv\v\f\r\n");
  // Blanks that are trimmed leave just "v" with length 1; characters that are not trimmed stay on
  // both sides and give length 3.
  const ReadRow rows[] = {
      {L"s", L"ideographic", L"d", 64, L"\x3000v\x3000|", 3, "U+3000 is no blank"},
      {L"s", L"nbsp", L"d", 64, L"\x00A0v\x00A0|", 3, "U+00A0 is no blank"},
      {L"s", L"ctrlz", L"d", 64, L"v|", 1, "Ctrl-Z is a blank"},
      {L"s", L"tabs", L"d", 64, L"v|", 1, "tab, VT and FF are blanks"},
  };
  CheckReads(dir_.Path("blanks.ini"), std::begin(rows), std::end(rows));
}

TEST_F(ProfileConformance, MissingFileGivesTheDefault) {
  wchar_t buffer[16] = {};
  // Makes sure that the error 2 checked below comes from this call.
  SetLastError(0);
  DWORD length =
      GetPrivateProfileStringW(L"s", L"k", L"\"d\"  ", buffer, 16, dir_.Path("absent.ini").c_str());
  // The default "d" in quotes with two blanks after it loses both and leaves one character. The
  // last comparison shows that reading does not create the file.
  RowCheck("a missing file: the default, unquoted and trimmed, error 2")
      .Expect("value", std::wstring(L"d"), std::wstring(buffer))
      .Expect("return value", DWORD{1}, length)
      .Expect("last error", DWORD{ERROR_FILE_NOT_FOUND}, GetLastError())
      .Expect("file created", false, dir_.Exists("absent.ini"));
}

// A write, then what a read sees and what the file holds.
struct WriteRow {
  // The whole file before the write.
  const char* before;
  const wchar_t* section;
  // Null deletes the section.
  const wchar_t* key;
  // Null deletes the key.
  const wchar_t* value;
  // Null lists the sections, which shows whether one was deleted.
  const wchar_t* read_section;
  const wchar_t* read_key;  // null: list the keys
  const wchar_t* windows;   // as Visible shows it
  const char* comment;
  const char* wine_deviation = nullptr;
};

TEST_F(ProfileConformance, Writes) {
  // Writing and reading use separate names, so a row can change one entry and look at another.
  // After k is written in the file with CR line ends, m is read: had the file been taken for a
  // single line, m would be lost. In the first row the list shows "Name", not "NAME", and the row
  // after it reads the new value 2 from the same starting file.
  const WriteRow rows[] = {
      {"[s]\r\nName=1\r\n", L"s", L"NAME", L"2", L"s", nullptr, L"Name||",
       "writing NAME over Name keeps the file's spelling"},
      {"[s]\r\nName=1\r\n", L"s", L"NAME", L"2", L"s", L"name", L"2|", "and sets the value"},
      {"[s]\r\na=1\r\nb=2\r\n", L"s", L"a", nullptr, L"s", nullptr, L"b||",
       "a null value deletes the key"},
      {"[s]\r\na=1\r\n[t]\r\nb=2\r\n", L"s", nullptr, nullptr, nullptr, nullptr, L"t||",
       "a null key deletes the section"},
      {"[s]\r\na=1\r\n", L" s ", L" b ", L"3", L"s", nullptr, L"a|b||",
       "the caller's names are trimmed before they are written"},
      {"[a]b]\r\nk=1\r\n", L"a]b", L"k", L"2", L"a]b", L"k", L"2|",
       "a section whose name holds ']'"},
      {"[s]\rk=1\rm=2\r", L"s", L"k", L"3", L"s", L"m", L"2|",
       "a file with CR line ends keeps its other entries"},
      {"[s]\r\nk=1\r\n", L"s", L"k", L"\"q\"", L"s", L"k", L"q|",
       "quotes are written as they are, and stripped on reading"},
      {"\xEF\xBB\xBF[s]\r\nk=1\r\n", L"s", L"k", L"\x4E2D", L"s", L"k", L"\x4E2D|",
       "a UTF-8 file holds any character"},
  };
  for (const WriteRow& row : rows) {
    // Each row starts from its own bytes, not from what the previous write left.
    dir_.WriteBytes("w.ini", row.before);
    const std::wstring file = dir_.Path("w.ini");
    BOOL written = WritePrivateProfileStringW(row.section, row.key, row.value, file.c_str());
    std::vector<wchar_t> buffer(64, L'#');
    // The results are far shorter than 64, so no row here depends on cutting.
    DWORD length = GetPrivateProfileStringW(row.read_section, row.read_key, L"d", buffer.data(), 64,
                                            file.c_str());
    RowCheck(row.comment, row.wine_deviation)
        .Expect("written", TRUE, written)
        .Expect("read back", std::wstring(row.windows),
                Visible(buffer, length, !row.read_section || !row.read_key));
  }
}

// Compares the file itself, as reading a value back would not show the spelling of the key, the
// line ends or the mark.
TEST_F(ProfileConformance, WrittenBytes) {
  struct BytesRow {
    const char* before;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    const char* windows;
    const char* comment;
  };
  // The row with an empty `before` starts from a file of zero bytes and ends with a header and an
  // entry, each closed by CR LF.
  const BytesRow rows[] = {
      {"[s]\r\nName=1\r\n", L"s", L"NAME", L"2", "[s]\r\nName=2\r\n", "the file's key spelling"},
      {"", L"s", L"k", L"v", "[s]\r\nk=v\r\n", "a new file"},
      {"\xEF\xBB\xBF[s]\r\nk=1\r\n", L"s", L"k", L"\x4E2D", "\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\xAD\r\n",
       "a UTF-8 file stays UTF-8 with its mark"},
  };
  for (const BytesRow& row : rows) {
    dir_.WriteBytes("b.ini", row.before);
    // The result is not kept: a write that failed shows in the bytes.
    WritePrivateProfileStringW(row.section, row.key, row.value, dir_.Path("b.ini").c_str());
    RowCheck(row.comment).Expect("bytes", std::string(row.windows), dir_.ReadBytes("b.ini"));
  }
}

TEST_F(ProfileConformance, WriteErrors) {
  dir_.WriteBytes("e.ini", "[s]\r\nk=v\r\n");
  SetLastError(0);
  BOOL no_section = WritePrivateProfileStringW(nullptr, L"k", L"v", dir_.Path("e.ini").c_str());
  // Saved at once, because building the check and reading the file back may change the last error.
  DWORD no_section_error = GetLastError();
  // The unchanged bytes show that the refused write did not touch the existing entry either.
  RowCheck("a null section writes nothing")
      .Expect("written", FALSE, no_section)
      .Expect("last error", DWORD{ERROR_FILE_NOT_FOUND}, no_section_error)
      .Expect("bytes", std::string("[s]\r\nk=v\r\n"), dir_.ReadBytes("e.ini"));
  // The folder "absent" does not exist and the write is expected not to make it: error 3, where
  // the null section above gave error 2.
  BOOL no_folder = WritePrivateProfileStringW(L"s", L"k", L"v", dir_.Path("absent\\e.ini").c_str());
  DWORD no_folder_error = GetLastError();
  RowCheck("a missing folder")
      .Expect("written", FALSE, no_folder)
      .Expect("last error", DWORD{ERROR_PATH_NOT_FOUND}, no_folder_error);
}

}  // namespace
