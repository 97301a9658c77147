// The Json writers and the formatting functions: reals with a precision, the
// escapes with and without quotation marks, the compact and styled layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"
#include "support/json_deep_tree.h"

namespace {

// --------------------------------------------------------------- reals

struct RealRow {
  double value;
  int precision;
  const char* text;
};

TEST(JsonValueToString, RealsByPrecision) {
  const RealRow rows[] = {
      {2.5, 3, "2.50"},    // "2.500": zeros trimmed to one
      {2.53, 3, "2.530"},  // one zero stays after the last significant digit
      {2.0, 2, "2.0"},     // "2.00"
      {1.5, 1, "1.5"},     // nothing to trim
      {1234.5678, 2, "1234.57"},
      {100.0, 7, "100"},  // %.7g has no point: the zeros are integral digits
      {123456789.0, 7, "1.234568e+08"},
      {0.0, 7, "0"},
      {1.5, 16, "1.50"},  // "%#.16g": 1.500000000000000
      {0.1, 16, "0.10"},
      {1.0, 16, "1.0"},
      {3.14159, 0, "3.141590"},             // precision 0 is the default form
      {1e20, 16, "1.000000000000000e+20"},  // the exponent stops the trimming
      {-0.5, 4, "-0.50"},
      {-0.0, 16, "-0.0"},
      // '#' keeps the point of a 16-digit integral value; a zero follows it.
      {1234567890123456.0, 16, "1234567890123456.0"},
      {1e15, 16, "1000000000000000.0"},
      {1735000000000000.0, 16, "1735000000000000.0"},  // a microsecond timestamp
      {9007199254740992.0, 16, "9007199254740992.0"},
      {-9999999999999998.0, 16, "-9999999999999998.0"},
      {1e16, 16, "1.000000000000000e+16"},
      // The largest magnitudes, whose 16 digits would round beyond double: 17.
      {std::numeric_limits<double>::max(), 16, "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), 16, "-1.7976931348623157e+308"},
      {1.7976931348623155e308, 16, "1.7976931348623155e+308"},
      {1.7976931348623153e308, 16, "1.797693134862315e+308"},
      {std::numeric_limits<double>::max(), 3, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::max(), 7, "1.797693e+308"},
      {0.0001, 16, "0.00010"},
      {0.00001, 16, "1.000000000000000e-05"},
      {5.0, 6, "5.0"},
      {0.00001, 6, "0.000010"},
      {0.0000001, 6, "0.0"},  // rounds to 0.000000
  };
  for (const RealRow& row : rows) {
    EXPECT_EQ(Json::valueToString(row.value, row.precision), row.text)
        << row.value << " precision " << row.precision;
  }
}

TEST(JsonValueToString, OtherPrecisionsGiveTheDefaultForm) {
  for (double value : {3.14159, 1e20, 0.1, -7.25, 1e-7}) {
    std::string expected = Json::valueToString(value, 16);
    for (int precision : {0, -1, 8, 9, 17, 100, std::numeric_limits<int>::min()})
      EXPECT_EQ(Json::valueToString(value, precision), expected) << value << " " << precision;
  }
}

// The reference: printf with the format of the precision, then the trimming.
std::string PrintfReal(double value, int precision) {
  const char* format = "%#.16g";
  static const char* const fixed[] = {"%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f"};
  if (precision >= 1 && precision <= 6) format = fixed[precision - 1];
  if (precision == 7) format = "%.7g";
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n > 31) n = std::snprintf(buffer, sizeof buffer, "%#.16g", value);
  if (std::isinf(std::strtod(buffer, nullptr)))
    n = std::snprintf(buffer, sizeof buffer, "%#.17g", value);
  std::string text(buffer, size_t(n));
  if (text.back() == '.') return text + "0";
  if (text.empty() || text.back() != '0') return text;
  size_t last = text.find_last_not_of('0');
  size_t i = last;
  while (i != std::string::npos && text[i] >= '0' && text[i] <= '9')
    i = i == 0 ? std::string::npos : i - 1;
  if (i != std::string::npos && text[i] == '.') return text.substr(0, last + 2);
  return text;
}

TEST(JsonValueToString, AgreesWithPrintfOverManyValues) {
  std::mt19937_64 random(7);
  std::vector<double> values = {0.5,
                                0.25,
                                1e15,
                                1e16,
                                9.999999999999999e15,
                                1e-4,
                                9.99995e-5,
                                2.5e-5,
                                1e22,
                                1e23,
                                123.456,
                                1e300,
                                4.9e-324,
                                std::numeric_limits<double>::max()};
  // Each side of each power of ten, where the count of integral digits and
  // the layout change, and exact halves of the last digit, which round to
  // an even digit (m / 2^16 has 16 fraction digits for 16 significant ones).
  for (int exponent = -9; exponent <= 18; ++exponent) {
    double power = std::pow(10.0, exponent);
    for (double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)}) {
      values.push_back(value);
      values.push_back(-value);
    }
  }
  for (uint64_t m : {65537ull, 65539ull, 196611ull, 655357ull}) {
    values.push_back(std::ldexp(double(m), -16));
    values.push_back(std::ldexp(double(m), -17));
  }
  for (int i = 0; i < 3000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    values.push_back(double(random() % 2000000) / 1000.0 - 1000.0);  // short decimals
    values.push_back(std::ldexp(double(random() % 100000), int(random() % 120) - 60));
  }
  for (double value : values) {
    for (int precision : {1, 2, 3, 4, 5, 6, 7, 16}) {
      ASSERT_EQ(Json::valueToString(value, precision), PrintfReal(value, precision))
          << std::hexfloat << value << " precision " << precision;
    }
  }
}

TEST(JsonValueToString, FixedPointBeyondTheBufferFallsBackToTheGeneralForm) {
  // 1e30 with "%.6f" needs 38 characters; it is not cut but given as "%#.16g".
  EXPECT_EQ(Json::valueToString(1e30, 6), "1.000000000000000e+30");
  EXPECT_EQ(Json::valueToString(-1.5e30, 1), "-1.500000000000000e+30");
  // 30 characters (23 digits, the point, six decimals) still fit.
  EXPECT_EQ(Json::valueToString(1e22, 6), "10000000000000000000000.0");
}

TEST(JsonValueToString, Integers) {
  EXPECT_EQ(Json::valueToString(Json::Int(0)), "0");
  EXPECT_EQ(Json::valueToString(Json::Int(-42)), "-42");
  EXPECT_EQ(Json::valueToString(Json::Value::minInt), "-2147483648");
  EXPECT_EQ(Json::valueToString(Json::Value::maxInt), "2147483647");
  EXPECT_EQ(Json::valueToString(Json::Value::maxUInt), "4294967295");
  // Every count of digits, on both sides of each power of ten.
  for (Json::UInt power = 1; power <= 1000000000u; power *= 10) {
    for (Json::UInt value : {power - 1, power, power + 1}) {
      EXPECT_EQ(Json::valueToString(value), std::to_string(value));
      if (value <= Json::UInt(Json::Value::maxInt)) {
        EXPECT_EQ(Json::valueToString(-Json::Int(value)), std::to_string(-Json::Int(value)));
      }
    }
  }
  EXPECT_EQ(Json::valueToString(true), "true");
  EXPECT_EQ(Json::valueToString(false), "false");
}

// ------------------------------------------------------------- escapes

struct EscapeRow {
  std::string text;
  std::string escaped;  // without the quotation marks
};

TEST(JsonEscapes, QuotedAndFastQuoted) {
  const EscapeRow rows[] = {
      {"abc", "abc"},
      {"a\"b", "a\\\"b"},
      {"\\", "\\\\"},
      {"\x01", "\\u0001"},
      {"\x1F", "\\u001F"},  // upper-case hex
      {"\x1B[0m", "\\u001B[0m"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"", ""},
      {"a/b", "a/b"},                            // '/' is not escaped
      {"\x7F", "\x7F"},                          // DEL passes
      {"\xC3\xA9\xFF\x80", "\xC3\xA9\xFF\x80"},  // bytes from 0x80 up pass unchanged
      {"x\ny\"z", "x\\ny\\\"z"},
  };
  for (const EscapeRow& row : rows) {
    EXPECT_EQ(Json::valueToFastQuotedString(row.text.c_str()), row.escaped) << row.text;
    EXPECT_EQ(Json::valueToQuotedString(row.text.c_str()), "\"" + row.escaped + "\"") << row.text;
  }
}

TEST(JsonEscapes, NullTextsGiveEmptyResults) {
  EXPECT_EQ(Json::valueToFastQuotedString(nullptr), "");
  EXPECT_EQ(Json::valueToQuotedString(nullptr), "\"\"");
}

// ----------------------------------------------------------- compact

Json::Value SampleObject() {
  Json::Value value;
  value["b"] = 1.5;
  value["a"].append(1);
  value["a"].append("x");
  return value;
}

TEST(JsonFastWriter, DoubleLengthAndYamlSeparators) {
  Json::FastWriter writer;
  EXPECT_EQ(writer.write(SampleObject()), "{\"a\":[1,\"x\"],\"b\":1.50}\n");
  writer.SetDoubleLen(1);
  EXPECT_EQ(writer.write(SampleObject()), "{\"a\":[1,\"x\"],\"b\":1.5}\n");
  writer.enableYAMLCompatibility();
  EXPECT_EQ(writer.write(SampleObject()), "{\"a\": [1,\"x\"],\"b\": 1.5}\n");
}

TEST(JsonFastWriter, WriteStartsAFreshDocument) {
  Json::FastWriter writer;
  writer.write(SampleObject());
  EXPECT_EQ(writer.write(Json::Value(7)), "7\n");
}

TEST(JsonFastWriter, FastStringIsWrittenWithoutQuotes) {
  Json::Value fast;
  fast["n"] = Json::Value(std::string("12.50"), true);
  Json::Value quoted;
  quoted["n"] = Json::Value(std::string("12.50"));
  Json::FastWriter writer;
  EXPECT_EQ(writer.write(fast), "{\"n\":12.50}\n");
  EXPECT_EQ(writer.write(quoted), "{\"n\":\"12.50\"}\n");
  // Its text is escaped; the member name is always quoted.
  Json::Value escaped;
  escaped["k\"ey"] = Json::Value(std::string("a\"b\n"), true);
  EXPECT_EQ(writer.write(escaped), "{\"k\\\"ey\":a\\\"b\\n}\n");
}

TEST(JsonFastWriter, TextlessStringsAndSparseArrays) {
  Json::Value value;
  value.append(Json::Value(Json::stringValue));      // no text: ""
  value.append(Json::Value(Json::fastStringValue));  // no text: nothing
  value[4u] = 5;                                     // elements 2 and 3 were never set
  EXPECT_EQ(Json::FastWriter().write(value), "[\"\",,null,null,5]\n");
}

TEST(JsonWriters, MemberNamesOfEveryLengthWithAndWithoutEscapes) {
  // Names up to 14 bytes are kept inside their keys and written from there;
  // an escape at any place of them, a longer name or a static one takes the
  // escaping path. A parsed name and one set in code are kept alike.
  std::vector<std::string> names;
  for (size_t length = 0; length <= 20; ++length) {
    std::string plain;
    for (size_t i = 0; i < length; ++i) plain += char('a' + i % 26);
    names.push_back(plain);
    for (size_t at = 0; at < length; ++at) {
      for (char special : {'"', '\\', '\n', '\x1f', '\x7f', '\xC3'}) {
        std::string name = plain;
        name[at] = special;
        names.push_back(name);
      }
    }
  }
  for (bool yaml : {false, true}) {
    Json::FastWriter writer;
    if (yaml) writer.enableYAMLCompatibility();
    const std::string separator = yaml ? ": " : ":";
    for (const std::string& name : names) {
      Json::Value value;
      value[name] = 1;
      value[name + "~"] = "x";
      std::string quoted = Json::valueToQuotedString(name.c_str());
      std::string second = Json::valueToQuotedString((name + "~").c_str());
      std::string expected = "{" + quoted + separator + "1," + second + separator + "\"x\"}\n";
      EXPECT_EQ(writer.write(value), expected) << quoted;
      Json::Value parsed;
      ASSERT_TRUE(Json::Reader().parse(expected, parsed)) << expected;
      EXPECT_EQ(writer.write(parsed), expected) << quoted;
      if (yaml) continue;
      const std::string styled = "{\n   " + quoted + " : 1,\n   " + second + " : \"x\"\n}\n";
      EXPECT_EQ(Json::StyledWriter().write(value), styled) << quoted;
      EXPECT_EQ(Json::StyledWriter().write(parsed), styled) << quoted;
    }
  }
  Json::Value fromStatic;
  fromStatic[Json::StaticString("short")] = 2;
  EXPECT_EQ(Json::FastWriter().write(fromStatic), "{\"short\":2}\n");
  EXPECT_EQ(Json::StyledWriter().write(fromStatic), "{\n   \"short\" : 2\n}\n");
}

TEST(JsonFastWriter, ElementsAcrossTheSteps) {
  // Each element is put together in the room of the string, or in a buffer
  // where the room ends: at each step of 64 KiB, at the reallocations and
  // in the blocks past 16 MiB. Every element lands on some such end.
  const int kCount = 400000;
  Json::Value array(Json::arrayValue);
  std::string expected = "[";
  for (int i = 0; i < kCount; ++i) {
    Json::Value& element = array.append(Json::Value(Json::objectValue));
    double real = i * 1.0009765625 - 77.5;
    element["a"] = real;
    element["b"] = -i;
    element["c"] = i % 2 == 0;
    element["d"] = Json::Value();
    if (i > 0) expected += ',';
    expected += "{\"a\":" + Json::valueToString(real, 16) + ",\"b\":" + std::to_string(-i) +
                ",\"c\":" + (i % 2 == 0 ? "true" : "false") + ",\"d\":null}";
  }
  expected += "]\n";
  ASSERT_GT(expected.size(), (size_t(16) << 20) + (size_t(1) << 17));
  EXPECT_TRUE(Json::FastWriter().write(array) == expected);
  std::ostringstream file;
  Json::FastWriterFile().write(file, array);
  EXPECT_TRUE(file.str() == expected);
}

// Values of every kind, for the two compact writers.
std::vector<Json::Value> ValuesOfEveryKind() {
  std::vector<Json::Value> values = {
      Json::Value(),
      Json::Value(-12),
      Json::Value(Json::Value::minInt),
      Json::Value(Json::UInt(4000000000u)),
      Json::Value(2.5),
      Json::Value(1e-7),
      Json::Value("quote \" slash \\ tab \t ctl \x01 high \xC3\xA9"),
      Json::Value(Json::stringValue),
      Json::Value(true),
      Json::Value(false),
      Json::Value(Json::arrayValue),
      Json::Value(Json::objectValue),
      Json::Value(std::string("12.50"), true),
      Json::Value(std::string("a\nb"), true),
      Json::Value(Json::fastStringValue),
      SampleObject(),
  };
  Json::Value nested;
  nested["list"] = Json::Value(Json::arrayValue);
  for (const Json::Value& v : values) nested["list"].append(v);
  nested["empty"]["deep"] = Json::Value(Json::objectValue);
  values.push_back(nested);
  return values;
}

TEST(JsonFastWriterFile, WritesTheBytesOfFastWriter) {
  for (bool yaml : {false, true}) {
    for (int doubleLen : {16, 1, 7}) {
      for (const Json::Value& value : ValuesOfEveryKind()) {
        Json::FastWriter fast;
        Json::FastWriterFile file;
        fast.SetDoubleLen(doubleLen);
        file.SetDoubleLen(doubleLen);
        if (yaml) {
          fast.enableYAMLCompatibility();
          file.enableYAMLCompatibility();
        }
        std::ostringstream out;
        file.write(out, value);
        EXPECT_EQ(out.str(), fast.write(value)) << "yaml " << yaml << " doubleLen " << doubleLen;
      }
    }
  }
}

TEST(JsonFastWriterFile, CopiesCarryTheSettings) {
  Json::FastWriterFile original;
  original.SetDoubleLen(2);
  original.enableYAMLCompatibility();
  Json::FastWriterFile copy(original);
  Json::FastWriterFile assigned;
  assigned = original;
  Json::Value value;
  value["r"] = 1.0 / 3;
  for (Json::FastWriterFile* writer : {&copy, &assigned}) {
    std::ostringstream out;
    writer->write(out, value);
    EXPECT_EQ(out.str(), "{\"r\": 0.33}\n");
  }
}

TEST(JsonFastWriterFile, AppendsToWhatTheStreamHolds) {
  std::ostringstream out;
  out << "head ";
  Json::FastWriterFile writer;
  writer.write(out, Json::Value(1));
  writer.write(out, Json::Value("x"));
  EXPECT_EQ(out.str(), "head 1\n\"x\"\n");
}

// ------------------------------------------------------------ styled

TEST(JsonStyledWriter, Layouts) {
  struct Row {
    const char* input;
    const char* styled;
  };
  const Row rows[] = {
      {"{\"a\":[1,\"x\"],\"b\":1.5}", "{\n   \"a\" : [ 1, \"x\" ],\n   \"b\" : 1.50\n}\n"},
      {"[]", "[]\n"},
      {"{}", "{}\n"},
      {"3", "3\n"},
      {"[[1],{}]", "[\n   [ 1 ],\n   {}\n]\n"},
      {"{\"o\":{\"p\":null}}", "{\n   \"o\" : {\n      \"p\" : null\n   }\n}\n"},
      // Too long for one line: each element on its own.
      {"[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]",
       "[\n   \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
       "   \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"\n]\n"},
      // Comments: before a value (a "//" comment keeps its line break, and one
      // more follows it), after it on the same line, after the root.
      {"// top\n{\"a\":1, // one\n\"b\":2}\n/* end */",
       "// top\n\n{\n   \"a\" : 1, // one\n   \"b\" : 2\n}\n/* end */\n\n"},
      // A member's comment is written before its name, where the object opens.
      {"{\"a\":/* c */1}", "{/* c */\n   \"a\" : 1\n}\n"},
      // A commented element puts the array on several lines, keeping the comment.
      {"[1, 2 // two\n]", "[\n   1,\n   2 // two\n]\n"},
  };
  for (const Row& row : rows) {
    Json::Value root;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(row.input, root)) << row.input;
    EXPECT_EQ(Json::StyledWriter().write(root), row.styled) << row.input;
    EXPECT_EQ(root.toStyledString(), row.styled) << row.input;
  }
}

TEST(JsonStyledWriter, FastStringsAndTextlessStrings) {
  Json::Value value;
  value["f"] = Json::Value(std::string("1.25"), true);
  value["s"] = Json::Value(Json::stringValue);
  value["list"].append(Json::Value(std::string("raw\t"), true));
  EXPECT_EQ(Json::StyledWriter().write(value),
            "{\n   \"f\" : 1.25,\n   \"list\" : [ raw\\t ],\n   \"s\" : \"\"\n}\n");
}

TEST(JsonStyledWriter, ArraysGoOnOneLineOnlyWhenShortAndFlat) {
  auto parsed = [](const char* text) {
    Json::Value root;
    Json::Reader().parse(text, root);
    return root;
  };
  Json::Value sparse(Json::arrayValue);  // holes read as null
  sparse[0u] = 1;
  sparse[3u] = 2;
  Json::Value sparseNested(Json::arrayValue);
  sparseNested[0u]["k"] = 1;
  sparseNested[2u] = 3;
  Json::Value fastFirst(Json::arrayValue);
  fastFirst.append(Json::Value(std::string(), true));  // writes nothing, still separated
  fastFirst.append(1);
  struct Row {
    Json::Value array;
    std::string styled;
  };
  std::vector<Row> rows = {
      {sparse, "[ 1, null, null, 2 ]\n"},
      {sparseNested, "[\n   {\n      \"k\" : 1\n   },\n   null,\n   3\n]\n"},
      {fastFirst, "[ , 1 ]\n"},
      {parsed("[[],{}]"), "[ [], {} ]\n"},
      {parsed("[[1,2],[3]]"), "[\n   [ 1, 2 ],\n   [ 3 ]\n]\n"},
  };
  // 23 elements fit on one line; 25 never do, however short.
  Json::Value ones(Json::arrayValue);
  for (int i = 0; i < 23; ++i) ones.append(1);
  std::string onesLine = "[ 1";
  for (int i = 1; i < 23; ++i) onesLine += ", 1";
  rows.push_back({ones, onesLine + " ]\n"});
  ones.append(1);
  ones.append(1);
  rows.push_back({ones, "[\n" + [] {
                    std::string lines;
                    for (int i = 0; i < 25; ++i) lines += i < 24 ? "   1,\n" : "   1\n";
                    return lines;
                  }() + "]\n"});
  // A line of 73 characters fits the margin, one of 74 does not; a text
  // longer than any line puts each element on a line of its own.
  for (size_t length : {63, 64, 300}) {
    Json::Value one(Json::arrayValue);
    const std::string text(length, 'a');
    one.append(text);
    one.append(Json::Value(Json::arrayValue));
    rows.push_back({one, length + 10 < 74 ? "[ \"" + text + "\", [] ]\n"
                                         : "[\n   \"" + text + "\",\n   []\n]\n"});
  }
  for (const Row& row : rows)
    EXPECT_EQ(Json::StyledWriter().write(row.array), row.styled) << row.styled;
}

TEST(JsonWriters, LongDocumentsComeOutWholeInAStringCloseToTheirLength) {
  // Past 512 KiB (the compact writer past 3 MiB) a writer estimates the
  // whole length from what the open containers wrote so far and grows its
  // string to it (a bounded step at a time); where the estimate falls short
  // the indented writer counts the rest and the compact one doubles, and a
  // string left with more than a quarter of its text in spare room is cut to
  // its size. Arrays of about 8 MiB of alike elements, then more of larger
  // or of tiny ones (the estimate right, short, far too long): every kind of
  // piece goes through the count. The compact text is held against the
  // stream writer's, which writes each piece straight into its stream.
  Json::Value element;
  element["array"] = Json::Value(Json::arrayValue);
  element["array"].append(1);
  element["array"].append(-2.5);
  element["array"].append("x");
  element["deep"]["n\"ame"][0u] = Json::Value(Json::arrayValue);
  element["deep"]["n\"ame"][1u] = Json::Value(Json::objectValue);
  element["deep"]["raw"] = Json::Value(std::string("raw\t"), true);
  element["deep"]["a name longer than a key holds"] = 4294967295u;
  element["long"].append(std::string(100, 'z'));
  element["long"].append(true);
  element["sparse"][0u] = false;
  element["sparse"][2u] = Json::Value(Json::objectValue);
  element["sparse"][3u]["k"] = Json::Value();
  element["text"] = "line\nbreak";
  Json::Value large = element;
  large["long"].append(std::string(3000, 'y'));
  // An element's text as an element of the root array.
  auto indented = [](const Json::Value& value) {
    std::string alone = Json::StyledWriter().write(value);
    alone.pop_back();  // its final line break
    std::string lines = "   ";
    for (char c : alone) lines += c == '\n' ? std::string("\n   ") : std::string(1, c);
    return lines;
  };
  struct Shape {
    size_t alike;
    const Json::Value* then;
    size_t thenCount;
  };
  const Json::Value tiny(-7);
  const Shape shapes[] = {{20000, nullptr, 0}, {19000, &large, 2000}, {19000, &tiny, 300000}};
  const std::string elementText = indented(element);
  for (const Shape& shape : shapes) {
    Json::Value root(Json::arrayValue);
    std::string expected = "[\n";
    for (size_t i = 0; i < shape.alike; ++i) {
      root.append(element);
      expected += elementText + ",\n";
    }
    const std::string thenText = shape.then != nullptr ? indented(*shape.then) : std::string();
    for (size_t i = 0; i < shape.thenCount; ++i) {
      root.append(*shape.then);
      expected += thenText + ",\n";
    }
    expected.resize(expected.size() - 2);  // the last comma and line break
    root[root.size() - 1].setComment("// last", Json::commentAfterOnSameLine);
    expected += " // last\n]\n";
    const std::string styled = Json::StyledWriter().write(root);
    EXPECT_TRUE(styled == expected) << shape.alike << " + " << shape.thenCount;
    EXPECT_GE(styled.capacity(), styled.size());
    EXPECT_LE(styled.capacity(), styled.size() + styled.size() / 4) << shape.thenCount;
    std::ostringstream file;
    Json::FastWriterFile().write(file, root);
    const std::string compact = Json::FastWriter().write(root);
    EXPECT_TRUE(compact == file.str()) << shape.alike << " + " << shape.thenCount;
    EXPECT_LE(compact.capacity(), compact.size() + compact.size() / 4) << shape.thenCount;
  }
}

TEST(JsonStyledStreamWriter, IndentsWithItsUnitAndStartsContainersOnANewLine) {
  Json::Value value = SampleObject();
  value["c"]["d"] = Json::Value(std::string("v"), true);
  std::ostringstream tab, twoSpaces;
  Json::StyledStreamWriter().write(tab, value);
  Json::StyledStreamWriter("  ").write(twoSpaces, value);
  EXPECT_EQ(
      tab.str(),
      "\n{\n\t\"a\" : [ 1, \"x\" ],\n\t\"b\" : 1.50,\n\t\"c\" : \n\t{\n\t\t\"d\" : v\n\t}\n}\n");
  EXPECT_EQ(
      twoSpaces.str(),
      "\n{\n  \"a\" : [ 1, \"x\" ],\n  \"b\" : 1.50,\n  \"c\" : \n  {\n    \"d\" : v\n  }\n}\n");
  std::ostringstream viaOperator;
  viaOperator << value;
  EXPECT_EQ(viaOperator.str(), tab.str());
}

TEST(JsonWriters, LongTextsComeOutWholeWhereverTheyFallInTheOutput) {
  // The writers' string grows by steps and doublings up to 16 MiB, and the
  // text goes on in blocks of 64 KiB after that; texts of these lengths
  // start, end or lie across a step, the first reallocation (512 KiB), later
  // doublings and the change to blocks, and some are longer than any room left.
  const std::vector<size_t> lengths = {65529,   1, 65536,    458752, 1,    2000000,
                                       7, 3000000, 12000000, 65536,  3, 200000};
  Json::Value array(Json::arrayValue);
  std::string styled = "[\n";
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string text(lengths[i], char('a' + i));
    array.append(text);
    styled += "   \"" + text + (i + 1 < lengths.size() ? "\",\n" : "\"\n");
  }
  styled += "]\n";
  std::ostringstream file;
  Json::FastWriterFile().write(file, array);
  EXPECT_TRUE(Json::FastWriter().write(array) == file.str());
  EXPECT_TRUE(Json::StyledWriter().write(array) == styled);
}

TEST(JsonWriters, DeepTreesBuiltInCodeAreWrittenWithoutRecursion) {
  // Far beyond the reader's limit; a recursive writer overflows the stack.
  const int kDepth = 1000000;
  const Json::Value tree = kxtest::DeepJsonTree(kDepth);
  const std::string compact = kxtest::DeepJsonText(kDepth) + "\n";
  EXPECT_TRUE(Json::FastWriter().write(tree) == compact);
  std::ostringstream file;
  Json::FastWriterFile().write(file, tree);
  EXPECT_TRUE(file.str() == compact);
  // The styled layout with an empty indentation unit: one line per level, a
  // text that grows linearly with the depth.
  std::ostringstream styled;
  Json::StyledStreamWriter("").write(styled, tree);
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += i % 2 == 0 ? "\n[\n" : "\n{\n\"k\" : ";
  expected += "1";
  for (int i = kDepth - 1; i >= 0; --i) expected += i % 2 == 0 ? "\n]" : "\n}";
  expected += "\n";
  EXPECT_TRUE(styled.str() == expected);
}

}  // namespace
