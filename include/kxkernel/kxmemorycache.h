// CKxMemoryCache and CKxMemoryCacheManager (runtime services).
#pragma once
