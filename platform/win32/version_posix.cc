// The version record: a current NT-family workstation whose service-pack text
// names the running kernel (uname) and distribution (os-release).
#include <sys/utsname.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/version.h"

namespace {

// PRETTY_NAME of os-release, unquoted; empty when there is none.
std::string DistributionName() {
  // The first file with a matching line wins. A file that cannot be opened yields no lines, so the
  // loop simply moves on to the next path.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
      std::string value = line.substr(12);
      // The size check keeps a lone quote character from counting as both ends of a pair.
      // Backslash escapes inside the quotes stay as written.
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return std::string();
}

void SetServicePackText(OSVERSIONINFOEXW* record, const std::string& utf8) {
  std::memset(record->szCSDVersion, 0, sizeof(record->szCSDVersion));
  if (utf8.empty()) return;
  const int capacity = static_cast<int>(sizeof(record->szCSDVersion) / sizeof(WCHAR));
  // The first conversion only measures, so the string can be sized before the second one fills it.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  // Cutting to capacity - 1 leaves the last zero from the memset as terminator: a capacity of 128
  // would keep at most 127 units.
  if (static_cast<int>(wide.size()) > capacity - 1) wide.resize(static_cast<size_t>(capacity - 1));
  std::memcpy(record->szCSDVersion, wide.data(), wide.size() * sizeof(WCHAR));
}

OSVERSIONINFOEXW RunningSystemRecord() {
  OSVERSIONINFOEXW record;
  std::memset(&record, 0, sizeof(record));
  record.dwMajorVersion = 10;
  record.dwMinorVersion = 0;
  record.dwBuildNumber = 0;
  record.dwPlatformId = VER_PLATFORM_WIN32_NT;
  record.wSuiteMask = VER_SUITE_SINGLEUSERTS;
  record.wProductType = VER_NT_WORKSTATION;
  std::string text;
  struct utsname names;
  if (uname(&names) == 0) text = std::string(names.sysname) + " " + names.release;
  std::string distribution = DistributionName();
  // The comma appears only when uname gave text, as in "Linux 6.1, Name"; otherwise the
  // distribution stands alone.
  if (!distribution.empty()) text += (text.empty() ? "" : ", ") + distribution;
  SetServicePackText(&record, text);
  return record;
}

// The mutex guards the other fields; record has meaning only while overridden is true.
struct VersionSetting {
  std::mutex mutex;
  bool overridden = false;
  bool extended_supported = true;
  OSVERSIONINFOEXW record;
};

// Never deleted, so calls made during static destruction still find a valid object.
VersionSetting& Setting() {
  static auto* setting = new VersionSetting();
  return *setting;
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  bool extended = size == sizeof(OSVERSIONINFOEXW);
  if (!extended && size != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFOEXW record;
  {
    VersionSetting& s = Setting();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the extended form is refused here; the shorter structure still gets the overriding
    // record.
    if (extended && s.overridden && !s.extended_supported) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    record = s.overridden ? s.record : RunningSystemRecord();
  }
  // The shorter structure is a prefix of the extended one, so copying size bytes serves both, and
  // the caller's own size replaces whatever an override held.
  record.dwOSVersionInfoSize = size;
  std::memcpy(info, &record, size);
  return TRUE;
}

void KxSetVersionRecord(const OSVERSIONINFOEXW* record, BOOL extended_supported) {
  VersionSetting& s = Setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.overridden = record != nullptr;
  // A null record restores the running system's answers and ignores the second argument.
  s.extended_supported = !record || extended_supported != FALSE;
  if (record) s.record = *record;
}
