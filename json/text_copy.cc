// Text copies of the Json values: each copy is preceded by its length (or
// UINT32_MAX for a text too long to say it in 32 bits).
#include "json/text_copy.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Json {
namespace detail {

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
}  // namespace

char* DuplicateText(const char* text) { return CopyPlainText(text, std::strlen(text)); }

char* DuplicateText(const char* text, size_t length) {
  char* copy = CopyPlainText(text, length);
  if (length != 0 && std::memchr(text, 0, length) != nullptr) {
    uint32_t shorter = static_cast<uint32_t>(std::strlen(copy));
    std::memcpy(copy - kPrefix, &shorter, kPrefix);
  }
  return copy;
}

char* CopyPlainText(const char* text, size_t length) {
  char* block = static_cast<char*>(std::malloc(kPrefix + length + 1));
  if (block == nullptr) throw std::bad_alloc();
  uint32_t stored = length < UINT32_MAX ? static_cast<uint32_t>(length) : UINT32_MAX;
  std::memcpy(block, &stored, kPrefix);
  char* copy = block + kPrefix;
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

void ReleaseText(char* text) {
  if (text != nullptr) std::free(text - kPrefix);
}

}  // namespace detail
}  // namespace Json
