// ReadIniFileInfo and WriteIniFileInfo over the Python peer's code-page-936
// file: the "error" sentinel, the 999-character cut, and the file that must exist.
#include <gtest/gtest.h>

#include <string>

#include "kxkernel/fun/system.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"
#include "system_test_util.h"

namespace {

using KxKernel::Fun::ReadIniFileInfo;
using KxKernel::Fun::WriteIniFileInfo;

class IniValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KxSetAnsiCodePage(936));
    path_ = dir_.File("values.ini");
    // A fatal failure in SetUp keeps the test body from running, so no test works on a file that
    // the peer did not write.
    ASSERT_TRUE(systest::WritePeerFixture("cp936", path_)) << "the Python peer failed";
    // path_ and file_ name the same file: path_ for the test's own file access, file_ in the form
    // the library takes.
    file_ = systest::LibPath(path_);
  }
  systest::ScratchDir dir_;
  std::string path_;
  CString file_;
};

TEST_F(IniValueTest, ReadGivesOneForAValueAndZeroForTheSentinel) {
  struct {
    const wchar_t* section;
    const wchar_t* key;
    int expected;
    const wchar_t* value;
    const char* why;
  } rows[] = {
      {L"general", L"NAME", 1, L"中文名称", "found without regard to case"},
      {L"网络", L"服务器", 1, L"主机一", "Chinese names"},
      {L"General", L"Empty", 1, L"", "an empty value is a value"},
      {L"General", L"Status", 0, L"error", "a stored value error reads as missing"},
      {L"General", L"Missing", 0, L"error", "a missing key"},
      {L"Nowhere", L"Name", 0, L"error", "a missing section"},
  };
  // Each row goes through both overloads. The 64 characters of the second exceed every value in
  // the table, so the results must agree. A return of 0 still replaces "before" with "error".
  for (const auto& row : rows) {
    CString value(L"before");
    EXPECT_EQ(ReadIniFileInfo(row.section, row.key, value, file_), row.expected) << row.why;
    EXPECT_EQ(value.str(), row.value) << row.why;
    CString sized(L"before");
    EXPECT_EQ(ReadIniFileInfo(row.section, row.key, sized, file_, 64), row.expected) << row.why;
    EXPECT_EQ(sized.str(), row.value) << row.why;
  }
}

TEST_F(IniValueTest, LongValuesAreCutToTheBufferLessOne) {
  CString value;
  ASSERT_EQ(ReadIniFileInfo(L"Long", L"Text", value, file_), 1);
  // The stored value has 1500 characters. The overload without a size keeps 999, as a buffer of
  // 1000 with one place for the terminator would.
  EXPECT_EQ(value.GetLength(), 999);
  EXPECT_EQ(value.Left(4).str(), L"汉字汉字");
  // The length is the smaller of 1500 and size - 1: 1501 is the first size that holds the whole
  // value, and 11 leaves 10. Size 1 leaves an empty string, which still counts as found.
  struct {
    int size;
    int length;
    int expected;
  } rows[] = {{2000, 1500, 1}, {1501, 1500, 1}, {11, 10, 1}, {2, 1, 1}, {1, 0, 1}};
  for (const auto& row : rows) {
    CString sized;
    EXPECT_EQ(ReadIniFileInfo(L"Long", L"Text", sized, file_, row.size), row.expected)
        << "size " << row.size;
    EXPECT_EQ(sized.GetLength(), row.length) << "size " << row.size;
  }
  // "error" cut to "err" is no longer the sentinel.
  CString cut;
  // Four places hold three characters and the terminator. A size of 6 is the smallest that keeps
  // "error" whole, and so the smallest that can report a missing key.
  EXPECT_EQ(ReadIniFileInfo(L"General", L"Missing", cut, file_, 4), 1);
  EXPECT_EQ(cut.str(), L"err");
}

TEST_F(IniValueTest, BufferSizeBelowOneChangesNothing) {
  for (int size : {0, -1, -1000}) {
    CString value(L"kept");
    // A size below one is refused before the string is touched, unlike a missing key, which stores
    // "error".
    EXPECT_EQ(ReadIniFileInfo(L"General", L"Name", value, file_, size), 0) << size;
    EXPECT_EQ(value.str(), L"kept") << size;
  }
}

TEST_F(IniValueTest, WriteKeepsTheRestOfTheFile) {
  const std::string before = systest::ReadBytes(path_);
  // Taken before the writes, so any block they allocate from the memory manager and do not give
  // back shows in the second count.
  const size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  // The file's own network section has a Chinese name, so NETWORK matches nothing and starts a new
  // section at the end.
  ASSERT_EQ(WriteIniFileInfo(L"NETWORK", L"Port", L"9090", file_), 1) << "adds a section";
  ASSERT_EQ(WriteIniFileInfo(L"网络", L"PORT", L"7070", file_), 1);
  EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live);
  std::string expected = before;
  // The 9 is the length of "Port=8080". The replacement comes before the new section is appended,
  // so the edit lands in the original entry.
  expected.replace(expected.find("Port=8080"), 9, "Port=7070");  // the file's spelling
  expected += "[NETWORK]\r\nPort=9090\r\n";
  if (!kxtest::SkipUnderWine("the other lines' bytes", systest::kWineRewritesProfiles)) {
    EXPECT_EQ(systest::ReadBytes(path_), expected);
  }
  CString value;
  EXPECT_EQ(ReadIniFileInfo(L"network", L"port", value, file_), 1);
  EXPECT_EQ(value.str(), L"9090");
  // Written as it comes, this value would put Injected=1 on a line of its own and so add a second
  // key to General.
  EXPECT_EQ(WriteIniFileInfo(L"General", L"Name", L"a\r\nInjected=1", file_), 0)
      << "a line break in a value is refused";
  EXPECT_EQ(WriteIniFileInfo(L"General", L"Na\nme", L"a", file_), 0) << "in a key";
  EXPECT_EQ(WriteIniFileInfo(L"Gen\reral", L"Name", L"a", file_), 0) << "in a section";
  EXPECT_EQ(ReadIniFileInfo(L"General", L"Injected", value, file_), 0);
}

TEST_F(IniValueTest, MissingFileGivesZeroAndIsNotCreated) {
  const std::string missing = dir_.File("missing.ini");
  const CString file = systest::LibPath(missing);
  CString value(L"kept");
  EXPECT_EQ(ReadIniFileInfo(L"General", L"Name", value, file), 0);
  // With a missing file both overloads leave the string alone, where a missing key in an existing
  // file would store "error".
  EXPECT_EQ(ReadIniFileInfo(L"General", L"Name", value, file, 100), 0);
  EXPECT_EQ(value.str(), L"kept");
  // WritePrivateProfileStringW itself creates a missing file, so this refusal belongs to
  // WriteIniFileInfo.
  EXPECT_EQ(WriteIniFileInfo(L"General", L"Name", L"x", file), 0);
  EXPECT_FALSE(systest::Exists(missing));
  // A folder is no INI file either.
  EXPECT_EQ(WriteIniFileInfo(L"s", L"k", L"v", systest::LibPath(dir_.path())), 0);
}

// Windows refuses to write a profile into a read-only file; the file keeps
// every byte (the rename that replaces a file would otherwise go through).
TEST_F(IniValueTest, ReadOnlyFileIsRefusedAndUnchanged) {
  if (kxtest::SkipUnderWine("a read-only file",
                            kxtest::WhenWineRunsAsRoot("Wine writes a read-only file for root")))
    return;
  const std::string before = systest::ReadBytes(path_);
  // Without a perm_options argument the call replaces the whole mode, which takes the owner's
  // write permission away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  EXPECT_EQ(WriteIniFileInfo(L"General", L"Name", L"changed", file_), 0);
  EXPECT_EQ(systest::ReadBytes(path_), before);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The same call with the same arguments now succeeds, so the earlier 0 came from the file's
  // mode.
  EXPECT_EQ(WriteIniFileInfo(L"General", L"Name", L"changed", file_), 1)
      << "writable again: the write goes through";
}

}  // namespace
