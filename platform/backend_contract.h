// What a platform backend provides. This header declares nothing; it is the
// written contract that the Linux backend (files named *_posix.cc and the
// stand-ins' helpers) and the Windows backend (files named *_win.cc) each
// fulfil whole. CMakeLists.txt picks one of them, once; every other file of
// platform/ is shared and calls only what is listed here, so nothing above
// platform/ knows which system it runs on.
//
// Win32 types and functions (include/kxkernel/win32/*.h, GetSysColorBrush)
//   Linux: the stand-ins, with Win32 names, widths and error codes through
//   GetLastError (errno is mapped once, at the edge), internal to the shared
//   object; GetLastError, SetLastError, the critical sections and
//   GetModuleFileNameW are exported as Kx* with inline Win32-named forwarders.
//   Windows: <windows.h> itself, through the switch in win32/types.h.
//
// The library's own additions, declared on both systems
//   KxSetAnsiCodePage / KxSetOemCodePage    Linux: change the process-wide
//       setting; Windows: accept only the page in force (FALSE and
//       ERROR_INVALID_PARAMETER otherwise).
//   KxModuleFromAddress                     the loaded module holding an address.
//   KxUseProcessClipboard                   Linux: the in-process clipboard;
//                                           Windows: no effect.
//
// Internal pieces (platform/win32, platform/afx, platform/zipkit, platform/winhttp)
//   win32/loader_hook.h       calls kx::detail::LibraryMain on load and
//                             unload (constructor/destructor; DllMain).
//   win32/current_folder.h    CurrentFolder and IsAbsolutePath.
//   win32/local_time.h        LocalTimeOf, a thread-safe localtime.
//   afx/file_*.cc             CFile over descriptors (Linux) or Win32 handles
//                             kept as C runtime descriptors (Windows).
//   zipkit/zip_file_system.h  the zip kit's file access.
//   winhttp/http_core.h       HttpChannel and HttpExchange, which the WinINet
//                             classes sit on (Linux: libcurl).
//
// Every function a backend provides keeps the contract its header states:
// the value returned on failure, the Win32 error left for GetLastError and
// what happens to out-parameters.
#pragma once
