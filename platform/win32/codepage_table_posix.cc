/*
 * Turns the stored, deflated record of a code page into flat tables that the conversion loops can
 * index directly. TableFor looks in a process-wide map; on a miss, Load finds the record and
 * Unpack inflates and checks it. A code page without a record, or with one that fails a check,
 * gives null, and that result is remembered too.
 */
#include "codepage_table_posix.h"

#include <zlib.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "codepage_table_format.h"

namespace kx {
namespace detail {

namespace {

// The length sits above the low 16 bits, so 0 can mean no encoding: 0x41 becomes 0x10041, 0x8140
// becomes 0x28140, and byte 0 becomes 0x10000.
uint32_t Encoded(uint16_t code) {
  if (code == kNoMapping) return 0;
  return code > 0xFF ? (2u << 16 | code) : (1u << 16 | code);
}

class RecordReader {
 public:
  explicit RecordReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  bool Has(size_t n) const { return bytes_.size() - pos_ >= n; }
  // Does no range check; Unpack calls Has for a whole section before reading it.
  const unsigned char* Take(size_t n) {
    const unsigned char* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint16_t U16() {
    const unsigned char* p = Take(2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t pos_ = 0;
};

std::unique_ptr<CodePageTable> Unpack(const StoredCodePage& stored) {
  std::vector<unsigned char> raw(stored.inflated_size);
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, stored.data, static_cast<uLong>(stored.size)) != Z_OK ||
      size != raw.size())
    return nullptr;
  RecordReader in(raw);
  if (!in.Has(kTableHeaderSize) || in.U16() != stored.code_page) return nullptr;
  auto table = std::make_unique<CodePageTable>();
  table->single_byte = *in.Take(1) == 1;
  in.Take(1);
  table->default_bytes = Encoded(in.U16());
  const uint16_t unicode_default = in.U16();
  table->default_char = unicode_default;
  const unsigned char* lead_bitmap = in.Take(32);
  const unsigned char* kept_bitmap = in.Take(32);
  auto bit = [](const unsigned char* bitmap, unsigned b) {
    return (bitmap[b >> 3] >> (b & 7)) & 1;
  };

  unsigned leads = 0;
  for (unsigned b = 0; b < 256; ++b) leads += bit(lead_bitmap, b);
  // The final 4 bytes are the exception count, read further down without another check.
  if (!in.Has(2 * (256 + 256 * static_cast<size_t>(leads)) + 4)) return nullptr;
  uint16_t single[256];
  std::vector<uint16_t> pairs(256 * static_cast<size_t>(leads));
  uint16_t value = 0;
  // The running value carries over from the single bytes into the pairs, so both loops must run in
  // this order. Differences 5 and 0xFFFE decode to 5 and 3.
  for (uint16_t& v : single) v = value = static_cast<uint16_t>(value + in.U16());
  for (uint16_t& v : pairs) v = value = static_cast<uint16_t>(value + in.U16());

  for (unsigned b = 0; b < 256; ++b)
    table->single[b] = bit(lead_bitmap, b) ? CodePageTable::kLead : single[b];
  for (unsigned b = 0; b < 256; ++b) table->keep_trail[b] = bit(kept_bitmap, b);
  const uint16_t* row = pairs.data();
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!bit(lead_bitmap, lead)) continue;
    for (unsigned trail = 0; trail < 256; ++trail, ++row) table->pair[lead << 8 | trail] = *row;
  }

  std::vector<uint16_t> encode(65536);
  DeriveEncoder(single, lead_bitmap, pairs.data(), unicode_default, encode.data());
  uint32_t exceptions = in.U32();
  if (!in.Has(4 * static_cast<size_t>(exceptions))) return nullptr;
  uint32_t cp = 0;
  for (uint32_t i = 0; i < exceptions; ++i) {
    // The sum is 32 bits wide, so running past 0xFFFF is caught below instead of wrapping to a
    // wrong entry.
    cp += in.U16();
    uint16_t code = in.U16();
    if (cp > 0xFFFF) return nullptr;
    encode[cp] = code;
  }
  if (!in.AtEnd()) return nullptr;
  for (size_t c = 0; c < 65536; ++c) table->encode[c] = Encoded(encode[c]);
  // Both directions must map ASCII to itself, because the encoder and decoder loops each skip the
  // table on this flag.
  table->ascii = true;
  for (uint32_t c = 0; c < 0x80; ++c)
    if (table->single[c] != c || table->encode[c] != (1u << 16 | c)) table->ascii = false;
  return table;
}

std::unique_ptr<CodePageTable> Load(UINT code_page) {
  for (size_t i = 0; i < kStoredCodePageCount; ++i)
    if (kStoredCodePages[i].code_page == code_page) return Unpack(kStoredCodePages[i]);
  return nullptr;
}

}  // namespace

const CodePageTable* TableFor(UINT code_page) {
  static std::mutex* mutex = new std::mutex;
  // Never freed, since threads keep the returned pointers; the map can grow without moving a
  // table.
  static auto* tables = new std::map<UINT, std::unique_ptr<CodePageTable>>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = tables->find(code_page);
  if (it == tables->end()) it = tables->emplace(code_page, Load(code_page)).first;
  return it->second.get();
}

}  // namespace detail
}  // namespace kx
