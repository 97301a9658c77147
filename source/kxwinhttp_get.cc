// The two GET operations.
#include <cstring>
#include <limits>

#include "kxkernel/kxwinhttp.h"
#include "source/kxwinhttp_request.h"

using kxwinhttp::RequestOutcome;
using kxwinhttp::RequestPlan;

namespace {

RequestPlan GetPlan(const CString& url, const CString& params, const CString& cookie) {
  RequestPlan plan;
  // The question mark is always added, even to an empty parameter string.
  plan.url = url + L"?" + params;
  plan.verb = L"GET";
  plan.cookie = cookie;
  plan.connect_messages = true;
  return plan;
}

}  // namespace

int CKxWinHTTP::GetDataFromHTTP(CString& result, CString url, CString params, int utf8) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    // With utf8 the sink applies ConvertUtf82T's step read by read, so the text
    // never exists twice at full size.
    using Mode = kxwinhttp::TextSink::Mode;
    kxwinhttp::TextSink sink(utf8 ? Mode::kAnsiThenUtf8 : Mode::kAnsi,
                             /*wait_between_chunks=*/true);
    RequestOutcome outcome =
        kxwinhttp::RunRequest(GetPlan(url, params, m_strCookie), sink, m_strLastError);
    if (outcome == RequestOutcome::kUrlNotSplit) return 0;
    result = sink.TakeText();
    return outcome == RequestOutcome::kSucceeded ? 1 : 0;
  });
}

int CKxWinHTTP::GetDataFromHTTP(CString url, CString params, unsigned char*& data, long& length) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    kxwinhttp::BlockSink sink;
    RequestOutcome outcome =
        kxwinhttp::RunRequest(GetPlan(url, params, m_strCookie), sink, m_strLastError);
    if (outcome != RequestOutcome::kSucceeded) return 0;  // the sink releases what it holds
    size_t total = sink.total();
    // The length is a long, 32-bit on Windows: a reply beyond it fails with
    // nothing delivered rather than hand out a block with a cut length.
    if (total > static_cast<size_t>(std::numeric_limits<long>::max())) {
      m_strLastError = L"The reply is too large for its length\n";
      return 0;
    }
    unsigned char* block = sink.Release();
    if (!block) {
      m_strLastError = L"Out of memory\n";
      return 0;
    }
    data = block;
    length = static_cast<long>(total);
    return 1;
  });
}
