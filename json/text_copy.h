// Private copies of zero-terminated texts for the Json values (strings,
// fastStringValue texts, member names, comments). Every copy is released with
// ReleaseText; a failed allocation throws std::bad_alloc. A copy knows its
// length (up to its first zero byte), so that the writers need not count it,
// and whether it lies in an allocation of its own or in a reader's arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Json {

struct ContainerArena;
class ArenaLeaves;

namespace detail {

// A copy of the zero-terminated `text`.
char* DuplicateText(const char* text);
// A copy of `length` bytes of `text`, followed by a terminator.
char* DuplicateText(const char* text, size_t length);
// As DuplicateText, for `length` bytes that hold no zero byte.
char* CopyPlainText(const char* text, size_t length);
// As CopyPlainText, in `arena` (of at most 2 GiB), which the copy holds until
// it is released; nullptr when the arena has no room left for
// ArenaTextBytes(length).
char* CopyPlainTextInto(ContainerArena& arena, const char* text, size_t length);
// The bytes of the arena a copy of `length` bytes takes.
constexpr size_t ArenaTextBytes(size_t length) { return 2 * sizeof(uint32_t) + length + 1; }
// Releases a copy made above; nullptr is ignored.
void ReleaseText(char* text);
// As ReleaseText, a copy in an arena leaving it through `leaves`.
void ReleaseText(char* text, ArenaLeaves& leaves);

// The field before each copy: its length, or kUnknownLength; kInArena for
// a copy in an arena.
constexpr uint32_t kInArena = uint32_t(1) << 31;
constexpr uint32_t kUnknownLength = kInArena - 1;

// The length of a copy made above (the bytes before its first zero byte).
inline size_t CopiedTextLength(const char* copy) {
  uint32_t field;
  std::memcpy(&field, copy - sizeof field, sizeof field);
  const uint32_t length = field & kUnknownLength;
  return length != kUnknownLength ? length : std::strlen(copy);
}

}  // namespace detail
}  // namespace Json
