// The common dialog base: proportional placement and keyboard handling.
#include "kxkernel/dialog_common.h"

#include <cmath>
#include <limits>

IMPLEMENT_DYNAMIC(CDialog_Common, CDialog)

// clang-format off
BEGIN_MESSAGE_MAP(CDialog_Common, CDialog)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()
// clang-format on

namespace {

// size * fraction truncated toward zero. Products outside the int range (or
// not a number) would make the conversion undefined, so they are held at the
// nearest end of the range (0 for not a number).
int Scale(int size, double fraction) {
  double product = static_cast<double>(size) * fraction;
  if (std::isnan(product)) return 0;
  if (product >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (product <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(product);
}

int Span(int from, int to) {
  long long span = static_cast<long long>(to) - from;
  if (span > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (span < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(span);
}

}  // namespace

CDialog_Common::CDialog_Common(UINT template_id, CWnd* parent)
    : CDialog(template_id, parent), m_bEnableClose(1) {}

CDialog_Common::~CDialog_Common() = default;

void CDialog_Common::SetSize() {}

int CDialog_Common::OnParentOK() { return 0; }

void CDialog_Common::ChangeSize(UINT id, int width, int height, double left, double right,
                                double top, double bottom) const {
  CWnd* control = GetDlgItem(static_cast<int>(id));
  if (!control) return;
  int x = Scale(width, left);
  int x2 = Scale(width, right);
  int y = Scale(height, top);
  int y2 = Scale(height, bottom);
  control->MoveWindow(x, y, Span(x, x2), Span(y, y2), TRUE);
}

BOOL CDialog_Common::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_RETURN) {
      msg->wParam = VK_TAB;  // Enter moves on like Tab
    } else if (msg->wParam == VK_ESCAPE) {
      return TRUE;
    }
  } else if (msg->message == WM_CLOSE && msg->hwnd == m_hWnd && m_bEnableClose == 0) {
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

HBRUSH CDialog_Common::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctl_color) {
  return CWnd::OnCtlColor(dc, wnd, ctl_color);
}
