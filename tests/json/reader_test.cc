// Json::Reader: the three parse overloads, number kinds, comments, strict
// mode, error texts and positions, the nesting limit, and the inputs a
// careless reader gets wrong (elements or members without commas, a lone '-',
// bytes 0xFF in a stream, reads past the end of a buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "kxkernel/json/json.h"

namespace {

struct ParseResult {
  bool ok;
  Json::Value root;
  std::string errors;
};

ParseResult Parse(const std::string& text, const Json::Features& features = Json::Features::all()) {
  ParseResult result;
  Json::Reader reader(features);
  result.ok = reader.parse(text, result.root);
  result.errors = reader.getFormatedErrorMessages();
  return result;
}

TEST(JsonReader, NumberKinds) {
  struct Row {
    const char* text;
    Json::ValueType type;
    const char* compact;
  };
  const Row rows[] = {
      {"0", Json::intValue, "0"},
      {"-0", Json::intValue, "0"},
      {"2147483647", Json::intValue, "2147483647"},
      {"2147483648", Json::uintValue, "2147483648"},
      {"4294967289", Json::uintValue, "4294967289"},
      {"4294967290", Json::realValue, "4294967290.0"},  // reaches the 32-bit limit
      {"-2147483639", Json::intValue, "-2147483639"},
      {"-2147483648", Json::realValue, "-2147483648.0"},
      {"12345678901234567890", Json::realValue, "1.234567890123457e+19"},
      {"1.5", Json::realValue, "1.50"},
      {"1E3", Json::realValue, "1000.0"},
      {"1e-400", Json::realValue, "0.0"},  // below the smallest double: zero
      {"-.5", Json::realValue, "-0.50"},
      {"1.", Json::realValue, "1.0"},
      // Lenient forms the reader accepts beyond the JSON grammar.
      {"012", Json::intValue, "12"},  // leading zeros: decimal
      {"-013", Json::intValue, "-13"},
      {"1.e2", Json::realValue, "100.0"},
      // The same limits with bytes after the token (read a word at a time).
      {"4294967289        ", Json::uintValue, "4294967289"},
      {"4294967290        ", Json::realValue, "4294967290.0"},
      {"-2147483639       ", Json::intValue, "-2147483639"},
      {"-2147483640       ", Json::realValue, "-2147483640.0"},
      {"0000000000000000000012  ", Json::intValue, "12"},  // 22 digits, 20 of them leading zeros
      {"1234567890123456789     ", Json::realValue, "1.234567890123457e+18"},
      {"12345678901234567890    ", Json::realValue, "1.234567890123457e+19"},
      {"12.e2                   ", Json::realValue, "1200.0"},
  };
  for (const Row& row : rows) {
    ParseResult r = Parse(row.text);
    ASSERT_TRUE(r.ok) << row.text << "\n" << r.errors;
    EXPECT_EQ(r.root.type(), row.type) << row.text;
    EXPECT_EQ(Json::FastWriter().write(r.root), std::string(row.compact) + "\n") << row.text;
  }
}

TEST(JsonReader, ErrorsAndTheirPositions) {
  struct Row {
    const char* text;
    const char* errors;
  };
  const Row rows[] = {
      {"", "* Line 1, Column 1\n  Syntax error: value, object or array expected.\n"},
      {"[1 2]", "* Line 1, Column 4\n  Missing ',' or ']' in array declaration\n"},
      // Elements without commas are refused, not read as [1, 3].
      {"[1 2 3]", "* Line 1, Column 4\n  Missing ',' or ']' in array declaration\n"},
      {"{\"a\" 1}", "* Line 1, Column 6\n  Missing ':' after object member name\n"},
      {"{\"a\":1 \"b\":2}", "* Line 1, Column 8\n  Missing ',' or '}' in object declaration\n"},
      {"{\"a\":1,}", "* Line 1, Column 8\n  Missing '}' or object member name\n"},
      // A comment after a member is no separator: the token after it must be one.
      {"{\"one\": 1 /* } */ { \"two\" : 2 }",
       "* Line 1, Column 19\n  Missing ',' or '}' in object declaration\n"},
      {"{\"a\":1 /*c*/ x \"b\":2}",
       "* Line 1, Column 14\n  Missing ',' or '}' in object declaration\n"},
      {"[\n1,\n2 3\n]", "* Line 3, Column 3\n  Missing ',' or ']' in array declaration\n"},
      {"[1,\r2,\r\n3 4]", "* Line 3, Column 3\n  Missing ',' or ']' in array declaration\n"},
      {"[\"\\x\"]",
       "* Line 1, Column 2\n  Bad escape sequence in string\nSee Line 1, Column 5 for detail.\n"},
      {"[\"\\u12G4\"]",
       "* Line 1, Column 2\n  Bad unicode escape sequence in string: hexadecimal digit "
       "expected.\nSee Line 1, Column 8 for detail.\n"},
      {"[\"\\uD834\"]",
       "* Line 1, Column 2\n  additional six characters expected to parse unicode surrogate "
       "pair.\nSee Line 1, Column 9 for detail.\n"},
      {"[1e999]", "* Line 1, Column 2\n  '1e999' is not a number.\n"},  // beyond double
      {"[1e]", "* Line 1, Column 2\n  '1e' is not a number.\n"},
      {"[-]", "* Line 1, Column 2\n  '-' is not a number.\n"},  // a minus without digits
      {"-", "* Line 1, Column 1\n  '-' is not a number.\n"},
      {"{\"a\":-}", "* Line 1, Column 6\n  '-' is not a number.\n"},
  };
  for (const Row& row : rows) {
    ParseResult r = Parse(row.text);
    EXPECT_FALSE(r.ok) << row.text;
    EXPECT_EQ(r.errors, row.errors) << row.text;
  }
}

TEST(JsonReader, LenientForms) {
  // Accepted, as the reader always did: text after the root is not examined,
  // and an empty-named member may end with a comma.
  for (const std::string& text : {std::string("[1] x"), std::string("{} {}"),
                                  std::string("{\"\":1,}"), std::string("[1]\0garbage", 11)}) {
    ParseResult r = Parse(text);
    EXPECT_TRUE(r.ok) << text << "\n" << r.errors;
  }
}

TEST(JsonReader, StrictMode) {
  const Json::Features strict = Json::Features::strictMode();
  const char* kRootError =
      "* Line 1, Column 1\n  A valid JSON document must be either an array or an object value.\n";
  for (const char* text : {"42", "\"s\"", "null", "true"}) {
    ParseResult r = Parse(text, strict);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_EQ(r.errors, kRootError) << text;
    EXPECT_TRUE(Parse(text).ok) << text;
  }
  EXPECT_TRUE(Parse("[1]", strict).ok);
  EXPECT_TRUE(Parse("{}", strict).ok);
  // Strict mode refuses a comment where a value or a member's ':' is due, but
  // not after a value or before a member name; text after the root is never
  // examined.
  struct Row {
    const char* text;
    bool accepted;
  };
  const Row comments[] = {
      {"[1/*c*/,2]", true},      {"[1]//c", true},          {"{\"a\":1,//c\n\"b\":2}", true},
      {"{/*c*/\"a\":1}", true},  {"{\"a\":1 /*c*/}", true}, {"[1,/*c*/2]", false},
      {"{\"a\":/*c*/1}", false}, {"{\"a\"/*c*/:1}", false},
  };
  for (const Row& row : comments) EXPECT_EQ(Parse(row.text, strict).ok, row.accepted) << row.text;
  ParseResult commented = Parse("/* c */ [1]", strict);
  EXPECT_FALSE(commented.ok);
  EXPECT_EQ(commented.errors,
            "* Line 1, Column 1\n  Syntax error: value, object or array expected.\n"
            "* Line 1, Column 1\n  A valid JSON document must be either an array or an object "
            "value.\n");
}

TEST(JsonReader, CommentPlacement) {
  ParseResult r = Parse(
      "// head\n"
      "{\n"
      "  \"a\": 1, // same line\n"
      "  /* before b */\n"
      "  \"b\": [2 /* inner */]\n"
      "}\n"
      "// tail\n");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.root.getComment(Json::commentBefore), "// head\n");
  EXPECT_EQ(r.root["a"].getComment(Json::commentAfterOnSameLine), "// same line\n");
  EXPECT_EQ(r.root["b"].getComment(Json::commentBefore), "/* before b */");
  EXPECT_EQ(r.root["b"][0u].getComment(Json::commentAfterOnSameLine), "/* inner */");
  EXPECT_EQ(r.root.getComment(Json::commentAfter), "// tail\n");

  // Not collected when not asked for.
  Json::Reader reader;
  Json::Value root;
  ASSERT_TRUE(reader.parse("// c\n[1]", root, false));
  EXPECT_FALSE(root.hasComment(Json::commentBefore));
}

TEST(JsonReader, StringsAndEscapes) {
  ParseResult r =
      Parse("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\\u00e9\\u20AC\\uD834\\uDD1E\", \"\xFF\x01\"]");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.root[0u].asString(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(r.root[1u].asString(), "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  EXPECT_EQ(r.root[2u].asString(), "\xFF\x01");  // raw bytes are kept
  // A text ends at an escaped zero byte.
  ParseResult nul = Parse("{\"k\\u0000x\": \"a\\u0000b\"}");
  ASSERT_TRUE(nul.ok);
  EXPECT_EQ(nul.root.getMemberNames(), (Json::Value::Members{"k"}));
  EXPECT_EQ(nul.root["k"].asString(), "a");
}

TEST(JsonReader, StringsOfEveryLengthWithAnEscapeAnywhere) {
  // Strings are searched for their end many bytes at a time: an escape or
  // the closing quote at any place in or past a block of bytes is found.
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t escapeAt = 0; escapeAt <= length; ++escapeAt) {
      SCOPED_TRACE("length " + std::to_string(length) + ", escape at " + std::to_string(escapeAt));
      // escapeAt == length: no escape.
      std::string text(length, 'a'), expected(length, 'a');
      if (escapeAt < length) {
        text.replace(escapeAt, 1, "\\n");
        expected[escapeAt] = '\n';
      }
      ParseResult r = Parse("{\"" + text + "\": \"" + text + "\"}");
      ASSERT_TRUE(r.ok) << r.errors;
      EXPECT_EQ(r.root.getMemberNames(), (Json::Value::Members{expected}));
      EXPECT_EQ(r.root[expected].asString(), expected);
    }
    // Unterminated, in a buffer that ends with the text (AddressSanitizer
    // catches a read past it).
    std::string open = "[\"" + std::string(length, 'a');
    std::unique_ptr<char[]> exact(new char[open.size()]);
    std::memcpy(exact.get(), open.data(), open.size());
    Json::Reader reader;
    Json::Value root;
    EXPECT_FALSE(reader.parse(exact.get(), exact.get() + open.size(), root));
  }
}

TEST(JsonReader, NestingLimit) {
  auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Parse(arrays(Json::Reader::kMaxDepth)).ok);
  ParseResult deep = Parse(arrays(Json::Reader::kMaxDepth + 1));
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.errors,
            "* Line 1, Column 1001\n  Document nested too deeply: more than 1000 levels.\n");
  // A number as the deepest value: an element and a member read in one pass
  // count their level as any other value does.
  for (bool inObject : {false, true}) {
    auto around = [&](int depth) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += inObject ? "{\"a\":" : "[";
      text += "-12.5";
      for (int i = 0; i < depth; ++i) text += inObject ? "}" : "]";
      return text;
    };
    SCOPED_TRACE(inObject ? "objects" : "arrays");
    EXPECT_TRUE(Parse(around(Json::Reader::kMaxDepth - 1)).ok);
    ParseResult tooDeep = Parse(around(Json::Reader::kMaxDepth));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.errors, std::string("* Line 1, Column ") + (inObject ? "5001" : "1001") +
                                  "\n  Document nested too deeply: more than 1000 levels.\n");
  }
  // Far deeper than any stack would take by recursion.
  ParseResult huge = Parse(std::string(2000000, '['));
  EXPECT_FALSE(huge.ok);
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(Parse(objects).ok);
}

TEST(JsonReader, BufferOverloadStaysInsideTheBuffer) {
  // No terminator after the bytes: a reader that looks one byte past the end
  // of any of these is caught by AddressSanitizer.
  for (const char* text : {"[", "[1,/*", "[\"\\", "\"\r", "[1]\r", "/*", "tru", "[\"\\u12"}) {
    size_t size = std::strlen(text);
    std::unique_ptr<char[]> exact(new char[size]);
    std::memcpy(exact.get(), text, size);
    Json::Reader reader;
    Json::Value root;
    reader.parse(exact.get(), exact.get() + size, root);
    reader.getFormatedErrorMessages();
  }
  const char doc[] = "{\"a\":[1,2]}trailing";
  Json::Reader reader;
  Json::Value root;
  ASSERT_TRUE(reader.parse(doc, doc + 11, root));
  EXPECT_EQ(root["a"][1u].asInt(), 2);
}

TEST(JsonReader, StreamOverloadReadsEveryByte) {
  // The byte 0xFF belongs to the document, not to the end of the stream.
  std::istringstream in(
      "[\"a\xFF"
      "b\", 2]");
  Json::Reader reader;
  Json::Value root;
  ASSERT_TRUE(reader.parse(in, root)) << reader.getFormatedErrorMessages();
  EXPECT_EQ(root[0u].asString(),
            "a\xFF"
            "b");
  EXPECT_EQ(root[1u].asInt(), 2);

  std::istringstream bad("[1,");
  Json::Value other;
  EXPECT_THROW(bad >> other, std::runtime_error);
  std::istringstream good("{\"k\": true}");
  good >> other;
  EXPECT_TRUE(other["k"].asBool());
}

TEST(JsonReader, MessagesSurviveTheDocumentAndCopies) {
  Json::Reader reader;
  Json::Value root;
  {
    std::string document = "[1 2]";
    EXPECT_FALSE(reader.parse(document, root));
  }
  const std::string expected = "* Line 1, Column 4\n  Missing ',' or ']' in array declaration\n";
  EXPECT_EQ(reader.getFormatedErrorMessages(), expected);
  Json::Reader copy(reader);
  Json::Reader moved(std::move(reader));
  EXPECT_EQ(copy.getFormatedErrorMessages(), expected);
  EXPECT_EQ(moved.getFormatedErrorMessages(), expected);
  EXPECT_TRUE(copy.parse("[]", root));
  EXPECT_EQ(copy.getFormatedErrorMessages(), "");
}

TEST(JsonReader, DuplicateMembersKeepTheLast) {
  ParseResult r = Parse("{\"a\":1,\"a\":[2]}");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Json::FastWriter().write(r.root), "{\"a\":[2]}\n");
}

}  // namespace
