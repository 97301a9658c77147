// Win32 files and folders: CopyFileW, CreateDirectoryW, FindFirstFileW, GetLocalTime (file layer).
#pragma once
