// kxtool ini / clip / sysinfo: INI values, clipboard text and what the library
// reports about the system, with their tour steps.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "tool_support.h"

namespace {

namespace Fun = KxKernel::Fun;

using kxtool::FromUtf8;
using kxtool::ToUtf8;

// The exact argument count decides along with the word: five in all for get, six for set. One word
// too few or too many is a usage error, so a value with spaces has to be quoted.
int RunIni(const kxtool::Args& args) {
  // ini get FILE SECTION KEY | ini set FILE SECTION KEY VALUE
  const bool get = args.size() == 5 && args[1] == "get";
  const bool set = args.size() == 6 && args[1] == "set";
  if (!get && !set) return kxtool::UsageError("ini");
  const CString file = FromUtf8(args[2]), section = FromUtf8(args[3]), key = FromUtf8(args[4]);
  // Both forms need an existing file; set does not create one. Testing here gives a wrong path its
  // own message instead of the one for a missing or unwritten value.
  if (!Fun::CheckFile(file)) {
    std::fprintf(stderr, "kxtool ini: %s is not an existing file\n", args[2].c_str());
    return 1;
  }
  if (set) {
    if (Fun::WriteIniFileInfo(section, key, FromUtf8(args[5]), file)) return 0;
    std::fprintf(stderr, "kxtool ini: the value was not written\n");
    return 1;
  }
  CString value;
  // The library uses the word "error" as its sign for not found, so a key whose stored value is
  // that word also gives 0. That is why the message names both cases; TourIni shows it with
  // Status=error.
  if (!Fun::ReadIniFileInfo(section, key, value, file)) {
    std::fprintf(stderr, "kxtool ini: no value (or the value \"error\")\n");
    return 1;
  }
  std::printf("%s\n", ToUtf8(value).c_str());
  return 0;
}

// The size tests keep both forms exact: paste takes nothing more, and copy takes at most one
// argument, so a text with spaces must be quoted as one.
int RunClip(const kxtool::Args& args) {
  // clip copy [TEXT] (standard input without TEXT) | clip paste
  if (args.size() >= 2 && args[1] == "paste" && args.size() == 2) {
    CString text;
    Fun::ClipboardLoad(nullptr, text);
    std::printf("%s\n", ToUtf8(text).c_str());
    return 0;
  }
  if (args.size() >= 2 && args[1] == "copy" && args.size() <= 3) {
    // The number of arguments decides, not their content: copy with an empty argument uses that
    // empty text and does not wait for standard input.
    std::string input = args.size() == 3 ? args[2] : kxtool::ReadStdin();
    CString text = FromUtf8(input);
    Fun::ClipboardSave(nullptr, text);
    return 0;
  }
  return kxtool::UsageError("clip");
}

void PrintSystem() {
  CString description;
  if (Fun::GetWindowsSystemVersion(description))
    std::printf("  GetWindowsSystemVersion:   %s\n", ToUtf8(description).c_str());
  else
    std::printf("  GetWindowsSystemVersion:   (cannot be read)\n");
  std::printf("  CheckIsOldSystemVersion(): %d\n", Fun::CheckIsOldSystemVersion());
  // The process asks about itself because its own id is sure to belong to a running process.
  // TourSysinfo repeats the question and requires the answer 1.
  const DWORD self = GetCurrentProcessId();
  std::printf("  CheckProcessRunMode(%u):   %d (this process)\n", static_cast<unsigned>(self),
              Fun::CheckProcessRunMode(self));
}

int RunSysinfo(const kxtool::Args& args) {
  if (args.size() != 1) return kxtool::UsageError("sysinfo");
  PrintSystem();
  return 0;
}

// Writes the INI file as raw code page 936 bytes but asks for sections and keys with wide strings,
// so a successful read shows that the names were converted before they were compared. The later
// write and the dump work on the same file.
bool TourIni() {
  kxtool::TourHeading("INI values (code page 936 file, section and key in any case)");
  kxtool::TempFolder scratch("kxtool-ini-");
  const std::filesystem::path& dir = scratch.path();
  const std::string path = (dir / "app.ini").string();
  // "; 设置", "[网络]", "服务器 = 主机一" in code page 936.
  std::ofstream(path, std::ios::binary)
      << "; \xC9\xE8\xD6\xC3\r\n[\xCD\xF8\xC2\xE7]\r\n\xB7\xFE\xCE\xF1\xC6\xF7 = "
         "\xD6\xF7\xBB\xFA\xD2\xBB\r\nStatus=error\r\n";
  // The stream above is a temporary that is destroyed at the end of its statement, so the file is
  // flushed and closed before the library opens it.
  const CString file = FromUtf8(path);
  CString value;
  int found = Fun::ReadIniFileInfo(L"网络", L"服务器", value, file);
  std::printf("  ReadIniFileInfo(网络, 服务器)  -> %d, \"%s\"\n", found, ToUtf8(value).c_str());
  // The key is stored as Status and asked for as STATUS. Its value is the word "error", so 0 is
  // the right answer here even though the key is in the file.
  int status = Fun::ReadIniFileInfo(L"网络", L"STATUS", value, file);
  std::printf("  ReadIniFileInfo(网络, STATUS)  -> %d, \"%s\" (the sentinel)\n", status,
              ToUtf8(value).c_str());
  int written = Fun::WriteIniFileInfo(L"网络", L"Port", L"8080", file);
  std::printf("  WriteIniFileInfo(网络, Port, 8080) -> %d; the file now reads:\n", written);
  std::string bytes;
  kxtool::ReadFile(path, &bytes);
  // The converted text arrives in a new[] buffer that this function must free. shown takes its own
  // UTF-8 copy first, and KX_UNREGISTER gets the pointer while it is still valid, so delete[] has
  // to stay last.
  wchar_t* wide = Fun::Kx_A2W(bytes.c_str());
  std::string shown = ToUtf8(wide);
  KX_UNREGISTER(wide);
  delete[] wide;
  std::printf("    | %s\n", shown.substr(0, shown.find('\r')).c_str());
  // Each '\n' marks the start of the next line, which is cut at the following '\r'. In
  // "a\r\nb\r\n" the newline at 2 and the '\r' at 4 give the length 4 - 2 - 1 = 1, "b". The
  // newline at 5 is the last character, so at + 1 < shown.size() ends the loop without printing an
  // empty line.
  for (size_t at = shown.find('\n'); at != std::string::npos && at + 1 < shown.size();
       at = shown.find('\n', at + 1))
    std::printf("    | %s\n", shown.substr(at + 1, shown.find('\r', at + 1) - at - 1).c_str());
  int missing = Fun::WriteIniFileInfo(L"a", L"b", L"c", FromUtf8((dir / "none.ini").string()));
  std::printf("  WriteIniFileInfo on a missing file -> %d (no file is created)\n", missing);
  return found == 1 && status == 0 && written == 1 && missing == 0;
}

bool TourClipboard() {
  kxtool::TourHeading("Clipboard text (the process's own clipboard: yours is not touched)");
  // Set before the first clipboard call and undone after the last one. There is no return in
  // between; one added there would have to switch back first.
  KxUseProcessClipboard(TRUE);
  CString text(L"剪贴板 clipboard"), back;
  Fun::ClipboardSave(nullptr, text);
  bool ok = false;
  // Looks at the stored block between saving and loading. The clipboard is closed again before
  // ClipboardLoad runs, so that it is free when the text is read back.
  if (OpenClipboard(nullptr)) {
    // The handle stays the clipboard's property: it is locked to read the bytes and unlocked
    // again, but not freed here.
    HANDLE block = GetClipboardData(CF_TEXT);
    const char* bytes = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    if (bytes) {
      std::printf("  CF_TEXT bytes (code page %u):%s\n", GetACP(), kxtool::HexBytes(bytes).c_str());
      GlobalUnlock(block);
    }
    CloseClipboard();
  }
  Fun::ClipboardLoad(nullptr, back);
  // The round trip alone decides the result. The byte dump above is for the reader, and a failure
  // to open the clipboard there does not count by itself.
  ok = back == text;
  std::printf("  ClipboardLoad gives \"%s\" back: %s\n", ToUtf8(back).c_str(), ok ? "yes" : "no");
  KxUseProcessClipboard(FALSE);
  return ok;
}

bool TourTextExtent() {
  kxtool::TourHeading("Text extent with FreeType (default font, then 12 pt DejaVu Sans)");
  CDC dc;
  if (!dc.CreateCompatibleDC(nullptr)) return false;
  // Prints one sample and returns its width, so the checks below can compare samples measured
  // through the same device context.
  auto show = [&](const wchar_t* sample) {
    int width = 0, height = 0;
    Fun::GetStringWith_Height(&dc, sample, width, height);
    std::printf("  %-22s width %4d, height %3d\n", ("\"" + ToUtf8(sample) + "\"").c_str(), width,
                height);
    return width;
  };
  // These three are measured before another font is selected, because their widths are compared
  // with each other and would mean nothing across fonts.
  int empty = show(L"");
  int shorter = show(L"Hello");
  int longer = show(L"Hello, world");
  CFont font;
  // The size is in tenths of a point, so 120 is 12 pt. If the font cannot be created the default
  // one stays selected; the sample after this is printed but not checked, so its width cannot fail
  // the step.
  if (font.CreatePointFont(120, L"DejaVu Sans", &dc)) dc.SelectObject(&font);
  show(L"Hello, world");
  int width = 0, height = 0;
  std::printf("  a null CDC gives %d\n", Fun::GetStringWith_Height(nullptr, L"x", width, height));
  // The checks avoid exact widths, which depend on the font installed: empty text has width 0, and
  // "Hello, world" must be wider than its own beginning "Hello".
  return empty == 0 && shorter > 0 && longer > shorter;
}

bool TourSysinfo() {
  kxtool::TourHeading("System version and process check");
  PrintSystem();
  return Fun::CheckProcessRunMode(GetCurrentProcessId()) == 1;
}

kxtool::Registrar ini({"ini", "ini get FILE SECTION KEY | ini set FILE SECTION KEY VALUE",
                       "read or write one value of an existing INI file", RunIni, TourIni, 80});
kxtool::Registrar clip({"clip", "clip copy [TEXT] | clip paste",
                        "put text on the clipboard (standard input without TEXT) or print it",
                        RunClip, TourClipboard, 81});
// Runs the tour step as the command and ignores further arguments; a failed check becomes exit
// status 1.
kxtool::Registrar extent({"extent", "extent", "measure sample texts with the default font",
                          [](const kxtool::Args&) { return TourTextExtent() ? 0 : 1; },
                          TourTextExtent, 82});
kxtool::Registrar sysinfo({"sysinfo", "sysinfo",
                           "the system's version description, old-system and process checks",
                           RunSysinfo, TourSysinfo, 83});

}  // namespace
