// CHttpClient: GET as text and the one-request exchange over the internet classes.
#include "kxkernel/httpclient.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/internet.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"

namespace {

const wchar_t kJsonContentType[] = L"Content-Type: application/json; charset=utf-8";
// Three spaces after the colon: servers of the product family match the line as sent.
const wchar_t kAcceptAll[] = L"Accept:   */*";
const DWORD kPostRequestFlags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT;

// Reads the reply body: `announced` bytes when the reply has a Content-Length,
// else up to its end (a chunked reply, say). A reply that announces both a
// length and a transfer coding is framed by the coding, as HTTP requires. The
// text is cut at its first zero byte later, so the bytes are kept as they
// came. The buffer grows with what arrives rather than with what the header
// claims.
std::string ReadReplyBody(CHttpFile& file) {
  CString length_text, coding;
  bool has_length = file.QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length_text) != FALSE &&
                    file.QueryInfo(HTTP_QUERY_TRANSFER_ENCODING, coding) == FALSE;
  unsigned long long remaining = 0;
  if (has_length) {
    const wchar_t* p = length_text.GetString();
    while (*p >= L'0' && *p <= L'9')
      remaining = remaining * 10 + static_cast<unsigned>(*p++ - L'0');
  }
  std::string body;
  char chunk[16384];
  while (!has_length || remaining > 0) {
    UINT want = sizeof(chunk);
    if (has_length && remaining < want) want = static_cast<UINT>(remaining);
    UINT got = file.Read(chunk, want);
    if (got == 0) break;
    body.append(chunk, got);
    if (has_length) remaining -= got;
  }
  return body;
}

// Runs the request and returns its reply body; false when the request could not
// be sent or no reply came (the internet exception is consumed).
bool Exchange(int method, const CString& url, const CString& header_text, const char* body,
              std::string& reply_body) {
  CInternetSession session(nullptr, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 0;
  // A URL that does not parse leaves the server empty, so the request fails
  // like one to an unreachable host.
  AfxParseURL(url, service, server, object, port);
  // An https URL is spoken over TLS: without the flag its body would go out in
  // the clear to the TLS port.
  DWORD secure = service == AFX_INET_SERVICE_HTTPS ? INTERNET_FLAG_SECURE : 0;

  std::unique_ptr<CHttpConnection> connection;
  std::unique_ptr<CHttpFile> file;
  try {
    connection.reset(session.GetHttpConnection(server, port, nullptr, nullptr));
    file.reset(connection->OpenRequest(method ? L"POST" : L"GET", object, nullptr, 1, nullptr,
                                       L"HTTP/1.1", kPostRequestFlags | secure));
    file->AddRequestHeaders(header_text.IsEmpty() ? kJsonContentType : header_text.GetString(),
                            HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    file->AddRequestHeaders(kAcceptAll, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    file->SendRequest(nullptr, 0, const_cast<char*>(body), static_cast<DWORD>(std::strlen(body)));
    DWORD status = 0;
    file->QueryInfoStatusCode(status);  // any status is a reply to read
  } catch (CInternetException* e) {
    e->Delete();
    return false;
  }
  reply_body = ReadReplyBody(*file);
  file->Close();
  return true;
}

}  // namespace

CHttpClient::CHttpClient() : m_nBodyLen(0), m_lstParamValues(10), m_lstParamNames(10) {}

CHttpClient::~CHttpClient() = default;

void CHttpClient::SetBody(const CString& body) {
  m_strBody = body;
  m_nBodyLen = m_strBody.GetLength();
}

void CHttpClient::SetBody(const std::string& body) {
  if (&body != &m_strRawBody) m_strRawBody = body;
}

void CHttpClient::SetHttpAuth(const CString& header_text) { m_strHttpAuth = header_text; }

void CHttpClient::addParam(CString name, CString value) {
  m_lstParamNames.AddTail(name);
  m_lstParamValues.AddTail(value);
  m_strBody += name + L"=" + value + L"&";
  m_nBodyLen = m_strBody.GetLength();
}

namespace {

// The lines of the reply, each followed by CR LF. The text is reserved from
// the announced length (a line end of one byte becomes two characters, so
// twice the length bounds it), so it does not grow by copies.
CString ReadLines(CInternetFile& file) {
  CString result;
  CString length_text;
  auto* http = dynamic_cast<CHttpFile*>(&file);
  if (http && http->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length_text)) {
    unsigned long long length = 0;
    for (const wchar_t* p = length_text.GetString(); *p >= L'0' && *p <= L'9'; ++p)
      length = length * 10 + static_cast<unsigned>(*p - L'0');
    try {
      result.Preallocate(static_cast<int>(std::min<unsigned long long>(2 * length, INT_MAX)));
    } catch (const std::bad_alloc&) {  // the text grows as it comes instead
    }
  }
  CString line;
  while (file.ReadString(line)) {
    result += line;
    result += L"\r\n";
  }
  return result;
}

// Runs `call` and gives its result; memory that runs out and other platform
// failures give `failure` instead. A CInternetException raised while a reply
// is read still leaves the call, as the internet classes report a broken
// transfer that way.
template <typename Result, typename Call>
Result FailuresGive(Result failure, Call call) {
  try {
    return call();
  } catch (CInternetException*) {
    throw;
  } catch (const std::bad_alloc&) {
  } catch (CException* e) {
    e->Delete();
  }
  return failure;
}

}  // namespace

CString CHttpClient::doGet(CString url) {
  return FailuresGive(CString(), [&]() -> CString {
    CInternetSession session(nullptr, 0, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
    std::unique_ptr<CInternetFile> file;
    try {
      file.reset(session.OpenURL(url, 1, INTERNET_FLAG_TRANSFER_ASCII, nullptr, 0));
    } catch (CException* e) {
      e->Delete();
      return CString();
    } catch (...) {  // any failure to open the URL gives the empty text
      return CString();
    }
    if (!file) return CString();
    CString result = ReadLines(*file);
    file->Close();
    return result;
  });
}

int CHttpClient::doPost_NetRockey(int method, CString url, CString& reply) {
  return FailuresGive(0, [&] {
    std::unique_ptr<char[]> body(KxKernel::Fun::Kx_T2A(m_strBody));
    KX_UNREGISTER(body.get());
    std::string reply_body;
    if (!Exchange(method, url, m_strHttpAuth, body.get(), reply_body)) return 0;
    std::unique_ptr<wchar_t[]> text(KxKernel::Fun::Kx_A2T(reply_body.c_str()));
    KX_UNREGISTER(text.get());
    reply = text.get();
    return 1;
  });
}

int CHttpClient::doPost_NetRockey(int method, CString url, std::string& reply) {
  return FailuresGive(0, [&] {
    std::string reply_body;
    if (!Exchange(method, url, m_strHttpAuth, m_strRawBody.c_str(), reply_body)) return 0;
    std::unique_ptr<char[]> text(KxKernel::Fun::Kx_UTF82A(reply_body.c_str()));
    KX_UNREGISTER(text.get());
    reply = text.get();
    return 1;
  });
}
