// Drives CSensorsAnalyticsOpr in a process of its own, so that the library it
// runs is the copy that LD_LIBRARY_PATH names (placed by the test in a folder
// tree of its choosing) and the library's unload at exit is part of the run.
// Each argument is one step; each step prints one line:
//   path                      the library's file (GetFilePath())
//   login N A B C             "login <result>"
//   command A B               "command <result>"
//   download A B              "download <result>"
//   release                   "release"
//   registry                  "registry <blocks of sensorsdataopr> <last removal file:line>"
// Every argument is given as the hex digits of its UTF-8 bytes, so that texts
// arrive whole whatever code page a system's command line passes through.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxkernel/kxkernel.h"

namespace {

CString Wide(const char* utf8) {
  wchar_t* wide = KxKernel::Fun::Kx_UTF82W(utf8);
  CString text(wide);
  KX_UNREGISTER(wide);
  free(wide);
  return text;
}

std::string Utf8(const CString& text) {
  char* utf8 = KxKernel::Fun::Kx_W2UTF8(text);
  std::string out(utf8);
  KX_UNREGISTER(utf8);
  delete[] utf8;
  return out;
}

std::string Unhex(const char* hex) {
  std::string bytes;
  for (; hex[0] && hex[1]; hex += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) args[i] = Unhex(argv[i]);
  for (int i = 1; i < argc; ++i) {
    const std::string& step = args[i];
    auto text = [&](int k) { return i + k < argc ? Wide(args[i + k].c_str()) : CString(); };
    if (step == "path") {
      std::printf("path %s\n", Utf8(KxKernel::Fun::GetFilePath()).c_str());
    } else if (step == "login") {
      int number = i + 1 < argc ? std::atoi(args[i + 1].c_str()) : 0;
      int r = CSensorsAnalyticsOpr::Instance()->DoSensorsLogin(number, text(2), text(3), text(4));
      std::printf("login %d\n", r);
      i += 4;
    } else if (step == "command") {
      std::printf("command %d\n", CSensorsAnalyticsOpr::Instance()->DoCommand(text(1), text(2)));
      i += 2;
    } else if (step == "download") {
      std::printf("download %d\n",
                  CSensorsAnalyticsOpr::Instance()->DoDownloadFile(text(1), text(2)));
      i += 2;
    } else if (step == "release") {
      CSensorsAnalyticsOpr::Release();
      std::printf("release\n");
    } else if (step == "registry") {
      int blocks = 0;
      for (const auto& block : CKxMemoryManager::Instance()->GetLiveBlocks())
        if (block.file == "sensorsdataopr") ++blocks;
      CKxMemoryManager::Block last = CKxMemoryManager::Instance()->GetLastRemoval();
      std::printf("registry %d %s:%d\n", blocks, last.file.c_str(), last.line);
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
