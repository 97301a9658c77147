// RegOpenKeyExW, RegQueryValueExW (system utilities).
#pragma once
