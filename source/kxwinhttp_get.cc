// The two GET operations.
#include <cstring>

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
  kxwinhttp::TextSink sink(/*utf8=*/false, /*wait_between_chunks=*/true);
  RequestOutcome outcome =
      kxwinhttp::RunRequest(GetPlan(url, params, m_strCookie), sink, m_strLastError);
  if (outcome == RequestOutcome::kUrlNotSplit) return 0;
  if (utf8) {
    ConvertUtf82T(sink.text(), result);
  } else {
    result = sink.text();
  }
  return outcome == RequestOutcome::kSucceeded ? 1 : 0;
}

int CKxWinHTTP::GetDataFromHTTP(CString url, CString params, unsigned char*& data, long& length) {
  kxwinhttp::ChunkListSink sink;
  RequestOutcome outcome =
      kxwinhttp::RunRequest(GetPlan(url, params, m_strCookie), sink, m_strLastError);
  if (outcome != RequestOutcome::kSucceeded) return 0;  // the sink releases its chunks
  size_t total = sink.total();
  unsigned char* block = new unsigned char[total];
  sink.MoveTo(block);
  data = block;
  length = static_cast<long>(total);
  return 1;
}
