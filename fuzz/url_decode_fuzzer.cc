// URLDecode on arbitrary text: never more characters than bytes, and every
// character a byte value.
#include <cstdint>
#include <cstring>

#include "dataencode_fuzz_input.h"
#include "kxkernel/kxkernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = kxfuzz::Text(data, size);
  CString decoded = KxDataEncodeFun::KxURL::URLDecode(text.data());
  kxfuzz::Check(static_cast<size_t>(decoded.GetLength()) <= std::strlen(text.data()));
  for (int i = 0; i < decoded.GetLength(); ++i)
    kxfuzz::Check(decoded.GetString()[i] >= 0 && decoded.GetString()[i] <= 0xFF);
  return 0;
}
