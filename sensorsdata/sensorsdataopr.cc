// The analytics bridge singleton.
#include "kxkernel/sensorsdataopr.h"

CSensorsAnalyticsOpr* CSensorsAnalyticsOpr::m_pInstance = nullptr;

CSensorsAnalyticsOpr* CSensorsAnalyticsOpr::Instance() {
  if (!m_pInstance) m_pInstance = new CSensorsAnalyticsOpr;
  return m_pInstance;
}

void CSensorsAnalyticsOpr::Release() {
  delete m_pInstance;
  m_pInstance = nullptr;
}
