// The storage of an array's elements or an object's members.
//
// Each element is a Member node (key and value) that never moves while it is
// stored, so a reference to a value stays valid while other elements come
// and go. The order by key is an index of node pointers, split into chunks
// of at most kChunkCapacity pointers once it grows by insertion: an insertion
// moves at most one chunk's pointers, so building a large container in any
// order stays O(n log n).
//
// A container made at once (by the reader, or by copying) takes a single
// allocation: the header, one chunk and every node behind it, so that its
// nodes lie in order in memory and are released together. Nodes added later
// are allocated one by one. Under AddressSanitizer every node is allocated
// by itself, so that each one is watched.
//
// A container holds no state shared with others: distinct trees may be built
// and released on distinct threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "json/text_copy.h"
#include "json/text_format.h"
#include "kxkernel/json/value.h"

// The storage is not exported: calls into it from the rest of the library
// stay direct.
#if defined(_WIN32)
#define KX_JSON_STORAGE
#else
#define KX_JSON_STORAGE __attribute__((visibility("hidden")))
#endif

namespace Json {

namespace detail {
// Asks for `lines` cache lines from `offset` bytes past `at` to be read
// into the cache. A hint only: the address is computed as a number and need
// not be mapped, so lines past the end of a block are harmless.
inline void PrefetchLines(const void* at, size_t offset, int lines) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(at) + offset;
  for (int line = 0; line < lines; ++line)
    __builtin_prefetch(reinterpret_cast<const void*>(start + 64 * size_t(line)));
}
}  // namespace detail

struct Value::Member {
  explicit Member(CZString&& name) : key(std::move(name)), value(NullTag()) {}
  explicit Member(ArrayIndex index) : key(index), value(NullTag()) {}
  Member(const char* name, size_t length, bool mayHoldZero)
      : key(name, length, mayHoldZero), value(NullTag()) {}
  // Whether the destructor has nothing to release: a number, a boolean or
  // null without comments, under an index or a name kept inside the key.
  bool needsNoDestruction() const {
    return value.comments_ == nullptr && value.type_ != stringValue &&
           value.type_ != fastStringValue && value.type_ != arrayValue &&
           value.type_ != objectValue && !key.ownsText();
  }
  CZString key;
  Value value;
};

inline size_t Value::CZString::length() const {
  if (policy_ == inlined) {
    // The first zero byte of the name and the zeros after it.
    uint64_t word;
    std::memcpy(&word, bytes_, sizeof word);
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint64_t zeros = (word - kOnes) & ~word & kHigh;
    if (zeros != 0) return size_t(__builtin_ctzll(zeros) / 8);
    std::memcpy(&word, bytes_ + 7, sizeof word);
    zeros = (word - kOnes) & ~word & kHigh;
    return 7 + size_t(__builtin_ctzll(zeros) / 8);  // bytes_[14] is zero at the latest
  }
  if (policy_ == duplicate) return detail::CopiedTextLength(pointer());
  return std::strlen(c_str());
}

// The first eight bytes decide most orders: they are read as one number when
// both keys are sure to have them (a name kept inside its key is followed by
// zeros only; an owned one is longer than fourteen bytes).
inline bool Value::CZString::nameBefore(const CZString& other) const {
  auto sure = [](unsigned char policy) { return policy == duplicate || policy == inlined; };
  if (sure(policy_) && sure(other.policy_)) {
    uint64_t a, b;
    std::memcpy(&a, c_str(), sizeof a);
    std::memcpy(&b, other.c_str(), sizeof b);
    if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b);
    if (policy_ == inlined && other.policy_ == inlined) {
      std::memcpy(&a, bytes_ + 7, sizeof a);
      std::memcpy(&b, other.bytes_ + 7, sizeof b);
      return __builtin_bswap64(a) < __builtin_bswap64(b);
    }
  }
  return std::strcmp(c_str(), other.c_str()) < 0;
}

inline size_t Value::textLength() const {
  return allocated_ ? detail::CopiedTextLength(value_.string_) : std::strlen(value_.string_);
}

// A block that holds the containers and the texts the reader made one after
// another, so that a tree lies in memory in the order it was read whatever
// the allocator handed out before, and a text costs no allocation of its own.
// It counts the containers and texts it holds (and the reader while it fills
// it) and is released with the last of them, on whichever thread that
// happens.
//
// While the reader fills it, `users` holds kFilling less the users that left
// (a container of a repeated name is released during the parse), and the
// reader counts what it took in `taken` without an atomic operation; it
// settles the count when it is done with the arena (finishFilling).
struct ContainerArena {
  static constexpr size_t kFilling = size_t(1) << 62;
  std::atomic<size_t> users;
  size_t size;  // bytes after this header
  size_t used;
  size_t taken;  // the allocations handed out; only the filling reader counts them
  static ContainerArena* Make(size_t size);
  void* take(size_t bytes);      // nullptr when it has no room left
  void leave(size_t count = 1);  // `count` users less; the last one releases the block
  void finishFilling();          // the reader leaves: the users are the allocations taken
};

// Leaves arenas for the allocations a release gives back, in runs: the
// allocations of one arena mostly follow each other, and each run costs one
// atomic operation. The arena of the run being counted stays alive until it
// is settled (by the next arena, or at the destructor).
class ArenaLeaves {
 public:
  ArenaLeaves() = default;
  ArenaLeaves(const ArenaLeaves&) = delete;
  ArenaLeaves& operator=(const ArenaLeaves&) = delete;
  ~ArenaLeaves() { settle(); }
  void leave(ContainerArena* arena) {
    if (arena != arena_) {
      settle();
      arena_ = arena;
    }
    ++count_;
  }
  void settle() {
    if (count_ != 0) arena_->leave(count_);
    count_ = 0;
  }

 private:
  ContainerArena* arena_ = nullptr;
  size_t count_ = 0;
};

class KX_JSON_STORAGE Value::ObjectValues {
 public:
  // A run of the sorted index: `size` node pointers of room for `capacity`.
  struct Chunk {
    UInt size;
    UInt capacity;
    Member** slots() { return reinterpret_cast<Member**>(this + 1); }
    Member* const* slots() const { return reinterpret_cast<Member* const*>(this + 1); }
  };

  // Walks the members in key order; next() returns nullptr after the last.
  class Cursor {
   public:
    Cursor() = default;
    explicit Cursor(const ObjectValues& elements) : elements_(&elements) {
      if (elements.chunkCount_ != 0) enter(0);
    }
    const Member* next() {
      if (next_ == end_ && !advance()) return nullptr;
      return *next_++;
    }
    bool atEnd() const { return next_ == end_ && chunk_ + 1 >= elements_->chunkCount_; }

   private:
    void enter(UInt chunk) {
      chunk_ = chunk;
      const Chunk* c = elements_->chunks_[chunk];
      next_ = c->slots();
      end_ = next_ + c->size;
    }
    bool advance() {
      if (chunk_ + 1 >= elements_->chunkCount_) return false;
      enter(chunk_ + 1);
      return true;
    }
    const ObjectValues* elements_ = nullptr;
    Member* const* next_ = nullptr;
    Member* const* end_ = nullptr;
    UInt chunk_ = 0;
  };

  // An empty container.
  static ObjectValues* Create();
  // A container of the `count` members at `source`, which are moved (their
  // bytes taken over: the nodes at `source` must not be destroyed afterwards).
  // With `byName` the members are ordered by name and of equal names the last
  // one stays, with the comments of the earlier ones it has none of. The
  // container is made in `arena` when it has room (and `arena` is not null).
  static ObjectValues* Assemble(Member* source, UInt count, bool byName, ContainerArena* arena);
  // The bytes Assemble needs for `count` members.
  static size_t AssembledSize(UInt count);
  // A container of copies of `other`'s keys and the scalars or texts of its
  // values (copyNode): nested containers are left empty for the caller.
  static ObjectValues* CopyShape(const ObjectValues& other);
  // Destroys the members and releases the container, the nested containers
  // of any depth included (without recursion past a fixed depth).
  static void Release(ObjectValues* elements);

  // To be called before a member is handed out for change (a mutable
  // reference or iterator): a container the reader made with members that
  // need no destruction is released without visiting them only while none
  // can have been changed.
  // (A relaxed atomic: const iterators call it while other threads read.)
  void allowChanges() const {
    if (plainMembers_.load(std::memory_order_relaxed))
      plainMembers_.store(false, std::memory_order_relaxed);
  }

  // Appends a member name with JSON escapes (without quotation marks). A
  // name kept inside its key that needs no escape is copied in one piece of
  // the key's size.
  template <class Sink>
  static void AppendName(Sink& sink, const CZString& key) {
    const char* name = key.c_str();
    const size_t length = key.length();
    if (key.isInlined()) {
      bool plain = true;
      for (size_t i = 0; i < length; ++i)
        plain = plain && !detail::NeedsEscape(static_cast<unsigned char>(name[i]));
      if (plain) {
        // The name lies at the start of the key: the key's bytes may be read.
        sink.template appendSmall<sizeof(CZString)>(name, length);
        return;
      }
    }
    detail::AppendEscaped(sink, name, length);
  }

  bool empty() const { return size_ == 0; }
  UInt size() const { return size_; }
  const Member* last() const {
    const Chunk* c = chunks_[chunkCount_ - 1];
    return c->slots()[c->size - 1];
  }

  ElementPosition begin() const { return ElementPosition{this, 0, 0}; }
  ElementPosition end() const {
    if (chunkCount_ == 0) return ElementPosition{this, 0, 0};
    return ElementPosition{this, chunkCount_ - 1, chunks_[chunkCount_ - 1]->size};
  }
  Member* at(const ElementPosition& position) const {
    return chunks_[position.chunk]->slots()[position.slot];
  }
  void increment(ElementPosition& position) const {
    if (++position.slot == chunks_[position.chunk]->size && position.chunk + 1 < chunkCount_) {
      ++position.chunk;
      position.slot = 0;
    }
  }
  void decrement(ElementPosition& position) const {
    if (position.slot == 0) {
      --position.chunk;
      position.slot = chunks_[position.chunk]->size;
    }
    --position.slot;
  }

  // The first position whose key is not before `key` (end() when none).
  ElementPosition lowerBound(const CZString& key) const;
  // The member with `key`, or nullptr.
  Member* find(const CZString& key) const;
  // A new member with `key` and a null value, inserted at `position` (which
  // must keep the key order).
  Member& insert(const ElementPosition& position, CZString&& key);
  // Removes the members from `position` to the end.
  void eraseFrom(ElementPosition position);
  // Removes the member at `position`.
  void erase(const ElementPosition& position);
  // Removes every member.
  void clear();

  // Moves out the nested containers of the members (their values keep their
  // kind without elements) into `pending`, for a release without recursion.
  template <class List>
  void takeNestedContainers(List& pending) {
    for (UInt c = 0; c < chunkCount_; ++c) {
      Chunk* chunk = chunks_[c];
      for (UInt i = 0; i < chunk->size; ++i) {
        Value& value = chunk->slots()[i]->value;
        if ((value.type_ == arrayValue || value.type_ == objectValue) &&
            value.value_.map_ != nullptr) {
          pending.push_back(value.value_.map_);
          value.value_.map_ = nullptr;
        }
      }
    }
  }

 private:
  static constexpr UInt kChunkCapacity = 256;

  ObjectValues() = default;
  ~ObjectValues() = default;
  // The chunk made with the container, just after its header (when
  // hasInlineChunk_); it stays there, with its capacity, until the container
  // is released, and the nodes made with the container follow it.
  Chunk* inlineChunk() const {
    return hasInlineChunk_ ? reinterpret_cast<Chunk*>(const_cast<ObjectValues*>(this) + 1)
                           : nullptr;
  }
  bool inBlock(const Member* member) const;
  // `depth` is the nesting depth of this container within the release (the
  // nested containers of a member are released at depth + 1).
  static void ReleaseAt(ObjectValues* elements, int depth, ArenaLeaves& leaves);
  static void ReleaseDeep(ObjectValues* elements, ArenaLeaves& leaves);
  void destroyMember(Member* member, int depth, ArenaLeaves& leaves);
  void destroyMember(Member* member);
  static void PrefetchPayload(const Value& value);
  void releaseChunk(Chunk* chunk);
  void destroyAll(int depth, ArenaLeaves& leaves);
  void freeBlock(ArenaLeaves& leaves);
  void reserveChunks(UInt count);
  void splitChunk(UInt at);
  Chunk* resizedChunk(Chunk* chunk, UInt capacity);

  Chunk** chunks_ = &single_;  // chunkCount_ chunks; &single_ while there is at most one
  Chunk* single_ = nullptr;
  ContainerArena* arena_ = nullptr;  // the arena this allocation lies in, if any
  UInt chunkCount_ = 0;
  UInt chunkRoom_ = 1;  // room of chunks_
  UInt size_ = 0;
  bool hasInlineChunk_ = false;
  // Every member was made with the container and holds a number, a boolean
  // or null under an index or a name kept inside its key, without comments:
  // destroying the members is a no-op (and with the nodes in the block,
  // releasing them too). Set by Assemble, cleared by allowChanges() and
  // insert().
  mutable std::atomic<bool> plainMembers_{false};
};

// The members of the containers the reader has open, innermost last. The
// members are kept by their bytes (a node is relocatable: no part of it
// refers to its own address) and moved into their container when it ends.
class KX_JSON_STORAGE Value::MemberStack {
 public:
  MemberStack(const MemberStack&) = delete;
  MemberStack& operator=(const MemberStack&) = delete;
  // `documentSize` sizes the arenas of the containers made.
  explicit MemberStack(size_t documentSize);
  ~MemberStack() {
    dropFrom(0);
    std::free(members_);
    if (arena_ != nullptr) arena_->finishFilling();
  }

  size_t size() const { return size_; }
  Member& at(size_t index) { return members_[index]; }
  // A new member with a null value on top, made of `key`; valid until the
  // next push.
  template <class... Key>
  Member& push(Key&&... key) {
    if (size_ == room_) grow();
    Member* member = new (members_ + size_) Member(std::forward<Key>(key)...);
    ++size_;
    return *member;
  }
  // push() for a name of `length` bytes read from a document; a name not
  // kept inside its key is copied into the arena being filled.
  Member& pushName(const char* name, size_t length, bool mayHoldZero) {
    if (mayHoldZero || length < sizeof(CZString) - 1) return push(name, length, mayHoldZero);
    char* copy = copyText(name, length);
    return push(CZString(CZString::AdoptTag(), copy));
  }
  // The bytes of the document still to be read, which size the last arenas.
  void setUnread(size_t bytes) { unread_ = bytes; }
  // The container of the members from `first` on, which leave the stack.
  ObjectValues* takeFrom(size_t first, bool byName);
  // A copy of the `length` bytes at `text` (no zero byte among them), in the
  // arena being filled when it is short enough (see detail::CopyPlainText).
  char* copyText(const char* text, size_t length);
  // Destroys the members from `first` on.
  void dropFrom(size_t first) {
    while (size_ > first) members_[--size_].~Member();
  }

 private:
  void grow();
  // The arena being filled, replaced by a fresh one when it has less than
  // `bytes` of room; nullptr when `bytes` is more than an arena takes.
  ContainerArena* arenaWithRoom(size_t bytes);
  Member* members_ = nullptr;
  size_t size_ = 0;
  size_t room_ = 0;
  ContainerArena* arena_ = nullptr;  // the arena being filled
  size_t arenaSize_;
  size_t unread_ = 0;
};

}  // namespace Json
