// CDialog_Common: proportional placement, Enter and Escape, the close switch,
// run-time class and the control colour. Modal tests post a script of
// messages from OnInitDialog and run the real modal loop; each script ends
// with a message that ends the dialog, so a loop never waits for input.
#include "kxkernel/dialog_common.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

enum { kEdit1 = 1001, kEdit2 = 1002, kLabel = 1003, kButton = 1004 };
// Private messages from WM_USER up, which ScriptedDialog handles itself and does not pass to the
// base class.
enum { kProbe = WM_USER + 1, kFinish = WM_USER + 2, kEnableClose = WM_USER + 3 };
// Differs from IDOK (1) and IDCANCEL (2), so the result of DoModal tells whether the script ran to
// kFinish or something else closed the dialog earlier.
const int kFinished = 42;

// One step of a script. The message goes to the control's own window when a target is given, as a
// key press does for the control with the focus.
struct Post {
  int target;  // a control id, or 0 for the dialog
  UINT message;
  WPARAM wparam;
};

// The dialog's state at the moment a kProbe is handled. The number of snapshots also tells how far
// a script got before the dialog ended.
struct Snapshot {
  int focus;       // control id of the focus, -1 for none
  bool has_edit2;  // the second edit control still exists
};

// A dialog with two edits, a label without tab stop and a button; it posts
// `script` once its window exists and answers kProbe, kFinish and
// kEnableClose itself.
template <class Base>
class ScriptedDialog : public Base {
 public:
  explicit ScriptedDialog(std::vector<Post> script, int enable_close = 1)
      : Base(100, nullptr), script_(std::move(script)), enable_close_(enable_close) {}

  // The controls are created here, before the script is posted, because GetDlgItem must find each
  // target. Their ids and rectangles are what the focus, placement and colour tests rely on.
  BOOL OnInitDialog() override {
    Base::OnInitDialog();
    this->MoveWindow(0, 0, 400, 300);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    edit1_.Create(L"Edit", L"", child | WS_TABSTOP, RECT{10, 10, 110, 30}, this, kEdit1);
    edit2_.Create(L"Edit", L"", child | WS_TABSTOP, RECT{10, 40, 110, 60}, this, kEdit2);
    label_.Create(L"Static", L"label", child, RECT{10, 70, 110, 90}, this, kLabel);
    button_.Create(L"Button", L"OK", child | WS_TABSTOP, RECT{10, 100, 110, 120}, this, kButton);
    // CDialog has no such member, so the assignment is compiled only for bases derived from
    // CDialog_Common. It comes after the base's OnInitDialog and so replaces any value set there.
    if constexpr (std::is_base_of<CDialog_Common, Base>::value)
      this->m_bEnableClose = enable_close_;
    // Posting instead of sending puts the messages in the queue, where the modal loop fetches them
    // in script order and runs PreTranslateMessage on each. A direct send would bypass that step,
    // which is where Enter and Escape are treated.
    for (const Post& post : script_) {
      CWnd* target = post.target ? this->GetDlgItem(post.target) : this;
      EXPECT_TRUE(target && target->PostMessage(post.message, post.wparam, 0));
    }
    // TRUE leaves the initial focus to the dialog manager instead of claiming it was set here.
    return TRUE;
  }

  std::vector<Snapshot> probes;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case kProbe: {
        CWnd* focus = CWnd::GetFocus();
        // The existence of the second edit is looked up anew for each probe, so a control
        // destroyed earlier in the script shows up as false.
        probes.push_back({focus ? focus->GetDlgCtrlID() : -1, this->GetDlgItem(kEdit2) != nullptr});
        return 0;
      }
      case kFinish:
        this->EndDialog(kFinished);
        return 0;
      case kEnableClose:
        if constexpr (std::is_base_of<CDialog_Common, Base>::value)
          this->m_bEnableClose = static_cast<int>(wparam);
        return 0;
      default:
        return Base::WindowProc(message, wparam, lparam);
    }
  }

 private:
  std::vector<Post> script_;
  int enable_close_;
  CWnd edit1_, edit2_, label_, button_;
};

using CommonDialog = ScriptedDialog<CDialog_Common>;
using PlainDialog = ScriptedDialog<CDialog>;

std::vector<int> Focuses(const std::vector<Snapshot>& probes) {
  std::vector<int> ids;
  for (const Snapshot& s : probes) ids.push_back(s.focus);
  return ids;
}

// Each Enter is followed by a probe, so the three snapshots give the focus after each step: from
// kEdit1 to kEdit2, then kButton, then back to kEdit1. Had Enter pressed OK, DoModal would not
// return kFinished.
TEST(DialogCommonModal, EnterMovesTheFocusToTheNextTabStop) {
  CommonDialog dialog({{kEdit1, WM_KEYDOWN, VK_RETURN},
                       {0, kProbe, 0},
                       {kEdit2, WM_KEYDOWN, VK_RETURN},  // skips the label: no tab stop
                       {0, kProbe, 0},
                       {kButton, WM_KEYDOWN, VK_RETURN},  // wraps around, does not press OK
                       {0, kProbe, 0},
                       {0, kFinish, 0}});
  EXPECT_EQ(dialog.DoModal(), kFinished);
  EXPECT_EQ(Focuses(dialog.probes), std::vector<int>({kEdit2, kButton, kEdit1}));
}

// The one probe after Escape shows that the loop was still running, and the result kFinished shows
// that only the script ended it.
TEST(DialogCommonModal, EscapeLeavesTheDialogOpen) {
  CommonDialog dialog({{kEdit1, WM_KEYDOWN, VK_ESCAPE}, {0, kProbe, 0}, {0, kFinish, 0}});
  EXPECT_EQ(dialog.DoModal(), kFinished);
  EXPECT_EQ(dialog.probes.size(), 1u);
}

TEST(DialogCommonModal, PlainDialogClosesOnEscapeAndOkOnEnter) {
  // The behaviour CDialog_Common changes, shown on the base class.
  PlainDialog escaped({{kEdit1, WM_KEYDOWN, VK_ESCAPE}, {0, kProbe, 0}, {0, kFinish, 0}});
  // Escape ends the loop before the queued probe is handled, hence the empty list below.
  EXPECT_EQ(escaped.DoModal(), IDCANCEL);
  EXPECT_TRUE(escaped.probes.empty());
  PlainDialog entered({{kEdit1, WM_KEYDOWN, VK_RETURN}, {0, kFinish, 0}});
  EXPECT_EQ(entered.DoModal(), IDOK);
}

TEST(DialogCommonModal, CloseRequestFollowsTheSwitch) {
  CommonDialog open_to_close({{0, WM_CLOSE, 0}, {0, kProbe, 0}, {0, kFinish, 0}}, 1);
  EXPECT_EQ(open_to_close.DoModal(), IDCANCEL);
  EXPECT_TRUE(open_to_close.probes.empty());

  // With the switch at 0 the first close is ignored and the first probe is recorded. kEnableClose
  // then sets it to 1, the second close ends the dialog with IDCANCEL, and the last probe is never
  // handled. That leaves exactly one snapshot.
  CommonDialog guarded({{0, WM_CLOSE, 0},
                        {0, kProbe, 0},
                        {0, kEnableClose, 1},
                        {0, WM_CLOSE, 0},
                        {0, kProbe, 0},
                        {0, kFinish, 0}},
                       0);
  EXPECT_EQ(guarded.DoModal(), IDCANCEL);
  EXPECT_EQ(guarded.probes.size(), 1u) << "the first close was to be ignored, the second obeyed";
}

// The switch is 0 here, yet the close is addressed to kEdit2 and must reach it. The dialog itself
// stays open until kFinish.
TEST(DialogCommonModal, ChildCloseIsNotAffectedBySwitch) {
  CommonDialog dialog({{kEdit2, WM_CLOSE, 0}, {0, kProbe, 0}, {0, kFinish, 0}}, 0);
  EXPECT_EQ(dialog.DoModal(), kFinished);
  ASSERT_EQ(dialog.probes.size(), 1u);
  EXPECT_FALSE(dialog.probes[0].has_edit2) << "a child's close destroys the child as usual";
}

TEST(DialogCommonModal, FocusStartsAtTheFirstTabStop) {
  CommonDialog dialog({{0, kProbe, 0}, {0, kFinish, 0}});
  EXPECT_EQ(dialog.DoModal(), kFinished);
  EXPECT_EQ(Focuses(dialog.probes), std::vector<int>({kEdit1}));
}

// PreTranslateMessage answers on a modeless dialog, one message at a time.
class Exposed : public ScriptedDialog<CDialog_Common> {
 public:
  // An empty script posts nothing, so messages reach PreTranslateMessage only when a test passes
  // them in.
  Exposed() : ScriptedDialog<CDialog_Common>({}) {}
  using CDialog_Common::ChangeSize;
  using CDialog_Common::PreTranslateMessage;
  void SetEnableClose(int value) { m_bEnableClose = value; }
};

// Checks the return value and the message itself, since PreTranslateMessage may rewrite it in
// place: Return on key-down comes back TRUE with wParam changed to VK_TAB. TRUE means the message
// is used up, FALSE that it goes on to normal dispatch.
TEST(DialogCommonPreTranslate, AnswersPerMessage) {
  struct Row {
    const char* what;
    int target;
    UINT message;
    WPARAM wparam;
    int enable_close;
    BOOL swallowed;
    WPARAM wparam_after;
  } rows[] = {
      {"Return becomes Tab and is handled as Tab", kEdit1, WM_KEYDOWN, VK_RETURN, 1, TRUE, VK_TAB},
      {"Tab itself", kEdit1, WM_KEYDOWN, VK_TAB, 1, TRUE, VK_TAB},
      {"Escape is swallowed", kEdit1, WM_KEYDOWN, VK_ESCAPE, 1, TRUE, VK_ESCAPE},
      {"another key goes on", kEdit1, WM_KEYDOWN, 'A', 1, FALSE, 'A'},
      {"Return on key-up is not changed", kEdit1, WM_KEYUP, VK_RETURN, 1, FALSE, VK_RETURN},
      {"close of the dialog, switch 0", 0, WM_CLOSE, 0, 0, TRUE, 0},
      {"close of the dialog, switch 1", 0, WM_CLOSE, 0, 1, FALSE, 0},
      {"close of a child, switch 0", kEdit2, WM_CLOSE, 0, 0, FALSE, 0},
      {"other messages", 0, kProbe, 7, 0, FALSE, 7},
  };
  for (const Row& row : rows) {
    Exposed dialog;
    ASSERT_TRUE(dialog.Create(100, nullptr));
    // This must follow Create, because OnInitDialog stores the constructor's value, 1 here, in the
    // same member.
    dialog.SetEnableClose(row.enable_close);
    CWnd* target = row.target ? dialog.GetDlgItem(row.target) : &dialog;
    MSG msg = {target->m_hWnd, row.message, row.wparam, 0, 0, {0, 0}};
    EXPECT_EQ(dialog.PreTranslateMessage(&msg), row.swallowed) << row.what;
    EXPECT_EQ(msg.wParam, row.wparam_after) << row.what;
    EXPECT_TRUE(KxIsWindow(dialog.m_hWnd)) << row.what << ": the dialog must stay";
  }
}

// Each edge is a fraction of the given width or height, not of the dialog's real size. For 333 by
// 100, 0.1 and 0.2 give 33.3 and 66.6, cut to 33 and 66. The negative row tells truncation from
// rounding down: -55.5 must become -55, not -56.
TEST(DialogCommonChangeSize, PlacesTheControlByFractions) {
  struct Row {
    const char* what;
    int width, height;
    double left, right, top, bottom;
    // RECT lists left, top, right, bottom, while the fractions above run left, right, top, bottom.
    RECT expected;  // in the dialog's client coordinates
  } rows[] = {
      {"quarters", 400, 300, 0.25, 0.75, 0.1, 0.5, {100, 30, 300, 150}},
      {"products are truncated", 333, 100, 0.1, 0.2, 0, 1, {33, 0, 66, 100}},
      {"truncation is toward zero", 100, 100, -0.555, 0.555, 0, 0.999, {-55, 0, 55, 99}},
      {"argument order is left, right, top, bottom",
       100,
       200,
       0.1,
       0.9,
       0.2,
       0.3,
       {10, 40, 90, 60}},
      {"out-of-range products are held at the end of the range",
       1000,
       10,
       0,
       1e300,
       0,
       1,
       {0, 0, 2147483647, 10}},
  };
  // A new dialog for each row keeps one placement from influencing the next.
  for (const Row& row : rows) {
    Exposed dialog;
    ASSERT_TRUE(dialog.Create(100, nullptr));
    dialog.ChangeSize(kEdit2, row.width, row.height, row.left, row.right, row.top, row.bottom);
    RECT r;
    dialog.GetDlgItem(kEdit2)->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates, so the rectangle is converted before it is
    // compared.
    dialog.ScreenToClient(&r);
    EXPECT_EQ(r.left, row.expected.left) << row.what;
    EXPECT_EQ(r.top, row.expected.top) << row.what;
    EXPECT_EQ(r.right, row.expected.right) << row.what;
    EXPECT_EQ(r.bottom, row.expected.bottom) << row.what;
  }
}

TEST(DialogCommonChangeSize, UnknownIdChangesNothing) {
  Exposed dialog;
  ASSERT_TRUE(dialog.Create(100, nullptr));
  // No control has the id 4242. Had the call moved one anyway, its edges would be 100 and 300
  // instead of the 10 and 110 given at creation.
  dialog.ChangeSize(4242, 400, 300, 0.25, 0.75, 0.1, 0.5);
  for (int id : {kEdit1, kEdit2, kLabel, kButton}) {
    RECT r;
    dialog.GetDlgItem(id)->GetWindowRect(&r);
    EXPECT_EQ(r.left, 10) << id;
    EXPECT_EQ(r.right, 110) << id;
  }
}

TEST(DialogCommonClass, RuntimeClassAndHooks) {
  const CRuntimeClass* cls = RUNTIME_CLASS(CDialog_Common);
  EXPECT_STREQ(cls->m_lpszClassName, "CDialog_Common");
  // Schema 0xFFFF and a null creation function are what a class declared with DECLARE_DYNAMIC has:
  // type information, but no creation by name and no serialization.
  EXPECT_EQ(cls->m_wSchema, 0xFFFFu);
  EXPECT_EQ(cls->m_pfnCreateObject, nullptr);
  EXPECT_EQ(cls->GetBaseClass(), RUNTIME_CLASS(CDialog));
  Exposed dialog;
  EXPECT_EQ(dialog.GetRuntimeClass(), cls) << "a derived class without its own record";
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CObject)));
  // No window has been created for this dialog, so both hooks must cope without one. SetSize has
  // no result to check; the call only has to return.
  EXPECT_EQ(dialog.OnParentOK(), 0);
  dialog.SetSize();
}

// A dialog with its own colour handler: its map entry is found before the base's.
class Tinted : public CDialog_Common {
 public:
  Tinted() : CDialog_Common(100, nullptr) {}

 protected:
  // Keeps the window it was given and returns a brush that neither default case uses, so the test
  // can tell which handler answered.
  afx_msg HBRUSH OnCtlColor(CDC*, CWnd* wnd, UINT) {
    seen = wnd;
    return GetSysColorBrush(COLOR_WINDOW + 1);
  }
  DECLARE_MESSAGE_MAP()

 public:
  CWnd* seen = nullptr;
};

// clang-format off
BEGIN_MESSAGE_MAP(Tinted, CDialog_Common)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()
// clang-format on

TEST(DialogCommonClass, CtlColorGivesTheDefaultBrush) {
  Exposed dialog;
  ASSERT_TRUE(dialog.Create(100, nullptr));
  CWnd* edit = dialog.GetDlgItem(kEdit1);
  // WM_CTLCOLOR carries a pointer to this structure in lParam. A local variable is enough because
  // SendMessage returns only after the message has been handled.
  AFX_CTLCOLOR for_edit = {edit->m_hWnd, nullptr, CTLCOLOR_EDIT};
  AFX_CTLCOLOR for_dialog = {dialog.m_hWnd, nullptr, CTLCOLOR_DLG};
  // GetSysColorBrush hands out the system's shared brushes, so equal colour indexes give equal
  // handles and comparing handles is enough. An edit control gets the window colour, the dialog
  // the button face colour.
  EXPECT_EQ(dialog.SendMessage(WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&for_edit)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_EQ(dialog.SendMessage(WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&for_dialog)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));

  Tinted tinted;
  ASSERT_TRUE(tinted.Create(100, nullptr));
  AFX_CTLCOLOR self = {tinted.m_hWnd, nullptr, CTLCOLOR_DLG};
  EXPECT_EQ(tinted.SendMessage(WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&self)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW + 1)));
  // The handler must receive the dialog object itself, not another CWnd wrapped around the same
  // handle.
  EXPECT_EQ(tinted.seen, &tinted);
}

}  // namespace
