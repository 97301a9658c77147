// Json::Value: the ninth kind (fastStringValue) in every operation, the
// conversions and their errors, comparisons, sparse arrays, members,
// comments and iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"
#include "support/json_deep_tree.h"

namespace {

// Takes a plain function pointer, so only lambdas without captures fit. An exception other than
// std::runtime_error passes through and fails the calling test. The marker text returned when f()
// finishes normally shows up in the failed comparison.
std::string ThrownBy(void (*f)()) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

// The std::string is a temporary that dies when this returns, so callers that read the text later
// depend on the Value holding its own copy.
Json::Value Fast(const char* text) { return Json::Value(std::string(text), true); }

TEST(JsonFastString, KindAndTests) {
  Json::Value v = Fast("12.50");
  EXPECT_EQ(v.type(), Json::fastStringValue);
  EXPECT_EQ(int(Json::fastStringValue), 8);
  EXPECT_TRUE(v.isString());
  EXPECT_FALSE(v.isNull());
  EXPECT_FALSE(v.isArray());
  EXPECT_FALSE(v.isObject());
  EXPECT_FALSE(v.isNumeric());
  EXPECT_FALSE(v.isIntegral());
  EXPECT_FALSE(v.isDouble());
  EXPECT_FALSE(v.isInt() || v.isUInt() || v.isBool());
  // size() counts elements, of which a text has none, yet empty() below is false: for this kind
  // the two calls don't mirror each other.
  EXPECT_EQ(v.size(), 0u);
  EXPECT_FALSE(v.empty());
  v.clear();  // changes nothing
  EXPECT_EQ(v.asString(), "12.50");
}

TEST(JsonFastString, TextConversions) {
  Json::Value withText = Fast("abc");
  Json::Value empty = Fast("");
  // Built from the kind alone, so it holds no text at all. That differs from Fast(""), whose text
  // exists with length zero: asCString() gives null here, while both read as an empty string and
  // as false.
  Json::Value none(Json::fastStringValue);
  EXPECT_STREQ(withText.asCString(), "abc");
  EXPECT_EQ(none.asCString(), nullptr);
  EXPECT_EQ(none.asString(), "");
  EXPECT_TRUE(withText.asBool());
  EXPECT_FALSE(empty.asBool());
  EXPECT_FALSE(none.asBool());
}

TEST(JsonFastString, FalseFlagStillOwnsACopy) {
  std::string text = "owned";
  Json::Value v(text, false);
  // Overwrites the source after construction: a value that had kept a pointer into it could no
  // longer read "owned".
  text.assign("changed");
  EXPECT_EQ(v.type(), Json::fastStringValue);
  EXPECT_EQ(v.asString(), "owned");
  EXPECT_EQ(v, Fast("owned"));
  // The text is written raw, without quotes or escapes, so the output is valid JSON only when the
  // text itself is, as 12.50 would be.
  EXPECT_EQ(Json::FastWriter().write(v), "owned\n");
}

TEST(JsonFastString, NumericConversionsThrowAsForStrings) {
  // The text is never parsed as a number: even "1" is refused, with the same message that an
  // ordinary string gives in the last check.
  EXPECT_EQ(ThrownBy([] { Fast("1").asInt(); }), "Type is not convertible to int");
  EXPECT_EQ(ThrownBy([] { Fast("1").asUInt(); }), "Type is not convertible to uint");
  EXPECT_EQ(ThrownBy([] { Fast("1").asDouble(); }), "Type is not convertible to double");
  EXPECT_EQ(ThrownBy([] { Json::Value("1").asInt(); }), "Type is not convertible to int");
}

TEST(JsonFastString, ConvertibleTo) {
  // To code 8: the same answers as to the string kind.
  struct Row {
    Json::Value value;
    bool toFast;
  };
  const Row rows[] = {
      {Json::Value(), true},
      {Json::Value(-1), true},
      {Json::Value(Json::UInt(1)), true},
      {Json::Value(0.5), true},
      {Json::Value(true), true},
      {Json::Value("s"), true},
      {Fast("f"), true},
      {Json::Value(Json::arrayValue), false},
      {Json::Value(Json::objectValue), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.value.isConvertibleTo(Json::fastStringValue), row.toFast) << row.value.type();
    EXPECT_EQ(row.value.isConvertibleTo(Json::stringValue), row.toFast) << row.value.type();
  }
  // From code 8: to the two text kinds, and to null only without text.
  for (int kind = Json::nullValue; kind <= Json::fastStringValue; ++kind) {
    Json::ValueType type = Json::ValueType(kind);
    bool textKind = type == Json::stringValue || type == Json::fastStringValue;
    EXPECT_EQ(Fast("x").isConvertibleTo(type), textKind) << kind;
  }
  EXPECT_TRUE(Fast("").isConvertibleTo(Json::nullValue));
  EXPECT_TRUE(Json::Value(Json::fastStringValue).isConvertibleTo(Json::nullValue));
}

TEST(JsonFastString, CopiesOwnTheirText) {
  Json::Value original = Fast("text");
  Json::Value copy(original);
  Json::Value assigned;
  assigned = original;
  // Replacing the original after both copies were made exposes a shared buffer: copy or assigned
  // would then lose "text".
  original = Fast("other");
  EXPECT_EQ(copy.asString(), "text");
  EXPECT_EQ(assigned.asString(), "text");
  EXPECT_NE(copy.asCString(), assigned.asCString());
  Json::Value noText(Json::fastStringValue);
  // A copy must keep the null pointer and not turn it into "", because the two compare as
  // different values.
  Json::Value noTextCopy(noText);
  EXPECT_EQ(noTextCopy.asCString(), nullptr);
  EXPECT_EQ(noTextCopy, noText);
}

TEST(JsonFastString, Comparisons) {
  Json::Value fast = Fast("abc");
  Json::Value string("abc");
  EXPECT_NE(fast, string);  // kinds differ
  EXPECT_FALSE(fast == string);
  EXPECT_EQ(Json::Value(fast), fast);
  // After every other kind.
  for (const Json::Value& other : {Json::Value(), Json::Value(1), Json::Value(Json::UInt(1)),
                                   Json::Value(1.0), Json::Value("zzz"), Json::Value(true),
                                   Json::Value(Json::arrayValue), Json::Value(Json::objectValue)}) {
    // The kind decides before the content: "zzz" would sort after "abc" by its bytes, yet the
    // ordinary string still comes first. Both directions are checked so that < and > agree.
    EXPECT_LT(other, fast) << other.type();
    EXPECT_GT(fast, other) << other.type();
  }
  // Bytes compare unsigned; no text before any text; two without text are equal.
  EXPECT_LT(Fast("a"), Fast("b"));
  // 'z' is 0x7A and the other text starts with 0xC3. Read as a signed char, 0xC3 would be -61 and
  // sort first.
  EXPECT_LT(Fast("z"), Fast("\xC3\xA9"));
  Json::Value none(Json::fastStringValue);
  EXPECT_LT(none, Fast(""));
  EXPECT_EQ(none, Json::Value(Json::fastStringValue));
  EXPECT_LE(Fast("a"), Fast("a"));
  EXPECT_GE(Fast("a"), Fast("a"));
  EXPECT_EQ(Fast("a").compare(Fast("b")), -1);
  EXPECT_EQ(Fast("b").compare(Fast("a")), 1);
  EXPECT_EQ(Fast("a").compare(Fast("a")), 0);
}

TEST(JsonValue, ScalarConversions) {
  EXPECT_EQ(Json::Value().asInt(), 0);
  EXPECT_EQ(Json::Value(true).asUInt(), 1u);
  // A real is cut towards zero, not rounded: 2.9 gives 2.
  EXPECT_EQ(Json::Value(2.9).asInt(), 2);
  EXPECT_EQ(Json::Value(Json::UInt(Json::Value::maxInt)).asInt(), Json::Value::maxInt);
  EXPECT_EQ(Json::Value(-3).asDouble(), -3.0);
  EXPECT_EQ(Json::Value(true).asString(), "true");
  EXPECT_EQ(Json::Value().asString(), "");
  EXPECT_FALSE(Json::Value(0.0).asBool());
  EXPECT_TRUE(Json::Value(Json::UInt(7)).asBool());
  // asCString() answers null for a number, whereas asString() on an integer throws, as
  // ConversionErrors checks.
  EXPECT_EQ(Json::Value(Json::intValue).asCString(), nullptr);
}

TEST(JsonValue, ConversionErrors) {
  struct Row {
    void (*call)();
    const char* message;
  };
  // The values sit just past a limit or clearly beyond it: 2147483648 is maxInt + 1. The range
  // check looks at the real before the fraction is cut, so -0.5 is refused although cutting it
  // would give 0.
  const Row rows[] = {
      {[] { Json::Value(Json::UInt(2147483648u)).asInt(); }, "integer out of signed integer range"},
      {[] { Json::Value(3e9).asInt(); }, "Real out of signed integer range"},
      {[] { Json::Value(-1).asUInt(); },
       "Negative integer can not be converted to unsigned integer"},
      {[] { Json::Value(-0.5).asUInt(); }, "Real out of unsigned integer range"},
      {[] { Json::Value(1).asString(); }, "Type is not convertible to string"},
      {[] { Json::Value(Json::arrayValue).asDouble(); }, "Type is not convertible to double"},
      {[] { Json::Value(Json::objectValue).asUInt(); }, "Type is not convertible to uint"},
  };
  for (const Row& row : rows) EXPECT_EQ(ThrownBy(row.call), row.message);
}

TEST(JsonValue, WrongKindForAnOperationThrowsInsteadOfCorrupting) {
  // Only a null value changes kind on such access, as the tests for sparse arrays and members
  // show. A value that already has another kind must throw and not be replaced.
  EXPECT_THROW(Json::Value(1)[0u] = 1, std::runtime_error);
  EXPECT_THROW(Json::Value("s")["key"] = 1, std::runtime_error);
  EXPECT_THROW(Json::Value(Json::arrayValue).isMember("k"), std::runtime_error);
  EXPECT_THROW(Json::Value(Json::objectValue).resize(2), std::runtime_error);
  EXPECT_THROW(Fast("x").append(1), std::runtime_error);
  EXPECT_THROW(Json::Value(1.5).getMemberNames(), std::runtime_error);
}

TEST(JsonValue, StaticLimits) {
  // Written as a subtraction because 2147483648 does not fit in an int, so -2147483648 would be an
  // expression of a wider type.
  EXPECT_EQ(Json::Value::minInt, -2147483647 - 1);
  EXPECT_EQ(Json::Value::maxInt, 2147483647);
  EXPECT_EQ(Json::Value::maxUInt, 4294967295u);
  EXPECT_TRUE(Json::Value::null.isNull());
}

TEST(JsonValue, SparseArrays) {
  Json::Value array;
  // Writing through an index turns the null value into an array. The size is the highest index
  // plus one, so 4 with a single element stored.
  array[3u] = "d";
  EXPECT_EQ(array.type(), Json::arrayValue);
  EXPECT_EQ(array.size(), 4u);
  EXPECT_TRUE(array[1u].isNull());  // const-style read of the non-const value creates it
  EXPECT_TRUE(array.isValidIndex(3));
  EXPECT_FALSE(array.isValidIndex(4));
  // get() hands back the default without storing it: the append that follows lands at index 4, not
  // 10.
  EXPECT_EQ(array.get(9, Json::Value("dflt")).asString(), "dflt");
  array.append(5);
  EXPECT_EQ(array[4u].asInt(), 5);

  Json::Value sparse;
  sparse[0u] = 0;
  sparse[9u] = 9;
  // Drops index 9 and leaves only index 0 stored. A size derived from the stored elements alone
  // would be 1, not 5.
  sparse.resize(5);  // shrinking below the stored end keeps the asked size
  EXPECT_EQ(sparse.size(), 5u);
  sparse.resize(12);
  EXPECT_EQ(sparse.size(), 12u);
  sparse.resize(0);
  EXPECT_EQ(sparse.size(), 0u);
  EXPECT_TRUE(sparse.empty());
}

TEST(JsonValue, Members) {
  Json::Value object;
  object["b"] = 2;
  object[std::string("a")] = 1;
  static const char kStatic[] = "c";
  object[Json::StaticString(kStatic)] = 3;
  EXPECT_EQ(object.getMemberNames(), (Json::Value::Members{"a", "b", "c"}));
  EXPECT_TRUE(object.isMember("a"));
  EXPECT_FALSE(object.isMember(std::string("z")));
  EXPECT_EQ(object.get("z", Json::Value(0)).asInt(), 0);
  EXPECT_EQ(object.removeMember("b").asInt(), 2);
  EXPECT_TRUE(object.removeMember("b").isNull());
  EXPECT_EQ(object.size(), 2u);
  // The const reference selects the operator[] that only looks up. The non-const one would insert
  // "missing" and make the isMember() check below fail.
  const Json::Value& constant = object;
  EXPECT_TRUE(constant["missing"].isNull());
  EXPECT_FALSE(object.isMember("missing"));
  // Names sort as unsigned bytes.
  Json::Value bytes;
  bytes["\xC3\xA9"] = 1;
  bytes["z"] = 2;
  bytes["A"] = 3;
  EXPECT_EQ(bytes.getMemberNames(), (Json::Value::Members{"A", "z", "\xC3\xA9"}));
}

TEST(JsonValue, ContainerComparisons) {
  Json::Value a, b;
  a["x"].append(1);
  b["x"].append(1);
  EXPECT_EQ(a, b);
  b["x"].append(2);
  // Both objects have one member, "x", so the nested arrays decide: one element against two.
  EXPECT_LT(a, b);  // fewer members/elements first
  EXPECT_FALSE(Json::Value(Json::arrayValue) == Json::Value(Json::objectValue));
}

TEST(JsonValue, MemberNamesOfEveryLength) {
  // Short names live inside their key, longer ones in a copy of their own:
  // both sides of the boundary, borrowed static names, and every path a key
  // takes (insertion, copy, move into the map, iteration, removal).
  static const char kStatic[] = "static-name-longer-than-the-key";
  const std::vector<std::string> names = {
      "", "a", "seven77", "fourteen-bytes", "fifteen-bytes-x", std::string(40, 'n')};
  Json::Value object;
  // Each value is the name's position in the list, which the later checks use: 2 for "seven77", 4
  // for "fifteen-bytes-x", 5 for the forty n's.
  for (size_t i = 0; i < names.size(); ++i) object[names[i]] = Json::Int(i);
  object[Json::StaticString(kStatic)] = "s";
  object["fourteen-bytes"] = 99;  // an existing member is found, not added

  Json::Value copy(object);
  Json::Value assigned;
  assigned = copy;
  for (const Json::Value* v : {&object, &copy, &assigned}) {
    std::vector<std::string> expected = names;
    expected.push_back(kStatic);
    // std::string also compares its characters as unsigned bytes, so this sort gives the order in
    // which the object keeps its names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(v->getMemberNames(), expected);
    EXPECT_EQ((*v)["fourteen-bytes"].asInt(), 99);
    EXPECT_EQ((*v)[std::string(40, 'n')].asInt(), 5);
    EXPECT_EQ((*v)[kStatic].asString(), "s");
    std::vector<std::string> iterated;
    for (Json::Value::const_iterator it = v->begin(); it != v->end(); ++it) {
      iterated.push_back(it.memberName());
      EXPECT_EQ(it.key().asString(), it.memberName());
    }
    EXPECT_EQ(iterated, expected);
  }
  EXPECT_TRUE(copy == object);
  // Removal from the copy must leave the original untouched; the checks below look at both.
  EXPECT_EQ(copy.removeMember("fifteen-bytes-x").asInt(), 4);
  EXPECT_EQ(copy.removeMember("seven77").asInt(), 2);
  EXPECT_FALSE(copy.isMember("seven77"));
  EXPECT_TRUE(object.isMember("seven77"));
  EXPECT_EQ(copy.size(), object.size() - 2);
}

TEST(JsonValue, NaNEqualsNothingAndOrdersNowhere) {
  Json::Value a, b;
  a.append(std::nan(""));
  b.append(std::nan(""));
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  // compare() gives 0 when neither side is less, so 0 does not imply ==: here the same pair is
  // unequal by operator==.
  EXPECT_EQ(a.compare(b), 0);
}

TEST(JsonValue, DeepTreesCopyCompareAndReleaseWithoutRecursion) {
  // A million levels: a recursive copy, comparison or release overflows the stack.
  const int kDepth = 1000000;
  Json::Value tree = kxtest::DeepJsonTree(kDepth);
  Json::Value copy(tree);
  EXPECT_TRUE(copy == tree);
  EXPECT_EQ(copy.compare(tree), 0);
  Json::Value* deepest = &copy;
  // Even steps enter element 0 of an array, odd steps member "k" of an object, matching how the
  // tree alternates. Following a pointer keeps the walk itself free of recursion.
  for (int i = 0; i < kDepth; ++i) deepest = i % 2 == 0 ? &(*deepest)[0u] : &(*deepest)["k"];
  EXPECT_EQ(deepest->asInt(), 1);
  *deepest = 2;  // the first difference is at the bottom
  EXPECT_FALSE(copy == tree);
  EXPECT_TRUE(tree < copy);
  EXPECT_EQ(copy.compare(tree), 1);
  // All three trees are released when the test ends, so their destructors are part of what is
  // tested.
  Json::Value assigned;
  assigned = tree;
  EXPECT_TRUE(assigned == tree);
}

TEST(JsonValue, Comments) {
  Json::Value v(1);
  v.setComment("// before", Json::commentBefore);
  v.setComment(std::string("/* after */"), Json::commentAfterOnSameLine);
  EXPECT_TRUE(v.hasComment(Json::commentBefore));
  EXPECT_FALSE(v.hasComment(Json::commentAfter));
  EXPECT_EQ(v.getComment(Json::commentAfterOnSameLine), "/* after */");
  EXPECT_EQ(v.getComment(Json::commentAfter), "");
  EXPECT_EQ(ThrownBy([] { Json::Value().setComment("no slash", Json::commentBefore); }),
            "Comments must start with /");
  // Copy construction takes the comments along, unlike the assignment further down.
  Json::Value copy(v);
  EXPECT_EQ(copy.getComment(Json::commentBefore), "// before");
  // Assignment replaces the content and keeps the target's comments.
  Json::Value target(2);
  target.setComment("// mine", Json::commentBefore);
  target = v;
  EXPECT_EQ(target.asInt(), 1);
  EXPECT_EQ(target.getComment(Json::commentBefore), "// mine");
}

TEST(JsonValue, Iteration) {
  Json::Value object;
  object["b"] = 2;
  object["a"] = 1;
  std::vector<std::string> names;
  for (Json::Value::const_iterator it = object.begin(); it != object.end(); ++it) {
    names.push_back(it.memberName());
    EXPECT_EQ(it.key().asString(), it.memberName());
    // An object's elements have no index: the result is -1 converted to unsigned, 4294967295.
    EXPECT_EQ(it.index(), Json::UInt(-1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(object.end() - object.begin(), 2);

  Json::Value array;
  array[0u] = 10;
  array[2u] = 30;  // index 1 is a hole: iteration visits stored elements
  std::vector<Json::UInt> indexes;
  // For an array key() is the index, so writing through the iterator replaces 10 with 0 + 1 and 30
  // with 2 + 1.
  for (Json::Value::iterator it = array.begin(); it != array.end(); ++it) {
    indexes.push_back(it.index());
    EXPECT_STREQ(it.memberName(), "");
    *it = Json::Value(int(it.key().asInt()) + 1);
  }
  EXPECT_EQ(indexes, (std::vector<Json::UInt>{0, 2}));
  EXPECT_EQ(array[2u].asInt(), 3);

  Json::Value scalar(5);
  // A value that is no container gives an empty range, so a loop over it runs zero times.
  EXPECT_TRUE(scalar.begin() == scalar.end());
}

TEST(JsonValue, StringConstructors) {
  const char bytes[] = "abcdef";
  // The end pointer is exclusive and no terminator is needed: offsets 1 to 3 give "bcd".
  EXPECT_EQ(Json::Value(bytes + 1, bytes + 4).asString(), "bcd");
  EXPECT_EQ(Json::Value(static_cast<const char*>(nullptr)).asCString(), nullptr);
  static const char kStatic[] = "static";
  // Braces are needed: with parentheses the line would declare a function named borrowed.
  Json::Value borrowed{Json::StaticString(kStatic)};
  EXPECT_EQ(borrowed.asCString(), kStatic);
  Json::Value copy(borrowed);
  // Only the value built from the StaticString points at the caller's array. Its copy gets a
  // buffer of its own and still compares equal.
  EXPECT_NE(copy.asCString(), kStatic);
  EXPECT_EQ(copy, borrowed);
}

}  // namespace
