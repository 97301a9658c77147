// The desktop clipboard on Linux: ClipboardSave and ClipboardLoad under a
// private Xvfb with xclip as the peer, and the helper programs the layer runs
// (xclip, wl-copy, wl-paste) played by scripts. Windows has the system's
// clipboard instead (clipboard_test.cc runs there).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kxkernel/fun/system.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/codepage.h"
#include "support/spawned_program.h"
#include "support/xvfb_server.h"
#include "system_test_util.h"

namespace {

using KxKernel::Fun::ClipboardLoad;
using KxKernel::Fun::ClipboardSave;

// The desktop clipboard of a private X server; xclip reads what the library
// wrote and writes what the library reads.
class XClipboardTest : public ::testing::Test {
 protected:
  // Without Xvfb every test here is skipped, but once Xvfb is present a missing xclip counts as a
  // failure, so a half-equipped machine is noticed.
  void SetUp() override {
    if (!kxtest::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(kxtest::ProgramAvailable("xclip")) << "xclip is needed with Xvfb";
    ASSERT_TRUE(server_.Start()) << "Xvfb did not start";
    SaveEnv("DISPLAY", &display_);
    SaveEnv("WAYLAND_DISPLAY", &wayland_);
    // Both sides find the clipboard through the environment: the library in this process, and
    // xclip as a child that inherits it.
    setenv("DISPLAY", server_.display().c_str(), 1);
    // With WAYLAND_DISPLAY set the layer would turn to wl-copy and wl-paste first and pass the
    // private X server by.
    unsetenv("WAYLAND_DISPLAY");
    KxUseProcessClipboard(FALSE);
    ASSERT_TRUE(KxSetAnsiCodePage(936));
  }
  void TearDown() override {
    RestoreEnv("DISPLAY", display_);
    RestoreEnv("WAYLAND_DISPLAY", wayland_);
    server_.Stop();
  }
  // Whether the variable was set is kept beside its value, because one set to an empty string
  // differs from an unset one. The value is copied, since the pointer from getenv may not survive
  // a later setenv.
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
  // Puts the fixed options before the caller's, so {"-in"} runs as xclip -selection clipboard -in,
  // for at most ten seconds. Without the selection option xclip would use the primary selection
  // instead.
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
  // Output is not captured here: after -in, xclip stays in the background to serve the selection,
  // and it could hold a captured output open long after the text is stored.
  kxtest::SpawnedRun run = Xclip({"-in"}, "来自 xclip 的文字", false);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exit_code, 0);
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  EXPECT_EQ(loaded.str(), L"来自 xclip 的文字");

  // And the round trip through the desktop clipboard alone.
  CString text(L"往返 round trip");
  // The text differs from what xclip wrote, so a save that did nothing would show up as the old
  // text.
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
  // Only the output is checked, because xclip may report an error when the selection has nothing
  // to give.
  EXPECT_EQ(run.output, "");
  // Starting from other text proves that the load really empties the string and does not just
  // leave it alone.
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(XClipboardTest, ShellCharactersAreJustText) {
  systest::ScratchDir dir;
  const std::string marker = dir.File("touched");
  // The command in $( ), the one in backquotes and the final redirection would each create the
  // marker if a shell ran them, and the unpaired quotes would upset a quoted command line.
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
    // PATH holds the scratch folder alone, so an installed xclip or wl-copy cannot be picked up.
    // The scripts therefore name /bin/cat and /bin/sleep in full.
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
    // The temporary stream is closed at the end of this statement. The script has to be complete
    // and no longer open for writing before it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  struct Saved {
    // Points at a string literal from the loop in SetUp, so it stays valid until TearDown.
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
  // Arguments are appended, one line per run, so copy_args shows how often and in what order
  // wl-copy ran.
  Install("wl-copy", "echo \"$@\" >> " + dir_.File("copy_args") + "; /bin/cat > " +
                         dir_.File("copied"));
  // Pasting prints what wl-copy stored, so the load below succeeds only if the save reached the
  // script.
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
  // Read after CloseClipboard, so it does not matter which of the three calls ran the clear. The
  // exact match also shows that a save runs wl-copy just once.
  EXPECT_EQ(systest::ReadBytes(dir_.File("copy_args")),
            "--type text/plain;charset=utf-8\n--clear\n")
      << "a save, then the clear of an emptied clipboard";
}

TEST_F(FakeHelperTest, FailingHelperLeavesNothingToLoad) {
  // The same script fails for the save and for the load, so neither the unsaved text nor the
  // earlier content of the string may come back.
  InstallXclip("exit 1");
  CString text(L"not stored");
  ClipboardSave(nullptr, text);
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(FakeHelperTest, HangingHelperIsStoppedInTime) {
  // With exec the sleep takes the shell's place, so stopping the helper stops the sleep too and
  // leaves no child that holds its output open.
  InstallXclip("exec /bin/sleep 60");
  const auto start = std::chrono::steady_clock::now();
  CString loaded(L"stale");
  ClipboardLoad(nullptr, loaded);
  // The cast drops fractions of a second. The limit of 30 is half the helper's 60 seconds, so a
  // load that waited for the script to end would fail.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(loaded.IsEmpty());
  EXPECT_LT(seconds.count(), 30) << "the helper's run is bounded";
}

}  // namespace
