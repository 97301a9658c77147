// Entry names of the zip kit: how they are written, read back, and turned
// into a path below an extraction folder.
#pragma once

#include <cstdint>
#include <string>

namespace kx {
namespace zipkit {

// Host systems of the "version made by" field whose names are UTF-8 bytes.
constexpr unsigned kHostMsDos = 0, kHostUnix = 3, kHostMacintosh = 7, kHostOsX = 19;
constexpr uint16_t kFlagEncrypted = 0x0001, kFlagUtf8Name = 0x0800;

// How a written name is stored.
enum class NameForm {
  kOem,   // OEM code page text: the code page holds the name exactly
  kUtf8,  // UTF-8, marked with the UTF-8 flag
  // The system's own bytes of a name that is not UTF-8 (its raw bytes kept
  // as U+DC80..U+DCFF): no UTF-8 can hold them, so the entry is marked as
  // made on Unix, whose names are bytes, and readers take them as they are.
  kSystemBytes,
};
// Name bytes to store, with '/' separators ('\' becomes '/'), and their form.
std::string EncodeEntryName(const wchar_t* name, NameForm* form);
// Whether a stored name is UTF-8: made on Unix, Mac OS or OS X, or flagged.
bool IsUtf8Name(uint16_t version_made_by, uint16_t flag);
// Stored bytes to the name the managers see ('\' separators). The name ends
// at a NUL byte if it holds one. Bytes of a UTF-8 name that are not UTF-8
// are kept as U+DC80..U+DCFF, so that they reach the file system unchanged.
std::wstring DecodeEntryName(const std::string& raw, bool utf8);

// The path below the target folder for a decoded name: a drive part ("C:"),
// leading separators and "." components are dropped, doubled separators
// merged. Sets *is_folder for a name that ends in a separator. Returns false
// for a name with a ".." component, which would lead outside the folder.
bool RelativeExtractPath(const std::wstring& name, std::wstring* relative, bool* is_folder);

}  // namespace zipkit
}  // namespace kx
