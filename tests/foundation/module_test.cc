// Module lifetime and module paths, driven through copies of the library
// loaded from known folders, as an installed product would place it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kxkernel/kxkernel.h"

namespace fs = std::filesystem;
using namespace KxKernel::Fun;

namespace {

std::wstring Backslashed(const fs::path& p) {
  std::wstring s = p.wstring();
  for (wchar_t& c : s)
    if (c == L'/') c = L'\\';
  return s;
}

fs::path LibraryFile() {
  Dl_info info;
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&KxKernel::Fun::GetAppPath_v2), &info), 0);
  return fs::absolute(info.dli_fname).lexically_normal();
}

// A copy of the library at <temp>/<relative>/libkxkernel.so, loaded with its
// own symbols first so that its module-wide values are its own.
class LibraryCopy {
 public:
  explicit LibraryCopy(const std::string& relative) {
    root_ = fs::temp_directory_path() / ("kxmodule_" + std::to_string(getpid()) + "_" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
    dir_ = root_ / relative;
    fs::create_directories(dir_);
    file_ = dir_ / "libkxkernel.so";
    fs::copy_file(LibraryFile(), file_, fs::copy_options::overwrite_existing);
    handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  }
  ~LibraryCopy() {
    if (handle_) EXPECT_EQ(dlclose(handle_), 0);
    fs::remove_all(root_);
  }
  void* handle() const { return handle_; }
  const fs::path& root() const { return root_; }
  const fs::path& file() const { return file_; }
  CString Call(const char* symbol) const {
    auto fn = reinterpret_cast<CString (*)()>(dlsym(handle_, symbol));
    EXPECT_NE(fn, nullptr) << symbol;
    return fn ? fn() : CString(L"<missing>");
  }

 private:
  fs::path root_, dir_, file_;
  void* handle_ = nullptr;
};

TEST(ModulePaths, LibraryAtKnownFolders) {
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
    LibraryCopy copy(row.folder);
    ASSERT_NE(copy.handle(), nullptr) << dlerror();
    EXPECT_EQ(copy.Call("_ZN8KxKernel3Fun11GetFilePathEv").str(), Backslashed(copy.file()));
    EXPECT_EQ(copy.Call("_ZN8KxKernel3Fun10GetAppPathEv").str(), Backslashed(copy.file().parent_path()));
    EXPECT_EQ(copy.Call("_ZN8KxKernel3Fun14GetSysDataPathEv").str(),
              Backslashed(copy.root() / row.sys_data));
    EXPECT_EQ(copy.Call("_ZN8KxKernel3Fun13GetAppPath_v2Ev").str(),
              Backslashed(copy.root() / row.sys_data))
        << "the single root backslash stays";
    EXPECT_EQ(copy.Call("_ZN8KxKernel3Fun19GetSoft_SysDataPathEv").str(),
              Backslashed(copy.root() / row.soft_sys_data));
  }
}

TEST(ModuleLifetime, LoadLinksTheModuleAndUnloadIsClean) {
  LibraryCopy copy("Load/Bin");
  ASSERT_NE(copy.handle(), nullptr) << dlerror();
  auto chain = reinterpret_cast<CDynLinkLibrary* (*)()>(
      dlsym(copy.handle(), "_Z26AfxGetExtensionModuleChainv"));
  ASSERT_NE(chain, nullptr);
  bool linked = false;
  for (CDynLinkLibrary* dll = chain(); dll; dll = dll->m_pNextDLL)
    linked = linked || static_cast<void*>(dll->m_hModule) == copy.handle();
  EXPECT_TRUE(linked) << "the entry point linked the module into the chain at load";
  auto analytics = reinterpret_cast<CSensorsAnalyticsOpr**>(
      dlsym(copy.handle(), "_ZN20CSensorsAnalyticsOpr11m_pInstanceE"));
  ASSERT_NE(analytics, nullptr);
  EXPECT_EQ(*analytics, nullptr);
  // The destructor unloads the copy with no analytics singleton ever made.
}

TEST(ModulePaths, HandlesTheSystemCannotName) {
  HINSTANCE bogus = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(GetFilePath(bogus), CString());
  EXPECT_EQ(GetAppPath(bogus), CString());
  EXPECT_EQ(GetSysDataPath(bogus), CString());
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  EXPECT_EQ(GetFilePath(nullptr).str(), Backslashed(exe)) << "a null handle names the executable";
  EXPECT_EQ(GetFilePath().str(), Backslashed(LibraryFile()));
}

TEST(ModulePaths, LongPathIsCutTo259Characters) {
  wchar_t buffer[10];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 10);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::wcslen(buffer), 9u);
}

TEST(ResourceOverride, NestedScopesRestoreInOrder) {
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
      Mfc_ResourceOverride none(nullptr);
      EXPECT_EQ(AfxGetResourceHandle(), nullptr) << "a null handle is not refused";
    }
  }
  EXPECT_EQ(AfxGetResourceHandle(), h);
  try {
    Mfc_ResourceOverride scoped(a);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(AfxGetResourceHandle(), h) << "restored when the scope is left by an exception";
}

}  // namespace
