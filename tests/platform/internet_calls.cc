/*
 * Performs a plain URL fetch and a full HTTP request in two builds: through WinINet handles on
 * Windows, through the CInternetSession classes elsewhere. Both read the reply to its end, drop
 * its content and give only a bool. The Windows build tracks failure by null handles and a flag,
 * the other one by catching CException, so callers see the same interface.
 */
#include "internet_calls.h"

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#else
#include <memory>

#include "kxkernel/afx/internet.h"
#endif

namespace conformance {

#ifdef _WIN32
namespace {

const DWORD kExchangeFlags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT;

// MFC names a session without agent after the application: the program's
// file name without its extension.
std::wstring ApplicationName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  // Without a separator find_last_of gives npos, and npos + 1 is 0: the whole name stays.
  name = name.substr(name.find_last_of(L"\\/") + 1);
  // Cuts at the last point only, so run.test.exe gives run.test; without a point the name stays
  // whole.
  return name.substr(0, name.rfind(L'.'));
}

HINTERNET OpenSession() {
  return InternetOpenW(ApplicationName().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                       0);
}

void ReadToEnd(HINTERNET file) {
  char chunk[4096];
  DWORD read = 0;
  // The end of the reply is a successful read of 0 bytes; a failed read stops the loop too.
  while (InternetReadFile(file, chunk, sizeof chunk, &read) && read > 0) {
  }
}

}  // namespace

bool InternetGetUrl(const std::wstring& url) {
  HINTERNET session = OpenSession();
  HINTERNET file =
      session ? InternetOpenUrlW(session, url.c_str(), nullptr, 0, INTERNET_FLAG_TRANSFER_ASCII, 1)
              : nullptr;
  if (file) ReadToEnd(file);
  // The file is closed before the session it was opened from.
  if (file) InternetCloseHandle(file);
  if (session) InternetCloseHandle(session);
  return file != nullptr;
}

bool InternetExchange(const std::wstring& server, unsigned short port, const std::wstring& verb,
                      const std::wstring& object, const std::vector<std::wstring>& lines,
                      const std::string& body) {
  // Each handle is opened only if the one before it exists, so a failure anywhere leaves the later
  // ones null.
  HINTERNET session = OpenSession();
  HINTERNET connect = session ? InternetConnectW(session, server.c_str(), port, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 1)
                              : nullptr;
  HINTERNET request = connect ? HttpOpenRequestW(connect, verb.c_str(), object.c_str(), L"HTTP/1.1",
                                                 nullptr, nullptr, kExchangeFlags, 1)
                              : nullptr;
  bool ok = request != nullptr;
  for (const std::wstring& line : lines)
    ok = ok && HttpAddRequestHeadersW(request, line.c_str(), static_cast<DWORD>(-1),
                                      HTTP_ADDREQ_FLAG_ADD_IF_NEW);
  // The parameter is not const, hence the cast. The HTTP status of the reply is not looked at.
  ok = ok && HttpSendRequestW(request, nullptr, 0, const_cast<char*>(body.data()),
                              static_cast<DWORD>(body.size()));
  if (ok) ReadToEnd(request);
  // Closed from the innermost handle outwards, on failure as well as on success.
  if (request) InternetCloseHandle(request);
  if (connect) InternetCloseHandle(connect);
  if (session) InternetCloseHandle(session);
  return ok;
}

#else

bool InternetGetUrl(const std::wstring& url) {
  CInternetSession session(nullptr, 0, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
  try {
    // Declared inside the try block, so the file is deleted before the session, also when a read
    // throws.
    std::unique_ptr<CInternetFile> file(
        session.OpenURL(url.c_str(), 1, INTERNET_FLAG_TRANSFER_ASCII, nullptr, 0));
    CString line;
    while (file->ReadString(line)) {
    }
    file->Close();
  } catch (CException* e) {
    // MFC exceptions are caught by pointer and released through Delete().
    e->Delete();
    return false;
  }
  return true;
}

bool InternetExchange(const std::wstring& server, unsigned short port, const std::wstring& verb,
                      const std::wstring& object, const std::vector<std::wstring>& lines,
                      const std::string& body) {
  CInternetSession session(nullptr, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
  try {
    // Declared before the file, so that the file is destroyed first and its connection outlives
    // it.
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(server.c_str(), port));
    std::unique_ptr<CHttpFile> file(
        connection->OpenRequest(verb.c_str(), object.c_str(), nullptr, 1, nullptr, L"HTTP/1.1",
                                INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT));
    bool ok = true;
    for (const std::wstring& line : lines)
      ok = ok && file->AddRequestHeaders(line.c_str(), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    // The request is not sent when a header was refused; the unique_ptrs clean up.
    if (!ok) return false;
    file->SendRequest(nullptr, 0, const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
    char chunk[4096];
    // Read gives 0 at the end of the reply.
    while (file->Read(chunk, sizeof chunk) > 0) {
    }
    file->Close();
  } catch (CException* e) {
    e->Delete();
    return false;
  }
  return true;
}

#endif

}  // namespace conformance
