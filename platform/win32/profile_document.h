// The text of a profile (INI) file as lines of raw bytes (internal).
//
// A document keeps the file's bytes untouched and knows where each line starts
// and ends, so an edit replaces or inserts exactly one span and every other
// byte survives. Lines are decoded only to be parsed: from UTF-16LE when the
// file starts with FF FE, else from the ANSI code page. Names compare without
// regard to case; the first matching section, and in it the first matching
// key, is the one that counts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kx {
namespace detail {

enum class ProfileLineKind { kOther, kSection, kEntry };

class ProfileDocument {
 public:
  explicit ProfileDocument(std::string bytes);

  // The trimmed value of `key` in `section`; false when either is missing.
  bool Find(const std::wstring& section, const std::wstring& key, std::wstring* value) const;
  // Sets `key` in `section` to `value`, adding the entry or the section.
  void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);

  const std::string& bytes() const { return bytes_; }
  bool is_utf16() const { return utf16_; }

 private:
  struct Line {
    size_t begin;  // first byte of the line
    size_t end;    // end of the content (before CR LF or LF)
    size_t next;   // first byte of the next line (== end when unterminated)
  };
  // Where a section's entries are: its header line, its matching key line (or
  // npos), and the line after which a new key belongs.
  struct Place {
    size_t header = kNone;
    size_t key = kNone;
    size_t last_entry = kNone;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void SplitLines();
  std::wstring Decode(const Line& line) const;
  std::wstring DecodeRange(size_t begin, size_t end) const;
  // What a line is, with its name and its value (or where the value's bytes
  // start, when only the name was decoded).
  ProfileLineKind Classify(const Line& line, std::wstring* name, std::wstring* value,
                size_t* value_begin) const;
  std::string Encode(const std::wstring& text) const;
  std::string LineEnd() const;
  Place Locate(const std::wstring& section, const std::wstring& key,
               std::wstring* value) const;

  std::string bytes_;
  bool utf16_ = false;
  size_t body_ = 0;  // first byte after the byte-order mark
  std::vector<Line> lines_;
};

}  // namespace detail
}  // namespace kx
