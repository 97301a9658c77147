// The window model beneath the dialog base: window tree, tab order, queues
// and the modal loop.
#include <gtest/gtest.h>

#include <thread>

#include "kxkernel/afx/wnd.h"
#include "kxkernel/win32/error.h"

namespace {

const DWORD kChild = WS_CHILD | WS_VISIBLE;

// Drops whatever an earlier test left in this thread's queue.
void DrainQueue() {
  MSG msg;
  while (KxPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(WindowTree, DestroyingAParentDestroysItsChildren) {
  CWnd top, a, b;
  ASSERT_TRUE(top.Create(L"Top", L"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
  ASSERT_TRUE(a.Create(L"Edit", L"", kChild, RECT{0, 0, 10, 10}, &top, 1));
  // `b` hangs below `a`, not directly below `top`, so the checks that follow cover grandchildren
  // as well as children.
  ASSERT_TRUE(b.Create(L"Edit", L"", kChild, RECT{0, 0, 10, 10}, &a, 2));
  EXPECT_FALSE(a.Create(L"Edit", L"", kChild, RECT{}, &top, 3)) << "a second window for one object";
  CWnd orphan;
  EXPECT_FALSE(orphan.Create(L"Edit", L"", kChild, RECT{}, nullptr, 4)) << "a child without parent";
  EXPECT_TRUE(top.IsChild(&b));
  EXPECT_FALSE(a.IsChild(&top));
  b.SetFocus();
  // Copied now because destruction clears `m_hWnd` in the object, and the old handle is needed to
  // ask whether the window still exists.
  HWND hb = b.m_hWnd;
  EXPECT_TRUE(top.DestroyWindow());
  EXPECT_EQ(a.m_hWnd, nullptr);
  EXPECT_EQ(b.m_hWnd, nullptr);
  EXPECT_FALSE(KxIsWindow(hb));
  EXPECT_EQ(CWnd::GetFocus(), nullptr) << "focus on a destroyed window";
  EXPECT_FALSE(top.DestroyWindow());
}

TEST(WindowTree, ChildObjectEndingFirstLeavesTheParentConsistent) {
  CWnd top;
  ASSERT_TRUE(top.Create(L"Top", L"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
  {
    // Its destructor runs at the end of this block while the parent lives on, so the parent must
    // forget the child without being destroyed itself.
    CWnd temporary;
    ASSERT_TRUE(temporary.Create(L"Edit", L"", kChild, RECT{}, &top, 7));
    EXPECT_EQ(top.GetDlgItem(7), &temporary);
  }
  EXPECT_EQ(top.GetDlgItem(7), nullptr);
  EXPECT_EQ(top.GetNextDlgTabItem(nullptr), nullptr);
}

TEST(WindowTree, TabOrderSkipsControlsThatCannotTakeTheFocus) {
  CWnd top, c[5];
  ASSERT_TRUE(top.Create(L"Top", L"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
  // Only entries 0 and 4 qualify: 1 has no tab stop, 2 is disabled and 3 lacks WS_VISIBLE. Every
  // expected result below is therefore one of these two.
  DWORD styles[5] = {kChild | WS_TABSTOP, kChild, kChild | WS_TABSTOP | WS_DISABLED,
                     WS_CHILD | WS_TABSTOP /* hidden */, kChild | WS_TABSTOP};
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(c[i].Create(L"Edit", L"", styles[i], RECT{}, &top, 10 + i));
  // A null `from` starts at the end that the direction implies. Going forward from `c[1]` passes 2
  // and 3 and reaches 4, although `c[1]` is no stop itself. `top` is not its own child, so it is
  // treated like null and gives `c[0]`.
  struct Row {
    const char* what;
    CWnd* from;
    BOOL previous;
    CWnd* expected;
  } rows[] = {
      {"first stop", nullptr, FALSE, &c[0]},
      {"last stop", nullptr, TRUE, &c[4]},
      {"skips plain, disabled and hidden", &c[0], FALSE, &c[4]},
      {"wraps forward", &c[4], FALSE, &c[0]},
      {"wraps backward", &c[0], TRUE, &c[4]},
      {"from a control without tab stop", &c[1], FALSE, &c[4]},
      {"a foreign control counts as none", &top, FALSE, &c[0]},
  };
  for (const Row& row : rows)
    EXPECT_EQ(top.GetNextDlgTabItem(row.from, row.previous), row.expected) << row.what;
}

TEST(MessageQueue, PostToAnUnknownWindowFails) {
  CWnd gone;
  ASSERT_TRUE(gone.Create(L"Top", L"", WS_POPUP, RECT{}, nullptr, 0));
  // The handle outlives its window here on purpose; the object's own copy is gone after the
  // destruction.
  HWND stale = gone.m_hWnd;
  gone.DestroyWindow();
  SetLastError(0);
  EXPECT_FALSE(KxPostMessage(stale, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(gone.PostMessage(WM_USER));
}

TEST(MessageQueue, PeekFiltersAndKeepsOrder) {
  DrainQueue();
  CWnd a, b;
  ASSERT_TRUE(a.Create(L"Top", L"", WS_POPUP, RECT{}, nullptr, 0));
  ASSERT_TRUE(b.Create(L"Top", L"", WS_POPUP, RECT{}, nullptr, 0));
  // The `wParam` values 1, 2 and 3 number the messages in posting order across both windows, which
  // share this thread's queue.
  a.PostMessage(WM_USER + 1, 1);
  b.PostMessage(WM_USER + 2, 2);
  a.PostMessage(WM_USER + 3, 3);
  MSG msg;
  // The window filter passes over the older message for `a`. PM_NOREMOVE leaves the match queued,
  // which is why 2 turns up again in `rest`.
  ASSERT_TRUE(KxPeekMessage(&msg, b.m_hWnd, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  // Equal range ends select a single message number, so the newest message is taken from behind
  // the two older ones.
  ASSERT_TRUE(KxPeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  std::vector<WPARAM> rest;
  while (KxPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.wParam);
  EXPECT_EQ(rest, std::vector<WPARAM>({1, 2}));
  EXPECT_FALSE(KxPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A dialog that ends when it receives WM_USER from anywhere.
class EndOnUser : public CDialog {
 public:
  EndOnUser() : CDialog(1) {}
  LRESULT OnUser(WPARAM wparam, LPARAM) {
    // The poster chooses the dialog's result: the `wParam` of the message becomes the return value
    // of `DoModal`.
    EndDialog(static_cast<int>(wparam));
    return 0;
  }
  BOOL OnInitDialog() override {
    // Kept so that a test can ask about the window after `DoModal` has returned.
    created = m_hWnd;
    return TRUE;
  }
  HWND created = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(EndOnUser, CDialog)
  ON_MESSAGE(WM_USER, OnUser)
END_MESSAGE_MAP()
// clang-format on

TEST(ModalLoop, MessagePostedFromAnotherThreadEndsTheDialog) {
  DrainQueue();
  // The poster waits for the window (no sleep guesses), then posts once.
  struct Poster : EndOnUser {
    // A member, so that the test can still join the thread once the dialog has ended.
    std::thread thread;
    BOOL OnInitDialog() override {
      EndOnUser::OnInitDialog();
      // The thread gets a copy of the handle and never touches the dialog object, which belongs to
      // this thread. If it posts before the loop starts, the message simply waits in the queue.
      HWND target = m_hWnd;
      thread = std::thread([target] { KxPostMessage(target, WM_USER, 9, 0); });
      return TRUE;
    }
  } dialog;
  EXPECT_EQ(dialog.DoModal(), 9);
  // Must come before `dialog` goes out of scope, since destroying a joinable `std::thread`
  // terminates the program.
  dialog.thread.join();
  EXPECT_FALSE(KxIsWindow(dialog.created)) << "DoModal destroys the window when it ends";
}

TEST(ModalLoop, QuitEndsTheLoopAndIsPostedAgain) {
  DrainQueue();
  // Queued before the dialog exists, so its loop meets the quit without any `EndDialog` call; the
  // result is then -1.
  KxPostQuitMessage(3);
  EndOnUser dialog;
  EXPECT_EQ(dialog.DoModal(), -1);
  MSG msg;
  // The quit has to be in the queue again, with its exit code 3 intact, so that an enclosing loop
  // would end too.
  ASSERT_TRUE(KxPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(ModalLoop, MessagesForDestroyedWindowsAreDropped) {
  DrainQueue();
  CWnd gone;
  ASSERT_TRUE(gone.Create(L"Top", L"", WS_POPUP, RECT{}, nullptr, 0));
  // Leaves a message addressed to a window that is gone before the loop runs. The dialog must
  // still reach its own message and return 5.
  gone.PostMessage(WM_CLOSE);
  gone.DestroyWindow();
  struct Ender : EndOnUser {
    BOOL OnInitDialog() override {
      PostMessage(WM_USER, 5);
      return TRUE;
    }
  } dialog;
  EXPECT_EQ(dialog.DoModal(), 5);
}

}  // namespace

namespace {

TEST(WindowTree, ChildPlacementIsRelativeToTheParentClientArea) {
  CWnd top, child;
  ASSERT_TRUE(top.Create(L"Top", L"", WS_POPUP, RECT{50, 70, 450, 370}, nullptr, 0));
  ASSERT_TRUE(child.Create(L"Edit", L"", kChild, RECT{0, 0, 1, 1}, &top, 1));
  // The arguments are x, y, width and height in the parent's client area. With the parent's origin
  // at (50, 70), left is 50 + 100 = 150, top 70 + 30 = 100, right 150 + 200 = 350 and bottom 100 +
  // 120 = 220.
  child.MoveWindow(100, 30, 200, 120);
  RECT screen, client;
  child.GetWindowRect(&screen);
  EXPECT_EQ(screen.left, 150);
  EXPECT_EQ(screen.top, 100);
  EXPECT_EQ(screen.right, 350);
  EXPECT_EQ(screen.bottom, 220);
  // Subtracts the parent's origin again: 150 - 50 = 100 and 220 - 70 = 150.
  top.ScreenToClient(&screen);
  EXPECT_EQ(screen.left, 100);
  EXPECT_EQ(screen.bottom, 150);
  child.GetClientRect(&client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 120);
  // Extreme placements are held inside the LONG range instead of overflowing.
  child.MoveWindow(2147483000, 0, 2000, 10);
  child.GetWindowRect(&screen);
  // Unclamped, the right edge would be 50 + 2147483000 + 2000 = 2147485050, which is above the
  // LONG maximum of 2147483647.
  EXPECT_EQ(screen.right, 2147483647);
  EXPECT_LE(screen.left, screen.right);
}

}  // namespace

namespace {

// A map entry for WM_CLOSE takes the message before the dialog's default
// (which would cancel the dialog).
class OwnClose : public CDialog {
 public:
  OwnClose() : CDialog(2) {}
  afx_msg void OnClose() {
    ++closes;
    // 7 differs from IDCANCEL, so the result of `DoModal` tells which of the two close handlers
    // ended the dialog.
    EndDialog(7);
  }
  BOOL OnInitDialog() override {
    // Posted, not handled on the spot, so the close travels through the modal loop and the message
    // map once initialisation is over.
    PostMessage(WM_CLOSE);
    return TRUE;
  }
  int closes = 0;

 protected:
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(OwnClose, CDialog)
  ON_WM_CLOSE()
END_MESSAGE_MAP()
// clang-format on

TEST(ModalLoop, MessageMapEntryOverridesTheDefaultClose) {
  DrainQueue();
  OwnClose dialog;
  EXPECT_EQ(dialog.DoModal(), 7) << "the default close would have given IDCANCEL";
  EXPECT_EQ(dialog.closes, 1);
}

}  // namespace
