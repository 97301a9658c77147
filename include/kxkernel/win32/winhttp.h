// The WinHTTP subset that the HTTP engine calls, with WinHTTP names and
// semantics: synchronous sessions, connections and requests.
//
// What callers rely on:
// - Every function returns FALSE (or a null handle) on failure and then sets
//   the calling thread's last-error code (GetLastError) to a WinHTTP code
//   (ERROR_WINHTTP_*) or a Win32 code. On success the last-error code is not
//   cleared. Out-parameters are written only on success, except where a
//   function says otherwise.
// - WinHttpOpen and WinHttpConnect touch no network. WinHttpSendRequest
//   connects (TLS included) and sends the request head; WinHttpWriteData sends
//   body bytes; WinHttpReceiveResponse waits until the final response (after
//   redirects) has started to arrive.
// - The response body is received into a bounded buffer of the request: when
//   it is full the connection is paused until the caller reads, so memory does
//   not grow with the size of the response. WinHttpQueryDataAvailable blocks
//   until bytes are ready (or the body has ended: 0), takes in what the
//   connection has ready at that moment and reports every byte buffered.
// - Requests go out as HTTP/1.1 (or the version named in WinHttpOpenRequest)
//   with exactly these header lines besides the caller's: Host, User-Agent
//   (when the session has one), Connection: Keep-Alive (as WinHTTP asks every
//   server, HTTP/1.0 ones too), Content-Length (when a body is announced), and
//   Pragma: no-cache / Cache-Control: no-cache for WINHTTP_FLAG_REFRESH. No
//   Accept-Encoding is added, no body is decompressed, no Expect: 100-continue
//   is sent.
// - WINHTTP_ACCESS_TYPE_DEFAULT_PROXY uses the usual proxy environment
//   variables (http_proxy, https_proxy, all_proxy, no_proxy);
//   WINHTTP_ACCESS_TYPE_NO_PROXY connects directly.
// - WINHTTP_FLAG_SECURE means TLS with the peer's certificate and host name
//   verified; the CA file is taken from the environment variable KX_CA_BUNDLE
//   when it is set, else the system's store is used.
// - Redirects are followed (at most 10; the eleventh fails with
//   ERROR_WINHTTP_REDIRECT_FAILED) unless the request disables them with
//   WINHTTP_OPTION_DISABLE_FEATURE. 301/302 turn a POST into a GET, 303 any
//   method but HEAD. A 307/308 answer to a request with a body makes
//   WinHttpReceiveResponse fail with ERROR_WINHTTP_RESEND_REQUEST: the caller
//   then calls WinHttpSendRequest and WinHttpWriteData again on the same
//   handle, which go to the new location. A redirect to another scheme than
//   http or https, or from https to http, is not followed:
//   WinHttpReceiveResponse fails with ERROR_WINHTTP_REDIRECT_FAILED.
// - A server that answers before it has read the whole body (a 401, 404 or
//   405 page, say) is answered: WinHttpWriteData succeeds without sending the
//   rest, and the reply is received as usual.
// - Time-outs: 60 s to connect; a send or receive fails after 30 s without
//   progress.
// - A host or header line that holds CR, LF or another control character is
//   refused: WinHttpConnect fails, and a request that was given such a header
//   line fails in WinHttpSendRequest with ERROR_WINHTTP_INVALID_HEADER before
//   anything is sent.
// - The request target (object name) is sent as UTF-8; control characters,
//   spaces, '#' and bytes from 0x80 up are percent-escaped, as WinHTTP
//   escapes unsafe characters, existing %XX escapes are left alone and
//   dot segments are not collapsed.
//
// Threads: a handle serves one thread at a time; separate handles may be used
// on separate threads. No function starts a thread.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if !defined(KX_WIN32_STANDIN)
#include <winhttp.h>
#else
#include "kxkernel/win32/standin_begin.h"

typedef void* HINTERNET;
typedef WORD INTERNET_PORT;
typedef int INTERNET_SCHEME;

#define INTERNET_DEFAULT_PORT 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

#define INTERNET_SCHEME_HTTP 1
#define INTERNET_SCHEME_HTTPS 2

// Access types of WinHttpOpen.
#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4

#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr
#define WINHTTP_NO_REFERER nullptr
#define WINHTTP_DEFAULT_ACCEPT_TYPES nullptr
#define WINHTTP_NO_ADDITIONAL_HEADERS nullptr
#define WINHTTP_NO_REQUEST_DATA nullptr
#define WINHTTP_HEADER_NAME_BY_INDEX nullptr
#define WINHTTP_NO_OUTPUT_BUFFER nullptr
#define WINHTTP_NO_HEADER_INDEX nullptr

// Flags of WinHttpOpenRequest.
#define WINHTTP_FLAG_REFRESH 0x00000100
#define WINHTTP_FLAG_SECURE 0x00800000

// Flags of WinHttpAddRequestHeaders.
#define WINHTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000
#define WINHTTP_ADDREQ_FLAG_ADD 0x20000000
#define WINHTTP_ADDREQ_FLAG_REPLACE 0x80000000

// Queries of WinHttpQueryHeaders.
#define WINHTTP_QUERY_CONTENT_TYPE 1
#define WINHTTP_QUERY_CONTENT_LENGTH 5
#define WINHTTP_QUERY_STATUS_CODE 19
#define WINHTTP_QUERY_LOCATION 33
#define WINHTTP_QUERY_CUSTOM 65535
#define WINHTTP_QUERY_FLAG_NUMBER 0x20000000

// Options of WinHttpSetOption.
#define WINHTTP_OPTION_DISABLE_FEATURE 63
#define WINHTTP_DISABLE_REDIRECTS 0x00000002

// Error codes.
#define WINHTTP_ERROR_BASE 12000
#define ERROR_WINHTTP_OUT_OF_HANDLES 12001L
#define ERROR_WINHTTP_TIMEOUT 12002L
#define ERROR_WINHTTP_INTERNAL_ERROR 12004L
#define ERROR_WINHTTP_INVALID_URL 12005L
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006L
#define ERROR_WINHTTP_NAME_NOT_RESOLVED 12007L
#define ERROR_WINHTTP_INVALID_OPTION 12009L
#define ERROR_WINHTTP_OPERATION_CANCELLED 12017L
#define ERROR_WINHTTP_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_WINHTTP_INCORRECT_HANDLE_STATE 12019L
#define ERROR_WINHTTP_CANNOT_CONNECT 12029L
#define ERROR_WINHTTP_CONNECTION_ERROR 12030L
#define ERROR_WINHTTP_RESEND_REQUEST 12032L
#define ERROR_WINHTTP_HEADER_NOT_FOUND 12150L
#define ERROR_WINHTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_WINHTTP_INVALID_HEADER 12153L
#define ERROR_WINHTTP_INVALID_QUERY_REQUEST 12154L
#define ERROR_WINHTTP_HEADER_ALREADY_EXISTS 12155L
#define ERROR_WINHTTP_REDIRECT_FAILED 12156L
#define ERROR_WINHTTP_SECURE_FAILURE 12175L

// Components of a URL. For each part the caller either passes a buffer
// (pointer and its size in characters) to receive a copy, or a null pointer
// with a nonzero length to receive a pointer into the URL and the part's
// length; a zero length means the part is not wanted.
struct URL_COMPONENTS {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
typedef URL_COMPONENTS* LPURL_COMPONENTS;

// Splits an http or https URL (length 0: up to the terminator). The host may
// be a bracketed IPv6 literal; the port is the explicit one, else the scheme's
// default. The path runs from the end of host and port up to '?' or '#';
// the extra information is the rest. Fails with
// ERROR_WINHTTP_UNRECOGNIZED_SCHEME for another scheme or no scheme, and with
// ERROR_WINHTTP_INVALID_URL for an empty host or a bad port; `components`
// is then unchanged.
KX_API BOOL WinHttpCrackUrl(LPCWSTR url, DWORD url_length, DWORD flags,
                            LPURL_COMPONENTS components);

// Opens a session. `agent` may be null (no User-Agent line). Fails with
// ERROR_INVALID_PARAMETER for an unknown access type, and with
// ERROR_WINHTTP_INVALID_URL when the default proxy setting (the proxy
// environment variables) holds a control character or a space and so cannot
// be used.
KX_API HINTERNET WinHttpOpen(LPCWSTR agent, DWORD access_type, LPCWSTR proxy_name,
                             LPCWSTR proxy_bypass, DWORD flags);

// Names the server of later requests; no network traffic. Fails with
// ERROR_WINHTTP_INCORRECT_HANDLE_TYPE for a handle that is not a session and
// with ERROR_WINHTTP_INVALID_URL for an empty host or one holding a control
// character or a space. A port of 0 means the default port of the scheme
// that the requests choose.
KX_API HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR server_name, INTERNET_PORT port,
                                DWORD reserved);

// Prepares a request. `verb` null means GET, `object_name` null or empty
// means "/", `version` null means HTTP/1.1 ("HTTP/1.0" is the other accepted
// value). Referrer and accept types are accepted and ignored. Fails with
// ERROR_INVALID_PARAMETER for a verb holding white space, a control character
// or a colon, or another version.
KX_API HINTERNET WinHttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR object_name,
                                    LPCWSTR version, LPCWSTR referrer, LPCWSTR* accept_types,
                                    DWORD flags);

// Adds header lines (several separated by CR LF; length (DWORD)-1: up to the
// terminator) to a request not yet sent. A line holding another control
// character, or without a colon, fails with ERROR_WINHTTP_INVALID_HEADER and
// marks the request so that WinHttpSendRequest refuses it.
KX_API BOOL WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers, DWORD headers_length,
                                     DWORD modifiers);

// Disables redirects (WINHTTP_OPTION_DISABLE_FEATURE with
// WINHTTP_DISABLE_REDIRECTS) on a request; other options fail with
// ERROR_WINHTTP_INVALID_OPTION.
KX_API BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length);

// Connects and sends the request head; `total_length` announces the body
// bytes that `optional` and later WinHttpWriteData calls supply. Without a
// body it also waits for the response head. Fails with the code of the
// network failure (ERROR_WINHTTP_CANNOT_CONNECT, ..._NAME_NOT_RESOLVED,
// ..._SECURE_FAILURE, ..._TIMEOUT), with ERROR_WINHTTP_INVALID_HEADER for a
// refused request (nothing is sent), and with
// ERROR_WINHTTP_INCORRECT_HANDLE_STATE when sent twice.
KX_API BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headers_length,
                               LPVOID optional, DWORD optional_length, DWORD total_length,
                               DWORD_PTR context);

// Sends body bytes; returns when all of them are handed to the connection.
// `written` (may be null) receives the count.
KX_API BOOL WinHttpWriteData(HINTERNET request, LPCVOID buffer, DWORD count, LPDWORD written);

// Waits until the final response's head has arrived (its body may follow).
KX_API BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved);

// Reports the body bytes that can be read now without waiting, blocking until
// there is at least one or the body has ended (0). Bytes received before a
// connection failure are reported first; once they are read the call fails
// (ERROR_WINHTTP_CONNECTION_ERROR for a reset or a body shorter than its
// Content-Length, ERROR_WINHTTP_TIMEOUT, ...). `available` is set to 0 on
// failure.
KX_API BOOL WinHttpQueryDataAvailable(HINTERNET request, LPDWORD available);

// Copies up to `count` body bytes into `buffer`, waiting for bytes when none
// are buffered; `read` receives the count, 0 at the end of the body.
KX_API BOOL WinHttpReadData(HINTERNET request, LPVOID buffer, DWORD count, LPDWORD read);

// Reads a response header of the final response. With
// WINHTTP_QUERY_FLAG_NUMBER the value is parsed as a decimal DWORD into
// `buffer` (*buffer_length at least sizeof(DWORD)); otherwise it is copied as
// wide text with its terminator, *buffer_length being the size in bytes (on
// ERROR_INSUFFICIENT_BUFFER it receives the size needed). WINHTTP_QUERY_CUSTOM
// takes the header name in `name`. Fails with ERROR_WINHTTP_HEADER_NOT_FOUND
// when the header is absent, with ERROR_WINHTTP_INVALID_QUERY_REQUEST when a
// number was asked for and the value is not a decimal DWORD.
KX_API BOOL WinHttpQueryHeaders(HINTERNET request, DWORD info_level, LPCWSTR name, LPVOID buffer,
                                LPDWORD buffer_length, LPDWORD index);

// Closes any handle; a request still running is abandoned. A connection or
// session may be closed before the requests opened on it.
KX_API BOOL WinHttpCloseHandle(HINTERNET handle);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
