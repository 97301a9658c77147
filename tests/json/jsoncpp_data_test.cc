// The reader and the styled writer over the public jsoncpp test data
// (tests/data/jsoncpp): each input is parsed and listed as ".path=value"
// lines, which must match its .expected file; then it is rewritten with
// StyledWriter, the rewrite parsed again, and its listing must match too.
// The fail_ inputs must be refused in strict mode. The expected files were
// written for a 64-bit value model and a later reader; the cases where they
// describe that behaviour instead of this library's are listed with the
// reason, and their listings are checked to differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"

namespace {

namespace fs = std::filesystem;

// The cases whose expected listing describes behaviour this library does
// not have, with the reason.
const char* const kJoinedComments =
    "comments in a row before a value are joined with a line break between them, and a '//' "
    "comment keeps its own, so a blank line separates them; the expected listing has none";
const char* const kWideInteger =
    "integers beyond the 32-bit ranges read as reals (the value model is 32-bit); the expected "
    "listing keeps them as 64-bit integers";
const char* const kStrictComment =
    "strict mode accepts a comment after a value or before a member name (only where a value is "
    "due it is refused); the expected outcome is a refusal";
const std::map<std::string, const char*> kOtherBehaviour = {
    {"legacy_test_comment_02",
     "comments in a row are joined with a blank line between them, and the styled writer puts "
     "a member's comment right after the ',' of the member before, so the rewrite reads it as "
     "that member's comment on the same line"},
    {"legacy_test_integer_06_64bits", kWideInteger},
    {"legacy_test_integer_07_64bits", kWideInteger},
    {"legacy_test_integer_08_64bits", kWideInteger},
    {"legacy_test_real_08", kJoinedComments},
    {"legacy_test_real_09", kJoinedComments},
    {"legacy_test_real_10", kJoinedComments},
    {"legacy_test_real_11", kJoinedComments},
    {"legacy_test_real_13",
     "a number beyond the range of double is an error (no writer can give an infinity back as "
     "JSON); the expected listing reads it as an infinity"},
    {"test_array_08",
     "a ',' before the ']' of an array is an error; the expected listing "
     "allows it"},
    {"test_object_05",
     "a ',' before the '}' of an object is an error (unless the last member "
     "has an empty name); the expected listing allows it"},
    {"fail_strict_comment_01", kStrictComment},
    {"fail_strict_comment_02", kStrictComment},
    {"fail_strict_comment_03", kStrictComment},
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Line breaks as "\n", no blank lines or spaces at the end.
std::string Normalized(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void AppendComment(std::string& out, const std::string& comment) {
  out += comment;
  if (!comment.empty() && comment.back() != '\n') out += '\n';
}

// One line per value: its path, '=', and its scalar text or "[]"/"{}",
// preceded by the comment placed before it; then the elements.
void List(const Json::Value& value, const std::string& path, std::string& out) {
  if (value.hasComment(Json::commentBefore))
    AppendComment(out, value.getComment(Json::commentBefore));
  out += path + "=";
  char number[64];
  switch (value.type()) {
    case Json::nullValue:
      out += "null\n";
      break;
    case Json::intValue:
      out += Json::valueToString(value.asInt()) + "\n";
      break;
    case Json::uintValue:
      out += Json::valueToString(value.asUInt()) + "\n";
      break;
    case Json::realValue:
      std::snprintf(number, sizeof number, "%.16g", value.asDouble());
      out += std::string(number) + "\n";
      break;
    case Json::stringValue:
      out += "\"" + value.asString() + "\"\n";  // the text itself, unescaped
      break;
    case Json::booleanValue:
      out += value.asBool() ? "true\n" : "false\n";
      break;
    case Json::arrayValue:
      out += "[]\n";
      for (Json::UInt i = 0; i < value.size(); ++i)
        List(value[i], path + "[" + std::to_string(i) + "]", out);
      break;
    case Json::objectValue: {
      out += "{}\n";
      const std::string prefix = path == "." ? "." : path + ".";
      for (const std::string& name : value.getMemberNames()) List(value[name], prefix + name, out);
      break;
    }
    default:
      out += "?\n";
      break;
  }
}

// The listing of `text`, or "parse error: ..." when the reader refuses it.
std::string Listing(const std::string& text) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(text, root)) return "parse error: " + reader.getFormatedErrorMessages();
  std::string out;
  List(root, ".", out);
  if (root.hasComment(Json::commentAfter)) AppendComment(out, root.getComment(Json::commentAfter));
  return out;
}

std::string Rewrite(const std::string& text) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(text, root)) return text;
  return Json::StyledWriter().write(root);
}

std::vector<fs::path> Inputs(const char* prefix) {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(fs::path(KX_TESTDATA_DIR) / "jsoncpp")) {
    const fs::path& path = entry.path();
    if (path.extension() == ".json" && path.filename().string().rfind(prefix, 0) == 0)
      inputs.push_back(path);
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(JsoncppData, ListingsAndRewritesMatchTheExpectedFiles) {
  std::vector<fs::path> inputs;
  for (const fs::path& path : Inputs("")) {
    if (path.filename().string().rfind("fail_", 0) != 0) inputs.push_back(path);
  }
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string();
    SCOPED_TRACE(name);
    fs::path expectedFile = input;
    expectedFile.replace_extension(".expected");
    const std::string expected = Normalized(ReadFile(expectedFile));
    const std::string text = ReadFile(input);
    const std::string listing = Normalized(Listing(text));
    const std::string rewritten = Normalized(Listing(Rewrite(text)));
    auto other = kOtherBehaviour.find(name);
    if (other != kOtherBehaviour.end()) {
      EXPECT_NE(listing, expected) << "listed as other behaviour but matches: " << other->second;
      std::printf("%s: %s\n", name.c_str(), other->second);
      continue;
    }
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(rewritten, expected) << "rewrite:\n" << Rewrite(text);
  }
}

TEST(JsoncppData, FailInputsAreRefusedInStrictMode) {
  std::vector<fs::path> inputs = Inputs("fail_");
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string();
    Json::Value root;
    Json::Reader reader(Json::Features::strictMode());
    bool accepted = reader.parse(ReadFile(input), root);
    auto other = kOtherBehaviour.find(name);
    if (other != kOtherBehaviour.end()) {
      EXPECT_TRUE(accepted) << name << " listed as other behaviour but refused: " << other->second;
      std::printf("%s: %s\n", name.c_str(), other->second);
      continue;
    }
    EXPECT_FALSE(accepted) << name;
  }
}

}  // namespace
