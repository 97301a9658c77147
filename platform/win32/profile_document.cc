// Profile document: line spans, parsing and single-span edits.
#include "profile_document.h"

#include <cstring>
#include <cwctype>

#include "kxkernel/win32/codepage.h"
#include "text/utf_codec.h"

namespace kx {
namespace detail {

namespace {

const wchar_t kBlanks[] = L" \t\r\v\f";

std::wstring Trim(const std::wstring& text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring::npos) return std::wstring();
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

using Kind = ProfileLineKind;

// Classifies one decoded line; `name` is the section or key, `value` the value.
Kind Parse(const std::wstring& line, std::wstring* name, std::wstring* value) {
  size_t first = line.find_first_not_of(kBlanks);
  if (first == std::wstring::npos || line[first] == L';') return Kind::kOther;
  if (line[first] == L'[') {
    size_t close = line.find(L']', first + 1);
    size_t count = close == std::wstring::npos ? std::wstring::npos : close - first - 1;
    *name = Trim(line.substr(first + 1, count));
    return Kind::kSection;
  }
  size_t equals = line.find(L'=', first);
  if (equals == std::wstring::npos) return Kind::kOther;
  *name = Trim(line.substr(first, equals - first));
  *value = Trim(line.substr(equals + 1));
  return Kind::kEntry;
}

unsigned Unit16(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void PutUnit16(std::string* out, unsigned unit) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>((unit >> 8) & 0xFF));
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes)) {
  utf16_ = bytes_.size() >= 2 && static_cast<unsigned char>(bytes_[0]) == 0xFF &&
           static_cast<unsigned char>(bytes_[1]) == 0xFE;
  body_ = utf16_ ? 2 : 0;
  SplitLines();
}

void ProfileDocument::SplitLines() {
  lines_.clear();
  const size_t unit = utf16_ ? 2 : 1;
  // An odd trailing byte of a UTF-16 file belongs to no character; it stays in
  // the file but is never parsed.
  const size_t limit = utf16_ ? body_ + (bytes_.size() - body_) / 2 * 2 : bytes_.size();
  size_t begin = body_;
  for (size_t at = body_; at < limit; at += unit) {
    unsigned ch = utf16_ ? Unit16(bytes_, at) : static_cast<unsigned char>(bytes_[at]);
    if (ch != '\n') continue;
    size_t end = at;
    if (end >= begin + unit) {
      unsigned prev = utf16_ ? Unit16(bytes_, end - unit) : static_cast<unsigned char>(bytes_[end - 1]);
      if (prev == '\r') end -= unit;
    }
    lines_.push_back({begin, end, at + unit});
    begin = at + unit;
  }
  if (begin < limit) lines_.push_back({begin, limit, limit});
}

std::wstring ProfileDocument::Decode(const Line& line) const {
  return DecodeRange(line.begin, line.end);
}

std::wstring ProfileDocument::DecodeRange(size_t begin, size_t end) const {
  std::wstring out;
  if (utf16_) {
    const size_t units = end > begin ? (end - begin) / 2 : 0;
    if (units == 0) return out;
    out.resize(units);
    out.resize(kx::detail::Utf16BytesToWide(
        reinterpret_cast<const unsigned char*>(bytes_.data()) + begin, units, false, false, &out[0]));
    return out;
  }
  int length = static_cast<int>(end - begin);
  if (length <= 0) return out;
  const char* data = bytes_.data() + begin;
  bool ascii = true;
  for (int i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(data[i]) < 0x80;
  if (ascii) return std::wstring(data, data + length);
  int n = MultiByteToWideChar(CP_ACP, 0, data, length, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, data, length, &out[0], n);
  return out;
}

std::string ProfileDocument::Encode(const std::wstring& text) const {
  std::string out;
  if (utf16_) {
    for (wchar_t ch : text) {
      unsigned code = static_cast<unsigned>(ch);
      if (code >= 0x10000 && code <= 0x10FFFF) {
        code -= 0x10000;
        PutUnit16(&out, 0xD800 + (code >> 10));
        PutUnit16(&out, 0xDC00 + (code & 0x3FF));
      } else {
        PutUnit16(&out, code > 0x10FFFF ? 0xFFFD : code);
      }
    }
    return out;
  }
  if (text.empty()) return out;
  int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text.data(), length, &out[0], n, nullptr, nullptr);
  return out;
}

// New lines end as the file's first line does; CR LF when there is none yet.
std::string ProfileDocument::LineEnd() const {
  bool crlf = true;
  for (const Line& line : lines_) {
    if (line.next == line.end) break;
    crlf = line.next - line.end == (utf16_ ? 4u : 2u);
    break;
  }
  return Encode(crlf ? L"\r\n" : L"\n");
}

// ANSI lines are classified on their bytes: the syntax characters (blanks, ';',
// '[', '=') are ASCII, and '=' (0x3D) is never part of a multi-byte character
// in an ANSI code page (trail bytes start at 0x40), so only an entry's name
// is decoded, and its value only when the name matches (*value_begin then
// marks it). Section lines, where ']' may be a trail byte, are decoded whole.
ProfileLineKind ProfileDocument::Classify(const Line& line, std::wstring* name,
                                          std::wstring* value, size_t* value_begin) const {
  if (utf16_) return Parse(Decode(line), name, value);
  size_t first = line.begin;
  while (first < line.end && std::strchr(" \t\r\v\f", bytes_[first]) && bytes_[first]) ++first;
  if (first == line.end || bytes_[first] == ';') return Kind::kOther;
  if (bytes_[first] == '[') return Parse(Decode(line), name, value);
  const void* found = std::memchr(bytes_.data() + first, '=', line.end - first);
  if (!found) return Kind::kOther;
  const size_t equals = static_cast<size_t>(static_cast<const char*>(found) - bytes_.data());
  *name = Trim(DecodeRange(first, equals));
  *value_begin = equals + 1;
  return Kind::kEntry;
}

ProfileDocument::Place ProfileDocument::Locate(const std::wstring& section,
                                               const std::wstring& key,
                                               std::wstring* value) const {
  Place place;
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::wstring name, text;
    size_t value_begin = 0;
    Kind kind = Classify(lines_[i], &name, &text, &value_begin);
    if (kind == Kind::kSection) {
      if (inside) break;  // the first matching section has ended
      if (SameName(name, section)) {
        inside = true;
        place.header = i;
      }
    } else if (kind == Kind::kEntry && inside) {
      place.last_entry = i;
      if (SameName(name, key)) {
        place.key = i;
        if (value) *value = value_begin ? Trim(DecodeRange(value_begin, lines_[i].end)) : text;
        break;
      }
    }
  }
  return place;
}

bool ProfileDocument::Find(const std::wstring& section, const std::wstring& key,
                           std::wstring* value) const {
  return Locate(section, key, value).key != kNone;
}

void ProfileDocument::Set(const std::wstring& section, const std::wstring& key,
                          const std::wstring& value) {
  Place place = Locate(section, key, nullptr);
  const std::string entry = Encode(key + L"=" + value);
  const std::string eol = LineEnd();
  if (place.key != kNone) {
    const Line& line = lines_[place.key];
    bytes_.replace(line.begin, line.end - line.begin, entry);
  } else if (place.header != kNone) {
    const Line& after = lines_[place.last_entry != kNone ? place.last_entry : place.header];
    if (after.next == after.end)  // the last line of the file has no line end yet
      bytes_.insert(after.next, eol + entry);
    else
      bytes_.insert(after.next, entry + eol);
  } else {
    std::string block = Encode(L"[" + section + L"]") + eol + entry + eol;
    if (!lines_.empty() && lines_.back().next == lines_.back().end) block = eol + block;
    // Before a stray odd byte of a UTF-16 file, so the new text stays aligned.
    size_t at = utf16_ ? body_ + (bytes_.size() - body_) / 2 * 2 : bytes_.size();
    bytes_.insert(at, block);
  }
  SplitLines();
}

}  // namespace detail
}  // namespace kx
