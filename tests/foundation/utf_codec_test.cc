// The UTF codec: every row of the conversion tables runs on every SIMD level
// this processor has and on the portable code, for 32-bit units (wchar_t
// here) and 16-bit units (char16_t, the width of wchar_t on Windows), alone
// and inside longer text so that the SIMD windows meet it at every offset.
#include "text/utf_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kx::detail::kNoRoom;
using kx::detail::SimdLevel;

std::vector<SimdLevel> Levels() {
  std::vector<SimdLevel> levels;
  for (int l = 0; l <= static_cast<int>(kx::detail::BestSimdLevel()); ++l)
    levels.push_back(static_cast<SimdLevel>(l));
  return levels;
}

std::u16string ToUtf16(const std::u32string& cps) {
  std::u16string out;
  for (char32_t c : cps) {
    if (c > 0xFFFF) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The code points as wide text of this system's width: one unit each where
// wchar_t is 32-bit, UTF-16 (a pair above U+FFFF) where it is 16-bit.
std::wstring ToWide(const std::u32string& cps) {
  if (sizeof(wchar_t) == 4) return std::wstring(cps.begin(), cps.end());
  std::u16string units = ToUtf16(cps);
  return std::wstring(units.begin(), units.end());
}

std::wstring Decode32(const std::string& bytes, SimdLevel level) {
  std::wstring out(bytes.size(), L'\0');
  size_t n = kx::detail::Utf8ToWide(bytes.data(), bytes.size(), &out[0], out.size(), level);
  EXPECT_NE(n, kNoRoom);
  EXPECT_EQ(n, kx::detail::Utf8ToWideLength(bytes.data(), bytes.size(), level));
  out.resize(n == kNoRoom ? 0 : n);
  return out;
}

std::u16string Decode16(const std::string& bytes, SimdLevel level) {
  std::u16string out(bytes.size(), u'\0');
  size_t n = kx::detail::Utf8ToUtf16(bytes.data(), bytes.size(), &out[0], out.size(), level);
  EXPECT_NE(n, kNoRoom);
  EXPECT_EQ(n, kx::detail::Utf8ToUtf16Length(bytes.data(), bytes.size(), level));
  out.resize(n == kNoRoom ? 0 : n);
  return out;
}

template <class Unit>
std::string Encode(const std::basic_string<Unit>& units, SimdLevel level) {
  std::string out(units.size() * 4, '\0');
  size_t n = sizeof(Unit) == 2
                 ? kx::detail::Utf16ToUtf8(reinterpret_cast<const char16_t*>(units.data()),
                                           units.size(), &out[0], out.size(), level)
                 : kx::detail::WideToUtf8(reinterpret_cast<const wchar_t*>(units.data()),
                                          units.size(), &out[0], out.size(), level);
  EXPECT_NE(n, kNoRoom);
  size_t length = sizeof(Unit) == 2
                      ? kx::detail::Utf16ToUtf8Length(
                            reinterpret_cast<const char16_t*>(units.data()), units.size(), level)
                      : kx::detail::WideToUtf8Length(
                            reinterpret_cast<const wchar_t*>(units.data()), units.size(), level);
  EXPECT_EQ(n, length);
  out.resize(n == kNoRoom ? 0 : n);
  return out;
}

// Text around a row: `offset` bytes of ASCII and Chinese before it and a
// mixed stretch after it, long enough for several SIMD windows.
struct Context {
  std::string before, after;
  std::u32string before_cps, after_cps;
};

std::vector<Context> Contexts() {
  std::vector<Context> contexts{{}};  // the row alone: its end is the end of the input
  const std::string after = "a\xE4\xB8\xAD" "bc\xE6\x96\x87 text \xE5\xAD\x97\xE7\xAC\xA6 12345678901234567890";
  const std::u32string after_cps = U"a\u4E2Dbc\u6587 text \u5B57\u7B26 12345678901234567890";
  // Offsets up to 65 put the row at every place of a 64-byte window, its
  // last two bytes and the two bytes past it included.
  for (int offset = 0; offset < 66; ++offset) {
    Context c;
    // Chinese characters (3 bytes) first, then ASCII to reach the offset.
    for (int i = 0; i + 3 <= offset && i < 18; i += 3) {
      c.before += "\xE4\xB8\xAD";
      c.before_cps += U'\u4E2D';
    }
    while (static_cast<int>(c.before.size()) < offset) {
      c.before += 'x';
      c.before_cps += U'x';
    }
    c.after = after;
    c.after_cps = after_cps;
    contexts.push_back(c);
  }
  return contexts;
}

struct DecodeRow {
  const char* comment;
  std::string input;
  std::u32string expected;  // one U+FFFD per maximal subpart of an invalid sequence
};

const std::vector<DecodeRow>& DecodeRows() {
  static const std::vector<DecodeRow> rows = {
      {"ASCII", "plain text", U"plain text"},
      {"a zero byte is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"two-byte form", "\xC3\xA9", U"\u00E9"},
      {"smallest two-byte form", "\xC2\x80", U"\u0080"},
      {"largest two-byte form", "\xDF\xBF", U"\u07FF"},
      {"smallest three-byte form", "\xE0\xA0\x80", U"\u0800"},
      {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", U"\u4E2D\u6587"},
      {"last before the surrogates", "\xED\x9F\xBF", U"\uD7FF"},
      {"first after the surrogates", "\xEE\x80\x80", U"\uE000"},
      {"U+FFFF", "\xEF\xBF\xBF", U"\uFFFF"},
      {"byte-order mark is kept", "\xEF\xBB\xBF" "a", U"\uFEFFa"},
      {"four-byte form", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"smallest four-byte form", "\xF0\x90\x80\x80", U"\U00010000"},
      {"largest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"lone continuation byte", "a\x80z", U"a\uFFFDz"},
      {"two continuation bytes: one U+FFFD each", "\x80\xBF", U"\uFFFD\uFFFD"},
      // Wine drops the bytes of a sequence cut off by the end of the input
      // (also a lead byte followed by fewer bytes than its sequence takes,
      // such as E4 7A at the end); Windows gives U+FFFD, as here.
      {"two-byte form cut off by the end", "\xC3", U"\uFFFD"},
      {"three-byte form cut off after two bytes", "\xE4\xB8", U"\uFFFD"},
      {"three-byte form cut off after one byte", "\xE4", U"\uFFFD"},
      {"four-byte form cut off after three bytes", "\xF0\x9F\x98", U"\uFFFD"},
      {"cut-off form followed by ASCII", "\xE4\xB8z", U"\uFFFDz"},
      {"cut-off form followed by a whole one", "\xE4\xB8\xE4\xB8\xAD", U"\uFFFD\u4E2D"},
      {"four-byte form broken at the fourth byte", "\xF0\x9F\x98z", U"\uFFFDz"},
      {"overlong two-byte form (C0)", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong two-byte form (C1)", "\xC1\xBF", U"\uFFFD\uFFFD"},
      // Wine gives one U+FFFD for a lead byte and an out-of-range second byte
      // together (E0 80, ED A0, F0 8F, F4 90) in the rows below; Windows and
      // the maximal-subpart rule give one for each.
      {"overlong three-byte form", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong three-byte form, top of the range", "\xE0\x9F\xBF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded high surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"encoded low surrogate", "\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80",
       U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 starts nothing", "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"FE and FF", "\xFE\xFF" "b", U"\uFFFD\uFFFDb"},
      {"lead byte followed by a lead byte", "\xC3\xC3\xA9", U"\uFFFD\u00E9"},
      {"lead byte followed by ASCII", "\xE4" "abc", U"\uFFFDabc"},
      {"mixed valid and invalid", "\xE4\xB8\xAD\xFF\xE6\x96\x87\x80", U"\u4E2D\uFFFD\u6587\uFFFD"},
  };
  return rows;
}

TEST(Utf8Decode, EveryRowOnEveryLevelAndWidth) {
  const std::vector<Context> contexts = Contexts();
  for (const DecodeRow& row : DecodeRows()) {
    for (SimdLevel level : Levels()) {
      for (size_t c = 0; c < contexts.size(); ++c) {
        const Context& ctx = contexts[c];
        const std::string input = ctx.before + row.input + ctx.after;
        const std::u32string expected = ctx.before_cps + row.expected + ctx.after_cps;
        EXPECT_EQ(Decode32(input, level), ToWide(expected))
            << row.comment << " (" << kx::detail::SimdLevelName(level) << ", context " << c << ")";
        EXPECT_EQ(Decode16(input, level), ToUtf16(expected))
            << row.comment << " (16-bit, " << kx::detail::SimdLevelName(level) << ", context "
            << c << ")";
      }
    }
  }
}

struct EncodeRow32 {
  const char* comment;
  std::wstring input;
  std::string expected;
};

// 32-bit units: one code point each; what is no code point becomes U+FFFD.
TEST(Utf8Encode, Rows32OnEveryLevel) {
  const EncodeRow32 rows[] = {
      {"ASCII", L"plain", "plain"},
      {"every length", L"a\u00E9\u4E2D\U0001F600", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"range edges", L"\u007F\u0080\u07FF\u0800\uFFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"zero unit", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {"lone high surrogate", std::wstring(1, wchar_t(0xD800)), "\xEF\xBF\xBD"},
      {"lone low surrogate", std::wstring(1, wchar_t(0xDFFF)), "\xEF\xBF\xBD"},
      {"a pair of surrogate units is two lone ones here",
       std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD"},
      {"negative value", std::wstring(1, wchar_t(-1)), "\xEF\xBF\xBD"},
      {"largest code point", std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
  };
  if (sizeof(wchar_t) != 4) GTEST_SKIP() << "32-bit wchar_t rows";
  const std::wstring before = L"\u4E2D\u6587 text and more text \u5B57";
  const std::string before8 = "\xE4\xB8\xAD\xE6\x96\x87 text and more text \xE5\xAD\x97";
  for (const EncodeRow32& row : rows) {
    for (SimdLevel level : Levels()) {
      for (size_t cut = 0; cut <= before.size(); ++cut) {
        const std::wstring prefix = before.substr(0, cut);
        const std::string prefix8 = Encode(prefix, SimdLevel::kPortable);
        const std::wstring input = prefix + row.input + before;
        EXPECT_EQ(Encode(input, level), prefix8 + row.expected + before8)
            << row.comment << " (" << kx::detail::SimdLevelName(level) << ", after " << cut
            << " units)";
      }
    }
  }
}

struct EncodeRow16 {
  const char* comment;
  std::u16string input;
  std::string expected;
};

// 16-bit units: pairs are joined, a lone surrogate becomes U+FFFD.
TEST(Utf8Encode, Rows16OnEveryLevel) {
  const EncodeRow16 rows[] = {
      {"ASCII", u"plain", "plain"},
      {"every length", u"a\u00E9\u4E2D\U0001F600", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"largest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"a", "\xEF\xBF\xBD" "a"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)) + u"a", "\xEF\xBF\xBD" "a"},
      {"high surrogate at the end", u"a" + std::u16string(1, char16_t(0xDBFF)), "a\xEF\xBF\xBD"},
      {"two high surrogates, then a low one",
       std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"low before high", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  const std::u16string before = u"\u4E2D\u6587 text and more text \u5B57";
  const std::string before8 = "\xE4\xB8\xAD\xE6\x96\x87 text and more text \xE5\xAD\x97";
  for (const EncodeRow16& row : rows) {
    for (SimdLevel level : Levels()) {
      for (size_t cut = 0; cut <= before.size(); ++cut) {
        const std::u16string prefix = before.substr(0, cut);
        const std::string prefix8 = Encode(prefix, SimdLevel::kPortable);
        // Alone (its end is the input's end) and followed by more text.
        EXPECT_EQ(Encode(prefix + row.input, level), prefix8 + row.expected)
            << row.comment << " (" << kx::detail::SimdLevelName(level) << ")";
        EXPECT_EQ(Encode(prefix + row.input + before, level), prefix8 + row.expected + before8)
            << row.comment << " (" << kx::detail::SimdLevelName(level) << ", after " << cut
            << " units)";
      }
    }
  }
}

TEST(Utf8Codec, EveryCodePointRoundTripsOnEveryLevelAndWidth) {
  std::u32string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += c;
  const std::string utf8 = Encode(ToWide(all), SimdLevel::kPortable);
  // 1, 2, 3 or 4 bytes by range.
  EXPECT_EQ(utf8.size(), 0x7Fu + 2 * (0x7FF - 0x7F) + 3 * (0xFFFF - 0x7FF - 0x800) + 4 * 0x100000);
  for (SimdLevel level : Levels()) {
    EXPECT_EQ(Encode(ToWide(all), level), utf8) << kx::detail::SimdLevelName(level);
    EXPECT_EQ(Encode(ToUtf16(all), level), utf8) << kx::detail::SimdLevelName(level);
    EXPECT_TRUE(Decode32(utf8, level) == ToWide(all)) << kx::detail::SimdLevelName(level);
    EXPECT_TRUE(Decode16(utf8, level) == ToUtf16(all)) << kx::detail::SimdLevelName(level);
  }
}

// Random text of valid and broken pieces: every level gives what the
// portable code gives, in both directions and widths.
TEST(Utf8Codec, LevelsAgreeOnRandomText) {
  std::mt19937 random(20261225);
  const std::vector<std::string> pieces = {
      "a", "text ", "0123456789abcdef", "\xC3\xA9", "\xE4\xB8\xAD", "\xE6\x96\x87\xE5\xAD\x97",
      "\xF0\x9F\x98\x80", "\x80", "\xE4\xB8", "\xED\xA0\x80", "\xE0\x80\x80", "\xC0", "\xFF",
      "\xF4\x90\x80\x80", "\xEF\xBF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", std::string(1, '\0')};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
    const std::wstring wide = Decode32(bytes, SimdLevel::kPortable);
    const std::u16string narrow = Decode16(bytes, SimdLevel::kPortable);
    const std::string back = Encode(wide, SimdLevel::kPortable);
    std::u16string units16 = narrow;
    for (int i = 0; i < 3 && !units16.empty(); ++i)  // some lone surrogates
      units16[random() % units16.size()] = static_cast<char16_t>(0xD800 + random() % 0x800);
    const std::string back16 = Encode(units16, SimdLevel::kPortable);
    const size_t starts = kx::detail::Utf8CharacterStarts(bytes.data(), bytes.size(),
                                                          SimdLevel::kPortable);
    for (SimdLevel level : Levels()) {
      ASSERT_EQ(kx::detail::Utf8CharacterStarts(bytes.data(), bytes.size(), level), starts)
          << kx::detail::SimdLevelName(level);
      ASSERT_EQ(Decode32(bytes, level), wide) << kx::detail::SimdLevelName(level);
      ASSERT_EQ(Decode16(bytes, level), narrow) << kx::detail::SimdLevelName(level);
      ASSERT_EQ(Encode(wide, level), back) << kx::detail::SimdLevelName(level);
      ASSERT_EQ(Encode(units16, level), back16) << kx::detail::SimdLevelName(level);
    }
  }
}

// A full output: every character that fits is written, none is cut (a
// surrogate pair stays whole), and the units after it are untouched.
TEST(Utf8Codec, ShortOutputKeepsWholeCharacters) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "abcdefgh \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
  for (SimdLevel level : Levels()) {
    const std::u16string full = Decode16(text, level);
    for (size_t capacity = 1; capacity < full.size(); ++capacity) {
      std::u16string out(full.size(), u'#');
      ASSERT_EQ(kx::detail::Utf8ToUtf16(text.data(), text.size(), &out[0], capacity, level),
                kNoRoom);
      size_t written = out.find(u'#');
      ASSERT_LE(written, capacity);
      ASSERT_GE(written + 1, capacity) << "at most the second unit of a pair is left out";
      EXPECT_EQ(out.substr(0, written), full.substr(0, written));
      EXPECT_NE(out[written - 1], char16_t(0xD83D)) << "a pair is never cut";
    }
    const std::string utf8 = Encode(full, level);
    for (size_t capacity = 1; capacity < utf8.size(); ++capacity) {
      std::string out(utf8.size(), '#');
      ASSERT_EQ(kx::detail::Utf16ToUtf8(full.data(), full.size(), &out[0], capacity, level),
                kNoRoom);
      size_t written = out.find('#');
      ASSERT_LE(written, capacity);
      EXPECT_EQ(out.substr(0, written), utf8.substr(0, written));
      EXPECT_LT(capacity - written, 4u) << "only a character that does not fit is left out";
    }
  }
}

// The ASCII front of a wide text, wherever the first other unit stands
// relative to the 16-unit SIMD blocks.
TEST(Utf8Codec, AsciiPrefixStopsAtTheFirstOtherUnit) {
  const wchar_t others[] = {0x80, 0x4E2D, wchar_t(-1), 0xD800};
  for (SimdLevel level : Levels()) {
    // Places at the edges of 16- and 64-unit steps.
    for (size_t at : {0, 1, 15, 16, 17, 31, 40, 63, 64, 65, 79, 127, 128, 140}) {
      for (wchar_t other : others) {
        std::wstring text(150, L'a');
        text[at] = other;
        std::string out(text.size(), '#');
        EXPECT_EQ(kx::detail::WideAsciiPrefixToUtf8(text.data(), text.size(), &out[0], level), at)
            << kx::detail::SimdLevelName(level) << " at " << at;
        EXPECT_EQ(out.substr(0, at), std::string(at, 'a'));
        EXPECT_EQ(out[at], '#') << "nothing is written past the ASCII front";
      }
    }
    const std::wstring ascii(201, L'z');
    std::string out(ascii.size(), '#');
    EXPECT_EQ(kx::detail::WideAsciiPrefixToUtf8(ascii.data(), ascii.size(), &out[0], level),
              ascii.size());
    EXPECT_EQ(out, std::string(201, 'z'));
  }
}

TEST(Utf16Bytes, DecodesBothByteOrders) {
  struct Row {
    const char* comment;
    std::string bytes;
    bool big_endian, stop_at_zero;
    std::u32string expected;
    bool stopped = false;
  } rows[] = {
      {"little-endian", std::string("a\0\x2D\x4E", 4), false, false, U"a\u4E2D"},
      {"big-endian", std::string("\0a\x4E\x2D", 4), true, false, U"a\u4E2D"},
      {"pair joined", std::string("\x3D\xD8\x00\xDE", 4), false, false, U"\U0001F600"},
      {"pair joined, big-endian", std::string("\xD8\x3D\xDE\x00", 4), true, false,
       U"\U0001F600"},
      {"lone high surrogate at the end", std::string("a\0\x3D\xD8", 4), false, false,
       U"a\uFFFD"},
      {"lone high surrogate before ASCII", std::string("\x3D\xD8" "a\0", 4), false, false,
       U"\uFFFDa"},
      {"lone low surrogate", std::string("\x00\xDE" "a\0", 4), false, false, U"\uFFFDa"},
      {"zero unit kept", std::string("a\0\0\0b\0", 6), false, false, std::u32string(U"a\0b", 3)},
      {"zero unit ends the text", std::string("a\0\0\0b\0", 6), false, true, U"a", true},
  };
  for (const Row& row : rows) {
    std::wstring out(row.bytes.size() / 2, L'#');
    bool stopped = !row.stopped;
    size_t n = kx::detail::Utf16BytesToWide(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                                            row.bytes.size() / 2, row.big_endian,
                                            row.stop_at_zero, &out[0], &stopped);
    out.resize(n);
    EXPECT_EQ(stopped, row.stopped) << row.comment;
    if (sizeof(wchar_t) == 4)
      EXPECT_EQ(out, ToWide(row.expected)) << row.comment;
    else
      EXPECT_EQ(std::u16string(out.begin(), out.end()), ToUtf16(row.expected)) << row.comment;
  }
}

// One code point: AppendUtf8 replaces what is no character, AppendUtf8Form
// (JSON escapes) keeps a surrogate's bit pattern and drops what is too large.
TEST(Utf8Codec, AppendOneCodePoint) {
  struct Row {
    uint32_t cp;
    const char* checked;
    const char* form;
  } rows[] = {
      {0x41, "A", "A"},
      {0xE9, "\xC3\xA9", "\xC3\xA9"},
      {0x4E2D, "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {0x1F600, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD", "\xED\xA0\x80"},  // a surrogate
      {0xDFFF, "\xEF\xBF\xBD", "\xED\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD", ""},            // beyond the code space
  };
  for (const Row& row : rows) {
    std::string checked = "x", form = "x";
    kx::detail::AppendUtf8(row.cp, &checked);
    kx::detail::AppendUtf8Form(row.cp, &form);
    EXPECT_EQ(checked, std::string("x") + row.checked) << std::hex << row.cp;
    EXPECT_EQ(form, std::string("x") + row.form) << std::hex << row.cp;
  }
}

}  // namespace
