// Run-time loading in the platform layer, with the analytics test module as
// the module to load.
#include "kxkernel/win32/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/module.h"
#include "support/scratch_folder.h"
#include "support/utf8_text.h"

namespace fs = std::filesystem;

namespace {

// The one spelling used in these tests both for loading a file and for the name expected back, so
// that the two can be compared as text.
std::wstring Backslashed(const fs::path& path) { return kxtest::LibPath(path.u8string()).GetString(); }

TEST(RunTimeLoading, LoadsByFullPathResolvesAndFrees) {
  // Canonical, because the reported module name is compared as text below, and a link or dot
  // segment in the build path could spell the same file differently.
  fs::path module = fs::canonical(KX_SENSORS_MODULE_FULL);
  HMODULE handle = LoadLibraryW(Backslashed(module).c_str());
  ASSERT_NE(handle, nullptr) << GetLastError();
  wchar_t name[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(handle, name, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(name), Backslashed(module));
  for (const char* export_name :
       {"DoCommand", "DoInitSensors", "DoReleaseSensors", "DoDownLoadFile"})
    EXPECT_NE(GetProcAddress(handle, export_name), nullptr) << export_name;
  // Cleared so that the code read below comes from this lookup. The export is spelled
  // "DoDownLoadFile", so the name asked for differs from it in the case of one letter.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(handle, "DoDownloadFile"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(handle, nullptr), nullptr);

  // The references go 1, 2, 1, 0 over the two loads and two frees; the lookup between the frees
  // runs at 1 and must still resolve.
  HMODULE again = LoadLibraryW(Backslashed(module).c_str());
  EXPECT_EQ(again, handle) << "one module, one handle, two references";
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_NE(GetProcAddress(handle, "DoCommand"), nullptr) << "one reference is left";
  EXPECT_TRUE(FreeLibrary(handle));
}

// The Linux layer refuses a handle whose references are gone; Windows leaves
// the use of a freed module handle undefined (windows_suite.cmake).
TEST(RunTimeLoading, FreedHandleIsRefused) {
  HMODULE handle = LoadLibraryW(Backslashed(fs::canonical(KX_SENSORS_MODULE_FULL)).c_str());
  ASSERT_NE(handle, nullptr) << GetLastError();
  EXPECT_TRUE(FreeLibrary(handle));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(handle)) << "no references left";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetProcAddress(handle, "DoCommand"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(RunTimeLoading, RefusesWhatItWouldHaveToSearchFor) {
  kxtest::ScratchFolder folder("kxload");
  const fs::path dir = folder.path();
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // load tries to read it.
  std::ofstream(dir / "not_a_module.dll") << "plain text";
  fs::create_directories(dir / "folder.dll");
  // The first four names fail by their form alone. The last three are full paths, so their errors
  // tell apart what lies at the path: nothing, a folder, or a file that is no module.
  struct Row {
    const char* what;
    std::wstring name;
    DWORD error;
  } rows[] = {
      {"a bare name is never searched for", L"SensorsUpload_x64.dll", ERROR_MOD_NOT_FOUND},
      {"nor a relative path", L"Tools\\SensorsUpload_x64.dll", ERROR_MOD_NOT_FOUND},
      {"a drive-letter path names nothing here", L"C:\\Tools\\SensorsUpload_x64.dll",
       ERROR_MOD_NOT_FOUND},
      {"empty", L"", ERROR_MOD_NOT_FOUND},
      {"missing file", Backslashed(dir / "missing.dll"), ERROR_MOD_NOT_FOUND},
      {"a folder", Backslashed(dir / "folder.dll"), ERROR_ACCESS_DENIED},
      {"not a module", Backslashed(dir / "not_a_module.dll"), ERROR_BAD_EXE_FORMAT},
  };
  for (const Row& row : rows) {
    // Five rows expect the same code, so without the reset a row that set no error would pass on
    // the one left by the row before.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(row.name.c_str()), nullptr) << row.what;
    EXPECT_EQ(GetLastError(), row.error) << row.what;
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
