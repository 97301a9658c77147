// Fixtures of the archive tests (see zip_fixtures.h).
#include "support/zip_fixtures.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "kxkernel/win32/codepage.h"
#include "support/python_peer.h"
#include "support/spawned_program.h"
#include "support/utf8_text.h"

namespace kxtest_zip {

std::wstring LibPath(const stdfs::path& path) {
  return kxtest::LibPath(path.string()).GetString();
}

void WriteFile(const stdfs::path& path, const std::string& content) {
  // A bare file name has an empty parent path, which create_directories must not be given.
  if (path.has_parent_path()) stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

CommandResult RunTool(const std::vector<std::string>& argv, bool with_errors) {
  // Generous: the tools check archives of many thousand entries.
  kxtest::SpawnedRun run = kxtest::RunSpawned(
      argv, "", true, 300000,
      with_errors ? kxtest::PeerErrors::kWithOutput : kxtest::PeerErrors::kShown);
  // An unfinished run has no exit code of its own, so it is reported as -1 together with the
  // output gathered so far.
  return {run.finished ? run.exit_code : -1, run.output};
}

CommandResult RunToolIn(const stdfs::path& folder, const std::vector<std::string>& argv) {
  const std::string peer_folder = kxtest::PeerPath(folder);
  // The default CommandResult already carries status -1.
  if (peer_folder.empty()) return {};
  std::vector<std::string> words = {"env", "-C", peer_folder};
  words.insert(words.end(), argv.begin(), argv.end());
  return RunTool(words);
}

CommandResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  CommandResult result;
  result.status = kxtest::RunPython(script, args, &result.output, /*with_errors=*/true);
  return result;
}

// Bitwise CRC-32 with the reflected polynomial, as zip uses it. The text "123456789" gives
// 0xCBF43926, and an empty string gives 0.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // `0u - (crc & 1u)` is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

namespace {

// Zip numbers are little-endian: 0x1234 is written as 34 12. Bits above the low 16 are dropped.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" mark of a local header.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The fields a local header and its central directory entry share, in the
// same order: flags, method, time, CRC, both sizes and the name length.
void PutSharedFields(std::string& out, const RawEntry& e, uint32_t crc) {
  Put16(out, e.flag);
  Put16(out, e.method);
  Put32(out, e.dos_time);
  Put32(out, crc);
  // The stored size comes from `data` and the uncompressed one from `content`, so an entry whose
  // two strings disagree can be made on purpose.
  Put32(out, static_cast<uint32_t>(e.data.size()));
  Put32(out, static_cast<uint32_t>(e.content.size()));
  Put16(out, static_cast<uint32_t>(e.name.size()));
}

}  // namespace

// Local headers with their data and the central directory grow side by side and are joined at the
// end. No entries at all still give a valid archive of 22 bytes, the end record alone.
std::string BuildZip(const std::vector<RawEntry>& entries) {
  std::string body, directory;
  for (const RawEntry& e : entries) {
    uint32_t crc = e.crc_given ? e.crc : Crc32(e.content);
    // Taken before the local header is appended, since the directory must point at its start. A
    // first entry with a one-byte name and one byte of data takes 30 + 1 + 1 bytes, so the second
    // starts at 32.
    uint32_t offset = static_cast<uint32_t>(body.size());
    Put32(body, 0x04034b50);
    Put16(body, 20);
    PutSharedFields(body, e, crc);
    // No extra field, so the name is followed directly by the data.
    Put16(body, 0);
    body += e.name;
    body += e.data;

    Put32(directory, 0x02014b50);
    Put16(directory, e.version_made_by);
    Put16(directory, 20);
    PutSharedFields(directory, e, crc);
    // Four empty 16-bit fields: extra length, comment length, disk number and internal attributes.
    // All must be present to keep the attributes and offset below in their places.
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, e.external_attributes);
    Put32(directory, offset);
    directory += e.name;
  }
  std::string out = body + directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The count is written for this disk and for the whole archive, which are the same here. Being
  // 16 bits wide, it holds at most 65535 entries.
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  // The directory follows the body directly, so the body's size is also the directory's offset.
  Put32(out, static_cast<uint32_t>(body.size()));
  Put16(out, 0);
  return out;
}

}  // namespace kxtest_zip
