// Global memory and ClipboardSave/ClipboardLoad over the clipboard: the one
// inside the process on Linux (KxUseProcessClipboard), the system's on
// Windows. The Linux desktop clipboard has its own tests
// (desktop_clipboard_test.cc).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/system.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "support/wine.h"

namespace {

using KxKernel::Fun::ClipboardLoad;
using KxKernel::Fun::ClipboardSave;

// GlobalUnlock returns FALSE both when the last lock goes and when there was none, so the checks
// tell the two apart by the last error.
TEST(GlobalMemoryTest, LocksNest) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << "GMEM_ZEROINIT";
  // The second lock raises the count to 2. The three unlocks below then meet counts of 2, 1 and 0,
  // giving TRUE, FALSE with ERROR_SUCCESS, and FALSE with ERROR_NOT_LOCKED.
  EXPECT_NE(GlobalLock(block), nullptr);
  EXPECT_TRUE(GlobalUnlock(block)) << "one lock remains";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  // Clears the error left by the unlocks above, so the code checked below can only come from this
  // lock.
  SetLastError(0);
  EXPECT_EQ(GlobalLock(empty), nullptr) << "a movable block of no bytes is discarded";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemoryTest, BadHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalFree(block), nullptr);
  // The freed handle, and one that never was a block, are refused.
  int not_a_block = 0;
  // The address of a local variable stands for a pointer that GlobalAlloc did not return.
  for (HGLOBAL bad : {block, static_cast<HGLOBAL>(&not_a_block)}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(bad), 0u);
    // Getting the handle back is how GlobalFree reports a refusal.
    EXPECT_EQ(GlobalFree(bad), bad);
  }
}

// On Linux every test here uses the clipboard inside the process, whatever
// the display; on Windows the system's clipboard serves (KxUseProcessClipboard
// does nothing there), and the ANSI code page is the system's.
class ProcessClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Chosen before any test body runs, so that no test on Linux touches the desktop's clipboard.
    KxUseProcessClipboard(TRUE);
    ASSERT_TRUE(KxSetAnsiCodePage(936));
  }
  void TearDown() override {
    // Some tests switch to 65001 or 54936. Going back to 936 here, which GoogleTest does even
    // after a failed ASSERT, keeps that from reaching the next test.
    KxSetAnsiCodePage(936);
    KxUseProcessClipboard(FALSE);
  }
  // Copies exactly `size` bytes, so the caller decides whether the closing zero goes in: ("x", 2)
  // includes it, ("abcdef", 3) does not. The caller owns the block until SetClipboardData accepts
  // it.
  static HGLOBAL TextBlock(const char* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
  }
};

// The UTF-8 rows need more than two bytes a character: eight times "中" takes 24 bytes and a zero,
// where 2 * 8 + 1 would leave room for only 17.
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
    if (kxtest::kWindowsBuild && row.code_page != 936) continue;  // Windows keeps its code page
    ASSERT_TRUE(KxSetAnsiCodePage(row.code_page)) << row.why;
    // Counted just before the save, so a converted copy left behind would show as a higher number
    // afterwards.
    const size_t live = CKxMemoryManager::Instance()->GetLiveCount();
    CString text(row.text);
    ClipboardSave(nullptr, text);
    EXPECT_EQ(CKxMemoryManager::Instance()->GetLiveCount(), live)
        << row.why << ": the ANSI copy is released";
    // The old content must be replaced in every row; for the empty text this shows that the load
    // really cleared the string.
    CString loaded(L"stale");
    ClipboardLoad(nullptr, loaded);
    EXPECT_EQ(loaded.str(), row.expected) << row.why;
  }
}

// Looks at the raw block instead of loading it back, since a save and a load that shared one
// mistake would still agree with each other.
TEST_F(ProcessClipboardTest, ClipboardHoldsCodePageBytesInCfText) {
  CString text(L"中文");
  ClipboardSave(nullptr, text);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "\xD6\xD0\xCE\xC4");
  // Two characters of two bytes each and the closing zero make 5.
  EXPECT_EQ(GlobalSize(block), 5u) << "sized from the converted text";
  GlobalUnlock(block);
  // The Linux layer refuses to free a block the clipboard owns and offers no
  // other format; Windows leaves the first undefined and makes CF_UNICODETEXT
  // from CF_TEXT itself.
  if (!kxtest::kWindowsBuild) {
    EXPECT_EQ(GlobalFree(block), block) << "the clipboard owns the block";
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  }
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ProcessClipboardTest, BlockFitsACodePageOfFourBytesACharacter) {
  // On Windows a refused code page skips the test. On Linux a refusal falls through to the ASSERT
  // below and fails it.
  if (!KxSetAnsiCodePage(54936) && kxtest::kWindowsBuild)  // GB18030
    GTEST_SKIP() << "the ANSI code page is the system's on Windows";
  ASSERT_TRUE(KxSetAnsiCodePage(54936));
  // Three characters, but six wchar_t units on Windows and three on Linux; the expected bytes are
  // the same for both.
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
  // The letters after "abc" are not copied, so the block ends right at the text and only its size
  // tells the reader where to stop.
  HGLOBAL block = TextBlock("abcdef", 3);  // "abc" without its zero
  // From here on the clipboard owns the block, so the test does not free it.
  ASSERT_EQ(SetClipboardData(CF_TEXT, block), block);
  ASSERT_TRUE(CloseClipboard());
  CString loaded;
  // The load runs under Wine too; only the comparison after it is left out there.
  ClipboardLoad(nullptr, loaded);
  if (!kxtest::SkipUnderWine("an unterminated text block",
                             "Wine's clipboard puts a zero into the block's last byte")) {
    EXPECT_EQ(loaded.str(), L"abc");
  }
}

// With no CF_TEXT on the clipboard a load must clear its target, not leave the old text in it.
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
  if (kxtest::SkipUnderWine("a clipboard another thread holds",
                            "Wine lets a second thread open the clipboard held without a window"))
    return;
  CString kept(L"kept");
  // Saved before the clipboard is held, so that the last check can tell whether the other thread
  // replaced it.
  ClipboardSave(nullptr, kept);
  // Hold the clipboard before the other thread starts, so it can only try;
  // a failed open here returns before any thread exists.
  ASSERT_TRUE(OpenClipboard(nullptr));
  bool opened = false;
  CString loaded_there(L"stale");
  std::thread other([&] {
    // Expected to fail. The save and the load that follow then have to cope with a clipboard they
    // cannot open, the save by dropping its text.
    opened = OpenClipboard(nullptr) != FALSE;
    CString replacement(L"replacement");
    ClipboardSave(nullptr, replacement);
    ClipboardLoad(nullptr, loaded_there);
    // Should the open succeed after all, the clipboard is closed again so that this thread does
    // not end while holding it.
    if (opened) CloseClipboard();
  });
  // After the join `opened` and `loaded_there` can be read without a lock, as the other thread has
  // finished writing them.
  other.join();
  EXPECT_FALSE(opened) << "opened while this thread held it";
  EXPECT_TRUE(loaded_there.IsEmpty()) << "a clipboard that cannot be opened loads as empty";
  ASSERT_TRUE(CloseClipboard());
  CString loaded;
  ClipboardLoad(nullptr, loaded);
  // Loaded only after this thread has let go of the clipboard; "replacement" here would mean that
  // the blocked save got through.
  EXPECT_EQ(loaded.str(), L"kept");
}

// The clipboard stays closed for the whole test, and each of the four calls must fail with the
// same error.
TEST_F(ProcessClipboardTest, CallsNeedTheClipboardOpen) {
  HGLOBAL block = TextBlock("x", 2);
  SetLastError(0);
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  // Each call expects the same code, so without this reset the error of the call before would
  // satisfy the next check.
  SetLastError(0);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  SetLastError(0);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  SetLastError(0);
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  // A null result shows that the block was still valid and not taken over by the failed
  // SetClipboardData.
  EXPECT_EQ(GlobalFree(block), nullptr) << "a refused block stays the caller's";
}

// The Linux layer holds text in CF_TEXT only; Windows takes any format.
TEST_F(ProcessClipboardTest, OnlyCfTextIsTaken) {
  HGLOBAL block = TextBlock("x", 2);
  // Opened first so that the refusal below concerns the format; on a closed clipboard the error
  // would be ERROR_CLIPBOARD_NOT_OPEN.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalFree(block), nullptr) << "a refused block stays the caller's";
}

}  // namespace
