// CKxWinHTTP lifetime, accessors and text conversions; CKxBufferBuilder.
#include "kxkernel/kxwinhttp.h"

#include <cstdlib>
#include <cstring>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/codepage.h"

using KxKernel::Fun::Kx_T2A;
using KxKernel::Fun::Kx_T2W;
using KxKernel::Fun::Kx_W2T;

namespace {

const wchar_t kBoundary[] = L"---------------------------7d33afd30ada";

// Null stays null, while a block of length 0 or less becomes an empty, non-null array. The copy is
// not registered with the memory manager, which matches the plain delete[] CKxWinHTTP uses on
// m_pPostData.
unsigned char* CopyBlock(const unsigned char* data, int length) {
  if (!data) return nullptr;
  unsigned char* copy = new unsigned char[length > 0 ? length : 0];
  if (length > 0) std::memcpy(copy, data, static_cast<size_t>(length));
  return copy;
}

}  // namespace

// ---- CKxBufferBuilder ----

CKxBufferBuilder::CKxBufferBuilder() : m_pBuffer(nullptr), m_nLength(0) {}

CKxBufferBuilder::~CKxBufferBuilder() {
  if (m_pBuffer) {
    // Append registers each block it stores here, so the entry must be removed before the memory
    // is released.
    KX_UNREGISTER(m_pBuffer);
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
  }
  m_nLength = 0;
}

// A negative size counts as 0. The first call allocates even for size 0, so m_pBuffer is then
// non-null with length 0; later calls of size 0 change nothing.
void CKxBufferBuilder::Append(const void* data, int size) {
  if (size < 0) size = 0;
  if (!m_pBuffer) {
    m_pBuffer = new unsigned char[size];
    KX_REGISTER(m_pBuffer);
    if (size > 0) std::memcpy(m_pBuffer, data, static_cast<size_t>(size));
    m_nLength = size;
    return;
  }
  if (size == 0) return;
  // The old bytes are copied without the zero fill: no caller can see it.
  unsigned char* grown = new unsigned char[static_cast<size_t>(m_nLength) + size];
  KX_REGISTER(grown);
  // The old bytes must be copied before their block is freed below. With 3 bytes held and 5
  // appended, the old ones fill offsets 0 to 2 and the new ones 3 to 7.
  std::memcpy(grown, m_pBuffer, static_cast<size_t>(m_nLength));
  KX_UNREGISTER(m_pBuffer);
  delete[] m_pBuffer;
  std::memcpy(grown + m_nLength, data, static_cast<size_t>(size));
  m_pBuffer = grown;
  m_nLength += size;
}

void CKxBufferBuilder::CopyOut(unsigned char*& data, int& size) {
  // The caller gets its own registered block, non-null even when the length is 0, and has to
  // unregister it and release it with delete[]. The builder keeps its bytes, so it can be appended
  // to and copied out again.
  unsigned char* copy = new unsigned char[m_nLength];
  KX_REGISTER(copy);
  if (m_nLength > 0) std::memcpy(copy, m_pBuffer, static_cast<size_t>(m_nLength));
  data = copy;
  size = m_nLength;
}

// ---- CKxWinHTTP ----

CKxWinHTTP::CKxWinHTTP()
    : m_pPostData(nullptr), m_nPostDataLen(0), m_strBoundary(kBoundary) {}

CKxWinHTTP::CKxWinHTTP(const CKxWinHTTP& other)
    : m_strLastError(other.m_strLastError),
      m_pPostData(CopyBlock(other.m_pPostData, other.m_nPostDataLen)),
      m_nPostDataLen(other.m_nPostDataLen),
      m_strBoundary(other.m_strBoundary),
      m_strCookie(other.m_strCookie) {}

CKxWinHTTP& CKxWinHTTP::operator=(const CKxWinHTTP& other) {
  if (this == &other) return *this;
  // The copy is made before the old block is freed: if the allocation throws, this object still
  // holds its old data and length.
  unsigned char* copy = CopyBlock(other.m_pPostData, other.m_nPostDataLen);
  delete[] m_pPostData;
  m_pPostData = copy;
  m_nPostDataLen = other.m_nPostDataLen;
  m_strLastError = other.m_strLastError;
  m_strBoundary = other.m_strBoundary;
  m_strCookie = other.m_strCookie;
  return *this;
}

CKxWinHTTP::~CKxWinHTTP() {
  delete[] m_pPostData;
  m_pPostData = nullptr;
}

CString CKxWinHTTP::GetWinHTTPLastError() { return m_strLastError; }

void CKxWinHTTP::OnError(CString text) { m_strLastError = text; }

CString CKxWinHTTP::GetCookie() { return m_strCookie; }

void CKxWinHTTP::SetCookie(CString cookie) { m_strCookie = cookie; }

char* CKxWinHTTP::UnicodeToUTF8(const CString& text) {
  wchar_t* wide = Kx_T2W(text);
  // Length -1 makes the count include the terminator: "A" gives 2, and 3 bytes are allocated. A
  // failed count of 0 is raised to 1, and the zero fill then leaves an empty string. The caller
  // must unregister the result and release it with delete[].
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes < 1) bytes = 1;
  char* out = new char[static_cast<size_t>(bytes) + 1];
  KX_REGISTER(out);
  std::memset(out, 0, static_cast<size_t>(bytes) + 1);
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, bytes, nullptr, nullptr);
  KX_UNREGISTER(wide);
  delete[] wide;
  return out;
}

// The source is read only by the first call, so source and target may be the same string.
void CKxWinHTTP::ConvertUtf82T(const CString& source, CString& target) {
  char* ansi = Kx_T2A(source);
  int n = MultiByteToWideChar(CP_UTF8, 0, ansi, -1, nullptr, 0);
  // At least one character is needed, because wide[0] and wide[n - 1] are written below whether or
  // not the conversion succeeds.
  if (n < 1) n = 1;
  wchar_t* wide = new wchar_t[static_cast<size_t>(n)];
  wide[0] = L'\0';
  MultiByteToWideChar(CP_UTF8, 0, ansi, -1, wide, n);
  wide[n - 1] = L'\0';
  wchar_t* copy = Kx_W2T(wide);
  // The target takes the text while copy still exists. After that, copy and ansi are unregistered
  // before being freed, while wide was allocated here without registering and is just deleted.
  target = copy;
  delete[] wide;
  KX_UNREGISTER(copy);
  delete[] copy;
  KX_UNREGISTER(ansi);
  delete[] ansi;
}
