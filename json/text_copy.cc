// Text copies of the Json values.
#include "json/text_copy.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Json {
namespace detail {

char* DuplicateText(const char* text) { return DuplicateText(text, std::strlen(text)); }

char* DuplicateText(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) throw std::bad_alloc();
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

void ReleaseText(char* text) { std::free(text); }

}  // namespace detail
}  // namespace Json
