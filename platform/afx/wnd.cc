// CCmdTarget and CWnd: windows, their tree, placement, focus and message
// dispatch through the message maps.
#include "kxkernel/afx/wnd.h"

#include <algorithm>

#include "kxkernel/win32/error.h"
#include "wnd_internal.h"

namespace {

// Models windows as objects whose rectangle, style and text live in members, while a shared table
// links each HWND to its object. Create registers the handle and joins the parent's child list;
// DestroyWindow undoes both, children first. A sent message goes straight to WindowProc, and a
// posted one gets there from the queue through KxDispatchMessage. WindowProc tries the message
// maps from the most derived class to its bases, then DefWindowProc. Child rectangles are relative
// to the parent, so screen positions are sums along the parent chain. The focus is a handle kept
// per thread.
thread_local HWND t_focus = nullptr;

// Coordinates are added in 64 bits and held inside the LONG range, so that
// extreme placements cannot overflow.
LONG Clamp(long long v) {
  return static_cast<LONG>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

RECT Offset(const RECT& r, long long dx, long long dy) {
  return RECT{Clamp(r.left + dx), Clamp(r.top + dy), Clamp(r.right + dx), Clamp(r.bottom + dy)};
}

}  // namespace

// CCmdTarget: the root of the message maps.

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::CCmdTarget() = default;
CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The entry with a null handler ends the search of this map, and the null base function in the
  // map ends the walk through the classes in OnWndMsg.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

// CWnd.

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd()
    : m_hWnd(nullptr),
      m_pParent(nullptr),
      m_pOwner(nullptr),
      m_nID(0),
      m_dwStyle(0),
      m_rect{0, 0, 0, 0} {}

CWnd::~CWnd() {
  // Derived parts are already gone here, so an override of DestroyWindow in a derived class does
  // not run.
  if (m_hWnd) CWnd::DestroyWindow();
}

BOOL CWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* /*context*/) {
  if (m_hWnd) return FALSE;
  bool child = (style & WS_CHILD) != 0;
  // The checks come before registration, so a refused call leaves the object unchanged.
  if (child && (!parent || !parent->m_hWnd)) return FALSE;
  m_hWnd = kx::detail::RegisterWindow(this);
  m_strClassName = class_name ? class_name : L"";
  m_strText = window_name ? window_name : L"";
  m_dwStyle = style;
  m_rect = rect;
  m_nID = id;
  // Only a WS_CHILD window enters the parent chain and the child list. For other styles the parent
  // is merely kept as owner and does not shift the coordinates.
  m_pParent = child ? parent : nullptr;
  m_pOwner = child ? nullptr : parent;
  if (m_pParent) m_pParent->m_children.push_back(this);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Children first, newest last, as they were made.
  std::vector<CWnd*> children = m_children;
  // Walks the copy, because each child erases itself from m_children while it is being destroyed.
  for (CWnd* child : children) child->DestroyWindow();
  if (m_pParent) {
    auto& siblings = m_pParent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Must precede the clearing of m_hWnd, which is what the focus is compared with.
  if (t_focus == m_hWnd) t_focus = nullptr;
  kx::detail::UnregisterWindow(m_hWnd);
  m_hWnd = nullptr;
  m_pParent = nullptr;
  m_pOwner = nullptr;
  m_children.clear();
  return TRUE;
}

CWnd* CWnd::FromHandle(HWND hwnd) { return kx::detail::LookupWindow(hwnd); }

CWnd* CWnd::GetDlgItem(int id) const {
  // Searches direct children only; when ids repeat, the one created first wins.
  for (CWnd* child : m_children)
    if (child->m_nID == static_cast<UINT>(id)) return child;
  return nullptr;
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
  // Starts at the parent, so a window is not its own child, while descendants at any depth count.
  for (const CWnd* w = wnd ? wnd->m_pParent : nullptr; w; w = w->m_pParent)
    if (w == this) return TRUE;
  return FALSE;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL /*repaint*/) {
  if (!m_hWnd) return;
  // The sum is made in 64 bits: x 2147483000 with width 1000 would pass the LONG range, so right
  // is held at 2147483647.
  m_rect = RECT{x, y, Clamp(static_cast<long long>(x) + width),
                Clamp(static_cast<long long>(y) + height)};
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  if (rect)
    MoveWindow(rect->left, rect->top, Clamp(static_cast<long long>(rect->right) - rect->left),
               Clamp(static_cast<long long>(rect->bottom) - rect->top), repaint);
}

void CWnd::ScreenOrigin(long long* x, long long* y) const {
  *x = 0;
  *y = 0;
  // Sums in 64 bits and leaves the clamping to the callers, so steps on the way up are not cut. A
  // child at (10, 20) in a top-level window at (100, 50) has its origin at (110, 70).
  for (const CWnd* w = this; w; w = w->m_pParent) {
    *x += w->m_rect.left;
    *y += w->m_rect.top;
  }
}

void CWnd::GetWindowRect(LPRECT rect) const {
  if (!rect) return;
  long long x, y;
  // Moves the stored rectangle by the parents' share alone: (10, 20, 60, 40) with a screen origin
  // of (110, 70) shifts by (100, 50) to (110, 70, 160, 90).
  ScreenOrigin(&x, &y);
  *rect = Offset(m_rect, x - m_rect.left, y - m_rect.top);
}

// Gives the same size with the corner moved to zero: (10, 20, 60, 40) becomes (0, 0, 50, 20).
void CWnd::GetClientRect(LPRECT rect) const {
  if (rect)
    *rect =
        Offset(m_rect, -static_cast<long long>(m_rect.left), -static_cast<long long>(m_rect.top));
}

void CWnd::ScreenToClient(LPPOINT point) const {
  if (!point) return;
  long long x, y;
  ScreenOrigin(&x, &y);
  point->x = Clamp(point->x - x);
  point->y = Clamp(point->y - y);
}

void CWnd::ScreenToClient(LPRECT rect) const {
  if (!rect) return;
  long long x, y;
  ScreenOrigin(&x, &y);
  *rect = Offset(*rect, -x, -y);
}

void CWnd::ClientToScreen(LPPOINT point) const {
  if (!point) return;
  long long x, y;
  ScreenOrigin(&x, &y);
  point->x = Clamp(point->x + x);
  point->y = Clamp(point->y + y);
}

void CWnd::ClientToScreen(LPRECT rect) const {
  if (!rect) return;
  long long x, y;
  ScreenOrigin(&x, &y);
  *rect = Offset(*rect, x, y);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
  DWORD before = m_dwStyle;
  // Removal comes first, so a bit named in both masks ends up set.
  m_dwStyle = (m_dwStyle & ~remove) | add;
  return before != m_dwStyle;
}

BOOL CWnd::ShowWindow(int command) {
  // Read before the style changes, since the result reports the earlier visibility. It is FALSE
  // for an object without a window.
  BOOL was_visible = IsWindowVisible();
  if (command == SW_HIDE)
    m_dwStyle &= ~static_cast<DWORD>(WS_VISIBLE);
  else
    m_dwStyle |= WS_VISIBLE;
  return was_visible;
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && (m_dwStyle & WS_VISIBLE) != 0; }

BOOL CWnd::EnableWindow(BOOL enable) {
  BOOL was_disabled = (m_dwStyle & WS_DISABLED) != 0;
  if (enable)
    m_dwStyle &= ~static_cast<DWORD>(WS_DISABLED);
  else
    m_dwStyle |= WS_DISABLED;
  return was_disabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && (m_dwStyle & WS_DISABLED) == 0; }

CWnd* CWnd::SetFocus() {
  CWnd* previous = GetFocus();
  // Without a window the focus stays where it was, and the result is still the current holder.
  if (m_hWnd) t_focus = m_hWnd;
  return previous;
}

CWnd* CWnd::GetFocus() { return FromHandle(t_focus); }

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  const std::vector<CWnd*>& items = m_children;
  if (items.empty()) return nullptr;
  auto is_stop = [](const CWnd* w) {
    return (w->m_dwStyle & WS_TABSTOP) && w->IsWindowVisible() && w->IsWindowEnabled();
  };
  size_t n = items.size();
  auto at = std::find(items.begin(), items.end(), control);
  // Start just past the control, or at the start (end) for an unknown one.
  size_t start =
      at == items.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(at - items.begin());
  for (size_t step = 1; step <= n; ++step) {
    // Adding n keeps the unsigned value from going below zero. With three items and an unknown
    // control, forward starts at 2 and tries (2 + 1) % 3 = 0, the first; backward starts at 0 and
    // tries (0 + 3 - 1) % 3 = 2, the last. Step n returns to the start, so a lone tab stop finds
    // itself.
    size_t i = previous ? (start + n - step) % n : (start + step) % n;
    if (is_stop(items[i])) return items[i];
  }
  return nullptr;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Without a window the message would become a thread message: refuse it.
  if (!m_hWnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return KxPostMessage(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return m_hWnd ? WindowProc(message, wparam, lparam) : 0;
}

BOOL CWnd::PreTranslateMessage(MSG* /*msg*/) { return FALSE; }

BOOL CWnd::IsDialogMessage(LPMSG msg) {
  if (!msg || !m_hWnd || msg->message != WM_KEYDOWN) return FALSE;
  CWnd* target = FromHandle(msg->hwnd);
  // Keys for windows outside this one's tree are left to normal dispatch.
  if (!target || (target != this && !IsChild(target))) return FALSE;
  switch (msg->wParam) {
    case VK_TAB: {
      CWnd* focus = GetFocus();
      // A focus outside this window is passed as null, so the search begins at the ends of the
      // child list.
      CWnd* next = GetNextDlgTabItem(focus && IsChild(focus) ? focus : nullptr);
      if (next) next->SetFocus();
      // The key counts as handled even when no tab stop was found.
      return TRUE;
    }
    case VK_RETURN:
      // Sent as a command so that the message map decides what it does; CDialog maps IDOK to OnOK
      // and IDCANCEL to OnCancel.
      SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
      return TRUE;
    case VK_ESCAPE:
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // The default runs only when no map entry matched; a handler that returns 0 still counts as
  // having handled the message.
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // Derived maps are searched before base maps and the first match ends the search, so a derived
  // entry hides a base entry for the same message.
  for (const AFX_MSGMAP* map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
      if (entry->nMessage != message) continue;
      // Commands must also match the id in the low word of wparam; the high word plays no part in
      // the choice.
      if (message == WM_COMMAND && entry->nID != LOWORD(wparam)) continue;
      LRESULT r = entry->pfn(this, wparam, lparam);
      if (result) *result = r;
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM /*wparam*/, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_CTLCOLOR: {
      // For this message lparam carries a pointer to the control's details; when it is null, the
      // brush for a dialog is chosen.
      const AFX_CTLCOLOR* ctl = reinterpret_cast<const AFX_CTLCOLOR*>(lparam);
      return reinterpret_cast<LRESULT>(
          OnCtlColor(nullptr, nullptr, ctl ? ctl->nCtlType : static_cast<UINT>(CTLCOLOR_DLG)));
    }
    default:
      return 0;
  }
}

HBRUSH CWnd::OnCtlColor(CDC* /*dc*/, CWnd* /*wnd*/, UINT ctl_color) {
  bool window_colour = ctl_color == CTLCOLOR_EDIT || ctl_color == CTLCOLOR_LISTBOX;
  return GetSysColorBrush(window_colour ? COLOR_WINDOW : COLOR_BTNFACE);
}

LRESULT KxDispatchMessage(const MSG* msg) {
  // A window may be destroyed while its message waits in the queue. The lookup by handle then
  // finds nothing and the message is dropped with 0.
  CWnd* wnd = msg ? CWnd::FromHandle(msg->hwnd) : nullptr;
  return wnd ? kx::detail::WindowProcCall::Run(wnd, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT KxSendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  return wnd ? kx::detail::WindowProcCall::Run(wnd, message, wparam, lparam) : 0;
}
