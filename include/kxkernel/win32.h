// The Win32 subset of the platform layer, with Win32 names and semantics.
#pragma once

#include "kxkernel/win32/types.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/module.h"
#include "kxkernel/win32/file.h"
#include "kxkernel/win32/profile.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/gdi.h"
#include "kxkernel/win32/version.h"
#include "kxkernel/win32/registry.h"
#include "kxkernel/win32/process.h"
#include "kxkernel/win32/timerqueue.h"
#include "kxkernel/win32/sync.h"
#include "kxkernel/win32/library.h"
