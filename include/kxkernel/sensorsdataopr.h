// CSensorsAnalyticsOpr: the bridge to the analytics upload module. The
// singleton is made by Instance() and destroyed by Release(); the library
// releases it when it unloads.
#pragma once

#include "kxkernel/export.h"

class KX_API CSensorsAnalyticsOpr {
 public:
  static CSensorsAnalyticsOpr* Instance();
  // Destroys the singleton if there is one; does nothing otherwise.
  static void Release();

  static CSensorsAnalyticsOpr* m_pInstance;

 private:
  CSensorsAnalyticsOpr() = default;
  ~CSensorsAnalyticsOpr() = default;
};
