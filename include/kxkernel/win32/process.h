// EnumProcesses (system utilities).
#pragma once
