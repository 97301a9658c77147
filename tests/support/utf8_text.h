// Wide text and UTF-8 bytes for tests: literals are written in UTF-8 and
// results compared as UTF-8 so that failures print readably. The library's
// conversions register their buffers with the memory manager; both helpers
// unregister and free them, so tests that count live blocks stay exact.
#pragma once

#include <cstdlib>
#include <string>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"

namespace kxtest {

inline std::string Utf8(const wchar_t* text) {
  char* bytes = KxKernel::Fun::Kx_W2UTF8(text);
  std::string out(bytes);
  KX_UNREGISTER(bytes);
  delete[] bytes;
  return out;
}

inline CString Wide(const std::string& utf8) {
  wchar_t* wide = KxKernel::Fun::Kx_UTF82W(utf8.c_str());
  CString out(wide);
  KX_UNREGISTER(wide);
  std::free(wide);
  return out;
}

}  // namespace kxtest
