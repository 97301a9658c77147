// CheckFile, File2CString, File2CStringMore, SaveFileContent, AppendCString2File (file layer).
#pragma once
