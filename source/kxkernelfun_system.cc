// System utilities: INI values, clipboard text, text extent, version and
// process checks, each a thin convention over one platform service.
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "kxkernel/afx/dc.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/fun/system.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/gdi.h"
#include "kxkernel/win32/process.h"
#include "kxkernel/win32/profile.h"
#include "kxkernel/win32/registry.h"
#include "kxkernel/win32/version.h"

namespace KxKernel {
namespace Fun {

namespace {

// True when `text` holds a line break, which would end the INI line early:
// Windows' profile writer stores it as it is, so a value could add entries
// and sections of its own.
bool HoldsLineBreak(CString const& text) {
  const wchar_t* p = text;
  return std::wcspbrk(p, L"\r\n") != nullptr;
}

// ProductType of the registry's product options; empty when it cannot be read.
CString ReadProductType() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return CString();
  wchar_t buffer[80] = {0};
  DWORD size = sizeof(buffer);
  LONG status = RegQueryValueExW(key, L"ProductType", nullptr, nullptr,
                                 reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return CString();
  // A stored string need not end with a terminator: cut at the bytes read.
  size_t count = size / sizeof(wchar_t);
  if (count >= sizeof(buffer) / sizeof(buffer[0])) count = sizeof(buffer) / sizeof(buffer[0]) - 1;
  buffer[count] = L'\0';
  return CString(buffer);
}

// The value stored for a missing section or key.
const wchar_t kMissingValue[] = L"error";
const int kIniBufferSize = 1000;

// Reads into a buffer of `size` wide characters; the caller has checked the file.
int ReadIniValue(CString const& section, CString const& key, CString& value,
                 CString const& ini_path, wchar_t* buffer, int size) {
  GetPrivateProfileStringW(section, key, kMissingValue, buffer, static_cast<DWORD>(size),
                           ini_path);
  value = buffer;
  return value.Compare(kMissingValue) == 0 ? 0 : 1;
}

}  // namespace

int ReadIniFileInfo(CString const& section, CString const& key, CString& value,
                    CString const& ini_path) {
  if (!CheckFile(ini_path)) return 0;
  wchar_t buffer[kIniBufferSize];
  return ReadIniValue(section, key, value, ini_path, buffer, kIniBufferSize);
}

int ReadIniFileInfo(CString const& section, CString const& key, CString& value,
                    CString const& ini_path, int buffer_size) {
  if (buffer_size < 1 || !CheckFile(ini_path)) return 0;
  wchar_t* buffer = new (std::nothrow) wchar_t[static_cast<size_t>(buffer_size)];
  if (!buffer) return 0;
  int found = ReadIniValue(section, key, value, ini_path, buffer, buffer_size);
  delete[] buffer;
  return found;
}

int WriteIniFileInfo(CString const& section, CString const& key, CString const& value,
                     CString const& ini_path) {
  if (!CheckFile(ini_path)) return 0;
  if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) return 0;
  return WritePrivateProfileStringW(section, key, value, ini_path) ? 1 : 0;
}

void ClipboardLoad(HWND owner, CString& text) {
  if (!OpenClipboard(owner)) {
    text.Empty();
    return;
  }
  HANDLE block = GetClipboardData(CF_TEXT);
  const char* ansi = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
  if (ansi) {
    // Text another program put there need not end with a zero: never read
    // past the block.
    size_t length = strnlen(ansi, GlobalSize(block));
    text = CString(std::string(ansi, length).c_str());
    GlobalUnlock(block);
  } else {
    text.Empty();
  }
  CloseClipboard();
}

void ClipboardSave(HWND owner, CString& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  char* ansi = Kx_T2A(text);
  // Sized from the converted text: a code page may need more than two bytes
  // for one character.
  const size_t bytes = std::strlen(ansi) + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block) {
    void* target = GlobalLock(block);
    if (target) {
      std::memcpy(target, ansi, bytes);
      GlobalUnlock(block);
    }
    // The clipboard owns the block once it takes it; when it refuses, the
    // block is still ours to free.
    if (!target || !SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  }
  KX_UNREGISTER(ansi);
  delete[] ansi;
  CloseClipboard();
}

int GetStringWith_Height(CDC* dc, CString const& text, int& width, int& height) {
  if (!dc) return 0;
  SIZE size = {0, 0};
  if (!GetTextExtentPoint32W(dc->m_hAttribDC, text.GetString(), text.GetLength(), &size))
    size = {0, 0};
  width = static_cast<int>(size.cx);
  height = static_cast<int>(size.cy);
  return 1;
}

int GetWindowsSystemVersion(CString& description) {
  OSVERSIONINFOEXW info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  const bool extended = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
  if (!extended) {
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return 0;
  }
  CString product_type;
  if (!extended && info.dwPlatformId == VER_PLATFORM_WIN32_NT) product_type = ReadProductType();
  BuildSystemVersionDescription(info, extended, product_type, description);
  return 1;
}

int CheckIsOldSystemVersion() {
  OSVERSIONINFOEXW info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return 1;
  return info.dwMajorVersion <= 5 ? 1 : 0;
}

int CheckProcessRunMode(unsigned long process_id) {
  // 1024 ids first; a full buffer may mean more processes, so it grows until
  // the list fits and no running process is missed.
  std::vector<DWORD> ids(1024);
  DWORD returned = 0;
  for (;;) {
    const DWORD bytes = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    if (!EnumProcesses(ids.data(), bytes, &returned)) return 0;
    if (returned < bytes || ids.size() >= (1u << 22)) break;
    ids.resize(ids.size() * 2);
  }
  const size_t count = returned / sizeof(DWORD);
  if (count == 0) return 0;
  for (size_t i = 0; i < count; ++i)
    if (static_cast<unsigned long>(ids[i]) == process_id) return 1;
  return 0;
}

}  // namespace Fun
}  // namespace KxKernel
