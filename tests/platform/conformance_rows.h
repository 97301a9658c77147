// Checking one row of a conformance table. A row states Windows' result; a row
// that Wine is known to contradict carries the reason as its Wine deviation.
//
//   for (const Row& row : kRows) {
//     conformance::RowCheck check(row.comment, row.wine_deviation);
//     check.Expect("value", row.expected, Observed(row));
//   }
//
// When the check goes out of scope it reports the row: every mismatch fails
// the test with the row's comment and each expected and observed value, except
// under Wine for a row marked as a Wine deviation, which is recorded and listed
// at the end of the run instead. A marked row that Wine no longer contradicts
// fails too, so no mark outlives its reason. The list of marked rows (with what
// each run observed) is printed when the program ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace conformance {

class RowCheck {
 public:
  // `comment` says what the row shows; `wine_deviation` is null or the reason
  // Wine gives another result than Windows for this row.
  explicit RowCheck(const char* comment, const char* wine_deviation = nullptr);
  ~RowCheck();
  RowCheck(const RowCheck&) = delete;
  RowCheck& operator=(const RowCheck&) = delete;

  // Compares one result of the row: `windows` is what Windows gives.
  template <class Windows, class Observed>
  RowCheck& Expect(const char* what, const Windows& windows, const Observed& observed) {
    if (!(windows == observed)) {
      mismatches_.push_back(std::string(what) + ": Windows gives " +
                            ::testing::PrintToString(windows) + ", observed " +
                            ::testing::PrintToString(observed));
    }
    return *this;
  }

 private:
  const char* comment_;
  const char* wine_deviation_;
  std::vector<std::string> mismatches_;
};

}  // namespace conformance
