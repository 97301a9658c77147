// Version descriptions from records, the running system's record (the Linux
// layer's or the one Windows reports), the old-system threshold and the
// registry key behind the basic record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/system.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/registry.h"
#include "kxkernel/win32/version.h"
#include "support/wine.h"

namespace {

using KxKernel::Fun::BuildSystemVersionDescription;
using KxKernel::Fun::CheckIsOldSystemVersion;
using KxKernel::Fun::GetWindowsSystemVersion;

// Feeds hand-made version records to BuildSystemVersionDescription and compares the text, then
// follows the same path with the record of the running system. Record and RunningRecord supply the
// structures, and the expected text for the running system comes from the same builder that the
// rows check. Where KX_WIN32_STANDIN is defined, VersionRecordTest presents other systems through
// KxSetVersionRecord, a setting that outlasts a test and must be reset after each one. The last
// test reads the registry value that decides the edition when only a basic record is available.
OSVERSIONINFOEXW Record(DWORD platform, DWORD major, DWORD minor, DWORD build,
                        const wchar_t* service_pack, BYTE product = 0, WORD suite = 0) {
  OSVERSIONINFOEXW r;
  std::memset(&r, 0, sizeof(r));
  r.dwOSVersionInfoSize = sizeof(r);
  r.dwPlatformId = platform;
  r.dwMajorVersion = major;
  r.dwMinorVersion = minor;
  r.dwBuildNumber = build;
  // At most 127 of the 128 characters are copied, so the last one keeps its zero from memset and
  // the text is terminated even when the source is longer.
  std::wcsncpy(r.szCSDVersion, service_pack, 127);
  r.wProductType = product;
  r.wSuiteMask = suite;
  return r;
}

constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS, kNT = VER_PLATFORM_WIN32_NT;

// One input and its expected text. With `extended` true the edition comes from the record's
// product type and suite mask; with false those fields are ignored and `product_type` decides.
struct DescriptionRow {
  OSVERSIONINFOEXW record;
  bool extended;
  const wchar_t* product_type;  // the registry's text, for basic records
  const wchar_t* expected;      // "<unchanged>": the description is kept
  const char* why;
};

// The rows fix how the pieces join: name, edition, "version x.y" for NT 4 and older, service pack,
// build. An empty service pack still leaves its separating blank, hence two blanks before "(Build"
// in many rows. On 9x the letter after the blank in the service pack text picks the variant, such
// as " B" for OSR2. The build is masked to 16 bits: 0x10004A65 becomes 0x4A65, which is 19045.
TEST(VersionDescriptionTest, EveryPlatformVersionAndEdition) {
  const DescriptionRow rows[] = {
      {Record(VER_PLATFORM_WIN32s, 3, 10, 0, L""), true, L"", L"Microsoft Win32s ", "Win32s"},
      {Record(k9x, 4, 0, 950, L""), true, L"", L"Microsoft Windows 95 ", "95, no build part"},
      {Record(k9x, 4, 0, 1111, L" B"), true, L"", L"Microsoft Windows 95 OSR2 ", "95 OSR2 (B)"},
      {Record(k9x, 4, 0, 1212, L" C"), true, L"", L"Microsoft Windows 95 OSR2 ", "95 OSR2 (C)"},
      {Record(k9x, 4, 0, 950, L" A"), true, L"", L"Microsoft Windows 95 ", "95 with A: no OSR2"},
      {Record(k9x, 4, 10, 1998, L""), true, L"", L"Microsoft Windows 98 ", "98"},
      {Record(k9x, 4, 10, 2222, L" A "), true, L"", L"Microsoft Windows 98 SE ", "98 SE"},
      {Record(k9x, 4, 90, 3000, L" A"), true, L"", L"Microsoft Windows Me ", "Me has no SE"},
      {Record(k9x, 4, 3, 0, L""), true, L"", L"<unchanged>", "an unknown 9x minor version"},
      {Record(k9x, 5, 0, 0, L""), true, L"", L"<unchanged>", "an unknown 9x major version"},
      {Record(kNT, 4, 0, 1381, L"Service Pack 6", VER_NT_WORKSTATION), true, L"",
       L"Microsoft Windows NT Professional version 4.0 Service Pack 6 (Build 1381)", "NT 4"},
      {Record(kNT, 3, 51, 1057, L"", VER_NT_SERVER), true, L"",
       L"Microsoft Windows NT Server version 3.51  (Build 1057)", "NT 3.51 server"},
      {Record(kNT, 5, 0, 2195, L"Service Pack 4", VER_NT_SERVER, VER_SUITE_ENTERPRISE), true, L"",
       L"Microsoft Windows 2000 Advanced Server Service Pack 4 (Build 2195)", "2000 enterprise"},
      {Record(kNT, 5, 0, 2195, L"", VER_NT_SERVER, VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE),
       true, L"", L"Microsoft Windows 2000 DataCenter Server  (Build 2195)",
       "data centre before enterprise"},
      {Record(kNT, 5, 1, 2600, L"Service Pack 3", VER_NT_WORKSTATION), true, L"",
       L"Microsoft Windows XP Professional Service Pack 3 (Build 2600)", "XP Professional SP3"},
      {Record(kNT, 5, 1, 2600, L"Service Pack 2", VER_NT_WORKSTATION, VER_SUITE_PERSONAL), true,
       L"", L"Microsoft Windows XP Personal Service Pack 2 (Build 2600)", "XP Home"},
      {Record(kNT, 5, 2, 3790, L"Service Pack 2", VER_NT_SERVER), true, L"",
       L"Server Service Pack 2 (Build 3790)", "5.2 has no name piece"},
      {Record(kNT, 6, 2, 9200, L"", VER_NT_WORKSTATION), true, L"", L"Professional  (Build 9200)",
       "6.2 workstation without service pack"},
      {Record(kNT, 6, 1, 7601, L"Service Pack 1", VER_NT_DOMAIN_CONTROLLER), true, L"",
       L"Service Pack 1 (Build 7601)", "a domain controller has no edition"},
      {Record(kNT, 10, 0, 0x10004A65, L"", VER_NT_WORKSTATION), true, L"",
       L"Professional  (Build 19045)", "only the low 16 bits of the build"},
      {Record(kNT, 5, 1, 2600, L"Service Pack 1"), false, L"WinNT",
       L"Microsoft Windows XP Professional Service Pack 1 (Build 2600)",
       "basic record: ProductType WinNT, any case"},
      {Record(kNT, 5, 0, 2195, L""), false, L"LANMANNT",
       L"Microsoft Windows 2000 Server  (Build 2195)", "basic record: LanmanNT"},
      {Record(kNT, 4, 0, 1381, L"Service Pack 6"), false, L"servernt",
       L"Microsoft Windows NT Advanced Server version 4.0 Service Pack 6 (Build 1381)",
       "basic record: ServerNT"},
      {Record(kNT, 5, 1, 2600, L""), false, L"", L"Microsoft Windows XP  (Build 2600)",
       "basic record: unreadable ProductType gives no edition"},
      {Record(kNT, 6, 0, 6000, L"", VER_NT_WORKSTATION, VER_SUITE_PERSONAL), false, L"WinNT",
       L"Professional  (Build 6000)", "a basic record's suite mask is not used"},
      {Record(7, 1, 0, 0, L""), true, L"", L"<unchanged>", "an unknown platform"},
  };
  for (const DescriptionRow& row : rows) {
    // A fresh marker for each row: a platform the builder doesn't know must leave it alone, and
    // text from the row before cannot pass for a result.
    CString description(L"<unchanged>");
    BuildSystemVersionDescription(row.record, row.extended, row.product_type, description);
    EXPECT_EQ(description.str(), row.expected) << row.why;
  }
}

TEST(VersionDescriptionTest, UnterminatedServicePackTextStaysInsideTheRecord) {
  OSVERSIONINFOEXW r = Record(kNT, 6, 1, 7601, L"", VER_NT_WORKSTATION);
  // Overwrites all 128 characters, the terminator included. The builder has to stop at the end of
  // the array by itself, or it would read on into the fields that follow.
  for (WCHAR& ch : r.szCSDVersion) ch = L'x';
  CString description;
  BuildSystemVersionDescription(r, true, L"", description);
  EXPECT_EQ(description.str(), L"Professional " + std::wstring(128, L'x') + L" (Build 7601)");
}

// The size must be set before the call, since it tells GetVersionExW which structure it gets; the
// extended size asks for the product type and suite too. EXPECT is used because ASSERT cannot
// stand in a function that returns a value, so after a failure the caller goes on with a zeroed
// record.
OSVERSIONINFOEXW RunningRecord() {
  OSVERSIONINFOEXW info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  EXPECT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
  return info;
}

// The library describes the record the system gives, on either system.
TEST(RunningSystemVersionTest, DescriptionIsTheSystemsRecord) {
  const OSVERSIONINFOEXW info = RunningRecord();
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  // Major version 6 is also where CheckIsOldSystemVersion begins to answer 0, which is expected
  // below.
  EXPECT_GE(info.dwMajorVersion, 6u) << "a current system";
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
  EXPECT_EQ(CheckIsOldSystemVersion(), 0);

  CString expected;
  // The product type text can stay empty because an extended record carries its own product type.
  BuildSystemVersionDescription(info, true, L"", expected);
  // Filled beforehand to show that the call replaces the old text and does not append to it.
  CString description(L"old text");
  ASSERT_EQ(GetWindowsSystemVersion(description), 1);
  EXPECT_EQ(description.str(), expected.str());
  // Uses the same 16-bit mask as the builder: build 9200 must end the text as " (Build 9200)".
  const std::wstring build = L" (Build " + std::to_wstring(info.dwBuildNumber & 0xFFFF) + L")";
  EXPECT_EQ(description.Right(static_cast<int>(build.size())).str(), build);
  EXPECT_NE(description.Find(info.szCSDVersion), -1);
}

// GetVersionExW gives a program without a compatibility manifest (as the test
// programs are) the version of Windows 8, 6.2.9200, whatever runs; the
// kernel's own record has the true version. The Linux layer reports 10.0.
TEST(RunningSystemVersionTest, RecordAgreesWithTheKernelsOwn) {
  const OSVERSIONINFOEXW info = RunningRecord();
  if (!kxtest::kWindowsBuild) {
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwBuildNumber, 0u);
    return;
  }
  using RtlGetVersionFn = LONG (*)(OSVERSIONINFOEXW*);  // one calling convention on x64
  HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  // The step through void (*)() is the form in which GCC accepts a cast between unlike function
  // types without a warning.
  auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  ASSERT_NE(rtl_get_version, nullptr);
  OSVERSIONINFOEXW kernel;
  std::memset(&kernel, 0, sizeof(kernel));
  kernel.dwOSVersionInfoSize = sizeof(kernel);
  // RtlGetVersion returns an NTSTATUS, so 0 means success here, while GetVersionExW reports
  // success with a nonzero value.
  ASSERT_EQ(rtl_get_version(&kernel), 0);
  // The record is a local copy and the function pointer is not used again, so the library can go
  // before the comparisons.
  FreeLibrary(ntdll);
  EXPECT_EQ(info.dwPlatformId, kernel.dwPlatformId);
  EXPECT_EQ(info.wProductType, kernel.wProductType);
  EXPECT_EQ(std::wstring(info.szCSDVersion), std::wstring(kernel.szCSDVersion));
  // From 6.2 on the reported version is capped: a kernel at 10.0 is expected as 6.2.9200, while
  // one at 6.1 is expected back as 6.1.
  if (kernel.dwMajorVersion > 6 || (kernel.dwMajorVersion == 6 && kernel.dwMinorVersion >= 2)) {
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
    EXPECT_EQ(info.dwBuildNumber, 9200u);
  } else {
    EXPECT_EQ(info.dwMajorVersion, kernel.dwMajorVersion);
    EXPECT_EQ(info.dwMinorVersion, kernel.dwMinorVersion);
  }
}

TEST(RunningSystemVersionTest, RecordSizeDecidesWhatIsFilled) {
  OSVERSIONINFOW basic;
  std::memset(&basic, 0, sizeof(basic));
  basic.dwOSVersionInfoSize = sizeof(basic);
  EXPECT_TRUE(GetVersionExW(&basic));
  EXPECT_EQ(basic.dwOSVersionInfoSize, sizeof(basic));
  EXPECT_EQ(basic.dwMajorVersion, RunningRecord().dwMajorVersion);
  // Four bytes less than the basic structure matches neither record size, so the call must fail.
  basic.dwOSVersionInfoSize = sizeof(basic) - 4;
  // A marker that no system reports, to show that the failing call writes nothing.
  basic.dwMajorVersion = 77;
  // Cleared first, so that the code read below can only come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(&basic));
  if (!kxtest::SkipUnderWine("the error of a wrong record size",
                             "Wine's GetVersionExW leaves the last error as it was")) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
  EXPECT_EQ(basic.dwMajorVersion, 77u) << "unchanged on failure";
}

// The rows below hold the Linux layer's own record and its hook,
// KxSetVersionRecord, which presents another system to the version functions.
// Windows reports itself and has no such hook, so they exist only where the
// stand-in does.
#if defined(KX_WIN32_STANDIN)

TEST(StandInVersionTest, RecordNamesTheLinuxKernel) {
  const OSVERSIONINFOEXW info = RunningRecord();
  EXPECT_EQ(std::wstring(info.szCSDVersion).compare(0, 6, L"Linux "), 0);
  CString description;
  ASSERT_EQ(GetWindowsSystemVersion(description), 1);
  // The layer's version 10.0 has no name piece, so the text opens with the edition: 13 characters
  // with its blank.
  EXPECT_EQ(description.Left(13).str(), L"Professional ");
  // The layer reports build 0, and the build part is written all the same.
  EXPECT_EQ(description.Right(10).str(), L" (Build 0)");
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(nullptr)) << "the layer refuses what Windows would read through";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Presents another system to the version functions for one test.
class VersionRecordTest : public ::testing::Test {
 protected:
  // Withdraws the presented record and lets extended queries succeed again. GoogleTest runs this
  // even after a failed ASSERT; without it, later tests would see the wrong system.
  void TearDown() override { KxSetVersionRecord(nullptr, TRUE); }
};

// Majors 4 and 5 count as old, 6 and 10 do not. The last row has major 10 but refuses the extended
// record, and that refusal alone makes the answer 1.
TEST_F(VersionRecordTest, OldSystemThreshold) {
  struct {
    DWORD major;
    BOOL extended;
    int expected;
  } rows[] = {{4, TRUE, 1}, {5, TRUE, 1}, {6, TRUE, 0}, {10, TRUE, 0}, {10, FALSE, 1}};
  for (const auto& row : rows) {
    OSVERSIONINFOEXW r = Record(kNT, row.major, 0, 1000, L"", VER_NT_WORKSTATION);
    KxSetVersionRecord(&r, row.extended);
    EXPECT_EQ(CheckIsOldSystemVersion(), row.expected)
        << "major " << row.major << (row.extended ? "" : ", extended record refused");
  }
}

TEST_F(VersionRecordTest, BasicRecordTakesTheEditionFromTheRegistry) {
  // The record says server while the registry says WinNT. The two differ on purpose, so the
  // expected "Professional" can only come from the registry.
  OSVERSIONINFOEXW r = Record(kNT, 5, 1, 2600, L"Service Pack 3", VER_NT_SERVER);
  // FALSE makes the extended query fail, which forces GetWindowsSystemVersion back to the basic
  // record.
  KxSetVersionRecord(&r, FALSE);
  CString description;
  ASSERT_EQ(GetWindowsSystemVersion(description), 1);
  EXPECT_EQ(description.str(), L"Microsoft Windows XP Professional Service Pack 3 (Build 2600)")
      << "ProductType WinNT, not the record's server type";
}

#endif  // KX_WIN32_STANDIN

TEST(RegistryTest, ProductOptionsHoldTheProductType) {
  HKEY key = nullptr;
  // The path is in lower case, and the value name below in capitals, because registry names match
  // without regard to case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"system\\currentcontrolset\\control\\productoptions",
                          0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null data pointer asks only for the type and the size in bytes.
  ASSERT_EQ(RegQueryValueExW(key, L"PRODUCTTYPE", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Five letters and the terminator make 6 characters; sizeof keeps the check right for either
  // width of wchar_t.
  EXPECT_EQ(size, 6 * sizeof(wchar_t)) << "WinNT and its terminator";
  wchar_t small[3] = {L'#', L'#', L'#'};
  // Room for 3 characters where 6 are needed: the call must report the full size and leave the
  // buffer as it was.
  DWORD small_size = sizeof(small);
  EXPECT_EQ(RegQueryValueExW(key, L"ProductType", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(small), &small_size),
            ERROR_MORE_DATA);
  EXPECT_EQ(small[0], L'#');
  EXPECT_EQ(small_size, size);
  wchar_t value[16];
  DWORD value_size = sizeof(value);
  ASSERT_EQ(RegQueryValueExW(key, L"ProductType", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(value), &value_size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, L"WinNT");
  // The value name is missing here, not the key: the open key stays valid and is closed next.
  EXPECT_EQ(RegQueryValueExW(key, L"Other", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed already";

  // A start value other than null shows that a failed open sets the output handle to null.
  HKEY other = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", 0, KEY_READ, &other),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(other, nullptr);
  // One letter more than the real key name: a lookup that compared only the beginning would
  // wrongly find it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptionsX",
                          0, KEY_READ, &other),
            ERROR_FILE_NOT_FOUND);
  if (!kxtest::SkipUnderWine("write access to ProductOptions",
                             "Wine's registry grants every access to every key")) {
    // The key opened for queries above, so this refusal concerns the requested write access and
    // not the path.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                            KEY_SET_VALUE, &other),
              ERROR_ACCESS_DENIED);
  }
  // A key opened step by step reaches the same value.
  HKEY system = nullptr, options = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM", 0, KEY_READ, &system), ERROR_SUCCESS);
  // The path is relative to the open SYSTEM key and must not repeat that name.
  ASSERT_EQ(RegOpenKeyExW(system, L"CurrentControlSet\\Control\\ProductOptions", 0, KEY_READ,
                          &options),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(options, L"ProductType", nullptr, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  RegCloseKey(options);
  RegCloseKey(system);
}

}  // namespace
