// CDialog: the dialog window, its keyboard handling and the modal loop.
#include "kxkernel/afx/wnd.h"
#include "wnd_internal.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

// clang-format off
BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
// clang-format on

namespace {

// Offers the message to its window and then to each parent up to the
// top-level window; TRUE when one of them swallowed it. Windows are found
// again by handle at each step, since a handler may destroy them.
BOOL WalkPreTranslateTree(MSG* msg) {
  for (HWND hwnd = msg->hwnd; hwnd;) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd) return FALSE;
    HWND parent = wnd->GetParent() ? wnd->GetParent()->m_hWnd : nullptr;
    if (wnd->PreTranslateMessage(msg)) return TRUE;
    hwnd = parent;
  }
  return FALSE;
}

}  // namespace

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_nIDHelp(template_id), m_pParentWnd(parent), m_bEndModal(false), m_nModalResult(-1) {}

CDialog::~CDialog() = default;

BOOL CDialog::CreateDialogWindow() {
  RECT empty = {0, 0, 0, 0};
  if (!CWnd::Create(L"#32770", L"", WS_POPUP | WS_VISIBLE, empty, m_pParentWnd, 0)) return FALSE;
  m_bEndModal = false;
  m_nModalResult = -1;
  if (OnInitDialog() && m_hWnd) {
    CWnd* first = GetNextDlgTabItem(nullptr);
    if (first) first->SetFocus();
  }
  return m_hWnd != nullptr;
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  if (m_hWnd) return FALSE;
  m_nIDHelp = template_id;
  m_pParentWnd = parent;
  return CreateDialogWindow();
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd || !CreateDialogWindow()) return -1;
  while (!m_bEndModal && m_hWnd) {
    MSG msg;
    if (!KxGetMessage(&msg, nullptr, 0, 0)) {
      KxPostQuitMessage(static_cast<int>(msg.wParam));
      m_nModalResult = -1;
      break;
    }
    if (!WalkPreTranslateTree(&msg)) KxDispatchMessage(&msg);
  }
  if (m_hWnd) DestroyWindow();
  return m_nModalResult;
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEndModal = true;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  if (msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) return IsDialogMessage(msg);
  return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Closing a dialog is a cancel, as a dialog's own window procedure does it.
  if (message == WM_CLOSE) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wparam, lparam);
}
