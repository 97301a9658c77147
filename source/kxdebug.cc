// The error log. Each call opens the log unshared, appends one line and closes
// it. Calls of this process queue on one mutex, so they never refuse each
// other; the exclusive lock of the open then only meets writers of other
// processes, which are retried for about a second so that a stopped process
// cannot hang every logger. The mutex and the location lock live in storage
// that is never destroyed: the log must work until the library unloads.
#include "kxkernel/kxdebug.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/file.h"
#include "kxkernel/win32/module.h"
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

// The log path as it is now, folder and name read together.
CString LogFilePath() {
  CString dir, name;
  {
    std::lock_guard<std::mutex> lock(LocationMutex());
    dir = kx::detail::ErrorLogDir();
    name = kx::detail::ErrorLogFileName();
  }
  return FolderFor(dir) + name;
}

// Opens the log for writing, unshared, retrying while another process holds it.
bool OpenLog(CFile& file, const CString& path, UINT extra_flags) {
  auto deadline = std::chrono::steady_clock::now() + kForeignWriterWait;
  // Short pauses: the lock is free only between two lines of the other
  // writer, and a waiter that polls rarely would miss those gaps for long.
  auto pause = std::chrono::microseconds(10);
  while (true) {
    if (file.Open(path, CFile::modeWrite | CFile::shareExclusive | extra_flags)) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::microseconds(200)) pause *= 2;
  }
}

CString FormatLine(const CString& message, unsigned long code, int style) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  CString line;
  line.Format(L"%d.%d.%d %d:%d:%d...%s,%lu", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond, message.GetString(),
              static_cast<DWORD>(code));  // %lu is 32 bits, as on Windows
  if (style & BlockBegin) line = L"{" + line;
  if (style & BlockEnd) line += L"}";
  line += L" \r\n";
  return line;
}

}  // namespace

void SetErrorLogDir(CString dir) {
  std::lock_guard<std::mutex> lock(LocationMutex());
  kx::detail::ErrorLogDir() = dir;
}

void SetErrorLogFileName(CString const& name) {
  std::lock_guard<std::mutex> lock(LocationMutex());
  kx::detail::ErrorLogFileName() = name;
}

CString GetErrorFilePath() {
  CString dir;
  {
    std::lock_guard<std::mutex> lock(LocationMutex());
    dir = kx::detail::ErrorLogDir();
  }
  return FolderFor(dir);
}

int PrintInfo(CString message, unsigned long code) { return PrintInfo(message, code, Plain); }

int PrintInfo(CString message, unsigned long code, ErrorStyle style) {
  CString path = LogFilePath();
  std::lock_guard<std::mutex> lock(WriterMutex());
  // A missing log is created by the same open, without truncating: another
  // process may have made it, and may be holding it, a moment ago.
  UINT create = KxKernel::Fun::CheckFile(path) ? 0u : CFile::modeCreate | CFile::modeNoTruncate;
  CFile file;
  if (!OpenLog(file, path, create)) return 0;
  file.SeekToEnd();
  CString line = FormatLine(message, code, static_cast<int>(style));
  char* ansi = KxKernel::Fun::Kx_T2A(line);
  kx::detail::RegisteredBlock<char> release(ansi, __FILE__, __LINE__);
  file.Write(ansi, static_cast<UINT>(std::strlen(ansi)));
  file.Close();
  return 1;
}

}  // namespace KXERROR
