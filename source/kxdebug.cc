// The error log. Each call opens the log unshared, appends one line and closes
// it. Calls of this process queue on one mutex, so they never refuse each
// other; the exclusive lock of the open then only meets writers of other
// processes, which are retried for about a second so that a stopped process
// cannot hang every logger. The mutex and the location lock live in storage
// that is never destroyed: the log must work until the library unloads.
#include "kxkernel/kxdebug.h"

#include <chrono>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"
#include "kxkernel/win32/module.h"
#include "source/all_or_nothing_append.h"
#include "source/module_values.h"
#include "source/registered_block.h"

namespace KXERROR {

namespace {

// How long a writer in another process may hold the log before a call gives up.
constexpr auto kForeignWriterWait = std::chrono::milliseconds(1000);

std::mutex& LocationMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::mutex& WriterMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// The resolved log path, kept until a setter changes the location (both under
// LocationMutex): resolving the library's folder asks the system.
struct ResolvedPath {
  unsigned long long generation = 0;  // bumped by every setter
  unsigned long long resolved_at = ~0ull;
  CString path;
};

ResolvedPath& Resolved() {
  static ResolvedPath* resolved = new ResolvedPath();
  return *resolved;
}

// The folder of the log for the stored folder `dir` (see GetErrorFilePath).
CString FolderFor(const CString& dir) {
  if (!dir.IsEmpty()) return dir + L"\\";
  try {
    // Room for any path of this platform, so a long one is never cut.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[4096]);
    DWORD n = GetModuleFileNameW(kx::detail::LibraryModuleHandle(), buffer.get(), 4096);
    if (n == 0) return CString();
    CString path(buffer.get());
    int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash + 1);
  } catch (CException* e) {
    e->Delete();
  } catch (const std::bad_alloc&) {
  }
  AfxMessageBox(L"文件路径获取出错", 0, 0);
  return CString();
}

// The log path as it is now, folder and name read together. The folder is
// resolved outside the lock, since a failure shows a message box.
CString LogFilePath() {
  CString dir, name;
  unsigned long long generation;
  {
    std::lock_guard<std::mutex> lock(LocationMutex());
    ResolvedPath& resolved = Resolved();
    if (resolved.resolved_at == resolved.generation) return resolved.path;
    dir = kx::detail::ErrorLogDir();
    name = kx::detail::ErrorLogFileName();
    generation = resolved.generation;
  }
  CString folder = FolderFor(dir);
  CString path = folder + name;
  if (!folder.IsEmpty()) {
    std::lock_guard<std::mutex> lock(LocationMutex());
    ResolvedPath& resolved = Resolved();
    if (resolved.generation == generation) {
      resolved.path = path;
      resolved.resolved_at = generation;
    }
  }
  return path;
}

// Opens the log for appending, unshared, creating it when missing (without
// truncating: another process may have made it, and may be holding it, a
// moment ago); retries while another process holds it.
bool OpenLog(CFile& file, const CString& path) {
  const UINT flags = CFile::modeWrite | CFile::shareExclusive | CFile::modeCreate |
                     CFile::modeNoTruncate;
  auto deadline = std::chrono::steady_clock::now() + kForeignWriterWait;
  // Short pauses: the lock is free only between two lines of the other
  // writer, and a waiter that polls rarely would miss those gaps for long.
  auto pause = std::chrono::microseconds(10);
  while (true) {
    if (file.Open(path, flags)) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::microseconds(200)) pause *= 2;
  }
}

// The text of one line, held on the stack unless the message is long: a line
// is made on every call, and a heap block for it cost more than its digits.
class LineText {
 public:
  // Room for `message_length` characters plus the rest of the line: the
  // marks, six time fields of up to five digits and their separators, "...",
  // ",", ten digits of the code, " \r\n" and the terminator.
  explicit LineText(int message_length) {
    const size_t room = static_cast<size_t>(message_length) + 48;
    if (room > kInline) {
      heap_.reset(new wchar_t[room]);
      begin_ = heap_.get();
    }
    end_ = begin_;
  }
  void Add(wchar_t c) { *end_++ = c; }
  void Add(const wchar_t* text, int length) {
    std::wmemcpy(end_, text, static_cast<size_t>(length));
    end_ += length;
  }
  // Appends the decimal digits of `value` (no leading zeros).
  void AddDecimal(unsigned long value) {
    wchar_t digits[24];
    wchar_t* const last = digits + 24;
    wchar_t* p = last;
    do {
      *--p = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value != 0);
    Add(p, static_cast<int>(last - p));
  }
  // The text so far, terminated.
  const wchar_t* Terminated() {
    *end_ = L'\0';
    return begin_;
  }

 private:
  static constexpr size_t kInline = 256;
  wchar_t inline_[kInline];
  std::unique_ptr<wchar_t[]> heap_;
  wchar_t* begin_ = inline_;
  wchar_t* end_;
};

// "[{]Y.M.D h:m:s...MESSAGE,CODE[}] \r\n", the numbers without leading zeros.
void FormatLine(const CString& message, unsigned long code, int style, LineText& line) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (style & BlockBegin) line.Add(L'{');
  const WORD parts[] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  const wchar_t separators[] = {L'.', L'.', L' ', L':', L':'};
  for (int i = 0; i < 6; ++i) {
    line.AddDecimal(parts[i]);
    if (i < 5) line.Add(separators[i]);
  }
  line.Add(L"...", 3);
  line.Add(message.GetString(), message.GetLength());
  line.Add(L',');
  line.AddDecimal(static_cast<DWORD>(code));  // 32 bits, as unsigned long is on Windows
  if (style & BlockEnd) line.Add(L'}');
  line.Add(L" \r\n", 3);
}

}  // namespace

void SetErrorLogDir(CString dir) {
  std::lock_guard<std::mutex> lock(LocationMutex());
  kx::detail::ErrorLogDir() = dir;
  ++Resolved().generation;
}

void SetErrorLogFileName(CString const& name) {
  std::lock_guard<std::mutex> lock(LocationMutex());
  kx::detail::ErrorLogFileName() = name;
  ++Resolved().generation;
}

CString GetErrorFilePath() {
  CString dir;
  {
    std::lock_guard<std::mutex> lock(LocationMutex());
    dir = kx::detail::ErrorLogDir();
  }
  return FolderFor(dir);
}

namespace {

// Both forms of PrintInfo; the message is passed on without a copy.
int PrintLine(const CString& message, unsigned long code, int style) {
  // The result is the whole contract: no failure (a full disk, memory) leaves
  // the call as an exception.
  try {
    CString path = LogFilePath();
    // The line carries the time of the call and is made before the queue, so
    // that the calls of other threads wait only for the file's system calls.
    LineText line(message.GetLength());
    FormatLine(message, code, style, line);
    char* ansi = KxKernel::Fun::Kx_T2A(line.Terminated());
    kx::detail::RegisteredBlock<char> release(ansi, __FILE__, __LINE__);
    std::lock_guard<std::mutex> lock(WriterMutex());
    CFile file;
    if (!OpenLog(file, path)) return 0;
    kx::detail::AppendAllOrNothing(file, ansi, std::strlen(ansi));
    file.Close();
    return 1;
  } catch (CException* e) {
    e->Delete();
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

}  // namespace

int PrintInfo(CString message, unsigned long code) { return PrintLine(message, code, Plain); }

int PrintInfo(CString message, unsigned long code, ErrorStyle style) {
  return PrintLine(message, code, static_cast<int>(style));
}

}  // namespace KXERROR
