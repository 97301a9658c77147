// How paths cross the system boundary (internal to the platform layer).
//
// The library writes paths with '\' as the only separator; the system uses
// '/'. File names cross as UTF-8 whatever the ANSI setting. Name bytes that
// are not valid UTF-8 come back as U+DC80..U+DCFF (one per byte) and go out
// again as the same bytes, so every name the system lists can be opened.
// A path with a drive letter ("C:\...") names nothing here: ToSystemPath
// reports it (is_drive_path) so callers fail with ERROR_PATH_NOT_FOUND.
#pragma once

#include <string>

namespace kx {
namespace detail {

// Wide library path -> system path bytes ('\' -> '/'). Sets *is_drive_path
// when the path starts with a drive letter and a colon.
std::string ToSystemPath(const wchar_t* path, bool* is_drive_path = nullptr);
// System path bytes -> wide library path ('/' -> '\').
std::wstring FromSystemPath(const char* path);
// The same conversions without separator mapping (a single name).
std::string NameToSystem(const wchar_t* name);
std::wstring NameFromSystem(const char* name);

}  // namespace detail
}  // namespace kx
