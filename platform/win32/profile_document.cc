// Profile document: line spans, parsing and single-span edits.
#include "profile_document.h"

#include <cstring>
#include <cwctype>

#include "kxkernel/win32/codepage.h"
#include "text/utf_codec.h"

namespace kx {
namespace detail {

namespace {

// Windows' blanks of a profile line; Ctrl-Z ends old DOS files.
const wchar_t kBlanks[] = L" \t\r\n\v\f\x1a";

// strchr also matches the string's terminator, so a zero byte is ruled out first; otherwise it
// would pass as a blank.
bool IsBlankByte(char c) { return c && std::strchr(" \t\r\n\v\f\x1a", c); }

// Text made only of blanks gives an empty string; blanks inside the text are kept.
std::wstring Trim(const std::wstring& text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring::npos) return std::wstring();
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Compares one wchar_t at a time through towlower, so which letters fold depends on the C locale.
// The size test comes first because the loop indexes both strings with one counter.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

// Low byte first. Reads two bytes, so the caller keeps at + 1 inside the string, as SplitLines
// does with its even limit.
unsigned Unit16(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void PutUnit16(std::string* out, unsigned unit) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>((unit >> 8) & 0xFF));
}

// compare() clamps the range to the string's size, so a file shorter than the mark simply does not
// match.
bool StartsWith(const std::string& bytes, const char* mark) {
  return bytes.compare(0, std::strlen(mark), mark) == 0;
}

}  // namespace

// The mark decides both the encoding and body_, and SplitLines reads both, so it runs last.
// Without a mark the defaults stand: ANSI, with the text starting at byte 0.
ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes)) {
  if (StartsWith(bytes_, "\xFF\xFE")) {
    encoding_ = Encoding::kUtf16;
    body_ = 2;
  } else if (StartsWith(bytes_, "\xEF\xBB\xBF")) {
    encoding_ = Encoding::kUtf8;
    body_ = 3;
  }
  SplitLines();
}

// Rebuilds lines_ from bytes_. Lines are byte offsets, so this must follow every change to bytes_,
// and line references or indexes taken before are stale afterwards. For example, the ANSI bytes
// "a", CR, LF, "b" give {0, 1, 3} and {3, 4, 4}.
void ProfileDocument::SplitLines() {
  lines_.clear();
  const bool utf16 = encoding_ == Encoding::kUtf16;
  const size_t unit = utf16 ? 2 : 1;
  // An odd trailing byte of a UTF-16 file belongs to no character; it stays in
  // the file but is never parsed.
  const size_t limit = utf16 ? body_ + (bytes_.size() - body_) / 2 * 2 : bytes_.size();
  auto at_unit = [&](size_t at) {
    return utf16 ? Unit16(bytes_, at) : static_cast<unsigned char>(bytes_[at]);
  };
  size_t begin = body_;
  for (size_t at = body_; at < limit; at += unit) {
    unsigned ch = at_unit(at);
    if (ch != '\n' && ch != '\r') continue;
    size_t next = at + unit;
    // CR LF counts as one line end; taken apart, it would add an empty line between every two
    // lines.
    if (ch == '\r' && next < limit && at_unit(next) == '\n') next += unit;
    lines_.push_back({begin, at, next});
    begin = next;
    // The loop's own step adds one unit, which lands exactly on the next line's first character.
    at = next - unit;
  }
  // Only an unterminated rest becomes a line here, so a file that ends in a line break gets no
  // extra empty line, and an empty body gets none at all. Only the last line can therefore have
  // next == end.
  if (begin < limit) lines_.push_back({begin, limit, limit});
}

std::wstring ProfileDocument::DecodeRange(size_t begin, size_t end) const {
  std::wstring out;
  if (encoding_ == Encoding::kUtf16) {
    const size_t units = end > begin ? (end - begin) / 2 : 0;
    if (units == 0) return out;
    out.resize(units);
    // The buffer is sized for one wchar_t per unit, then cut to the count the conversion returns.
    out.resize(kx::detail::Utf16BytesToWide(
        reinterpret_cast<const unsigned char*>(bytes_.data()) + begin, units, false, false, &out[0]));
    return out;
  }
  int length = static_cast<int>(end - begin);
  if (length <= 0) return out;
  const char* data = bytes_.data() + begin;
  bool ascii = true;
  // Pure ASCII bytes widen one to one, which spares such ranges both conversion calls below.
  for (int i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(data[i]) < 0x80;
  if (ascii) return std::wstring(data, data + length);
  const UINT code_page = encoding_ == Encoding::kUtf8 ? CP_UTF8 : CP_ACP;
  // The first call only measures and the second fills. The length is passed explicitly because the
  // range is not null-terminated, so no terminator is counted either.
  int n = MultiByteToWideChar(code_page, 0, data, length, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(code_page, 0, data, length, &out[0], n);
  return out;
}

// The counterpart of DecodeRange for text about to be inserted. It adds no byte-order mark, as the
// result goes into the middle of a file.
std::string ProfileDocument::Encode(const std::wstring& text) const {
  std::string out;
  if (encoding_ == Encoding::kUtf16) {
    for (wchar_t ch : text) {
      unsigned code = static_cast<unsigned>(ch);
      // Where wchar_t has 32 bits, a character above U+FFFF must be split into a surrogate pair.
      // U+1F600 less 0x10000 is 0xF600: its high bits 0x3D give D83D and its low ten bits 0x200
      // give DE00.
      if (code >= 0x10000 && code <= 0x10FFFF) {
        code -= 0x10000;
        PutUnit16(&out, 0xD800 + (code >> 10));
        PutUnit16(&out, 0xDC00 + (code & 0x3FF));
      } else {
        // Values beyond Unicode's range become U+FFFD; the rest fit one unit and are written as
        // they are.
        PutUnit16(&out, code > 0x10FFFF ? 0xFFFD : code);
      }
    }
    return out;
  }
  if (text.empty()) return out;
  const UINT code_page = encoding_ == Encoding::kUtf8 ? CP_UTF8 : CP_ACP;
  int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(code_page, 0, text.data(), length, &out[0], n, nullptr, nullptr);
  return out;
}

// New lines end as the file's first line does (CR LF, LF or CR); CR LF when
// no line is ended yet.
std::string ProfileDocument::LineEnd() const {
  for (const Line& line : lines_) {
    // An unterminated first line is also the last one, so there is no line end to copy.
    if (line.next == line.end) break;
    // These are raw file bytes, already in the document's encoding, and must not go through Encode
    // again.
    return bytes_.substr(line.end, line.next - line.end);
  }
  return Encode(L"\r\n");
}

namespace {

// The rules of the header comment, on one decoded line.
struct TextLine {
  bool blank = true;
  bool section = false;
  std::wstring name;
  bool has_value = false;
};

TextLine ParseText(const std::wstring& text) {
  TextLine out;
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring::npos) return out;
  out.blank = false;
  // One past the last non-blank character, so trailing blanks take no part in the searches below.
  size_t last = text.find_last_not_of(kBlanks) + 1;
  if (text[first] == L'[') {
    // Searching from the right makes "[a]b]" a section named "a]b", while text after the last ']'
    // is ignored: "[a] x" opens "a".
    size_t close = text.rfind(L']', last - 1);
    if (close != std::wstring::npos && close > first) {
      out.section = true;
      out.name = Trim(text.substr(first + 1, close - first - 1));
      return out;
    }
  }
  size_t equals = text.find(L'=', first);
  // npos is the largest size_t, so this one comparison also covers a line without '='.
  out.has_value = equals < last;
  out.name = Trim(text.substr(first, (out.has_value ? equals : last) - first));
  return out;
}

}  // namespace

// Lines of a byte encoding are classified on their bytes where they can be:
// blanks, '[' and '=' are ASCII, and no byte below 0x40 is part of a
// multi-byte character (in the ANSI code pages or UTF-8), so a key's name is
// decoded alone. Header lines, where ']' may be a trail byte, are decoded whole.
ProfileDocument::Parsed ProfileDocument::Parse(const Line& line) const {
  Parsed parsed;
  if (encoding_ != Encoding::kUtf16) {
    size_t first = line.begin;
    while (first < line.end && IsBlankByte(bytes_[first])) ++first;
    if (first == line.end) return parsed;
    if (bytes_[first] != '[') {
      // The first '=' ends the name, so "a=b=c" is key "a". The search starts at the first
      // non-blank byte, and "=x" gives a key with an empty name.
      const void* found = std::memchr(bytes_.data() + first, '=', line.end - first);
      const size_t stop =
          found ? static_cast<size_t>(static_cast<const char*>(found) - bytes_.data()) : line.end;
      parsed.kind = Kind::kKey;
      parsed.name = Trim(DecodeRange(first, stop));
      parsed.has_value = found != nullptr;
      return parsed;
    }
  }
  // Reached by UTF-16 lines and by byte lines starting with '['. One without a closing ']' comes
  // back from ParseText as a key.
  TextLine text = ParseText(DecodeRange(line.begin, line.end));
  if (text.blank) return parsed;
  parsed.kind = text.section ? Kind::kSection : Kind::kKey;
  parsed.name = std::move(text.name);
  parsed.has_value = text.has_value;
  return parsed;
}

// Splits at the first '=' as Parse does, so "a=b=c" has the value "b=c".
std::wstring ProfileDocument::Value(const Line& line) const {
  std::wstring text = DecodeRange(line.begin, line.end);
  size_t equals = text.find(L'=');
  return equals == std::wstring::npos ? std::wstring() : Trim(text.substr(equals + 1));
}

// Expects a trimmed name. Besides a line index it can return kFirstLines or kNone, neither of
// which may be used to index lines_.
size_t ProfileDocument::FindSection(const std::wstring& section) const {
  // The nameless section of the first lines hides any later "[]".
  if (section.empty()) return kFirstLines;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Parsed parsed = Parse(lines_[i]);
    if (parsed.kind == Kind::kSection && SameName(parsed.name, section)) return i;
  }
  return kNone;
}

void ProfileDocument::SectionLines(size_t header, size_t* first, size_t* last) const {
  *first = header == kFirstLines ? 0 : header + 1;
  *last = *first;
  while (*last < lines_.size() && Parse(lines_[*last]).kind != Kind::kSection) ++*last;
}

// Also matches keys without a value, so callers test has_value themselves, and Set can turn a bare
// "key" line into "key=value".
size_t ProfileDocument::FindKey(size_t header, const std::wstring& key) const {
  size_t first, last;
  SectionLines(header, &first, &last);
  for (size_t i = first; i < last; ++i) {
    Parsed parsed = Parse(lines_[i]);
    if (parsed.kind == Kind::kKey && SameName(parsed.name, key)) return i;
  }
  return kNone;
}

bool ProfileDocument::Find(const std::wstring& section, const std::wstring& key,
                           std::wstring* value) const {
  size_t header = FindSection(Trim(section));
  if (header == kNone) return false;
  size_t at = FindKey(header, Trim(key));
  // The first matching line decides: with "a" above "a=1", the key reads as missing.
  if (at == kNone || !Parse(lines_[at]).has_value) return false;
  *value = Value(lines_[at]);
  return true;
}

// Names are appended; what the vector already holds stays. A section that exists but is empty
// returns true and adds nothing.
bool ProfileDocument::ListKeys(const std::wstring& section,
                               std::vector<std::wstring>* names) const {
  size_t header = FindSection(Trim(section));
  if (header == kNone) return false;
  size_t first, last;
  SectionLines(header, &first, &last);
  for (size_t i = first; i < last; ++i) {
    Parsed parsed = Parse(lines_[i]);
    if (parsed.kind != Kind::kKey || !parsed.has_value) continue;
    if (!parsed.name.empty() && parsed.name[0] == L';') continue;  // a comment
    names->push_back(std::move(parsed.name));
  }
  return true;
}

std::vector<std::wstring> ProfileDocument::ListSections() const {
  std::vector<std::wstring> names;
  for (const Line& line : lines_) {
    Parsed parsed = Parse(line);
    if (parsed.kind == Kind::kSection && !parsed.name.empty()) names.push_back(parsed.name);
  }
  return names;
}

// Makes one edit to bytes_: append a section, rewrite a line or insert a line. Each path then
// splits again, since the offsets have moved. The value is written untrimmed, but Value trims it
// when it is read back.
void ProfileDocument::Set(const std::wstring& section_name, const std::wstring& key_name,
                          const std::wstring& value) {
  const std::wstring section = Trim(section_name), key = Trim(key_name);
  const std::string eol = LineEnd();
  size_t header = FindSection(section);
  if (header == kNone) {
    std::string block = Encode(L"[" + section + L"]") + eol + Encode(key + L"=" + value) + eol;
    // An unterminated last line is ended first, or the new header would be glued to it and not be
    // read as a header.
    if (!lines_.empty() && lines_.back().next == lines_.back().end) block = eol + block;
    // Before a stray odd byte of a UTF-16 file, so the new text stays aligned.
    size_t at =
        encoding_ == Encoding::kUtf16 ? body_ + (bytes_.size() - body_) / 2 * 2 : bytes_.size();
    // With a two-byte mark and 9 bytes in all, the insertion point is 2 + 7 / 2 * 2 = 8, just
    // ahead of the odd byte.
    bytes_.insert(at, block);
    SplitLines();
    return;
  }
  size_t at = FindKey(header, key);
  if (at != kNone) {
    const Line& line = lines_[at];
    // Only the content up to line.end is replaced, so the line keeps its own line end. Blanks
    // around the name and the old value go.
    bytes_.replace(line.begin, line.end - line.begin, Encode(Parse(line).name + L"=" + value));
    SplitLines();
    return;
  }
  // A new key goes after the last key with a value (comments and blank lines
  // that end the section stay after it), else right after the header.
  size_t first, last;
  SectionLines(header, &first, &last);
  // Stays at the header, or at kFirstLines, when the section has no key with a value.
  size_t after = header;
  for (size_t i = first; i < last; ++i) {
    Parsed parsed = Parse(lines_[i]);
    if (parsed.kind == Kind::kKey && parsed.has_value &&
        (parsed.name.empty() || parsed.name[0] != L';'))
      after = i;
  }
  const std::string entry = Encode(key + L"=" + value);
  if (after == kFirstLines) {
    // No line to follow, so the entry becomes the first line, behind the byte-order mark and ahead
    // of any comments.
    bytes_.insert(body_, entry + eol);
  } else if (lines_[after].next == lines_[after].end) {  // the last line has no line end yet
    // The line break goes in front here, so the file still ends without one.
    bytes_.insert(lines_[after].next, eol + entry);
  } else {
    bytes_.insert(lines_[after].next, entry + eol);
  }
  SplitLines();
}

// Removes lines [begin_line, end_line) together with their line ends. The guard also keeps
// end_line - 1 from wrapping when the range is empty at 0.
void ProfileDocument::Erase(size_t begin_line, size_t end_line) {
  if (begin_line >= end_line) return;
  const size_t begin = lines_[begin_line].begin;
  bytes_.erase(begin, lines_[end_line - 1].next - begin);
  SplitLines();
}

// Unlike FindKey, this walks all lines and tracks whether the current section matches, so a key
// found only in a second section of the same name is removed too. An empty section name starts
// inside, as the first lines have no header.
void ProfileDocument::DeleteKey(const std::wstring& section_name, const std::wstring& key_name) {
  const std::wstring section = Trim(section_name), key = Trim(key_name);
  // The first matching key of any section of that name.
  bool inside = section.empty();
  for (size_t i = 0; i < lines_.size(); ++i) {
    Parsed parsed = Parse(lines_[i]);
    if (parsed.kind == Kind::kSection) {
      inside = SameName(parsed.name, section);
    } else if (inside && parsed.kind == Kind::kKey && SameName(parsed.name, key)) {
      Erase(i, i + 1);
      // Must stop here: Erase has rebuilt lines_, and only the first match is to go.
      return;
    }
  }
}

void ProfileDocument::DeleteSection(const std::wstring& section_name) {
  const std::wstring section = Trim(section_name);
  // From the end, so the earlier line indexes stay valid.
  for (size_t i = lines_.size(); i-- > 0;) {
    Parsed parsed = Parse(lines_[i]);
    if (parsed.kind != Kind::kSection || !SameName(parsed.name, section)) continue;
    size_t first, last;
    SectionLines(i, &first, &last);
    // Takes the header and its lines up to the next header; lines before i keep their indexes, so
    // the walk can go on.
    Erase(i, last);
  }
  // The loop finds sections by their header, so it removes "[]" sections but not the first lines,
  // which are handled here.
  if (section.empty()) {
    size_t first, last;
    SectionLines(kFirstLines, &first, &last);
    Erase(first, last);
  }
}

}  // namespace detail
}  // namespace kx
