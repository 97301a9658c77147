// KX_API marks the public API of libkxkernel: everything else is hidden
// (-fvisibility=hidden). KXMEMORY_API does the same for libkxmemory.
#pragma once

#if defined(_WIN32)
#if defined(KXKERNEL_BUILDING)
#define KX_API __declspec(dllexport)
#else
#define KX_API __declspec(dllimport)
#endif
#if defined(KXMEMORY_BUILDING)
#define KXMEMORY_API __declspec(dllexport)
#else
#define KXMEMORY_API __declspec(dllimport)
#endif
#else
#define KX_API __attribute__((visibility("default")))
#define KXMEMORY_API __attribute__((visibility("default")))
#endif
