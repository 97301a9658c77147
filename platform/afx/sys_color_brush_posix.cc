// The stock brushes of the system colours (on Windows, user32's own serve).
#include "kxkernel/afx/wnd.h"

namespace {

// Stock brushes are the addresses of these bytes: distinct, stable, never freed.
char g_stock_brushes[31];

}  // namespace

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= static_cast<int>(sizeof(g_stock_brushes))) return nullptr;
  return reinterpret_cast<HBRUSH>(&g_stock_brushes[index]);
}
