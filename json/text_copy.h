// Private copies of zero-terminated texts for the Json values (strings,
// fastStringValue texts, member names, comments). Every copy is released with
// ReleaseText; a failed allocation throws std::bad_alloc. A copy knows its
// length (up to its first zero byte), so that the writers need not count it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Json {
namespace detail {

// A copy of the zero-terminated `text`.
char* DuplicateText(const char* text);
// A copy of `length` bytes of `text`, followed by a terminator.
char* DuplicateText(const char* text, size_t length);
// As DuplicateText, for `length` bytes that hold no zero byte.
char* CopyPlainText(const char* text, size_t length);
// Releases a copy made above; nullptr is ignored.
void ReleaseText(char* text);

// The length of a copy made above (the bytes before its first zero byte).
inline size_t CopiedTextLength(const char* copy) {
  uint32_t length;
  std::memcpy(&length, copy - sizeof length, sizeof length);
  return length != UINT32_MAX ? length : std::strlen(copy);
}

}  // namespace detail
}  // namespace Json
