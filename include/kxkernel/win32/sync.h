// CRITICAL_SECTION (runtime services).
#pragma once
