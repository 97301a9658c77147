// Json::Value: storage, conversions, comparisons, element access, comments.
#include "kxkernel/json/value.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "json/object_values.h"
#include "json/text_copy.h"
#include "kxkernel/json/writer.h"

namespace Json {

using detail::DuplicateText;
using detail::ReleaseText;

// Holds one JSON value as a kind in type_ and a holder in value_ whose active field follows from
// that kind, with allocated_ telling whether a text is the value's own. Arrays and objects share
// one storage, an ObjectValues of members ordered by CZString key, which is an index for an array
// and a name for an object. Writing access through operator[] turns a null value into a container
// and inserts what is absent, while reading access inserts nothing and answers with the one shared
// Value::null, whose address get and isMember test for. Copying and comparing walk nested
// containers with explicit stacks. Misuse is reported by throwing std::runtime_error.
const Value Value::null;
// UInt(-1) / 2 has every bit but the highest set, so its complement has the highest alone. With 32
// bits that is 0x80000000, which as an Int is -2147483648, and maxInt is 2147483647.
const Int Value::minInt = Int(~(UInt(-1) / 2));
const Int Value::maxInt = Int(UInt(-1) / 2);
const UInt Value::maxUInt = UInt(-1);

namespace {

// Being noreturn, it lets the conversions below end a branch with Fail and no return value.
[[noreturn]] void Fail(const char* message) { throw std::runtime_error(message); }

bool IsText(ValueType type) { return type == stringValue || type == fastStringValue; }
// A null value is no container here, although isArray and isObject accept it: it has no map to
// walk or release.
bool IsContainer(ValueType type) { return type == arrayValue || type == objectValue; }

// Needs only operator<, so it serves keys as well as numbers. Operands of which neither is less
// give 0, which is also the result for a NaN against any number.
template <class T>
int ThreeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Texts compare as unsigned bytes; no text orders before any text.
int CompareTexts(const char* a, const char* b) {
  // Also settles the case of two absent texts, so that below at most one pointer is null and
  // strcmp never gets one.
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return std::strcmp(a, b);
}

}  // namespace

// ---------------------------------------------------------------- CZString

Value::CZString::CZString(const char* cstr, DuplicationPolicy allocate) : policy_(allocate) {
  // own() may replace the policy by inlined. Under the other policies the key only borrows the
  // caller's pointer, which must stay valid for as long as the key uses it.
  if (allocate == duplicate)
    own(cstr);
  else
    setPointer(cstr);
}

// policy_ is left out of the initializers because both branches of own() set it.
Value::CZString::CZString(const char* text, size_t length, bool mayHoldZero) {
  own(text, length, mayHoldZero);
}

// Takes a private copy of `text`: inside the key when it fits.
void Value::CZString::own(const char* text) { own(text, std::strlen(text), false); }

// `text` need not be terminated, as its length is given. With mayHoldZero false the caller vouches
// that there is no zero byte, which saves the search.
void Value::CZString::own(const char* text, size_t length, bool mayHoldZero) {
  // A name ends at its first zero byte; an inlined one is followed by zeros
  // only, which nameBefore relies on.
  if (const void* zero = mayHoldZero ? std::memchr(text, 0, length) : nullptr)
    length = size_t(static_cast<const char*>(zero) - text);
  // Strictly less, because the terminator needs a byte too: a name of exactly sizeof bytes_
  // characters goes to an allocation.
  if (length < sizeof bytes_) {
    std::memcpy(bytes_, text, length);
    bytes_[length] = 0;
    policy_ = inlined;
  } else {
    // The bytes of the key now hold a pointer instead of text, so the policy has to change with
    // them: the destructor goes by it.
    setPointer(detail::CopyPlainText(text, length));  // no zero byte: cut above
    policy_ = duplicate;
  }
}

// Index keys, inlined names and borrowed names are complete once their bytes are copied. A key
// that owns its text, or was to be duplicated on copy, then replaces the copied pointer by a text
// of its own, since two owners would release the same one.
Value::CZString::CZString(const CZString& other) : policy_(other.policy_) {
  static_assert(sizeof(CZString) == 16, "a key takes no more room than a pointer and an index");
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  if ((policy_ == duplicate || policy_ == duplicateOnCopy) && pointer() != nullptr)
    own(pointer());
}

// Takes over an owned text without copying it. This is also where a lookup key made with
// duplicateOnCopy gets its private text, as it is moved into the container on insertion.
Value::CZString::CZString(CZString&& other) noexcept : policy_(other.policy_) {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  // The text travelled with the bytes, so there is nothing to hand over and the source keeps its
  // name.
  if (policy_ == inlined) return;
  // A key that was only to be duplicated on copy is owned once it moves into the map.
  if (policy_ == duplicateOnCopy && pointer() != nullptr) own(pointer());
  // The test looks at the source's policy, because own() may just have changed this key's. An
  // owned text now has its new owner here, and the source must forget it or its destructor would
  // release it as well.
  if (other.policy_ == duplicate) other.setPointer(nullptr);
  other.policy_ = noDuplication;
}

// Only duplicate stands for a text of the key's own: inlined names lie in the key, and the
// remaining policies borrow.
Value::CZString::~CZString() {
  if (policy_ == duplicate) ReleaseText(const_cast<char*>(pointer()));
}

// The parameter is already a copy, so a failed allocation leaves this key unchanged. The old text
// goes with `other` at the end, and assigning a key to itself works.
Value::CZString& Value::CZString::operator=(CZString other) {
  swap(other);
  return *this;
}

// Exchanges raw bytes, which is right for an index, a pointer and an inlined name alike. The
// policy has to go along, as it tells how the bytes are to be read and who releases the text.
void Value::CZString::swap(CZString& other) noexcept {
  char bytes[sizeof bytes_];
  std::memcpy(bytes, bytes_, sizeof bytes);
  std::memcpy(bytes_, other.bytes_, sizeof bytes);
  std::memcpy(other.bytes_, bytes, sizeof bytes);
  std::swap(policy_, other.policy_);
}

// Both keys must be of the same sort, since strcmp would get a null pointer for an index key.
// Names order by bytes, so "10" comes before "2", while index 2 comes before index 10.
bool Value::CZString::operator<(const CZString& other) const {
  const char* name = c_str();
  if (name != nullptr) return std::strcmp(name, other.c_str()) < 0;
  return index() < other.index();
}

// Has the same precondition as operator<: a name may only be compared with a name.
bool Value::CZString::operator==(const CZString& other) const {
  const char* name = c_str();
  if (name != nullptr) return std::strcmp(name, other.c_str()) == 0;
  return index() == other.index();
}

// -------------------------------------------------------------- comments

Value::CommentInfo::CommentInfo() : comment_(nullptr) {}

// comment_ stays null for a placement that was never set, which ReleaseText ignores.
Value::CommentInfo::~CommentInfo() { ReleaseText(comment_); }

// An empty text is accepted and stored as a copy of its own, so hasComment then reports a comment,
// though an empty one.
void Value::CommentInfo::setComment(const char* text) {
  if (text == nullptr) Fail("Comment text is null");
  if (text[0] != '\0' && text[0] != '/') Fail("Comments must start with /");
  // The copy comes before the release: if the allocation throws, the old comment survives, and
  // `text` may even be the present comment_.
  char* copy = DuplicateText(text);
  ReleaseText(comment_);
  comment_ = copy;
}

// ---------------------------------------------------------- construction

Value::Value(ValueType type) : type_(type), allocated_(0), comments_(nullptr) {
  value_.map_ = nullptr;  // zeroes the holder for every scalar kind
  switch (type) {
    case intValue:
    case uintValue:
      value_.int_ = 0;
      break;
    case realValue:
      value_.real_ = 0.0;
      break;
    case booleanValue:
      value_.bool_ = false;
      break;
    case arrayValue:
    case objectValue:
      // Arrays and objects start with the same empty storage; only type_ tells which sort of key
      // goes into it.
      value_.map_ = ObjectValues::Create();
      break;
    case stringValue:
    case fastStringValue:
      value_.string_ = nullptr;
      // There is no text yet, but releasing a null one does nothing, so the value may count as the
      // owner from the start.
      allocated_ = 1;
      break;
    default:
      break;
  }
}

Value::Value(Int value) : type_(intValue), allocated_(0), comments_(nullptr) {
  value_.int_ = value;
}

Value::Value(UInt value) : type_(uintValue), allocated_(0), comments_(nullptr) {
  value_.uint_ = value;
}

Value::Value(double value) : type_(realValue), allocated_(0), comments_(nullptr) {
  value_.real_ = value;
}

// A null pointer gives a string value without a text. asString shows it as "", yet in comparisons
// it orders before an empty string.
Value::Value(const char* value) : type_(stringValue), allocated_(1), comments_(nullptr) {
  value_.string_ = value != nullptr ? DuplicateText(value) : nullptr;
}

// Takes the characters from beginValue up to, but not including, endValue. The end must not lie
// before the beginning, as the difference would become a huge size_t.
Value::Value(const char* beginValue, const char* endValue)
    : type_(stringValue), allocated_(1), comments_(nullptr) {
  value_.string_ = DuplicateText(beginValue, static_cast<size_t>(endValue - beginValue));
}

// Borrows the characters, which must outlive the value. allocated_ stays 0 so that they are never
// released; a copy of this value gets its own text through copyNode.
Value::Value(const StaticString& value) : type_(stringValue), allocated_(0), comments_(nullptr) {
  value_.string_ = const_cast<char*>(value.c_str());
}

// The text of a value ends at its first zero byte: of the five bytes "ab\0cd" the value shows
// "ab", and the recorded length is 2.
Value::Value(const std::string& value) : type_(stringValue), allocated_(1), comments_(nullptr) {
  value_.string_ = DuplicateText(value.c_str(), value.length());
}

// The flag's value is ignored. Its presence alone selects this overload, which makes a
// fastStringValue instead of a stringValue.
Value::Value(const std::string& text, bool /*flag*/)
    : type_(fastStringValue), allocated_(1), comments_(nullptr) {
  value_.string_ = DuplicateText(text.c_str(), text.length());
}

Value::Value(bool value) : type_(booleanValue), allocated_(0), comments_(nullptr) {
  value_.bool_ = value;
}

Value::Value(const Value& other) : type_(nullValue), allocated_(0), comments_(nullptr) {
  value_.map_ = nullptr;
  copyNode(other);
  if (!IsContainer(type_)) return;
  // Container by container with a list of pending ones instead of recursion,
  // so that no depth of a tree built in code exhausts the stack. Each
  // container is made at once with copies of its keys and scalars; its
  // nested containers wait in the list.
  try {
    // Each entry pairs a container of the copy that has no map yet with its original. The order in
    // which they are taken does not matter, since each is filled on its own.
    std::vector<std::pair<Value*, const Value*>> pending{{this, &other}};
    while (!pending.empty()) {
      auto [to, from] = pending.back();
      pending.pop_back();
      // Must come before the cursors are made, because they walk the map that this line creates.
      to->value_.map_ = ObjectValues::CopyShape(*from->value_.map_);
      // The two cursors advance in step, so the n-th member of the copy meets the n-th of the
      // original. The cursor gives const members, hence the const_cast below on a member that
      // belongs to the copy being built.
      ObjectValues::Cursor copies(*to->value_.map_), originals(*from->value_.map_);
      for (const Member* copy = copies.next(); copy != nullptr; copy = copies.next()) {
        const Member* original = originals.next();
        if (IsContainer(copy->value.type_))
          pending.emplace_back(const_cast<Value*>(&copy->value), &original->value);
      }
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the part built so far
    // has to be released by hand.
    releasePayload();
    delete[] comments_;
    throw;
  }
}

// Copies everything but the elements of a container. The target must be newly made: a text or
// comments it already had would be overwritten without being released.
void Value::copyNode(const Value& other) {
  // Takes over the whole holder, which completes the scalars. For texts and containers it is a
  // pointer still owned by `other`, which the switch replaces.
  value_ = other.value_;
  type_ = other.type_;
  switch (type_) {
    case stringValue:
    case fastStringValue:
      // A copy always owns its text, also when the original borrows a static one.
      value_.string_ =
          other.value_.string_ != nullptr ? DuplicateText(other.value_.string_) : nullptr;
      // Set even if the original borrows its text, because the destructor of this value now has to
      // release the copy.
      allocated_ = 1;
      break;
    case arrayValue:
    case objectValue:
      value_.map_ = nullptr;  // made by the copy constructor's walk
      break;
    default:
      break;
  }
  if (other.comments_ != nullptr) {
    // The array always has room for every placement, so a placement can serve directly as its
    // index.
    comments_ = new CommentInfo[numberOfCommentPlacement];
    for (int placement = 0; placement < numberOfCommentPlacement; ++placement) {
      // Unset placements have to be passed over, as setComment throws for a null text.
      if (other.comments_[placement].comment_ != nullptr)
        comments_[placement].setComment(other.comments_[placement].comment_);
    }
  }
}

Value::~Value() {
  releasePayload();
  delete[] comments_;
}

// Leaves type_ and value_ as they were, so it may run only once, when the value is about to go.
void Value::releasePayload() {
  switch (type_) {
    case stringValue:
    case fastStringValue:
      // A text borrowed from a StaticString has allocated_ at 0 and is left alone.
      if (allocated_) ReleaseText(value_.string_);
      break;
    case arrayValue:
    case objectValue:
      ReleaseElements(value_.map_);
      break;
    default:
      break;
  }
}

// The map is null when a copy failed before its elements were made, and the copy constructor then
// cleans up through here.
void Value::ReleaseElements(ObjectValues* elements) {
  if (elements != nullptr) ObjectValues::Release(elements);
}

// The copy is finished before anything changes, so a failure leaves this value intact. `other` may
// also lie inside this value's own tree, which is released only with temp. As swap leaves
// comments_ out, the target keeps the comments it had.
Value& Value::operator=(const Value& other) {
  Value temp(other);
  swap(temp);
  return *this;
}

// Exchanges content but not comments. allocated_ must go with value_, since it says whether that
// very text is to be released.
void Value::swap(Value& other) {
  ValueType type = type_;
  type_ = other.type_;
  other.type_ = type;
  std::swap(value_, other.value_);
  unsigned allocated = allocated_;
  allocated_ = other.allocated_;
  other.allocated_ = allocated;
}

ValueType Value::type() const { return type_; }

// ----------------------------------------------------------- comparisons

// Compares the kinds and the scalar or text content of two values; two
// containers compare by their number of stored elements here, their elements
// are compared by CompareTrees. For `equality` reals compare with ==, so that
// a NaN equals nothing; for the order a NaN is neither before nor after.
int Value::CompareNodes(const Value& a, const Value& b, bool equality) {
  // Values of different kinds are never equal and order by their ValueType: an intValue 1 differs
  // from a uintValue 1.
  if (a.type_ != b.type_) return a.type_ < b.type_ ? -1 : 1;
  switch (a.type_) {
    case intValue:
      return ThreeWay(a.value_.int_, b.value_.int_);
    case uintValue:
      return ThreeWay(a.value_.uint_, b.value_.uint_);
    case realValue:
      // The 1 only means "not equal" here and says nothing about the order.
      if (equality) return a.value_.real_ == b.value_.real_ ? 0 : 1;
      return ThreeWay(a.value_.real_, b.value_.real_);
    case booleanValue:
      return ThreeWay(a.value_.bool_, b.value_.bool_);
    case stringValue:
    case fastStringValue: {
      // strcmp promises only the sign of its result, so it is brought to -1, 0 or 1 like the
      // others.
      int order = CompareTexts(a.value_.string_, b.value_.string_);
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case arrayValue:
    case objectValue:
      // The container with fewer elements comes first whatever they hold: [9] orders before [1,
      // 1].
      return ThreeWay(a.value_.map_->size(), b.value_.map_->size());
    default:
      return 0;
  }
}

// Element by element in key order, depth first, with an explicit stack: the
// first difference decides, at any depth.
int Value::CompareTrees(const Value& a, const Value& b, bool equality) {
  // Settles scalars and containers of different sizes without allocating the stack.
  int order = CompareNodes(a, b, equality);
  if (order != 0 || !IsContainer(a.type_)) return order;
  struct Position {
    ObjectValues::Cursor a, b;
  };
  // Each entry remembers how far a pair of containers has been walked, so the walk resumes there
  // after a nested pair is done.
  std::vector<Position> stack{{ObjectValues::Cursor(*a.value_.map_),
                               ObjectValues::Cursor(*b.value_.map_)}};
  while (!stack.empty()) {
    Position& top = stack.back();
    const Member* x = top.a.next();
    if (x == nullptr) {
      stack.pop_back();
      continue;
    }
    const Member* y = top.b.next();  // the same number of elements: compared above
    // Keys decide before values. Arrays are sparse, so two of the same size may still hold
    // different indexes.
    order = ThreeWay(x->key, y->key);
    if (order == 0) order = CompareNodes(x->value, y->value, equality);
    // All earlier elements were equal, so this difference is final: for [1, 5] and [2, 0] the
    // first pair gives -1 and the second is never looked at.
    if (order != 0) return order;
    // The other value has the same kind and size, as CompareNodes found no difference, so testing
    // one side is enough. `top` must not be used after the push, which may move the entries of the
    // vector.
    if (IsContainer(x->value.type_) && !x->value.value_.map_->empty())
      stack.push_back({ObjectValues::Cursor(*x->value.value_.map_),
                       ObjectValues::Cursor(*y->value.value_.map_)});
  }
  return 0;
}

bool Value::operator<(const Value& other) const { return CompareTrees(*this, other, false) < 0; }
// Derived from operator<, so a NaN, which is not less than anything, is both <= and >= any real
// value while == says false.
bool Value::operator<=(const Value& other) const { return !(other < *this); }
bool Value::operator>=(const Value& other) const { return !(*this < other); }
bool Value::operator>(const Value& other) const { return other < *this; }
bool Value::operator==(const Value& other) const { return CompareTrees(*this, other, true) == 0; }
bool Value::operator!=(const Value& other) const { return !(*this == other); }
// Uses the order and not equality, so it can give 0 for two reals, one of them a NaN, that ==
// calls different.
int Value::compare(const Value& other) { return CompareTrees(*this, other, false); }

// ----------------------------------------------------------- conversions

const char* Value::asCString() const { return IsText(type_) ? value_.string_ : nullptr; }

std::string Value::asString() const {
  switch (type_) {
    case nullValue:
      return "";
    case stringValue:
    case fastStringValue:
      // A string value may have no text, and building a std::string from a null pointer is not
      // allowed.
      return value_.string_ != nullptr ? value_.string_ : "";
    case booleanValue:
      return value_.bool_ ? "true" : "false";
    default:
      Fail("Type is not convertible to string");
  }
}

Value::Int Value::asInt() const {
  switch (type_) {
    case nullValue:
      return 0;
    case intValue:
      return value_.int_;
    case uintValue:
      // maxInt is converted to UInt so that the comparison is unsigned on both sides.
      if (value_.uint_ > UInt(maxInt)) Fail("integer out of signed integer range");
      return Int(value_.uint_);
    case realValue:
      // Written as a negated range test so that a NaN, for which both comparisons are false, is
      // refused too. Converting a double that does not fit would be undefined.
      if (!(value_.real_ >= minInt && value_.real_ <= maxInt))
        Fail("Real out of signed integer range");
      // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
      return Int(value_.real_);
    case booleanValue:
      return value_.bool_ ? 1 : 0;
    default:
      Fail("Type is not convertible to int");
  }
}

Value::UInt Value::asUInt() const {
  switch (type_) {
    case nullValue:
      return 0;
    case intValue:
      if (value_.int_ < 0) Fail("Negative integer can not be converted to unsigned integer");
      return UInt(value_.int_);
    case uintValue:
      return value_.uint_;
    case realValue:
      // The range is tested before the fraction is dropped, so -0.5 is refused although it would
      // become 0. A NaN fails the test as well.
      if (!(value_.real_ >= 0 && value_.real_ <= maxUInt))
        Fail("Real out of unsigned integer range");
      return UInt(value_.real_);
    case booleanValue:
      return value_.bool_ ? 1 : 0;
    default:
      Fail("Type is not convertible to uint");
  }
}

double Value::asDouble() const {
  switch (type_) {
    case nullValue:
      return 0.0;
    case intValue:
      return value_.int_;
    case uintValue:
      return value_.uint_;
    case realValue:
      return value_.real_;
    case booleanValue:
      return value_.bool_ ? 1.0 : 0.0;
    default:
      Fail("Type is not convertible to double");
  }
}

// Tests for content, not meaning: the text "false" is true because it is not empty, and a NaN is
// true because it differs from 0. Null falls to the default and is false.
bool Value::asBool() const {
  switch (type_) {
    case intValue:
      return value_.int_ != 0;
    case uintValue:
      return value_.uint_ != 0;
    case realValue:
      return value_.real_ != 0.0;
    case booleanValue:
      return value_.bool_;
    case stringValue:
    case fastStringValue:
      return value_.string_ != nullptr && value_.string_[0] != 0;
    case arrayValue:
    case objectValue:
      return !value_.map_->empty();
    default:
      return false;
  }
}

// The answer depends on the present content and not just on the kind: an intValue 0 converts to
// null and to uintValue, while -1 does neither.
bool Value::isConvertibleTo(ValueType other) const {
  // Every scalar can be shown as text; a text converts only to text (and to
  // null when it is empty).
  const bool toText = other == stringValue || other == fastStringValue;
  switch (type_) {
    case nullValue:
      return true;
    case intValue:
      return (other == nullValue && value_.int_ == 0) || other == intValue ||
             (other == uintValue && value_.int_ >= 0) || other == realValue || toText ||
             other == booleanValue;
    case uintValue:
      return (other == nullValue && value_.uint_ == 0) ||
             (other == intValue && value_.uint_ <= UInt(maxInt)) || other == uintValue ||
             other == realValue || toText || other == booleanValue;
    case realValue:
      // The limits are those of asInt and asUInt, and a NaN lies within neither.
      return (other == nullValue && value_.real_ == 0.0) ||
             (other == intValue && value_.real_ >= minInt && value_.real_ <= maxInt) ||
             (other == uintValue && value_.real_ >= 0 && value_.real_ <= maxUInt) ||
             other == realValue || toText || other == booleanValue;
    case booleanValue:
      return (other == nullValue && !value_.bool_) || other == intValue || other == uintValue ||
             other == realValue || toText || other == booleanValue;
    case stringValue:
    case fastStringValue:
      return toText ||
             (other == nullValue && (value_.string_ == nullptr || value_.string_[0] == 0));
    case arrayValue:
      return other == arrayValue || (other == nullValue && value_.map_->empty());
    case objectValue:
      return other == objectValue || (other == nullValue && value_.map_->empty());
    default:
      return false;
  }
}

bool Value::isNull() const { return type_ == nullValue; }
bool Value::isBool() const { return type_ == booleanValue; }
bool Value::isInt() const { return type_ == intValue; }
bool Value::isUInt() const { return type_ == uintValue; }
bool Value::isIntegral() const {
  return type_ == intValue || type_ == uintValue || type_ == booleanValue;
}
bool Value::isDouble() const { return type_ == realValue; }
bool Value::isNumeric() const { return isIntegral() || isDouble(); }
bool Value::isString() const { return IsText(type_); }
// Null counts as an array and as an object, because the element functions treat it as an empty
// container of either kind.
bool Value::isArray() const { return type_ == nullValue || type_ == arrayValue; }
bool Value::isObject() const { return type_ == nullValue || type_ == objectValue; }

// ------------------------------------------------------ element access

Value::UInt Value::size() const {
  switch (type_) {
    case arrayValue:
      // The highest index + 1: arrays are sparse.
      if (value_.map_->empty()) return 0;
      // The map is ordered by index, so its last key is the highest. A single element stored at
      // index 4 gives a size of 5.
      return value_.map_->last()->key.index() + 1;
    case objectValue:
      return UInt(value_.map_->size());
    default:
      return 0;
  }
}

// Applies to null and containers only: a string value "" is not empty in this sense.
bool Value::empty() const {
  if (type_ == nullValue || type_ == arrayValue || type_ == objectValue) return size() == 0u;
  return false;
}

// Tests for null, not for falsehood: for Value(false) it gives false.
bool Value::operator!() const { return isNull(); }

// The value keeps its kind, so a cleared array is still an array. Null and scalars are left as
// they are.
void Value::clear() {
  if (type_ == arrayValue || type_ == objectValue) value_.map_->clear();
}

// Null passes, and each caller then deals with it, either by becoming the needed container or by
// answering as an empty one would.
void Value::requireKind(ValueType needed, const char* operation) const {
  if (type_ == nullValue || type_ == needed) return;
  std::string message = std::string("Json::Value::") + operation +
                        (needed == arrayValue ? ": requires an array or null value"
                                              : ": requires an object or null value");
  throw std::runtime_error(message);
}

void Value::resize(UInt newSize) {
  requireKind(arrayValue, "resize");
  if (type_ == nullValue) *this = Value(arrayValue);
  UInt oldSize = size();
  // Handled apart because there is no last element to create; newSize - 1 would wrap round to the
  // highest index.
  if (newSize == 0) {
    clear();
  } else if (newSize > oldSize) {
    (*this)[newSize - 1];
  } else {
    // Going from 5 to 2 drops the elements stored at 2, 3 and 4. Element 1 is then touched, so
    // that size(), which goes by the highest index, gives 2.
    value_.map_->eraseFrom(value_.map_->lowerBound(CZString(newSize)));
    // A sparse array may have had nothing stored just below the new end.
    (*this)[newSize - 1];
  }
}

// Inserts a null element when the index is not stored. Indexes skipped on the way get no element:
// writing to index 4 of an empty array stores one.
Value& Value::operator[](UInt index) {
  requireKind(arrayValue, "operator[](UInt)");
  if (type_ == nullValue) *this = Value(arrayValue);
  ObjectValues& elements = *value_.map_;
  // append() adds at the end: try that position first.
  if (elements.empty() || elements.last()->key.index() < index)
    return elements.insert(elements.end(), CZString(index)).value;
  CZString key(index);
  // Gives the first element whose key is not less than the wanted one. That is either the element
  // itself or the place before which it has to be inserted.
  ElementPosition position = elements.lowerBound(key);
  Member* member = position == elements.end() ? nullptr : elements.at(position);
  if (member != nullptr && member->key == key) {
    // An existing element is about to be handed out for writing; the mutable iterators make the
    // same call first.
    elements.allowChanges();
    return member->value;
  }
  return elements.insert(position, std::move(key)).value;
}

// Never inserts: an index that is not stored, also a gap in a sparse array, gives the shared null.
const Value& Value::operator[](UInt index) const {
  requireKind(arrayValue, "operator[](UInt) const");
  if (type_ == nullValue) return null;
  const Member* member = value_.map_->find(CZString(index));
  return member == nullptr ? null : member->value;
}

Value Value::get(UInt index, const Value& defaultValue) const {
  // Compares addresses, not contents, so an element that was stored as null is returned as it is
  // and not replaced by the default.
  const Value* value = &(*this)[index];
  return value == &null ? defaultValue : *value;
}

bool Value::isValidIndex(UInt index) const { return index < size(); }

// The new element goes one past the highest index, so gaps are not filled. A null value has size 0
// and becomes an array with element 0; an object is refused by operator[].
Value& Value::append(const Value& value) { return (*this)[size()] = value; }

Value& Value::resolveReference(const char* key, bool isStatic) {
  requireKind(objectValue, "operator[](key)");
  if (type_ == nullValue) *this = Value(objectValue);
  // Either way the search borrows the name and allocates nothing. If the key is then inserted, its
  // move gives it a private copy of an ordinary name, while a static one stays borrowed and must
  // outlive the object.
  CZString actualKey(key, isStatic ? CZString::noDuplication : CZString::duplicateOnCopy);
  ObjectValues& elements = *value_.map_;
  // Members are often added in name order: try the end first.
  if (elements.empty() || elements.last()->key < actualKey)
    return elements.insert(elements.end(), std::move(actualKey)).value;
  ElementPosition position = elements.lowerBound(actualKey);
  Member* member = position == elements.end() ? nullptr : elements.at(position);
  if (member != nullptr && member->key == actualKey) {
    elements.allowChanges();
    return member->value;
  }
  return elements.insert(position, std::move(actualKey)).value;
}

// Reports an absent member by the address of the shared null, so callers can tell it from a member
// whose value is null.
const Value* Value::find(const char* key) const {
  requireKind(objectValue, "operator[](key) const");
  if (type_ == nullValue) return &null;
  const Member* member = value_.map_->find(CZString(key, CZString::noDuplication));
  return member == nullptr ? &null : &member->value;
}

Value& Value::operator[](const char* key) { return resolveReference(key, false); }
const Value& Value::operator[](const char* key) const { return *find(key); }
// The name is passed on as a zero-terminated text, so anything after a zero byte inside the
// std::string is ignored.
Value& Value::operator[](const std::string& key) { return resolveReference(key.c_str(), false); }
const Value& Value::operator[](const std::string& key) const { return *find(key.c_str()); }
Value& Value::operator[](const StaticString& key) { return resolveReference(key.c_str(), true); }

Value Value::get(const char* key, const Value& defaultValue) const {
  const Value* value = find(key);
  return value == &null ? defaultValue : *value;
}

Value Value::get(const std::string& key, const Value& defaultValue) const {
  return get(key.c_str(), defaultValue);
}

// Gives back a copy of the removed value, or null when there is no such member, which looks the
// same as a removed null.
Value Value::removeMember(const char* key) {
  requireKind(objectValue, "removeMember");
  if (type_ == nullValue) return null;
  CZString name(key, CZString::noDuplication);
  ElementPosition position = value_.map_->lowerBound(name);
  // lowerBound may stop at a later name: "b" sought among "a" and "c" stops at "c". Hence the test
  // for equality.
  if (position == value_.map_->end() || !(value_.map_->at(position)->key == name)) return null;
  // Has to be copied before erase takes the member away. If the copy throws, the object is still
  // complete.
  Value old(value_.map_->at(position)->value);
  value_.map_->erase(position);
  return old;
}

Value Value::removeMember(const std::string& key) { return removeMember(key.c_str()); }

// A member stored with a null value counts as present, since its address is not that of the shared
// null.
bool Value::isMember(const char* key) const { return find(key) != &null; }
bool Value::isMember(const std::string& key) const { return isMember(key.c_str()); }

// The names come out in key order, by bytes, and not in the order in which they were added.
Value::Members Value::getMemberNames() const {
  requireKind(objectValue, "getMemberNames");
  Members members;
  if (type_ == nullValue) return members;
  members.reserve(value_.map_->size());
  ObjectValues::Cursor cursor(*value_.map_);
  for (const Member* member = cursor.next(); member != nullptr; member = cursor.next())
    members.emplace_back(member->key.c_str());
  return members;
}

// -------------------------------------------------------------- comments

void Value::setComment(const char* comment, CommentPlacement placement) {
  if (placement < commentBefore || placement >= numberOfCommentPlacement)
    Fail("Invalid comment placement");
  // Made at the first comment, so that a value without comments carries no more than a null
  // pointer.
  if (comments_ == nullptr) comments_ = new CommentInfo[numberOfCommentPlacement];
  comments_[placement].setComment(comment);
}

void Value::setComment(const std::string& comment, CommentPlacement placement) {
  setComment(comment.c_str(), placement);
}

// Answers false for a placement out of range, where setComment throws; getComment relies on this
// before it uses the index.
bool Value::hasComment(CommentPlacement placement) const {
  return comments_ != nullptr && placement >= commentBefore &&
         placement < numberOfCommentPlacement && comments_[placement].comment_ != nullptr;
}

std::string Value::getComment(CommentPlacement placement) const {
  return hasComment(placement) ? comments_[placement].comment_ : "";
}

std::string Value::toStyledString() const {
  StyledWriter writer;
  return writer.write(*this);
}

// ------------------------------------------------------------- iteration

Value::const_iterator Value::begin() const {
  if (type_ == arrayValue || type_ == objectValue) {
    value_.map_->allowChanges();  // a const iterator may be turned into a mutable one
    return const_iterator(value_.map_->begin());
  }
  // A value without elements gives a null iterator from begin() and from end(). The two compare
  // equal, so a loop over it ends at once.
  return const_iterator();
}

Value::const_iterator Value::end() const {
  if (type_ == arrayValue || type_ == objectValue) {
    value_.map_->allowChanges();  // a const iterator may be turned into a mutable one
    return const_iterator(value_.map_->end());
  }
  return const_iterator();
}

Value::iterator Value::begin() {
  if (type_ == arrayValue || type_ == objectValue) {
    value_.map_->allowChanges();
    return iterator(value_.map_->begin());
  }
  return iterator();
}

Value::iterator Value::end() {
  if (type_ == arrayValue || type_ == objectValue) {
    value_.map_->allowChanges();
    return iterator(value_.map_->end());
  }
  return iterator();
}

// isNull_ marks an iterator that belongs to no container, which the functions below must check
// before they use current_.
ValueIteratorBase::ValueIteratorBase() : current_(), isNull_(true) {}

ValueIteratorBase::ValueIteratorBase(const Value::ElementPosition& current)
    : current_(current), isNull_(false) {}

// The position must be at an element: neither the end nor a null iterator has one to refer to.
Value& ValueIteratorBase::deref() const { return current_.elements->at(current_)->value; }
void ValueIteratorBase::increment() { current_.elements->increment(current_); }
void ValueIteratorBase::decrement() { current_.elements->decrement(current_); }

ValueIteratorBase::difference_type ValueIteratorBase::computeDistance(const SelfType& other) const {
  // Covers begin() and end() of a value that is no container, where there are no positions to
  // walk.
  if (isNull_ && other.isNull_) return 0;
  // Steps from `other` to this position; `other` must not come after it.
  difference_type distance = 0;
  // Takes time in proportion to the distance: from the first element to the fourth it makes 3
  // steps. Both iterators must belong to the same container.
  for (Value::ElementPosition it = other.current_; !(it == current_);
       current_.elements->increment(it))
    ++distance;
  return distance;
}

bool ValueIteratorBase::isEqual(const SelfType& other) const {
  // A null iterator equals only another null one, and their positions are not compared.
  if (isNull_ || other.isNull_) return isNull_ == other.isNull_;
  return current_ == other.current_;
}

void ValueIteratorBase::copy(const SelfType& other) {
  current_ = other.current_;
  isNull_ = other.isNull_;
}

Value ValueIteratorBase::key() const {
  const Value::CZString& czstring = current_.elements->at(current_)->key;
  // A key without a name is an index, so the result is a string for an object's member and an
  // integer for an array's element.
  if (czstring.c_str() != nullptr) {
    // A static name is lent on to the new value without a copy; any other name is copied, so the
    // result does not depend on the member.
    if (czstring.isStaticString()) return Value(StaticString(czstring.c_str()));
    return Value(czstring.c_str());
  }
  return Value(Int(czstring.index()));
}

UInt ValueIteratorBase::index() const {
  const Value::CZString& czstring = current_.elements->at(current_)->key;
  // The highest UInt stands for "no index" when the iterator is at a member with a name.
  return czstring.c_str() == nullptr ? czstring.index() : UInt(-1);
}

const char* ValueIteratorBase::memberName() const {
  const char* name = current_.elements->at(current_)->key.c_str();
  return name != nullptr ? name : "";
}

ValueConstIterator::ValueConstIterator() {}

ValueConstIterator::ValueConstIterator(const Value::ElementPosition& current)
    : ValueIteratorBase(current) {}

ValueConstIterator::ValueConstIterator(const ValueIterator& other) : ValueIteratorBase(other) {}

ValueConstIterator& ValueConstIterator::operator=(const ValueIteratorBase& other) {
  copy(other);
  return *this;
}

ValueIterator::ValueIterator() {}

ValueIterator::ValueIterator(const Value::ElementPosition& current)
    : ValueIteratorBase(current) {}

// This conversion gives write access from a const iterator, which is why the const begin() and
// end() call allowChanges as well.
ValueIterator::ValueIterator(const ValueConstIterator& other) : ValueIteratorBase(other) {}

ValueIterator::ValueIterator(const ValueIterator& other) : ValueIteratorBase(other) {}

ValueIterator& ValueIterator::operator=(const SelfType& other) {
  copy(other);
  return *this;
}

}  // namespace Json
