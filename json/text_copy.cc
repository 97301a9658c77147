// Text copies of the Json values. Each copy is preceded by a 32-bit field:
// its length (kUnknownLength for a text too long to say it in 31 bits), and
// the kInArena bit for a copy in a reader's arena, which has the distance of
// the field from the start of its arena in the 32 bits before.
#include "json/text_copy.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "json/object_values.h"

namespace Json {
namespace detail {

namespace {
constexpr size_t kField = sizeof(uint32_t);

// Writes the field at `block` and the text after it; returns the copy.
char* FillCopy(char* block, uint32_t inArena, const char* text, size_t length) {
  uint32_t field = (length < kUnknownLength ? static_cast<uint32_t>(length) : kUnknownLength) |
                   inArena;
  std::memcpy(block, &field, kField);
  char* copy = block + kField;
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}
}  // namespace

char* DuplicateText(const char* text) { return CopyPlainText(text, std::strlen(text)); }

char* DuplicateText(const char* text, size_t length) {
  char* copy = CopyPlainText(text, length);
  if (length != 0 && std::memchr(text, 0, length) != nullptr) {
    uint32_t shorter = static_cast<uint32_t>(std::strlen(copy));
    std::memcpy(copy - kField, &shorter, kField);
  }
  return copy;
}

char* CopyPlainText(const char* text, size_t length) {
  char* block = static_cast<char*>(std::malloc(kField + length + 1));
  if (block == nullptr) throw std::bad_alloc();
  return FillCopy(block, 0, text, length);
}

char* CopyPlainTextInto(ContainerArena& arena, const char* text, size_t length) {
  static_assert(ArenaTextBytes(0) == 2 * kField + 1, "the arena's layout");
  char* block = static_cast<char*>(arena.take(ArenaTextBytes(length)));
  if (block == nullptr) return nullptr;
  const uint32_t distance =
      static_cast<uint32_t>(block + kField - reinterpret_cast<char*>(&arena));
  std::memcpy(block, &distance, kField);
  return FillCopy(block + kField, kInArena, text, length);
}

namespace {
// The arena `text` lies in; nullptr for a copy of its own, which is released.
ContainerArena* FreeUnlessInArena(char* text) {
  char* field = text - kField;
  uint32_t value;
  std::memcpy(&value, field, kField);
  if ((value & kInArena) == 0) {
    std::free(field);
    return nullptr;
  }
  uint32_t distance;
  std::memcpy(&distance, field - kField, kField);
  return reinterpret_cast<ContainerArena*>(field - distance);
}
}  // namespace

void ReleaseText(char* text) {
  if (text == nullptr) return;
  if (ContainerArena* arena = FreeUnlessInArena(text)) arena->leave();
}

void ReleaseText(char* text, ArenaLeaves& leaves) {
  if (text == nullptr) return;
  if (ContainerArena* arena = FreeUnlessInArena(text)) leaves.leave(arena);
}

}  // namespace detail
}  // namespace Json
