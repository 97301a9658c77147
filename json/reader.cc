// Json::Reader: a recursive-descent parser with error recovery, and Features.
#include "kxkernel/json/reader.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/decimal_real.h"
#include "json/object_values.h"
#include "json/text_copy.h"
#include "platform/text/utf_codec.h"

namespace Json {

// ---------------------------------------------------------------- Features

Features::Features() : allowComments_(true), strictRoot_(false) {}

Features Features::all() { return Features(); }

Features Features::strictMode() {
  Features features;
  features.allowComments_ = false;
  features.strictRoot_ = true;
  return features;
}

// ----------------------------------------------------------------- helpers

namespace {

using detail::IsDigit;

// Integers whose digits before the last reach this read as reals (the
// 32-bit limits, a tenth of them).
inline Value::UInt IntegerDigitsLimit(bool negative) {
  return (negative ? Value::UInt(Value::minInt) : Value::maxUInt) / 10;
}

bool ContainsNewLine(Reader::Location begin, Reader::Location end) {
  for (; begin < end; ++begin)
    if (*begin == '\n' || *begin == '\r') return true;
  return false;
}

void AppendUtf8(std::string& out, unsigned int cp) { kx::detail::AppendUtf8Form(cp, &out); }

// A number token that from_chars finds out of range: its decimal exponent
// tells an overflow (beyond the range of double) from an underflow (closer to
// zero than the smallest double).
bool Overflows(const char* begin, const char* end) {
  const char* p = *begin == '-' ? begin + 1 : begin;
  long long exponent = 0;  // decimal exponent of the first significant digit
  bool seenSignificant = false;
  bool afterPoint = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      afterPoint = true;
    } else if (!seenSignificant) {
      if (afterPoint) --exponent;
      seenSignificant = *p != '0';
    } else if (!afterPoint) {
      ++exponent;
    }
  }
  if (p < end) {
    ++p;
    bool negativeExponent = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    long long e = 0;
    for (; p < end && IsDigit(*p); ++p)
      if (e < 1000000000LL) e = e * 10 + (*p - '0');
    exponent += negativeExponent ? -e : e;
  }
  return exponent > 0;
}

// What follows an element or a member: a separator or the container's end
// (`close`), taken, or anything else, left to the tokens.
enum class Follower { kSeparator, kEnd, kOther };
inline Follower TakeFollower(Reader::Location& current, Reader::Location end, char close) {
  if (current == end) return Follower::kOther;
  if (*current == ',') {
    ++current;
    return Follower::kSeparator;
  }
  if (*current == close) {
    ++current;
    return Follower::kEnd;
  }
  return Follower::kOther;
}

std::string NotANumber(Reader::Location begin, Reader::Location end) {
  return "'" + std::string(begin, end) + "' is not a number.";
}

}  // namespace

// ------------------------------------------------------------ Reader setup

Reader::Reader() : Reader(Features::all()) {}

Reader::Reader(const Features& features)
    : root_(nullptr),
      members_(nullptr),
      begin_(nullptr),
      end_(nullptr),
      current_(nullptr),
      lastValueEnd_(nullptr),
      lastValue_(kNoValue),
      features_(features),
      collectComments_(false) {}

// Between two parses a reader holds no pointer into a document or a value
// tree (the errors are kept as text), so copying and moving are plain.
Reader::Reader(const Reader& other) = default;
Reader::Reader(Reader&& other) = default;
Reader::~Reader() = default;
Reader& Reader::operator=(const Reader& other) = default;
Reader& Reader::operator=(Reader&& other) = default;

bool Reader::parse(const std::string& document, Value& root, bool collectComments) {
  const char* begin = document.c_str();
  return parse(begin, begin + document.length(), root, collectComments);
}

bool Reader::parse(std::istream& is, Value& root, bool collectComments) {
  // The whole stream: every byte value, 0xFF included, belongs to the document.
  std::string doc{std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
  return parse(doc, root, collectComments);
}

bool Reader::parse(const char* beginDoc, const char* endDoc, Value& root, bool collectComments) {
  if (!features_.allowComments_) collectComments = false;
  begin_ = beginDoc;
  end_ = endDoc;
  collectComments_ = collectComments;
  current_ = begin_;
  lastValueEnd_ = nullptr;
  lastValue_ = kNoValue;
  commentsBefore_.clear();
  errors_.clear();
  formattedErrors_.clear();
  nodes_.clear();
  nodes_.push_back(kRootSlot);
  root_ = &root;
  Value::MemberStack members(size_t(endDoc - beginDoc));
  members_ = &members;

  bool successful = readValue();
  Token token;
  // What follows the root value is read only for its comments.
  if (features_.allowComments_) {
    do {
      readToken(token);
    } while (token.type_ == tokenComment);
  }
  if (collectComments_ && !commentsBefore_.empty()) root.setComment(commentsBefore_, commentAfter);
  if (features_.strictRoot_ && root.type() != arrayValue && root.type() != objectValue) {
    // The location of the error is the start of the document.
    token.type_ = tokenError;
    token.start_ = beginDoc;
    token.end_ = endDoc;
    addError("A valid JSON document must be either an array or an object value.", token);
    successful = false;
  }
  formatErrors();
  nodes_.clear();
  lastValue_ = kNoValue;
  root_ = nullptr;
  members_ = nullptr;
  return successful;
}

// ------------------------------------------------------------------ tokens
//
// The functions of the parsing loop are inline and not exported (reader.h):
// in position-independent code a call between exported functions could be
// neither inlined nor direct.

inline Reader::Char Reader::getNextChar() {
  if (current_ == end_) return 0;
  return *current_++;
}

inline void Reader::skipSpaces() {
  while (current_ != end_) {
    Char c = *current_;
    // Most tokens follow each other or a single space; indentation comes in
    // runs of spaces, taken eight at a time.
    if (static_cast<unsigned char>(c) > ' ') return;
    if (c == ' ') {
      constexpr uint64_t kSpaces = 0x2020202020202020ull;
      for (uint64_t word; end_ - current_ >= 8; current_ += 8) {
        std::memcpy(&word, current_, sizeof word);
        if (word != kSpaces) break;
      }
      while (current_ != end_ && *current_ == ' ') ++current_;
    } else if (c == '\t' || c == '\r' || c == '\n') {
      ++current_;
    } else {
      return;
    }
  }
}

inline bool Reader::match(Location pattern, int patternLength) {
  if (end_ - current_ < patternLength) return false;
  if (std::memcmp(current_, pattern, size_t(patternLength)) != 0) return false;
  current_ += patternLength;
  return true;
}

inline bool Reader::readToken(Token& token) {
  skipSpaces();
  token.start_ = current_;
  Char c = getNextChar();
  bool ok = true;
  switch (c) {
    case '{':
      token.type_ = tokenObjectBegin;
      break;
    case '}':
      token.type_ = tokenObjectEnd;
      break;
    case '[':
      token.type_ = tokenArrayBegin;
      break;
    case ']':
      token.type_ = tokenArrayEnd;
      break;
    case '"':
      token.type_ = tokenString;
      ok = readString(token);
      break;
    case '/':
      token.type_ = tokenComment;
      ok = readComment();
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
      token.type_ = tokenNumber;
      readNumber();
      break;
    case 't':
      token.type_ = tokenTrue;
      ok = match("rue", 3);
      break;
    case 'f':
      token.type_ = tokenFalse;
      ok = match("alse", 4);
      break;
    case 'n':
      token.type_ = tokenNull;
      ok = match("ull", 3);
      break;
    case ',':
      token.type_ = tokenArraySeparator;
      break;
    case ':':
      token.type_ = tokenMemberSeparator;
      break;
    case 0:
      token.type_ = tokenEndOfStream;
      break;
    default:
      ok = false;
      break;
  }
  if (!ok) token.type_ = tokenError;
  token.end_ = current_;
  return true;
}

bool Reader::readComment() {
  Location commentBegin = current_ - 1;
  Char c = getNextChar();
  bool successful = false;
  if (c == '*')
    successful = readCStyleComment();
  else if (c == '/')
    successful = readCppStyleComment();
  if (!successful) return false;

  if (collectComments_) {
    CommentPlacement placement = commentBefore;
    if (lastValueEnd_ != nullptr && !ContainsNewLine(lastValueEnd_, commentBegin)) {
      if (c != '*' || !ContainsNewLine(commentBegin, current_)) placement = commentAfterOnSameLine;
    }
    addComment(commentBegin, current_, placement);
  }
  return true;
}

void Reader::addComment(Location begin, Location end, CommentPlacement placement) {
  if (placement == commentAfterOnSameLine) {
    Value& last = lastValue_ == kRootSlot ? *root_ : members_->at(lastValue_).value;
    last.setComment(std::string(begin, end), placement);
  } else {
    if (!commentsBefore_.empty()) commentsBefore_ += "\n";
    commentsBefore_.append(begin, end);
  }
}

bool Reader::readCStyleComment() {
  while (current_ != end_) {
    Char c = getNextChar();
    if (c == '*' && current_ != end_ && *current_ == '/') break;
  }
  return getNextChar() == '/';
}

bool Reader::readCppStyleComment() {
  while (current_ != end_) {
    Char c = getNextChar();
    if (c == '\r' || c == '\n') break;
  }
  return true;
}

// The number grammar of JSON, leniently: an optional '-' (already read), the
// digits, an optional fraction, an optional exponent. Whether the token is a
// number is decided when it is decoded.
inline void Reader::readNumber() {
  current_ = detail::SkipDigits(current_, end_);
  if (current_ != end_ && *current_ == '.') current_ = detail::SkipDigits(current_ + 1, end_);
  if (current_ != end_ && (*current_ == 'e' || *current_ == 'E')) {
    ++current_;
    if (current_ != end_ && (*current_ == '+' || *current_ == '-')) ++current_;
    while (current_ != end_ && IsDigit(*current_)) ++current_;
  }
}

namespace {

// The first byte from `p` on that is a quote, a backslash or zero, or
// `end`. Strings are mostly plain bytes: they are passed over sixteen at a
// time where the processor compares sixteen at once, else eight.
inline const char* FindStringSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i zero = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(bytes, zero));
    const unsigned found = unsigned(_mm_movemask_epi8(special));
    if (found != 0) return p + __builtin_ctz(found);
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto hasByte = [](uint64_t word, unsigned char byte) {
    uint64_t v = word ^ (byte * kOnes);
    return ((v - kOnes) & ~v & kHigh) != 0;
  };
  for (uint64_t word; end - p >= 8; p += 8) {
    std::memcpy(&word, p, sizeof word);
    if (hasByte(word, '"') || hasByte(word, '\\') || hasByte(word, 0)) break;
  }
  while (p != end && *p != '"' && *p != '\\' && *p != 0) ++p;
  return p;
}

}  // namespace

inline bool Reader::readString(Token& token) {
  // Ends after the closing quote; a backslash hides the byte after it.
  token.escaped_ = false;
  token.zero_ = false;
  while (true) {
    current_ = FindStringSpecial(current_, end_);
    if (current_ == end_) return false;
    Char c = *current_++;
    if (c == '"') return true;
    if (c == 0) token.zero_ = true;
    if (c == '\\') {
      token.escaped_ = true;
      if (current_ != end_) ++current_;
    }
  }
}

// ------------------------------------------------------------------ values

inline Value& Reader::currentValue() {
  size_t slot = nodes_.back();
  return slot == kRootSlot ? *root_ : members_->at(slot).value;
}

// The current value, emptied of what it held (only a root can hold
// something); the caller sets its kind and content.
inline Value& Reader::freshValue() {
  Value& target = currentValue();
  if (target.type_ != nullValue) {
    Value none;
    target.swap(none);
  }
  return target;
}

// Makes `target` (null, or emptied by freshValue) the integer of
// `magnitude` (negated when `negative`): an int where it fits, else a uint.
inline void Reader::storeInteger(Value& target, UInt magnitude, bool negative) {
  if (negative || magnitude <= UInt(Value::maxInt)) {
    target.type_ = intValue;
    target.value_.int_ = negative ? Int(0u - magnitude) : Int(magnitude);
  } else {
    target.type_ = uintValue;
    target.value_.uint_ = magnitude;
  }
}

inline void Reader::storeReal(Value& target, double value) {
  target.type_ = realValue;
  target.value_.real_ = value;
}

// Where comments are collected, a comment after the value just read (in
// the slot `slot` of nodes_) goes to it.
inline void Reader::noteValueEnd(size_t slot) {
  if (!collectComments_) return;
  lastValueEnd_ = current_;
  lastValue_ = slot;
}

// Whether readCommonNumber may read the value at `depth` (its level, the
// root's included): the depth is allowed, the next byte is a digit or '-',
// and no comments wait to be placed before it (those go the general way,
// which attaches them).
inline bool Reader::startsCommonNumber(size_t depth) const {
  return depth <= size_t(kMaxDepth) && current_ != end_ &&
         (IsDigit(*current_) || *current_ == '-') && (!collectComments_ || commentsBefore_.empty());
}

// Reads the number at current_ in one pass when it has the common form, and
// stores it into `target`, a fresh member, or (when `target` is null) into
// the current value emptied; notes its end for a comment after it. Returns
// false, having read and changed nothing, where the general way must read
// it.
inline bool Reader::readCommonNumber(Value* target) {
  detail::CommonNumber number;
  const char* numberEnd = detail::ScanCommonNumber(current_, end_, &number);
  if (numberEnd == nullptr) return false;
  const bool asInteger = number.integer && number.digits / 10 < IntegerDigitsLimit(number.negative);
  if (number.integer && !asInteger &&
      !detail::CommonIntegerAsReal(number.digits, number.negative, &number.real))
    return false;
  Value& stored = target != nullptr ? *target : freshValue();
  if (asInteger)
    storeInteger(stored, UInt(number.digits), number.negative);
  else
    storeReal(stored, number.real);
  current_ = numberEnd;
  noteValueEnd(target != nullptr ? members_->size() - 1 : nodes_.back());
  return true;
}

// Makes the current value a string holding a copy of the bytes.
inline void Reader::storeText(const char* text, size_t length, bool plain) {
  members_->setUnread(size_t(end_ - current_));
  char* copy = plain ? members_->copyText(text, length) : detail::DuplicateText(text, length);
  Value& target = freshValue();
  target.type_ = stringValue;
  target.allocated_ = 1;
  target.value_.string_ = copy;
}

// Turns the current value into an empty container of `type` (releasing what
// it held), reads its content onto the member stack, then makes the
// container of those members at once.
template <class ReadContent>
bool Reader::readContainer(ValueType type, ReadContent readContent) {
  {
    Value& container = freshValue();
    container.type_ = type;
    container.value_.map_ = nullptr;
  }
  const size_t first = members_->size();
  try {
    bool successful = readContent();
    members_->setUnread(size_t(end_ - current_));
    currentValue().value_.map_ = members_->takeFrom(first, type == objectValue);
    return successful;
  } catch (...) {
    members_->dropFrom(first);
    Value none;
    currentValue().swap(none);
    throw;
  }
}

inline bool Reader::readValue() {
  Token token;
  skipSpaces();
  // Most numbers are read in one pass over their bytes; the others, and
  // every number that takes the comments before it, go the general way.
  if (startsCommonNumber(nodes_.size()) && readCommonNumber(nullptr)) return true;
  if (features_.allowComments_) {
    do {
      readToken(token);
    } while (token.type_ == tokenComment);
  } else {
    readToken(token);
  }

  if (nodes_.size() > size_t(kMaxDepth))
    return addError("Document nested too deeply: more than 1000 levels.", token);

  if (collectComments_ && !commentsBefore_.empty()) {
    currentValue().setComment(commentsBefore_, commentBefore);
    commentsBefore_.clear();
  }

  bool successful = true;
  switch (token.type_) {
    case tokenObjectBegin:
      successful = readObject(token);
      break;
    case tokenArrayBegin:
      successful = readArray(token);
      break;
    case tokenNumber:
      successful = decodeNumber(token);
      break;
    case tokenString:
      successful = decodeString(token);
      break;
    case tokenTrue:
    case tokenFalse: {
      Value& target = freshValue();
      target.type_ = booleanValue;
      target.value_.bool_ = token.type_ == tokenTrue;
      break;
    }
    case tokenNull:
      freshValue();
      break;
    default:
      return addError("Syntax error: value, object or array expected.", token);
  }

  noteValueEnd(nodes_.back());
  return successful;
}

// Reads the value of the member just pushed, `member` (valid until the next
// push): a number of the common form straight into it, anything else as the
// current value. Returns false where readValue set an error.
inline bool Reader::readMemberValue(Value& member) {
  skipSpaces();
  // The member lies one level deeper than its container.
  if (startsCommonNumber(nodes_.size() + 1) && readCommonNumber(&member)) return true;
  nodes_.push_back(members_->size() - 1);
  const bool ok = readValue();
  nodes_.pop_back();
  return ok;
}

inline bool Reader::readObject(Token& /*tokenStart*/) {
  return readContainer(objectValue, [this] { return readMembers(); });
}

inline bool Reader::readMembers() {
  Token tokenName;
  std::string name;
  bool nameEmpty = true;  // no name read yet, or the last one read is empty
  while (readToken(tokenName)) {
    bool initialTokenOk = true;
    while (tokenName.type_ == tokenComment && initialTokenOk) initialTokenOk = readToken(tokenName);
    if (!initialTokenOk) break;
    if (tokenName.type_ == tokenObjectEnd && nameEmpty)  // empty object, or {"":1,}
      return true;
    if (tokenName.type_ != tokenString) break;

    // Most names have no escape: their key is made from the token itself.
    Location nameBegin = tokenName.start_ + 1;
    size_t nameLength = size_t(tokenName.end_ - nameBegin - 1);
    bool plainName = !tokenName.escaped_;
    name.clear();
    if (!plainName && !decodeString(tokenName, name)) return recoverFromError(tokenObjectEnd);
    nameEmpty = plainName ? nameLength == 0 : name.empty();

    Token colon;
    if (!readToken(colon) || colon.type_ != tokenMemberSeparator)
      return addErrorAndRecover("Missing ':' after object member name", colon, tokenObjectEnd);
    Value& member =
        (plainName ? members_->pushName(nameBegin, nameLength, tokenName.zero_)
                   : members_->push(Value::CZString(name.c_str(), Value::CZString::duplicate)))
            .value;
    if (!readMemberValue(member)) return recoverFromError(tokenObjectEnd);

    // Most members are followed by a separator or the end right away.
    skipSpaces();
    const Follower follower = TakeFollower(current_, end_, '}');
    if (follower == Follower::kSeparator) continue;
    if (follower == Follower::kEnd) return true;
    Token comma;
    if (!readToken(comma) || (comma.type_ != tokenObjectEnd && comma.type_ != tokenArraySeparator &&
                              comma.type_ != tokenComment)) {
      return addErrorAndRecover("Missing ',' or '}' in object declaration", comma, tokenObjectEnd);
    }
    bool finalizeTokenOk = true;
    while (comma.type_ == tokenComment && finalizeTokenOk) finalizeTokenOk = readToken(comma);
    if (comma.type_ == tokenObjectEnd) return true;
    // After comments too only a separator may follow a member: any other
    // token would otherwise be taken for one ({"a":1 /*c*/ x "b":2}).
    if (comma.type_ != tokenArraySeparator)
      return addErrorAndRecover("Missing ',' or '}' in object declaration", comma, tokenObjectEnd);
  }
  return addErrorAndRecover("Missing '}' or object member name", tokenName, tokenObjectEnd);
}

inline bool Reader::readArray(Token& /*tokenStart*/) {
  return readContainer(arrayValue, [this] { return readElements(); });
}

inline bool Reader::readElements() {
  skipSpaces();
  if (current_ != end_ && *current_ == ']') {  // empty array
    Token endArray;
    readToken(endArray);
    return true;
  }
  UInt index = 0;
  while (true) {
    Value& element = members_->push(index++).value;
    if (!readMemberValue(element)) return recoverFromError(tokenArrayEnd);

    // Most elements are followed by a separator or the end right away.
    skipSpaces();
    const Follower follower = TakeFollower(current_, end_, ']');
    if (follower == Follower::kSeparator) continue;
    if (follower == Follower::kEnd) break;
    Token token;
    // Comments may follow an element.
    bool ok = readToken(token);
    while (token.type_ == tokenComment && ok) ok = readToken(token);
    // Only a separator or the end of the array may follow an element.
    bool badTokenType = token.type_ != tokenArraySeparator && token.type_ != tokenArrayEnd;
    if (!ok || badTokenType)
      return addErrorAndRecover("Missing ',' or ']' in array declaration", token, tokenArrayEnd);
    if (token.type_ == tokenArrayEnd) break;
  }
  return true;
}

inline bool Reader::decodeNumber(Token& token) {
  // The token is an optional '-', digits, then possibly a fraction and an
  // exponent (readNumber): the first byte that is not a digit makes it a real.
  Location current = token.start_;
  bool isNegative = *current == '-';
  if (isNegative) ++current;
  if (current == token.end_)  // a '-' without digits
    return addError(NotANumber(token.start_, token.end_), token);
  const UInt threshold = IntegerDigitsLimit(isNegative);
  UInt value = 0;
  while (current < token.end_) {
    Char c = *current++;
    if (!IsDigit(c) || value >= threshold) return decodeDouble(token);
    value = value * 10 + UInt(c - '0');
  }
  storeInteger(freshValue(), value, isNegative);
  return true;
}

inline bool Reader::decodeDouble(Token& token) {
  double value = 0;
  // Most reals are read in one pass; the general conversion takes the rest.
  if (!detail::ReadCommonReal(token.start_, token.end_, &value)) {
    std::from_chars_result r = std::from_chars(token.start_, token.end_, value);
    bool underflow = r.ec == std::errc::result_out_of_range && r.ptr == token.end_ &&
                     !Overflows(token.start_, token.end_);
    if (underflow) {
      // Closer to zero than any double: zero, with the sign of the text.
      value = *token.start_ == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != token.end_) {
      // Not a number, or beyond the range of double: no writer could give an
      // infinity back as JSON.
      return addError(NotANumber(token.start_, token.end_), token);
    }
  }
  storeReal(freshValue(), value);
  return true;
}

inline bool Reader::decodeString(Token& token) {
  Location begin = token.start_ + 1;
  Location end = token.end_ - 1;
  // Most texts have no escape: they are copied straight into the value.
  std::string text;
  if (!token.escaped_) {
    storeText(begin, size_t(end - begin), !token.zero_);
    return true;
  }
  if (!decodeString(token, text)) return false;
  storeText(text.data(), text.size(), false);
  return true;
}

bool Reader::decodeString(Token& token, std::string& decoded) {
  decoded.reserve(size_t(token.end_ - token.start_ - 2));
  Location current = token.start_ + 1;  // skip '"'
  Location end = token.end_ - 1;        // do not include '"'
  while (current != end) {
    Location run = current;
    while (current != end && *current != '\\' && *current != '"') ++current;
    decoded.append(run, current);
    if (current == end) break;
    Char c = *current++;
    if (c == '"') break;
    if (current == end) return addError("Empty escape sequence in string", token, current);
    Char escape = *current++;
    switch (escape) {
      case '"':
        decoded += '"';
        break;
      case '/':
        decoded += '/';
        break;
      case '\\':
        decoded += '\\';
        break;
      case 'b':
        decoded += '\b';
        break;
      case 'f':
        decoded += '\f';
        break;
      case 'n':
        decoded += '\n';
        break;
      case 'r':
        decoded += '\r';
        break;
      case 't':
        decoded += '\t';
        break;
      case 'u': {
        unsigned int unicode;
        if (!decodeUnicodeCodePoint(token, current, end, unicode)) return false;
        AppendUtf8(decoded, unicode);
        break;
      }
      default:
        return addError("Bad escape sequence in string", token, current);
    }
  }
  return true;
}

bool Reader::decodeUnicodeCodePoint(Token& token, Location& current, Location end,
                                    unsigned int& unicode) {
  if (!decodeUnicodeEscapeSequence(token, current, end, unicode)) return false;
  if (unicode >= 0xD800 && unicode <= 0xDBFF) {
    // A high surrogate: the low one must follow as a second escape.
    if (end - current < 6)
      return addError("additional six characters expected to parse unicode surrogate pair.", token,
                      current);
    unsigned int surrogatePair;
    if (*(current++) == '\\' && *(current++) == 'u') {
      if (!decodeUnicodeEscapeSequence(token, current, end, surrogatePair)) return false;
      unicode = 0x10000 + ((unicode & 0x3FF) << 10) + (surrogatePair & 0x3FF);
    } else {
      return addError(
          "expecting another \\u token to begin the second half of a unicode surrogate pair", token,
          current);
    }
  }
  return true;
}

bool Reader::decodeUnicodeEscapeSequence(Token& token, Location& current, Location end,
                                         unsigned int& unicode) {
  if (end - current < 4)
    return addError("Bad unicode escape sequence in string: four digits expected.", token, current);
  unicode = 0;
  for (int index = 0; index < 4; ++index) {
    Char c = *current++;
    unicode *= 16;
    if (c >= '0' && c <= '9')
      unicode += unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      unicode += unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      unicode += unsigned(c - 'A' + 10);
    else
      return addError("Bad unicode escape sequence in string: hexadecimal digit expected.", token,
                      current);
  }
  return true;
}

// ------------------------------------------------------------------ errors

bool Reader::addError(const std::string& message, Token& token, Location extra) {
  ErrorInfo info;
  info.token_ = token;
  info.message_ = message;
  info.extra_ = extra;
  errors_.push_back(std::move(info));
  return false;
}

bool Reader::recoverFromError(TokenType skipUntilToken) {
  // Skip to the end of the enclosing array or object; errors met on the way
  // are not reported.
  size_t errorCount = errors_.size();
  Token skip;
  while (true) {
    readToken(skip);
    if (skip.type_ == skipUntilToken || skip.type_ == tokenEndOfStream) break;
  }
  errors_.resize(errorCount);
  return false;
}

bool Reader::addErrorAndRecover(const std::string& message, Token& token,
                                TokenType skipUntilToken) {
  addError(message, token);
  return recoverFromError(skipUntilToken);
}

void Reader::getLocationLineAndColumn(Location location, int& line, int& column) const {
  Location current = begin_;
  Location lastLineStart = current;
  line = 0;
  while (current < location && current != end_) {
    Char c = *current++;
    if (c == '\r') {
      if (current != end_ && *current == '\n') ++current;
      lastLineStart = current;
      ++line;
    } else if (c == '\n') {
      lastLineStart = current;
      ++line;
    }
  }
  // column & line start at 1
  column = int(location - lastLineStart) + 1;
  ++line;
}

std::string Reader::getLocationLineAndColumn(Location location) const {
  int line, column;
  getLocationLineAndColumn(location, line, column);
  char buffer[18 + 16 + 16 + 1];
  std::snprintf(buffer, sizeof buffer, "Line %d, Column %d", line, column);
  return buffer;
}

void Reader::formatErrors() {
  for (const ErrorInfo& error : errors_) {
    formattedErrors_ += "* " + getLocationLineAndColumn(error.token_.start_) + "\n";
    formattedErrors_ += "  " + error.message_ + "\n";
    if (error.extra_ != nullptr)
      formattedErrors_ += "See " + getLocationLineAndColumn(error.extra_) + " for detail.\n";
  }
  errors_.clear();
}

std::string Reader::getFormatedErrorMessages() const { return formattedErrors_; }

std::istream& operator>>(std::istream& in, Value& root) {
  Reader reader;
  if (!reader.parse(in, root, true)) throw std::runtime_error(reader.getFormatedErrorMessages());
  return in;
}

}  // namespace Json
