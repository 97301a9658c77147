// AfxMessageBox through a replaceable handler. The default writes the text to
// standard error as UTF-8 and answers OK, since there is no desktop dialog here.
#include "kxkernel/afx/msgbox.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "kxkernel/win32/codepage.h"

namespace {

int DefaultHandler(const wchar_t* text, UINT type, UINT help_context) {
  const wchar_t* t = text ? text : L"";
  int n = WideCharToMultiByte(CP_UTF8, 0, t, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? static_cast<size_t>(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, t, -1, &utf8[0], n, nullptr, nullptr);
  std::fprintf(stderr, "[message] %s\n", utf8.c_str());
  return IDOK;
}

std::atomic<AfxMessageBoxHandler> g_handler{&DefaultHandler};

}  // namespace

int AfxMessageBox(const wchar_t* text, UINT type, UINT help_context) {
  return g_handler.load()(text, type, help_context);
}

AfxMessageBoxHandler AfxSetMessageBoxHandler(AfxMessageBoxHandler handler) {
  return g_handler.exchange(handler ? handler : &DefaultHandler);
}
