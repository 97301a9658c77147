// The memory cache registry. Client programs derive their caches from
// CKxMemoryCache and register them with the process-wide
// CKxMemoryCacheManager, which empties every registered cache of one mode with
// a single call. The registry only holds pointers: it never creates, owns or
// deletes a cache, and a cache does not unregister itself when it ends, so a
// cache must be removed before it is destroyed.
//
// Nothing is locked. Callers that use the registry from several threads
// serialise Instance(), Release() and the registry operations themselves. The
// library never releases the registry: the client program calls Release().
#pragma once

#include <cstdint>

#include "kxkernel/afx/collections.h"
#include "kxkernel/export.h"

class KX_API CKxMemoryCache {
 public:
  // The registry only compares modes for equality; a cache may use any value.
  enum CacheMode : int32_t {
    CacheMode_Level0 = 0,
    CacheMode_Level1 = 1,
    CacheMode_Level2 = 2,  // what a new cache reports
    CacheMode_Level3 = 3,
  };

  CKxMemoryCache() : m_CacheMode(CacheMode_Level2) {}
  CKxMemoryCache(const CKxMemoryCache& other) = default;
  CKxMemoryCache& operator=(const CKxMemoryCache& other) = default;
  // Ends the object only: it does not unregister the cache.
  virtual ~CKxMemoryCache();

  // Empties the cache; called by CKxMemoryCacheManager::ClearLevelMemoryCache.
  virtual void ClearMemoryCache() = 0;

  CacheMode GetMemoryCacheMode() const { return m_CacheMode; }

 protected:
  CacheMode m_CacheMode;
};

class KX_API CKxMemoryCacheManager {
 public:
  // The one registry, made (empty) by the first call.
  static CKxMemoryCacheManager* Instance();
  // Deletes the registry if there is one; the caches are untouched. A later
  // Instance() makes a new, empty registry.
  static void Release();

  // Appends `cache`: 1, or 0 when it is already registered or null.
  int AddMemoryCache(CKxMemoryCache* cache);
  // Removes `cache`, keeping the order of the others: 1, or 0 when it is not
  // registered.
  int RemoveMemoryCache(CKxMemoryCache* cache);
  // Calls ClearMemoryCache() of every registered cache whose mode is `level`,
  // in registration order. The count is read again after each cache, so a
  // cache may add or remove caches while it is cleared.
  void ClearLevelMemoryCache(CKxMemoryCache::CacheMode level);
  // Does nothing; returns 1.
  int ClearUpMemoryCache();

 private:
  CKxMemoryCacheManager() = default;
  virtual ~CKxMemoryCacheManager();
  CKxMemoryCacheManager(const CKxMemoryCacheManager&) = delete;
  CKxMemoryCacheManager& operator=(const CKxMemoryCacheManager&) = delete;

  static CKxMemoryCacheManager* m_pInstance;
  CArray<CKxMemoryCache*, CKxMemoryCache*&> m_arrMemoryCache;
};
