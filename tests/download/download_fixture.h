// Shared pieces of the download and simple-client tests: a loopback recording
// server started per test, a temporary folder, and path and text helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "support/recording_http_server.h"
#include "support/scratch_folder.h"
#include "support/utf8_text.h"

namespace kxdownloadtest {

// Text helpers shared with the other loopback tests.
using kxtest::Utf8;
using kxtest::Wide;

// A system path as the library spells it ('\\' separators).
inline CString LibraryPath(const std::filesystem::path& path) {
  return kxtest::LibPath(path.string());
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first `size` bytes of a generated body.
inline std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = kxtest::ScriptedResponse::PatternByte(i);
  return bytes;
}

// The names in `folder`, sorted: a failed replacement leaves no temporary
// file beside its target.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A server on 127.0.0.1 and a fresh folder for each test.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start("127.0.0.1"));
  }
  void TearDown() override { server_.Stop(); }

  CString Url(const std::string& target) const { return Wide(server_.base_url() + target); }
  // A URL on a loopback port that nothing listens on.
  static CString ClosedPortUrl(const std::string& target) {
    uint16_t port = kxtest::UnusedLoopbackPort();
    EXPECT_NE(0, port);
    return Wide("http://127.0.0.1:" + std::to_string(port) + target);
  }

  kxtest::RecordingHttpServer server_;
  kxtest::ScratchFolder scratch_{"kxdownload"};
  const std::filesystem::path dir_ = scratch_.path();
};

}  // namespace kxdownloadtest
