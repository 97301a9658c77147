// The allocation registry: a map from block address to the source position
// that registered it, behind one mutex. A null block may be registered any
// number of times; it is counted, not mapped.
#include "kxkernel/kxmemorymanager.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_multimap<const void*, CKxMemoryManager::Block> blocks;
  CKxMemoryManager::Block last_removal{nullptr, std::string(), 0};
};

// Never destroyed: blocks may be released from static destructors of other
// modules after this library's own destructors have run.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

CKxMemoryManager* CKxMemoryManager::Instance() {
  static CKxMemoryManager* manager = new CKxMemoryManager;
  return manager;
}

void* CKxMemoryManager::AddMemoryInfo(void* block, const char* file, int line) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.blocks.emplace(block, Block{block, file ? file : "", line});
  return block;
}

void CKxMemoryManager::RemoveMemoryInfo(const void* block, const char* file, int line) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.blocks.find(block);
  if (it != r.blocks.end()) r.blocks.erase(it);
  r.last_removal = Block{block, file ? file : "", line};
}

std::vector<CKxMemoryManager::Block> CKxMemoryManager::GetLiveBlocks() const {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<Block> out;
  out.reserve(r.blocks.size());
  for (const auto& entry : r.blocks) out.push_back(entry.second);
  return out;
}

size_t CKxMemoryManager::GetLiveCount() const {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.blocks.size();
}

bool CKxMemoryManager::IsRegistered(const void* block) const {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.blocks.count(block) != 0;
}

CKxMemoryManager::Block CKxMemoryManager::GetLastRemoval() const {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.last_removal;
}
