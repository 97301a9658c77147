#include "source/all_or_nothing_append.h"

namespace kx {
namespace detail {

void AppendAllOrNothing(CFile& file, const char* bytes, size_t size) {
  const ULONGLONG before = file.SeekToEnd();
  try {
    // CFile::Write takes a UINT count; very long texts go in parts.
    constexpr size_t kPart = size_t{1} << 30;
    for (size_t done = 0; done < size;) {
      size_t part = size - done < kPart ? size - done : kPart;
      file.Write(bytes + done, static_cast<UINT>(part));
      done += part;
    }
  } catch (CFileException* write_error) {
    try {
      file.SetLength(before);
    } catch (CException* e) {
      e->Delete();  // a device that cannot be cut (/dev/full): the write's error counts
    }
    throw write_error;
  }
}

}  // namespace detail
}  // namespace kx
