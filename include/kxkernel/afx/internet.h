// The MFC internet classes that the simple HTTP client uses: CInternetSession,
// CHttpConnection, CHttpFile (a CInternetFile), AfxParseURL and
// CInternetException. They run over the same HTTP core as the WinHTTP subset
// (libcurl, HTTP/1.1, no automatic decompression, TLS peers always verified,
// KX_CA_BUNDLE for a test CA), so both clients behave alike on the wire.
//
// Only http and https are served. What a caller relies on:
// - Failures that MFC reports by throwing are thrown here too, by pointer:
//   `catch (CInternetException* e) { ...; e->Delete(); }`. m_dwError holds the
//   WinINet error code (ERROR_INTERNET_...), m_dwContext the context of the
//   object that failed.
// - A session, a connection and a file are independent heap objects: the
//   caller deletes each one it got (a file before or after its connection,
//   either way). Nothing is sent before SendRequest (OpenURL sends at once);
//   the connection of a CHttpConnection is only made by its requests.
// - A request header holding a control character other than a tab (a CR or
//   LF inside a line, say) is refused: AddRequestHeaders returns FALSE and the
//   following SendRequest throws ERROR_HTTP_INVALID_HEADER without sending
//   anything. Several lines may be given at once, separated by CR LF.
// - Redirects are followed unless the request has
//   INTERNET_FLAG_NO_AUTO_REDIRECT; one to another scheme or from https to
//   http fails the request with ERROR_HTTP_REDIRECT_FAILED. INTERNET_FLAG_TRANSFER_ASCII and
//   INTERNET_FLAG_EXISTING_CONNECT are accepted and change nothing for HTTP.
// - The reply body is streamed: reading never holds more than a bounded
//   buffer of it in memory.
//
// Thread rules: one object serves one thread at a time; separate sessions may
// run requests on separate threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

typedef WORD INTERNET_PORT;

// Access types of CInternetSession.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define PRE_CONFIG_INTERNET_ACCESS INTERNET_OPEN_TYPE_PRECONFIG
#define LOCAL_INTERNET_ACCESS INTERNET_OPEN_TYPE_DIRECT

// Request flags.
#define INTERNET_FLAG_TRANSFER_ASCII 0x00000001
#define INTERNET_FLAG_TRANSFER_BINARY 0x00000002
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000
#define INTERNET_FLAG_SECURE 0x00800000
#define INTERNET_FLAG_DONT_CACHE 0x04000000
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000
#define INTERNET_FLAG_RELOAD 0x80000000

// AddRequestHeaders flags.
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000
#define HTTP_ADDREQ_FLAG_ADD 0x20000000
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000

// QueryInfo levels and modifiers.
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_TRANSFER_ENCODING 63
#define HTTP_QUERY_FLAG_NUMBER 0x20000000

// Ports.
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Service types reported by AfxParseURL.
#define AFX_INET_SERVICE_FTP 1
#define AFX_INET_SERVICE_GOPHER 2
#define AFX_INET_SERVICE_HTTP 3
#define AFX_INET_SERVICE_UNK 0x1000
#define AFX_INET_SERVICE_FILE (AFX_INET_SERVICE_UNK + 1)
#define AFX_INET_SERVICE_HTTPS (AFX_INET_SERVICE_UNK + 8)

// WinINet error codes (m_dwError of CInternetException, GetLastError).
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_INVALID_HEADER 12153L
#define ERROR_HTTP_HEADER_ALREADY_EXISTS 12155L
#define ERROR_HTTP_REDIRECT_FAILED 12156L

class KX_API CInternetException : public CException {
 public:
  explicit CInternetException(DWORD error);
  // A text naming the failure and its code, such as
  // "The server name or address could not be resolved (error 12007)".
  BOOL GetErrorMessage(wchar_t* buffer, UINT max_length,
                       UINT* help_context = nullptr) const override;

  DWORD_PTR m_dwContext = 0;
  DWORD m_dwError;
};

// Throws a new CInternetException with `error` (the thread's GetLastError()
// when 0) and the context.
[[noreturn]] KX_API void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);

// Splits an http or https URL into its service type, server, object (path and
// query, "/" when the URL has neither) and port (the scheme's default when the
// URL names none). User name and password in the URL are dropped. Returns
// FALSE for a URL that is not http or https or that has no server; the outputs
// are then set to AFX_INET_SERVICE_UNK (or the scheme's type), empty texts and
// port 0.
KX_API BOOL AfxParseURL(LPCTSTR url, DWORD& service_type, CString& server, CString& object,
                        INTERNET_PORT& port);

namespace kx {
namespace detail {
struct InternetSettings;
struct HttpTransfer;
}  // namespace detail
}  // namespace kx
namespace kxhttp {
class HttpChannel;
}  // namespace kxhttp

class CHttpConnection;
class CHttpFile;

// A file whose bytes come from an internet transfer. Read and ReadString throw
// CInternetException when the transfer fails (a reset, a body shorter than
// its Content-Length, a time-out); bytes that arrived before the failure are
// handed out first, and the call after them throws.
class KX_API CInternetFile {
 public:
  virtual ~CInternetFile();
  CInternetFile(const CInternetFile&) = delete;
  CInternetFile& operator=(const CInternetFile&) = delete;

  // Up to `count` bytes of the body; fewer only at its end (0 there).
  virtual UINT Read(void* buffer, UINT count);
  // The next line, without its LF and a CR before it, decoded from the ANSI
  // code page. FALSE (and `line` emptied) when the body has no more bytes; a
  // last line without an end is still returned.
  virtual BOOL ReadString(CString& line);
  // Ends the transfer; what was not read is dropped. Called by the destructor.
  virtual void Close();

  DWORD_PTR GetContext() const { return m_dwContext; }

 protected:
  CInternetFile(std::shared_ptr<kx::detail::InternetSettings> settings, DWORD_PTR context);
  // Reads into the line buffer; false at the end of the body.
  bool FillLineBuffer();

  std::shared_ptr<kx::detail::InternetSettings> m_settings;
  std::unique_ptr<kx::detail::HttpTransfer> m_transfer;
  DWORD_PTR m_dwContext;
  std::string m_lineBuffer;
  size_t m_lineStart = 0;
};

// An HTTP request and its reply.
class KX_API CHttpFile : public CInternetFile {
 public:
  ~CHttpFile() override;

  // Adds header lines (several may be given, separated by CR LF; `length` -1
  // takes the text to its terminator). HTTP_ADDREQ_FLAG_ADD_IF_NEW adds a line
  // only when no line of that name is there yet (FALSE,
  // ERROR_HTTP_HEADER_ALREADY_EXISTS otherwise); HTTP_ADDREQ_FLAG_REPLACE
  // replaces the line of that name; HTTP_ADDREQ_FLAG_ADD adds it anyway.
  // FALSE for a refused line (see the header comment) or after SendRequest.
  BOOL AddRequestHeaders(LPCTSTR headers, DWORD flags = HTTP_ADDREQ_FLAG_ADD_IF_NEW,
                         int length = -1);
  BOOL AddRequestHeaders(CString& headers, DWORD flags = HTTP_ADDREQ_FLAG_ADD_IF_NEW);

  // Sends the request with `headers` added (as HTTP_ADDREQ_FLAG_ADD) and
  // `optional_length` bytes of body, then waits for the reply's headers.
  // Throws CInternetException when the request cannot be sent or no reply
  // comes; returns TRUE otherwise, whatever the status of the reply.
  BOOL SendRequest(LPCTSTR headers = nullptr, DWORD headers_length = 0, LPVOID optional = nullptr,
                   DWORD optional_length = 0);
  BOOL SendRequest(CString& headers, LPVOID optional = nullptr, DWORD optional_length = 0);

  // The reply's status code; FALSE before a reply has come.
  BOOL QueryInfoStatusCode(DWORD& status_code) const;
  // A reply header as text: HTTP_QUERY_CONTENT_LENGTH, _CONTENT_TYPE,
  // _STATUS_CODE, _LOCATION or _TRANSFER_ENCODING. FALSE (text emptied, GetLastError
  // ERROR_HTTP_HEADER_NOT_FOUND) when the reply has no such header, and before
  // a reply has come. Of several lines of one name the last is answered;
  // `index` is not used.
  BOOL QueryInfo(DWORD info_level, CString& text, LPDWORD index = nullptr) const;
  // The same into a buffer: with HTTP_QUERY_FLAG_NUMBER a DWORD (*length must
  // be at least 4), otherwise the wide text with its terminator (*length in
  // bytes; a buffer too small gives FALSE, ERROR_INSUFFICIENT_BUFFER and the
  // size needed in *length).
  BOOL QueryInfo(DWORD info_level, LPVOID buffer, LPDWORD length, LPDWORD index = nullptr) const;

  CString GetVerb() const { return m_strVerb; }
  CString GetObject() const { return m_strObject; }

 private:
  friend class CHttpConnection;
  friend class CInternetSession;
  struct HeaderLine {
    CString name;
    CString line;
  };
  CHttpFile(std::shared_ptr<kx::detail::InternetSettings> settings,
            std::shared_ptr<kxhttp::HttpChannel> channel, DWORD_PTR context, const CString& verb,
            const CString& server, INTERNET_PORT port, const CString& object,
            const CString& version, DWORD flags);
  BOOL AddHeaderLines(const CString& text, DWORD flags);

  CString m_strVerb;
  CString m_strServer;
  INTERNET_PORT m_nPort;
  CString m_strObject;
  CString m_strVersion;
  DWORD m_dwFlags;
  std::vector<HeaderLine> m_headers;
  bool m_headerRefused = false;
};

// A server and port that requests are opened on.
class KX_API CHttpConnection {
 public:
  virtual ~CHttpConnection();
  CHttpConnection(const CHttpConnection&) = delete;
  CHttpConnection& operator=(const CHttpConnection&) = delete;

  // A request on this server: the verb (GET when null), the object (path and
  // query), no referrer, the context, accept types (each sent as an Accept
  // line), the version ("HTTP/1.1" when null; only 1.1 and 1.0 are spoken),
  // and the flags (INTERNET_FLAG_SECURE for TLS, also set when the connection
  // was made with it). Nothing is sent yet. Throws CInternetException
  // (ERROR_INTERNET_INVALID_URL) for an object holding a control character.
  CHttpFile* OpenRequest(LPCTSTR verb, LPCTSTR object, LPCTSTR referer = nullptr,
                         DWORD_PTR context = 1, LPCTSTR* accept_types = nullptr,
                         LPCTSTR version = nullptr, DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);

  CString GetServerName() const { return m_strServer; }
  virtual void Close() {}

 private:
  friend class CInternetSession;
  CHttpConnection(std::shared_ptr<kx::detail::InternetSettings> settings, const CString& server,
                  INTERNET_PORT port, DWORD flags, DWORD_PTR context);

  std::shared_ptr<kx::detail::InternetSettings> m_settings;
  std::shared_ptr<kxhttp::HttpChannel> m_channel;
  CString m_strServer;
  INTERNET_PORT m_nPort;
  DWORD m_dwFlags;
  DWORD_PTR m_dwContext;
};

// The settings shared by the requests of one client: agent name and access
// type. A null agent gives the application's name (the executable's file name
// without its extension). PRE_CONFIG_INTERNET_ACCESS follows the usual proxy
// environment variables (http_proxy, https_proxy, all_proxy, no_proxy);
// INTERNET_OPEN_TYPE_DIRECT connects directly. A named proxy
// (INTERNET_OPEN_TYPE_PROXY) is not supported: requests of such a session
// throw ERROR_NOT_SUPPORTED from OpenRequest and OpenURL.
class KX_API CInternetSession {
 public:
  CInternetSession(LPCTSTR agent = nullptr, DWORD_PTR context = 1,
                   DWORD access_type = PRE_CONFIG_INTERNET_ACCESS, LPCTSTR proxy_name = nullptr,
                   LPCTSTR proxy_bypass = nullptr, DWORD flags = 0);
  virtual ~CInternetSession();
  CInternetSession(const CInternetSession&) = delete;
  CInternetSession& operator=(const CInternetSession&) = delete;

  // Sends a GET for an http or https URL with "Accept: */*" and `headers`
  // added (CR LF separated) and returns the reply as a CHttpFile, whatever its
  // status.
  // Throws CInternetException: ERROR_INTERNET_UNRECOGNIZED_SCHEME for other
  // schemes, ERROR_INTERNET_INVALID_URL for a URL that does not parse,
  // the transfer's code when no reply comes. Never returns null.
  CInternetFile* OpenURL(LPCTSTR url, DWORD_PTR context = 1,
                         DWORD flags = INTERNET_FLAG_TRANSFER_ASCII, LPCTSTR headers = nullptr,
                         DWORD headers_length = 0);

  // A connection to `server` and `port` (80 when 0, or 443 with
  // INTERNET_FLAG_SECURE). Nothing is sent yet. Throws CInternetException:
  // ERROR_INTERNET_INVALID_URL for an empty server, ERROR_NOT_SUPPORTED for a
  // user name or password (no authentication scheme is spoken).
  CHttpConnection* GetHttpConnection(LPCTSTR server,
                                     INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
                                     LPCTSTR user = nullptr, LPCTSTR password = nullptr);
  CHttpConnection* GetHttpConnection(LPCTSTR server, DWORD flags,
                                     INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
                                     LPCTSTR user = nullptr, LPCTSTR password = nullptr);

  // Connections and files already handed out keep working after Close.
  virtual void Close();

  DWORD_PTR GetContext() const { return m_dwContext; }
  CString GetAgentName() const;

 private:
  std::shared_ptr<kx::detail::InternetSettings> m_settings;
  DWORD_PTR m_dwContext;
};
