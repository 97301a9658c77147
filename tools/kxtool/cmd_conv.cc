// kxtool conv: text between code pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "tool_support.h"

namespace {

// Converts in two hops, from the source code page to wide characters and from there to the target;
// with --units it stops after the first hop and prints it. Returns 2 for a code page that
// IsValidCodePage refuses, otherwise 0.
int RunConv(const kxtool::Args& args) {
  // conv --from CP --to CP [TEXT]   (reads standard input without TEXT)
  // conv --units --from CP [TEXT]    prints the wide characters, U+XXXX each
  UINT from = CP_UTF8, to = CP_UTF8;
  std::string text;
  bool have_text = false, units = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--units") {
      units = true;
    } else if (args[i] == "--from" && i + 1 < args.size()) {
      from = static_cast<UINT>(std::stoul(args[++i]));
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      to = static_cast<UINT>(std::stoul(args[++i]));
    } else {
      // An option that comes last without its value ends up here as text, and a later text
      // replaces an earlier one.
      text = args[i];
      have_text = true;
    }
  }
  // have_text is kept apart from text.empty() so that an explicit empty TEXT argument does not
  // make the command wait on standard input.
  if (!have_text) text = kxtool::ReadStdin();
  if (!IsValidCodePage(from) || !IsValidCodePage(to)) {
    std::fprintf(stderr, "kxtool conv: unsupported code page\n");
    return 2;
  }
  // The conversion calls treat a zero length as an error, so empty input ends here with no output.
  if (text.empty()) return 0;
  // A null buffer of size 0 asks for the count alone; the second call fills a string of that size.
  // With an explicit byte length no terminator is counted, and embedded null bytes are converted
  // like the rest.
  int wn = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &wide[0], wn);
  if (units) {
    for (size_t i = 0; i < wide.size(); ++i)
      std::printf("%sU+%04X", i ? " " : "", static_cast<unsigned>(wide[i]));
    std::printf("\n");
    return 0;
  }
  int bn = WideCharToMultiByte(to, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bn), '\0');
  WideCharToMultiByte(to, 0, wide.data(), wn, &out[0], bn, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

void PrintHex(const char* label, const char* bytes) {
  std::printf("  %-28s%s\n", label, kxtool::HexBytes(bytes).c_str());
}

bool TourConv() {
  kxtool::TourHeading("Text conversions (ANSI code page " + std::to_string(GetACP()) + ", UTF-8)");
  const wchar_t* text = L"中文 text";
  char* utf8 = KxKernel::Fun::Kx_W2UTF8(text);
  char* ansi = KxKernel::Fun::Kx_W2A(text);
  PrintHex("Kx_W2UTF8(L\"中文 text\"):", utf8);
  PrintHex("Kx_W2A (code page 936):", ansi);
  wchar_t* back = KxKernel::Fun::Kx_A2W(ansi);
  bool ok = std::wcscmp(back, text) == 0;
  std::printf("  Kx_A2W gives the text back: %s\n", ok ? "yes" : "no");
  // Windows' tables: a user-defined character and a best-fit encoding.
  wchar_t user_defined = 0;
  MultiByteToWideChar(936, 0, "\xAA\xA1", 2, &user_defined, 1);
  std::printf("  936 AA A1 (user-defined) -> U+%04X\n", static_cast<unsigned>(user_defined));
  char best_fit[2] = {};
  BOOL used_default = FALSE;
  WideCharToMultiByte(1252, 0, L"\x0100", 1, best_fit, 1, nullptr, &used_default);
  std::printf("  1252 U+0100 (best fit)   -> '%c'%s\n", best_fit[0],
              used_default ? " (default character)" : "");
  // Expected: AA A1 decodes to U+E000, the first private use character, and U+0100 (A with macron)
  // becomes a plain A without the default character being reported.
  ok = ok && user_defined == 0xE000 && best_fit[0] == 'A' && !used_default;
  // Invalid UTF-8: one U+FFFD per maximal subpart, as Windows converts it.
  wchar_t* broken = KxKernel::Fun::Kx_UTF82W("\xE4\xB8" "a\xC0\xAF");
  std::printf("  Kx_UTF82W(E4 B8 61 C0 AF):");
  for (const wchar_t* p = broken; *p; ++p) std::printf(" U+%04X", static_cast<unsigned>(*p));
  std::printf("\n");
  ok = ok && std::wcscmp(broken, L"\xFFFD" L"a\xFFFD\xFFFD") == 0;
  // This block is released with free, the three others with delete[]; each leaves the registry
  // before its memory goes, so the live count below does not include them.
  KX_UNREGISTER(broken);
  std::free(broken);
  for (void* p : {static_cast<void*>(utf8), static_cast<void*>(ansi)}) {
    KX_UNREGISTER(p);
    delete[] static_cast<char*>(p);
  }
  KX_UNREGISTER(back);
  delete[] back;
  std::printf("  blocks left in the allocation registry: %zu\n",
              CKxMemoryManager::Instance()->GetLiveCount());
  return ok;
}

bool TourPaths() {
  kxtool::TourHeading("Module paths and string utilities");
  std::wprintf(L"");  // keep stdout narrow-oriented: print through UTF-8 below
  auto show = [](const char* label, const CString& value) {
    std::printf("  %-24s %s\n", label, kxtool::ToUtf8(value).c_str());
  };
  show("GetFilePath():", KxKernel::Fun::GetFilePath());
  show("GetAppPath():", KxKernel::Fun::GetAppPath());
  show("GetSysDataPath():", KxKernel::Fun::GetSysDataPath());
  show("SplitFileExt(x.tar.gz):", KxKernel::Fun::SplitFileExt(L"x.tar.gz"));
  CStringArray parts;
  KxKernel::Fun::SplitCString(L"a,,b,", parts, L',');
  std::printf("  SplitCString(\"a,,b,\", ','): %d parts\n", static_cast<int>(parts.GetSize()));
  std::printf("  CStringToHex(\"0x1A\") = %lu\n", KxKernel::Fun::CStringToHex(L"0x1A"));
  return !KxKernel::Fun::GetAppPath().IsEmpty();
}

kxtool::Registrar conv({"conv", "conv [--units] [--from CP] [--to CP] [TEXT]",
                        "convert text between code pages (default 65001 to 65001); --units "
                        "prints the wide characters instead",
                        RunConv, TourConv, 10});
// The command reuses the tour and turns its bool into an exit code, 0 when GetAppPath gave a
// non-empty path.
kxtool::Registrar paths({"paths", "paths", "show the library's module paths",
                         [](const kxtool::Args&) { return TourPaths() ? 0 : 1; }, TourPaths, 11});

}  // namespace
