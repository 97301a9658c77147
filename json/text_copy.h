// Private copies of zero-terminated texts for the Json values (strings,
// fastStringValue texts, member names, comments). Every copy is released with
// ReleaseText; a failed allocation throws std::bad_alloc.
#pragma once

#include <cstddef>

namespace Json {
namespace detail {

// A copy of the zero-terminated `text`.
char* DuplicateText(const char* text);
// A copy of `length` bytes of `text`, followed by a terminator.
char* DuplicateText(const char* text, size_t length);
// Releases a copy made above; nullptr is ignored.
void ReleaseText(char* text);

}  // namespace detail
}  // namespace Json
