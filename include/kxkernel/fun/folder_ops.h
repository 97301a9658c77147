// CopyFolder, CopySimFile, RenameFile and the folder scans (file layer).
#pragma once
