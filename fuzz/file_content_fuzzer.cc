// The two text-file readers over arbitrary file content: mark detection, the
// UTF-8 test and the UTF-16/UTF-32 decoders. Each input is written to a
// scratch file and read back with both readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "kxkernel/kxkernel.h"

namespace {

struct Scratch {
  std::filesystem::path path;
  CString library_path;
  Scratch() {
    path = std::filesystem::temp_directory_path() /
           ("kxfuzz-file-content-" + std::to_string(std::random_device()()));
    std::wstring wide;
    for (char c : path.string()) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    library_path = CString(wide);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  {
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CString one, more;
  if (KxKernel::Fun::File2CString(scratch.library_path, one) != 1) std::abort();
  if (KxKernel::Fun::File2CStringMore(scratch.library_path, more) != 1) std::abort();
  // No reading yields more characters than the file has bytes, and the text
  // ends at its first zero character.
  for (const CString* text : {&one, &more}) {
    if (static_cast<size_t>(text->GetLength()) > size) std::abort();
    if (std::wcslen(text->GetString()) != static_cast<size_t>(text->GetLength())) std::abort();
  }
  return 0;
}
