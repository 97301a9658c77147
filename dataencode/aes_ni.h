// The AES rounds on the processor's AES instructions. Internal; KAES chooses
// between these and its portable code.
#pragma once

#include <cstddef>

namespace kxdataencode {

// True when the processor has the AES and SSE4.1 instructions; checked once.
bool AesNiAvailable();

// ECB over `blocks` 16-byte blocks with `rounds` rounds. `keys` holds rounds+1
// round keys of 16 bytes: the encryption schedule, or the equivalent inverse
// cipher's schedule for decryption. Only to be called when AesNiAvailable().
void AesNiEncryptBlocks(const unsigned char* keys, int rounds, const unsigned char* in,
                        unsigned char* out, size_t blocks);
void AesNiDecryptBlocks(const unsigned char* keys, int rounds, const unsigned char* in,
                        unsigned char* out, size_t blocks);

}  // namespace kxdataencode
