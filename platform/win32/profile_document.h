// The text of a profile (INI) file as lines of raw bytes (internal).
//
// A document keeps the file's bytes untouched and knows where each line starts
// and ends, so an edit replaces, inserts or removes exactly one span and every
// other byte survives. Lines are decoded only to be parsed: from UTF-16LE when
// the file starts with FF FE, from UTF-8 after EF BB BF, else from the ANSI
// code page; edits are encoded the same way.
//
// The rules are Windows' rules:
// - CR LF, LF and CR alone end a line; blanks (space, tab, CR, LF, VT, FF and
//   Ctrl-Z) around a line, a name or a value do not count.
// - A line "[name]" opens a section named by what lies between the '[' and the
//   last ']' of the line; a line "[name" without ']' is no header. Lines
//   before the first header form a section without name.
// - Any other line is a key: its name is what precedes the first '=', its
//   value what follows it; a line without '=' is a key without value, which
//   reads as missing. A key whose name starts with ';' is a comment: it is
//   found by its name but never listed.
// - Names compare without regard to case, after the caller's names are
//   trimmed; the first matching section, and in it the first matching key, is
//   the one that counts (a second section of the same name is never searched).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kx {
namespace detail {

class ProfileDocument {
 public:
  explicit ProfileDocument(std::string bytes);

  // The trimmed value of `key` in `section`; false when either is missing or
  // the key has no value (*value is then untouched).
  bool Find(const std::wstring& section, const std::wstring& key, std::wstring* value) const;
  // The names of the keys with a value of `section`, comments left out, in
  // file order; false when the section is missing.
  bool ListKeys(const std::wstring& section, std::vector<std::wstring>* names) const;
  // The names of the sections that have one, in file order, repeated ones
  // included.
  std::vector<std::wstring> ListSections() const;

  // Sets `key` in `section` to `value`. An existing key keeps the file's
  // spelling of its name; a new key goes after the last key of the section, a
  // new section at the end of the file.
  void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  // Removes the line of the first matching key; nothing when it is missing.
  void DeleteKey(const std::wstring& section, const std::wstring& key);
  // Removes every section of that name with all its lines.
  void DeleteSection(const std::wstring& section);

  const std::string& bytes() const { return bytes_; }

 private:
  enum class Encoding { kAnsi, kUtf8, kUtf16 };
  enum class Kind { kBlank, kSection, kKey };
  struct Line {
    size_t begin;  // first byte of the line
    size_t end;    // end of the content (before its line end)
    size_t next;   // first byte of the next line (== end when unterminated)
  };
  // One line as the rules see it. A key's value is decoded only on request.
  struct Parsed {
    Kind kind = Kind::kBlank;
    std::wstring name;
    bool has_value = false;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void SplitLines();
  std::wstring DecodeRange(size_t begin, size_t end) const;
  std::string Encode(const std::wstring& text) const;
  std::string LineEnd() const;
  Parsed Parse(const Line& line) const;
  std::wstring Value(const Line& line) const;
  // The line index of the first header matching `section` (kNone when there is
  // none; the nameless section of the first lines has no header and is
  // reported as the index before its first line, kFirstLines).
  size_t FindSection(const std::wstring& section) const;
  // The lines of the section whose header is at `header`: [first, last).
  void SectionLines(size_t header, size_t* first, size_t* last) const;
  // The line of the first key named `key` in the section at `header`, or kNone.
  size_t FindKey(size_t header, const std::wstring& key) const;
  void Erase(size_t begin_line, size_t end_line);

  static constexpr size_t kFirstLines = static_cast<size_t>(-2);

  std::string bytes_;
  Encoding encoding_ = Encoding::kAnsi;
  size_t body_ = 0;  // first byte after the byte-order mark
  std::vector<Line> lines_;
};

}  // namespace detail
}  // namespace kx
