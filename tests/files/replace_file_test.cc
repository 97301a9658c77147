// GetTempFileNameW, MoveFileExW and ReplaceFileW: the platform calls behind
// every writer that replaces a file atomically. The old file must keep every
// byte whenever a call fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"
#include "support/scratch_folder.h"
#include "support/utf8_text.h"

namespace {

namespace fs = std::filesystem;

// The library form of a system path, whatever its characters.
CString LibPath(const fs::path& path) { return kxtest::LibPath(path.u8string()); }

// Gives an empty string for a file that cannot be opened as well as for an empty one, so tests
// that care about existence check it separately. Binary mode keeps line ends as they are.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file and no handle is open when the next call runs.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::perms ModeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// GoogleTest builds a new fixture object for each test, so each gets its own scratch folder and
// fixed file names cannot clash between tests.
class ReplaceFileTest : public ::testing::Test {
 protected:
  kxtest::ScratchFolder folder_{"kxreplace"};
};

TEST_F(ReplaceFileTest, TempFileNameCreatesAFreshEmptyFileEachTime) {
  wchar_t first[MAX_PATH], second[MAX_PATH];
  // The number 0 makes the call pick an unused name and create the file, which reserves the name.
  // That is why the second call must give another one.
  ASSERT_NE(GetTempFileNameW(LibPath(folder_.path()), L"kxabc", 0, first), 0u);
  ASSERT_NE(GetTempFileNameW(LibPath(folder_.path()), L"kxabc", 0, second), 0u);
  EXPECT_STRNE(first, second);
  std::wstring name(first);
  // Only three characters of the prefix are used: "kxabc" gives a name that starts with "kxa".
  EXPECT_NE(name.find(L"\\kxa"), std::wstring::npos) << "three characters of the prefix";
  EXPECT_EQ(name.substr(name.size() - 4), L".tmp")
      << "the extension in lower case, as Windows writes it";
  // Takes the part after the last backslash and looks for it in the scratch folder by its system
  // path. file_size throws if the file does not exist, so this also proves that it was created.
  EXPECT_EQ(
      fs::file_size(folder_.path() / fs::u8path(kxtest::Utf8(name.substr(name.rfind(L'\\') + 1)))),
      0u);

  EXPECT_EQ(GetTempFileNameW(LibPath(folder_ / "missing"), L"kx", 0, first), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ReplaceFileTest, ReplacePutsTheNewContentInPlace) {
  const fs::path target = folder_ / "target.txt";
  const fs::path fresh = folder_ / "fresh.tmp";
  Write(target, "old");
  Write(fresh, "new content");
  ASSERT_TRUE(ReplaceFileW(LibPath(target), LibPath(fresh), nullptr, 0, nullptr, nullptr))
      << GetLastError();
  EXPECT_EQ(Read(target), "new content");
  // The replacement is moved into place, not copied, so its old name must be gone.
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ReplaceFileTest, ReplaceKeepsModeAndLinks) {
  const fs::path target = folder_ / "target.txt";
  const fs::path link = folder_ / "link.txt";
  const fs::path fresh = folder_ / "fresh.tmp";
  Write(target, "old");
  fs::permissions(target, fs::perms(0640));
  // The link text is relative and resolves against the link's own folder.
  fs::create_symlink("target.txt", link);
  Write(fresh, "new content");
  // The call names the link, yet the file behind it must get the new content. Replacing the link
  // itself would leave target.txt with the old text.
  ASSERT_TRUE(ReplaceFileW(LibPath(link), LibPath(fresh), nullptr, 0, nullptr, nullptr))
      << GetLastError();
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(Read(target), "new content");
  // The mode belongs to the replaced file and must not come from the fresh one.
  EXPECT_EQ(ModeOf(target), fs::perms(0640));
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ReplaceFileTest, RefusalsLeaveBothFilesUnchanged) {
  struct Row {
    const char* why;
    bool create_target;
    fs::perms target_mode;
    DWORD error;
  } rows[] = {
      {"a read-only file is not replaced", true, fs::perms(0444), ERROR_ACCESS_DENIED},
      {"a missing file cannot be replaced", false, fs::perms(0644), ERROR_FILE_NOT_FOUND},
  };
  for (const Row& row : rows) {
    const fs::path target = folder_ / "target.txt";
    const fs::path fresh = folder_ / "fresh.tmp";
    // Clears the target of the row before, so that the missing-file row really starts without one.
    fs::remove(target);
    if (row.create_target) {
      Write(target, "precious");
      fs::permissions(target, row.target_mode);
    }
    Write(fresh, "new");
    EXPECT_FALSE(ReplaceFileW(LibPath(target), LibPath(fresh), nullptr, 0, nullptr, nullptr))
        << row.why;
    EXPECT_EQ(GetLastError(), row.error) << row.why;
    // The replacement must survive a refusal too, since it may hold the only copy of the new
    // content.
    EXPECT_EQ(Read(fresh), "new") << row.why;
    if (row.create_target) {
      EXPECT_EQ(Read(target), "precious") << row.why;
      // Makes the file writable again, because a read-only file can stand in the way of its
      // removal on Windows.
      fs::permissions(target, fs::perms(0644));
    }
  }
}

TEST_F(ReplaceFileTest, MoveReplacesOnlyWhenAsked) {
  const fs::path from = folder_ / "from.txt";
  const fs::path to = folder_ / "to.txt";
  Write(from, "moved");
  Write(to, "kept");
  // Without flags an existing target is refused. Both files must stay as they were, because the
  // next call moves the same source onto the same target.
  EXPECT_FALSE(MoveFileExW(LibPath(from), LibPath(to), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(to), "kept");
  ASSERT_TRUE(
      MoveFileExW(LibPath(from), LibPath(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Read(to), "moved");
  EXPECT_FALSE(fs::exists(from));
}

}  // namespace
