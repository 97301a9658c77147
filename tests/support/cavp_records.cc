/*
 * Parses text files of "name = value" lines into records and converts their hexadecimal values to
 * bytes and back. The reader gathers fields into one current record, which a blank line, a section
 * header or the end of the file closes. Lookups and conversions throw on a missing field or
 * malformed digits, so bad test data fails loudly.
 */
#include "support/cavp_records.h"

#include <fstream>
#include <stdexcept>

namespace kxtest {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

const std::string& CavpRecord::Get(const std::string& name) const {
  auto it = fields.find(name);
  if (it == fields.end())
    throw std::runtime_error(file + ":" + std::to_string(line) + " lacks " + name);
  return it->second;
}

std::vector<CavpRecord> ReadCavpFile(const std::string& path) {
  std::vector<CavpRecord> records;
  std::ifstream in(path);
  // Without a slash, `find_last_of` gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::string section, raw;
  CavpRecord current;
  int number = 0;
  // Empty records are dropped, so runs of blank lines and bare headers add nothing.
  auto flush = [&] {
    if (!current.fields.empty()) records.push_back(current);
    current = CavpRecord();
  };
  while (std::getline(in, raw)) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      // For "[ENCRYPT]" the bracket is found at 8, so 7 characters are taken from position 1.
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first field stamps the record with its origin.
    if (current.fields.empty()) {
      current.file = base;
      current.section = section;
      current.line = number;
    }
    current.fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  // The last record may have no blank line after it.
  flush();
  return records;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error(std::string("not a hexadecimal digit: ") + c);
  };
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hexadecimal length: " + hex);
  std::vector<unsigned char> bytes(hex.size() / 2);
  // Each pair gives one byte, high digit first: "a3" becomes 10 * 16 + 3 = 163.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
  return bytes;
}

std::string ToHex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

}  // namespace kxtest
