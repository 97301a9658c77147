// Shared input handling of the encoder and cipher fuzz targets: inputs are
// copied into heap blocks of exactly their size, so AddressSanitizer sees any
// read past them, and keys are taken from the front of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kxfuzz {

// Consumes the first `size` bytes (zeros when the input is shorter).
inline std::vector<unsigned char> Take(const uint8_t*& data, size_t& size, size_t count) {
  std::vector<unsigned char> bytes(count, 0);
  size_t n = count < size ? count : size;
  if (n > 0) std::memcpy(bytes.data(), data, n);
  data += n;
  size -= n;
  return bytes;
}

// An AES key: a size picked by the first byte (16, 24 or 32) and its bytes.
inline std::vector<unsigned char> TakeAesKey(const uint8_t*& data, size_t& size) {
  static const size_t kSizes[] = {16, 24, 32};
  size_t key_size = size > 0 ? kSizes[data[0] % 3] : 16;
  if (size > 0) {
    ++data;
    --size;
  }
  return Take(data, size, key_size);
}

// The rest of the input as a zero-terminated text in a block of exactly
// size + 1 bytes (an inner zero ends the text early, as for any caller).
inline std::vector<char> Text(const uint8_t* data, size_t size) {
  std::vector<char> text(size + 1, '\0');
  if (size > 0) std::memcpy(text.data(), data, size);
  return text;
}

// Stops the run with a message libFuzzer reports as a crash.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace kxfuzz
