// CFile and CFileStatus (file layer).
#pragma once
