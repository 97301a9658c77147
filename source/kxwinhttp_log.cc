#include "source/kxwinhttp_log.h"

namespace kxwinhttp {

// TODO(error log): write through KXERROR::PrintInfo once the error log lands.
void LogError(const CString& text, unsigned long code) {}

}  // namespace kxwinhttp
