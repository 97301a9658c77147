// CDialog_Common: a dialog base class for client dialogs.
//
// It places controls in proportion to the dialog's client size (ChangeSize),
// turns Return into Tab so that Enter moves the focus to the next control
// instead of pressing the default button, swallows Escape so that the dialog
// does not close, and ignores a close request posted to the dialog window
// while m_bEnableClose is 0 (close requests for child windows are not
// affected). Derived dialogs set m_bEnableClose themselves and may override the
// two hooks SetSize and OnParentOK. Like every window, a dialog is used on the
// thread that created it.
#pragma once

#include "kxkernel/afx/wnd.h"
#include "kxkernel/export.h"

class KX_API CDialog_Common : public CDialog {
  DECLARE_DYNAMIC(CDialog_Common)
 public:
  // `template_id` names the dialog; `parent` may be null.
  CDialog_Common(UINT template_id, CWnd* parent);
  ~CDialog_Common() override;

  // Hooks for derived dialogs: the base does nothing and returns 0.
  virtual void SetSize();
  virtual int OnParentOK();

 protected:
  // Moves control `id` to x = width * left, y = height * top with the size
  // (width * right - x) x (height * bottom - y); each product is truncated
  // toward zero (and held inside the int range). Note the order of the
  // fractions: left, right, top, bottom. An id the dialog does not have is
  // ignored.
  void ChangeSize(UINT id, int width, int height, double left, double right, double top,
                  double bottom) const;

  // TRUE for a swallowed message (Escape; a close of the dialog window while
  // m_bEnableClose is 0); Return reaches CDialog as Tab.
  BOOL PreTranslateMessage(MSG* msg) override;

  // The default brush, as CWnd::OnCtlColor gives it.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctl_color);

  // 1 (the default): a posted close request closes the dialog; 0: ignored.
  int m_bEnableClose;

  DECLARE_MESSAGE_MAP()
};
