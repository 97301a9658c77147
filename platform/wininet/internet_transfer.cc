// Error mapping and text helpers of the internet classes.
#include "wininet/internet_transfer.h"

#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/module.h"
#include "kxkernel/win32/winhttp.h"

namespace kx {
namespace detail {

DWORD ToInternetError(DWORD core_error) {
  switch (core_error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case ERROR_WINHTTP_INCORRECT_HANDLE_TYPE:
      return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case 0:
      return ERROR_INTERNET_INTERNAL_ERROR;
    // Timeout, invalid URL, name not resolved, cannot connect, connection
    // error, invalid header and response, redirect failure: the WinINet codes
    // of the same meaning carry the same numbers.
    default:
      return core_error;
  }
}

std::string ToUtf8(const CString& text) {
  if (text.IsEmpty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr,
                              nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.GetString(), text.GetLength(), &bytes[0], n, nullptr,
                        nullptr);
  return bytes;
}

CString ApplicationName() {
  wchar_t path[4096];
  const DWORD capacity = sizeof(path) / sizeof(path[0]);
  DWORD n = GetModuleFileNameW(nullptr, path, capacity);
  if (n == 0 || n >= capacity) return CString(L"KxKernel");
  CString name(path, static_cast<int>(n));
  int slash = name.ReverseFind(L'\\');
  if (slash >= 0) name = name.Mid(slash + 1);
  int dot = name.ReverseFind(L'.');
  if (dot > 0) name = name.Left(dot);
  return name;
}

}  // namespace detail
}  // namespace kx
