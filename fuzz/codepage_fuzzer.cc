// Text conversions of arbitrary bytes: the first byte picks the code page, the
// rest is converted to wide text (size query, then the conversion into exactly
// that size) and back, through the Kx_ wrappers as well.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const UINT kCodePages[] = {CP_UTF8, 936, 1252, 54936, 932, 950};
  UINT cp = kCodePages[data[0] % (sizeof(kCodePages) / sizeof(kCodePages[0]))];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (bytes.empty()) return 0;
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0 || n > static_cast<int>(bytes.size())) std::abort();  // at most one per byte
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  if (MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n) != n)
    std::abort();
  int b = WideCharToMultiByte(cp, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::vector<char> back(static_cast<size_t>(b > 0 ? b : 1));
  if (b > 0 && WideCharToMultiByte(cp, 0, wide.data(), n, back.data(), b, nullptr, nullptr) != b)
    std::abort();

  // The wrappers read up to the terminator only: give them an exact copy.
  std::string text(bytes.c_str());
  char* exact = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(exact, text.c_str(), text.size() + 1);
  wchar_t* w = KxKernel::Fun::Kx_UTF82W(exact);
  char* a = KxKernel::Fun::Kx_W2A(w);
  char* u = KxKernel::Fun::Kx_A2UTF8(a);
  KX_UNREGISTER(w);
  std::free(w);
  for (char* p : {a, u}) {
    KX_UNREGISTER(p);
    delete[] p;
  }
  std::free(exact);
  return 0;
}
