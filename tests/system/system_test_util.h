// Small helpers of the system-utility tests: a scratch folder, file bytes,
// library paths and the INI peer script.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kxkernel/afx/cstring.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"
#include "support/utf8_text.h"
#include "support/wine.h"

namespace systest {

// A scratch folder named after the system-utility tests, with its paths as
// strings.
class ScratchDir {
 public:
  // The system path of a file in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  kxtest::ScratchFolder folder_{"kxsys"};
  std::string path_ = folder_.path().string();
};

// The library's form of a system path: '\' as the separator, UTF-8 decoded.
using kxtest::LibPath;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Wine's profile writer lays the whole file out anew; Windows edits in place.
constexpr const char kWineRewritesProfiles[] =
    "Wine writes the whole profile file in its own layout (no blanks around '=', no "
    "indentation, no blank lines, CR LF line ends); Windows changes only the lines it writes";

// Debian's own interpreter (the python3 on the PATH may be another one).
constexpr const char kPython[] = "/usr/bin/python3";

inline std::string PeerScript() { return std::string(KX_SOURCE_DIR) + "/tests/system/ini_peer.py"; }

// Writes the peer's fixture ("cp936" or "utf16") to `path`.
inline bool WritePeerFixture(const std::string& encoding, const std::string& path) {
  kxtest::SpawnedRun run =
      kxtest::RunSpawned({kPython, PeerScript(), "write", encoding, kxtest::PeerPath(path)});
  return run.finished && run.exit_code == 0;
}

// The value the peer reads (UTF-8); false when it finds none.
inline bool PeerGet(const std::string& encoding, const std::string& path,
                    const std::string& section, const std::string& key, std::string* value) {
  kxtest::SpawnedRun run =
      kxtest::RunSpawned({kPython, PeerScript(), "get", encoding, kxtest::PeerPath(path), section, key});
  *value = run.output;
  return run.finished && run.exit_code == 0;
}

// UTF-16LE bytes of ASCII text (the byte-exact checks of UTF-16 files use ASCII lines).
inline std::string Utf16Ascii(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

}  // namespace systest
