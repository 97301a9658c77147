// A fresh folder for the rows of one test, on both systems: created below the
// system's temporary folder, removed with everything in it at the end. Files
// are named by ASCII names; Path() gives the form the API takes (`\` between
// the parts, which the platform layer maps to `/` on Linux).
#pragma once

#include <filesystem>
#include <string>

namespace conformance {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The API path of `name` inside the folder (the folder itself for "").
  std::wstring Path(const std::string& name = "") const;
  // Writes `bytes` as the whole file `name` (folders on the way are made).
  void WriteBytes(const std::string& name, const std::string& bytes) const;
  // The whole content of `name`, or "<missing>" when it cannot be read.
  std::string ReadBytes(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeFolder(const std::string& name) const;

 private:
  std::filesystem::path Native(const std::string& name) const;

  std::filesystem::path path_;
};

}  // namespace conformance
