// The reader over JSONTestSuite's parser cases (tests/data/json/JSONTestSuite)
// with both feature sets: every y_ document is accepted (in strict mode unless
// its root is a scalar), every n_ document refused, except the ones that only
// the reader's documented leniency accepts, listed here with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"

namespace {

namespace fs = std::filesystem;

// The exact outcome expected for one n_ document that at least the default features accept. Both
// flags are compared for equality, so a false binds as much as a true: an entry fails once the
// reader turns stricter or more lenient than it says.
struct Lenient {
  bool byDefault;  // accepted with Features::all()
  bool byStrict;   // accepted with Features::strictMode()
  const char* reason;
};

const char* const kAfterRoot = "text after the root value is not examined";
const char* const kNumber =
    "number tokens may have leading zeros or no digits on one side of "
    "the point";
const char* const kRawControl = "control characters inside strings are taken as they are";

// Keys are whole file names with their extension, as the test looks them up. The kAfterRoot
// entries with a false second flag have a scalar before the trailing text, and strict mode refuses
// a scalar root whatever follows it. An entry whose file is absent from the directory is never
// looked up, so it goes unnoticed.
const std::map<std::string, Lenient> kAcceptedInvalid = {
    {"n_array_comma_after_close.json", {true, true, kAfterRoot}},
    {"n_array_extra_close.json", {true, true, kAfterRoot}},
    {"n_multidigit_number_then_00.json", {true, false, kAfterRoot}},
    {"n_object_trailing_comment.json", {true, true, kAfterRoot}},
    {"n_object_trailing_comment_open.json", {true, true, kAfterRoot}},
    {"n_object_trailing_comment_slash_open.json", {true, true, kAfterRoot}},
    {"n_object_trailing_comment_slash_open_incomplete.json", {true, true, kAfterRoot}},
    {"n_object_with_trailing_garbage.json", {true, true, kAfterRoot}},
    {"n_string_with_trailing_garbage.json", {true, false, kAfterRoot}},
    {"n_structure_array_trailing_garbage.json", {true, true, kAfterRoot}},
    {"n_structure_array_with_extra_array_close.json", {true, true, kAfterRoot}},
    {"n_structure_close_unopened_array.json", {true, false, kAfterRoot}},
    {"n_structure_double_array.json", {true, true, kAfterRoot}},
    {"n_structure_number_with_trailing_garbage.json", {true, false, kAfterRoot}},
    {"n_structure_object_followed_by_closing_object.json", {true, true, kAfterRoot}},
    {"n_structure_object_with_trailing_garbage.json", {true, true, kAfterRoot}},
    {"n_structure_trailing_#.json", {true, true, kAfterRoot}},
    {"n_number_-01.json", {true, true, kNumber}},
    {"n_number_-2..json", {true, true, kNumber}},
    {"n_number_0.e1.json", {true, true, kNumber}},
    {"n_number_2.e+3.json", {true, true, kNumber}},
    {"n_number_2.e-3.json", {true, true, kNumber}},
    {"n_number_2.e3.json", {true, true, kNumber}},
    {"n_number_neg_int_starting_with_zero.json", {true, true, kNumber}},
    {"n_number_neg_real_without_int_part.json", {true, true, kNumber}},
    {"n_number_real_without_fractional_part.json", {true, true, kNumber}},
    {"n_number_with_leading_zero.json", {true, true, kNumber}},
    {"n_string_unescaped_ctrl_char.json", {true, true, kRawControl}},
    {"n_string_unescaped_newline.json", {true, true, kRawControl}},
    {"n_string_unescaped_tab.json", {true, true, kRawControl}},
    {"n_structure_object_with_comment.json", {true, false, "comments are allowed by default"}},
};

// Makes a new reader for each call, so no state passes from one document or feature set to the
// next.
bool Accepts(const Json::Features& features, const std::string& text, Json::Value& root) {
  Json::Reader reader(features);
  return reader.parse(text, root);
}

TEST(JsonTestSuite, AcceptsTheValidAndRefusesTheInvalidWithBothFeatureSets) {
  const fs::path dir = fs::path(KX_TESTDATA_DIR) / "json/JSONTestSuite/test_parsing";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  // Directory order is unspecified; sorting reports failures in the same order on each run.
  std::sort(files.begin(), files.end());
  // Without this, an empty directory would pass with nothing checked.
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    if (name[0] != 'y' && name[0] != 'n') continue;  // i_: either outcome is right
    // Binary mode hands the reader the exact bytes, with no line-break translation where the
    // platform does one.
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // Two roots, so that the strict parse cannot disturb the type read below from the default one.
    Json::Value root, strictRoot;
    const bool byDefault = Accepts(Json::Features::all(), text, root);
    const bool byStrict = Accepts(Json::Features::strictMode(), text, strictRoot);
    if (name[0] == 'y') {
      EXPECT_TRUE(byDefault) << name;
      // The type comes from the default parse, since strict mode refuses scalar roots. For
      // example, 42 gives scalarRoot true and must fail in strict mode, while [42] gives false and
      // must pass.
      const bool scalarRoot = root.type() != Json::arrayValue && root.type() != Json::objectValue;
      EXPECT_EQ(byStrict, !scalarRoot) << name;
      continue;
    }
    auto lenient = kAcceptedInvalid.find(name);
    // An n_ document without an entry must be refused by both feature sets, so new leniency in the
    // reader shows up here until it is listed with a reason.
    if (lenient == kAcceptedInvalid.end()) {
      EXPECT_FALSE(byDefault) << name;
      EXPECT_FALSE(byStrict) << name;
      continue;
    }
    EXPECT_EQ(byDefault, lenient->second.byDefault) << name << ": " << lenient->second.reason;
    EXPECT_EQ(byStrict, lenient->second.byStrict) << name << ": " << lenient->second.reason;
  }
}

}  // namespace
