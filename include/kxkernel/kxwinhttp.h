// CKxWinHTTP: the library's HTTP client. Every transfer is one blocking call
// that opens its own session, connection and request, runs the exchange to its
// end and closes the three handles before it returns; nothing stays open
// between calls. Between calls the object keeps the text of the last recorded
// failure, a request body built for an upload, the multipart boundary and a
// cookie that every request (except DownloadFile) replays.
//
// Common rules of the transfers:
// - Results are 1 on success and 0 on failure. The HTTP status is never
//   examined: a 404 or 500 page is a successful transfer whose body is the
//   page.
// - A URL that cannot be split writes "Error %u in WinHttpCrackUrl.\n" with
//   the code 1000 to the error log and returns 0 with no out-parameter
//   written. Failures to open the session, the connection or the request, to
//   send, to write or to receive return 0 and record nothing (the GET
//   operations show "连接失败!" message boxes, see below).
// - A URL, cookie or header value holding CR, LF or another control
//   character never reaches the wire: the request is refused with result 0
//   and nothing is sent.
// - Failures of the read loop set the last-error text: "Error %u in
//   WinHttpQueryDataAvailable.\n", "Out of memory\n" or "Error %u in
//   WinHttpReadData.\n". No operation clears that text, so it survives later
//   successful calls (GetWinHTTPLastError).
// - No exception leaves a transfer (except where an operation names one):
//   memory that runs out gives 0 with "Out of memory\n", another failure of
//   the platform (an error log that cannot be written, say) gives 0.
// - A server that answers before it has read the request body (a 401, 404 or
//   405 page) is answered: the transfer succeeds with that page.
// - Redirects are followed at most 10 times (the eleventh fails the
//   transfer); 307/308 send the body again. One to a scheme other than
//   http/https, or from https to http, is not followed and fails the
//   transfer as the eleventh does.
// - Text replies are decoded as they arrive; a character whose bytes a read
//   cuts off is completed by the next read, so the text does not depend on
//   how the reply was split. A zero byte ends the text of its read.
// - The cookie is sent as "Cookie: <text>" and is never written to the error
//   log or to any message.
// - The posts offer "Accept-Encoding: gzip, deflate", but replies are never
//   decompressed: a compressed reply reaches the text conversion as it came.
//
// Threads: an object serves one thread at a time (the operations write its
// members without synchronisation); separate objects may transfer on separate
// threads. The static UnicodeToUTF8 is reentrant. The GET operations may show
// modal message boxes (AfxMessageBox).
#pragma once

#include "kxkernel/afx/collections.h"
#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

// The byte accumulator of the byte-collecting read loop. Blocks are allocated
// with new[] and registered with the allocation registry.
class KX_API CKxBufferBuilder {
 public:
  CKxBufferBuilder();
  virtual ~CKxBufferBuilder();  // unregisters and releases the buffer

  // Appends `size` bytes (size 0 appends nothing but still allocates the first
  // block when there is none). The data may not lie inside the builder.
  void Append(const void* data, int size);
  // Hands out a registered new[] copy of the accumulated bytes (a zero-byte
  // block for an empty builder) and its size. The caller unregisters it and
  // releases it with delete[].
  void CopyOut(unsigned char*& data, int& size);

  unsigned char* m_pBuffer;  // null while empty
  int m_nLength;

 private:
  CKxBufferBuilder(const CKxBufferBuilder&) = delete;
  CKxBufferBuilder& operator=(const CKxBufferBuilder&) = delete;
};

class KX_API CKxWinHTTP {
 public:
  CKxWinHTTP();
  // Copies copy the three strings and the body length, and the body block
  // itself (each object owns its own block). An assignment releases the block
  // the target held.
  CKxWinHTTP(const CKxWinHTTP& other);
  CKxWinHTTP& operator=(const CKxWinHTTP& other);
  virtual ~CKxWinHTTP();

  // GET of url + "?" + params (the question mark is always added). The reply
  // is decoded from the ANSI code page chunk by chunk, with a 100 ms wait
  // before each availability query once text has arrived; a zero byte ends its
  // chunk's text. With utf8 not zero the text is then re-encoded to the ANSI
  // code page and decoded as UTF-8 (ConvertUtf82T). `result` is written
  // whenever the URL could be split, also on failure (the text read so far).
  // If the session cannot be opened a message box shows "连接失败!", then (and
  // also when only the connection fails) a second one shows "连接失败!" and the
  // error code.
  int GetDataFromHTTP(CString& result, CString url, CString params, int utf8);
  // The same request, the reply kept byte for byte. On 1, `data` receives a
  // new[] block (not registered; release with delete[]) of `length` bytes;
  // on 0 both are left unchanged. The reply is received straight into that
  // block when its length is announced.
  int GetDataFromHTTP(CString url, CString params, unsigned char*& data, long& length);

  // POST of the form body name=URLEncode(value) (the name is not encoded),
  // in the ANSI code page, with Content-Type
  // application/x-www-form-urlencoded. The reply is decoded chunk by chunk,
  // as UTF-8 when utf8 is not zero, else from the ANSI code page. `result` is
  // written whenever the URL could be split.
  int PostDataToHTTP(CString& result, CString url, CString name, CString value, int utf8);
  // Posts the fields as one URL-encoded form: name=URLEncode(value) pairs
  // joined by '&', in array order, names not encoded, in the ANSI code page,
  // with the header lines Accept: text/plain, */*, Accept-Language: zh-cn,
  // Content-Type: application/x-www-form-urlencoded and Accept-Encoding: gzip,
  // deflate. The reply is decoded from the ANSI code page. The per-field
  // numbers in `types` are not interpreted, and a types array shorter than the
  // names is accepted. A values array shorter than the names raises
  // CInvalidArgException (thrown by pointer) before any network activity.
  // `result` is written whenever the URL could be split.
  int PostDataToHTTP(CString& result, CString url, const CStringArray& names,
                     const CStringArray& values, const CUIntArray& types);
  // The single-field post with the reply kept as bytes: whenever the URL could
  // be split (also on failure) `data` receives a registered new[] block of
  // exactly `length` bytes (possibly zero); the caller unregisters it and
  // releases it with delete[].
  int PostDataToHTTP_Buffer(unsigned char*& data, int& length, CString url, CString name,
                            CString value);

  // Builds a multipart/form-data body (BuildMultipartDataContent) and posts
  // it. The variant with a file field name converts the text parts to UTF-8,
  // the other to the ANSI code page and names the file field FileUpload. An
  // unreadable file returns 0 before any network activity, with the reason in
  // the last-error text and `result` untouched. The body stays built after
  // the post.
  int PostMultipartDataToHTTP(CString& result, CString url, CStringArray& names,
                              CStringArray& values, CString file_field, CString file_path,
                              int utf8);
  int PostMultipartDataToHTTP(CString& result, CString url, CStringArray& names,
                              CStringArray& values, CString file_path, int utf8);

  // Posts the file alone as the body to url's path and query followed by
  // "?PostType=Accept&filetype=.clouddb". The arrays carry nothing. The reply
  // is decoded from the ANSI code page. An unreadable file returns 0 before
  // any network activity.
  int PostLbxDataToHTTP(CString& result, CString url, CStringArray& names, CStringArray& values,
                        CString file_path);
  // As PostLbxDataToHTTP, to the URL unchanged.
  int PostLbxImageToHTTP(CString& result, CString url, CStringArray& names, CStringArray& values,
                         CString file_path);

  // Saves the resource at url to target_path in 1024-byte steps after a HEAD
  // request for its length, calling progress(total, done) after each step.
  // The steps are written in 1 MiB blocks to a temporary file beside the
  // target, which replaces the target only when every byte is written: on 0
  // the target is exactly as it was (or absent, as it was) and no temporary
  // file remains. A read-only target is not replaced. Sends no cookie and
  // records no last-error text; a failure writes "URL,<bytes received>" to
  // the error log.
  int DownloadFile(CString url, CString target_path, void (*progress)(int, int));

  // A copy of the last recorded failure text.
  CString GetWinHTTPLastError();
  // Records `text` as the last failure.
  void OnError(CString text);

  // The UTF-8 form of text in a registered new[] block ending in two zero
  // bytes; the caller unregisters it and releases it with delete[].
  static char* UnicodeToUTF8(const CString& text);

 protected:
  CString GetCookie();
  // The cookie replayed by every request while it is not empty.
  void SetCookie(CString cookie);

  // Undoes the ANSI decoding of the text GET: target becomes the UTF-8
  // decoding of source encoded back to the ANSI code page.
  void ConvertUtf82T(const CString& source, CString& target);

  // Percent-encoding of form values: ASCII letters, digits and ! ' ( ) * - .
  // / : _ ~ stay, the space becomes '+', other characters up to U+00FF become
  // %XX (upper-case hex); characters above U+00FF become the escapes of their
  // UTF-8 bytes.
  CString URLEncode(const wchar_t* text);
  // '+' becomes a space, %XX the character of code XX (U+0000 to U+00FF); a
  // '%' not followed by two hexadecimal digits stays as it is, except that an
  // escape cut short by the end of the text is dropped.
  CString URLDecode(const wchar_t* text);

  // Builds the multipart body into m_pPostData / m_nPostDataLen (see
  // PostMultipartDataToHTTP). Returns 0 when the file cannot be read
  // (m_pPostData is then null and the last-error text names the cause). A
  // values array shorter than the names raises CInvalidArgException.
  int BuildMultipartDataContent(CStringArray& names, CStringArray& values, CString file_field,
                                CString file_path);
  int BuildMultipartDataContent(CStringArray& names, CStringArray& values, CString file_path);
  // Reads a whole file into a calloc block of length + 1 bytes (the last one
  // zero); the caller releases it with free. Returns 0 when the file cannot be
  // opened: the last-error text receives the cause, the outputs are untouched.
  int File2Mem(unsigned char** data, const wchar_t* path, long* length);
  // The file alone becomes the body. Returns 0 when the file cannot be read.
  int BuildLbxDataContent(CStringArray& names, CStringArray& values, CString file_path);

  // GET of url + "?RequestSQL=" + the percent-encoded query text; the reply
  // comes back in a new[] block (release with delete[]) of exactly *length
  // bytes whenever the URL could be split.
  int GetMultipartDataFromHTTP(CString url, CString query, char** data, int* length);
  // The same request, the reply saved to target_path: written beside it and
  // renamed over it only when the transfer succeeded, so on 0 the target is
  // as it was and no temporary file remains. Nothing is sent when the target
  // may not be replaced (a missing folder, a read-only file).
  int SaveFileMultipartDataFromHTTP(CString url, CString query, CString target_path);

  CString m_strLastError;
  unsigned char* m_pPostData;
  int m_nPostDataLen;
  CString m_strBoundary;
  CString m_strCookie;
};
