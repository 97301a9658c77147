// CKxMemoryManager: the allocation registry (libkxmemory). It records live
// heap blocks with the source position that made them. Thread-safe.
//
//   char* p = new char[n];
//   KX_REGISTER(p);            // right after allocating, before filling
//   ...
//   KX_UNREGISTER(p);          // before releasing
//   delete[] p;
//
// The library only records; nothing it does depends on what the registry holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kxkernel/export.h"

class KXMEMORY_API CKxMemoryManager {
 public:
  struct Block {
    const void* address;
    std::string file;
    int line;
  };

  // The one manager of the process; never null.
  static CKxMemoryManager* Instance();

  // Records `block` (a null block too) and returns it unchanged.
  void* AddMemoryInfo(void* block, const char* file, int line);
  // Forgets `block`; a block that was not recorded is ignored.
  void RemoveMemoryInfo(const void* block, const char* file, int line);

  // Live blocks, in no particular order.
  std::vector<Block> GetLiveBlocks() const;
  size_t GetLiveCount() const;
  bool IsRegistered(const void* block) const;
  // Where the last RemoveMemoryInfo of a block came from (empty file if never removed).
  Block GetLastRemoval() const;

 private:
  CKxMemoryManager() = default;
  CKxMemoryManager(const CKxMemoryManager&) = delete;
  CKxMemoryManager& operator=(const CKxMemoryManager&) = delete;
};

#define KX_REGISTER(block) CKxMemoryManager::Instance()->AddMemoryInfo((block), __FILE__, __LINE__)
#define KX_UNREGISTER(block) \
  CKxMemoryManager::Instance()->RemoveMemoryInfo((block), __FILE__, __LINE__)
