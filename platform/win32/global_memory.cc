// Global memory blocks: a checked handle per block, so a stale or foreign
// handle fails instead of being dereferenced.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "global_memory.h"
#include "kxkernel/win32/clipboard.h"
#include "kxkernel/win32/error.h"

namespace {

struct GlobalBlock {
  SIZE_T size = 0;
  int locks = 0;
  bool clipboard_owned = false;
  bool discarded = false;  // a movable block of no bytes: locks give null
  unsigned char* data = nullptr;
};

std::mutex& BlocksMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_set<GlobalBlock*>& LiveBlocks() {
  static auto* blocks = new std::unordered_set<GlobalBlock*>();
  return *blocks;
}

// The block behind a handle, or null; the caller holds BlocksMutex.
GlobalBlock* Find(HGLOBAL handle) {
  auto* block = static_cast<GlobalBlock*>(handle);
  return LiveBlocks().count(block) ? block : nullptr;
}

void Destroy(GlobalBlock* block) {
  LiveBlocks().erase(block);
  std::free(block->data);
  delete block;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto* block = new (std::nothrow) GlobalBlock;
  // Every block has storage; a movable one of no bytes is marked discarded,
  // as Windows marks it, and gives no address.
  unsigned char* data = block ? static_cast<unsigned char*>(
                                    (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                                            : std::malloc(bytes ? bytes : 1))
                              : nullptr;
  if (!data) {
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->size = bytes;
  block->discarded = bytes == 0 && (flags & GMEM_MOVEABLE);
  block->data = data;
  std::lock_guard<std::mutex> lock(BlocksMutex());
  LiveBlocks().insert(block);
  return block;
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->discarded) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  SetLastError(ERROR_SUCCESS);
  return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block || block->clipboard_owned) {
    SetLastError(block ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return handle;
  }
  Destroy(block);
  return nullptr;
}

namespace kx {
namespace detail {

bool IsGlobalBlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  return Find(handle) != nullptr;
}

void SetGlobalBlockOwnedByClipboard(HGLOBAL handle, bool owned) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  if (GlobalBlock* block = Find(handle)) block->clipboard_owned = owned;
}

void ReleaseGlobalBlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(BlocksMutex());
  if (GlobalBlock* block = Find(handle)) Destroy(block);
}

}  // namespace detail
}  // namespace kx
