// URL-encoded form posts and the class's form encoding.
#include <climits>
#include <cstring>
#include <vector>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/kxwinhttp.h"
#include "platform/text/utf_codec.h"
#include "source/kxwinhttp_request.h"

using KxKernel::Fun::Kx_T2A;
using kxwinhttp::RequestOutcome;
using kxwinhttp::RequestPlan;

namespace {

const wchar_t kHexDigits[] = L"0123456789ABCDEF";

// Characters that URLEncode writes as escapes ('+' for the space).
bool NeedsEscape(unsigned c) {
  if (c < 0x20 || c > 0x7E) return true;
  return std::strchr(" \"#$%&+,;<=>?@[\\]^`{|}", static_cast<int>(c)) != nullptr;
}

void AppendEscape(CString& out, unsigned byte) {
  out += L'%';
  out += kHexDigits[(byte >> 4) & 15];
  out += kHexDigits[byte & 15];
}

// The wide units of the character at `p`: two for a surrogate pair (which
// only 16-bit wchar_t text holds as one character; the codec decides), else one.
size_t CharacterUnits(const wchar_t* p) {
  unsigned c = static_cast<unsigned>(p[0]), next = static_cast<unsigned>(p[1]);
  bool pair = c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF;
  return pair ? 2 : 1;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Sends `form` (wide text) in the ANSI code page as the body of a POST.
RequestOutcome PostForm(const CString& url, const CString& form,
                        std::vector<CString> header_lines, const CString& cookie,
                        kxwinhttp::ReadSink& sink, CString& last_error) {
  char* body = Kx_T2A(form);
  RequestPlan plan;
  plan.url = url;
  plan.verb = L"POST";
  plan.header_lines = std::move(header_lines);
  plan.cookie = cookie;
  plan.body = reinterpret_cast<const unsigned char*>(body);
  plan.body_length = static_cast<DWORD>(std::strlen(body));
  RequestOutcome outcome = kxwinhttp::RunRequest(plan, sink, last_error);
  KX_UNREGISTER(body);
  delete[] body;
  return outcome;
}

std::vector<CString> SingleFieldHeaders() {
  return {L"Content-Type: application/x-www-form-urlencoded", L"Accept-Language: zh-cn",
          L"Accept-Encoding: gzip, deflate"};
}

}  // namespace

CString CKxWinHTTP::URLEncode(const wchar_t* text) {
  CString out;
  if (!text) return out;
  for (const wchar_t* p = text; *p; ++p) {
    unsigned c = static_cast<unsigned>(*p);
    if (c > 0xFF) {
      // The character's UTF-8 bytes; a lone surrogate gives those of U+FFFD.
      size_t units = CharacterUnits(p);
      for (unsigned char byte : kx::detail::WideToUtf8String(p, units)) AppendEscape(out, byte);
      p += units - 1;
    } else if (c == 0x20) {
      out += L'+';
    } else if (NeedsEscape(c)) {
      AppendEscape(out, c);
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

CString CKxWinHTTP::URLDecode(const wchar_t* text) {
  CString out;
  if (!text) return out;
  for (const wchar_t* p = text; *p;) {
    if (*p == L'%') {
      if (p[1] == L'\0' || p[2] == L'\0') break;  // an escape cut short is dropped
      int high = HexValue(p[1]), low = HexValue(p[2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<wchar_t>(high * 16 + low);
        p += 3;
      } else {
        out += L'%';
        ++p;
      }
    } else {
      out += *p == L'+' ? L' ' : *p;
      ++p;
    }
  }
  return out;
}

int CKxWinHTTP::PostDataToHTTP(CString& result, CString url, CString name, CString value,
                               int utf8) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    using Mode = kxwinhttp::TextSink::Mode;
    kxwinhttp::TextSink sink(utf8 ? Mode::kUtf8 : Mode::kAnsi, /*wait_between_chunks=*/false);
    CString form = name + L"=" + URLEncode(value);
    RequestOutcome outcome =
        PostForm(url, form, SingleFieldHeaders(), m_strCookie, sink, m_strLastError);
    if (outcome == RequestOutcome::kUrlNotSplit) return 0;
    result = sink.TakeText();
    return outcome == RequestOutcome::kSucceeded ? 1 : 0;
  });
}

int CKxWinHTTP::PostDataToHTTP(CString& result, CString url, const CStringArray& names,
                               const CStringArray& values, const CUIntArray& types) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    // The values array is indexed with its range check first, so a short one
    // throws before anything is sent.
    CString form;
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
      if (i > 0) form += L'&';
      form += names.GetAt(i) + L"=" + URLEncode(values.GetAt(i));
    }
    kxwinhttp::TextSink sink(kxwinhttp::TextSink::Mode::kAnsi, /*wait_between_chunks=*/false);
    RequestOutcome outcome =
        PostForm(url, form,
                 {L"Accept: text/plain, */*", L"Accept-Language: zh-cn",
                  L"Content-Type: application/x-www-form-urlencoded",
                  L"Accept-Encoding: gzip, deflate"},
                 m_strCookie, sink, m_strLastError);
    if (outcome == RequestOutcome::kUrlNotSplit) return 0;
    result = sink.TakeText();
    return outcome == RequestOutcome::kSucceeded ? 1 : 0;
  });
}

int CKxWinHTTP::PostDataToHTTP_Buffer(unsigned char*& data, int& length, CString url, CString name,
                                      CString value) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    // The reply is received into its final block, which is handed out as it is.
    kxwinhttp::BlockSink sink;
    CString form = name + L"=" + URLEncode(value);
    RequestOutcome outcome =
        PostForm(url, form, SingleFieldHeaders(), m_strCookie, sink, m_strLastError);
    if (outcome == RequestOutcome::kUrlNotSplit) return 0;
    // An int length cannot hold a larger reply; it is a failure with an empty
    // block rather than a block whose length lies.
    bool fits = sink.total() <= static_cast<size_t>(INT_MAX);
    size_t size = fits ? sink.total() : 0;
    unsigned char* block = fits ? sink.Release() : nullptr;
    if (!block) {
      if (fits) m_strLastError = L"Out of memory\n";
      fits = false;
      size = 0;
      block = new unsigned char[0];
    }
    KX_REGISTER(block);
    data = block;
    length = static_cast<int>(size);
    return outcome == RequestOutcome::kSucceeded && fits ? 1 : 0;
  });
}
