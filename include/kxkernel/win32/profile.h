// Profile strings: GetPrivateProfileStringW, WritePrivateProfileStringW (system utilities).
#pragma once
