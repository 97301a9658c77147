// The analytics bridge against the test module. Each case places a copy of
// the library at <root>/P/Bin (so its system data folder is <root>/P), puts a
// build of the test module at <root>/P/Tools/SensorsUpload_x64.dll or leaves
// it out, and runs the host program on that copy in a process of its own; the
// module's call log, the host's answers and the error log beside the copy are
// then compared with what the bridge must do. On Linux LD_LIBRARY_PATH names
// the copy to the host; on Windows the host is copied beside it, since a
// program's own folder is where Windows looks for its DLLs first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"
#include "support/child_program.h"
#include "support/loaded_module.h"
#include "support/scratch_folder.h"
#include "support/wine.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

std::string Backslashed(const fs::path& path) {
  std::string s = path.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

fs::path LoadedLibrary() {
  return fs::canonical(
      kxtest::ModuleFileOf(reinterpret_cast<void*>(&CSensorsAnalyticsOpr::Instance)));
}

// The library's file name where the host looks for it: its soname on Linux.
const char* const kLibraryName = kxtest::kWindowsBuild ? "kxkernel.dll" : "libkxkernel.so.0";

const char kMissingGbk[] =
    "VOzEvararEduzurEzorava \xc8\xed\xbc\xfe\xb3\xf6\xcf\xd6"
    "dll\xce\xc4\xbc\xfe\xc8\xb1"
    "\xca\xa7\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xb0\xb2\xd7\xb0"
    "1!!!";

class SensorsTree {
 public:
  enum Module { kNoModule, kFullModule, kPartialModule };

  explicit SensorsTree(Module module) {
    fs::create_directories(root_ / "P" / "Bin");
    fs::copy_file(LoadedLibrary(), library());
    if (kxtest::kWindowsBuild)
      fs::copy_file(KX_SENSORS_HOST, host(), fs::copy_options::overwrite_existing);
    if (module != kNoModule) {
      fs::create_directories(root_ / "P" / "Tools");
      fs::copy_file(module == kFullModule ? KX_SENSORS_MODULE_FULL : KX_SENSORS_MODULE_PARTIAL,
                    root_ / "P" / "Tools" / "SensorsUpload_x64.dll");
    }
  }

  fs::path library() const { return root_ / "P" / "Bin" / kLibraryName; }
  fs::path host() const {
    return kxtest::kWindowsBuild ? root_ / "P" / "Bin" / fs::path(KX_SENSORS_HOST).filename()
                                 : fs::path(KX_SENSORS_HOST);
  }
  fs::path sys_data() const { return root_ / "P"; }
  fs::path log() const { return root_ / "calls.log"; }

  // Runs the host on the copy with `steps`; returns its output lines and
  // expects a clean exit.
  Lines Run(const Lines& steps, const std::map<std::string, std::string>& extra_env = {}) {
    std::map<std::string, std::string> env = extra_env;
    // The copy first; the rest of the build (the allocation registry) after it.
    const std::string folders =
        (root_ / "P" / "Bin").u8string() + (kxtest::kWindowsBuild ? ";" : ":") +
        LoadedLibrary().parent_path().u8string();
    const char* path = std::getenv("PATH");
    if (kxtest::kWindowsBuild)
      env["PATH"] = folders + ";" + (path ? path : "");
    else
      env["LD_LIBRARY_PATH"] = folders;
    env["KX_SENSORS_LOG"] = log().u8string();
    env["KX_ANSI_CODEPAGE"] = "936";
    // The steps travel as hex of their UTF-8 bytes, which no code page of a
    // command line changes.
    Lines argv = {host().u8string()};
    for (const std::string& step : steps) argv.push_back(Hex(step));
    // Bounded, so that a hanging host fails the test instead of stopping it.
    kxtest::ChildRun run = kxtest::RunChild(argv, env, 120000);
    EXPECT_TRUE(run.started) << "the host did not start";
    EXPECT_TRUE(run.finished && run.exit_code == 0) << "host exit code " << run.exit_code;
    return Split(run.output, '\n');
  }

  // The module's calls, one per line, fields split at tabs.
  std::vector<Lines> Calls() const {
    std::vector<Lines> calls;
    for (const std::string& line : Split(Read(log()), '\n')) calls.push_back(Split(line, '\t'));
    return calls;
  }

  std::string ErrorLog() const { return Read(root_ / "P" / "Bin" / "error.log"); }

 private:
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static Lines Split(const std::string& text, char separator) {
    Lines parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
      if (separator == '\n' && !part.empty() && part.back() == '\r') part.pop_back();
      if (!part.empty() || separator != '\n') parts.push_back(part);
    }
    return parts;
  }
  kxtest::ScratchFolder folder_{"kxsensors"};
  const fs::path root_ = folder_.path();
};

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

TEST(SensorsBridge, WithoutTheModuleLogsOnceAndForwardsNothing) {
  SensorsTree tree(SensorsTree::kNoModule);
  Lines out = tree.Run({"path", "login", "1", "a", "b", "c", "command", "a", "b", "download", "a",
                        "b", "registry", "release", "registry"});
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], "path " + Backslashed(tree.library())) << "the host did not run the copy";
  EXPECT_EQ(out[1], "login 0");
  EXPECT_EQ(out[2], "command 0");
  EXPECT_EQ(out[3], "download 0");
  EXPECT_EQ(out[4].substr(0, 11), "registry 1 ") << "the object, registered at line 20";
  EXPECT_EQ(out[6], "registry 0 sensorsdataopr:30");
  EXPECT_TRUE(tree.Calls().empty());
  std::string log = tree.ErrorLog();
  EXPECT_EQ(Count(log, std::string(kMissingGbk) + ",1000"), 1u) << log;
  EXPECT_EQ(Count(log, "\n"), 1u) << "one line however often the object is used";
}

TEST(SensorsBridge, CallsReachTheModuleInOrderWithTheirArguments) {
  SensorsTree tree(SensorsTree::kFullModule);
  Lines out = tree.Run(
      {"command", "early", "x",        "download", "d1", "d2", "registry", "login",   "5",  "中文",
       "😀 ok",    "第三",  "registry", "command",  "c1", "c2", "registry", "command", "c3", "c4"},
      {{"KX_SENSORS_COMMAND_ANSWER", "0,5"}});
  Lines expected_out = {"command 0",
                        "download 1",
                        "registry 1 sensorsdataopr:116",
                        "login 1",  // although the module's initialisation answered 7
                        "registry 1 sensorsdataopr:93",
                        "command 1",
                        "registry 1 sensorsdataopr:59",
                        "command 0"};
  EXPECT_EQ(out, expected_out);

  std::string tools = Backslashed(tree.sys_data() / "Tools");
  std::vector<Lines> expected_calls = {
      {"DoDownLoadFile", Hex("d1"), Hex("d2")},  // forwarded before the login
      {"DoInitSensors", Hex(tools), Hex("\xd6\xd0\xce\xc4"), "5", Hex("?? ok"),
       Hex("\xb5\xda\xc8\xfd"), Hex("[{\"name\":\"cad_version\",\"value\":\"zuz2019_a64\"}]\n")},
      {"DoCommand", Hex("c1"), Hex("c2")},
      {"DoCommand", Hex("c3"), Hex("c4")},
      {"DoReleaseSensors"},  // the library released the object when it unloaded
  };
  EXPECT_EQ(tree.Calls(), expected_calls);
  EXPECT_TRUE(tree.ErrorLog().empty());
}

TEST(SensorsBridge, DownloadAnswersMapToOneAndZero) {
  SensorsTree tree(SensorsTree::kFullModule);
  Lines out = tree.Run({"download", "a", "b", "download", "a", "b"},
                       {{"KX_SENSORS_DOWNLOAD_ANSWER", "0,5"}});
  EXPECT_EQ(out, Lines({"download 1", "download 0"}));
}

TEST(SensorsBridge, ReleaseTwiceThenANewObjectLoadsAgain) {
  SensorsTree tree(SensorsTree::kFullModule);
  Lines out = tree.Run({"login", "1", "a", "b", "c", "release", "release", "registry", "command",
                        "a", "b", "download", "a", "b"});
  EXPECT_EQ(out, Lines({"login 1", "release", "release", "registry 0 sensorsdataopr:30",
                        "command 0" /* the new object has not logged in */, "download 1"}));
  std::vector<std::string> names;
  for (const Lines& call : tree.Calls()) names.push_back(call[0]);
  // One release per object: the second Release() did nothing, the unload
  // released the second object.
  EXPECT_EQ(names,
            Lines({"DoInitSensors", "DoReleaseSensors", "DoDownLoadFile", "DoReleaseSensors"}));
}

TEST(SensorsBridge, UnloadWithoutAnObjectCallsNothing) {
  SensorsTree tree(SensorsTree::kFullModule);
  EXPECT_EQ(tree.Run({"path"}).size(), 1u);
  EXPECT_TRUE(tree.Calls().empty());
  EXPECT_TRUE(tree.ErrorLog().empty()) << "no object, no load attempt";
}

TEST(SensorsBridge, MissingExportsOnlyDisableTheirOperations) {
  SensorsTree tree(SensorsTree::kPartialModule);
  Lines out =
      tree.Run({"login", "1", "a", "b", "c", "command", "a", "b", "download", "a", "b", "release"});
  // Without "DoInitSensors" there is no login, so "DoCommand" is never called.
  EXPECT_EQ(out, Lines({"login 0", "command 0", "download 1", "release"}));
  EXPECT_EQ(tree.Calls(), std::vector<Lines>({{"DoDownLoadFile", Hex("a"), Hex("b")}}));
}

}  // namespace
