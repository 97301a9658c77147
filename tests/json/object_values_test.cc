// The storage of arrays and objects: key order and reference validity across
// the split of the index into chunks, containers read from a document that
// outlive their tree, and trees released on other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kxkernel/json/json.h"
#include "support/heap_in_use.h"

namespace {

std::vector<std::string> ShuffledNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("member-" + std::to_string(i));
  std::shuffle(names.begin(), names.end(), std::mt19937(5));
  return names;
}

// Enough members for the index to split several times, in random order.
TEST(JsonObjectValues, LargeObjectsKeepKeyOrderAndTheirReferences) {
  const std::vector<std::string> names = ShuffledNames(3000);
  Json::Value object;
  Json::Value& first = object[names[0]];
  first = "first";
  for (size_t i = 1; i < names.size(); ++i) object[names[i]] = Json::Int(i);
  EXPECT_EQ(&object[names[0]], &first);
  EXPECT_EQ(first.asString(), "first");

  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(object.getMemberNames(), sorted);
  std::vector<std::string> iterated;
  for (Json::Value::const_iterator it = object.begin(); it != object.end(); ++it)
    iterated.push_back(it.memberName());
  EXPECT_EQ(iterated, sorted);
  EXPECT_EQ(object.end() - object.begin(), 3000);
  Json::Value::const_iterator last = object.end();
  --last;
  EXPECT_EQ(std::string(last.memberName()), sorted.back());

  // Remove every other member, the first one's neighbours included.
  for (size_t i = 1; i < names.size(); i += 2)
    EXPECT_EQ(object.removeMember(names[i]).asInt(), int(i));
  EXPECT_EQ(object.size(), 1500u);
  EXPECT_EQ(&object[names[0]], &first);
  for (size_t i = 2; i < names.size(); i += 2) EXPECT_EQ(object[names[i]].asInt(), int(i));

  Json::Value copy(object);
  EXPECT_EQ(copy, object);
  EXPECT_EQ(copy.getMemberNames(), object.getMemberNames());
}

// Names order as unsigned bytes whatever their length: short ones kept inside
// their keys, long ones owned, sharing prefixes of every length up to past
// their fifteenth byte; read from a document (in small objects and in a
// large one) and built in code.
TEST(JsonObjectValues, NamesAreOrderedByTheirBytes) {
  std::vector<std::string> names;
  for (size_t prefix = 0; prefix <= 20; ++prefix)
    for (const char* tail : {"", "a", "b", "\xE9", "ab", "a\xE9", "ba"})
      names.push_back(std::string(prefix, 'p') + tail);
  std::shuffle(names.begin(), names.end(), std::mt19937(11));
  for (size_t group : {size_t(7), names.size()}) {
    for (size_t first = 0; first < names.size(); first += group) {
      std::vector<std::string> members(names.begin() + first,
                                       names.begin() + std::min(first + group, names.size()));
      std::string document = "{";
      Json::Value built;
      for (const std::string& name : members) {
        document += (document.size() > 1 ? ",\"" : "\"") + name + "\":1";
        built[name] = 1;
      }
      document += "}";
      std::sort(members.begin(), members.end());
      Json::Value read;
      ASSERT_TRUE(Json::Reader().parse(document, read));
      EXPECT_EQ(read.getMemberNames(), members) << document;
      EXPECT_EQ(built.getMemberNames(), members) << document;
    }
  }
}

TEST(JsonObjectValues, ArraysFilledOutOfOrderAndShrunk) {
  Json::Value array;
  std::vector<Json::UInt> indexes;
  for (Json::UInt i = 0; i < 2000; ++i) indexes.push_back(i * 3);
  std::shuffle(indexes.begin(), indexes.end(), std::mt19937(9));
  Json::Value& kept = array[0u];
  for (Json::UInt index : indexes) array[index] = Json::Int(index);
  EXPECT_EQ(&array[0u], &kept);
  EXPECT_EQ(array.size(), 5998u);
  Json::UInt expected = 0;
  for (Json::Value::const_iterator it = array.begin(); it != array.end(); ++it, expected += 3)
    EXPECT_EQ(it.index(), expected);
  EXPECT_TRUE(array[1u].isNull());  // a hole, made by the non-const access
  array.resize(1000);
  EXPECT_EQ(array.size(), 1000u);
  EXPECT_EQ(array[999u].asInt(), 999);
  EXPECT_EQ(Json::FastWriter().write(array).substr(0, 21), "[0,null,null,3,null,n");
}

// A container read from a document keeps its nodes in key order in one
// block until its first change: lookups and iteration both ways on it, then
// each change, with references to the other members kept.
TEST(JsonObjectValues, ParsedContainersLookedUpIteratedAndChanged) {
  // More names than the short sort takes, out of order, one of them twice:
  // the last one read stays.
  const std::vector<std::string> names = ShuffledNames(40);
  std::string text = "{";
  for (size_t i = 0; i < names.size(); ++i)
    text += "\"" + names[i] + "\":" + std::to_string(i) + ",";
  text += "\"" + names[7] + "\":\"again\",\"pairs\":[[1,2],[3,4,5]]}";
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(text, root));
  std::vector<std::string> sorted = names;
  sorted.push_back("pairs");
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(root.getMemberNames(), sorted);
  const Json::Value& constRoot = root;
  EXPECT_EQ(constRoot[names[7]].asString(), "again");
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 7) {
      EXPECT_EQ(constRoot[names[i]].asInt(), int(i)) << names[i];
    }
  }
  EXPECT_FALSE(constRoot.isMember("absent"));
  EXPECT_EQ(root.end() - root.begin(), 41);
  Json::Value::const_iterator last = root.end();
  --last;
  EXPECT_EQ(std::string(last.memberName()), sorted.back());

  Json::Value& kept = root[names[3]];
  root["zzz"] = 1;  // after the last name
  root["a"] = 2;    // before the first
  EXPECT_EQ(root.removeMember(names[5]).asInt(), 5);
  EXPECT_EQ(&root[names[3]], &kept);
  EXPECT_EQ(root.size(), 42u);
  EXPECT_EQ(root.getMemberNames().front(), "a");

  Json::Value& pairs = root["pairs"];
  Json::Value& three = pairs[1u][0u];
  pairs[1u].resize(1);
  pairs[0u].append(9);
  EXPECT_EQ(&pairs[1u][0u], &three);
  Json::Value copy(pairs);
  EXPECT_EQ(Json::FastWriter().write(copy), "[[1,2,9],[3]]\n");
  copy[0u].clear();
  copy[0u].append("x");
  EXPECT_EQ(Json::FastWriter().write(copy), "[[\"x\"],[3]]\n");
  EXPECT_EQ(Json::FastWriter().write(pairs), "[[1,2,9],[3]]\n");
}

// A container or a text read from a document lives on after the tree it was
// read in.
TEST(JsonObjectValues, ParsedContainersOutliveTheirTree) {
  Json::Value events, text;
  {
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(
        "{\"events\":{\"b\":[1,2,{\"x\":\"y\"}],\"a\":{}},\"other\":[[1],[2],[3]],"
        "\"text\":\"a text read with the tree\"}",
        root));
    events.swap(root["events"]);
    text.swap(root["text"]);
  }
  EXPECT_EQ(text.asString(), "a text read with the tree");
  EXPECT_EQ(Json::FastWriter().write(events), "{\"a\":{},\"b\":[1,2,{\"x\":\"y\"}]}\n");
  events["c"] = 3;
  events["b"].append(4);
  EXPECT_EQ(Json::FastWriter().write(events), "{\"a\":{},\"b\":[1,2,{\"x\":\"y\"},4],\"c\":3}\n");
}

// A parsed container of numbers is released without a visit to its members,
// and a parsed container of such containers without a visit to them: each
// way of changing a member must end that, or what the change stored is lost.
// Each change is made and released over and over while the heap in use is
// watched (a debug build also asserts that the members need no destruction).
TEST(JsonObjectValues, ChangedMembersOfParsedContainersAreReleased) {
  const std::string text = "a text too long to be kept inside a key";
  // The spaces after the value make the reader's blocks large enough for all
  // three containers to share one.
  // The root holds only the two containers, or numbers beside them (two
  // ways of releasing it).
  const std::string documents[] = {
      "{\"a\":[1,2.5],\"b\":[true,null]}" + std::string(2000, ' '),
      "{\"a\":[1,2.5],\"b\":[true,null],\"c\":3,\"d\":4.5}" + std::string(2000, ' ')};
  // Each change is made to both containers, "a" and "b", of `root`.
  using Change = void (*)(Json::Value & root, const char* name, const std::string& text);
  struct Row {
    const char* what;
    Change change;
  };
  const Row rows[] = {
      {"index",
       [](Json::Value& root, const char* name, const std::string& t) { root[name][1u] = t; }},
      {"append",
       [](Json::Value& root, const char* name, const std::string& t) { root[name].append(t); }},
      {"iterator",
       [](Json::Value& root, const char* name, const std::string& t) { *root[name].begin() = t; }},
      {"const iterator made mutable",
       [](Json::Value& root, const char* name, const std::string& t) {
         Json::Value::iterator it(static_cast<const Json::Value&>(root[name]).begin());
         *it = t;
       }},
      {"reached through const lookups only",
       [](Json::Value& root, const char* name, const std::string& t) {
         Json::Value::iterator it(static_cast<const Json::Value&>(root)[name].begin());
         *it = t;
       }},
      {"nested container",
       [](Json::Value& root, const char* name, const std::string& t) {
         root[name][0u] = Json::Value(Json::objectValue);
         root[name][0u]["x"] = t;
       }},
      {"comment", [](Json::Value& root, const char* name, const std::string& t) {
         root[name][0u].setComment("// " + t, Json::commentAfterOnSameLine);
       }}};
  auto changeAndRelease = [&](const Row& row, const std::string& document) {
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(document, root));
    for (const char* name : {"a", "b"}) row.change(root, name, text);
    EXPECT_NE(Json::StyledWriter().write(root).find(text), std::string::npos) << row.what;
  };
  constexpr int kCycles = 200;
  for (const std::string& document : documents) {
    for (const Row& row : rows) {
      changeAndRelease(row, document);  // the allocator's caches settle
      const size_t before = kxtest::HeapInUse();
      for (int i = 0; i < kCycles; ++i) changeAndRelease(row, document);
      // A text lost at each cycle would leave at least kCycles * 2 * 40 bytes.
      if (kxtest::kHasHeapStatistics) {
        EXPECT_LT(kxtest::HeapInUse(), before + 4096)
            << row.what << " in " << document.substr(0, 40);
      }
    }
  }
}

// The parts of one parsed tree released on several threads at once.
TEST(JsonObjectValues, PartsOfATreeReleasedOnDistinctThreads) {
  std::string text = "[";
  for (int i = 0; i < 400; ++i)
    text += std::string(i ? "," : "") + "{\"k\":[" + std::to_string(i) + "],\"s\":\"text " +
            std::to_string(i) + "\"}";
  text += "]";
  for (int round = 0; round < 20; ++round) {
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(text, root));
    std::vector<Json::Value> parts(4);
    for (Json::UInt i = 0; i < 4; ++i) parts[i].swap(root[i * 100]);
    std::vector<std::thread> threads;
    for (Json::Value& part : parts)
      threads.emplace_back([&part] {
        EXPECT_EQ(part["k"].size(), 1u);
        EXPECT_EQ(part["s"].asString(), "text " + std::to_string(part["k"][0u].asInt()));
        Json::Value().swap(part);
      });
    root = Json::Value();
    for (std::thread& thread : threads) thread.join();
  }
}

}  // namespace
