// The memory cache registry: registration, removal and clearing by mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxkernel/kxmemorycache.h"

namespace {

// A cache that records into a shared journal when it is cleared.
class JournalCache : public CKxMemoryCache {
 public:
  // The mode is assigned in the body because m_CacheMode belongs to the base class and cannot
  // stand in this initialiser list. The journal must outlive the cache, which keeps only its
  // address.
  JournalCache(std::string name, CacheMode mode, std::vector<std::string>* journal)
      : name_(std::move(name)), journal_(journal) {
    m_CacheMode = mode;
  }
  // Adds one entry per call, so the journal shows both the order of clearing and any cache cleared
  // twice.
  void ClearMemoryCache() override { journal_->push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>* journal_;
};

// The registry is shared by the whole process, so it is released before each test, to start empty,
// and again afterwards, while the fixture's caches still exist, so that it does not keep their
// addresses beyond their lifetime.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { CKxMemoryCacheManager::Release(); }
  void TearDown() override { CKxMemoryCacheManager::Release(); }

  // The registry's content in order, read through a clear of every mode used.
  std::vector<std::string> Order(std::initializer_list<CKxMemoryCache::CacheMode> modes) {
    // Emptied first, so that the result holds this walk alone. Entries are grouped by the order of
    // the modes: with first, second and third registered, Level1 then Level2 gives second, first,
    // third.
    journal.clear();
    for (auto mode : modes) CKxMemoryCacheManager::Instance()->ClearLevelMemoryCache(mode);
    return journal;
  }

  // Declared ahead of the caches that point to it: members are built in this order and destroyed
  // in reverse, so the journal outlives them.
  std::vector<std::string> journal;
  JournalCache first{"first", CKxMemoryCache::CacheMode_Level2, &journal};
  JournalCache second{"second", CKxMemoryCache::CacheMode_Level1, &journal};
  JournalCache third{"third", CKxMemoryCache::CacheMode_Level2, &journal};
};

TEST_F(Registry, SecondRegistrationIsRefusedAndTheCacheClearedOnce) {
  CKxMemoryCacheManager* registry = CKxMemoryCacheManager::Instance();
  EXPECT_EQ(registry->AddMemoryCache(&first), 1);
  // A refused duplicate answers 0. Had it been stored as well, the clear below would journal
  // "first" twice.
  EXPECT_EQ(registry->AddMemoryCache(&first), 0);
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level2);
  EXPECT_EQ(journal, std::vector<std::string>({"first"}));
}

TEST_F(Registry, ClearingWalksOnlyTheGivenModeInRegistrationOrder) {
  CKxMemoryCacheManager* registry = CKxMemoryCacheManager::Instance();
  // The Level1 cache is registered between the two Level2 ones, so a walk that stopped at the
  // first other mode would miss "third".
  for (CKxMemoryCache* cache :
       {static_cast<CKxMemoryCache*>(&first), static_cast<CKxMemoryCache*>(&second),
        static_cast<CKxMemoryCache*>(&third)})
    ASSERT_EQ(registry->AddMemoryCache(cache), 1);
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level2);
  EXPECT_EQ(journal, std::vector<std::string>({"first", "third"}));
  journal.clear();
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level1);
  EXPECT_EQ(journal, std::vector<std::string>({"second"}));
  journal.clear();
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level3);
  EXPECT_TRUE(journal.empty());
}

TEST_F(Registry, ClearingAnEmptyRegistryDoesNothing) {
  CKxMemoryCacheManager::Instance()->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level2);
  EXPECT_TRUE(journal.empty());
  // Clearing up reports 1 even when nothing is registered.
  EXPECT_EQ(CKxMemoryCacheManager::Instance()->ClearUpMemoryCache(), 1);
}

TEST_F(Registry, RemovalKeepsTheOrderOfTheOthers) {
  CKxMemoryCacheManager* registry = CKxMemoryCacheManager::Instance();
  // Shares its mode with first and third, so it would show up in the Level2 walk below if a failed
  // removal had added it.
  JournalCache stranger{"stranger", CKxMemoryCache::CacheMode_Level2, &journal};
  EXPECT_EQ(registry->RemoveMemoryCache(&stranger), 0) << "empty registry";
  registry->AddMemoryCache(&first);
  registry->AddMemoryCache(&second);
  registry->AddMemoryCache(&third);
  EXPECT_EQ(registry->RemoveMemoryCache(&stranger), 0);
  EXPECT_EQ(Order({CKxMemoryCache::CacheMode_Level2}),
            std::vector<std::string>({"first", "third"}));
  // Takes an entry out of the middle, so the one behind it has to close the gap; the repeated
  // removal finds nothing and answers 0.
  EXPECT_EQ(registry->RemoveMemoryCache(&second), 1);
  EXPECT_EQ(registry->RemoveMemoryCache(&second), 0);
  // With every cache in one mode the walk shows the registry order.
  JournalCache fourth{"fourth", CKxMemoryCache::CacheMode_Level2, &journal};
  // Joins at the end. The Level1 pass then adds nothing, since second is gone, and the Level2 pass
  // alone yields first, third, fourth.
  registry->AddMemoryCache(&fourth);
  EXPECT_EQ(Order({CKxMemoryCache::CacheMode_Level1, CKxMemoryCache::CacheMode_Level2}),
            std::vector<std::string>({"first", "third", "fourth"}));
  registry->RemoveMemoryCache(&first);
  EXPECT_EQ(Order({CKxMemoryCache::CacheMode_Level2}),
            std::vector<std::string>({"third", "fourth"}));
}

TEST_F(Registry, NullPointerIsNotRegistered) {
  CKxMemoryCacheManager* registry = CKxMemoryCacheManager::Instance();
  EXPECT_EQ(registry->AddMemoryCache(nullptr), 0);
  EXPECT_EQ(registry->RemoveMemoryCache(nullptr), 0);
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level2);  // must not call through null
}

// A cache that removes itself while it is cleared: the walk re-reads the count,
// so it ends inside the array (the cache after it moves into its slot and is
// skipped in this walk).
class SelfRemovingCache : public CKxMemoryCache {
 public:
  // Sets no mode and relies on the base class's default, which must be the mode that the test
  // below clears.
  explicit SelfRemovingCache(std::vector<std::string>* journal) : journal_(journal) {}
  void ClearMemoryCache() override {
    journal_->push_back("self");
    CKxMemoryCacheManager::Instance()->RemoveMemoryCache(this);
  }

 private:
  std::vector<std::string>* journal_;
};

// The cache is registered last: the walk clears first at index 0 and self at index 1, the count
// drops from 2 to 1, and the walk ends there. The final removal answers 0 because the entry is
// already gone.
TEST_F(Registry, ACacheMayRemoveItselfWhileBeingCleared) {
  SelfRemovingCache self(&journal);
  CKxMemoryCacheManager* registry = CKxMemoryCacheManager::Instance();
  registry->AddMemoryCache(&first);
  registry->AddMemoryCache(&self);
  registry->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level2);
  EXPECT_EQ(journal, std::vector<std::string>({"first", "self"}));
  EXPECT_EQ(registry->RemoveMemoryCache(&self), 0);
}

TEST_F(Registry, ReleaseForgetsEverythingAndToleratesNoInstance) {
  // SetUp has already released the registry, so both calls run without an instance.
  CKxMemoryCacheManager::Release();
  CKxMemoryCacheManager::Release();
  CKxMemoryCacheManager::Instance()->AddMemoryCache(&first);
  CKxMemoryCacheManager::Release();
  // Fetched after the release, because Instance() then makes a new registry. Adding first again
  // must answer 1: a leftover entry would have it refused as a duplicate.
  CKxMemoryCacheManager* fresh = CKxMemoryCacheManager::Instance();
  fresh->ClearLevelMemoryCache(CKxMemoryCache::CacheMode_Level2);
  EXPECT_TRUE(journal.empty()) << "a new registry is empty";
  EXPECT_EQ(fresh->AddMemoryCache(&first), 1);
  EXPECT_EQ(fresh, CKxMemoryCacheManager::Instance());
}

TEST(MemoryCache, NewCacheReportsModeTwoAndCopiesKeepTheMode) {
  std::vector<std::string> journal;
  struct Plain : CKxMemoryCache {
    void ClearMemoryCache() override {}
  } plain;
  EXPECT_EQ(plain.GetMemoryCacheMode(), 2);
  JournalCache one("one", CKxMemoryCache::CacheMode_Level3, &journal);
  JournalCache copy(one);
  EXPECT_EQ(copy.GetMemoryCacheMode(), CKxMemoryCache::CacheMode_Level3);
  // Starts in a different mode from the source, so the check after the assignment passes only if
  // the mode is carried over.
  JournalCache other("other", CKxMemoryCache::CacheMode_Level0, &journal);
  other = one;
  EXPECT_EQ(other.GetMemoryCacheMode(), CKxMemoryCache::CacheMode_Level3);
}

}  // namespace
