// CHttpClient: a small HTTP client over the internet classes (afx/internet.h).
// doGet fetches a URL as text; doPost_NetRockey sends one request with a body
// and an optional extra header text and reads the reply into the caller's
// string. Each call opens and closes its own internet session; between calls
// the object keeps only its request settings (header text and bodies).
//
// Thread rules: an object serves one thread at a time; separate objects may
// run requests in parallel. Calls block until the exchange ends.
#pragma once

#include <string>

#include "kxkernel/afx/collections.h"
#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"

class KX_API CHttpClient {
 public:
  CHttpClient();
  virtual ~CHttpClient();

  // The wide body of the CString form of doPost_NetRockey (sent in the ANSI
  // code page, up to its first zero character).
  void SetBody(const CString& body);
  // The byte body of the std::string form of doPost_NetRockey (sent up to its
  // first zero byte).
  void SetBody(const std::string& body);
  // Extra request-header text ("Name: value", several lines separated by
  // CR LF). While it is set, no Content-Type line is sent.
  void SetHttpAuth(const CString& header_text);
  // Appends name=value& to the wide body, both parts as given (no escaping).
  void addParam(CString name, CString value);

  // GET of `url`; the reply's lines, decoded from the ANSI code page, each
  // followed by CR LF. Empty when the URL cannot be opened (a redirect loop
  // fails after 10 redirects), when memory runs out or the platform fails
  // otherwise. A transfer that breaks while the lines are read throws
  // CInternetException* (by pointer; the catcher calls Delete):
  //
  //   try {
  //     CString page = client.doGet(url);
  //   } catch (CInternetException* e) {
  //     DWORD code = e->m_dwError;  // the reply broke off
  //     e->Delete();
  //   }
  CString doGet(CString url);

  // A request to `url` with the verb POST (method nonzero) or GET (0) that
  // carries the body in either case, the header text or else
  // "Content-Type: application/json; charset=utf-8", and "Accept:   */*".
  // Returns 1 when a reply came, whatever its status, and stores its body in
  // `reply`: decoded from the ANSI code page here, converted from UTF-8 to the
  // ANSI code page in the std::string form, up to the first zero byte in both.
  // A reply that is both chunked and has a Content-Length is framed by its
  // chunks. Returns 0 and leaves `reply` as it was when the request could not
  // be sent, no reply came, memory ran out or the platform failed otherwise.
  // A transfer that breaks while the body is read throws CInternetException*
  // (see doGet).
  int doPost_NetRockey(int method, CString url, CString& reply);
  int doPost_NetRockey(int method, CString url, std::string& reply);

 protected:
  CString m_strHttpAuth;
  CString m_strBody;
  int m_nBodyLen;
  CStringList m_lstParamValues;
  CStringList m_lstParamNames;
  std::string m_strRawBody;
};
