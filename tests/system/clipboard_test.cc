// Global memory, the clipboard inside the process, ClipboardSave/ClipboardLoad,
// and the desktop clipboard under a private Xvfb with xclip as the peer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/system.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "support/spawned_program.h"
#include "support/xvfb_server.h"
#include "system_test_util.h"

namespace {

using KxKernel::Fun::ClipboardLoad;
using KxKernel::Fun::ClipboardSave;

TEST(GlobalMemoryTest, LocksNestAndHandlesAreChecked) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << "GMEM_ZEROINIT";
  EXPECT_NE(GlobalLock(block), nullptr);
  EXPECT_TRUE(GlobalUnlock(block)) << "one lock remains";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(block), nullptr);

  // The freed handle, and one that never was a block, are refused.
  int not_a_block = 0;
  for (HGLOBAL bad : {block, static_cast<HGLOBAL>(&not_a_block)}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFree(bad), bad);
  }
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  EXPECT_NE(GlobalLock(empty), nullptr) << "a zero-byte block still has an address";
  GlobalUnlock(empty);
  GlobalFree(empty);
}

// Every test here uses the clipboard inside the process, whatever the display.
class ProcessClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KxUseProcessClipboard(TRUE);
    ASSERT_TRUE(KxSetAnsiCodePage(936));
  }
  void TearDown() override {
    KxSetAnsiCodePage(936);
    KxUseProcessClipboard(FALSE);
  }
  static HGLOBAL TextBlock(const char* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
  }
};

TEST_F(ProcessClipboardTest, SaveThenLoadGivesTheTextBack) {
  struct {
    UINT code_page;
    const wchar_t* text;
    const wchar_t* expected;
    const char* why;
  } rows[] = {
      {936, L"中文 text 123", L"中文 text 123", "code page 936"},
      {936, L"", L"", "an empty text"},
      {936, L"é中\U0001F600", L"é中??", "a character 936 lacks: '?' per UTF-16 unit"},
      {65001, L"中中中中中中中中", L"中中中中中中中中", "3 bytes a character in UTF-8"},
      {65001, L"\U0001F600\U0001F600\U0001F600", L"\U0001F600\U0001F600\U0001F600",
       "4 bytes a character in UTF-8"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(KxSetAnsiCodePage(row.code_page)) << row.why;
    const size_t live = CKxMemoryManager::Instance()->GetLiveCount();
    CString text(row.text);
    ClipboardSave(nullptr, text);
    EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live)
        << row.why << ": the ANSI copy is released";
    CString loaded(L"stale");
    ClipboardLoad(nullptr, loaded);
    EXPECT_EQ(loaded.str(), row.expected) << row.why;
  }
}

TEST_F(ProcessClipboardTest, ClipboardHoldsCodePageBytesInCfText) {
  CString text(L"中文");
  ClipboardSave(nullptr, text);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(GlobalSize(block), 5u) << "sized from the converted text";
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), block) << "the clipboard owns the block";
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ProcessClipboardTest, BlockFitsACodePageOfFourBytesACharacter) {
  ASSERT_TRUE(KxSetAnsiCodePage(54936));  // GB18030
  CString text(L"\U0001F600\U0001F600\U0001F600");
  ClipboardSave(nullptr, text);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 13u) << "three 4-byte characters and the zero, not 2 * 3 + 1";
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)),
               "\x94\x39\xFC\x36\x94\x39\xFC\x36\x94\x39\xFC\x36");
  GlobalUnlock(block);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ProcessClipboardTest, LoadNeverReadsPastAnUnterminatedBlock) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = TextBlock("abcdef", 3);  // "abc" without its zero
  ASSERT_EQ(SetClipboardData(CF_TEXT, block), block);
  ASSERT_TRUE(CloseClipboard());
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), L"abc");
}

TEST_F(ProcessClipboardTest, EmptiedClipboardLoadsAsEmptyText) {
  CString text(L"something");
  ClipboardSave(nullptr, text);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(ProcessClipboardTest, BusyClipboardChangesNothing) {
  CString kept(L"kept");
  ClipboardSave(nullptr, kept);
  // Hold the clipboard before the other thread starts, so it can only try;
  // a failed open here returns before any thread exists.
  ASSERT_TRUE(OpenClipboard(nullptr));
  bool opened = false;
  CString loaded_there(L"stale");
  std::thread other([&] {
    opened = OpenClipboard(nullptr) != FALSE;
    CString replacement(L"replacement");
    ClipboardSave(nullptr, replacement);
    ClipboardLoad(nullptr, loaded_there);
    if (opened) CloseClipboard();
  });
  other.join();
  EXPECT_FALSE(opened) << "opened while this thread held it";
  EXPECT_TRUE(loaded_there.IsEmpty()) << "a clipboard that cannot be opened loads as empty";
  ASSERT_TRUE(CloseClipboard());
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), L"kept");
}

TEST_F(ProcessClipboardTest, CallsNeedTheClipboardOpen) {
  HGLOBAL block = TextBlock("x", 2);
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalFree(block), nullptr) << "a refused block stays the caller's";
}

// The desktop clipboard of a private X server; xclip reads what the library
// wrote and writes what the library reads.
class XClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kxtest::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(kxtest::ProgramAvailable("xclip")) << "xclip is needed with Xvfb";
    ASSERT_TRUE(server_.Start()) << "Xvfb did not start";
    SaveEnv("DISPLAY", &display_);
    SaveEnv("WAYLAND_DISPLAY", &wayland_);
    setenv("DISPLAY", server_.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    KxUseProcessClipboard(FALSE);
    ASSERT_TRUE(KxSetAnsiCodePage(936));
  }
  void TearDown() override {
    RestoreEnv("DISPLAY", display_);
    RestoreEnv("WAYLAND_DISPLAY", wayland_);
    server_.Stop();
  }
  static void SaveEnv(const char* name, std::pair<bool, std::string>* saved) {
    const char* value = getenv(name);
    *saved = {value != nullptr, value ? value : ""};
  }
  static void RestoreEnv(const char* name, const std::pair<bool, std::string>& saved) {
    if (saved.first)
      setenv(name, saved.second.c_str(), 1);
    else
      unsetenv(name);
  }
  static kxtest::SpawnedRun Xclip(std::vector<std::string> args, const std::string& input = "",
                                  bool capture = true) {
    args.insert(args.begin(), {"xclip", "-selection", "clipboard"});
    return kxtest::RunSpawned(args, input, capture, 10000);
  }

  kxtest::XvfbServer server_;
  std::pair<bool, std::string> display_, wayland_;
};

TEST_F(XClipboardTest, XclipReadsWhatTheLibraryWrote) {
  CString text(L"中文 from the library");
  ClipboardSave(nullptr, text);
  kxtest::SpawnedRun run = Xclip({"-out", "-target", "UTF8_STRING"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "中文 from the library");
}

TEST_F(XClipboardTest, LibraryReadsWhatXclipWrote) {
  kxtest::SpawnedRun run = Xclip({"-in"}, "来自 xclip 的文字", false);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exit_code, 0);
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), L"来自 xclip 的文字");

  // And the round trip through the desktop clipboard alone.
  CString text(L"往返 round trip");
  ClipboardSave(nullptr, text);
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), L"往返 round trip");
}

TEST_F(XClipboardTest, EmptiedDesktopClipboardLoadsAsEmptyText) {
  CString text(L"to be cleared");
  ClipboardSave(nullptr, text);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "nothing after EmptyClipboard";
  ASSERT_TRUE(CloseClipboard());
  kxtest::SpawnedRun run = Xclip({"-out", "-target", "UTF8_STRING"});
  EXPECT_EQ(run.output, "");
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(XClipboardTest, ShellCharactersAreJustText) {
  systest::ScratchDir dir;
  const std::string marker = dir.File("touched");
  const std::string utf8 = "a'b\"c $(touch " + marker + ") `touch " + marker + "`; | & > " + marker;
  CString text = kxtest::Wide(utf8);  // the marker's '/' stay as they are
  ClipboardSave(nullptr, text);
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), text.str());
  EXPECT_EQ(Xclip({"-out", "-target", "UTF8_STRING"}).output, utf8);
  EXPECT_FALSE(systest::Exists(marker)) << "no shell ever saw the text";
}

// Stand-in desktop helpers (scripts on a PATH of their own): which helper runs
// with which arguments, and what happens when one fails or hangs.
class FakeHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KxUseProcessClipboard(FALSE);
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    setenv("PATH", dir_.path().c_str(), 1);
    setenv("DISPLAY", ":65000", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    for (const auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  void InstallXclip(const std::string& body) { Install("xclip", body); }
  void Install(const std::string& name, const std::string& body) {
    const std::string path = dir_.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  systest::ScratchDir dir_;
  std::vector<Saved> saved_;
};

TEST_F(FakeHelperTest, WaylandHelpersComeFirstWithFixedArguments) {
  setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  InstallXclip("exit 3");  // never chosen while the Wayland helpers are there
  Install("wl-copy", "echo \"$@\" >> " + dir_.File("copy_args") + "; /bin/cat > " +
                         dir_.File("copied"));
  Install("wl-paste", "echo \"$@\" > " + dir_.File("paste_args") + "; /bin/cat " +
                          dir_.File("copied"));
  CString text(L"中文 $(id) `id`");
  ClipboardSave(nullptr, text);
  EXPECT_EQ(systest::ReadBytes(dir_.File("copied")), "中文 $(id) `id`") << "UTF-8 on stdin";
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), text.str());
  EXPECT_EQ(systest::ReadBytes(dir_.File("paste_args")), "--no-newline --type text\n");
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(systest::ReadBytes(dir_.File("copy_args")),
            "--type text/plain;charset=utf-8\n--clear\n")
      << "a save, then the clear of an emptied clipboard";
}

TEST_F(FakeHelperTest, FailingHelperLeavesNothingToLoad) {
  InstallXclip("exit 1");
  CString text(L"not stored");
  ClipboardSave(nullptr, text);
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(FakeHelperTest, HangingHelperIsStoppedInTime) {
  InstallXclip("exec /bin/sleep 60");
  const auto start = std::chrono::steady_clock::now();
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(loaded.IsEmpty());
  EXPECT_LT(seconds.count(), 30) << "the helper's run is bounded";
}

}  // namespace
