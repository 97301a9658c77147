// The system headers of the Windows build, included in one place so that every
// file sees them with the same settings. NOMINMAX keeps std::min and std::max
// usable; the ANSI/wide macros (DeleteFile, SendMessage, ...) stay as the
// system defines them, since the library always calls the W functions by name.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
#include <psapi.h>
#include <tchar.h>
