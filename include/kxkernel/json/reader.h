// Json::Reader: parses JSON text into a Json::Value tree.
//
// Accepted beyond strict JSON unless Features say otherwise: "/* */" and "//"
// comments between tokens (collected into the values when asked), any value
// as the root.
//
// Accepted beyond the JSON grammar with every Features:
// - Numbers: a token starts with a digit or '-' and is read as digits, an
//   optional '.' and digits, an optional exponent ('e' or 'E', an optional
//   sign, at least one digit). Leading zeros are allowed and read as decimal
//   ("013" is 13, "-013" is -13), and the digits before or after the point
//   may be missing ("1.", "-.5"). A '-' without digits, an exponent without
//   digits and every other form are errors ("'-' is not a number.").
// - Comments in strict mode (no comments allowed) are refused where a value
//   is due and between a member name and its ':', but accepted after an
//   array element or a member value and before a member name: "[1/*c*/,2]",
//   "{\"a\":1,//c\n\"b\":2}" and "{/*c*/\"a\":1}" parse.
// - Strings may hold control characters as they are (a raw tab or line
//   break); only '"' and '\\' need an escape.
// - Text after the root value is not examined ("[1] x", "[1]//c", "{} {}"
//   are accepted); a zero byte outside a string ends the document. An object
//   whose last member has an empty name may end with a ',' ("{\"\":1,}").
//
// Integers become int or uint values up to the 32-bit limits (from
// 4294967290 up and from -2147483640 down they become reals, as do numbers
// with a fraction or an exponent; so identifiers beyond 2^53 lose digits); a
// number beyond the range of double is an error, one closer to zero than any
// double reads as zero. Inside strings a "\u0000" ends the text, and bytes
// that are not UTF-8 are kept as they are. Values nest at most 1000 deep (the
// root is level 1); a deeper document is a parse error, so that parsing never
// exhausts the stack.
//
// On failure parse() returns false, the root holds what was read up to the
// error (its old content when nothing could be read), and
// getFormatedErrorMessages() describes each error as
//   "* Line L, Column C\n  <message>\n"   (plus "See Line L, Column C for detail.\n")
//
// Thread rules: a Reader keeps the state of its last parse; one reader serves
// one thread at a time.
#pragma once

#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "kxkernel/export.h"
#include "kxkernel/json/features.h"
#include "kxkernel/json/value.h"

// The functions of the parsing loop are not exported: calls between them stay
// direct inside the library.
#if defined(_WIN32)
#define KX_JSON_LOCAL
#else
#define KX_JSON_LOCAL __attribute__((visibility("hidden")))
#endif

namespace Json {

class KX_API Reader {
 public:
  typedef char Char;
  typedef const Char* Location;

  // The deepest nesting of arrays and objects that parse() accepts.
  static const int kMaxDepth = 1000;

  // A reader with Features::all().
  Reader();
  Reader(const Features& features);
  Reader(const Reader& other);
  Reader(Reader&& other);
  ~Reader();
  Reader& operator=(const Reader& other);
  Reader& operator=(Reader&& other);

  // Parses `document` into `root`. With
  // `collectComments` (ignored unless the features allow comments) the
  // comments are attached to the values they stand beside. Returns true on
  // success.
  bool parse(const std::string& document, Value& root, bool collectComments = true);
  // Parses the bytes [beginDoc, endDoc).
  bool parse(const char* beginDoc, const char* endDoc, Value& root, bool collectComments = true);
  // Reads `is` to its end and parses what it read.
  bool parse(std::istream& is, Value& root, bool collectComments = true);

  // The errors of the last parse() (empty after a success).
  std::string getFormatedErrorMessages() const;

 private:
  enum TokenType {
    tokenEndOfStream = 0,
    tokenObjectBegin,
    tokenObjectEnd,
    tokenArrayBegin,
    tokenArrayEnd,
    tokenString,
    tokenNumber,
    tokenTrue,
    tokenFalse,
    tokenNull,
    tokenArraySeparator,
    tokenMemberSeparator,
    tokenComment,
    tokenError
  };

  struct Token {
    TokenType type_;
    Location start_;
    Location end_;
    bool escaped_ = false;  // a string token holds a backslash
    bool zero_ = false;     // a string token holds a zero byte
  };

  struct ErrorInfo {
    Token token_;
    std::string message_;
    Location extra_;
  };

  typedef std::deque<ErrorInfo> Errors;

  bool expectToken(TokenType type, Token& token, const char* message);
  KX_JSON_LOCAL bool readToken(Token& token);
  KX_JSON_LOCAL void skipSpaces();
  KX_JSON_LOCAL bool match(Location pattern, int patternLength);
  bool readComment();
  bool readCStyleComment();
  bool readCppStyleComment();
  KX_JSON_LOCAL bool readString(Token& token);
  KX_JSON_LOCAL void readNumber();
  KX_JSON_LOCAL bool readValue();
  KX_JSON_LOCAL bool readObject(Token& token);
  KX_JSON_LOCAL bool readArray(Token& token);
  KX_JSON_LOCAL bool readMembers();
  KX_JSON_LOCAL bool readElements();
  template <class ReadContent>
  KX_JSON_LOCAL bool readContainer(ValueType type, ReadContent readContent);
  KX_JSON_LOCAL bool decodeNumber(Token& token);
  KX_JSON_LOCAL bool decodeString(Token& token);
  bool decodeString(Token& token, std::string& decoded);
  KX_JSON_LOCAL bool decodeDouble(Token& token);
  bool decodeUnicodeCodePoint(Token& token, Location& current, Location end, unsigned int& unicode);
  bool decodeUnicodeEscapeSequence(Token& token, Location& current, Location end,
                                   unsigned int& unicode);
  bool addError(const std::string& message, Token& token, Location extra = nullptr);
  bool recoverFromError(TokenType skipUntilToken);
  bool addErrorAndRecover(const std::string& message, Token& token, TokenType skipUntilToken);
  KX_JSON_LOCAL Value& currentValue();
  KX_JSON_LOCAL Value& freshValue();
  KX_JSON_LOCAL void storeText(const char* text, size_t length, bool plain);
  KX_JSON_LOCAL void storeInteger(Value& target, UInt magnitude, bool negative);
  KX_JSON_LOCAL void storeReal(Value& target, double value);
  KX_JSON_LOCAL bool readCommonNumber(Value* target);
  KX_JSON_LOCAL bool startsCommonNumber(size_t depth) const;
  KX_JSON_LOCAL void noteValueEnd(size_t slot);
  KX_JSON_LOCAL bool readMemberValue(Value& member);
  KX_JSON_LOCAL Char getNextChar();
  void getLocationLineAndColumn(Location location, int& line, int& column) const;
  std::string getLocationLineAndColumn(Location location) const;
  void addComment(Location begin, Location end, CommentPlacement placement);
  void formatErrors();

  // The values being read, outermost first: kRootSlot for the root, else the
  // index of the member in members_ (whose storage moves as it grows).
  static constexpr size_t kRootSlot = ~size_t(0);
  std::vector<size_t> nodes_;
  Value* root_;
  Value::MemberStack* members_;  // during parse(): the members of the open containers
  Errors errors_;
  std::string formattedErrors_;  // the errors as text, made when parse() ends
  Location begin_;
  Location end_;
  Location current_;
  Location lastValueEnd_;
  size_t lastValue_;  // the slot of the value read last (as in nodes_), or kNoValue
  static constexpr size_t kNoValue = ~size_t(0) - 1;
  std::string commentsBefore_;
  Features features_;
  bool collectComments_;
};

// Parses the whole stream into `root` with Features::all(); throws
// std::runtime_error with the error messages when it is not valid.
KX_API std::istream& operator>>(std::istream& in, Value& root);

}  // namespace Json

#undef KX_JSON_LOCAL
