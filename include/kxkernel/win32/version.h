// The version record of the running system.
//
// The record describes a current NT-family workstation: platform
// VER_PLATFORM_WIN32_NT, version 10.0, product type VER_NT_WORKSTATION, suite
// VER_SUITE_SINGLEUSERTS, build 0, and as its service-pack text the running
// kernel and distribution ("Linux 6.1.0-18-amd64, Debian GNU/Linux 12
// (bookworm)", cut to 127 characters).
//
// GetVersionExW fills the basic record (dwOSVersionInfoSize ==
// sizeof(OSVERSIONINFOW)) or the extended one (== sizeof(OSVERSIONINFOEXW));
// any other size fails with ERROR_INSUFFICIENT_BUFFER, as on Windows, and a
// null pointer with ERROR_INVALID_PARAMETER; the record is left unchanged. KxSetVersionRecord lets a host (or a test)
// present another system; it is not meant to be called while other threads
// read the version.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_DATACENTER 0x00000080
#define VER_SUITE_PERSONAL 0x00000200
#define VER_SUITE_SINGLEUSERTS 0x00000100

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
typedef OSVERSIONINFOEXW* LPOSVERSIONINFOEXW;

// TRUE with the record filled; FALSE as described above.
KX_API BOOL GetVersionExW(LPOSVERSIONINFOW info);

// Makes GetVersionExW report `record` (its size field is ignored); with
// `extended_supported` FALSE the extended record is refused
// (ERROR_INVALID_PARAMETER), as an old system does. A null record restores
// the running system's.
KX_API void KxSetVersionRecord(const OSVERSIONINFOEXW* record, BOOL extended_supported);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
