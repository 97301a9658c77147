// The analytics bridge: loads the upload module and forwards calls to it.
#include "kxkernel/sensorsdataopr.h"

#include <string>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/paths.h"
#include "kxkernel/json/json.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxmemorymanager.h"
#include "kxkernel/win32/library.h"

namespace {

// GetProcAddress answers a generic function pointer (a plain pointer on
// Linux); the export has the type its caller knows.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The allocation registry records the bridge's blocks under this source name
// and fixed line numbers, which diagnostics of the product family look for.
const char kRegistrySource[] = "sensorsdataopr";
enum RegistryLine {
  kLineInstance = 20,
  kLineRelease = 30,
  kLineCommandFirst = 58,
  kLineCommandSecond = 59,
  kLineLoginTools = 90,
  kLineLoginFirst = 91,
  kLineLoginSecond = 92,
  kLineLoginThird = 93,
  kLineDownloadFirst = 115,
  kLineDownloadSecond = 116,
};

const wchar_t kModuleMissing[] = L"VOzEvararEduzurEzorava 软件出现dll文件缺失，请重新安装1!!!";
const unsigned long kModuleMissingCode = 1000;

// Ends the life of a text made by Kx_T2A for one call to the module: its
// registry entry is removed under `line`, then it is freed.
void ReleaseAnsi(char* text, int line) {
  CKxMemoryManager::Instance()->RemoveMemoryInfo(text, kRegistrySource, line);
  delete[] text;
}

CString ToolsFolder(const CString& sys_data) { return sys_data + L"\\Tools"; }

// The version record handed over at login: [{"name":"cad_version","value":"zuz2019_a64"}]
// and a line feed, as the compact writer gives it.
std::string VersionJson() {
  Json::Value version;
  version["name"] = "cad_version";
  version["value"] = "zuz2019_a64";
  Json::Value list(Json::arrayValue);
  list.append(version);
  Json::FastWriter writer;
  return writer.write(list);
}

}  // namespace

CSensorsAnalyticsOpr* CSensorsAnalyticsOpr::m_pInstance = nullptr;

CSensorsAnalyticsOpr* CSensorsAnalyticsOpr::Instance() {
  if (!m_pInstance) {
    CSensorsAnalyticsOpr* made = new CSensorsAnalyticsOpr;
    CKxMemoryManager::Instance()->AddMemoryInfo(made, kRegistrySource, kLineInstance);
    m_pInstance = made;
  }
  return m_pInstance;
}

void CSensorsAnalyticsOpr::Release() {
  if (!m_pInstance) return;
  CKxMemoryManager::Instance()->RemoveMemoryInfo(m_pInstance, kRegistrySource, kLineRelease);
  delete m_pInstance;
  m_pInstance = nullptr;
}

CSensorsAnalyticsOpr::CSensorsAnalyticsOpr()
    : m_hModule(nullptr),
      m_bLogin(0),
      m_pDoCommand(nullptr),
      m_pDoInitSensors(nullptr),
      m_pDoReleaseSensors(nullptr),
      m_pDoDownLoadFile(nullptr) {
  // Only the full path is ever loaded. Without a system data folder (the
  // library's own file name could not be read) there is no such path, and the
  // bare "\Tools\..." would name a folder at the root instead.
  CString sys_data = KxKernel::Fun::GetSysDataPath();
  if (!sys_data.IsEmpty())
    m_hModule = LoadLibraryW(ToolsFolder(sys_data) + L"\\SensorsUpload_x64.dll");
  if (!m_hModule) {
    KXERROR::PrintInfo(kModuleMissing, kModuleMissingCode);
    return;
  }
  m_pDoCommand = ExportOf<CommandFn>(m_hModule, "DoCommand");
  m_pDoInitSensors = ExportOf<InitFn>(m_hModule, "DoInitSensors");
  m_pDoReleaseSensors = ExportOf<ReleaseFn>(m_hModule, "DoReleaseSensors");
  m_pDoDownLoadFile = ExportOf<DownloadFn>(m_hModule, "DoDownLoadFile");
}

CSensorsAnalyticsOpr::~CSensorsAnalyticsOpr() {
  DoReleaseSensors();
  if (m_hModule) FreeLibrary(m_hModule);
  m_hModule = nullptr;
}

int CSensorsAnalyticsOpr::DoSensorsLogin(int number, const CString& first, const CString& second,
                                         const CString& third) {
  if (!m_pDoInitSensors) return 0;
  m_bLogin = 1;  // set before the call and whatever the module answers
  char* tools = KxKernel::Fun::Kx_T2A(ToolsFolder(KxKernel::Fun::GetSysDataPath()));
  char* a = KxKernel::Fun::Kx_T2A(first);
  char* b = KxKernel::Fun::Kx_T2A(second);
  char* c = KxKernel::Fun::Kx_T2A(third);
  std::string json = VersionJson();
  m_pDoInitSensors(tools, a, number, b, c, json.c_str());
  ReleaseAnsi(tools, kLineLoginTools);
  ReleaseAnsi(a, kLineLoginFirst);
  ReleaseAnsi(b, kLineLoginSecond);
  ReleaseAnsi(c, kLineLoginThird);
  return 1;
}

int CSensorsAnalyticsOpr::DoCommand(const CString& first, const CString& second) {
  if (!m_pDoCommand || !m_bLogin) return 0;
  char* a = KxKernel::Fun::Kx_T2A(first);
  char* b = KxKernel::Fun::Kx_T2A(second);
  int answer = m_pDoCommand(a, b);
  ReleaseAnsi(a, kLineCommandFirst);
  ReleaseAnsi(b, kLineCommandSecond);
  return answer == 0 ? 1 : 0;
}

int CSensorsAnalyticsOpr::DoDownloadFile(const CString& first, const CString& second) {
  if (!m_pDoDownLoadFile) return 0;
  char* a = KxKernel::Fun::Kx_T2A(first);
  char* b = KxKernel::Fun::Kx_T2A(second);
  int answer = m_pDoDownLoadFile(a, b);
  ReleaseAnsi(a, kLineDownloadFirst);
  ReleaseAnsi(b, kLineDownloadSecond);
  return answer == 0 ? 1 : 0;
}

int CSensorsAnalyticsOpr::DoReleaseSensors() {
  if (!m_pDoReleaseSensors) return 0;
  m_pDoReleaseSensors();
  return 1;
}
