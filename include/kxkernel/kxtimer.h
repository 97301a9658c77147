// CTimerQueueTimer and CKx_CRITICAL_SECTION (runtime services).
#pragma once
