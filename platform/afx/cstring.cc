// CString operations and the MFC-style formatter behind Format.
#include "kxkernel/afx/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/win32/codepage.h"

namespace {

// Implements a wide string kept in a single std::wstring, m_str, with lengths and positions passed
// as int, and the printf-style formatter it uses. Narrow text comes in through AnsiToWide, and
// searches report -1 when they find nothing. Direct writing goes through GetBuffer, and
// ReleaseBuffer must follow to set the length again. Format and AppendFormat pass their arguments
// to kx::FormatWide, which parses each directive into a Spec and writes it through FormatNumber or
// Pad.
std::wstring AnsiToWide(const char* ansi, int length = -1) {
  if (!ansi) return std::wstring();
  if (length < 0) length = static_cast<int>(std::strlen(ansi));
  if (length == 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, length, &out[0], length);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool IsSpace(wchar_t ch) { return std::iswspace(static_cast<wint_t>(ch)) != 0; }

}  // namespace

CString::CString(const char* ansi) : m_str(AnsiToWide(ansi)) {}

// The index must name a real character: index == GetLength() throws too, though a terminator is
// stored there.
wchar_t CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  return m_str[static_cast<size_t>(index)];
}

void CString::SetAt(int index, wchar_t ch) {
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  m_str[static_cast<size_t>(index)] = ch;
}

// Grows the string to at least min_length and never shrinks it. The added part is zero-filled, so
// a later ReleaseBuffer(-1) finds an end even if the caller writes no terminator there. The
// pointer lasts only until the string is next resized.
wchar_t* CString::GetBuffer(int min_length) {
  if (min_length > GetLength()) {
    size_t old = m_str.size();
    m_str.resize(static_cast<size_t>(min_length));
    std::fill(m_str.begin() + static_cast<std::ptrdiff_t>(old), m_str.end(), L'\0');
  }
  return &m_str[0];
}

wchar_t* CString::GetBufferSetLength(int length) {
  m_str.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return &m_str[0];
}

// A negative length means the text ends at its first null. A length beyond the current one is cut
// back, so this call can shorten the string but not expose characters that GetBuffer did not
// provide.
void CString::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    new_length = static_cast<int>(std::wcslen(m_str.c_str()));
  }
  if (new_length > GetLength()) new_length = GetLength();
  m_str.resize(static_cast<size_t>(new_length));
}

// Null compares as empty text. The result is reduced to exactly -1, 0 or 1, and embedded nulls in
// m_str take part, unlike in CompareNoCase, which stops at the first null.
int CString::Compare(const wchar_t* text) const {
  const std::wstring other(text ? text : L"");
  int c = m_str.compare(other);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CString::CompareNoCase(const wchar_t* text) const {
  const wchar_t* a = m_str.c_str();
  const wchar_t* b = text ? text : L"";
  // Characters are ordered by their lower-case form, so "A" against "_" gives 1 (97 against 95)
  // where Compare gives -1 (65 against 95). When one string ends first, its terminator is the
  // smaller value and decides the result.
  for (;; ++a, ++b) {
    wint_t ca = std::towlower(static_cast<wint_t>(*a));
    wint_t cb = std::towlower(static_cast<wint_t>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0) start = 0;
  if (start >= GetLength()) return -1;
  size_t pos = m_str.find(ch, static_cast<size_t>(start));
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const wchar_t* sub, int start) const {
  if (!sub) return -1;
  if (start < 0) start = 0;
  // A start equal to the length is allowed here, unlike in the single-character overload, because
  // an empty sub matches at the very end.
  if (start > GetLength()) return -1;
  size_t pos = m_str.find(sub, static_cast<size_t>(start));
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(wchar_t ch) const {
  size_t pos = m_str.rfind(ch);
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const wchar_t* chars) const {
  if (!chars) return -1;
  size_t pos = m_str.find_first_of(chars);
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  // Clamping count to what remains after first avoids computing first + count, which could
  // overflow for a large count.
  count = std::clamp(count, 0, GetLength() - first);
  return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

// Null chars gives an empty result, since no character can belong to the set; in SpanExcluding
// null gives the whole string.
CString CString::SpanIncluding(const wchar_t* chars) const {
  size_t n = chars ? m_str.find_first_not_of(chars) : 0;
  return Left(n == std::wstring::npos ? GetLength() : static_cast<int>(n));
}

CString CString::SpanExcluding(const wchar_t* chars) const {
  size_t n = chars ? m_str.find_first_of(chars) : std::wstring::npos;
  return Left(n == std::wstring::npos ? GetLength() : static_cast<int>(n));
}

// The caller starts with start at 0 and repeats until it becomes -1; an empty return alone goes
// with that end. Runs of delimiters are skipped, so no empty tokens appear. With "a,b" and ",",
// the calls return "a" (start 2), "b" (start 4), then an empty string (start -1).
CString CString::Tokenize(const wchar_t* delimiters, int& start) const {
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  const wchar_t* delims = delimiters ? delimiters : L"";
  size_t from = m_str.find_first_not_of(delims, static_cast<size_t>(start));
  if (from == std::wstring::npos) {
    start = -1;
    return CString();
  }
  size_t to = m_str.find_first_of(delims, from);
  if (to == std::wstring::npos) to = m_str.size();
  // Steps over the delimiter that ended the token. After a last token this is length + 1, which
  // the check at the top turns into -1 on the next call.
  start = static_cast<int>(to) + 1;
  return CString(m_str.substr(from, to - from));
}

int CString::Insert(int index, wchar_t ch) {
  index = std::clamp(index, 0, GetLength());
  m_str.insert(static_cast<size_t>(index), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const wchar_t* text) {
  index = std::clamp(index, 0, GetLength());
  if (text) m_str.insert(static_cast<size_t>(index), text);
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) {
    count = std::min(count, GetLength() - index);
    m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  }
  return GetLength();
}

// Counts matches, so replacing a character with itself still returns how often it occurs.
int CString::Replace(wchar_t old_ch, wchar_t new_ch) {
  int changes = 0;
  for (wchar_t& c : m_str) {
    if (c == old_ch) {
      c = new_ch;
      ++changes;
    }
  }
  return changes;
}

int CString::Replace(const wchar_t* old_text, const wchar_t* new_text) {
  // An empty search text would match at every position without moving pos forward, so the loop
  // below would not end.
  if (!old_text || !*old_text) return 0;
  const std::wstring from(old_text);
  const std::wstring to(new_text ? new_text : L"");
  int changes = 0;
  std::wstring out;
  size_t pos = 0;
  for (;;) {
    // The search runs over the unchanged m_str while the result grows in out, so inserted text is
    // never searched again. Replacing "a" with "aa" in "aba" gives "aabaa" and returns 2.
    size_t hit = m_str.find(from, pos);
    if (hit == std::wstring::npos) break;
    out.append(m_str, pos, hit - pos);
    out += to;
    pos = hit + from.size();
    ++changes;
  }
  if (changes) {
    out.append(m_str, pos, std::wstring::npos);
    m_str.swap(out);
  }
  return changes;
}

int CString::Remove(wchar_t ch) {
  size_t before = m_str.size();
  m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
  return static_cast<int>(before - m_str.size());
}

CString& CString::MakeUpper() {
  for (wchar_t& c : m_str) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (wchar_t& c : m_str) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_str.begin(), m_str.end());
  return *this;
}

// Trimming the right end first leaves fewer characters for TrimLeft to move down.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(wchar_t target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(const wchar_t* targets) { return TrimRight(targets).TrimLeft(targets); }

CString& CString::TrimLeft() {
  size_t n = 0;
  while (n < m_str.size() && IsSpace(m_str[n])) ++n;
  m_str.erase(0, n);
  return *this;
}

CString& CString::TrimLeft(wchar_t target) {
  size_t n = m_str.find_first_not_of(target);
  // npos means every character is the target, so the whole string goes.
  m_str.erase(0, n == std::wstring::npos ? m_str.size() : n);
  return *this;
}

CString& CString::TrimLeft(const wchar_t* targets) {
  // A null set leaves the string as it is; it does not fall back to trimming white space.
  if (!targets) return *this;
  size_t n = m_str.find_first_not_of(targets);
  m_str.erase(0, n == std::wstring::npos ? m_str.size() : n);
  return *this;
}

CString& CString::TrimRight() {
  size_t n = m_str.size();
  while (n > 0 && IsSpace(m_str[n - 1])) --n;
  m_str.resize(n);
  return *this;
}

CString& CString::TrimRight(wchar_t target) {
  size_t n = m_str.find_last_not_of(target);
  // n is the index of the last character to keep, hence n + 1 as the new length.
  m_str.resize(n == std::wstring::npos ? 0 : n + 1);
  return *this;
}

CString& CString::TrimRight(const wchar_t* targets) {
  if (!targets) return *this;
  size_t n = m_str.find_last_not_of(targets);
  m_str.resize(n == std::wstring::npos ? 0 : n + 1);
  return *this;
}

void CString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// FormatWide builds a separate string before m_str is assigned, so the arguments may point into
// this string's own text.
void CString::FormatV(const wchar_t* format, va_list args) { m_str = kx::FormatWide(format, args); }

void CString::AppendFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void CString::AppendFormatV(const wchar_t* format, va_list args) {
  m_str += kx::FormatWide(format, args);
}

// Each overload appends to a copy of the left operand, so neither operand changes.
CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, const wchar_t* b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const wchar_t* a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, wchar_t b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(wchar_t a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

namespace kx {

namespace {

// One conversion directive of a format string (%-08.3lx), split into its parts.
struct Spec {
  std::wstring flags;
  // -1 means no width was given.
  int width = -1;
  // -1 means no precision was given. Zero is a real value: %.0f prints no decimals, while %f uses
  // the default number.
  int precision = -1;
  enum Size { kDefault, kShort, kLong, kLongLong, kSizeT, kIntMax, kPtrDiff, kLongDouble };
  Size size = kDefault;
  bool narrow_text = false;  // %S, %C, %hs, %hc
  bool wide_text = false;    // %ls, %lc, %ws, %wc
  wchar_t conversion = 0;
};

// Pads with spaces on the left, or on the right under the - flag, and never cuts the body. The 0
// flag has no effect here, so text and pointers are not zero-filled.
void Pad(std::wstring& out, const std::wstring& body, const Spec& spec) {
  bool left = spec.flags.find(L'-') != std::wstring::npos;
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  size_t pad = body.size() < width ? width - body.size() : 0;
  if (!left) out.append(pad, L' ');
  out += body;
  if (left) out.append(pad, L' ');
}

// Formats one numeric or pointer argument with swprintf and the rebuilt
// directive; the buffer is sized from width and precision so it never cuts.
template <class T>
void FormatNumber(std::wstring& out, const Spec& spec, const wchar_t* length, T value) {
  // The length modifier comes from the caller, not from the source text, so that it matches the
  // type of value. For %-08.3lx the flags are "-0", the width 8, the precision 3 and the length
  // empty, which gives %-08.3x.
  std::wstring fmt = L"%" + spec.flags;
  if (spec.width >= 0) fmt += std::to_wstring(spec.width);
  if (spec.precision >= 0) fmt += L"." + std::to_wstring(spec.precision);
  fmt += length;
  fmt += spec.conversion;
  // max keeps the -1 of an absent width or precision from reducing the size.
  size_t size = 400 + static_cast<size_t>(std::max(spec.width, 0)) +
                static_cast<size_t>(std::max(spec.precision, 0));
  std::vector<wchar_t> buffer(size);
  int n = std::swprintf(buffer.data(), buffer.size(), fmt.c_str(), value);
  // swprintf returns a negative number on failure, and then nothing is appended.
  if (n > 0) out.append(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

std::wstring FormatWide(const wchar_t* format, va_list args_in) {
  std::wstring out;
  if (!format) return out;
  va_list args;
  // Works on a copy, so the caller's list is not advanced. The null format returns before this
  // point, and each later way out of the loop reaches va_end.
  va_copy(args, args_in);
  const wchar_t* p = format;
  while (*p) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == L'%') {
      out += L'%';
      ++p;
      continue;
    }
    Spec spec;
    while (*p && std::wcschr(L"-+ #0", *p)) spec.flags += *p++;
    // Star arguments are taken in the order width, precision, value, which is the order the caller
    // passes them in.
    if (*p == L'*') {
      spec.width = va_arg(args, int);
      // A negative star width means left alignment with the positive width, so -6 acts like %-6.
      if (spec.width < 0) {
        spec.flags += L'-';
        spec.width = -spec.width;
      }
      ++p;
    } else {
      while (*p >= L'0' && *p <= L'9') spec.width = std::max(spec.width, 0) * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
      ++p;
      spec.precision = 0;
      if (*p == L'*') {
        // A negative star precision stays negative and so counts as not given.
        spec.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= L'0' && *p <= L'9') spec.precision = spec.precision * 10 + (*p++ - L'0');
      }
    }
    // Length modifiers, with MFC's I64/I32/I and w.
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
      // I64 and I32 must be tested before the plain I, which would otherwise match first and leave
      // their digits to be read as the conversion. The same holds for hh before h and ll before l.
      spec.size = Spec::kLongLong;
      p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
      p += 3;
    } else if (p[0] == L'I') {
      spec.size = Spec::kSizeT;
      p += 1;
    } else if (p[0] == L'h' && p[1] == L'h') {
      spec.size = Spec::kShort;
      p += 2;
    } else if (p[0] == L'h') {
      spec.size = Spec::kShort;
      spec.narrow_text = true;
      p += 1;
    } else if (p[0] == L'l' && p[1] == L'l') {
      spec.size = Spec::kLongLong;
      p += 2;
    } else if (p[0] == L'l' || p[0] == L'w') {
      spec.size = Spec::kLong;
      spec.wide_text = true;
      p += 1;
    } else if (p[0] == L'z') {
      spec.size = Spec::kSizeT;
      p += 1;
    } else if (p[0] == L'j') {
      spec.size = Spec::kIntMax;
      p += 1;
    } else if (p[0] == L't') {
      spec.size = Spec::kPtrDiff;
      p += 1;
    } else if (p[0] == L'L') {
      spec.size = Spec::kLongDouble;
      p += 1;
    }
    spec.conversion = *p;
    // The format ended inside a directive: the unfinished part is dropped, so "50%" gives "50".
    if (!*p) break;
    ++p;
    switch (spec.conversion) {
      case L's':
      case L'S': {
        // %s is wide unless h was given, and %S is narrow unless l or w was given.
        bool narrow = spec.conversion == L'S' ? !spec.wide_text : spec.narrow_text && !spec.wide_text;
        std::wstring text;
        if (narrow) {
          const char* s = va_arg(args, const char*);
          text = s ? AnsiToWide(s) : std::wstring(L"(null)");
        } else {
          const wchar_t* s = va_arg(args, const wchar_t*);
          text = s ? std::wstring(s) : std::wstring(L"(null)");
        }
        // The precision counts wide characters after conversion. The argument has already been
        // read to its terminator by then, so it needs one even under %.3s.
        if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
          text.resize(static_cast<size_t>(spec.precision));
        Pad(out, text, spec);
        break;
      }
      case L'c':
      case L'C': {
        bool narrow = spec.conversion == L'C' ? !spec.wide_text : spec.narrow_text && !spec.wide_text;
        // A character passed through a variable argument list arrives promoted to int, so int is
        // the type to read.
        int value = va_arg(args, int);
        std::wstring text;
        if (narrow) {
          char c = static_cast<char>(value);
          // The explicit length of 1 matters, because c has no terminator after it.
          text = AnsiToWide(&c, 1);
        } else {
          text.assign(1, static_cast<wchar_t>(value));
        }
        Pad(out, text, spec);
        break;
      }
      case L'd':
      case L'i':
      case L'u':
      case L'o':
      case L'x':
      case L'X':
        // The type read here must match what the caller passed, or every later argument would be
        // read from the wrong place. Signed types serve the unsigned conversions too, since the
        // conversion letter decides how the bits are printed.
        switch (spec.size) {
          case Spec::kLongLong:
          case Spec::kIntMax:
            FormatNumber(out, spec, L"ll", va_arg(args, long long));
            break;
          case Spec::kLong:  // long is 32 bits on Windows: %lu takes a DWORD
            FormatNumber(out, spec, L"", va_arg(args, int));
            break;
          case Spec::kSizeT:
          case Spec::kPtrDiff:
            FormatNumber(out, spec, L"z", va_arg(args, size_t));
            break;
          case Spec::kShort:
            FormatNumber(out, spec, L"h", va_arg(args, int));
            break;
          default:
            FormatNumber(out, spec, L"", va_arg(args, int));
            break;
        }
        break;
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        if (spec.size == Spec::kLongDouble)
          FormatNumber(out, spec, L"L", va_arg(args, long double));
        else
          FormatNumber(out, spec, L"", va_arg(args, double));
        break;
      case L'p': {  // as Windows: 16 upper-case hex digits, null included
        // Sixteen digits and the terminator.
        wchar_t digits[17];
        std::swprintf(digits, 17, L"%016llX",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
        Pad(out, digits, spec);
        break;
      }
      case L'n':
        (void)va_arg(args, int*);  // never written: %n is not supported
        break;
      default:
        // An unknown conversion is echoed without its flags, width or precision, and no value is
        // taken for it: %5y gives "%y".
        out += L'%';
        out += spec.conversion;
        break;
    }
  }
  va_end(args);
  return out;
}

}  // namespace kx
