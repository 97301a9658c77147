// kxtool cat, save, log and copy: file content, the error log and folder copies.
// Paths on the command line are the system's ('/'); they are handed to the
// library in its own form ('\').
#include <cstdio>
#include <iterator>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "tool_support.h"

namespace {

using kxtool::FromUtf8;
using kxtool::LibraryPath;
using kxtool::ToUtf8;

// A decimal number argument; false when it is none.
template <class Number>
bool ParseNumber(const std::string& text, Number* value) {
  // An empty text, a text without digits and a number too large for unsigned long long make stoull
  // throw, and the handler turns that into false. The value is written only after the checks have
  // passed, so on failure the caller keeps its default.
  try {
    size_t used = 0;
    unsigned long long parsed = std::stoull(text, &used, 10);
    // stoull stops at the first character that is not a digit, so "12x" is caught by the count of
    // characters used. It also accepts a minus sign and wraps around, turning "-1" into
    // 18446744073709551615, hence the test of the first character.
    if (used != text.size() || text[0] == '-') return false;
    *value = static_cast<Number>(parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The way back from LibraryPath, for messages to the user. Works on a copy because Replace changes
// the string in place.
std::string SystemPath(const CString& library_path) {
  CString path = library_path;
  path.Replace(L'\\', L'/');
  return ToUtf8(path);
}

int RunCat(const kxtool::Args& args) {
  if (args.size() != 2) return kxtool::UsageError("cat");
  CString text;
  if (!KxKernel::Fun::File2CStringMore(LibraryPath(args[1]), text)) {
    std::fprintf(stderr, "kxtool cat: cannot read %s\n", args[1].c_str());
    return 1;
  }
  std::string utf8 = ToUtf8(text);
  // Written by length, so a '%' or a zero character in the file has no special effect.
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  return 0;
}

// Writes TEXT in ANSI: replacing the file, or appended with --append. A write
// error (a full disk) is reported with the system's reason; the file is then
// as it was.
int RunSave(const kxtool::Args& args) {
  // Append is recognised only with all four arguments: "save --append a.txt hi" takes the file
  // from index 2 and the text from index 3. With three arguments the first word after the command
  // is the file name, even if it is "--append".
  bool append = args.size() == 4 && args[1] == "--append";
  if (args.size() != (append ? 4u : 3u)) return kxtool::UsageError("save");
  const std::string& file = args[append ? 2 : 1];
  CString path = LibraryPath(file), text = FromUtf8(args[append ? 3 : 2]);
  try {
    int done = append ? KxKernel::Fun::AppendCString2File(path, text)
                      : KxKernel::Fun::SaveFileContent(path, text);
    // Failure arrives in two ways: a refusal as the result 0 with the reason in GetLastError, a
    // write error as a CFileException. Both end with exit code 1.
    if (!done) {
      std::fprintf(stderr, "kxtool save: %s was refused (error %lu), unchanged\n", file.c_str(),
                   static_cast<unsigned long>(GetLastError()));
      return 1;
    }
  } catch (CFileException* e) {
    // The message has to be fetched before Delete, which destroys the exception. MFC throws it by
    // pointer and expects Delete() to release it, not the delete operator.
    wchar_t reason[256] = {};
    e->GetErrorMessage(reason, 256);
    e->Delete();
    std::fprintf(stderr, "kxtool save: %s, %s unchanged\n", ToUtf8(CString(reason)).c_str(),
                 file.c_str());
    return 1;
  }
  std::printf("%s %s\n", append ? "appended to" : "saved", file.c_str());
  return 0;
}

int RunLog(const kxtool::Args& args) {
  std::string message, code, dir;
  int style = 0;
  int positional = 0;
  // Options may stand before, between or after the two positional words. An option name in last
  // place has no value after it and is therefore taken as a positional word.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--style" && i + 1 < args.size()) {
      if (!ParseNumber(args[++i], &style)) return kxtool::UsageError("log");
    } else if (args[i] == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (positional == 0) {
      message = args[i];
      ++positional;
    } else if (positional == 1) {
      code = args[i];
      ++positional;
    } else {
      return kxtool::UsageError("log");
    }
  }
  if (positional != 2) return kxtool::UsageError("log");
  // Must come before PrintInfo, so that the line goes to the chosen folder and the path printed
  // afterwards names the same one.
  if (!dir.empty()) KXERROR::SetErrorLogDir(LibraryPath(dir));
  unsigned long number = 0;
  if (!ParseNumber(code, &number)) return kxtool::UsageError("log");
  int written =
      KXERROR::PrintInfo(FromUtf8(message), number, static_cast<KXERROR::ErrorStyle>(style));
  // The path is expected to end in a separator, as the file name is joined to it directly.
  std::printf("%s %serror.log\n", written ? "logged to" : "could not log to",
              SystemPath(KXERROR::GetErrorFilePath()).c_str());
  return written ? 0 : 1;
}

int RunCopy(const kxtool::Args& args) {
  std::string source, target;
  int mode = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--mode" && i + 1 < args.size()) {
      if (!ParseNumber(args[++i], &mode)) return kxtool::UsageError("copy");
    } else if (source.empty()) {
      source = args[i];
    } else if (target.empty()) {
      target = args[i];
    } else {
      return kxtool::UsageError("copy");
    }
  }
  if (source.empty() || target.empty()) return kxtool::UsageError("copy");
  CString from = LibraryPath(source), to = LibraryPath(target);
  std::error_code ec;
  // Asks with the path in the system's form, not with the converted one. The error_code overload
  // does not throw: a missing source simply counts as no folder and goes on to the file copy,
  // which reports the failure.
  if (std::filesystem::is_directory(source, ec)) {
    // The pattern stands for the folder's content, so src/sub/a.txt arrives as dst/sub/a.txt,
    // without a "src" level in between.
    int ok = KxKernel::Fun::CopyFolder(from + L"\\*.*", to, mode);
    std::printf("%s %s into %s\n", ok ? "copied" : "stopped copying", source.c_str(),
                target.c_str());
    return ok ? 0 : 1;
  }
  int ok = KxKernel::Fun::CopySimFile(from, to, mode);
  if (ok)
    std::printf("copied to %s\n", SystemPath(to).c_str());
  else
    std::fprintf(stderr, "kxtool copy: %s was not copied\n", source.c_str());
  return ok ? 0 : 1;
}

// The file's bytes; nothing when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path) {
  std::string bytes;
  kxtool::ReadFile(path.string(), &bytes);
  return bytes;
}

std::string Visible(const std::string& bytes) {
  std::string out;
  // The unsigned type matters: as a signed char, the byte E4 would be negative and the test for
  // 0x80 and above would miss it.
  for (unsigned char c : bytes) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool TourFiles() {
  kxtool::TourHeading("File content, the error log, folder copy and scan");
  kxtool::TempFolder scratch("kxtool-files-");
  // A reference into scratch, which must therefore live until the end of the function.
  const std::filesystem::path& root = scratch.path();
  std::filesystem::create_directories(root / "src" / "sub");
  CString lib = LibraryPath(root);
  bool ok = true;

  // Readers: the same text behind three different marks.
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 text";  // 中文 text
  std::ofstream(root / "src" / "utf8.txt", std::ios::binary) << "\xEF\xBB\xBF" << utf8;
  // The length 16 is given because the text contains zero bytes, at which a plain literal would
  // end. It counts the two bytes of the mark and seven characters of two bytes, low byte first:
  // U+4E2D is stored as 2D 4E.
  std::ofstream(root / "src" / "utf16.txt", std::ios::binary)
      << std::string("\xFF\xFE\x2D\x4E\x87\x65 \0t\0e\0x\0t\0", 16);
  KxKernel::Fun::SaveFileContent(lib + L"\\src\\ansi.txt", L"中文 text");
  std::printf("  SaveFileContent writes code page %u: %s\n", GetACP(),
              Visible(ReadBytes(root / "src" / "ansi.txt")).c_str());
  // A read-only file is not replaced, and nothing is left beside it.
  std::ofstream(root / "src" / "locked.txt") << "kept";
  std::filesystem::permissions(root / "src" / "locked.txt", std::filesystem::perms::owner_read);
  int saved = KxKernel::Fun::SaveFileContent(lib + L"\\src\\locked.txt", L"new");
  // Five entries are expected: sub, utf8.txt, utf16.txt, ansi.txt and locked.txt. A temporary file
  // left behind by the refused save would make it six.
  auto entries = std::distance(std::filesystem::directory_iterator(root / "src"),
                               std::filesystem::directory_iterator());
  std::printf("  SaveFileContent over a read-only file = %d, it still holds \"%s\"\n", saved,
              ReadBytes(root / "src" / "locked.txt").c_str());
  ok = ok && saved == 0 && ReadBytes(root / "src" / "locked.txt") == "kept" && entries == 5;
  // Writable again first: Windows does not remove a read-only file.
  std::filesystem::permissions(root / "src" / "locked.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // Removed so that the folder copies below do not carry it along.
  std::filesystem::remove(root / "src" / "locked.txt");
  for (const char* name : {"utf8.txt", "utf16.txt", "ansi.txt"}) {
    CString text;
    int read = KxKernel::Fun::File2CStringMore(lib + L"\\src\\" + FromUtf8(name), text);
    std::printf("  File2CStringMore(%-9s) = %d, \"%s\"\n", name, read, ToUtf8(text).c_str());
    // All three files must give the same text. For ansi.txt this needs a code page that can hold
    // the two Chinese characters.
    ok = ok && read == 1 && ToUtf8(text) == utf8;
  }

  // The error log, in the scratch folder.
  KXERROR::SetErrorLogDir(lib);
  // The call stands before "&& ok" so that it runs even when an earlier check failed; the other
  // way round it would be skipped.
  ok = KXERROR::PrintInfo(L"plain line", 5) == 1 && ok;
  ok = KXERROR::PrintInfo(L"block line", 6, static_cast<KXERROR::ErrorStyle>(3)) == 1 && ok;
  KXERROR::SetErrorLogDir(L"");
  std::printf("  two PrintInfo lines: %s\n", Visible(ReadBytes(root / "error.log")).c_str());

  // Folder copy with the collision naming of mode 2, and the scans.
  std::ofstream(root / "src" / "sub" / "a.txt") << "a";
  KxKernel::Fun::CopyFolder(lib + L"\\src\\*.*", lib + L"\\dst", 0);
  // The first copy filled dst, so this one meets every name again. Mode 2 keeps the existing a.txt
  // and writes the newcomer as a[1].txt, which the exists() check below looks for.
  ok = KxKernel::Fun::CopyFolder(lib + L"\\src\\*.*", lib + L"\\dst", 2) == 1 && ok;
  CStringArray names;
  KxKernel::Fun::ScanFolder_HasExtendName(lib + L"\\dst\\sub\\*.*", names);
  std::printf("  CopyFolder twice, mode 2; dst\\sub holds:");
  for (INT_PTR i = 0; i < names.GetSize(); ++i) std::printf(" %s", ToUtf8(names[i]).c_str());
  std::printf("\n");
  ok = ok && std::filesystem::exists(root / "dst" / "sub" / "a[1].txt");
  CStringArray stems;
  KxKernel::Fun::ScanFolder_NoExtendName(lib + L"\\dst\\*.txt", stems);
  std::printf("  ScanFolder_NoExtendName(dst\\*.txt): %d names without extension\n",
              static_cast<int>(stems.GetSize()));

  return ok;
}

// TourFiles covers the whole group and is attached here alone; the other three commands pass
// nullptr so that it is not registered again.
kxtool::Registrar cat({"cat", "cat FILE", "print a text file (any mark) as UTF-8", RunCat,
                       TourFiles, 20});
kxtool::Registrar save({"save", "save [--append] FILE TEXT",
                        "replace a file with TEXT in ANSI (or append it), all or nothing",
                        RunSave, nullptr, 21});
kxtool::Registrar log({"log", "log MESSAGE CODE [--style N] [--dir D]",
                       "append a line to the error log", RunLog, nullptr, 21});
kxtool::Registrar copy({"copy", "copy SRC DST [--mode N]",
                        "copy a file or a folder's content (mode 1: keep, 2: rename)", RunCopy,
                        nullptr, 22});

}  // namespace
