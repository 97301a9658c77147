// CInternetSession and CHttpConnection: the settings and the server that
// requests are made with.
#include <memory>

#include "kxkernel/win32/error.h"
#include "wininet/internet_transfer.h"

// Opens HTTP requests in three steps: a session makes connections, a connection makes request
// files, and OpenURL runs the whole chain for one URL. The settings object is created once per
// session and shared by pointer down to each file, while each connection creates a channel that
// its requests share. Failures leave as thrown CInternetException pointers, and the objects
// returned belong to the caller.
CInternetSession::CInternetSession(LPCTSTR agent, DWORD_PTR context, DWORD access_type,
                                   LPCTSTR proxy_name, LPCTSTR proxy_bypass, DWORD flags)
    : m_settings(std::make_shared<kx::detail::InternetSettings>()), m_dwContext(context) {
  // A null or empty agent falls back to the executable's name.
  m_settings->agent = agent && *agent ? CString(agent) : kx::detail::ApplicationName();
  m_settings->access_type = access_type;
}

CInternetSession::~CInternetSession() { Close(); }

// The session holds no connection of its own: each CHttpConnection keeps its
// connection cache, so there is nothing to end here.
void CInternetSession::Close() {}

CString CInternetSession::GetAgentName() const { return m_settings->agent; }

// Parses the URL, opens a GET request on a temporary connection and sends it before returning, so
// the caller receives a file whose request has already gone out.
CInternetFile* CInternetSession::OpenURL(LPCTSTR url, DWORD_PTR context, DWORD flags,
                                         LPCTSTR headers, DWORD headers_length) {
  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 0;
  if (!AfxParseURL(url, service, server, object, port)) {
    bool http = service == AFX_INET_SERVICE_UNK;  // a scheme we speak, or none at all
    AfxThrowInternetException(
        context, http ? ERROR_INTERNET_INVALID_URL : ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  }
  DWORD secure = service == AFX_INET_SERVICE_HTTPS ? INTERNET_FLAG_SECURE : 0;
  // The connection is destroyed on return, but the file was given its own shared references to the
  // settings and the channel.
  std::unique_ptr<CHttpConnection> connection(GetHttpConnection(server, secure, port));
  // WinINet's OpenURL accepts any type of reply: "Accept: */*".
  LPCTSTR any_type[] = {L"*/*", nullptr};
  // Held by a smart pointer until the end, so the file is freed if SendRequest throws.
  std::unique_ptr<CHttpFile> file(
      connection->OpenRequest(L"GET", object, nullptr, context, any_type, nullptr, flags | secure));
  CString extra;
  if (headers) {
    // A length of 0 or -1 means the headers are null-terminated; another value is a count of
    // characters, not bytes.
    extra = headers_length == 0 || headers_length == static_cast<DWORD>(-1)
                ? CString(headers)
                : CString(headers, static_cast<int>(headers_length));
  }
  file->SendRequest(extra);
  return file.release();
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR server, INTERNET_PORT port,
                                                     LPCTSTR user, LPCTSTR password) {
  // Flags of 0 leave the connection without INTERNET_FLAG_SECURE, even when the port is 443; use
  // the overload with flags for HTTPS.
  return GetHttpConnection(server, 0, port, user, password);
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR server, DWORD flags,
                                                     INTERNET_PORT port, LPCTSTR user,
                                                     LPCTSTR password) {
  CString host(server);
  if (!kxhttp::ValidateHost(kx::detail::ToUtf8(host)))
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INVALID_URL);
  // No authentication scheme is spoken: credentials are refused rather than
  // silently dropped.
  if ((user && *user) || (password && *password))
    AfxThrowInternetException(m_dwContext, ERROR_NOT_SUPPORTED);
  // Port 0 asks for the default, chosen by the secure flag: 443 with it, 80 without.
  if (port == INTERNET_INVALID_PORT_NUMBER)
    port =
        (flags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  return new CHttpConnection(m_settings, host, port, flags, m_dwContext);
}

CHttpConnection::CHttpConnection(std::shared_ptr<kx::detail::InternetSettings> settings,
                                 const CString& server, INTERNET_PORT port, DWORD flags,
                                 DWORD_PTR context)
    : m_settings(std::move(settings)),
      m_channel(std::make_shared<kxhttp::HttpChannel>()),
      m_strServer(server),
      m_nPort(port),
      m_dwFlags(flags),
      m_dwContext(context) {}

CHttpConnection::~CHttpConnection() { Close(); }

CHttpFile* CHttpConnection::OpenRequest(LPCTSTR verb, LPCTSTR object, LPCTSTR referer,
                                        DWORD_PTR context, LPCTSTR* accept_types, LPCTSTR version,
                                        DWORD flags) {
  // The access type is checked here, not in the session's constructor, so a session set to use a
  // proxy can be built and fails only at its first request.
  if (m_settings->access_type == INTERNET_OPEN_TYPE_PROXY)
    AfxThrowInternetException(context, ERROR_NOT_SUPPORTED);
  CString target = object && *object ? CString(object) : CString(L"/");
  if (!kxhttp::ValidateTarget(kx::detail::ToUtf8(target)))
    AfxThrowInternetException(context, ERROR_INTERNET_INVALID_URL);
  // Only the secure bit is inherited from the connection's flags; other options must be passed
  // with each request.
  std::unique_ptr<CHttpFile> file(new CHttpFile(
      m_settings, m_channel, context, verb && *verb ? CString(verb) : CString(L"GET"), m_strServer,
      m_nPort, target, version && *version ? CString(version) : CString(L"HTTP/1.1"),
      flags | (m_dwFlags & INTERNET_FLAG_SECURE)));
  if (referer && *referer) {
    CString line = CString(L"Referer: ") + referer;
    file->AddRequestHeaders(line, HTTP_ADDREQ_FLAG_ADD);
  }
  if (accept_types && *accept_types) {
    CString line = L"Accept: ";
    for (LPCTSTR* type = accept_types; *type; ++type) {
      if (type != accept_types) line += L", ";
      line += *type;
    }
    file->AddRequestHeaders(line, HTTP_ADDREQ_FLAG_ADD);
  }
  return file.release();
}
