// Layout of the stored code-page tables (internal).
//
// tools/codepage_gen writes one record per code page, each deflated on its
// own, into the generated codepage_table_data.cc; codepage_table_posix.cc
// inflates a record on the first use of its code page. Both sides include this
// header so that they agree on the layout. All numbers are little-endian.
//
//   u16  code page
//   u8   max_char_size (1 or 2)
//   u8   0
//   u16  default bytes of the encoder: a byte, or lead << 8 | trail
//   u16  default character of the decoder (invalid pairs, a lead byte at the end)
//   u8   lead-byte bitmap [32]
//   u8   kept-trail bitmap [32]: trail bytes that an invalid pair does not
//        consume (they start the next character)
//   u16  decoder values, each the difference to the value before it (mod 2^16,
//        the first against 0): 256 single bytes (0 for lead bytes), then 256
//        trail bytes for each lead byte in ascending order
//   u32  number of encoder exceptions, then for each, in ascending order of
//        code point: u16 code point minus the previous one (the first against
//        0), u16 bytes (a byte, lead << 8 | trail, or kNoMapping)
//
// The encoder of a BMP code point is derived from the decoder: the first
// single byte, then the first pair in (lead, trail) order, that decodes to it;
// pairs that decode to the default character of the decoder are skipped. The
// exceptions override that derivation (best-fit mappings, preferred byte
// sequences, characters that have no encoding); code points that neither
// reach have no encoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {
namespace detail {

constexpr uint16_t kNoMapping = 0xFFFF;
constexpr size_t kTableHeaderSize = 8 + 32 + 32;

// One deflated record in the generated data.
struct StoredCodePage {
  uint16_t code_page;
  const unsigned char* data;
  size_t size;
  size_t inflated_size;
};

extern const StoredCodePage kStoredCodePages[];
extern const size_t kStoredCodePageCount;

// The encoder derived from the decoder as described above: encode[c] is the
// byte or lead << 8 | trail that decodes to c, or kNoMapping. `pairs` holds 256
// values for each lead byte of `lead_bitmap`, in ascending order of lead.
inline void DeriveEncoder(const uint16_t single[256], const uint8_t lead_bitmap[32],
                          const uint16_t* pairs, uint16_t unicode_default, uint16_t encode[65536]) {
  for (size_t c = 0; c < 65536; ++c) encode[c] = kNoMapping;
  auto is_lead = [&](unsigned b) { return (lead_bitmap[b >> 3] >> (b & 7)) & 1; };
  for (unsigned b = 0; b < 256; ++b)
    if (!is_lead(b) && encode[single[b]] == kNoMapping)
      encode[single[b]] = static_cast<uint16_t>(b);
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!is_lead(lead)) continue;
    for (unsigned trail = 0; trail < 256; ++trail, ++pairs)
      if (*pairs != unicode_default && encode[*pairs] == kNoMapping)
        encode[*pairs] = static_cast<uint16_t>(lead << 8 | trail);
  }
}

}  // namespace detail
}  // namespace kx
