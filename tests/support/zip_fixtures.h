// Fixtures of the archive tests: a scratch folder, file helpers, running the
// peer tools (Info-ZIP, gzip, Debian's Python), and a builder of small
// hand-made zip archives for the cases no tool writes (bad data, hostile
// names, unknown methods).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace kxtest_zip {

namespace stdfs = std::filesystem;

// A scratch folder named after the archive tests.
class ScratchFolder : public kxtest::ScratchFolder {
 public:
  ScratchFolder() : kxtest::ScratchFolder("kxzip") {}
};

// The library form of a system path: '\' separators, wide text.
std::wstring LibPath(const stdfs::path& path);

void WriteFile(const stdfs::path& path, const std::string& content);  // makes parent folders
std::string ReadFile(const stdfs::path& path);

struct CommandResult {
  int status = -1;     // exit status, -1 when the command did not run
  std::string output;  // standard output and error
};
// Runs a peer tool (Info-ZIP, gzip, 7z, bsdtar...) without a shell: the
// program is looked up on the Linux PATH, paths in `argv` are the peer's
// (kxtest::PeerPath). Standard error joins the output unless `with_errors`
// is false (it goes to the test's own then); status -1 when the tool cannot
// run or has not ended after five minutes.
CommandResult RunTool(const std::vector<std::string>& argv, bool with_errors = true);
// The same with the tool run in `folder` (a path of this system), for tools
// that name their inputs relative to it (zip -r, 7z a): `env -C` changes the
// folder, there is no shell. Status -1 when the folder has no peer path.
CommandResult RunToolIn(const stdfs::path& folder, const std::vector<std::string>& argv);
// Runs a script with Debian's /usr/bin/python3; the arguments follow it
// (paths as for RunTool). Standard error joins the output.
CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {});

// One entry of a hand-made archive. `data` is stored as given (compressed or
// not, as `method` says); the CRC and the uncompressed size are taken from
// `content` unless set.
struct RawEntry {
  std::string name;
  std::string data;
  std::string content;  // the uncompressed bytes, for the CRC and size
  uint16_t method = 0;
  uint16_t flag = 0;
  uint16_t version_made_by = 20;  // MS-DOS, format 2.0
  uint32_t external_attributes = 0;
  uint32_t dos_time = (44u << 25) | (3u << 21) | (14u << 16) | (15u << 11) | (9u << 5) | 13u;
  bool crc_given = false;
  uint32_t crc = 0;
};
std::string BuildZip(const std::vector<RawEntry>& entries);
uint32_t Crc32(const std::string& bytes);

}  // namespace kxtest_zip
