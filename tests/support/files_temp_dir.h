// A scratch folder for file tests, removed with everything in it when the
// object goes away. Paths come in both forms: the system's ('/') for setting
// up and checking with std::filesystem, the library's ('\') for the calls.
#pragma once

#include <string>

#include "kxkernel/afx/cstring.h"
#include "support/scratch_folder.h"
#include "support/utf8_text.h"  // LibPath, Utf8

namespace kxtest {

class FilesTempDir {
 public:
  FilesTempDir();
  ~FilesTempDir();
  FilesTempDir(const FilesTempDir&) = delete;
  FilesTempDir& operator=(const FilesTempDir&) = delete;

  // System path of `relative` inside the folder ("" gives the folder).
  std::string Sys(const std::string& relative = std::string()) const;
  // The same path in the library's form: '\' separators, UTF-8 decoded.
  CString Lib(const std::string& relative = std::string()) const;

  // Writes `bytes` to `relative` (creating parent folders); reads a file whole.
  void Write(const std::string& relative, const std::string& bytes) const;
  // Writes `bytes` like Write and leaves the file readable by its owner only.
  void WriteReadOnly(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  ScratchFolder folder_{"kxfiles"};
  std::string root_ = folder_.path().string();
};

}  // namespace kxtest
