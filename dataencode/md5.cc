// KxMD5: the digest of a byte buffer or of a wide text's ANSI form, handed out
// as 32 lower-case hexadecimal digits in a registered wide buffer.
#include <cstring>

#include "dataencode/md5_digest.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxdataencodefun.h"
#include "kxkernel/kxmemorymanager.h"

namespace KxDataEncodeFun {
namespace KxMD5 {

namespace {

// The digits are ASCII, so widening them through the ANSI code page gives the
// same characters: they are written directly.
wchar_t* DigestText(const unsigned char* data, size_t size) {
  kxdataencode::Md5Digest md5;
  md5.Update(data, size);
  unsigned char digest[16];
  md5.Final(digest);

  static const char kDigits[] = "0123456789abcdef";
  wchar_t* out = new wchar_t[33];
  KX_REGISTER(out);
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = static_cast<wchar_t>(kDigits[digest[i] >> 4]);
    out[2 * i + 1] = static_cast<wchar_t>(kDigits[digest[i] & 15]);
  }
  out[32] = L'\0';
  return out;
}

}  // namespace

wchar_t* CreateMD5Code(unsigned char* data, int len) {
  if (len < 0 || (data == nullptr && len > 0)) return nullptr;
  return DigestText(data, static_cast<size_t>(len));
}

wchar_t* CreateMD5Code(wchar_t* text) {
  char* ansi = KxKernel::Fun::Kx_T2A(text);
  wchar_t* out = DigestText(reinterpret_cast<unsigned char*>(ansi), std::strlen(ansi));
  KX_UNREGISTER(ansi);
  delete[] ansi;
  return out;
}

}  // namespace KxMD5
}  // namespace KxDataEncodeFun
