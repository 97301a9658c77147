// Readers for the known-answer files under KX_TESTDATA_DIR: the NIST CAVP
// response files (.rsp: "KEY = ..." records grouped under [ENCRYPT] and
// [DECRYPT]) and hexadecimal helpers for their values.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kxtest {

struct CavpRecord {
  std::string file;                           // base name, for failure messages
  std::string section;                        // "ENCRYPT" or "DECRYPT"
  int line = 0;                               // line of the record's first field
  std::map<std::string, std::string> fields;  // "KEY" -> "00ff...", upper-case names

  const std::string& Get(const std::string& name) const;
};

// Every record of `path`, in file order. An unreadable file gives none.
std::vector<CavpRecord> ReadCavpFile(const std::string& path);

std::vector<unsigned char> FromHex(const std::string& hex);
std::string ToHex(const unsigned char* bytes, size_t size);  // lower case
inline std::string ToHex(const std::vector<unsigned char>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

}  // namespace kxtest
