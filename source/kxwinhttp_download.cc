// CKxWinHTTP transfers that fetch a resource as bytes: the download with
// progress (a HEAD for the length, then the GET saved in 1024-byte steps) and
// the two RequestSQL query transfers.
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/kxwinhttp.h"
#include "kxkernel/win32/winhttp.h"
#include "source/file_replacement.h"
#include "source/kxwinhttp_request.h"

namespace {

const DWORD kDownloadStep = 1024;

// The callback's int values stop at the largest int for resources beyond it.
int ProgressValue(ULONGLONG n) {
  return n > static_cast<ULONGLONG>(INT_MAX) ? INT_MAX : static_cast<int>(n);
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

// The file variant of the read loop: every read is appended to the open file.
// A write that fails (disk full) makes the transfer a failure; later reads
// are dropped so the file keeps the bytes in their order.
class FileSink : public kxwinhttp::ReadSink {
 public:
  explicit FileSink(CFile& file) : file_(file) {}
  unsigned char* Space(DWORD count) override {
    if (read_.size() < count) read_.resize(count);
    return read_.data();
  }
  void Take(DWORD count) override {
    if (failed_) return;
    try {
      file_.Write(read_.data(), count);
    } catch (CFileException* e) {
      e->Delete();
      failed_ = true;
    }
  }
  bool failed() const { return failed_; }

 private:
  CFile& file_;
  std::vector<unsigned char> read_;
  bool failed_ = false;
};

// Collects the 1024-byte steps of the download and writes them in large
// blocks, so the file sees one write per kWriteBlock bytes. Throws what
// CFile::Write throws.
class BufferedFileWriter {
 public:
  explicit BufferedFileWriter(CFile& file) : file_(file), buffer_(new char[kWriteBlock]) {}
  void Write(const char* data, DWORD count) {
    if (used_ + count > kWriteBlock) Flush();
    std::memcpy(buffer_.get() + used_, data, count);
    used_ += count;
  }
  void Flush() {
    if (used_ > 0) file_.Write(buffer_.get(), static_cast<UINT>(used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kWriteBlock = 1u << 20;
  CFile& file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// Closes the file; false when the system reports a failure (the last bytes
// may then be missing).
bool CloseFile(CFile& file) {
  try {
    file.Close();
    return true;
  } catch (CFileException* e) {
    e->Delete();
    file.Abort();
    return false;
  }
}

// The download itself, once the URL is split; DownloadFile keeps every
// exception inside.
int Download(const CString& host, const CString& path, INTERNET_PORT port, bool secure,
             const CString& target_path, void (*progress)(int, int), ULONGLONG* saved) {
  std::unique_ptr<wchar_t[]> wide_host(KxKernel::Fun::Kx_T2W(host));
  KX_UNREGISTER(wide_host.get());
  std::unique_ptr<wchar_t[]> wide_path(KxKernel::Fun::Kx_T2W(path));
  KX_UNREGISTER(wide_path.get());

  // No user agent and a direct connection, as the download has always been made.
  kxwinhttp::OpenHandles handles;
  handles.session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = handles.connect =
      handles.session ? WinHttpConnect(handles.session, wide_host.get(), port, 0) : nullptr;
  const DWORD flags = WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0);

  // The HEAD announces the length. When it fails or names none, the GET is
  // still saved to its end and the callback gets 0 as the total.
  ULONGLONG total = 0;
  bool announced = false;
  if (connection) {
    kxwinhttp::OpenHandles head;
    head.request = WinHttpOpenRequest(connection, L"HEAD", wide_path.get(), L"HTTP/1.1",
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (head.request &&
        WinHttpSendRequest(head.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                           WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(head.request, nullptr))
      announced = kxwinhttp::QueryContentLength(head.request, &total);
  }
  HINTERNET request = handles.request =
      connection ? WinHttpOpenRequest(connection, L"GET", wide_path.get(), L"HTTP/1.1",
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)
                 : nullptr;
  bool received = request &&
                  WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                     WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                  WinHttpReceiveResponse(request, nullptr);
  if (!received) return 0;

  // The reply goes to a file beside the target, which replaces the target
  // only once every byte is written: a failure leaves the target as it was.
  kx::detail::FileReplacement replacement(target_path);
  if (!replacement.Begin()) return 0;
  CFile file;
  if (!file.Open(replacement.TempPath(),
                 CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite))
    return 0;
  int result = 1;
  ULONGLONG& done = *saved;
  try {
    BufferedFileWriter writer(file);
    char step[kDownloadStep];
    for (;;) {
      DWORD count = 0;
      bool read_ok = ReadStep(request, step, kDownloadStep, &count);
      if (count > 0) {
        writer.Write(step, count);
        done += count;
        if (progress) progress(ProgressValue(total), ProgressValue(done));
      }
      if (!read_ok) {
        result = 0;
        break;
      }
      if (count < kDownloadStep) break;  // the body has ended
    }
    if (result) writer.Flush();
  } catch (CFileException* e) {
    e->Delete();
    result = 0;
  }
  // A body that ends before the announced length was cut short.
  if (announced && done < total) result = 0;
  if (!result) {
    file.Abort();
    return 0;
  }
  return CloseFile(file) && replacement.Commit() ? 1 : 0;
}

}  // namespace

int CKxWinHTTP::DownloadFile(CString url, CString target_path, void (*progress)(int, int)) {
  ULONGLONG done = 0;
  bool split = false;
  CString unrecorded;  // the download keeps no last-error text
  int result = kxwinhttp::TransferResult(unrecorded, [&]() -> int {
    CString host, path;
    INTERNET_PORT port = 80;
    bool secure = false;
    if (!kxwinhttp::CrackURL(url, host, path, port, secure)) return 0;
    split = true;
    return Download(host, path, port, secure, target_path, progress, &done);
  });
  if (result == 0 && split) kxwinhttp::LogQuietly(url, static_cast<unsigned long>(done));
  return result;
}

int CKxWinHTTP::GetMultipartDataFromHTTP(CString url, CString query, char** data, int* length) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    kxwinhttp::BlockSink sink;
    kxwinhttp::RequestOutcome outcome =
        kxwinhttp::RunRequest(QueryPlan(url, query, m_strCookie), sink, m_strLastError);
    if (outcome == kxwinhttp::RequestOutcome::kUrlNotSplit) return 0;
    // The length is an int: a reply beyond it cannot be handed out whole, so it
    // is a failure with nothing delivered rather than a silently cut block.
    bool fits = sink.total() <= static_cast<size_t>(INT_MAX);
    size_t size = fits ? sink.total() : 0;
    char* block = fits ? reinterpret_cast<char*>(sink.Release()) : nullptr;
    if (!block) {
      if (fits) m_strLastError = L"Out of memory\n";
      fits = false;
      size = 0;
      block = new (std::nothrow) char[0];
    }
    if (data && length && block) {
      *data = block;
      *length = static_cast<int>(size);
    } else {
      delete[] block;
    }
    return outcome == kxwinhttp::RequestOutcome::kSucceeded && fits ? 1 : 0;
  });
}

int CKxWinHTTP::SaveFileMultipartDataFromHTTP(CString url, CString query, CString target_path) {
  // The reply is written beside the target, which it replaces only when the
  // transfer succeeded and every byte is on disk: a failure leaves the target
  // as it was. When the target may not be replaced nothing is sent, and no
  // other opener may share the file while the reply is written.
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    kx::detail::FileReplacement replacement(target_path);
    if (!replacement.Begin()) return 0;
    CFile file;
    if (!file.Open(replacement.TempPath(),
                   CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive))
      return 0;
    FileSink sink(file);
    kxwinhttp::RequestOutcome outcome =
        kxwinhttp::RunRequest(QueryPlan(url, query, m_strCookie), sink, m_strLastError);
    if (outcome != kxwinhttp::RequestOutcome::kSucceeded || sink.failed()) {
      file.Abort();
      return 0;
    }
    return CloseFile(file) && replacement.Commit() ? 1 : 0;
  });
}
