// The request skeleton, the read loop and its sinks, and URL splitting.
#include "source/kxwinhttp_request.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/error.h"

using KxKernel::Fun::Kx_T2W;
using KxKernel::Fun::Kx_W2T;

namespace kxwinhttp {
namespace {

const wchar_t kUserAgent[] = L"WinHTTP Example/1.0";
const wchar_t kConnectFailed[] = L"连接失败!";

CString TakeCopy(const wchar_t* text) {
  wchar_t* copy = Kx_W2T(text);
  CString result(copy);
  KX_UNREGISTER(copy);
  delete[] copy;
  return result;
}

// A header line with a control character could end the line early and add
// lines of the caller's choosing; such a request is never sent.
bool HasControlCharacter(const CString& line) {
  for (int i = 0; i < line.GetLength(); ++i) {
    if (line[i] < 0x20 || line[i] == 0x7F) return true;
  }
  return false;
}

void ShowConnectFailure(DWORD code) {
  CString text;
  text.Format(L"%s%d", kConnectFailed, static_cast<int>(code));
  AfxMessageBox(text, MB_OK);
}

// Reads the body to its end into `sink`; returns 0 when a step failed (its
// text then replaces last_error). Memory that runs out ends the loop as a
// failed step.
int ReadLoop(HINTERNET request, ReadSink& sink, CString& last_error) {
  int ok = 1;
  DWORD available = 0;
  try {
    do {
      if (sink.WaitBeforeQuery()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) {
        last_error.Format(L"Error %u in WinHttpQueryDataAvailable.\n", GetLastError());
        ok = 0;
        break;
      }
      unsigned char end_of_body = 0;
      unsigned char* room = available > 0 ? sink.Space(available) : &end_of_body;
      if (!room) {
        last_error = L"Out of memory\n";
        ok = 0;
        break;
      }
      DWORD read = 0;
      if (!WinHttpReadData(request, room, available, &read)) {
        last_error.Format(L"Error %u in WinHttpReadData.\n", GetLastError());
        ok = 0;
        continue;
      }
      if (read > 0) sink.Take(read);
    } while (available > 0);
    sink.Finish();
  } catch (const std::bad_alloc&) {
    last_error = L"Out of memory\n";
    ok = 0;
  } catch (CMemoryException* e) {
    e->Delete();
    last_error = L"Out of memory\n";
    ok = 0;
  }
  return ok;
}

}  // namespace

bool QueryContentLength(HINTERNET request, ULONGLONG* length) {
  // The text form is read so that lengths of 4 GiB and more are not cut to
  // 32 bits.
  wchar_t text[32] = {};
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, nullptr, text, &size, nullptr))
    return false;
  ULONGLONG n = 0;
  int digits = 0;
  for (const wchar_t* p = text; *p; ++p, ++digits) {
    if (*p < L'0' || *p > L'9' || digits >= 19) return false;
    n = n * 10 + static_cast<ULONGLONG>(*p - L'0');
  }
  if (digits == 0) return false;
  *length = n;
  return true;
}

void LogQuietly(const CString& text, unsigned long code) {
  try {
    KXERROR::PrintInfo(text, code);
  } catch (CException* e) {
    e->Delete();
  } catch (const std::bad_alloc&) {
  }
}

// ---- URL splitting ----

bool CrackURL(const wchar_t* url, CString& host, CString& path, INTERNET_PORT& port,
              bool& secure) {
  URL_COMPONENTS parts;
  std::memset(&parts, 0, sizeof parts);
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url, static_cast<DWORD>(std::wcslen(url)), 0, &parts)) {
    CString text;
    text.Format(L"Error %u in WinHttpCrackUrl.\n", GetLastError());
    LogQuietly(text, 1000);
    return false;
  }
  CString rest = TakeCopy(parts.lpszHostName);
  CString tail = TakeCopy(parts.lpszUrlPath);
  CString name = rest;
  if (!tail.IsEmpty()) {
    int at = rest.Find(tail);
    if (at >= 0) name = rest.Left(at);
  }
  // A bracketed IPv6 literal keeps its colons; only a colon after the closing
  // bracket starts the port.
  int colon;
  if (!name.IsEmpty() && name[0] == L'[') {
    int close = name.Find(L']');
    colon = close < 0 ? -1 : name.Find(L':', close);
  } else {
    colon = name.Find(L':');
  }
  if (colon >= 0) name = name.Left(colon);
  host = name;
  // With no path the target starts at the query ("http://h?q"): the request
  // line needs the '/' before it.
  path = !tail.IsEmpty() && tail[0] != L'/' ? L"/" + tail : tail;
  port = parts.nPort;
  secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

// ---- the skeleton ----

RequestOutcome RunRequest(const RequestPlan& plan, ReadSink& sink, CString& last_error) {
  wchar_t* url = Kx_T2W(plan.url);
  CString host_text, path_text;
  INTERNET_PORT port = 80;
  bool secure = false;
  bool split = CrackURL(url, host_text, path_text, port, secure);
  KX_UNREGISTER(url);
  delete[] url;
  if (!split) return RequestOutcome::kUrlNotSplit;
  path_text += plan.path_suffix;

  wchar_t* host = Kx_T2W(host_text);
  wchar_t* path = Kx_T2W(path_text);
  OpenHandles handles;
  HINTERNET& session = handles.session;
  HINTERNET& connect = handles.connect;
  HINTERNET& request = handles.request;
  session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session && plan.connect_messages) {
    DWORD code = GetLastError();
    AfxMessageBox(kConnectFailed, MB_OK);
    ShowConnectFailure(code);
  }
  if (session) {
    connect = WinHttpConnect(session, host, port, 0);
    if (!connect && plan.connect_messages) ShowConnectFailure(GetLastError());
  }
  // A target with a control character could end the request line early;
  // such a request is never opened (WinHTTP would send it as given or escaped).
  if (connect && !HasControlCharacter(path_text)) {
    DWORD flags = WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0);
    request = WinHttpOpenRequest(connect, plan.verb, path, nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  }
  KX_UNREGISTER(path);
  delete[] path;
  KX_UNREGISTER(host);
  delete[] host;

  bool sent = false, received = false;
  int ok = 0;
  if (request) {
    std::vector<CString> lines = plan.header_lines;
    if (!plan.cookie.IsEmpty()) lines.push_back(L"Cookie: " + plan.cookie);
    bool refused = false;
    for (const CString& line : lines) {
      refused |= HasControlCharacter(line);
      if (!refused) {
        WinHttpAddRequestHeaders(request, line, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
      }
    }
    // The plan holds the whole body, so it goes out as the request's own
    // data: a 307/308 that asks for it again gets it again at the new
    // location, whether WinHTTP re-sends it itself or asks for the request to
    // be sent again (WinHTTP bounds the number of redirects).
    LPVOID data = plan.body && plan.body_length > 0
                      ? const_cast<unsigned char*>(plan.body)
                      : WINHTTP_NO_REQUEST_DATA;
    DWORD data_length = data ? plan.body_length : 0;
    bool again = !refused;
    while (again) {
      sent = WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, data_length,
                                plan.body_length, 0) != FALSE;
      if (sent) received = WinHttpReceiveResponse(request, nullptr) != FALSE;
      again = sent && !received && GetLastError() == ERROR_WINHTTP_RESEND_REQUEST;
    }
    if (received) {
      ULONGLONG length = 0;
      if (QueryContentLength(request, &length)) sink.Expect(length);
      ok = ReadLoop(request, sink, last_error);
    }
  }
  return sent && received && ok ? RequestOutcome::kSucceeded : RequestOutcome::kFailed;
}

}  // namespace kxwinhttp
