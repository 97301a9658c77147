// CString: the wide string of the API, with the MFC operations the library and
// its callers use. On this platform wchar_t holds a whole code point, so
// lengths count wchar_t units. The text is kept zero-terminated at all times.
//
// Positions are zero-based; operations given a position or count out of range
// clamp it as MFC does instead of failing. GetBuffer hands out writable storage
// of at least the asked length plus a terminator; ReleaseBuffer(-1) takes the
// length from the first zero character.
//
// Format follows MFC's wide-build rules: %s and %c take wide text, %S and %C
// narrow (ANSI code page) text; %ls/%hs and %lc/%hc name the width explicitly.
// Integer sizes are Windows' sizes: %ld/%lu/%lx read a 32-bit value (long is 32
// bits there, so Format(L"%lu", GetLastError()) is right), %I64 and %ll 64
// bits, %I32 32 bits, %I and %z pointer-sized. %p prints 16 upper-case hex
// digits (the null pointer as zeros). The result may be of any length.
//
// Not thread-safe: one object serves one thread at a time.
#pragma once

#include <cstdarg>
#include <cwchar>
#include <string>

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class KX_API CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(const wchar_t* text) : m_str(text ? text : L"") {}  // NOLINT: implicit as in MFC
  CString(const wchar_t* text, int length) : m_str(text ? text : L"", text && length > 0 ? length : 0) {}
  CString(wchar_t ch, int repeat = 1) : m_str(repeat > 0 ? repeat : 0, ch) {}
  CString(const std::wstring& text) : m_str(text) {}  // NOLINT
  // Narrow text is taken in the ANSI code page, as MFC's conversion constructor does.
  CString(const char* ansi);  // NOLINT
  ~CString() = default;

  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const wchar_t* text) {
    m_str.assign(text ? text : L"");
    return *this;
  }
  CString& operator=(wchar_t ch) {
    m_str.assign(1, ch);
    return *this;
  }
  CString& operator=(const char* ansi) { return *this = CString(ansi); }

  // Length and access.
  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  // Out-of-range positions raise CInvalidArgException, as MFC does.
  wchar_t GetAt(int index) const;
  void SetAt(int index, wchar_t ch);
  wchar_t operator[](int index) const { return GetAt(index); }
  operator const wchar_t*() const { return m_str.c_str(); }  // NOLINT
  const wchar_t* GetString() const { return m_str.c_str(); }
  const std::wstring& str() const { return m_str; }

  // Writable storage of at least `min_length` characters plus a terminator.
  wchar_t* GetBuffer(int min_length = 0);
  wchar_t* GetBufferSetLength(int length);
  // Ends a GetBuffer: the new length is `new_length`, or up to the first zero when -1.
  void ReleaseBuffer(int new_length = -1);
  void Preallocate(int length) {
    if (length > 0) m_str.reserve(length);
  }
  void FreeExtra() { m_str.shrink_to_fit(); }
  void Truncate(int length) {
    if (length >= 0 && length < GetLength()) m_str.resize(length);
  }

  // Concatenation.
  CString& operator+=(const CString& other) {
    m_str += other.m_str;
    return *this;
  }
  CString& operator+=(const wchar_t* text) {
    if (text) m_str += text;
    return *this;
  }
  CString& operator+=(wchar_t ch) {
    m_str += ch;
    return *this;
  }
  CString& operator+=(const char* ansi) { return *this += CString(ansi); }
  void Append(const wchar_t* text) { *this += text; }
  void Append(const wchar_t* text, int length) {
    if (text && length > 0) m_str.append(text, length);
  }
  void Append(const CString& other) { *this += other; }
  void AppendChar(wchar_t ch) { m_str += ch; }

  // Comparison: Compare is ordinal (code unit by code unit), CompareNoCase
  // folds case character by character.
  int Compare(const wchar_t* text) const;
  int CompareNoCase(const wchar_t* text) const;
  int Collate(const wchar_t* text) const { return Compare(text); }

  // Searching: -1 when not found.
  int Find(wchar_t ch, int start = 0) const;
  int Find(const wchar_t* sub, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  int FindOneOf(const wchar_t* chars) const;

  // Extraction.
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString SpanIncluding(const wchar_t* chars) const;
  CString SpanExcluding(const wchar_t* chars) const;
  // Next token after `start`, skipping leading delimiters; sets start to -1 at the end.
  CString Tokenize(const wchar_t* delimiters, int& start) const;

  // Editing; each returns the new length or the number of changes as MFC does.
  int Insert(int index, wchar_t ch);
  int Insert(int index, const wchar_t* text);
  int Delete(int index, int count = 1);
  int Replace(wchar_t old_ch, wchar_t new_ch);
  int Replace(const wchar_t* old_text, const wchar_t* new_text);
  int Remove(wchar_t ch);
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(wchar_t target);
  CString& Trim(const wchar_t* targets);
  CString& TrimLeft();
  CString& TrimLeft(wchar_t target);
  CString& TrimLeft(const wchar_t* targets);
  CString& TrimRight();
  CString& TrimRight(wchar_t target);
  CString& TrimRight(const wchar_t* targets);

  // Formatting (see the header comment for the rules).
  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  void AppendFormat(const wchar_t* format, ...);
  void AppendFormatV(const wchar_t* format, va_list args);

 private:
  std::wstring m_str;
};

KX_API CString operator+(const CString& a, const CString& b);
KX_API CString operator+(const CString& a, const wchar_t* b);
KX_API CString operator+(const wchar_t* a, const CString& b);
KX_API CString operator+(const CString& a, wchar_t b);
KX_API CString operator+(wchar_t a, const CString& b);

inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
inline bool operator==(const wchar_t* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
inline bool operator!=(const wchar_t* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
inline bool operator>(const CString& a, const CString& b) { return a.str() > b.str(); }
inline bool operator<=(const CString& a, const CString& b) { return a.str() <= b.str(); }
inline bool operator>=(const CString& a, const CString& b) { return a.str() >= b.str(); }

typedef CString CStringW;

namespace kx {
// Formats like CString::Format into a std::wstring (the engine behind Format).
KX_API std::wstring FormatWide(const wchar_t* format, va_list args);
}  // namespace kx
