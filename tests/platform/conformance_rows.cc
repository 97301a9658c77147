/*
 * Collects what differs in one table row and turns it into a test result when the row's check is
 * destroyed. Expect() fills mismatches_, and the destructor decides between failure and acceptance
 * from that list, the mark and the system. Marked rows also go into a list shared by the process
 * and guarded by one mutex, which a global test environment prints after the last test.
 */
#include "conformance_rows.h"

#include <cstdio>
#include <mutex>

#include "conformance.h"

namespace conformance {
namespace {

struct MarkedRow {
  std::string test;
  std::string comment;
  std::string reason;
  std::string observed;  // what this run saw of the row
};

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Callers hold RegistryLock() while they use the returned list. As a local static it exists from
// its first use, whatever the order of static initialisation.
std::vector<MarkedRow>& MarkedRows() {
  static std::vector<MarkedRow> rows;
  return rows;
}

std::string CurrentTestName() {
  // Null outside a running test, where the name becomes "?".
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("?");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n    " + line;
  return text;
}

// Prints the rows marked as Wine deviations after the last test.
class DeviationList : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard<std::mutex> hold(RegistryLock());
    std::printf("Known Wine deviations checked in this run (%s): %zu\n", SystemName(),
                MarkedRows().size());
    for (const MarkedRow& row : MarkedRows()) {
      std::printf("  %s: %s\n    reason: %s\n    %s\n", row.test.c_str(), row.comment.c_str(),
                  row.reason.c_str(), row.observed.c_str());
    }
  }
};

// The initialiser runs before main, so the environment is known before the tests start. GoogleTest
// owns the object and deletes it; the comma expression only supplies a value for the constant.
const bool kDeviationListRegistered =
    (::testing::AddGlobalTestEnvironment(new DeviationList), true);

}  // namespace

RowCheck::RowCheck(const char* comment, const char* wine_deviation)
    : comment_(comment), wine_deviation_(wine_deviation) {}

RowCheck::~RowCheck() {
  const bool wine = UnderWine();
  // A marked row is recorded on each system and with either outcome, before any failure is raised
  // below.
  if (wine_deviation_) {
    std::string observed;
    if (!wine) {
      observed = mismatches_.empty() ? "Windows' result holds here" : "fails here";
    } else if (mismatches_.empty()) {
      observed = "Wine now agrees with Windows: the mark is stale";
    } else {
      observed = "Wine differs:" + Joined(mismatches_);
    }
    std::lock_guard<std::mutex> hold(RegistryLock());
    MarkedRows().push_back({CurrentTestName(), comment_, wine_deviation_, observed});
  }
  if (wine && wine_deviation_) {
    // Under Wine the test is reversed for a marked row: mismatches are expected and an empty list
    // fails. The return keeps the expected mismatches from being reported as failures; outside
    // Wine a marked row is judged like an unmarked one.
    EXPECT_FALSE(mismatches_.empty())
        << "row \"" << comment_ << "\" is marked as a Wine deviation (" << wine_deviation_
        << ") but Wine gives Windows' result: remove the mark";
    return;
  }
  if (!mismatches_.empty()) {
    ADD_FAILURE() << "row \"" << comment_ << "\" on " << SystemName() << Joined(mismatches_);
  }
}

}  // namespace conformance
