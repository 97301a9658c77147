// Module lifetime and module paths, driven through copies of the library
// loaded from known folders, as an installed product would place it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "kxkernel/kxkernel.h"
#include "support/child_program.h"
#include "support/loaded_module.h"
#include "support/scratch_folder.h"
#include "support/wine.h"

namespace fs = std::filesystem;
using namespace KxKernel::Fun;

namespace {

// The library's path functions answer with backslashes, so an expected path in the generic form
// has to be converted before the two are compared.
[[maybe_unused]] std::wstring Backslashed(const fs::path& p) {
  std::wstring s = p.wstring();
  for (wchar_t& c : s)
    if (c == L'/') c = L'\\';
  return s;
}

// The file is found from the address of a function inside the library, so the copies are made from
// the very binary this test is using. A failure is recorded with EXPECT because ASSERT can't be
// used in a function that returns a value.
fs::path LibraryFile() {
  fs::path file = kxtest::ModuleFileOf(reinterpret_cast<void*>(&KxKernel::Fun::GetAppPath_v2));
  EXPECT_FALSE(file.empty());
  return file;
}

fs::path MemoryLibraryFile() {
  fs::path file = kxtest::ModuleFileOf(reinterpret_cast<void*>(&CKxMemoryManager::Instance));
  EXPECT_FALSE(file.empty());
  return file;
}

// A copy of the library at <temp>/<relative>/ under its own file name, loaded by the
// probe program (which is not linked to the library, so the copy is the only
// one in that process). Values() holds what the probe printed, by name.
class LibraryCopy {
 public:
  // All the work is done on construction: build the folder, copy both libraries, run the probe to
  // its end and parse its output. Value() can therefore be called in any order afterwards, and
  // files the probe left behind can be checked as long as this object is in scope.
  explicit LibraryCopy(const std::string& relative) {
    fs::create_directories(root_ / relative);
    file_ = root_ / relative / LibraryFile().filename();
    fs::copy_file(LibraryFile(), file_, fs::copy_options::overwrite_existing);
    // The allocation registry library is installed beside it, as in a product folder.
    fs::copy_file(MemoryLibraryFile(), root_ / relative / MemoryLibraryFile().filename(),
                  fs::copy_options::overwrite_existing);
    // No shell: the copy's path reaches the probe as one argument.
    kxtest::ChildRun run = kxtest::RunChild({KX_MODULE_PROBE, file_.u8string()});
    EXPECT_TRUE(run.finished && run.exit_code == 0) << run.output;
    std::istringstream lines(run.output);
    std::string text;
    while (std::getline(lines, text)) {
      if (!text.empty() && text.back() == '\r') text.pop_back();  // a Windows line end
      // Only the first '=' splits the line, so a value may contain more of them. Lines without one
      // are ignored.
      size_t eq = text.find('=');
      if (eq != std::string::npos) values_[text.substr(0, eq)] = text.substr(eq + 1);
    }
  }
  const fs::path& root() const { return root_; }
  const fs::path& file() const { return file_; }
  std::string Value(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? "<none>" : it->second;
  }

 private:
  kxtest::ScratchFolder folder_{"kxmodule"};
  // Members are initialised in the order they are declared, so folder_ has to stay above root_,
  // which reads its path.
  const fs::path root_ = folder_.path();
  fs::path file_;
  std::map<std::string, std::string> values_;
};

// This is the narrow counterpart of Backslashed, for comparison with the probe's output. The probe
// prints '?' for a character beyond ASCII, so folder names used in the rows should stay ASCII.
std::string Shown(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(ModulePaths, LibraryAtKnownFolders) {
  // With the library in P/S/Bin, the system data path is the parent of its folder, P/S. The soft
  // variant gives the same answer unless that parent is named "sys" in either case; then it goes
  // one level further up, from P/SYS to P.
  struct Row {
    const char* folder;
    const char* sys_data;  // relative to the temp root
    const char* soft_sys_data;
  } rows[] = {
      {"P/S/Bin", "P/S", "P/S"},
      {"P/SYS/Bin", "P/SYS", "P"},  // the "\sys" comparison ignores case
      {"P/sys/Bin", "P/sys", "P"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    // Each row gets its own copy and its own probe process, so no module state passes from one row
    // to the next.
    LibraryCopy copy(row.folder);
    EXPECT_EQ(copy.Value("GetFilePath"), Shown(copy.file()));
    EXPECT_EQ(copy.Value("GetAppPath"), Shown(copy.file().parent_path()));
    EXPECT_EQ(copy.Value("GetSysDataPath"), Shown(copy.root() / row.sys_data));
    EXPECT_EQ(copy.Value("GetAppPath_v2"), Shown(copy.root() / row.sys_data))
        << "the single root backslash stays";
    EXPECT_EQ(copy.Value("GetSoft_SysDataPath"), Shown(copy.root() / row.soft_sys_data));
  }
}

TEST(ModuleLifetime, LoadLinksTheModuleAndUnloadIsClean) {
  LibraryCopy copy("Load/Bin");
  EXPECT_EQ(copy.Value("linked"), "1") << "the entry point linked the module into the chain";
  // The probe prints "null" only if the symbol was found and the pointer is null; a symbol that
  // was not found would print "set" and fail here.
  EXPECT_EQ(copy.Value("analytics"), "null");
  // Unlike GetAppPath, this folder is expected with a trailing backslash.
  EXPECT_EQ(copy.Value("GetErrorFilePath"), Shown(copy.file().parent_path()) + "\\")
      << "the log defaults to error.log beside the library before any setter";
  EXPECT_EQ(copy.Value("PrintInfo"), "1");
  // The file is written by the probe's PrintInfo call, and the probe process has already ended
  // when this looks for it.
  EXPECT_TRUE(fs::is_regular_file(copy.file().parent_path() / "error.log"));
  EXPECT_EQ(copy.Value("unloaded"), "1") << "unloaded with no analytics singleton ever made";
}

TEST(ModulePaths, HandlesTheSystemCannotName) {
  // The value is an arbitrary number that stands for no loaded module; the three functions must
  // answer with an empty string.
  HINSTANCE bogus = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(GetFilePath(bogus), CString());
  EXPECT_EQ(GetAppPath(bogus), CString());
  EXPECT_EQ(GetSysDataPath(bogus), CString());
  const fs::path exe = kxtest::ExecutableFile();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(GetFilePath(nullptr).str(), Backslashed(exe)) << "a null handle names the executable";
  // Leaving the argument out is not the same as passing null: this form names the library's own
  // file, the one above the executable.
  EXPECT_EQ(GetFilePath().str(), Backslashed(LibraryFile()));
}

TEST(ModulePaths, NameIsCutToTheBuffer) {
  wchar_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  // The size passed is 10 although the array holds 16, so the '#' units from index 10 on show any
  // write beyond the stated size. The executable's path must be longer than nine characters for
  // the cut to happen.
  DWORD n = GetModuleFileNameW(nullptr, buffer, 10);
  // On a cut the return value is the size passed in, not the nine characters kept, so callers can
  // recognise a cut by comparing the two.
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_NE(buffer[8], L'#');
  if (!kxtest::SkipUnderWine("the terminator of a cut module name",
                             "Wine's GetModuleFileNameW leaves a cut name unterminated")) {
    EXPECT_EQ(buffer[9], L'\0') << "nine characters and the terminator";
  }
  EXPECT_EQ(buffer[10], L'#') << "nothing beyond the buffer's size";
}

TEST(ResourceOverride, NestedScopesRestoreInOrder) {
  // The three handles are made-up numbers, which is enough because they are only stored and
  // compared, never used to load a resource.
  HINSTANCE h = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x100));
  HINSTANCE a = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x200));
  HINSTANCE b = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x300));
  AfxSetResourceHandle(h);
  {
    Mfc_ResourceOverride outer(a);
    EXPECT_EQ(AfxGetResourceHandle(), a);
    {
      Mfc_ResourceOverride inner(b);
      EXPECT_EQ(AfxGetResourceHandle(), b);
    }
    EXPECT_EQ(AfxGetResourceHandle(), a);
    {
      // The null scope opens while a is current, so the last check after the outer scope also
      // shows that leaving it did not lose the chain back to h.
      Mfc_ResourceOverride none(nullptr);
      EXPECT_EQ(AfxGetResourceHandle(), nullptr) << "a null handle is not refused";
    }
  }
  EXPECT_EQ(AfxGetResourceHandle(), h);
  // The exception has to be caught here: unwinding to the handler runs the destructor that puts h
  // back.
  try {
    Mfc_ResourceOverride scoped(a);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(AfxGetResourceHandle(), h) << "restored when the scope is left by an exception";
}

}  // namespace
