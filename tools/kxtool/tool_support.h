// Helpers the kxtool commands share: text between the command line (UTF-8)
// and the library (wide), paths in the library's form, whole-file and
// standard-input reads, and the scratch folders of the tour steps.
//
// Nothing here keeps state between calls. Every conversion releases the
// library's buffer (and takes it out of the allocation registry) before it
// returns, so callers hold plain values only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "kxkernel/kxkernel.h"

namespace kxtool {

// UTF-8 text (command-line arguments, file content) as a CString.
CString FromUtf8(const std::string& text);

// Wide text as UTF-8 bytes; a null pointer gives the empty text.
std::string ToUtf8(const wchar_t* text);

// A system path ('/', UTF-8) in the library's form ('\' separators).
CString LibraryPath(const std::string& system_path);
// The same for a path of std::filesystem, whose native form is wide on Windows.
CString LibraryPath(const std::filesystem::path& path);

// The whole content of a file; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* bytes);

// Writes `size` bytes as the whole content of a file; false when the file
// cannot be created or a write (or the closing) fails.
bool WriteFile(const std::string& path, const void* data, size_t size);

// Everything left on standard input.
std::string ReadStdin();

// " E4 B8 AD ...": each byte of a zero-terminated text as two upper-case hex
// digits, each preceded by a space.
std::string HexBytes(const char* text);

// A fresh folder under the system's temporary folder, named PREFIX followed
// by a random number, removed with its content when the object goes. Tour
// steps write their files here, so nothing of the user's is touched.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kxtool
