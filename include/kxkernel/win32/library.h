// LoadLibraryW, GetProcAddress, FreeLibrary (runtime services).
#pragma once
