// CZipArchiveManager.
#pragma once
