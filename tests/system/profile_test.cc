// Profile strings against INI files written by Python in code page 936 and in
// UTF-16 with FF FE, and files of our own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/profile.h"
#include "system_test_util.h"

namespace {

using systest::ReadBytes;
using systest::WriteBytes;
using kxtest::Utf8;

// Reads one value and checks the terminator on the way. A result of <default> means that the entry
// was not found, which keeps it apart from an entry that is found but empty.
std::wstring Get(const CString& file, const wchar_t* section, const wchar_t* key,
                 DWORD size = 4096) {
  // One element more than the call is told about, so buffer[n] stays inside the vector even if n
  // came back equal to size. The # filling makes a missing terminator visible.
  std::vector<wchar_t> buffer(size + 1, L'#');
  DWORD n = GetPrivateProfileStringW(section, key, L"<default>", buffer.data(), size, file);
  EXPECT_EQ(buffer[n], L'\0');
  return std::wstring(buffer.data(), n);
}

// Each test runs once per encoding. The parameter picks the fixture that the peer writes and the
// byte form in which the tests look for lines.
class PeerFileTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KxSetAnsiCodePage(936));
    path_ = dir_.File("peer.ini");
    ASSERT_TRUE(systest::WritePeerFixture(GetParam(), path_)) << "the Python peer failed";
    file_ = systest::LibPath(path_);
  }
  bool utf16() const { return std::string(GetParam()) == "utf16"; }
  // The file's form of an ASCII line.
  std::string Encoded(const std::string& ascii) const {
    // Tests that edit the expected bytes need this: in the UTF-16 file an ASCII character takes
    // two bytes, so a search for plain "Port=8080" would find nothing.
    return utf16() ? systest::Utf16Ascii(ascii) : ascii;
  }

  systest::ScratchDir dir_;
  std::string path_;
  CString file_;
};

// One lookup and its result; expected is <default> where nothing may match.
struct ReadRow {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* expected;
  const char* why;
};

TEST_P(PeerFileTest, ReadsValuesByNameWithoutRegardToCase) {
  // In code page 936 the second byte of a character can equal an ASCII bracket. A parser that
  // looked for ']' byte by byte would end such a section name too early, which is what the row
  // with bracket trail bytes guards against.
  const ReadRow rows[] = {
      {L"General", L"Name", L"中文名称", "blanks around the value are trimmed"},
      {L"GENERAL", L"name", L"中文名称", "section and key match in any case"},
      {L"general", L"NAME", L"中文名称", "the first of two matching sections wins"},
      {L"General", L"Path", L"C:\\Program Files\\应用", "backslashes are plain text"},
      {L"General", L"Status", L"error", "a stored value error is a value"},
      {L"General", L"Empty", L"", "an empty value is found, not the default"},
      {L"General", L"Port", L"<default>", "keys of the next section are not this one's"},
      {L"General", L"Missing", L"<default>", "a missing key gives the default"},
      {L"Nowhere", L"Name", L"<default>", "a missing section gives the default"},
      {L"网络", L"服务器", L"主机一", "Chinese section and key"},
      {L"网络", L"PORT", L"8080", "the entry after a Chinese one"},
      {L"配置乚", L"值乕", L"乚乕", "names whose GBK trail byte is ']' or '['"},
      {L"Dup", L"Key", L"first", "the first of two matching keys wins"},
      {L"; 应用程序配置 (comment kept as it is)", L"x", L"<default>", "a comment is no section"},
  };
  for (const ReadRow& row : rows) {
    EXPECT_EQ(Get(file_, row.section, row.key), row.expected) << row.why;
    // Falling back to the default for a missing key or section is no error. Only the missing file
    // in ProfileFileTest sets one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << row.why;
  }
  // Code page 936 has no such character, so only the UTF-16 file can hold it. There it takes two
  // units, which must come back as the one character of the literal.
  if (utf16()) {
    EXPECT_EQ(Get(file_, L"Emoji", L"Face"), L"\U0001F600 smile") << "a surrogate pair";
  }
}

TEST_P(PeerFileTest, CutsTheValueToTheBufferLessOne) {
  // The default size of 4096 is well above 1500, so this is the uncut value that the shorter reads
  // are compared with.
  std::wstring full = Get(file_, L"Long", L"Text");
  ASSERT_EQ(full.size(), 1500u);
  // Size 1500 is one short, because the terminator needs a place, and gives 1499; 1501 is the
  // first size that returns everything. Size 1 has room for the terminator alone.
  struct {
    DWORD size;
    size_t expected;
  } rows[] = {{1000, 999}, {1500, 1499}, {1501, 1500}, {2, 1}, {1, 0}};
  for (const auto& row : rows) {
    std::wstring got = Get(file_, L"Long", L"Text", row.size);
    EXPECT_EQ(got.size(), row.expected) << "size " << row.size;
    EXPECT_EQ(got, full.substr(0, row.expected)) << "size " << row.size;
  }
  wchar_t untouched = L'#';
  // Called directly, because Get expects a terminator and a buffer of size zero gets none.
  EXPECT_EQ(GetPrivateProfileStringW(L"Long", L"Text", L"", &untouched, 0, file_), 0u);
  EXPECT_EQ(untouched, L'#') << "a zero-size buffer is not written";
}

TEST_P(PeerFileTest, ReplacingAValueChangesOnlyItsLine) {
  const std::string before = ReadBytes(path_);
  // The key is given as port while the file spells it Port. The expected line keeps the file's
  // spelling.
  ASSERT_TRUE(WritePrivateProfileStringW(L"网络", L"port", L"9090", file_));
  std::string expected = before;
  const std::string old_line = Encoded("Port=8080"), new_line = Encoded("Port=9090");
  // Stops the test here if the line is absent, since replace would throw on npos.
  ASSERT_NE(expected.find(old_line), std::string::npos);
  expected.replace(expected.find(old_line), old_line.size(), new_line);
  // Only the byte comparison depends on this check. The value is read back below in either case.
  if (!kxtest::SkipUnderWine("the other lines' bytes", systest::kWineRewritesProfiles)) {
    EXPECT_EQ(ReadBytes(path_), expected) << "every other byte stays";
  }
  EXPECT_EQ(Get(file_, L"网络", L"Port"), L"9090");
}

TEST_P(PeerFileTest, NewKeyGoesAfterTheLastEntryOfItsSection) {
  const std::string before = ReadBytes(path_);
  ASSERT_TRUE(WritePrivateProfileStringW(L"网络", L"Timeout", L"30", file_));
  std::string expected = before;
  // Port is the last entry of its section. The anchor takes in the line end, so the new line is
  // inserted at the start of the next line, ahead of the blank one.
  const std::string anchor = Encoded("Port=8080\r\n");
  expected.insert(expected.find(anchor) + anchor.size(), Encoded("Timeout=30\r\n"));
  if (!kxtest::SkipUnderWine("the other lines' bytes", systest::kWineRewritesProfiles)) {
    EXPECT_EQ(ReadBytes(path_), expected) << "before the blank line that ends the section";
  }
  EXPECT_EQ(Get(file_, L"网络", L"Timeout"), L"30");
}

TEST_P(PeerFileTest, NewSectionIsAppendedAndThePeerReadsIt) {
  const std::string before = ReadBytes(path_);
  // One write adds a section and the next changes an existing value, so the peer is asked about
  // both kinds of edit and about an entry that neither touched.
  ASSERT_TRUE(WritePrivateProfileStringW(L"新节", L"键", L"值 和 汉字", file_));
  ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"Name", L"新的名称", file_));
  std::string after = ReadBytes(path_);
  std::string value;
  // The peer reads the file with its own parser. A mistake that the library made alike in writing
  // and reading would stay hidden if only Get were used.
  ASSERT_TRUE(systest::PeerGet(GetParam(), path_, "新节", "键", &value));
  EXPECT_EQ(value, "值 和 汉字");
  ASSERT_TRUE(systest::PeerGet(GetParam(), path_, "General", "name", &value));
  EXPECT_EQ(value, "新的名称");
  ASSERT_TRUE(systest::PeerGet(GetParam(), path_, "网络", "port", &value));
  EXPECT_EQ(value, "8080") << "other entries as the peer sees them";
  if (utf16()) {
    // The first two bytes are the byte order mark, which has to survive the rewriting of the file.
    EXPECT_EQ(after.compare(0, 2, "\xFF\xFE"), 0) << "the file stays UTF-16";
  } else {
    // The bytes are the four characters of the new name, two bytes each.
    EXPECT_NE(after.find("\xD0\xC2\xB5\xC4\xC3\xFB\xB3\xC6"), std::string::npos)
        << "the value is written in code page 936";
  }
}

// Without this line the TEST_P bodies would not run at all. The strings go to the peer as they
// are, and "utf16" must match the comparison in utf16().
INSTANTIATE_TEST_SUITE_P(Encodings, PeerFileTest, ::testing::Values("cp936", "utf16"));

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KxSetAnsiCodePage(936)); }
  // Gives the library's form of a name in the scratch folder. Byte-level checks use dir_.File with
  // the same name.
  CString Path(const std::string& name) { return systest::LibPath(dir_.File(name)); }
  systest::ScratchDir dir_;
};

TEST_F(ProfileFileTest, EditsKeepTheFilesLineEnds) {
  // Each row writes the value 2 for its key into a file with the bytes of before. The line end
  // follows the file: in "[a]\r\nx=1" the old last line gains CR LF, and the added y=2 takes over
  // its place as a last line without an end.
  struct {
    const char* before;
    const wchar_t* section;
    const wchar_t* key;
    const char* after;
    const char* why;
    // Rows that give no reason leave this null through the default initializer.
    const char* wine_deviation = nullptr;
  } rows[] = {
      {"[a]\nx=1\n", L"a", L"y", "[a]\nx=1\ny=2\n", "LF file: new lines end with LF",
       systest::kWineRewritesProfiles},
      {"[a]\r\nx=1", L"a", L"y", "[a]\r\nx=1\r\ny=2", "an unterminated last line is ended first",
       systest::kWineRewritesProfiles},
      {"[a]\nx=1", L"b", L"y", "[a]\nx=1\n[b]\ny=2\n", "a section after an unterminated line",
       systest::kWineRewritesProfiles},
      {"", L"a", L"y", "[a]\r\ny=2\r\n", "an empty file gets CR LF lines"},
      {"[a]\r\n; note\r\n\r\n[b]\r\n", L"a", L"y", "[a]\r\ny=2\r\n; note\r\n\r\n[b]\r\n",
       "a section without entries: right after its header", systest::kWineRewritesProfiles},
      {"[a]\r\n  X = 1  \r\n", L"a", L"x", "[a]\r\nX=2\r\n",
       "a replaced line is rewritten whole, with the file's spelling of the key"},
  };
  for (const auto& row : rows) {
    if (kxtest::SkipUnderWine(row.why, row.wine_deviation)) continue;
    std::string path = dir_.File("edit.ini");
    // Every row uses the same path, so the file is written anew and nothing is carried over from
    // the row before.
    WriteBytes(path, row.before);
    ASSERT_TRUE(WritePrivateProfileStringW(row.section, row.key, L"2", systest::LibPath(path)))
        << row.why;
    EXPECT_EQ(ReadBytes(path), row.after) << row.why;
  }
}

TEST_F(ProfileFileTest, MissingFileGivesTheDefaultAndWritingCreatesIt) {
  CString file = Path("absent.ini");
  EXPECT_EQ(Get(file, L"s", L"k"), L"<default>");
  // Checked straight after the read, before another call can change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(systest::Exists(dir_.File("absent.ini"))) << "reading creates nothing";
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", file));
  EXPECT_EQ(ReadBytes(dir_.File("absent.ini")), "[s]\r\nk=v\r\n");
  // A missing file is created but a missing folder is not, and the error tells the two cases
  // apart.
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", Path("no-such-dir\\x.ini")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProfileFileTest, RefusesLineBreaksAndMissingNames) {
  std::string path = dir_.File("guard.ini");
  WriteBytes(path, "[s]\r\nk=v\r\n");
  CString file = systest::LibPath(path);
  // The first row would put [admin] and role=root on lines of their own. The row with null key and
  // value asks for a deletion, and its section name is checked just like that of a write.
  struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    DWORD error;  // ERROR_INVALID_PARAMETER: the stand-in's refusal of a line break
  } rows[] = {
      {L"s", L"k", L"v\r\n[admin]\r\nrole=root", ERROR_INVALID_PARAMETER},  // would add a section
      {L"s", L"k\nz", L"v", ERROR_INVALID_PARAMETER},
      {L"s\r", L"k", L"v", ERROR_INVALID_PARAMETER},
      {L"s\r", nullptr, nullptr, ERROR_INVALID_PARAMETER},  // a deletion too
      {nullptr, L"k", L"v", ERROR_FILE_NOT_FOUND},  // Windows' error for a null section
  };
  for (const auto& row : rows) {
    // Windows writes line breaks as they come (WriteIniFileInfo refuses them
    // itself); the stand-in refuses them.
    if (kxtest::kWindowsBuild && row.error == ERROR_INVALID_PARAMETER) continue;
    EXPECT_FALSE(WritePrivateProfileStringW(row.section, row.key, row.value, file));
    EXPECT_EQ(GetLastError(), row.error);
  }
  // Compared once after all rows, so a single refused call that still changed the file would fail
  // the test.
  EXPECT_EQ(ReadBytes(path), "[s]\r\nk=v\r\n");
}

TEST_F(ProfileFileTest, ValuesOutsideTheCodePageBecomeQuestionMarks) {
  CString file = Path("cp.ini");
  // The first two characters exist in code page 936 and take two bytes each. The emoji does not,
  // and its two UTF-16 units become two question marks.
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"é中\U0001F600", file));
  EXPECT_EQ(ReadBytes(dir_.File("cp.ini")), "[s]\r\nk=\xA8\xA6\xD6\xD0??\r\n");  // '?' per UTF-16 unit
}

TEST_F(ProfileFileTest, ConcurrentWritersLoseNoEntry) {
  CString file = Path("threads.ini");
  // The file exists before the threads start, so they compete only in editing it and not in
  // creating it.
  WriteBytes(dir_.File("threads.ini"), "");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      // Four threads with 25 keys each make 100 different names, from k0_0 to k3_24. Adding an
      // entry means reading the file and storing it again with one more line. If two such edits
      // overlapped, the later one would drop the other's key.
      for (int i = 0; i < 25; ++i) {
        std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
        // The result is not checked on the thread; a write that failed shows up below as a missing
        // key.
        WritePrivateProfileStringW(L"s", key.c_str(), L"v", file);
      }
    });
  // All writers must end before the file is read, and before file, which they use by reference,
  // goes away. Destroying a thread that was not joined would also end the program.
  for (auto& w : writers) w.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) {
      std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
      EXPECT_EQ(Get(file, L"s", key.c_str()), L"v") << Utf8(key);
    }
}

}  // namespace
