// CInternetException: the WinINet failures thrown by pointer.
#include "kxkernel/afx/internet.h"
#include "kxkernel/win32/error.h"

namespace {

// Turns a numeric internet error into a thrown exception and, later, into readable text. The throw
// helper settles the code and attaches the caller's context before raising a heap object, which
// the catcher then owns. When the message is asked for, the stored code selects a fixed sentence
// and is also printed as a number, so a code without its own sentence can still be told apart.
const wchar_t* DescribeInternetError(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
      return L"The operation timed out";
    case ERROR_INTERNET_INTERNAL_ERROR:
      return L"An internal error occurred";
    case ERROR_INTERNET_INVALID_URL:
      return L"The URL is invalid";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return L"The URL scheme could not be recognized";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return L"The server name or address could not be resolved";
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
      return L"The operation is not valid in the request's current state";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return L"A connection with the server could not be established";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return L"The connection with the server was terminated";
    case ERROR_INTERNET_CONNECTION_RESET:
      return L"The connection with the server was reset";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return L"A secure channel error occurred";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return L"The certificate does not name the server";
    case ERROR_INTERNET_INVALID_CA:
      return L"The certificate's issuer is not trusted";
    case ERROR_HTTP_HEADER_NOT_FOUND:
      return L"The requested header was not found";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return L"The server response could not be parsed";
    case ERROR_HTTP_INVALID_HEADER:
      return L"A request header is invalid";
    case ERROR_HTTP_HEADER_ALREADY_EXISTS:
      return L"The header already exists";
    case ERROR_HTTP_REDIRECT_FAILED:
      return L"The redirection failed";
    default:
      return L"An internet error occurred";
  }
}

}  // namespace

CInternetException::CInternetException(DWORD error) : m_dwError(error) {}

BOOL CInternetException::GetErrorMessage(wchar_t* buffer, UINT max_length,
                                         UINT* help_context) const {
  // The help context is an optional output, so a null pointer is skipped.
  if (help_context) *help_context = 0;
  CString text;
  // For ERROR_INTERNET_TIMEOUT this gives "The operation timed out (error 12002)";
  // ERROR_NOT_SUPPORTED takes the default sentence and ends in "(error 50)".
  text.Format(L"%s (error %u)", DescribeInternetError(m_dwError), m_dwError);
  return CopyMessage(text, buffer, max_length);
}

void AfxThrowInternetException(DWORD_PTR context, DWORD error) {
  // Zero means "use the thread's last error". It is read before the allocation below, which could
  // overwrite it.
  if (error == 0) error = GetLastError();
  CInternetException* e = new CInternetException(error);
  e->m_dwContext = context;
  throw e;
}
