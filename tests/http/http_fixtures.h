// Shared pieces of the HTTP tests: a started recording server, captured
// message boxes, UTF-8 views of wide text and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxwinhttp.h"
#include "support/message_box_capture.h"
#include "support/recording_http_server.h"
#include "support/utf8_text.h"

namespace kxtest {

// The header lines of a request without those the HTTP layer adds itself
// (Host, User-Agent, Connection, Pragma, Cache-Control): the caller's lines
// and Content-Length, in the order sent. The Linux layer and WinHTTP place the
// added lines differently; both keep the caller's lines in order.
inline std::vector<std::string> CallerLines(const RecordedRequest& request) {
  std::vector<std::string> lines;
  for (const std::string& line : request.header_lines) {
    std::string name = line.substr(0, line.find(':'));
    if (name != "Host" && name != "User-Agent" && name != "Connection" && name != "Pragma" &&
        name != "Cache-Control")
      lines.push_back(line);
  }
  return lines;
}

// The header names of a request in alphabetical order: which lines are sent,
// whatever places the HTTP layer gives the lines it adds.
inline std::vector<std::string> SortedHeaderNames(const RecordedRequest& request) {
  std::vector<std::string> names = request.HeaderNames();
  std::sort(names.begin(), names.end());
  return names;
}

// The protected members, opened for the tests.
class TestableWinHTTP : public CKxWinHTTP {
 public:
  using CKxWinHTTP::BuildLbxDataContent;
  using CKxWinHTTP::BuildMultipartDataContent;
  using CKxWinHTTP::ConvertUtf82T;
  using CKxWinHTTP::File2Mem;
  using CKxWinHTTP::GetCookie;
  using CKxWinHTTP::m_nPostDataLen;
  using CKxWinHTTP::m_pPostData;
  using CKxWinHTTP::m_strBoundary;
  using CKxWinHTTP::m_strLastError;
  using CKxWinHTTP::SetCookie;
  using CKxWinHTTP::URLDecode;
  using CKxWinHTTP::URLEncode;
  std::string body() const {
    return m_pPostData ? std::string(reinterpret_cast<const char*>(m_pPostData),
                                     static_cast<size_t>(m_nPostDataLen))
                       : std::string();
  }
};

// A recording server on 127.0.0.1 for each test; message boxes captured.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  CString Url(const std::string& target) const { return Wide(server_.base_url() + target); }

  RecordingHttpServer server_;
  MessageBoxCapture boxes_;
};

// A file in the temporary folder, removed at the end of the test. path() is
// the library's form (backslashes).
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& content) {
    // The system's temporary folder (TMPDIR or /tmp on Linux, TEMP on Windows),
    // written with / separators.
    system_path_ = (std::filesystem::temp_directory_path() /
                    ("kx_http_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + name))
                       .generic_u8string();
    std::FILE* f = std::fopen(system_path_.c_str(), "wb");
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(system_path_.c_str()); }
  CString path() const { return LibPath(system_path_); }
  const std::string& system_path() const { return system_path_; }

 private:
  std::string system_path_;
};

}  // namespace kxtest
