// gzip buffers: one-call compression of a memory buffer into the gzip format
// (RFC 1952: header, deflate data, CRC-32 and length trailer) and back, into
// a buffer the caller provides. Nothing is allocated for the caller. The
// functions share no state and may run on several threads at once.
#pragma once

#include "kxkernel/export.h"

namespace KxKernel {
namespace Fun {

// Compresses `data_length` bytes at `data` into `output` (zlib's default
// level, 15-bit window, gzip wrapper). `*output_length` holds the capacity of
// `output` on entry and the compressed length on success.
// Returns 0 on success; -1 for no data (null or length 0), a zlib failure or
// an output buffer that filled while the stream was being finished; or, when
// the output filled before all input was taken, the number of input bytes not
// taken (a positive count, at most INT_MAX). On every result but 0 the length
// is unchanged and `output` holds whatever was written.
KX_API int gzcompress(unsigned char* data, unsigned long data_length, unsigned char* output,
                      unsigned long* output_length);

// Decompresses the gzip data at `data` into `output`: member after member
// (concatenated files and parallel compressors write several) while the input
// left after a member opens another (bytes 1F 8B); anything else after a
// member is ignored. `*output_length` holds the capacity of `output` on entry
// and the decompressed length on return. Decoding stops at the end of the
// last member, at the capacity, or at the end of the given input, whichever
// comes first; the two last are not errors, so a truncated input or a short
// buffer give 0 with the bytes produced so far (compare the length with the
// size you expect). A capacity of 0 reads nothing. Returns -1 for data that
// is not gzip (a zlib-format or raw deflate stream included) or is damaged,
// a damaged later member included, with the length unchanged.
KX_API int gzdecompress(unsigned char* data, unsigned long data_length, unsigned char* output,
                        unsigned long* output_length);

}  // namespace Fun
}  // namespace KxKernel
