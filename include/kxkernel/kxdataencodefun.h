// KxDataEncodeFun: digests, encodings and block ciphers over byte buffers and
// text, one nested namespace per family.
//
//   KxMD5     MD5 digest as 32 lower-case hexadecimal digits
//   KxBase64  Base64 (standard alphabet, '=' padding, one line)
//   KxDES     single DES in ECB mode, ciphertext as upper-case hexadecimal text
//   KxAES     AES-128/192/256 in ECB mode with zero or PKCS#7 padding, or as
//             hexadecimal text with a length prefix
//   KxURL     percent-encoding of byte strings
//
// DES and AES here are compatibility ciphers: ECB mode (equal blocks give equal
// ciphertext, nothing authenticates the data) and, for DES, a 56-bit key. They
// exist to read and write data that other programs of the family exchange; do
// not use them to protect new secrets. No key is built in: the caller supplies
// every key.
//
// Threads: no function keeps state between calls; any number of threads may
// call them at once. The allocation registry (CKxMemoryManager) is the only
// shared service they touch.
//
// Ownership: every buffer handed out is allocated with new[] and released by
// the caller with delete[]. Only the MD5 text and the Base64 text are
// registered with the allocation registry; the caller unregisters those
// (KX_UNREGISTER) before deleting them. Nothing else is registered.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"

namespace KxDataEncodeFun {

namespace KxMD5 {

// The MD5 digest of the `len` bytes at `data` (zero bytes included) as 32
// lower-case hexadecimal digits and a terminating zero, in a registered buffer
// of 33 wchar_t. `data` may be null when `len` is 0. A negative `len`, or a
// null `data` with a positive `len`, reads nothing and returns nullptr.
KX_API wchar_t* CreateMD5Code(unsigned char* data, int len);

// The digest of the ANSI code page form of `text` (up to its terminator); a
// null `text` digests as the empty text. Characters the code page lacks are
// digested as the conversion's replacement ('?'). Never null.
KX_API wchar_t* CreateMD5Code(wchar_t* text);

}  // namespace KxMD5

namespace KxBase64 {

// Encodes the `len` bytes at `data` and stores in `out` a registered,
// zero-terminated text of 4 * ceil(len / 3) characters, with no line breaks.
// A negative `len` or a null `data` encodes as the empty input. Returns 1.
KX_API int EncodeBase64(unsigned char* data, long len, char*& out);

// Decodes the zero-terminated `text` and stores the bytes in `out` (new[], not
// registered, always at least one byte longer than `outLen`, zero after the
// data for canonical input) and their number in `outLen`. Trailing '=' signs
// are dropped; every complete group of four characters gives three bytes and a
// trailing partial group of 2 or 3 characters gives 1 or 2 bytes (a single
// character gives none), so `outLen` is never negative and nothing outside the
// given text is read. The text is not validated: characters outside the
// alphabet give meaningless bytes. A null `text` decodes as the empty text.
// Returns 1.
KX_API int DecodeBase64(char* text, unsigned char*& out, long& outLen);

}  // namespace KxBase64

namespace KxDES {

// Single DES, ECB. The key is the first 8 bytes of the zero-terminated `key`,
// filled up with zero bytes when shorter (a null `key` is the all-zero key);
// the low bit of each key byte has no effect.
//
// Encrypts the `len` bytes at `data`, the last block filled up with zero
// bytes, and stores in `out` the ciphertext as 16 * ceil(len / 8) upper-case
// hexadecimal wide characters and a terminator (new[], not registered). Any
// length is accepted; a negative `len` or a null `data` encrypts as the empty
// input, giving the empty text. Returns 1.
KX_API int EncodeInfo2HEX(char* key, unsigned char* data, long len, wchar_t*& out);

// Decrypts the hexadecimal text `hex` (either case; its length rounded up to a
// multiple of 4, the missing digits read as 0) and stores in `out` the
// plaintext up to and including its first zero byte (new[], not registered),
// in `outLen` that length. A partial last block is deciphered from the digits
// it has, the rest taken as zero. A null `hex` decrypts as the empty text,
// giving one zero byte. Any length is accepted. Returns 1.
KX_API int DecodeHEX2Info(char* key, wchar_t* hex, unsigned char*& out, long& outLen);

}  // namespace KxDES

namespace KxAES {

// AES in ECB mode. `keyLen` is 16, 24 or 32 and `key` points to that many
// bytes. Every function returns 0 and leaves `out` and `outLen` untouched when
// `keyLen` is another value, `key` is null, `len` is negative or above
// INT_MAX - 16 (the padded length would not fit), or `data` is null with a
// positive `len`.

// Zero padding: the last partial block is filled up with zero bytes (a length
// that is a multiple of 16 gets no padding). `out` holds `outLen` bytes and one
// more zero byte. Returns 1.
KX_API int EncodingByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                            unsigned char*& out, int& outLen);

// Deciphers the len / 16 full blocks (a trailing partial block is ignored and
// counts as zero bytes) and drops every zero byte at the end: plaintext that
// ended in zero bytes loses them. Returns 1.
KX_API int DecodingByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                            unsigned char*& out, int& outLen);

// PKCS#7 padding: 1 to 16 bytes of value p are appended, so `outLen` is
// (len / 16 + 1) * 16. `out` holds one more zero byte. Returns 1.
KX_API int EncodingPKCSByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                                unsigned char*& out, int& outLen);

// Deciphers the len / 16 full blocks and removes p bytes, p being the last
// byte of the deciphered data (a trailing partial block counts as zero bytes).
// Returns 0 and leaves the outputs untouched when p is 0 or larger than `len`
// (wrong key, damaged or truncated input, or `len` 0); the other padding bytes
// are not checked. Returns 1 otherwise.
KX_API int DecodingPKCSByteInfo(int keyLen, unsigned char* key, unsigned char* data, int len,
                                unsigned char*& out, int& outLen);

// Encrypts the zero-terminated `text` (a null `text` as the empty text) with
// zero padding and stores in `out` an 8-character prefix -- the text length in
// lower-case hexadecimal, left-aligned and filled up with '0' (5 gives
// "50000000", 26 gives "1a000000") -- followed by the ciphertext in upper-case
// hexadecimal and a terminator. Returns 1, or 0 for a bad key as above.
KX_API int EncodingHEXInfo(int keyLen, unsigned char* key, char* text, char*& out);

// Reverses EncodingHEXInfo. The prefix is skipped unread; the following pairs
// of characters are ciphertext bytes (a character other than a hexadecimal
// digit counts 0; a last unpaired character is ignored), and their full blocks
// are deciphered into `out`, which has one byte more than the ciphertext and
// is zero after the deciphered blocks. Returns 0 (out untouched) for a text
// shorter than 8 characters, a null `hex` or a bad key; 1 with `out` untouched
// when no ciphertext byte follows the prefix; 1 otherwise.
KX_API int DecodingHEXInfo(int keyLen, unsigned char* key, char* hex, char*& out);

}  // namespace KxAES

namespace KxURL {

// Percent-encodes the bytes of `text`: ASCII letters and digits stay, every
// other byte becomes '%' and two upper-case hexadecimal digits (a space gives
// "%20"). A null `text` gives the empty text.
KX_API CString URLEncode(const char* text);

// Decodes `text`: '%' and two hexadecimal digits (either case) give one byte,
// '+' gives a space, any other byte stands for itself; a '%' not followed by
// two hexadecimal digits is kept as it is. Each decoded byte becomes the
// character of the same code (0x80 to 0xFF give U+0080 to U+00FF); no code
// page is applied. A null `text` gives the empty text.
KX_API CString URLDecode(const char* text);

}  // namespace KxURL

}  // namespace KxDataEncodeFun
