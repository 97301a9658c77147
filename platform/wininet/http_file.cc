// CInternetFile and CHttpFile: one HTTP request, its reply head and its body.
#include <algorithm>
#include <cstring>
#include <memory>

#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/winhttp.h"
#include "wininet/internet_transfer.h"

namespace {

// Sends one HTTP request and gives its caller the status, selected headers and body in the style
// of the MFC classes. Header lines gather in CHttpFile until SendRequest builds the options,
// creates the exchange and waits for the reply head; QueryInfo and the read methods then work on
// that exchange. The shared transfer object records whether the request was sent, whether the body
// has ended and whether an error is still to be reported. Read and ReadString share one line
// buffer, so they can be mixed without losing bytes. Sending and reading failures are thrown as
// internet exceptions, whereas header and query calls return FALSE and set the last error.
const size_t kLineReadSize = 4096;

// The reply header that a QueryInfo level names; null for the status code and
// for levels this layer does not answer.
const char* HeaderNameOf(DWORD level) {
  switch (level) {
    case HTTP_QUERY_CONTENT_TYPE:
      return "Content-Type";
    case HTTP_QUERY_CONTENT_LENGTH:
      return "Content-Length";
    case HTTP_QUERY_LOCATION:
      return "Location";
    case HTTP_QUERY_TRANSFER_ENCODING:
      return "Transfer-Encoding";
    default:
      return nullptr;
  }
}

// Accepts plain decimal digits only, with no sign or spaces. Ten digits cannot overflow the 64-bit
// sum, so one range check at the end is enough: 4294967295 passes and 4294967296 fails. `value` is
// written only on success.
bool ParseDword(const std::string& text, DWORD* value) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(n);
  return true;
}

}  // namespace

// ---- CInternetFile ------------------------------------------------------------

CInternetFile::CInternetFile(std::shared_ptr<kx::detail::InternetSettings> settings,
                             DWORD_PTR context)
    : m_settings(std::move(settings)),
      m_transfer(new kx::detail::HttpTransfer),
      m_dwContext(context) {}

// The qualified name binds the call to this class's own Close, whatever a derived class defines.
CInternetFile::~CInternetFile() { CInternetFile::Close(); }

void CInternetFile::Close() {
  if (m_transfer) m_transfer->Close();
  // Buffered bytes belong to the closed body, so they go together with the offset; an offset left
  // behind would point past the end of the empty buffer.
  m_lineBuffer.clear();
  m_lineStart = 0;
}

// Loops until `count` bytes are there or the body ends, so a result shorter than `count` means the
// end of the body or a failure held back for the next call.
UINT CInternetFile::Read(void* buffer, UINT count) {
  if (!m_transfer->sent || !m_transfer->exchange)
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  char* out = static_cast<char*>(buffer);
  UINT done = 0;
  // Bytes that ReadString took in but did not use come first.
  size_t buffered = m_lineBuffer.size() - m_lineStart;
  if (buffered > 0 && count > 0) {
    size_t n = std::min<size_t>(buffered, count);
    std::memcpy(out, m_lineBuffer.data() + m_lineStart, n);
    m_lineStart += n;
    done += static_cast<UINT>(n);
  }
  // Raises a failure that an earlier call held back, but only when the line buffer had nothing to
  // give. It is cleared first, so it is thrown once and later calls simply see the end of the
  // body.
  if (done == 0 && m_transfer->pending_error != 0) {
    DWORD error = m_transfer->pending_error;
    m_transfer->pending_error = 0;
    AfxThrowInternetException(m_dwContext, error);
  }
  while (done < count && !m_transfer->ended) {
    size_t got = 0;
    if (!m_transfer->exchange->Read(out + done, count - done, &got)) {
      DWORD error = kx::detail::ToInternetError(m_transfer->exchange->error());
      m_transfer->ended = true;
      // Bytes already copied are handed out first; the failure comes with the next call.
      if (done > 0) {
        m_transfer->pending_error = error;
        break;
      }
      AfxThrowInternetException(m_dwContext, error);
    }
    // A read of zero bytes marks the end of the body, and `ended` keeps later calls from asking
    // the exchange again.
    if (got == 0) m_transfer->ended = true;
    done += static_cast<UINT>(got);
  }
  return done;
}

// Appends up to kLineReadSize bytes to the line buffer and returns whether any came. May throw,
// and may move the unread bytes to the front of the buffer, so positions held by the caller must
// be relative to m_lineStart.
bool CInternetFile::FillLineBuffer() {
  if (m_transfer->pending_error != 0) {
    DWORD error = m_transfer->pending_error;
    m_transfer->pending_error = 0;
    AfxThrowInternetException(m_dwContext, error);
  }
  if (m_transfer->ended || !m_transfer->exchange) return false;
  // Dropping the consumed bytes here keeps the buffer from growing with the whole body when many
  // lines are read.
  if (m_lineStart > 0) {
    m_lineBuffer.erase(0, m_lineStart);
    m_lineStart = 0;
  }
  size_t old_size = m_lineBuffer.size();
  m_lineBuffer.resize(old_size + kLineReadSize);
  size_t got = 0;
  if (!m_transfer->exchange->Read(&m_lineBuffer[old_size], kLineReadSize, &got)) {
    // Takes back the space added for the failed read. Bytes of an unfinished line stay, so a
    // ReadString call after the exception returns them as the last line.
    m_lineBuffer.resize(old_size);
    m_transfer->ended = true;
    AfxThrowInternetException(m_dwContext,
                              kx::detail::ToInternetError(m_transfer->exchange->error()));
  }
  m_lineBuffer.resize(old_size + got);
  if (got == 0) m_transfer->ended = true;
  return got > 0;
}

BOOL CInternetFile::ReadString(CString& line) {
  line.Empty();
  if (!m_transfer->sent)
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // Search for the LF, taking in more of the body until one comes or the body ends.
  size_t searched = 0;  // bytes of the current line already searched
  size_t lf;
  // `searched` counts from m_lineStart because FillLineBuffer may shift the data. With "ab\ncd"
  // and a start of 3, two bytes are searched; after the shift the start is 0 and the search goes
  // on at 2, just behind "cd".
  while ((lf = m_lineBuffer.find('\n', m_lineStart + searched)) == std::string::npos) {
    searched = m_lineBuffer.size() - m_lineStart;
    if (!FillLineBuffer()) break;
  }
  size_t end = lf == std::string::npos ? m_lineBuffer.size() : lf;
  // Only a body with nothing left gives FALSE. An empty line has an LF and returns TRUE with an
  // empty string, and a last line without an LF is still returned.
  if (lf == std::string::npos && end == m_lineStart) return FALSE;  // nothing left
  size_t next = lf == std::string::npos ? end : lf + 1;
  // Drops the CR of a CR LF pair: for "a\r\nb" the LF is at 2, the text ends at 1 and the next
  // line starts at 3. The test against m_lineStart keeps it from looking at a byte of the previous
  // line.
  if (lf != std::string::npos && end > m_lineStart && m_lineBuffer[end - 1] == '\r') --end;
  const char* bytes = m_lineBuffer.data() + m_lineStart;
  int length = static_cast<int>(end - m_lineStart);
  if (length > 0) {
    // Bytes are converted only once the line is complete, so a multibyte character split between
    // two reads is whole again by then.
    int wide = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes, length, &text[0], wide);
    line = CString(text);
  }
  m_lineStart = next;
  return TRUE;
}

// ---- CHttpFile ----------------------------------------------------------------

CHttpFile::CHttpFile(std::shared_ptr<kx::detail::InternetSettings> settings,
                     std::shared_ptr<kxhttp::HttpChannel> channel, DWORD_PTR context,
                     const CString& verb, const CString& server, INTERNET_PORT port,
                     const CString& object, const CString& version, DWORD flags)
    : CInternetFile(std::move(settings), context),
      m_strVerb(verb),
      m_strServer(server),
      m_nPort(port),
      m_strObject(object),
      m_strVersion(version),
      m_dwFlags(flags) {
  // The base constructor has already created m_transfer. SendRequest treats a null channel as a
  // wrong handle state.
  m_transfer->channel = std::move(channel);
}

CHttpFile::~CHttpFile() = default;

// Handles each line on its own: good lines are kept even if others in the same text fail, and the
// result is FALSE if any failed. Refused syntax also blocks the later send, whereas a duplicate
// under ADD_IF_NEW is merely skipped.
BOOL CHttpFile::AddHeaderLines(const CString& text, DWORD flags) {
  if (m_transfer->sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  BOOL all_added = TRUE;
  int start = 0;
  while (start < text.GetLength()) {
    int end = text.Find(L"\r\n", start);
    // The last line may lack its CR LF. `end` is then the text length, and adding 2 moves `start`
    // past it, which ends the loop.
    if (end < 0) end = text.GetLength();
    CString line = text.Mid(start, end - start);
    start = end + 2;
    if (line.IsEmpty()) continue;
    if (!kxhttp::ValidateHeaderLine(kx::detail::ToUtf8(line))) {
      // The request must not go out without a line its caller asked for.
      m_headerRefused = true;
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      all_added = FALSE;
      continue;
    }
    CString name = line.Left(line.Find(L':'));
    auto same_name = [&name](const HeaderLine& h) { return h.name.CompareNoCase(name) == 0; };
    // REPLACE is tested first and so outranks ADD_IF_NEW. It also removes lines added earlier in
    // the same call: "A: 1\r\nA: 2" leaves only "A: 2".
    if ((flags & HTTP_ADDREQ_FLAG_REPLACE) != 0) {
      m_headers.erase(std::remove_if(m_headers.begin(), m_headers.end(), same_name),
                      m_headers.end());
    } else if ((flags & HTTP_ADDREQ_FLAG_ADD_IF_NEW) != 0 &&
               std::any_of(m_headers.begin(), m_headers.end(), same_name)) {
      SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
      all_added = FALSE;
      continue;
    }
    m_headers.push_back({name, line});
  }
  return all_added;
}

BOOL CHttpFile::AddRequestHeaders(LPCTSTR headers, DWORD flags, int length) {
  if (!headers) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A negative length means that the text is null-terminated.
  return AddHeaderLines(length < 0 ? CString(headers) : CString(headers, length), flags);
}

BOOL CHttpFile::AddRequestHeaders(CString& headers, DWORD flags) {
  return AddHeaderLines(headers, flags);
}

BOOL CHttpFile::SendRequest(LPCTSTR headers, DWORD headers_length, LPVOID optional,
                            DWORD optional_length) {
  // A file object carries one request only; once an attempt has set `sent`, a further call throws
  // here.
  if (m_transfer->sent || !m_transfer->channel)
    AfxThrowInternetException(m_dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (headers && *headers) {
    // Lengths of 0 and -1 both mean null-terminated text, so passing 0 does not suppress the
    // headers; a null or empty string does.
    CString extra = headers_length == 0 || headers_length == static_cast<DWORD>(-1)
                        ? CString(headers)
                        : CString(headers, static_cast<int>(headers_length));
    // The result can be ignored because a refused line is remembered in m_headerRefused, which is
    // tested below.
    AddHeaderLines(extra, HTTP_ADDREQ_FLAG_ADD);
  }
  // Set before the refusal test, so a request with a bad header line cannot be repaired and sent
  // again on this object.
  m_transfer->sent = true;
  if (m_headerRefused) {
    m_transfer->ended = true;
    AfxThrowInternetException(m_dwContext, ERROR_HTTP_INVALID_HEADER);
  }

  kxhttp::HttpRequestOptions options;
  options.method = kx::detail::ToUtf8(m_strVerb);
  CString host = m_strServer;
  if (host.GetLength() > 1 && host[0] == L'[' && host[host.GetLength() - 1] == L']')
    host = host.Mid(1, host.GetLength() - 2);  // ComposeUrl brackets an IPv6 literal itself
  options.url =
      kxhttp::ComposeUrl((m_dwFlags & INTERNET_FLAG_SECURE) != 0, kx::detail::ToUtf8(host), m_nPort,
                         kx::detail::ToUtf8(m_strObject));
  options.http10 = m_strVersion.CompareNoCase(L"HTTP/1.0") == 0;
  options.user_agent = kx::detail::ToUtf8(m_settings->agent);
  options.use_proxy_environment = m_settings->access_type != INTERNET_OPEN_TYPE_DIRECT;
  options.follow_redirects = (m_dwFlags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  for (const HeaderLine& header : m_headers)
    options.header_lines.push_back(kx::detail::ToUtf8(header.line));
  // A length without data is treated as no body, so the exchange is neither promised bytes nor
  // given a null pointer.
  if (!optional) optional_length = 0;

  m_transfer->exchange.reset(new kxhttp::HttpExchange(m_transfer->channel));
  kxhttp::HttpExchange& exchange = *m_transfer->exchange;
  // The optional data is at hand for the whole call, so a 307/308 gets it
  // again (the core bounds the number of redirects).
  bool ok;
  do {
    // The && chain stops at the first step that fails, and exchange.error() then belongs to that
    // step. Only the resend error repeats all three steps; any other ends the loop.
    ok = exchange.Send(options, optional_length) &&
         (optional_length == 0 || exchange.WriteBody(optional, optional_length)) &&
         exchange.ReceiveHead();
  } while (!ok && exchange.error() == ERROR_WINHTTP_RESEND_REQUEST);
  if (!ok) {
    // The code is read before Close, because `exchange` refers to an object held by the transfer
    // and is not used after it.
    DWORD error = kx::detail::ToInternetError(exchange.error());
    m_transfer->Close();
    AfxThrowInternetException(m_dwContext, error);
  }
  return TRUE;
}

BOOL CHttpFile::SendRequest(CString& headers, LPVOID optional, DWORD optional_length) {
  return SendRequest(headers.GetString(), static_cast<DWORD>(headers.GetLength()), optional,
                     optional_length);
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status_code) const {
  // A local value is used so that `status_code` keeps its old content when the query fails.
  DWORD value = 0;
  DWORD length = sizeof(value);
  if (!QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &length)) return FALSE;
  status_code = value;
  return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD info_level, LPVOID buffer, LPDWORD length, LPDWORD index) const {
  if (!m_transfer->exchange || !length) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  const kxhttp::HttpExchange& exchange = *m_transfer->exchange;
  DWORD level = info_level & 0xFFFF;
  std::string value;
  if (level == HTTP_QUERY_STATUS_CODE) {
    value = std::to_string(exchange.status());
  } else {
    const char* name = HeaderNameOf(level);
    if (!name || !exchange.FindHeader(name, &value)) {
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
    }
  }
  if (info_level & HTTP_QUERY_FLAG_NUMBER) {
    DWORD number = 0;
    // A header that is present but not a plain number, such as a content type, is reported as not
    // found when the number flag is set.
    if (!ParseDword(value, &number)) {
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
    }
    if (*length < sizeof(DWORD) || !buffer) {
      *length = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, &number, sizeof(number));
    *length = sizeof(DWORD);
    return TRUE;
  }
  // Header values are taken as UTF-8 (ASCII in practice).
  int wide =
      MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
  // Counted in bytes with the terminator. A null buffer therefore works as a size query: it fails
  // with ERROR_INSUFFICIENT_BUFFER and leaves the needed size in `length`.
  DWORD needed = static_cast<DWORD>((wide + 1) * sizeof(wchar_t));
  if (!buffer || *length < needed) {
    *length = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  wchar_t* out = static_cast<wchar_t*>(buffer);
  if (wide > 0)
    MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out, wide);
  out[wide] = L'\0';
  *length = needed - sizeof(wchar_t);  // the text without its terminator, as WinINet reports
  return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD info_level, CString& text, LPDWORD index) const {
  text.Empty();
  // The result is text, so the number flag is removed; otherwise the inner query would write a
  // binary DWORD into the string.
  info_level &= ~static_cast<DWORD>(HTTP_QUERY_FLAG_NUMBER);
  DWORD length = 0;
  // The first call has no buffer and is expected to fail for lack of space, which yields the size.
  // Any other error means the header is unavailable.
  if (QueryInfo(info_level, nullptr, &length, index) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::wstring value(length / sizeof(wchar_t), L'\0');
  if (!QueryInfo(info_level, &value[0], &length, index)) return FALSE;
  // The buffer has room for the terminator too: a 9-character value gives 10 elements. Assigning
  // from c_str() stops at that terminator, so it does not become part of the text.
  text = value.c_str();
  return TRUE;
}
