// CKxWinHTTP transfers that fetch a resource as bytes: the download with
// progress (a HEAD for the length, then the GET saved in 1024-byte steps) and
// the two RequestSQL query transfers.
#include <climits>
#include <cstring>
#include <string>

#include "kxkernel/afx/file.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/kxwinhttp.h"
#include "kxkernel/win32/winhttp.h"
#include "source/kxwinhttp_request.h"

namespace {

const DWORD kDownloadStep = 1024;

// The callback's int values stop at the largest int for resources beyond it.
int ProgressValue(ULONGLONG n) {
  return n > static_cast<ULONGLONG>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// The reply's Content-Length as a 64-bit number; false when the header is
// missing or not a decimal number. The text form is read so that lengths of
// 4 GiB and more are not cut to 32 bits.
bool QueryContentLength(HINTERNET request, ULONGLONG* length) {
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

// Fills `buffer` with up to `size` body bytes, reading until it is full or the
// body ends. False when a read fails (*count then holds what arrived before).
bool ReadStep(HINTERNET request, char* buffer, DWORD size, DWORD* count) {
  *count = 0;
  while (*count < size) {
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer + *count, size - *count, &got)) return false;
    if (got == 0) break;
    *count += got;
  }
  return true;
}

// The query URL: url?RequestSQL= and the query text as UTF-8 with every byte
// but ASCII letters, digits and - _ . ~ percent-encoded, so the server reads
// back exactly the caller's text.
CString QueryUrl(const CString& url, const CString& query) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  char* utf8 = KxKernel::Fun::Kx_W2UTF8(query);
  CString encoded;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
    unsigned char c = *p;
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      encoded += static_cast<wchar_t>(c);
    } else {
      encoded += L'%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  KX_UNREGISTER(utf8);
  delete[] utf8;
  return url + L"?RequestSQL=" + encoded;
}

kxwinhttp::RequestPlan QueryPlan(const CString& url, const CString& query, const CString& cookie) {
  kxwinhttp::RequestPlan plan;
  plan.url = QueryUrl(url, query);
  plan.verb = L"GET";
  plan.cookie = cookie;
  return plan;
}

// The file variant of the read loop: every chunk is appended to the open file.
// A write that fails (disk full) makes the transfer a failure; later chunks
// are dropped so the file keeps the bytes in their order.
class FileSink : public kxwinhttp::ReadSink {
 public:
  explicit FileSink(CFile& file) : file_(file) {}
  bool Take(unsigned char* chunk, DWORD count) override {
    if (failed_ || count == 0) return false;
    try {
      file_.Write(chunk, count);
    } catch (CFileException* e) {
      e->Delete();
      failed_ = true;
    }
    return false;
  }
  bool failed() const { return failed_; }

 private:
  CFile& file_;
  bool failed_ = false;
};

}  // namespace

int CKxWinHTTP::DownloadFile(CString url, CString target_path, void (*progress)(int, int)) {
  CString host, path;
  INTERNET_PORT port = 80;
  bool secure = false;
  if (!kxwinhttp::CrackURL(url, host, path, port, secure)) return 0;
  wchar_t* wide_host = KxKernel::Fun::Kx_T2W(host);
  wchar_t* wide_path = KxKernel::Fun::Kx_T2W(path);

  // No user agent and a direct connection, as the download has always been made.
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, wide_host, port, 0) : nullptr;
  const DWORD flags = WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0);

  // The HEAD announces the length. When it fails or names none, the GET is
  // still saved to its end and the callback gets 0 as the total.
  ULONGLONG total = 0;
  bool announced = false;
  if (connection) {
    HINTERNET head = WinHttpOpenRequest(connection, L"HEAD", wide_path, L"HTTP/1.1",
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (head &&
        WinHttpSendRequest(head, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) &&
        WinHttpReceiveResponse(head, nullptr))
      announced = QueryContentLength(head, &total);
    if (head) WinHttpCloseHandle(head);
  }
  HINTERNET request =
      connection ? WinHttpOpenRequest(connection, L"GET", wide_path, L"HTTP/1.1",
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)
                 : nullptr;
  bool received = request &&
                  WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                     WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                  WinHttpReceiveResponse(request, nullptr);
  KX_UNREGISTER(wide_host);
  delete[] wide_host;
  KX_UNREGISTER(wide_path);
  delete[] wide_path;

  CFile file;
  BOOL opened =
      file.Open(target_path, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
  int result = received && opened ? 1 : 0;
  ULONGLONG done = 0;
  if (result) {
    char* buffer = new char[kDownloadStep];
    for (;;) {
      DWORD count = 0;
      bool read_ok = ReadStep(request, buffer, kDownloadStep, &count);
      if (count > 0) {
        try {
          file.Write(buffer, count);
        } catch (CFileException* e) {
          e->Delete();
          result = 0;
          break;
        }
        done += count;
        if (progress) progress(ProgressValue(total), ProgressValue(done));
      }
      if (!read_ok) {
        result = 0;
        break;
      }
      if (count < kDownloadStep) break;  // the body has ended
    }
    delete[] buffer;
    // A body that ends before the announced length was cut short.
    if (announced && done < total) result = 0;
  }
  file.Abort();
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);

  if (result == 0) KXERROR::PrintInfo(url, static_cast<unsigned long>(done));
  return result;
}

int CKxWinHTTP::GetMultipartDataFromHTTP(CString url, CString query, char** data, int* length) {
  kxwinhttp::ChunkListSink sink;
  kxwinhttp::RequestOutcome outcome =
      kxwinhttp::RunRequest(QueryPlan(url, query, m_strCookie), sink, m_strLastError);
  if (outcome == kxwinhttp::RequestOutcome::kUrlNotSplit) return 0;
  // The length is an int: a reply beyond it cannot be handed out whole, so it
  // is a failure with nothing delivered rather than a silently cut block.
  bool fits = sink.total() <= static_cast<size_t>(INT_MAX);
  size_t size = fits ? sink.total() : 0;
  char* block = new char[size];
  if (fits) sink.MoveTo(reinterpret_cast<unsigned char*>(block));
  if (data && length) {
    *data = block;
    *length = static_cast<int>(size);
  } else {
    delete[] block;
  }
  return outcome == kxwinhttp::RequestOutcome::kSucceeded && fits ? 1 : 0;
}

int CKxWinHTTP::SaveFileMultipartDataFromHTTP(CString url, CString query, CString target_path) {
  // The target is created (emptied) before anything is sent, and no other
  // opener may share it while the reply is written. When it cannot be
  // created nothing is sent.
  CFile file;
  if (!file.Open(target_path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive))
    return 0;
  FileSink sink(file);
  kxwinhttp::RequestOutcome outcome =
      kxwinhttp::RunRequest(QueryPlan(url, query, m_strCookie), sink, m_strLastError);
  file.Abort();
  return outcome == kxwinhttp::RequestOutcome::kSucceeded && !sink.failed() ? 1 : 0;
}
