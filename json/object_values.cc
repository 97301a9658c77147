// The storage of arrays and objects: see object_values.h.
#include "json/object_values.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Json {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kNodesInBlock = false;  // every node its own allocation, watched by ASan
#else
constexpr bool kNodesInBlock = true;
#endif

void* Allocate(size_t bytes) {
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// Moves a node by its bytes: no part of a key or a value refers to its own address.
void Relocate(void* to, const void* from, size_t count, size_t size) {
  std::memcpy(to, from, count * size);
}

// Shallow trees are released by plain recursion (one pass over each
// container); from this depth on the nested containers are taken out first
// and released in a loop, so that no depth exhausts the stack.
constexpr int kRecursiveReleaseDepth = 64;

// How many members ahead the release of a container asks for the memory of
// its members' nested containers and texts.
constexpr Value::UInt kPrefetchDistance = 8;

}  // namespace

using ObjectValues = Value::ObjectValues;
using Chunk = ObjectValues::Chunk;

ObjectValues* ObjectValues::Create() { return new (Allocate(sizeof(ObjectValues))) ObjectValues(); }

// ----------------------------------------------------------- the arena

ContainerArena* ContainerArena::Make(size_t size) {
  ContainerArena* arena = static_cast<ContainerArena*>(Allocate(sizeof(ContainerArena) + size));
  new (&arena->users) std::atomic<size_t>(kFilling);
  arena->size = size;
  arena->used = 0;
  arena->taken = 0;
  return arena;
}

void* ContainerArena::take(size_t bytes) {
  static_assert(sizeof(ContainerArena) % 8 == 0, "containers follow the header aligned");
  bytes = (bytes + 7) & ~size_t(7);
  if (size - used < bytes) return nullptr;
  void* memory = reinterpret_cast<char*>(this + 1) + used;
  used += bytes;
  ++taken;
  return memory;
}

void ContainerArena::leave(size_t count) {
  if (users.fetch_sub(count, std::memory_order_acq_rel) == count) {
    users.~atomic();
    std::free(this);
  }
}

// Every allocation taken still holds the arena or has left it: what stays
// above them is kFilling.
void ContainerArena::finishFilling() { leave(kFilling - taken); }

// -------------------------------------------------------- construction

inline size_t ObjectValues::AssembledSize(UInt count) {
  return sizeof(ObjectValues) + (kNodesInBlock ? count * sizeof(Member) : 0);
}

namespace {
Chunk* NewChunk(Value::UInt capacity) {
  Chunk* chunk = static_cast<Chunk*>(Allocate(sizeof(Chunk) + capacity * sizeof(void*)));
  chunk->size = 0;
  chunk->capacity = capacity;
  return chunk;
}

// Moves `count` nodes of `size` bytes by their bytes, the few of a small
// container one by one (without a call).
template <size_t size>
inline void RelocateNodes(void* to, const void* from, size_t count) {
  if (count > 4) {
    Relocate(to, from, count, size);
    return;
  }
  for (size_t i = 0; i < count; ++i)
    std::memcpy(static_cast<char*>(to) + i * size, static_cast<const char*>(from) + i * size, size);
}
}  // namespace

// Whether `member` holds, under a key that owns no text and without
// comments, a container with kPlainMembers and no index in `arena` (not null).
inline bool ObjectValues::HoldsPlainContainerIn(const Member& member, const ContainerArena* arena) {
  const Value& value = member.value;
  if (value.type_ != arrayValue && value.type_ != objectValue) return false;
  const ObjectValues* nested = value.value_.map_;
  return arena != nullptr && value.comments_ == nullptr && !member.key.ownsText() &&
         nested != nullptr && !nested->indexed_ && nested->arena_ == arena &&
         nested->plain_.load(std::memory_order_relaxed) == kPlainMembers;
}

void ObjectValues::makeIndex() {
  if (indexed_) return;
  Index* index = static_cast<Index*>(Allocate(sizeof(Index)));
  Chunk* chunk = nullptr;
  if (size_ != 0) {
    try {
      chunk = NewChunk(std::max<UInt>(4, size_));
    } catch (...) {
      std::free(index);
      throw;
    }
    Member* block = nodes();
    for (UInt i = 0; i < size_; ++i) chunk->slots()[i] = block + i;
    chunk->size = size_;
  }
  index->single = chunk;
  index->chunks = &index->single;
  index->arena = arena_;
  index->count = chunk != nullptr ? 1 : 0;
  index->room = 1;
  index->blockNodes = size_;
  index_ = index;
  indexed_ = true;
  plain_.store(kNotPlain, std::memory_order_relaxed);
}

Chunk* ObjectValues::startIndex(UInt capacity) {
  makeIndex();
  Chunk* chunk = NewChunk(std::max<UInt>(4, capacity));
  index_->single = chunk;
  index_->count = 1;
  return chunk;
}

ObjectValues* ObjectValues::Assemble(Member* source, UInt count, bool byName,
                                     ContainerArena* arena) {
  static_assert(sizeof(ObjectValues) == 16 && sizeof(ObjectValues) % alignof(Member) == 0,
                "the nodes follow a 16-byte header aligned");
  // The order to keep: as read, or (order != nullptr) by name. It is made
  // before anything changes, so that a failed allocation leaves the members
  // to the caller.
  auto before = [](const Member* a, const Member* b) { return a->key.nameBefore(b->key); };
  Member* localOrder[32];
  std::unique_ptr<Member*[]> heapOrder;
  Member** order = nullptr;
  if (byName) {
    UInt i = 1;
    while (i < count && before(source + i - 1, source + i)) ++i;
    if (i < count) {
      if (count <= 32) {
        order = localOrder;
      } else {
        heapOrder.reset(new Member*[count]);
        order = heapOrder.get();
      }
      for (i = 0; i < count; ++i) order[i] = source + i;
      if (count <= 32) {
        // Insertion sort, stable and without the buffer of stable_sort.
        for (i = 1; i < count; ++i) {
          Member* member = order[i];
          UInt j = i;
          for (; j > 0 && before(member, order[j - 1]); --j) order[j] = order[j - 1];
          order[j] = member;
        }
      } else {
        std::stable_sort(order, order + count, before);
      }
    }
  }

  ObjectValues* elements;
  Member** slots = nullptr;  // the nodes allocated one by one (under AddressSanitizer)
  if (kNodesInBlock) {
    const size_t bytes = AssembledSize(count);
    void* raw = arena != nullptr ? arena->take(bytes) : nullptr;
    if (raw == nullptr) {
      raw = Allocate(bytes);
      arena = nullptr;
    }
    elements = new (raw) ObjectValues();
    elements->arena_ = arena;
  } else {
    elements = Create();
    try {
      Chunk* chunk = elements->startIndex(count);
      slots = chunk->slots();
      for (; chunk->size < count; ++chunk->size)
        slots[chunk->size] = static_cast<Member*>(Allocate(sizeof(Member)));
    } catch (...) {
      if (slots != nullptr) {
        Chunk* chunk = elements->index_->single;
        while (chunk->size > 0) std::free(slots[--chunk->size]);
      }
      Release(elements);
      throw;
    }
  }

  UInt kept = count;
  if (order != nullptr) {
    // Of equal names the last one read stays; it keeps the comments of the
    // earlier ones at the places it has none of its own.
    ArenaLeaves leaves;
    kept = 0;
    for (UInt i = 0; i < count; ++i) {
      Member* member = order[i];
      if (kept > 0 && order[kept - 1]->key == member->key) {
        Member* earlier = order[kept - 1];
        Value& value = member->value;
        Value& old = earlier->value;
        if (old.comments_ != nullptr && value.comments_ == nullptr) {
          std::swap(old.comments_, value.comments_);
        } else if (old.comments_ != nullptr) {
          for (int p = 0; p < numberOfCommentPlacement; ++p)
            if (value.comments_[p].comment_ == nullptr)
              std::swap(value.comments_[p].comment_, old.comments_[p].comment_);
        }
        destroyContent(earlier, 0, leaves);
        order[kept - 1] = member;
      } else {
        order[kept++] = member;
      }
    }
  }
  elements->size_ = kept;
  if (kNodesInBlock) {
    // The members are told plain where they are read from: the block is
    // written, and may not be in the cache yet.
    Member* block = elements->nodes();
    Plain plain = kPlainMembers;
    bool containersOnly = true;
    auto classify = [&plain, &containersOnly, arena](const Member& member) {
      if (plain == kNotPlain) return;
      if (member.needsNoDestruction()) {
        containersOnly = false;
        return;
      }
      plain = HoldsPlainContainerIn(member, arena) ? kPlainNested : kNotPlain;
    };
    if (order == nullptr) {
      for (UInt i = 0; i < count; ++i) classify(source[i]);
      RelocateNodes<sizeof(Member)>(block, source, count);
    } else {
      for (UInt i = 0; i < kept; ++i) {
        classify(*order[i]);
        RelocateNodes<sizeof(Member)>(block + i, order[i], 1);
      }
    }
    if (plain == kPlainNested && containersOnly) plain = kPlainContainers;
    elements->plain_.store(plain, std::memory_order_relaxed);
  } else {
    for (UInt i = 0; i < kept; ++i)
      RelocateNodes<sizeof(Member)>(slots[i], order != nullptr ? order[i] : source + i, 1);
    Chunk* chunk = elements->index_->single;
    while (chunk->size > kept) std::free(slots[--chunk->size]);
  }
  return elements;
}

ObjectValues* ObjectValues::CopyShape(const ObjectValues& other) {
  const UInt count = other.size_;
  ObjectValues* elements =
      kNodesInBlock ? new (Allocate(AssembledSize(count))) ObjectValues() : Create();
  try {
    Member** slots = kNodesInBlock || count == 0 ? nullptr : elements->startIndex(count)->slots();
    Cursor from(other);
    for (const Member* source = from.next(); source != nullptr; source = from.next()) {
      void* node = kNodesInBlock ? static_cast<void*>(elements->nodes() + elements->size_)
                                 : Allocate(sizeof(Member));
      Member* member;
      try {
        member = new (node) Member(CZString(source->key));
        member->value.copyNode(source->value);
      } catch (...) {
        if (!kNodesInBlock) std::free(node);
        throw;
      }
      if (!kNodesInBlock) slots[elements->index_->single->size++] = member;
      ++elements->size_;
    }
  } catch (...) {
    Release(elements);
    throw;
  }
  return elements;
}

void ObjectValues::Release(ObjectValues* elements) {
  ArenaLeaves leaves;
  ReleaseAt(elements, 0, leaves);
}

void ObjectValues::ReleaseAt(ObjectValues* elements, int depth, ArenaLeaves& leaves) {
  if (depth >= kRecursiveReleaseDepth) {
    ReleaseDeep(elements, leaves);
    return;
  }
  elements->destroyAll(depth, leaves);
  elements->freeBlock(leaves);
}

void ObjectValues::ReleaseDeep(ObjectValues* elements, ArenaLeaves& leaves) {
  std::vector<ObjectValues*> pending;
  while (elements != nullptr) {
    elements->takeNestedContainers(pending);
    elements->destroyAll(0, leaves);
    elements->freeBlock(leaves);
    elements = nullptr;
    if (!pending.empty()) {
      elements = pending.back();
      pending.pop_back();
    }
  }
}

inline void ObjectValues::freeBlock(ArenaLeaves& leaves) {
  ContainerArena* arena;
  if (indexed_) {
    arena = index_->arena;
    std::free(index_);  // its chunks went with the members (destroyAll)
  } else {
    arena = arena_;
  }
  this->~ObjectValues();
  if (arena != nullptr)
    leaves.leave(arena);
  else
    std::free(this);
}

// Inline, as the helpers below: the loops that release nodes call them.
inline bool ObjectValues::inBlock(const Member* member) const {
  if (!kNodesInBlock) return false;
  if (!indexed_) return true;
  const Member* block = nodes();
  return member >= block && member < block + index_->blockNodes;
}

// What ~Member does, with the nested containers released at `depth` + 1 and
// the texts in arenas left through `leaves`; the node's storage stays.
inline void ObjectValues::destroyContent(Member* member, int depth, ArenaLeaves& leaves) {
  // Most nodes hold a number, a boolean or null under a name kept inside the
  // key: nothing to release.
  if (member->needsNoDestruction()) return;
  Value& value = member->value;
  switch (value.type_) {
    case stringValue:
    case fastStringValue:
      if (value.allocated_) detail::ReleaseText(value.value_.string_, leaves);
      break;
    case arrayValue:
    case objectValue:
      if (value.value_.map_ != nullptr) ReleaseAt(value.value_.map_, depth + 1, leaves);
      break;
    default:
      break;
  }
  delete[] value.comments_;
  if (member->key.ownsText()) detail::ReleaseText(const_cast<char*>(member->key.c_str()), leaves);
}

// destroyContent(), and the node's storage ends here.
inline void ObjectValues::destroyMember(Member* member, int depth, ArenaLeaves& leaves) {
  destroyContent(member, depth, leaves);
  if (!inBlock(member)) std::free(member);
}

void ObjectValues::destroyMember(Member* member) {
  ArenaLeaves leaves;
  destroyMember(member, 0, leaves);
}

// Asks for the memory the release of `value` reads first (a nested
// container's header and the nodes after it, or the field before a text), so
// that it arrives while the member before it is released: the containers of
// a parsed tree lie before their parent, out of the order they are visited.
inline void ObjectValues::PrefetchPayload(const Value& value) {
  if (value.type_ == arrayValue || value.type_ == objectValue) {
    if (value.value_.map_ != nullptr) detail::PrefetchLines(value.value_.map_, 0, 2);
  } else if ((value.type_ == stringValue || value.type_ == fastStringValue) && value.allocated_ &&
             value.value_.string_ != nullptr) {
    __builtin_prefetch(value.value_.string_ - 2 * sizeof(uint32_t));
  }
}

void ObjectValues::destroyAll(int depth, ArenaLeaves& leaves) {
  // Last to first: a parsed container's last nested container lies just
  // before it, and so on down, so that the release walks the arenas from
  // their end to their start.
  if (!indexed_) {
    Member* block = nodes();
    const unsigned char plain = plain_.load(std::memory_order_relaxed);
    plain_.store(kNotPlain, std::memory_order_relaxed);
    if (plain == kPlainMembers) {
      // Nothing to destroy, and the nodes go with the block.
      assert(std::all_of(block, block + size_,
                         [](const Member& member) { return member.needsNoDestruction(); }));
    } else if (plain == kPlainNested) {
      // Each nested container only leaves the arena, which holds its block.
      for (UInt i = 0; i < size_; ++i) {
        const Value& value = block[i].value;
        if (value.type_ != arrayValue && value.type_ != objectValue) continue;
        assert(HoldsPlainContainerIn(block[i], arena_));
        leaves.leave(arena_);
      }
    } else if (plain == kPlainContainers) {
      assert(std::all_of(block, block + size_, [this](const Member& member) {
        return HoldsPlainContainerIn(member, arena_);
      }));
      leaves.leave(arena_, size_);
    } else {
      // The nested containers lie elsewhere: each is asked for kPrefetchDistance
      // members before its turn.
      for (UInt i = size_; i-- > 0 && i + kPrefetchDistance >= size_;)
        PrefetchPayload(block[i].value);
      for (UInt i = size_; i-- > 0;) {
        if (i >= kPrefetchDistance) PrefetchPayload(block[i - kPrefetchDistance].value);
        destroyContent(block + i, depth, leaves);
      }
    }
    size_ = 0;
    return;
  }
  Index& index = *index_;
  for (UInt c = index.count; c-- > 0;) {
    Chunk* chunk = index.chunks[c];
    Member** slots = chunk->slots();
    for (UInt i = chunk->size; i-- > 0;) {
      if (i > 0) PrefetchPayload(slots[i - 1]->value);
      destroyMember(slots[i], depth, leaves);
    }
    std::free(chunk);
  }
  if (index.chunks != &index.single) std::free(index.chunks);
  index.chunks = &index.single;
  index.single = nullptr;
  index.count = 0;
  index.room = 1;
  size_ = 0;
}

void ObjectValues::clear() {
  ArenaLeaves leaves;
  destroyAll(0, leaves);
}

// --------------------------------------------------------------- lookup

Value::ElementPosition ObjectValues::lowerBound(const CZString& key) const {
  if (!indexed_) {
    const Member* block = nodes();
    const Member* found =
        std::lower_bound(block, block + size_, key,
                         [](const Member& member, const CZString& k) { return member.key < k; });
    return ElementPosition{this, 0, UInt(found - block)};
  }
  const Index& index = *index_;
  if (index.count == 0) return ElementPosition{this, 0, 0};
  UInt chunk = 0;
  if (index.count > 1) {
    // The first chunk whose last key is not before `key`.
    UInt low = 0, high = index.count;
    while (low < high) {
      UInt middle = low + (high - low) / 2;
      const Chunk* c = index.chunks[middle];
      if (c->slots()[c->size - 1]->key < key)
        low = middle + 1;
      else
        high = middle;
    }
    if (low == index.count) return end();
    chunk = low;
  }
  const Chunk* c = index.chunks[chunk];
  Member* const* slots = c->slots();
  Member* const* found =
      std::lower_bound(slots, slots + c->size, key,
                       [](const Member* member, const CZString& k) { return member->key < k; });
  return ElementPosition{this, chunk, UInt(found - slots)};
}

Value::Member* ObjectValues::find(const CZString& key) const {
  // A nested container handed out, even for reading, can be changed through
  // its const iterator made mutable.
  if (plain_.load(std::memory_order_relaxed) >= kPlainNested)
    plain_.store(kNotPlain, std::memory_order_relaxed);
  ElementPosition position = lowerBound(key);
  if (position == end()) return nullptr;
  Member* member = at(position);
  return member->key == key ? member : nullptr;
}

// ------------------------------------------------------------ insertion

Chunk* ObjectValues::resizedChunk(Chunk* chunk, UInt capacity) {
  Chunk* resized =
      static_cast<Chunk*>(std::realloc(chunk, sizeof(Chunk) + capacity * sizeof(Member*)));
  if (resized == nullptr) throw std::bad_alloc();
  resized->capacity = capacity;
  return resized;
}

void ObjectValues::reserveChunks(UInt count) {
  Index& index = *index_;
  if (count <= index.room) return;
  UInt room = std::max<UInt>(4, index.room * 2);
  while (room < count) room *= 2;
  Chunk** chunks = static_cast<Chunk**>(Allocate(room * sizeof(Chunk*)));
  std::memcpy(chunks, index.chunks, index.count * sizeof(Chunk*));
  if (index.chunks != &index.single) std::free(index.chunks);
  index.chunks = chunks;
  index.room = room;
}

// Splits chunk `at` into pieces of half the chunk capacity, each with room
// for as many again.
void ObjectValues::splitChunk(UInt at) {
  constexpr UInt kHalf = kChunkCapacity / 2;
  Chunk* whole = index_->chunks[at];
  const UInt pieces = (whole->size + kHalf - 1) / kHalf;
  reserveChunks(index_->count + pieces - 1);
  Index& index = *index_;
  Chunk** made = static_cast<Chunk**>(Allocate(pieces * sizeof(Chunk*)));
  UInt count = 0;
  try {
    for (; count < pieces; ++count) made[count] = NewChunk(kChunkCapacity);
  } catch (...) {
    while (count > 0) std::free(made[--count]);
    std::free(made);
    throw;
  }
  for (UInt p = 0; p < pieces; ++p) {
    UInt first = p * kHalf;
    UInt n = std::min(kHalf, whole->size - first);
    std::memcpy(made[p]->slots(), whole->slots() + first, n * sizeof(Member*));
    made[p]->size = n;
  }
  std::memmove(index.chunks + at + pieces, index.chunks + at + 1,
               (index.count - at - 1) * sizeof(Chunk*));
  std::memcpy(index.chunks + at, made, pieces * sizeof(Chunk*));
  index.count += pieces - 1;
  std::free(made);
  std::free(whole);
}

Value::Member& ObjectValues::insert(const ElementPosition& position, CZString&& key) {
  makeIndex();  // the new node lies outside the block
  Index& index = *index_;
  UInt chunkIndex = position.chunk;
  UInt slot = position.slot;
  // Room first, so that a failed allocation leaves the container as it was.
  if (index.count == 0) {
    index.single = NewChunk(4);
    index.chunks = &index.single;
    index.count = 1;
    chunkIndex = slot = 0;
  }
  Chunk* chunk = index.chunks[chunkIndex];
  if (chunk->size == chunk->capacity) {
    if (chunk->capacity < kChunkCapacity) {
      chunk = resizedChunk(chunk, std::min(std::max<UInt>(4, chunk->capacity * 2), kChunkCapacity));
      index.chunks[chunkIndex] = chunk;
    } else if (chunkIndex + 1 == index.count && slot == chunk->size) {
      // Adding after the last key: a new chunk, so that appending fills chunks.
      reserveChunks(index.count + 1);
      chunk = NewChunk(4);
      index.chunks[index.count++] = chunk;
      ++chunkIndex;
      slot = 0;
    } else {
      constexpr UInt kHalf = kChunkCapacity / 2;
      const UInt pieces = (chunk->size + kHalf - 1) / kHalf;
      splitChunk(chunkIndex);
      UInt piece = std::min(slot / kHalf, pieces - 1);
      chunkIndex += piece;
      slot -= piece * kHalf;
      chunk = index.chunks[chunkIndex];
    }
  }
  Member* member = static_cast<Member*>(Allocate(sizeof(Member)));
  new (member) Member(std::move(key));
  Member** slots = chunk->slots();
  std::memmove(slots + slot + 1, slots + slot, (chunk->size - slot) * sizeof(Member*));
  slots[slot] = member;
  ++chunk->size;
  ++size_;
  return *member;
}

// -------------------------------------------------------------- removal

void ObjectValues::erase(const ElementPosition& position) {
  makeIndex();  // the positions of the nodes after it change
  Index& index = *index_;
  Chunk* chunk = index.chunks[position.chunk];
  Member** slots = chunk->slots();
  Member* member = slots[position.slot];
  std::memmove(slots + position.slot, slots + position.slot + 1,
               (chunk->size - position.slot - 1) * sizeof(Member*));
  --chunk->size;
  --size_;
  if (chunk->size == 0 && index.count > 1) {
    std::free(chunk);
    std::memmove(index.chunks + position.chunk, index.chunks + position.chunk + 1,
                 (index.count - position.chunk - 1) * sizeof(Chunk*));
    --index.count;
  }
  destroyMember(member);
}

void ObjectValues::eraseFrom(ElementPosition position) {
  makeIndex();
  UInt before = position.slot;
  for (UInt c = 0; c < position.chunk; ++c) before += index_->chunks[c]->size;
  for (UInt count = size_ - before; count > 0; --count) {
    ElementPosition last = end();
    decrement(last);
    erase(last);
  }
}

// ---------------------------------------------------------- the reader

namespace {
// Arenas are about half the document long, within these bounds: a small
// document takes little more than its containers, a large one a block per
// megabyte or so. A container or text larger than a quarter of an arena gets
// an allocation of its own.
constexpr size_t kSmallestArena = 512;
constexpr size_t kLargestArena = size_t(1) << 20;
constexpr size_t kTailArena = size_t(64) << 10;
}  // namespace

Value::MemberStack::MemberStack(size_t documentSize)
    : arenaSize_(std::min(kLargestArena, std::max(kSmallestArena, documentSize / 2))) {}

ContainerArena* Value::MemberStack::arenaWithRoom(size_t bytes) {
  if (!kNodesInBlock || bytes > arenaSize_ / 4) return nullptr;
  // take() rounds up to 8 bytes.
  const size_t room = arena_ != nullptr ? arena_->size - arena_->used : 0;
  if (room < ((bytes + 7) & ~size_t(7))) {
    // An arena with much room left is kept for what still fits into it.
    if (room >= arenaSize_ / 16) return nullptr;
    // Near the end of the document the arenas are small, so that the last one
    // is not left mostly empty; small enough to come from the C library's
    // heap, whose pages stay with the process for the next document.
    size_t size = arenaSize_;
    if (2 * unread_ < arenaSize_) size = std::max(bytes, std::min(kTailArena, 2 * unread_));
    ContainerArena* fresh = ContainerArena::Make(size);
    if (arena_ != nullptr) arena_->finishFilling();
    arena_ = fresh;
  }
  return arena_;
}

ObjectValues* Value::MemberStack::takeFrom(size_t first, bool byName) {
  const UInt count = UInt(size_ - first);
  ContainerArena* arena = arenaWithRoom(ObjectValues::AssembledSize(count));
  ObjectValues* elements = ObjectValues::Assemble(members_ + first, count, byName, arena);
  size_ = first;
  return elements;
}

char* Value::MemberStack::copyText(const char* text, size_t length) {
  ContainerArena* arena = arenaWithRoom(detail::ArenaTextBytes(length));
  char* copy = arena != nullptr ? detail::CopyPlainTextInto(*arena, text, length) : nullptr;
  return copy != nullptr ? copy : detail::CopyPlainText(text, length);
}

void Value::MemberStack::grow() {
  size_t room = std::max<size_t>(16, room_ * 2);
  Member* members = static_cast<Member*>(Allocate(room * sizeof(Member)));
  if (size_ != 0) Relocate(members, members_, size_, sizeof(Member));
  std::free(members_);
  members_ = members;
  room_ = room;
}

}  // namespace Json
