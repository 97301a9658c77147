// CSensorsAnalyticsOpr: the bridge to the analytics upload module.
//
// The process-wide object is made by the first Instance() and destroyed by
// Release(); the library also releases it when it unloads. Making it loads the
// module SensorsUpload_x64.dll from the Tools folder of the system data
// folder (KxKernel::Fun::GetSysDataPath() + "\Tools"), by that full path only,
// and resolves its four exports. When the module cannot be loaded, one line
// "VOzEvararEduzurEzorava 软件出现dll文件缺失，请重新安装1!!!" with code 1000
// goes to the error log, the object is still made, and every forwarding call
// returns 0 without calling anything. Loading is not retried while the object
// lives.
//
// Texts go to the module in the ANSI code page (characters it cannot hold
// become its default character). Calls are forwarded on the caller's thread;
// nothing is locked: the first Instance() must not race with another one, and
// Release() must not run while another thread uses the object.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class KX_API CSensorsAnalyticsOpr {
 public:
  // The one object, made (and the module loaded) by the first call.
  static CSensorsAnalyticsOpr* Instance();
  // Destroys the object if there is one: calls the module's release export,
  // unloads the module. Does nothing otherwise. A later Instance() makes a new
  // object and loads the module again.
  static void Release();

  // Logs in: hands the tools folder, the three texts, the number and the
  // version JSON text to the module's "DoInitSensors" (whose answer is
  // ignored). 1 when it was called, 0 when the module lacks it. From the first
  // call on, DoCommand forwards.
  int DoSensorsLogin(int number, const CString& first, const CString& second, const CString& third);
  // Forwards to "DoCommand": 1 when it answered 0; 0 for any other answer,
  // before a login, or when the module lacks it.
  int DoCommand(const CString& first, const CString& second);
  // Forwards to "DoDownLoadFile", logged in or not: 1 when it answered 0; 0
  // for any other answer or when the module lacks it.
  int DoDownloadFile(const CString& first, const CString& second);

  static CSensorsAnalyticsOpr* m_pInstance;

 private:
  typedef int (*CommandFn)(const char*, const char*);
  typedef int (*InitFn)(const char*, const char*, int, const char*, const char*, const char*);
  typedef int (*ReleaseFn)();
  typedef int (*DownloadFn)(const char*, const char*);

  CSensorsAnalyticsOpr();
  ~CSensorsAnalyticsOpr();
  CSensorsAnalyticsOpr(const CSensorsAnalyticsOpr&) = delete;
  CSensorsAnalyticsOpr& operator=(const CSensorsAnalyticsOpr&) = delete;

  // Calls "DoReleaseSensors": 1 when it was called, 0 when the module lacks it.
  int DoReleaseSensors();

  HMODULE m_hModule;
  int m_bLogin;
  CommandFn m_pDoCommand;
  InitFn m_pDoInitSensors;
  ReleaseFn m_pDoReleaseSensors;
  DownloadFn m_pDoDownLoadFile;
};
