// The storage of an array's elements or an object's members.
//
// Each element is a Member node (key and value) that never moves while it is
// stored, so a reference to a value stays valid while other elements come
// and go.
//
// A container made at once (by the reader, or by copying) takes a single
// allocation: a 16-byte header and every node behind it in key order, which
// is all its positions need. The first insertion or removal gives it an
// index of node pointers (the nodes stay where they are), split into chunks
// of at most kChunkCapacity pointers once it grows: an insertion moves at
// most one chunk's pointers, so building a large container in any order
// stays O(n log n). Under AddressSanitizer every node is allocated by
// itself, so that each one is watched, and every container has an index.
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

// The first fifteen bytes decide most orders: they are read as two numbers
// (bytes 0-7 and 7-14) when both keys are sure to have them (a name kept
// inside its key is followed by zeros only; an owned one is longer than
// fourteen bytes).
inline bool Value::CZString::nameBefore(const CZString& other) const {
  auto sure = [](unsigned char policy) { return policy == duplicate || policy == inlined; };
  const char* mine = c_str();
  const char* theirs = other.c_str();
  if (sure(policy_) && sure(other.policy_)) {
    uint64_t a, b;
    std::memcpy(&a, mine, sizeof a);
    std::memcpy(&b, theirs, sizeof b);
    if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b);
    std::memcpy(&a, mine + 7, sizeof a);
    std::memcpy(&b, theirs + 7, sizeof b);
    if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b);
    // Fifteen bytes alike: a name kept inside its key ends among them, so
    // then the two are equal; owned names go on past them.
    if (policy_ == inlined || other.policy_ == inlined) return false;
    return std::strcmp(mine + 15, theirs + 15) < 0;
  }
  return std::strcmp(mine, theirs) < 0;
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
  // `count` containers or texts of `arena` leave it.
  void leave(ContainerArena* arena, size_t count = 1) {
    if (arena != arena_) {
      settle();
      arena_ = arena;
    }
    count_ += count;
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
      if (!elements.indexed_) {
        node_ = elements.nodes();
        nodesEnd_ = node_ + elements.size_;
      } else if (elements.index_->count != 0) {
        enter(0);
      }
    }
    const Member* next() {
      if (node_ != nullptr) return node_ != nodesEnd_ ? node_++ : nullptr;
      if (next_ == end_ && !advance()) return nullptr;
      return *next_++;
    }
    bool atEnd() const {
      if (node_ != nullptr) return node_ == nodesEnd_;
      return next_ == end_ && chunk_ + 1 >= elements_->index_->count;
    }

   private:
    void enter(UInt chunk) {
      chunk_ = chunk;
      const Chunk* c = elements_->index_->chunks[chunk];
      next_ = c->slots();
      end_ = next_ + c->size;
    }
    bool advance() {
      if (chunk_ + 1 >= elements_->index_->count) return false;
      enter(chunk_ + 1);
      return true;
    }
    const ObjectValues* elements_ = nullptr;
    const Member* node_ = nullptr;  // without an index: the next node and the end
    const Member* nodesEnd_ = nullptr;
    Member* const* next_ = nullptr;  // with an index: the next slot and the chunk's end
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
  // reference or iterator): a container the reader made is released without
  // visiting its plain members, or its nested containers of plain members
  // (plain_), only while none can have been changed.
  // (A relaxed atomic: const iterators call it while other threads read.)
  void allowChanges() const {
    if (plain_.load(std::memory_order_relaxed) != kNotPlain)
      plain_.store(kNotPlain, std::memory_order_relaxed);
  }

  // Whether `key` keeps its name inside itself and the name needs no
  // escape, with its length in *length: the key's 16 bytes (the name, zeros
  // up to at least its 15th byte, then the key's policy) may then be copied
  // at once. The name ends at the first of them that is a zero or needs an
  // escape; it is plain when that byte is the zero.
  static bool IsPlainName(const CZString& key, size_t* length) {
    if (!key.isInlined()) return false;
    *length = detail::PlainRunIn16(key.c_str());
    return key.c_str()[*length] == 0;
  }

  // Copies a plain name (IsPlainName) to `at`, which has room for the key's
  // 16 bytes, and returns its end there; nullptr, copying nothing, for any
  // other name.
  static char* CopyPlainName(const CZString& key, char* at) {
    size_t length;
    if (!IsPlainName(key, &length)) return nullptr;
    std::memcpy(at, key.c_str(), sizeof(CZString));
    return at + length;
  }

  // Appends a member name with JSON escapes (without quotation marks); a
  // plain name is copied in one piece of the key's size.
  template <class Sink>
  static void AppendName(Sink& sink, const CZString& key) {
    size_t length;
    if (IsPlainName(key, &length))
      sink.template appendSmall<sizeof(CZString)>(key.c_str(), length);
    else
      detail::AppendEscaped(sink, key.c_str(), key.length());
  }

  bool empty() const { return size_ == 0; }
  UInt size() const { return size_; }
  const Member* last() const {
    if (!indexed_) return nodes() + size_ - 1;
    const Chunk* c = index_->chunks[index_->count - 1];
    return c->slots()[c->size - 1];
  }

  ElementPosition begin() const { return ElementPosition{this, 0, 0}; }
  ElementPosition end() const {
    if (!indexed_) return ElementPosition{this, 0, size_};
    if (index_->count == 0) return ElementPosition{this, 0, 0};
    return ElementPosition{this, index_->count - 1, index_->chunks[index_->count - 1]->size};
  }
  Member* at(const ElementPosition& position) const {
    if (!indexed_) return nodes() + position.slot;
    return index_->chunks[position.chunk]->slots()[position.slot];
  }
  void increment(ElementPosition& position) const {
    if (!indexed_) {
      ++position.slot;
    } else if (++position.slot == index_->chunks[position.chunk]->size &&
               position.chunk + 1 < index_->count) {
      ++position.chunk;
      position.slot = 0;
    }
  }
  void decrement(ElementPosition& position) const {
    if (indexed_ && position.slot == 0) {
      --position.chunk;
      position.slot = index_->chunks[position.chunk]->size;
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
    plain_.store(kNotPlain, std::memory_order_relaxed);
    for (Cursor cursor(*this); const Member* member = cursor.next();) {
      Value& value = const_cast<Member*>(member)->value;
      if ((value.type_ == arrayValue || value.type_ == objectValue) &&
          value.value_.map_ != nullptr) {
        pending.push_back(value.value_.map_);
        value.value_.map_ = nullptr;
      }
    }
  }

 private:
  static constexpr UInt kChunkCapacity = 256;

  // The sorted index of node pointers, made on the first insertion or
  // removal; the nodes made with the container stay where they are.
  struct Index {
    Chunk** chunks;  // `count` chunks; &single while there is room for one
    Chunk* single;
    ContainerArena* arena;  // the arena the container's block lies in, if any
    UInt count;
    UInt room;        // room of chunks
    UInt blockNodes;  // the nodes made with the container, which lie in its block
  };

  ObjectValues() : arena_(nullptr) {}
  ~ObjectValues() = default;
  // The nodes made with the container: size_ of them in key order while it
  // has no index.
  Member* nodes() const { return reinterpret_cast<Member*>(const_cast<ObjectValues*>(this) + 1); }
  // Makes the index (when there is none yet) of the nodes in key order.
  void makeIndex();
  // makeIndex() on an empty container, with one chunk of room for `capacity`.
  Chunk* startIndex(UInt capacity);
  bool inBlock(const Member* member) const;
  static bool HoldsPlainContainerIn(const Member& member, const ContainerArena* arena);
  // `depth` is the nesting depth of this container within the release (the
  // nested containers of a member are released at depth + 1).
  static void ReleaseAt(ObjectValues* elements, int depth, ArenaLeaves& leaves);
  static void ReleaseDeep(ObjectValues* elements, ArenaLeaves& leaves);
  static void destroyContent(Member* member, int depth, ArenaLeaves& leaves);
  void destroyMember(Member* member, int depth, ArenaLeaves& leaves);
  void destroyMember(Member* member);
  static void PrefetchPayload(const Value& value);
  void destroyAll(int depth, ArenaLeaves& leaves);
  void freeBlock(ArenaLeaves& leaves);
  void reserveChunks(UInt count);
  void splitChunk(UInt at);
  Chunk* resizedChunk(Chunk* chunk, UInt capacity);

  union {
    ContainerArena* arena_;  // without an index: the arena this block lies in, if any
    Index* index_;           // with one
  };
  UInt size_ = 0;
  bool indexed_ = false;
  // What releasing the members takes, set by Assemble and cleared by
  // allowChanges(), by the index, by find() (kPlainNested, kPlainContainers)
  // and when the nested containers are taken out. kPlainMembers: every member holds a
  // number, a boolean or null under an index or a name kept inside its key,
  // without comments, so destroying them is a no-op (and releasing them
  // goes with the block). kPlainNested: every member is such a member or
  // holds, under such a key and without comments, a container with
  // kPlainMembers and no index in this block's arena, so releasing one
  // leaves the arena without reading it. kPlainContainers: kPlainNested
  // with every member such a container (canada's rings), so releasing them
  // leaves the arena once a member without reading the nodes.
  enum Plain : unsigned char { kNotPlain, kPlainMembers, kPlainNested, kPlainContainers };
  mutable std::atomic<unsigned char> plain_{kNotPlain};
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
