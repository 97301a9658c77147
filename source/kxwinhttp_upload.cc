// Uploads: the file reader, the multipart and cloud-file body builders and
// the posts that send them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/kxwinhttp.h"
#include "source/kxwinhttp_request.h"

using KxKernel::Fun::Kx_T2A;
using kxwinhttp::RequestOutcome;
using kxwinhttp::RequestPlan;

namespace {

// The value after boundary= has to equal m_strBoundary, from which the builders write their
// delimiter lines. If one changes without the other, a server cannot find the parts of the body.
const wchar_t kMultipartContentType[] =
    L"Content-Type: multipart/form-data; boundary=---------------------------7d33afd30ada";
// Appended to the URL's path by PostLbxDataToHTTP alone; PostLbxImageToHTTP sends the same kind of
// body without it.
const wchar_t kCloudQuery[] = L"?PostType=Accept&filetype=.clouddb";

// The file name of a path: everything after its last backslash.
CString FileNameOf(const CString& path) {
  // ReverseFind gives -1 when there is no backslash, and then the whole path is the name. For
  // C:\a\b.txt it gives 4, so the name starts at index 5: b.txt. A path ending in a backslash
  // yields an empty name.
  int slash = path.ReverseFind(L'\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// A text section of the body as bytes: UTF-8 or the ANSI code page. The
// block is registered; ReleaseSection releases it.
char* SectionBytes(const CString& text, bool utf8) {
  return utf8 ? CKxWinHTTP::UnicodeToUTF8(text) : Kx_T2A(text);
}

void ReleaseSection(char* bytes) {
  // Unregistered while the address still belongs to this block; once deleted, the same address
  // could be handed out again for another one.
  KX_UNREGISTER(bytes);
  delete[] bytes;
}

// One part per field, in array order. values.GetAt throws
// CInvalidArgException for a values array shorter than the names.
CString FieldSection(CStringArray& names, CStringArray& values, const CString& boundary) {
  // With boundary B, name a and value 1 the part reads --B, the Content-Disposition line, an empty
  // line, then 1, each ended by CRLF. Empty arrays give an empty section, and the body then starts
  // with the file part.
  CString fields;
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    fields += L"--" + boundary + L"\r\n";
    fields += L"Content-Disposition: form-data; name=\"" + names.GetAt(i) + L"\"\r\n";
    // The empty line ends the part's headers; without it the value would be read as another
    // header.
    fields += L"\r\n";
    fields += values.GetAt(i) + L"\r\n";
  }
  return fields;
}

// Joins the converted field section, file header, file bytes and closing line
// into a new[] block. A body longer than its int length can hold is refused:
// false, body and body_length untouched.
bool AssembleBody(const CString& fields, const CString& header, const unsigned char* file,
                  long file_length, const CString& closing, bool utf8, unsigned char*& body,
                  int& body_length) {
  // Converted before measuring, because a character may take several bytes and the CString lengths
  // would be too small for the body.
  char* sections[3] = {SectionBytes(fields, utf8), SectionBytes(header, utf8),
                       SectionBytes(closing, utf8)};
  size_t lengths[3];
  for (int i = 0; i < 3; ++i) lengths[i] = std::strlen(sections[i]);
  // Summed as size_t, since a file close to the limit of long plus the three text sections can
  // exceed an int. The sections' terminating zeros are not counted, so none ends up in the body.
  size_t total = lengths[0] + lengths[1] + static_cast<size_t>(file_length) + lengths[2];
  if (total > static_cast<size_t>(std::numeric_limits<int>::max())) {
    for (char* section : sections) ReleaseSection(section);
    return false;
  }
  unsigned char* out = new unsigned char[total];
  // The caller's pointer keeps the start of the block while out moves on behind each copied
  // section. The block belongs to the caller, which releases it with delete[].
  body = out;
  body_length = static_cast<int>(total);
  std::memcpy(out, sections[0], lengths[0]);
  out += lengths[0];
  std::memcpy(out, sections[1], lengths[1]);
  out += lengths[1];
  if (file_length > 0) std::memcpy(out, file, static_cast<size_t>(file_length));
  out += file_length;
  std::memcpy(out, sections[2], lengths[2]);
  for (char* section : sections) ReleaseSection(section);
  return true;
}

const wchar_t kBodyTooLarge[] = L"The request body is too large for its length\n";

// Posts the object's built body and decodes the reply.
int PostBody(CString& result, const CString& url, const wchar_t* path_suffix,
             std::vector<CString> header_lines, const CString& cookie, const unsigned char* body,
             int length, bool utf8_reply, CString& last_error) {
  RequestPlan plan;
  plan.url = url;
  plan.verb = L"POST";
  plan.header_lines = std::move(header_lines);
  plan.cookie = cookie;
  plan.body = body;
  plan.body_length = static_cast<DWORD>(length);
  plan.path_suffix = path_suffix;
  using Mode = kxwinhttp::TextSink::Mode;
  kxwinhttp::TextSink sink(utf8_reply ? Mode::kUtf8 : Mode::kAnsi,
                           /*wait_between_chunks=*/false);
  // The sink decodes while the reply arrives, so after a failure it may already hold text. That
  // partial text still reaches result, with a return of 0; only a URL that could not be split
  // leaves result as it was.
  RequestOutcome outcome = kxwinhttp::RunRequest(plan, sink, last_error);
  if (outcome == RequestOutcome::kUrlNotSplit) return 0;
  result = sink.TakeText();
  return outcome == RequestOutcome::kSucceeded ? 1 : 0;
}

}  // namespace

// On success the caller owns a calloc block and must release it with free, not delete[]. On
// failure data and length keep their values and m_strLastError holds the reason.
int CKxWinHTTP::File2Mem(unsigned char** data, const wchar_t* path, long* length) {
  CFile file;
  CFileException error;
  // shareDenyNone lets others keep the file open and even write to it meanwhile, so its size may
  // change after it is measured. A null path is tried as an empty name.
  if (!file.Open(path ? path : L"", CFile::modeRead | CFile::shareDenyNone, &error)) {
    wchar_t text[256] = {0};
    error.GetErrorMessage(text, 256);
    m_strLastError = text;
    return 0;
  }
  ULONGLONG size = file.GetLength();
  // The length is a long, 32-bit on Windows: a larger file is refused before
  // anything is read, rather than handed out with a cut length.
  if (size > static_cast<ULONGLONG>(std::numeric_limits<long>::max())) {
    file.Close();
    m_strLastError = L"The file is too large for its length\n";
    return 0;
  }
  // The extra byte keeps the request above zero for an empty file and leaves a zero after the
  // content.
  unsigned char* block = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (!block) AfxThrowMemoryException();
  // CFile reads at most 4 GiB - 1 per call.
  ULONGLONG done = 0;
  // Reads of at most 1 GiB keep each step within a UINT; a file of 1.5 GiB takes at least two.
  while (done < size) {
    UINT step = static_cast<UINT>(std::min<ULONGLONG>(size - done, 0x40000000u));
    UINT got = file.Read(block + done, step);
    // No bytes means the file ended sooner than its measured size. The length handed out is done,
    // the bytes really read, not size.
    if (got == 0) break;
    done += got;
  }
  file.Close();
  *data = block;
  *length = static_cast<long>(done);
  return 1;
}

int CKxWinHTTP::BuildMultipartDataContent(CStringArray& names, CStringArray& values,
                                          CString file_field, CString file_path) {
  // The old body goes first and the members are reset at once, so that a missing file or an
  // exception from FieldSection leaves an empty body instead of a dangling pointer.
  delete[] m_pPostData;
  m_pPostData = nullptr;
  m_nPostDataLen = 0;
  CString fields = FieldSection(names, values, m_strBoundary);
  CString header;
  // The casts are needed because Format takes variable arguments and %s expects a plain wide
  // pointer. The temporary from FileNameOf lives until the call returns.
  header.Format(L"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n",
                static_cast<const wchar_t*>(m_strBoundary),
                static_cast<const wchar_t*>(file_field),
                static_cast<const wchar_t*>(FileNameOf(file_path)));
  header += L"Content-Type: application/octet-stream,charset=utf-8\r\n\r\n";
  unsigned char* file = nullptr;
  long file_length = 0;
  if (!File2Mem(&file, file_path, &file_length)) return 0;
  // The closing line starts with CRLF because the file's bytes need not end in one; the two dashes
  // after the boundary mark the end of the last part.
  bool built = AssembleBody(fields, header, file, file_length,
                            L"\r\n--" + m_strBoundary + L"--\r\n", /*utf8=*/true, m_pPostData,
                            m_nPostDataLen);
  // The body holds its own copy by now, or was refused; either way the file block is done with.
  std::free(file);
  if (!built) m_strLastError = kBodyTooLarge;
  return built ? 1 : 0;
}

// Differs from the overload with a field name in that the file part is always called FileUpload
// and the text sections are sent in the ANSI code page.
int CKxWinHTTP::BuildMultipartDataContent(CStringArray& names, CStringArray& values,
                                          CString file_path) {
  delete[] m_pPostData;
  m_pPostData = nullptr;
  m_nPostDataLen = 0;
  CString fields = FieldSection(names, values, m_strBoundary);
  CString header = L"--" + m_strBoundary + L"\r\n";
  header += L"Content-Disposition: form-data; name=\"FileUpload\"; filename=\"" +
            FileNameOf(file_path) + L"\"\r\n";
  header += L"Content-Type: application/octet-stream\r\n\r\n";
  unsigned char* file = nullptr;
  long file_length = 0;
  if (!File2Mem(&file, file_path, &file_length)) return 0;
  bool built = AssembleBody(fields, header, file, file_length,
                            L"\r\n--" + m_strBoundary + L"--\r\n", /*utf8=*/false, m_pPostData,
                            m_nPostDataLen);
  std::free(file);
  if (!built) m_strLastError = kBodyTooLarge;
  return built ? 1 : 0;
}

// utf8 only chooses how the reply is decoded; the body's text is UTF-8 in either case. The body
// stays in m_pPostData after the post until a later build replaces it.
int CKxWinHTTP::PostMultipartDataToHTTP(CString& result, CString url, CStringArray& names,
                                        CStringArray& values, CString file_field,
                                        CString file_path, int utf8) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    if (!BuildMultipartDataContent(names, values, file_field, file_path)) return 0;
    return PostBody(result, url, L"",
                    {kMultipartContentType, L"Accept-Language: utf-8",
                     L"Accept-Encoding: gzip, deflate"},
                    m_strCookie, m_pPostData, m_nPostDataLen, utf8 != 0, m_strLastError);
  });
}

// Here the body's text is in the ANSI code page whatever utf8 says, as that flag concerns the
// reply alone.
int CKxWinHTTP::PostMultipartDataToHTTP(CString& result, CString url, CStringArray& names,
                                        CStringArray& values, CString file_path, int utf8) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    if (!BuildMultipartDataContent(names, values, file_path)) return 0;
    return PostBody(result, url, L"",
                    {kMultipartContentType, L"Accept-Language: zh-cn",
                     L"Accept-Encoding: gzip, deflate"},
                    m_strCookie, m_pPostData, m_nPostDataLen, utf8 != 0, m_strLastError);
  });
}

// The body is the file's bytes alone, with no boundary lines or field parts around them.
int CKxWinHTTP::BuildLbxDataContent(CStringArray& names, CStringArray& values,
                                    CString file_path) {
  delete[] m_pPostData;
  m_pPostData = nullptr;
  m_nPostDataLen = 0;
  unsigned char* file = nullptr;
  long file_length = 0;
  if (!File2Mem(&file, file_path, &file_length)) return 0;
  // Matters only where long is wider than int; with a 32-bit long File2Mem has already kept to
  // this limit.
  if (file_length > std::numeric_limits<int>::max()) {
    std::free(file);
    m_strLastError = kBodyTooLarge;
    return 0;
  }
  m_nPostDataLen = static_cast<int>(file_length);
  // Copied rather than taken over, because m_pPostData is released with delete[] and the file
  // block came from calloc.
  m_pPostData = new unsigned char[static_cast<size_t>(file_length)];
  if (file_length > 0) std::memcpy(m_pPostData, file, static_cast<size_t>(file_length));
  std::free(file);
  return 1;
}

// The reply is always decoded from the ANSI code page.
int CKxWinHTTP::PostLbxDataToHTTP(CString& result, CString url, CStringArray& names,
                                  CStringArray& values, CString file_path) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    if (!BuildLbxDataContent(names, values, file_path)) return 0;
    return PostBody(result, url, kCloudQuery,
                    {L"Content-Type: multipart/form-data", L"Accept-Language: zh-cn",
                     L"Accept: */*"},
                    m_strCookie, m_pPostData, m_nPostDataLen, false, m_strLastError);
  });
}

int CKxWinHTTP::PostLbxImageToHTTP(CString& result, CString url, CStringArray& names,
                                   CStringArray& values, CString file_path) {
  return kxwinhttp::TransferResult(m_strLastError, [&]() -> int {
    if (!BuildLbxDataContent(names, values, file_path)) return 0;
    return PostBody(result, url, L"",
                    {L"Content-Type: multipart/form-data", L"Accept-Language: zh-cn",
                     L"Accept: */*"},
                    m_strCookie, m_pPostData, m_nPostDataLen, false, m_strLastError);
  });
}
