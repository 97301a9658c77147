// Json::Value: one node of a JSON document tree, and its iterators.
//
// A value has one of nine kinds (ValueType). Strings and fastStringValue
// texts are zero-terminated byte strings, copied into the value (except for a
// value made from a StaticString, which refers to the caller's text); arrays
// and objects own their elements. Arrays are sparse: setting element 9 of an
// empty array makes its size 10 without storing the nine elements before it,
// which read as null. Object members are kept in byte order of their names.
// A reference or pointer to an element stays valid while other elements are
// added or removed; an iterator stays valid while its container is not
// modified.
//
// Conversions that do not apply (asInt() of a string, asString() of an array,
// ...) throw std::runtime_error with a fixed message. Operations that need a
// certain kind (operator[] by index on an object, ...) throw std::runtime_error
// when called on a value of another kind; a null value turns into the kind the
// operation needs.
//
// Copying, comparing and releasing a tree walk it with a stack of their own,
// so a tree built in code may be of any depth.
//
// Thread rules: no locking. Distinct values may be used by distinct threads;
// a value (and Value::null) may be read by several threads while nobody
// modifies it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kxkernel/export.h"
#include "kxkernel/json/forwards.h"

namespace Json {

namespace detail {
// The writers walk the tree through the value's own storage.
template <class Sink>
class CompactWriter;
class StyledLayout;
struct ScalarText;
}  // namespace detail

// The kind codes are fixed: type() returns them and the writers dispatch on them.
enum ValueType {
  nullValue = 0,        // 'null' value
  intValue = 1,         // signed 32-bit integer
  uintValue = 2,        // unsigned 32-bit integer
  realValue = 3,        // double
  stringValue = 4,      // text, written quoted and escaped
  booleanValue = 5,     // bool
  arrayValue = 6,       // sparse array of values
  objectValue = 7,      // members by name
  fastStringValue = 8,  // text, written escaped but without quotation marks
};

enum CommentPlacement {
  commentBefore = 0,       // a comment placed on the line before a value
  commentAfterOnSameLine,  // a comment just after a value, on the same line
  commentAfter,            // a comment on the line after a value (root only)
  numberOfCommentPlacement
};

// Marks a text that outlives every value made from it, so that the value (or
// an object member name) refers to the text instead of copying it:
//   Json::Value v; v[Json::StaticString("code")] = 1;
class KX_API StaticString {
 public:
  explicit StaticString(const char* czstring) : str_(czstring) {}
  operator const char*() const { return str_; }
  const char* c_str() const { return str_; }

 private:
  const char* str_;
};

class KX_API Value {
  friend class ValueIteratorBase;
  friend class Reader;  // builds each container from its members at once
  template <class Sink>
  friend class detail::CompactWriter;
  friend class detail::StyledLayout;
  friend struct detail::ScalarText;

 public:
  typedef std::vector<std::string> Members;
  typedef ValueIterator iterator;
  typedef ValueConstIterator const_iterator;
  typedef Json::UInt UInt;
  typedef Json::Int Int;
  typedef UInt ArrayIndex;

  static const Value null;
  static const Int minInt;
  static const Int maxInt;
  static const UInt maxUInt;

 private:
  // Key of the element map: an array index, or an object member name (owned,
  // or borrowed from a StaticString). An owned name of up to 14 bytes is kept
  // inside the key itself, without an allocation of its own.
  class CZString {
   public:
    enum DuplicationPolicy { noDuplication = 0, duplicate, duplicateOnCopy, inlined };
    explicit CZString(ArrayIndex index) : policy_(noDuplication) {
      std::memcpy(bytes_ + sizeof(const char*), &index, sizeof index);
    }
    CZString(const char* cstr, DuplicationPolicy allocate);
    // An owned copy of the `length` bytes at `text` (a name read from a
    // document), cut at a zero byte when `mayHoldZero`.
    CZString(const char* text, size_t length, bool mayHoldZero);
    // A key that takes over `copy`, a text copy (json/text_copy.h) of a name
    // of at least 15 bytes without a zero byte.
    struct AdoptTag {};
    CZString(AdoptTag, char* copy) : policy_(duplicate) { setPointer(copy); }
    CZString(const CZString& other);
    CZString(CZString&& other) noexcept;
    ~CZString();
    CZString& operator=(CZString other);
    bool operator<(const CZString& other) const;
    bool operator==(const CZString& other) const;
    ArrayIndex index() const {
      ArrayIndex index;
      std::memcpy(&index, bytes_ + sizeof(const char*), sizeof index);
      return index;
    }
    const char* c_str() const { return policy_ == inlined ? bytes_ : pointer(); }
    bool isStaticString() const { return policy_ == noDuplication && pointer() != nullptr; }
    // Whether the key holds a text of its own that its destructor releases.
    bool ownsText() const { return policy_ == duplicate; }
    // Whether the name is kept inside the key.
    bool isInlined() const { return policy_ == inlined; }
    // The length of the name (json/object_values.h).
    size_t length() const;
    // operator< for two names, faster (json/object_values.h).
    bool nameBefore(const CZString& other) const;

   private:
    const char* pointer() const {
      const char* text;
      std::memcpy(&text, bytes_, sizeof text);
      return text;
    }
    void setPointer(const char* text) { std::memcpy(bytes_, &text, sizeof text); }
    void swap(CZString& other) noexcept;
    void own(const char* text);
    void own(const char* text, size_t length, bool mayHoldZero);
    // An inlined name and its terminator; otherwise the text pointer and,
    // after it, the array index.
    char bytes_[15] = {};
    unsigned char policy_;
  };

 public:
  // The elements of an array or the members of an object, in key order (see
  // json/object_values.h). Each element lives in a node of its own that never
  // moves while it is stored, so references to it stay valid.
  class ObjectValues;
  // A position among the elements of an ObjectValues: the chunk of its
  // sorted index and the slot in it, or for a container without an index
  // (its nodes in key order) the node's number in `slot`.
  struct ElementPosition {
    const ObjectValues* elements = nullptr;
    UInt chunk = 0;
    UInt slot = 0;
    bool operator==(const ElementPosition& other) const {
      return elements == other.elements && chunk == other.chunk && slot == other.slot;
    }
  };

  // A value of the given kind with its default content: 0, 0.0, false, no
  // text, an empty array or object. An unknown code is kept as the kind of an
  // empty value that every writer skips.
  Value(ValueType type = nullValue);
  Value(Int value);
  Value(UInt value);
  Value(double value);
  // A string value holding a copy of `value`; a null pointer gives no text.
  Value(const char* value);
  // A string value holding a copy of the bytes [beginValue, endValue).
  Value(const char* beginValue, const char* endValue);
  // A string value that refers to the static text instead of copying it.
  Value(const StaticString& value);
  Value(const std::string& value);
  // A fastStringValue holding a copy of `text`. The flag is kept for the
  // callers that pass it; the value owns a copy of the text either way.
  Value(const std::string& text, bool flag);
  Value(bool value);
  // Copies the content and the comments; texts are duplicated.
  Value(const Value& other);
  ~Value();

  // Replaces the content; the comments of this value stay as they are.
  Value& operator=(const Value& other);
  // Swaps the contents (not the comments).
  void swap(Value& other);

  ValueType type() const;

  // Ordering: by kind code first, then by content (texts as unsigned bytes,
  // no text before any text; arrays and objects by size, then element-wise).
  bool operator<(const Value& other) const;
  bool operator<=(const Value& other) const;
  bool operator>=(const Value& other) const;
  bool operator>(const Value& other) const;
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const;
  // -1, 0 or 1 as this value orders before, equal to or after `other`.
  int compare(const Value& other);

  // The text of a string or fastStringValue (nullptr when it has none);
  // nullptr for every other kind.
  const char* asCString() const;
  // null "", string and fastStringValue their text, boolean "true"/"false";
  // throws "Type is not convertible to string" for the other kinds.
  std::string asString() const;
  Int asInt() const;
  UInt asUInt() const;
  double asDouble() const;
  bool asBool() const;

  bool isNull() const;
  bool isBool() const;
  bool isInt() const;
  bool isUInt() const;
  bool isIntegral() const;
  bool isDouble() const;
  bool isNumeric() const;
  bool isString() const;  // true for stringValue and fastStringValue
  bool isArray() const;
  bool isObject() const;
  bool isConvertibleTo(ValueType other) const;

  // Number of elements of an array (highest index + 1) or members of an
  // object; 0 for every other kind.
  UInt size() const;
  // True for null and for an array or object without elements.
  bool empty() const;
  // isNull().
  bool operator!() const;
  // Removes every element of an array or object; changes nothing else.
  void clear();
  // Makes an array of `size` elements (null turns into an array); throws on
  // other kinds.
  void resize(UInt size);

  // Element `index` of an array, created as null if it is missing (null turns
  // into an array); throws on other kinds.
  Value& operator[](UInt index);
  // Element `index`, or Value::null when missing or when this value is null.
  const Value& operator[](UInt index) const;
  Value get(UInt index, const Value& defaultValue) const;
  bool isValidIndex(UInt index) const;
  // Sets element size() to `value` and returns it.
  Value& append(const Value& value);

  // Member `key` of an object, created as null if it is missing (null turns
  // into an object); throws on other kinds.
  Value& operator[](const char* key);
  const Value& operator[](const char* key) const;
  Value& operator[](const std::string& key);
  const Value& operator[](const std::string& key) const;
  // As operator[](const char*), but a new member refers to the static name.
  Value& operator[](const StaticString& key);
  Value get(const char* key, const Value& defaultValue) const;
  Value get(const std::string& key, const Value& defaultValue) const;
  // Removes a member and returns its value (Value::null when it is missing).
  Value removeMember(const char* key);
  Value removeMember(const std::string& key);
  bool isMember(const char* key) const;
  bool isMember(const std::string& key) const;
  // The member names in byte order; empty for null.
  Members getMemberNames() const;

  // A comment must be empty or start with '/'; otherwise std::runtime_error.
  void setComment(const char* comment, CommentPlacement placement);
  void setComment(const std::string& comment, CommentPlacement placement);
  bool hasComment(CommentPlacement placement) const;
  std::string getComment(CommentPlacement placement) const;

  // The StyledWriter text of this value.
  std::string toStyledString() const;

  // Iterate over the elements of an array or the members of an object; for
  // other kinds begin() == end().
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

 private:
  struct Member;       // an element: its key and its value
  // A null value made without a call (the nodes the reader makes).
  struct NullTag {};
  explicit Value(NullTag) : type_(nullValue), allocated_(0), comments_(nullptr) {
    value_.map_ = nullptr;
  }
  class MemberStack;   // the reader's members of the containers it is reading

  Value& resolveReference(const char* key, bool isStatic);
  const Value* find(const char* key) const;
  void requireKind(ValueType needed, const char* operation) const;
  // The length of the text of a string or fastStringValue that has one
  // (json/object_values.h).
  size_t textLength() const;
  void copyNode(const Value& other);
  void releasePayload();
  static void ReleaseElements(ObjectValues* elements);
  static int CompareNodes(const Value& a, const Value& b, bool equality);
  static int CompareTrees(const Value& a, const Value& b, bool equality);

  struct CommentInfo {
    CommentInfo();
    ~CommentInfo();
    void setComment(const char* text);
    char* comment_;
  };

  union ValueHolder {
    Int int_;
    UInt uint_;
    double real_;
    bool bool_;
    char* string_;
    ObjectValues* map_;
  } value_;
  ValueType type_ : 8;
  unsigned allocated_ : 1;  // the string_ text belongs to this value
  CommentInfo* comments_;
};

// Common part of the iterators: a position in an array or object.
class KX_API ValueIteratorBase {
 public:
  typedef unsigned int size_t;
  typedef int difference_type;
  typedef ValueIteratorBase SelfType;

  ValueIteratorBase();
  explicit ValueIteratorBase(const Value::ElementPosition& current);

  bool operator==(const SelfType& other) const { return isEqual(other); }
  bool operator!=(const SelfType& other) const { return !isEqual(other); }
  // The number of steps from `other` to this position (end() - begin() is the
  // number of elements); `other` must not come after this position.
  difference_type operator-(const SelfType& other) const { return computeDistance(other); }

  // The index (as an int value) or the member name (as a string) of the
  // element referred to.
  Value key() const;
  // The index of an array element; UInt(-1) for an object member.
  UInt index() const;
  // The name of an object member; "" for an array element.
  const char* memberName() const;

 protected:
  Value& deref() const;
  void increment();
  void decrement();
  difference_type computeDistance(const SelfType& other) const;
  bool isEqual(const SelfType& other) const;
  void copy(const SelfType& other);

 private:
  Value::ElementPosition current_;
  bool isNull_;  // iterator of a value that has no elements (neither array nor object)
};

class KX_API ValueConstIterator : public ValueIteratorBase {
  friend class Value;

 public:
  typedef unsigned int size_t;
  typedef int difference_type;
  typedef const Value& reference;
  typedef const Value* pointer;
  typedef ValueConstIterator SelfType;

  ValueConstIterator();
  // A mutable position turns into a read-only one.
  ValueConstIterator(const ValueIterator& other);
  SelfType& operator=(const ValueIteratorBase& other);

  SelfType operator++(int) {
    SelfType temp(*this);
    ++*this;
    return temp;
  }
  SelfType operator--(int) {
    SelfType temp(*this);
    --*this;
    return temp;
  }
  SelfType& operator--() {
    decrement();
    return *this;
  }
  SelfType& operator++() {
    increment();
    return *this;
  }
  reference operator*() const { return deref(); }
  pointer operator->() const { return &deref(); }

 private:
  explicit ValueConstIterator(const Value::ElementPosition& current);
};

class KX_API ValueIterator : public ValueIteratorBase {
  friend class Value;

 public:
  typedef unsigned int size_t;
  typedef int difference_type;
  typedef Value& reference;
  typedef Value* pointer;
  typedef ValueIterator SelfType;

  ValueIterator();
  ValueIterator(const ValueConstIterator& other);
  ValueIterator(const ValueIterator& other);
  SelfType& operator=(const SelfType& other);

  SelfType operator++(int) {
    SelfType temp(*this);
    ++*this;
    return temp;
  }
  SelfType operator--(int) {
    SelfType temp(*this);
    --*this;
    return temp;
  }
  SelfType& operator--() {
    decrement();
    return *this;
  }
  SelfType& operator++() {
    increment();
    return *this;
  }
  reference operator*() const { return deref(); }
  pointer operator->() const { return &deref(); }

 private:
  explicit ValueIterator(const Value::ElementPosition& current);
};

}  // namespace Json
