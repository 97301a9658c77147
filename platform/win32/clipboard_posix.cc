// The clipboard: the desktop's through its command-line helpers, or one inside
// the process. Only the thread that opened the clipboard touches its state, so
// the lock is held only to open and close it; a slow helper never blocks
// another thread's OpenClipboard (which simply fails meanwhile).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "global_memory.h"
#include "helper_program.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"

namespace {

constexpr int kHelperTimeoutMs = 5000;

// The commands of one desktop clipboard. Arguments are fixed; only the text,
// on standard input, comes from the caller.
struct DesktopHelpers {
  std::string copy_program;
  std::vector<std::string> copy_args;
  std::vector<std::string> clear_args;  // empty: clear by copying an empty text
  std::string paste_program;
  std::vector<std::string> paste_args;
};

bool HasValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The desktop's clipboard helpers, or false when there is no usable display.
bool FindDesktopHelpers(DesktopHelpers* helpers) {
  if (HasValue("WAYLAND_DISPLAY")) {
    std::string copy = kx::detail::FindProgramOnPath("wl-copy");
    std::string paste = kx::detail::FindProgramOnPath("wl-paste");
    if (!copy.empty() && !paste.empty()) {
      *helpers = {copy, {"wl-copy", "--type", "text/plain;charset=utf-8"},
                  {"wl-copy", "--clear"}, paste, {"wl-paste", "--no-newline", "--type", "text"}};
      return true;
    }
  }
  if (HasValue("DISPLAY")) {
    std::string xclip = kx::detail::FindProgramOnPath("xclip");
    if (!xclip.empty()) {
      *helpers = {xclip,
                  {"xclip", "-selection", "clipboard", "-in", "-target", "UTF8_STRING"},
                  {},
                  xclip,
                  {"xclip", "-selection", "clipboard", "-out", "-target", "UTF8_STRING"}};
      return true;
    }
  }
  return false;
}

std::wstring Utf8ToWide(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
  return out;
}

std::string WideTo(UINT code_page, const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(code_page, 0, text.data(), length, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring AnsiToWide(const char* bytes, size_t length) {
  if (length == 0) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), &out[0], n);
  return out;
}

struct ClipboardState {
  std::mutex mutex;
  bool open = false;
  std::thread::id opener;
  std::atomic<bool> process_only{false};

  // Set for the current opening.
  bool desktop = false;
  DesktopHelpers helpers;
  bool clear_pending = false;  // emptied and nothing set since
  HGLOBAL desktop_block = nullptr;  // the text set or fetched in this opening

  // The clipboard inside the process.
  HGLOBAL process_text = nullptr;
};

ClipboardState& State() {
  static auto* state = new ClipboardState();
  return *state;
}

bool OpenedByCaller() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open && s.opener == std::this_thread::get_id()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void DropBlock(HGLOBAL* block) {
  if (*block) kx::detail::ReleaseGlobalBlock(*block);
  *block = nullptr;
}

// A new clipboard-owned block holding `ansi` and a terminating zero.
HGLOBAL MakeTextBlock(const std::string& ansi) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, ansi.size() + 1);
  if (!block) return nullptr;
  char* p = static_cast<char*>(GlobalLock(block));
  std::memcpy(p, ansi.c_str(), ansi.size() + 1);
  GlobalUnlock(block);
  kx::detail::SetGlobalBlockOwnedByClipboard(block, true);
  return block;
}

bool CopyToDesktop(const DesktopHelpers& helpers, const std::string& utf8) {
  const std::vector<std::string>& args =
      utf8.empty() && !helpers.clear_args.empty() ? helpers.clear_args : helpers.copy_args;
  kx::detail::HelperResult r =
      kx::detail::RunHelper(helpers.copy_program, args, utf8, false, kHelperTimeoutMs);
  return r.finished && r.exit_code == 0;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open) {
    if (s.opener == std::this_thread::get_id()) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.opener = std::this_thread::get_id();
  s.desktop = !s.process_only.load() && FindDesktopHelpers(&s.helpers);
  s.clear_pending = false;
  s.desktop_block = nullptr;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!OpenedByCaller()) return FALSE;
  ClipboardState& s = State();
  if (s.desktop && s.clear_pending) CopyToDesktop(s.helpers, std::string());
  DropBlock(&s.desktop_block);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open = false;
  s.opener = std::thread::id();
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!OpenedByCaller()) return FALSE;
  ClipboardState& s = State();
  if (s.desktop) {
    DropBlock(&s.desktop_block);
    s.clear_pending = true;
  } else {
    DropBlock(&s.process_text);
  }
  return TRUE;
}

HANDLE GetClipboardData(UINT format) {
  if (!OpenedByCaller()) return nullptr;
  if (format != CF_TEXT) return nullptr;
  ClipboardState& s = State();
  if (!s.desktop) return s.process_text;
  if (s.desktop_block) return s.desktop_block;
  if (s.clear_pending) return nullptr;
  kx::detail::HelperResult r = kx::detail::RunHelper(s.helpers.paste_program, s.helpers.paste_args,
                                                     std::string(), true, kHelperTimeoutMs);
  if (!r.finished || r.exit_code != 0) return nullptr;
  // Text from the desktop is UTF-8; a zero byte in it would end the ANSI text.
  std::string utf8 = r.output.substr(0, r.output.find('\0'));
  s.desktop_block = MakeTextBlock(WideTo(CP_ACP, Utf8ToWide(utf8)));
  return s.desktop_block;
}

HANDLE SetClipboardData(UINT format, HANDLE block) {
  if (!OpenedByCaller()) return nullptr;
  if (format != CF_TEXT || !kx::detail::IsGlobalBlock(block)) {
    SetLastError(format != CF_TEXT ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ClipboardState& s = State();
  if (!s.desktop) {
    if (s.process_text != block) DropBlock(&s.process_text);
    s.process_text = block;
    kx::detail::SetGlobalBlockOwnedByClipboard(block, true);
    return block;
  }
  const char* text = static_cast<const char*>(GlobalLock(block));
  SIZE_T size = text ? GlobalSize(block) : 0;  // a discarded block holds no text
  std::string utf8 = WideTo(CP_UTF8, AnsiToWide(text ? text : "", strnlen(text ? text : "", size)));
  if (text) GlobalUnlock(block);
  if (!CopyToDesktop(s.helpers, utf8)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  s.clear_pending = false;
  if (s.desktop_block != block) DropBlock(&s.desktop_block);
  s.desktop_block = block;
  kx::detail::SetGlobalBlockOwnedByClipboard(block, true);
  return block;
}

void KxUseProcessClipboard(BOOL process_only) { State().process_only = process_only != FALSE; }
