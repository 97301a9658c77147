// The MFC subset of the platform layer: strings and containers, exceptions,
// module state, message boxes, files and searches, time, the window model and
// the internet classes.
#pragma once

#include "kxkernel/win32/types.h"
#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/collections.h"
#include "kxkernel/afx/module_state.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/afx/filefind.h"
#include "kxkernel/afx/time.h"
#include "kxkernel/afx/wnd.h"
#include "kxkernel/afx/dc.h"
#include "kxkernel/afx/internet.h"
