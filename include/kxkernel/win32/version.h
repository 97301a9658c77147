// GetVersionExW, OSVERSIONINFOEXW (system utilities).
#pragma once
