// One program, built twice: against the library's Json classes (json_twin)
// and against the installed jsoncpp (json_oracle, which never links the
// library). Both print, for each document file given, the same report, so
// that a test can hold the library against an independent implementation:
//
// A directory argument stands for its regular files, in name order.
//
//   == <file>
//   <section> <byte count>\n<bytes>\n      for each section below
//
// Sections: "default" and "strict" (ok / fail / exception: <what>), then
// "default.errors", "strict.errors", and for a document that parses with the
// default features "fast" (FastWriter), "styled" (StyledWriter) and
// "conversions" (asInt, asUInt, asDouble, asString and asBool of the root:
// one line each, the result or the text of the exception).
//
// With --time FILE REPEATS the program instead times parsing and the two
// writers over the file and prints "parse_ms fast_ms styled_ms tree_bytes"
// (the best of the repeats, and the heap bytes the parsed tree holds), which
// the benchmark compares. With REPEATS 1 it times a fresh process. Built
// with KX_TWIN_REPORTS_ONLY (the Windows build, whose C library has no
// allocator statistics), the program has no --time.
#if defined(KX_TWIN_USES_JSONCPP)
#include <json/json.h>
#else
#include "kxkernel/json/json.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(KX_TWIN_REPORTS_ONLY)
#include "../support/json_timing.h"
#endif

namespace {

void Section(const char* name, const std::string& bytes) {
  std::printf("%s %zu\n", name, bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::printf("\n");
}

// Parses `text` with `features`; reports the outcome and the errors.
bool ParseAndReport(const char* name, const std::string& text, const Json::Features& features,
                    Json::Value& root) {
  std::string outcome, errors;
  bool ok = false;
  try {
    Json::Reader reader(features);
    ok = reader.parse(text, root);
    outcome = ok ? "ok" : "fail";
    errors = reader.getFormatedErrorMessages();
  } catch (const std::exception& e) {
    outcome = std::string("exception: ") + e.what();
  }
  Section(name, outcome);
  Section((std::string(name) + ".errors").c_str(), errors);
  return ok;
}

template <class F>
void Convert(std::string& out, const char* name, F&& f) {
  out += name;
  try {
    out += ": " + f() + "\n";
  } catch (const std::exception& e) {
    out += std::string(": throws ") + e.what() + "\n";
  }
}

std::string Conversions(const Json::Value& root) {
  std::string out;
  char number[64];
  Convert(out, "asInt", [&] { return std::to_string(root.asInt()); });
  Convert(out, "asUInt", [&] { return std::to_string(root.asUInt()); });
  Convert(out, "asDouble", [&] {
    std::snprintf(number, sizeof number, "%.17g", root.asDouble());
    return std::string(number);
  });
  Convert(out, "asString", [&] { return root.asString(); });
  Convert(out, "asBool", [&] { return std::string(root.asBool() ? "true" : "false"); });
  return out;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Report(const char* path) {
  std::string text = ReadFile(path);
  std::printf("== %s\n", path);
  Json::Value root;
  bool ok = ParseAndReport("default", text, Json::Features::all(), root);
  Json::Value strictRoot;
  ParseAndReport("strict", text, Json::Features::strictMode(), strictRoot);
  if (ok) {
    Json::FastWriter fast;
    Section("fast", fast.write(root));
    Json::StyledWriter styled;
    Section("styled", styled.write(root));
    Section("conversions", Conversions(root));
  }
}

#if !defined(KX_TWIN_REPORTS_ONLY)
int Time(const char* path, int repeats) {
  return kxtest::PrintJsonTimes<Json::Value>(
      ReadFile(path), repeats,
      [](const std::string& text, Json::Value& root) {
        Json::Reader reader;
        return reader.parse(text, root, false);
      },
      [](const Json::Value& root) { return Json::FastWriter().write(root).size(); },
      [](const Json::Value& root) { return Json::StyledWriter().write(root).size(); });
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(KX_TWIN_REPORTS_ONLY)
  if (argc == 4 && std::string(argv[1]) == "--time") return Time(argv[2], std::atoi(argv[3]));
#endif
  for (int i = 1; i < argc; ++i) {
    if (!std::filesystem::is_directory(argv[i])) {
      Report(argv[i]);
      continue;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) Report(file.c_str());
  }
  return 0;
}
