// A small window model: CWnd, CDialog, messages and message maps.
//
// Windows here are objects in memory without a screen. A CWnd gets a window
// (an HWND) from Create and loses it with DestroyWindow or its destructor;
// destroying a window destroys its child windows first (their C++ objects
// stay, with a null m_hWnd). A child's position is kept in its parent's client
// coordinates, a top-level window's in screen coordinates, and the client area
// is the whole window (no frame or caption). Coordinates that would leave the
// LONG range are held at its ends. Child windows form the tab order
// in the order they were created.
//
// Messages: every thread has its own queue. PostMessage may be called from any
// thread and queues the message for the thread that created the window (a
// null window queues a thread message for the calling thread). SendMessage
// runs the window procedure at once on the calling thread. A window procedure
// looks the message up in the class's message map (DECLARE_MESSAGE_MAP,
// BEGIN_MESSAGE_MAP/END_MESSAGE_MAP with ON_COMMAND, ON_MESSAGE, ON_WM_CLOSE
// and ON_WM_CTLCOLOR), walking from the derived class to its bases, and falls
// back to DefWindowProc. Except for PostMessage, every window function is to
// be called on the thread that created the window.
//
// CDialog::DoModal creates the dialog window, calls OnInitDialog and runs a
// modal loop on the calling thread's queue until EndDialog. The loop hands
// each message first to PreTranslateMessage of its window and then of each
// parent up to the top-level window; a message none of them swallows is
// dispatched to its window. The dialog's default key handling
// (IsDialogMessage): Tab moves the focus to the next tab stop, Return sends
// IDOK, Escape sends IDCANCEL. WM_CLOSE on a dialog sends IDCANCEL; on any
// other window it destroys the window. Dialog templates are not read: a
// dialog starts at (0, 0) with size 0 x 0 and creates its controls and its
// size in OnInitDialog.
#pragma once

#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/afx/object.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class CDC;  // device contexts come with the text-metrics support (afx/dc.h)
class CWnd;
namespace kx {
namespace detail {
struct WindowProcCall;
}  // namespace detail
}  // namespace kx

#if defined(KX_WIN32_STANDIN)
#ifndef KX_RECT_POINT_DEFINED
#define KX_RECT_POINT_DEFINED
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;
#endif

typedef struct tagMSG {
  HWND hwnd;  // null for a thread message
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

#ifndef LOWORD
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELONG(a, b)                                            \
  (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) | \
                     (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#endif

// Messages.
#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400

// Virtual keys.
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define SW_HIDE 0
#define SW_SHOW 5

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Control colours: the nCtlColor of OnCtlColor.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// System colours for GetSysColorBrush.
#define COLOR_WINDOW 5
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE

// The stock brush of a system colour (0..30), or null for another index.
HBRUSH GetSysColorBrush(int index);

#endif  // KX_WIN32_STANDIN

// WM_CTLCOLOR is the window model's own message (the system has one per
// control kind); its lParam is an AFX_CTLCOLOR.
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

// What WM_CTLCOLOR carries in its lParam.
struct AFX_CTLCOLOR {
  HWND hWnd;  // the control
  CDC* pDC;   // its device context (may be null)
  UINT nCtlType;
};

// The message functions of the window model, for its own windows (the HWNDs
// of CWnd objects). The Linux build also offers them under their Win32 names;
// on Windows those names are the system's, which knows nothing of these
// windows.
//
// Queues a message for the thread that created `hwnd` (the calling thread for
// a null hwnd). FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that does
// not exist.
KX_API BOOL KxPostMessage(HWND hwnd, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
// Queues WM_QUIT with `exit_code` for the calling thread.
KX_API void KxPostQuitMessage(int exit_code);
// Takes the first message of the calling thread's queue that matches the
// window (null: any) and the range (0, 0: any), waiting for one. Returns FALSE
// for WM_QUIT, TRUE for any other message.
KX_API BOOL KxGetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max);
// The same without waiting: FALSE when no message matches (*msg untouched).
// PM_REMOVE takes the message out of the queue.
KX_API BOOL KxPeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
// Runs the window procedure of the message's window; 0 for an unknown window.
KX_API LRESULT KxDispatchMessage(const MSG* msg);
KX_API LRESULT KxSendMessage(HWND hwnd, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
KX_API BOOL KxIsWindow(HWND hwnd);

#if defined(KX_WIN32_STANDIN)
inline BOOL PostMessage(HWND hwnd, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  return KxPostMessage(hwnd, message, wparam, lparam);
}
inline void PostQuitMessage(int exit_code) { KxPostQuitMessage(exit_code); }
inline BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  return KxGetMessage(msg, hwnd, filter_min, filter_max);
}
inline BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  return KxPeekMessage(msg, hwnd, filter_min, filter_max, remove);
}
inline LRESULT DispatchMessage(const MSG* msg) { return KxDispatchMessage(msg); }
inline LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  return KxSendMessage(hwnd, message, wparam, lparam);
}
inline BOOL IsWindow(HWND hwnd) { return KxIsWindow(hwnd); }
#endif  // KX_WIN32_STANDIN

// Message maps. An entry's handler calls the member function of the class
// whose map holds it; a null handler ends the entries.
class CCmdTarget;
typedef LRESULT (*AFX_MSGHANDLER)(CCmdTarget* target, WPARAM wparam, LPARAM lparam);
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nID;  // for WM_COMMAND: the command id (LOWORD of wParam)
  AFX_MSGHANDLER pfn;
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root map
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// clang-format off
#define END_MESSAGE_MAP()                                                              \
      {0, 0, nullptr}};                                                                \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap,           \
                                          &_messageEntries[0]};                        \
    return &messageMap;                                                                \
  }
// clang-format on

// void memberFxn()
#define ON_COMMAND(id, memberFxn)                                                    \
  {WM_COMMAND, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
     static_cast<ThisClass*>(t)->memberFxn();                                        \
     return 0;                                                                       \
   }},
// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn)                                               \
  {static_cast<UINT>(message), 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
     return static_cast<ThisClass*>(t)->memberFxn(w, l);                             \
   }},
// void OnClose()
#define ON_WM_CLOSE()                                          \
  {WM_CLOSE, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
     static_cast<ThisClass*>(t)->OnClose();                    \
     return 0;                                                 \
   }},
// HBRUSH OnCtlColor(CDC*, CWnd*, UINT); lParam points to an AFX_CTLCOLOR.
#define ON_WM_CTLCOLOR()                                                        \
  {WM_CTLCOLOR, 0, [](CCmdTarget* t, WPARAM, LPARAM l) -> LRESULT {             \
     const AFX_CTLCOLOR* ctl = reinterpret_cast<const AFX_CTLCOLOR*>(l);        \
     return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnCtlColor(   \
         ctl ? ctl->pDC : nullptr, ctl ? CWnd::FromHandle(ctl->hWnd) : nullptr, \
         ctl ? ctl->nCtlType : static_cast<UINT>(CTLCOLOR_DLG)));               \
   }},

class KX_API CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget();
  ~CCmdTarget() override;

  DECLARE_MESSAGE_MAP()
};

class KX_API CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd();
  // Destroys the window if it still exists.
  ~CWnd() override;

  // Makes the window. With WS_CHILD, `parent` must have a window and the new
  // one becomes its last child (and tab item); without it the window is
  // top-level and `parent` is only its owner. FALSE (nothing made) when this
  // object already has a window or a child has no parent window.
  virtual BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* context = nullptr);
  // Destroys the window and its children; FALSE when there is no window.
  virtual BOOL DestroyWindow();

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object of a window of this process, or null.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd) { return FromHandle(hwnd); }

  // The first child with this control id, or null.
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return static_cast<int>(m_nID); }
  // The parent window of a child, or null for a top-level window.
  CWnd* GetParent() const { return m_pParent; }
  CWnd* GetOwner() const { return m_pOwner; }
  BOOL IsChild(const CWnd* wnd) const;
  CString GetClassName() const { return m_strClassName; }

  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  // In screen coordinates.
  void GetWindowRect(LPRECT rect) const;
  // (0, 0, width, height).
  void GetClientRect(LPRECT rect) const;
  void ScreenToClient(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;

  DWORD GetStyle() const { return m_dwStyle; }
  BOOL ModifyStyle(DWORD remove, DWORD add);
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void SetWindowText(LPCTSTR text) { m_strText = text; }
  void GetWindowText(CString& text) const { text = m_strText; }

  // Focus, per thread: SetFocus returns the window that had it (or null).
  CWnd* SetFocus();
  static CWnd* GetFocus();
  // The next (or previous) visible, enabled child with WS_TABSTOP after
  // `control` in tab order, wrapping around; the first (last) one for a null
  // or foreign control; null when there is none.
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;

  // FALSE with ERROR_INVALID_WINDOW_HANDLE when the object has no window.
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

  // Called by the message loop before the message is dispatched; TRUE
  // swallows it. The base swallows nothing.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The dialog keyboard handling described above; TRUE when it handled the
  // message (a key-down of Tab, Return or Escape for this window or a
  // descendant).
  BOOL IsDialogMessage(LPMSG msg);

  HWND m_hWnd;

 protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // Looks the message up in the message maps; TRUE with *result when found.
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // The default control colour: the window brush for edit controls and list
  // boxes, the button-face brush for everything else.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctl_color);

  // The message functions reach WindowProc through it (platform/afx).
  friend struct kx::detail::WindowProcCall;

  DECLARE_MESSAGE_MAP()

 private:
  void ScreenOrigin(long long* x, long long* y) const;

  CWnd* m_pParent;
  CWnd* m_pOwner;
  std::vector<CWnd*> m_children;
  UINT m_nID;
  DWORD m_dwStyle;
  RECT m_rect;
  CString m_strText;
  CString m_strClassName;
};

class KX_API CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  // `template_id` names the dialog; `parent` becomes its owner (may be null).
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog modally and returns the EndDialog result; -1 when the
  // window cannot be made or WM_QUIT arrives (the quit is posted again for
  // the loop outside).
  virtual INT_PTR DoModal();
  // Makes the dialog window without a loop (a modeless dialog) and calls
  // OnInitDialog. FALSE when it already has a window.
  using CWnd::Create;
  virtual BOOL Create(UINT template_id, CWnd* parent = nullptr);
  // Called once the window exists; TRUE gives the focus to the first tab stop.
  virtual BOOL OnInitDialog();
  // IDOK and IDCANCEL end the dialog with that result.
  virtual void OnOK();
  virtual void OnCancel();
  // Ends the modal loop with `result` (the window is destroyed when DoModal
  // returns).
  void EndDialog(int result);

  // Key messages go to IsDialogMessage; nothing else is swallowed.
  BOOL PreTranslateMessage(MSG* msg) override;

  UINT m_nIDHelp;
  CWnd* m_pParentWnd;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  DECLARE_MESSAGE_MAP()

 private:
  BOOL CreateDialogWindow();

  bool m_bEndModal;
  int m_nModalResult;
};
