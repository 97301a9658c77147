// The storage of arrays and objects: see object_values.h.
#include "json/object_values.h"

#include <algorithm>
#include <cassert>
#include <cstring>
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
  if (count == 0) return sizeof(ObjectValues);
  return sizeof(ObjectValues) + sizeof(Chunk) + count * sizeof(Member*) +
         (kNodesInBlock ? count * sizeof(Member) : 0);
}

ObjectValues* ObjectValues::Assemble(Member* source, UInt count, bool byName,
                                     ContainerArena* arena) {
  static_assert(sizeof(ObjectValues) % alignof(Member) == 0 && sizeof(Chunk) % alignof(Member) == 0,
                "the chunk and the nodes follow the header aligned");
  const size_t bytes = AssembledSize(count);
  void* raw = arena != nullptr ? arena->take(bytes) : nullptr;
  if (raw == nullptr) {
    raw = Allocate(bytes);
    arena = nullptr;
  }
  ObjectValues* elements = new (raw) ObjectValues();
  elements->arena_ = arena;
  if (count == 0) return elements;
  Chunk* chunk = reinterpret_cast<Chunk*>(elements + 1);
  chunk->size = count;
  chunk->capacity = count;
  Member** slots = chunk->slots();
  if (kNodesInBlock) {
    Member* block = reinterpret_cast<Member*>(slots + count);
    Relocate(block, source, count, sizeof(Member));
    for (UInt i = 0; i < count; ++i) slots[i] = block + i;
  } else {
    UInt made = 0;
    try {
      for (; made < count; ++made) slots[made] = static_cast<Member*>(Allocate(sizeof(Member)));
    } catch (...) {
      while (made > 0) std::free(slots[--made]);
      Release(elements);
      throw;
    }
    for (UInt i = 0; i < count; ++i) Relocate(slots[i], source + i, 1, sizeof(Member));
  }
  bool plain = true;
  for (UInt i = 0; i < count; ++i) plain = plain && slots[i]->needsNoDestruction();
  elements->plainMembers_.store(plain, std::memory_order_relaxed);
  elements->single_ = chunk;
  elements->hasInlineChunk_ = true;
  elements->chunkCount_ = 1;
  elements->size_ = count;
  if (!byName) return elements;

  auto before = [](const Member* a, const Member* b) { return a->key.nameBefore(b->key); };
  bool ordered = true;
  for (UInt i = 1; i < count && ordered; ++i) ordered = before(slots[i - 1], slots[i]);
  if (ordered) return elements;
  if (count <= 32) {
    // Insertion sort, stable and without the buffer of stable_sort.
    for (UInt i = 1; i < count; ++i) {
      Member* member = slots[i];
      UInt j = i;
      for (; j > 0 && before(member, slots[j - 1]); --j) slots[j] = slots[j - 1];
      slots[j] = member;
    }
  } else {
    std::stable_sort(slots, slots + count, before);
  }
  // Of equal names the last one read stays; it keeps the comments of the
  // earlier ones at the places it has none of its own.
  UInt kept = 0;
  for (UInt i = 0; i < count; ++i) {
    Member* member = slots[i];
    if (kept > 0 && slots[kept - 1]->key == member->key) {
      Member* earlier = slots[kept - 1];
      Value& value = member->value;
      Value& old = earlier->value;
      if (old.comments_ != nullptr && value.comments_ == nullptr) {
        std::swap(old.comments_, value.comments_);
      } else if (old.comments_ != nullptr) {
        for (int p = 0; p < numberOfCommentPlacement; ++p)
          if (value.comments_[p].comment_ == nullptr)
            std::swap(value.comments_[p].comment_, old.comments_[p].comment_);
      }
      elements->destroyMember(earlier);
      slots[kept - 1] = member;
    } else {
      slots[kept++] = member;
    }
  }
  chunk->size = kept;
  elements->size_ = kept;
  return elements;
}

ObjectValues* ObjectValues::CopyShape(const ObjectValues& other) {
  const UInt count = other.size_;
  if (count == 0) return Create();
  void* raw = Allocate(AssembledSize(count));
  ObjectValues* elements = new (raw) ObjectValues();
  Chunk* chunk = reinterpret_cast<Chunk*>(elements + 1);
  chunk->size = 0;
  chunk->capacity = count;
  Member** slots = chunk->slots();
  Member* block = reinterpret_cast<Member*>(slots + count);
  elements->single_ = chunk;
  elements->hasInlineChunk_ = true;
  elements->chunkCount_ = 1;
  try {
    Cursor from(other);
    for (const Member* source = from.next(); source != nullptr; source = from.next()) {
      void* node =
          kNodesInBlock ? static_cast<void*>(block + chunk->size) : Allocate(sizeof(Member));
      Member* member;
      try {
        member = new (node) Member(CZString(source->key));
        member->value.copyNode(source->value);
      } catch (...) {
        if (!kNodesInBlock) std::free(node);
        throw;
      }
      slots[chunk->size++] = member;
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
  ContainerArena* arena = arena_;
  this->~ObjectValues();
  if (arena != nullptr)
    leaves.leave(arena);
  else
    std::free(this);
}

// Inline, as the helpers below: the loops that release nodes call them.
inline bool ObjectValues::inBlock(const Member* member) const {
  if (!kNodesInBlock || !hasInlineChunk_) return false;
  const Chunk* chunk = inlineChunk();
  const Member* block = reinterpret_cast<const Member*>(chunk->slots() + chunk->capacity);
  return member >= block && member < block + chunk->capacity;
}

// What ~Member does, with the nested containers released at `depth` + 1 and
// the texts in arenas left through `leaves`; the node's storage ends here.
inline void ObjectValues::destroyMember(Member* member, int depth, ArenaLeaves& leaves) {
  // Most nodes hold a number, a boolean or null under a name kept inside the
  // key: nothing to release.
  if (!member->needsNoDestruction()) {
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
    if (value.value_.map_ != nullptr) detail::PrefetchLines(value.value_.map_, 0, 3);
  } else if ((value.type_ == stringValue || value.type_ == fastStringValue) && value.allocated_ &&
             value.value_.string_ != nullptr) {
    __builtin_prefetch(value.value_.string_ - 2 * sizeof(uint32_t));
  }
}

inline void ObjectValues::releaseChunk(Chunk* chunk) {
  if (chunk != inlineChunk()) std::free(chunk);
}

void ObjectValues::destroyAll(int depth, ArenaLeaves& leaves) {
  if (plainMembers_.load(std::memory_order_relaxed)) {
    // Nothing to destroy; with the nodes and the chunk in this block,
    // nothing to release either. (Under AddressSanitizer, a debug build,
    // the nodes are released one by one after the check.)
    assert(std::all_of(single_->slots(), single_->slots() + single_->size,
                       [](const Member* member) { return member->needsNoDestruction(); }));
    if (kNodesInBlock) chunkCount_ = 0;
    plainMembers_.store(false, std::memory_order_relaxed);
  }
  // Last to first: a parsed container's last nested container lies just
  // before it, and so on down, so that the release walks the arenas from
  // their end to their start.
  for (UInt c = chunkCount_; c-- > 0;) {
    Chunk* chunk = chunks_[c];
    Member** slots = chunk->slots();
    for (UInt i = chunk->size; i-- > 0;) {
      if (i > 0) PrefetchPayload(slots[i - 1]->value);
      destroyMember(slots[i], depth, leaves);
    }
    releaseChunk(chunk);
  }
  if (chunks_ != &single_) std::free(chunks_);
  chunks_ = &single_;
  single_ = nullptr;
  chunkCount_ = 0;
  chunkRoom_ = 1;
  size_ = 0;
}

void ObjectValues::clear() {
  ArenaLeaves leaves;
  destroyAll(0, leaves);
}

// --------------------------------------------------------------- lookup

Value::ElementPosition ObjectValues::lowerBound(const CZString& key) const {
  if (chunkCount_ == 0) return ElementPosition{this, 0, 0};
  UInt chunk = 0;
  if (chunkCount_ > 1) {
    // The first chunk whose last key is not before `key`.
    UInt low = 0, high = chunkCount_;
    while (low < high) {
      UInt middle = low + (high - low) / 2;
      const Chunk* c = chunks_[middle];
      if (c->slots()[c->size - 1]->key < key)
        low = middle + 1;
      else
        high = middle;
    }
    if (low == chunkCount_) return end();
    chunk = low;
  }
  const Chunk* c = chunks_[chunk];
  Member* const* slots = c->slots();
  Member* const* found =
      std::lower_bound(slots, slots + c->size, key,
                       [](const Member* member, const CZString& k) { return member->key < k; });
  return ElementPosition{this, chunk, UInt(found - slots)};
}

Value::Member* ObjectValues::find(const CZString& key) const {
  ElementPosition position = lowerBound(key);
  if (position == end()) return nullptr;
  Member* member = at(position);
  return member->key == key ? member : nullptr;
}

// ------------------------------------------------------------ insertion

Chunk* ObjectValues::resizedChunk(Chunk* chunk, UInt capacity) {
  const size_t bytes = sizeof(Chunk) + capacity * sizeof(Member*);
  Chunk* resized;
  if (chunk == inlineChunk()) {
    // The chunk inside this allocation stays where it is, unused.
    resized = static_cast<Chunk*>(Allocate(bytes));
    std::memcpy(resized, chunk, sizeof(Chunk) + chunk->size * sizeof(Member*));
  } else {
    resized = static_cast<Chunk*>(std::realloc(chunk, bytes));
    if (resized == nullptr) throw std::bad_alloc();
  }
  resized->capacity = capacity;
  return resized;
}

namespace {
Chunk* NewChunk(Value::UInt capacity) {
  Chunk* chunk = static_cast<Chunk*>(Allocate(sizeof(Chunk) + capacity * sizeof(void*)));
  chunk->size = 0;
  chunk->capacity = capacity;
  return chunk;
}
}  // namespace

void ObjectValues::reserveChunks(UInt count) {
  if (count <= chunkRoom_) return;
  UInt room = std::max<UInt>(4, chunkRoom_ * 2);
  while (room < count) room *= 2;
  Chunk** chunks = static_cast<Chunk**>(Allocate(room * sizeof(Chunk*)));
  std::memcpy(chunks, chunks_, chunkCount_ * sizeof(Chunk*));
  if (chunks_ != &single_) std::free(chunks_);
  chunks_ = chunks;
  chunkRoom_ = room;
}

// Splits chunk `at` into pieces of half the chunk capacity, each with room
// for as many again.
void ObjectValues::splitChunk(UInt at) {
  constexpr UInt kHalf = kChunkCapacity / 2;
  Chunk* whole = chunks_[at];
  const UInt pieces = (whole->size + kHalf - 1) / kHalf;
  reserveChunks(chunkCount_ + pieces - 1);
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
  std::memmove(chunks_ + at + pieces, chunks_ + at + 1, (chunkCount_ - at - 1) * sizeof(Chunk*));
  std::memcpy(chunks_ + at, made, pieces * sizeof(Chunk*));
  chunkCount_ += pieces - 1;
  std::free(made);
  releaseChunk(whole);
}

Value::Member& ObjectValues::insert(const ElementPosition& position, CZString&& key) {
  plainMembers_.store(false, std::memory_order_relaxed);  // the new node lies outside the block
  UInt chunkIndex = position.chunk;
  UInt slot = position.slot;
  // Room first, so that a failed allocation leaves the container as it was.
  if (chunkCount_ == 0) {
    Chunk* chunk = NewChunk(4);
    single_ = chunk;
    chunks_ = &single_;
    chunkCount_ = 1;
    chunkIndex = slot = 0;
  }
  Chunk* chunk = chunks_[chunkIndex];
  if (chunk->size == chunk->capacity) {
    if (chunk->capacity < kChunkCapacity) {
      chunk = resizedChunk(chunk, std::min(std::max<UInt>(4, chunk->capacity * 2), kChunkCapacity));
      chunks_[chunkIndex] = chunk;
    } else if (chunkIndex + 1 == chunkCount_ && slot == chunk->size) {
      // Adding after the last key: a new chunk, so that appending fills chunks.
      reserveChunks(chunkCount_ + 1);
      chunk = NewChunk(4);
      chunks_[chunkCount_++] = chunk;
      ++chunkIndex;
      slot = 0;
    } else {
      constexpr UInt kHalf = kChunkCapacity / 2;
      const UInt pieces = (chunk->size + kHalf - 1) / kHalf;
      splitChunk(chunkIndex);
      UInt piece = std::min(slot / kHalf, pieces - 1);
      chunkIndex += piece;
      slot -= piece * kHalf;
      chunk = chunks_[chunkIndex];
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
  Chunk* chunk = chunks_[position.chunk];
  Member** slots = chunk->slots();
  Member* member = slots[position.slot];
  std::memmove(slots + position.slot, slots + position.slot + 1,
               (chunk->size - position.slot - 1) * sizeof(Member*));
  --chunk->size;
  --size_;
  if (chunk->size == 0 && chunkCount_ > 1) {
    releaseChunk(chunk);
    std::memmove(chunks_ + position.chunk, chunks_ + position.chunk + 1,
                 (chunkCount_ - position.chunk - 1) * sizeof(Chunk*));
    --chunkCount_;
  }
  destroyMember(member);
}

void ObjectValues::eraseFrom(ElementPosition position) {
  UInt before = position.slot;
  for (UInt c = 0; c < position.chunk; ++c) before += chunks_[c]->size;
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
