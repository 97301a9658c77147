// Text extent on a CDC's attribute device, measured with FreeType.
#include <gtest/gtest.h>

#include "kxkernel/afx/dc.h"
#include "kxkernel/fun/system.h"
#include "kxkernel/win32/gdi.h"
#include "support/wine.h"

namespace {

using KxKernel::Fun::GetStringWith_Height;

// Measures strings through a CDC and checks the results against font metrics, other strings and
// fixed pixel values. The fixture creates one memory context per test, and Measure passes a text
// through GetStringWith_Height and returns both outputs as a SIZE. A measurement depends on the
// font selected into the shared context at that moment, so the order of SelectObject and Measure
// matters. The last test uses no fixture: it works on raw GDI handles and on a CDC without a
// context.
class TextExtentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dc_.CreateCompatibleDC(nullptr)); }
  SIZE Measure(const CString& text) {
    // Starting at -1 makes an output that the call never wrote visible as a negative extent.
    int width = -1, height = -1;
    EXPECT_EQ(GetStringWith_Height(&dc_, text, width, height), 1);
    return SIZE{width, height};
  }
  CDC dc_;
};

TEST_F(TextExtentTest, NullContextGivesZeroAndLeavesTheOutputs) {
  int width = 17, height = 23;
  EXPECT_EQ(GetStringWith_Height(nullptr, L"text", width, height), 0);
  EXPECT_EQ(width, 17);
  EXPECT_EQ(height, 23);
}

TEST_F(TextExtentTest, WidthGrowsWithTheTextAndHeightIsTheFonts) {
  TEXTMETRICW metrics;
  ASSERT_TRUE(dc_.GetTextMetrics(&metrics));
  EXPECT_EQ(metrics.tmHeight, 16) << "the default font is 16 pixels high";
  const SIZE empty = Measure(L""), a = Measure(L"a"), word = Measure(L"abcdef"),
             longer = Measure(L"abcdef abcdef");
  EXPECT_EQ(empty.cx, 0);
  EXPECT_GT(a.cx, 0);
  EXPECT_GT(word.cx, a.cx);
  EXPECT_GT(longer.cx, word.cx);
  EXPECT_LT(Measure(L"iiii").cx, Measure(L"WWWW").cx) << "a proportional font";
  EXPECT_EQ(Measure(L"abcabc").cx, 2 * Measure(L"abc").cx) << "advances add up, no kerning";
  for (const SIZE& size : {a, word, longer}) EXPECT_EQ(size.cy, metrics.tmHeight);
  // An empty string gives height 0 although the font is 16 pixels high, so a line height cannot be
  // taken from it.
  EXPECT_EQ(empty.cy, 0) << "no text measures no line";
}

TEST_F(TextExtentTest, SelectedFontDecidesTheExtent) {
  struct {
    LONG height;
    LONG expected_cell;  // 0: only bounds are checked
    const char* why;
    const char* wine_deviation;  // why Wine gives another result
  } rows[] = {
      {30, 30, "a positive height is the cell height", nullptr},
      {12, 12, "a small cell", "Wine's scaler rounds the 12-pixel cell of this font to 11"},
      {-20, 0, "a negative height is the em height: the cell is taller", nullptr},
  };
  // Taken before any font is selected, so the default font is the reference for every row.
  const SIZE small = Measure(L"Hello 世界");
  for (const auto& row : rows) {
    // The font lives for one pass only and is still selected when it is destroyed; the next pass
    // selects its own over it.
    CFont font;
    ASSERT_TRUE(font.CreateFont(row.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                0, L"DejaVu Sans"))
        << row.why;
    dc_.SelectObject(&font);
    SIZE size = Measure(L"Hello 世界");
    if (row.expected_cell) {
      if (!kxtest::SkipUnderWine(row.why, row.wine_deviation)) {
        EXPECT_EQ(size.cy, row.expected_cell) << row.why;
      }
    } else {
      // For -20 the cell must lie between 21 and 29 pixels: above the em of 20 and below 20 * 3 /
      // 2 = 30.
      EXPECT_GT(size.cy, -row.height) << row.why;
      EXPECT_LT(size.cy, -row.height * 3 / 2) << row.why;
    }
    // Width and height must change in the same direction against the default font: both larger for
    // the 30-pixel cell, neither larger for the 12-pixel one.
    EXPECT_EQ((size.cx > small.cx), (size.cy > small.cy)) << row.why << ": width follows size";
  }
  // The font was destroyed while selected: the context still measures with it.
  EXPECT_GT(Measure(L"still measurable").cx, 0);
}

TEST_F(TextExtentTest, BoldIsWiderAndPointFontsFollowTheResolution) {
  CFont regular, bold, ten_point;
  ASSERT_TRUE(regular.CreateFont(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans"));
  ASSERT_TRUE(bold.CreateFont(-24, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans"));
  dc_.SelectObject(&regular);
  LONG regular_width = Measure(L"Bold text").cx;
  // Both fonts have an em of 24 pixels, so only the weight can change the width. SelectObject must
  // return the very CFont object selected before.
  CFont* previous = dc_.SelectObject(&bold);
  EXPECT_EQ(previous, &regular);
  EXPECT_GT(Measure(L"Bold text").cx, regular_width);
  // 10 points at 96 pixels to the inch: an em of 13 pixels.
  ASSERT_TRUE(ten_point.CreatePointFont(100, L"DejaVu Sans", &dc_));
  // CreatePointFont counts in tenths of a point: 100 is 10 points, and 10 * 96 / 72 = 13.3 is
  // rounded to 13.
  dc_.SelectObject(&ten_point);
  TEXTMETRICW metrics;
  ASSERT_TRUE(dc_.GetTextMetrics(&metrics));
  EXPECT_EQ(metrics.tmHeight, 15) << "DejaVu Sans: ascent 12 + descent 3 at 13 pixels";
}

TEST(GdiHandleTest, BadHandlesAndArgumentsFailWithoutWriting) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  SIZE size = {7, 7};
  // The address of a plain int serves as a handle that GDI never gave out; both the measuring call
  // and SelectObject must reject it.
  int not_a_context = 0;
  EXPECT_FALSE(GetTextExtentPoint32W(reinterpret_cast<HDC>(&not_a_context), L"a", 1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(nullptr, L"a", 1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, L"a", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, nullptr, 1, &size));
  EXPECT_EQ(size.cx, 7);
  EXPECT_EQ(size.cy, 7);
  // Null text is accepted when the count is 0, and then the size is written as 0 by 0; with a
  // count of 1 the same pointer fails above.
  EXPECT_TRUE(GetTextExtentPoint32W(dc, nullptr, 0, &size));
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  EXPECT_EQ(SelectObject(dc, &not_a_context), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc)) << "already deleted";

  // A CDC that holds no context measures nothing but the call still succeeds.
  CDC empty;
  // Starting at 5 proves that the zeros are written. A null CDC pointer, in contrast, returns 0
  // and leaves the outputs alone.
  int width = 5, height = 5;
  EXPECT_EQ(GetStringWith_Height(&empty, L"abc", width, height), 1);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

}  // namespace
