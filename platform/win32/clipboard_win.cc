// On Windows the system's clipboard always serves (see clipboard.h).
#include "kxkernel/win32/clipboard.h"

void KxUseProcessClipboard(BOOL /*process_only*/) {}
