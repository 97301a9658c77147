// The memory cache registry.
#include "kxkernel/kxmemorycache.h"

// Keeps one shared list of caches created elsewhere, so that those of one mode can be cleared
// together. The list holds bare pointers and deletes no cache, so a cache must be removed from it
// before being destroyed.
CKxMemoryCache::~CKxMemoryCache() = default;

CKxMemoryCacheManager* CKxMemoryCacheManager::m_pInstance = nullptr;

CKxMemoryCacheManager::~CKxMemoryCacheManager() { m_arrMemoryCache.RemoveAll(); }

CKxMemoryCacheManager* CKxMemoryCacheManager::Instance() {
  if (!m_pInstance) m_pInstance = new CKxMemoryCacheManager;
  return m_pInstance;
}

// The registered caches outlive this call; the next Instance starts with an empty registry.
void CKxMemoryCacheManager::Release() {
  if (!m_pInstance) return;
  delete m_pInstance;
  m_pInstance = nullptr;
}

int CKxMemoryCacheManager::AddMemoryCache(CKxMemoryCache* cache) {
  // A null pointer is refused: clearing the registry would call through it.
  if (!cache) return 0;
  for (INT_PTR i = 0; i < m_arrMemoryCache.GetSize(); ++i)
    if (m_arrMemoryCache[i] == cache) return 0;
  m_arrMemoryCache.Add(cache);
  return 1;
}

int CKxMemoryCacheManager::RemoveMemoryCache(CKxMemoryCache* cache) {
  for (INT_PTR i = 0; i < m_arrMemoryCache.GetSize(); ++i) {
    if (m_arrMemoryCache[i] == cache) {
      // One removal is enough, since AddMemoryCache refuses duplicates.
      m_arrMemoryCache.RemoveAt(i);
      return 1;
    }
  }
  return 0;
}

void CKxMemoryCacheManager::ClearLevelMemoryCache(CKxMemoryCache::CacheMode level) {
  for (INT_PTR i = 0; i < m_arrMemoryCache.GetSize(); ++i) {
    CKxMemoryCache* cache = m_arrMemoryCache[i];
    // Only an equal mode matches; caches of other levels keep their contents.
    if (cache->GetMemoryCacheMode() == level) cache->ClearMemoryCache();
  }
}

int CKxMemoryCacheManager::ClearUpMemoryCache() { return 1; }
