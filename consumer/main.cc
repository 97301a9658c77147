// Converts a text through the installed library and prints its module folder.
#include <kxkernel/kxkernel.h>

#include <cstdio>
#include <cstring>

int main() {
  char* utf8 = KxKernel::Fun::Kx_W2UTF8(L"\x4E2D");
  bool ok = std::strcmp(utf8, "\xE4\xB8\xAD") == 0;
  KX_UNREGISTER(utf8);
  delete[] utf8;
  CString folder = KxKernel::Fun::GetAppPath();
  char* shown = KxKernel::Fun::Kx_W2UTF8(folder);
  std::printf("library folder: %s\n", shown);
  KX_UNREGISTER(shown);
  delete[] shown;
  return ok && !folder.IsEmpty() ? 0 : 1;
}
