// Lookup tables for single- and double-byte code pages (internal).
//
// Code pages whose every character is one byte, or a lead byte and one trail
// byte (1252, 936, 932, 949, 950, ...), are converted through tables built once
// from glibc iconv on first use; that is several times faster than calling iconv
// for each run of text. Code pages with longer sequences (GB18030, EUC-JP) have
// no table and keep going through iconv.
#pragma once

#include <cstdint>

#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

struct CodePageTable {
  static constexpr uint32_t kInvalid = 0xFFFFFFFFu;
  static constexpr uint32_t kLead = 0xFFFFFFFEu;
  // Byte -> character, kInvalid, or kLead for a lead byte.
  uint32_t single[256];
  // (lead << 8 | trail) -> character or kInvalid; only rows of lead bytes are used.
  uint32_t pair[65536];
  // BMP character -> bytes: 0 when unmappable, else (1 << 16 | byte) or
  // (2 << 16 | lead << 8 | trail).
  uint32_t encode[65536];
};

// The table of a code page, or null when it has none. Thread-safe; tables live
// until the process ends.
const CodePageTable* TableFor(UINT code_page);

}  // namespace detail
}  // namespace kx
