// CZipFileManager.
#pragma once
