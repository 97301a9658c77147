// MultiByteToWideChar and WideCharToMultiByte for the legacy code pages, held
// against what Windows gives: the documented private-use layouts of the
// double-byte code pages, best-fit encodings, default characters and invalid
// pairs as listed rows, and Python's codecs for the characters both share.
// Rows whose result depends on the width of wchar_t say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "conformance.h"
#include "conformance_files.h"
#include "conformance_rows.h"
#ifdef _WIN32
#include "support/wine_paths.h"
#else
#include "support/python_peer.h"
#endif

namespace {

using conformance::RowCheck;

#ifdef _WIN32
// The ANSI code page of a Windows process is the system's (936 under the
// suite's Wine prefix); a test that needs another one is skipped there.
bool UseAnsiCodePage(UINT cp) { return GetACP() == cp; }

// Under Wine, Debian's Python runs as a Linux program. Wine cannot wait for
// it, so the script's output travels through a file named by its first
// argument, which the script renames into place when it is complete. False
// when Python cannot run (on Windows itself) or gives nothing in two minutes.
bool RunPythonPeer(const std::string& script, std::string* output) {
  conformance::ScratchDir dir;
  dir.WriteBytes("peer.py", script);
  std::string script_path = kxtest::WineUnixPath(dir.Path("peer.py"));
  std::string out_path = kxtest::WineUnixPath(dir.Path("out.txt"));
  if (script_path.empty() || out_path.empty()) return false;
  std::wstring command = L"Z:\\usr\\bin\\python3 \"" +
                         std::wstring(script_path.begin(), script_path.end()) + L"\" \"" +
                         std::wstring(out_path.begin(), out_path.end()) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 120000 && !dir.Exists("out.txt"); waited += 50) Sleep(50);
  *output = dir.ReadBytes("out.txt");
  return *output != "<missing>" && !output->empty();
}
#else
bool UseAnsiCodePage(UINT cp) { return KxSetAnsiCodePage(cp) != FALSE; }
bool RunPythonPeer(const std::string& script, std::string* output) {
  return kxtest::RunPython(script, "", output) == 0;
}
#endif

std::wstring Decode(UINT cp, const std::string& bytes) {
  wchar_t out[64];
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out, 64);
  return std::wstring(out, n > 0 ? static_cast<size_t>(n) : 0);
}

struct Encoded {
  std::string bytes;
  BOOL used_default;
};

Encoded Encode(UINT cp, const std::wstring& text, const char* default_char = nullptr) {
  char out[64];
  BOOL used = 2;  // neither TRUE nor FALSE: the call must set it
  int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out, 64,
                              default_char, &used);
  return {std::string(out, n > 0 ? static_cast<size_t>(n) : 0), used};
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof(buf), "%02X", c);
    out += buf;
  }
  return out;
}

std::string Hex(const std::wstring& text) {
  std::string out;
  char buf[12];
  for (wchar_t c : text) {
    std::snprintf(buf, sizeof(buf), "U+%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// ---- listed rows ------------------------------------------------------------

struct DecodeRow {
  UINT cp;
  std::string bytes;
  std::wstring expected;
  const char* comment;
  const char* wine_deviation = nullptr;
};

TEST(CodePageDecode, PrivateUseInvalidPairsAndEachFamily) {
  const DecodeRow rows[] = {
      {936, "\x80", L"\x20AC", "euro sign"},
      {936, "\xFF", L"\xF8F5", "the last byte maps to the private-use area"},
      {936, "\xAA\xA1", L"\xE000", "first user-defined area, first position"},
      {936, "\xAF\xFE", L"\xE233", "first user-defined area, last position"},
      {936, "\xF8\xA1", L"\xE234", "second user-defined area"},
      {936, "\xFE\xFE", L"\xE4C5", "second user-defined area, last position"},
      {936, "\xA1\x40", L"\xE4C6", "third user-defined area"},
      {936, "\xA7\xA0", L"\xE765", "third user-defined area, last position"},
      {936, "\xA2\xAB", L"\xE766", "unassigned position of a symbol row"},
      {936, "\xA6\xD9", L"\xE78D", "unassigned position of the Greek row"},
      {936, "\xFE\x50", L"\xE815", "unassigned position of the last row"},
      {936, "\xFE\xA0", L"\xE864", "the last of those positions"},
      {936, "\xD6\xD0", L"\x4E2D", "an ordinary character"},
      {936, "\x81\x7F", L"?", "invalid trail byte: one default character, trail consumed"},
      {936, "\x81 a", L"?a", "a space as trail byte is consumed too"},
      {936, std::string("\x81\0a", 3), std::wstring(L"?\0a", 3), "a NUL trail byte is kept"},
      {936, "a\x81", L"a?", "a lead byte at the end"},
      {950, "\x80", L"\x0080", "byte 80 stands for itself"},
      {950, "\xFF", L"\xF8F8", "the last byte maps to the private-use area"},
      {950, "\xFA\x40", L"\xE000", "user-defined area FA40-FEFE"},
      {950, "\xFE\xFE", L"\xE310", "its last position"},
      {950, "\x8E\x40", L"\xE311", "user-defined area 8E40-A0FE"},
      {950, "\x81\x40", L"\xEEB8", "user-defined area 8140-8DFE"},
      {950, "\xC6\xA1", L"\xF6B1", "user-defined area C6A1-C8FE"},
      {950, "\xC8\xFE", L"\xF848", "its last position"},
      {950, "\xF9\xF9", L"\x2550", "box drawing at the end of the table"},
      {950, "\xA1\x20", L"?", "invalid trail byte"},
      {932, "\x80", L"\x0080", "byte 80 stands for itself"},
      {932, "\xA0", L"\xF8F0", "byte A0 maps to the private-use area"},
      {932, "\xFD\xFE\xFF", L"\xF8F1\xF8F2\xF8F3", "so do FD, FE and FF"},
      {932, "\xF0\x40", L"\xE000", "user-defined area F040-F9FC"},
      {932, "\xF9\xFC", L"\xE757", "its last position"},
      {932, "\x81\x45", L"\x30FB", "the katakana middle dot itself"},
      {932, "\x81\x20", L"\x30FB", "invalid pair: the default character is U+30FB"},
      {932, "\x81", L"\x30FB", "a lead byte at the end"},
      {949, "\x80", L"\x0080", "byte 80 stands for itself"},
      {949, "\xFF", L"\xF8F7", "the last byte maps to the private-use area"},
      {949, "\xC9\xA1", L"\xE000", "user-defined area C9A1-C9FE"},
      {949, "\xFE\xA1", L"\xE05E", "user-defined area FEA1-FEFE"},
      {949, "\xB0\x20", L"?", "invalid trail byte"},
      {437, "\x80\xB0", L"\x00C7\x2591", "DOS Latin US"},
      {37, "\xC1\x40", L"A ", "EBCDIC: letters and space lie elsewhere than in ASCII"},
      {1251, "\xC0", L"\x0410", "Cyrillic"},
      {28591, "\x80", L"\x0080", "ISO 8859-1"},
      {10000, "\x80", L"\x00C4", "Mac Roman"},
      {874, "\xA1", L"\x0E01", "Thai"},
      {20127, "\x80\xC1", std::wstring(L"\0A", 2), "US-ASCII drops the high bit"},
      {1361, "\x88\x61", L"\xAC00", "Johab"},
      {20932, "\xB0\xA1", L"\x4E9C", "JIS X 0208 pairs of EUC-JP"},
      {1252, "\x80", L"\x20AC", "euro sign"},
      {1252, "\x81\x8D\x8F\x90\x9D", L"\x0081\x008D\x008F\x0090\x009D",
       "bytes without a character stand for the control characters"},
  };
  for (const DecodeRow& row : rows) {
    std::string what = "characters of " + std::to_string(row.cp) + " " + Hex(row.bytes);
    RowCheck(row.comment, row.wine_deviation)
        .Expect(what.c_str(), Hex(row.expected), Hex(Decode(row.cp, row.bytes)));
  }
}

struct EncodeRow {
  UINT cp;
  std::wstring text;
  const char* default_char;
  std::string expected;
  BOOL used_default;
  const char* comment;
  const char* wine_deviation = nullptr;
};

TEST(CodePageEncode, BestFitDefaultCharactersAndEachFamily) {
  const EncodeRow rows[] = {
      {936, L"\x00A2", nullptr, "\xA1\xE9", FALSE, "best fit: cent sign"},
      {936, L"\x00A5", nullptr, "\xA3\xA4", FALSE, "best fit: yen sign"},
      {936, L"\x00B2", nullptr, "2", FALSE, "best fit: superscript two"},
      {936, L"\x20AC", nullptr, "\x80", FALSE, "euro sign"},
      {936, L"\xE000", nullptr, "\xAA\xA1", FALSE, "user-defined character"},
      {936, L"\xF8F5", nullptr, "\xFF", FALSE, "private-use single byte"},
      {936, L"\x0E01", nullptr, "?", TRUE, "no encoding"},
      {936, L"a\x0E01", "\xA1\xA1", "a\xA1\xA1", TRUE, "a two-byte default character"},
      // One code point on Linux, a surrogate pair on Windows: two default characters.
      {936, L"\U0001F600", nullptr, "??", TRUE, "supplementary character"},
      {936, L"\U0001F600", "\xA1\xA1", "\xA1\xA1\xA1\xA1", TRUE, "twice a two-byte default"},
      {1252, L"\x0100", nullptr, "A", FALSE, "best fit: A with macron"},
      {1252, L"\xFF01", nullptr, "!", FALSE, "best fit: fullwidth exclamation mark"},
      {1252, L"\x2212", nullptr, "-", FALSE, "best fit: minus sign"},
      {1252, L"\x0081\x009D", nullptr, "\x81\x9D", FALSE, "control characters"},
      {1252, L"\x4E2D", nullptr, "?", TRUE, "no encoding"},
      {1252, L"\x4E2D", "*", "*", TRUE, "the caller's default character"},
      {1252, L"\U0001F600", nullptr, "??", TRUE, "supplementary character"},
      {932, L"\x30FB", nullptr, "\x81\x45", FALSE, "katakana middle dot"},
      {932, L"\xE000", nullptr, "\xF0\x40", FALSE, "user-defined character"},
      {932, L"\x2170", nullptr, "\xFA\x40", FALSE, "small roman numeral: the IBM extension row"},
      {932, L"\x00A5", nullptr, "\x5C", FALSE, "best fit: yen sign"},
      {932, L"\x2212", nullptr, "?", TRUE, "minus sign has no encoding"},
      {950, L"\xE000", nullptr, "\xFA\x40", FALSE, "user-defined character"},
      {950, L"\x0401", nullptr, "?", TRUE, "Cyrillic has no encoding"},
      {949, L"\xE000", nullptr, "\xC9\xA1", FALSE, "user-defined character"},
      {37, L"A", nullptr, "\xC1", FALSE, "EBCDIC letter"},
      {437, L"\x00E9", nullptr, "\x82", FALSE, "DOS Latin US"},
      {20127, L"\x00E9", nullptr, "e", FALSE, "best fit in US-ASCII"},
  };
  for (const EncodeRow& row : rows) {
    Encoded got = Encode(row.cp, row.text, row.default_char);
    std::string what = std::to_string(row.cp) + " " + Hex(row.text);
    RowCheck(row.comment, row.wine_deviation)
        .Expect(("bytes of " + what).c_str(), Hex(row.expected), Hex(got.bytes))
        .Expect(("used_default of " + what).c_str(), row.used_default, got.used_default);
  }
}

// The code pages on offer: Windows' table code pages, GB18030 and UTF-8.
TEST(CodePageSet, IsValidCodePage) {
  const struct {
    UINT cp;
    BOOL valid;
    const char* comment;
    const char* wine_deviation;
  } rows[] = {
      {936, TRUE, "GBK", nullptr},
      {37, TRUE, "EBCDIC", nullptr},
      {20127, TRUE, "US-ASCII", nullptr},
      {65001, TRUE, "UTF-8", nullptr},
      {54936, TRUE, "GB18030", "Wine 8 does not convert GB18030, which Windows does by algorithm"},
      {20936, TRUE, "GB2312", "Wine 8 has no table for 20936"},
      {1125, FALSE, "a DOS code page that Windows does not have", nullptr},
      {12345, FALSE, "no code page", nullptr},
  };
  for (const auto& row : rows) {
    RowCheck(row.comment, row.wine_deviation)
        .Expect(("IsValidCodePage(" + std::to_string(row.cp) + ")").c_str(), row.valid,
                IsValidCodePage(row.cp));
  }
}

// Two default characters need room for both.
TEST(CodePageEncode, SupplementaryCharacterInAShortBuffer) {
  char out[4] = {'x', 'x', 'x', 'x'};
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"\U0001F600", -1, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"\U0001F600", -1, out, 3, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(out, 3), std::string("??\0", 3));
}

// ASCII runs are copied without the table: the room still counts, also when
// it ends inside a run or right before a character of the table.
TEST(CodePageEncode, AsciiRunsAndTheRoomOfTheBuffer) {
  struct Row {
    const wchar_t* text;
    int needed;            // the answer of the size query
    int room;
    int result;            // 0: the buffer was too small
    const char* expected;  // the bytes written when result > 0
    const char* what;
  } rows[] = {
      {L"abc", 4, 4, 4, "abc", "the run and its terminator fit exactly"},
      {L"abc", 4, 3, 0, nullptr, "the terminator has no room"},
      {L"abcdef", 7, 2, 0, nullptr, "the room ends inside the run"},
      {L"ab\x4E2D", 5, 5, 5, "ab\xD6\xD0", "a run, then a character of the table"},
      {L"ab\x4E2D", 5, 3, 0, nullptr, "the room ends inside the character after the run"},
      {L"\x4E2D" L"ab\x6587" L"c", 8, 8, 8, "\xD6\xD0" "ab\xCE\xC4" "c",
       "runs between characters of the table"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WideCharToMultiByte(936, 0, row.text, -1, nullptr, 0, nullptr, nullptr), row.needed);
    char out[16] = {};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(936, 0, row.text, -1, out, row.room, nullptr, nullptr),
              row.result);
    if (row.result > 0)
      EXPECT_EQ(std::string(out), row.expected);
    else
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
}

// ---- whole tables against the documented layout and Python's codecs --------

// What a code page holds beyond what Python's codec knows: its lead bytes, its
// default character and its user-defined areas, which Windows maps to
// consecutive private-use code points row by row.
struct Trails {
  unsigned first, last;
};

struct UserArea {
  unsigned first_lead, last_lead;
  std::vector<Trails> trails;
  unsigned first_code_point;
};

struct CodePageLayout {
  UINT cp;
  const char* codec;
  std::vector<Trails> leads;
  wchar_t default_char;
  std::vector<UserArea> user_areas;
  std::map<unsigned, wchar_t> single_bytes;  // bytes Python's codec has no character for
  // 936 maps the remaining valid positions, in ascending order, to the
  // private-use code points from this one on (0: none).
  unsigned further_positions_from;
  std::vector<Trails> valid_trails;
};

bool In(const std::vector<Trails>& ranges, unsigned b) {
  for (const Trails& r : ranges)
    if (b >= r.first && b <= r.last) return true;
  return false;
}

// The private-use code point of a pair in a user-defined area, or 0.
unsigned UserAreaCodePoint(const CodePageLayout& layout, unsigned lead, unsigned trail) {
  for (const UserArea& area : layout.user_areas) {
    if (lead < area.first_lead || lead > area.last_lead || !In(area.trails, trail)) continue;
    unsigned per_row = 0, index = 0;
    for (const Trails& t : area.trails) {
      if (trail > t.last)
        index += t.last - t.first + 1;
      else if (trail >= t.first)
        index += trail - t.first;
      per_row += t.last - t.first + 1;
    }
    return area.first_code_point + (lead - area.first_lead) * per_row + index;
  }
  return 0;
}

const std::vector<CodePageLayout>& Layouts() {
  static const std::vector<CodePageLayout> layouts = {
      {936,
       "cp936",
       {{0x81, 0xFE}},
       L'?',
       {{0xAA, 0xAF, {{0xA1, 0xFE}}, 0xE000},
        {0xF8, 0xFE, {{0xA1, 0xFE}}, 0xE234},
        {0xA1, 0xA7, {{0x40, 0x7E}, {0x80, 0xA0}}, 0xE4C6}},
       {{0x80, 0x20AC}, {0xFF, 0xF8F5}},
       0xE766,
       {{0x40, 0x7E}, {0x80, 0xFE}}},
      {950,
       "cp950",
       {{0x81, 0xFE}},
       L'?',
       {{0xFA, 0xFE, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xE000},
        {0x8E, 0xA0, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xE311},
        {0x81, 0x8D, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xEEB8},
        {0xC6, 0xC6, {{0xA1, 0xFE}}, 0xF6B1},
        {0xC7, 0xC8, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xF70F}},
       {{0x80, 0x80}, {0xFF, 0xF8F8}},
       0,
       {}},
      {932,
       "cp932",
       {{0x81, 0x9F}, {0xE0, 0xFC}},
       0x30FB,
       {{0xF0, 0xF9, {{0x40, 0x7E}, {0x80, 0xFC}}, 0xE000}},
       {{0x80, 0x80}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}},
       0,
       {}},
      {949,
       "cp949",
       {{0x81, 0xFE}},
       L'?',
       {{0xC9, 0xC9, {{0xA1, 0xFE}}, 0xE000}, {0xFE, 0xFE, {{0xA1, 0xFE}}, 0xE05E}},
       {{0x80, 0x80}, {0xFF, 0xF8F7}},
       0,
       {}},
      {1252,
       "cp1252",
       {},
       L'?',
       {},
       {{0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D}},
       0,
       {}},
  };
  return layouts;
}

// Python's decoding of every single byte from 80 and every pair after a lead
// byte, for the layouts' codecs; empty when Python cannot run.
const std::map<std::string, std::string>& PythonTables() {
  static const std::map<std::string, std::string> tables = [] {
    std::map<std::string, std::string> result;
    std::string program = R"PY(
import sys
out = []
def table(codec, leads):
    for a in range(0x80, 0x100):
        seqs = [bytes([a])] + ([bytes([a, b]) for b in range(1, 0x100)] if a in leads else [])
        for s in seqs:
            try:
                t = s.decode(codec)
                out.append('%s D %s %s' % (codec, s.hex(), ' '.join('%x' % ord(c) for c in t)))
            except UnicodeDecodeError:
                pass
)PY";
    for (const CodePageLayout& layout : Layouts()) {
      program += "table('" + std::string(layout.codec) + "', {";
      for (const Trails& r : layout.leads)
        program += "*range(" + std::to_string(r.first) + ", " + std::to_string(r.last + 1) + "),";
      program += "})\n";
    }
    // The output goes to the file named by the first argument, if any.
    program +=
        "text = '\\n'.join(out)\n"
        "if len(sys.argv) > 1:\n"
        "    open(sys.argv[1] + '.part', 'w').write(text)\n"
        "    __import__('os').rename(sys.argv[1] + '.part', sys.argv[1])\n"
        "else: sys.stdout.write(text)\n";
    std::string output;
    if (!RunPythonPeer(program, &output)) return result;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
      size_t a = line.find(' '), b = line.find(' ', a + 3);
      std::string key = line.substr(0, b);  // codec, kind and bytes or code point
      result[key] = b == std::string::npos ? "" : line.substr(b + 1);
    }
    return result;
  }();
  return tables;
}

std::string HexKey(const std::string& bytes) {
  std::string hex = Hex(bytes);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// What Windows decodes each single byte and each pair to: Python's character
// where Python's codec has one, the layout for the rest. A default character
// from an invalid pair is marked so that it is not taken as an encoding.
struct Expected {
  wchar_t ch;
  bool is_default;
};

std::map<std::string, Expected> ExpectedDecoding(const CodePageLayout& layout,
                                                 const std::map<std::string, std::string>& py) {
  std::map<std::string, Expected> result;
  const std::string prefix = std::string(layout.codec) + " D ";
  auto python = [&](const std::string& bytes, wchar_t* ch) {
    auto it = py.find(prefix + HexKey(bytes));
    if (it == py.end() || it->second.find(' ') != std::string::npos) return false;
    *ch = static_cast<wchar_t>(std::stoul(it->second, nullptr, 16));
    return true;
  };
  for (unsigned a = 0; a < 0x80; ++a)
    result[std::string(1, static_cast<char>(a))] = {wchar_t(a), false};
  unsigned further = layout.further_positions_from;
  for (unsigned a = 0x80; a < 0x100; ++a) {
    std::string single(1, static_cast<char>(a));
    wchar_t ch;
    if (In(layout.leads, a)) {
      result[single] = {layout.default_char, true};
      for (unsigned b = 1; b < 0x100; ++b) {
        std::string pair = single + static_cast<char>(b);
        if (unsigned pua = UserAreaCodePoint(layout, a, b)) {
          result[pair] = {static_cast<wchar_t>(pua), false};
        } else if (python(pair, &ch)) {
          result[pair] = {ch, false};
        } else if (further && In(layout.valid_trails, b)) {
          result[pair] = {static_cast<wchar_t>(further++), false};
        } else {
          result[pair] = {layout.default_char, true};
        }
      }
    } else if (layout.single_bytes.count(a)) {
      result[single] = {layout.single_bytes.at(a), false};
    } else if (python(single, &ch)) {
      result[single] = {ch, false};
    } else {
      ADD_FAILURE() << layout.cp << ": the layout lacks byte " << Hex(single);
    }
  }
  return result;
}

// Names the code page when a row fails.
void PrintTo(const CodePageLayout& layout, std::ostream* os) { *os << "code page " << layout.cp; }

class WholeCodePage : public ::testing::TestWithParam<CodePageLayout> {};

// Every single byte and every pair decodes as the layout and Python's codec
// say, consuming both bytes of a pair.
TEST_P(WholeCodePage, EverySequenceDecodesAsWindows) {
  const CodePageLayout& layout = GetParam();
  const auto& py = PythonTables();
  if (py.empty()) GTEST_SKIP() << "Python cannot run here";
  std::vector<std::string> mismatches;
  for (const auto& entry : ExpectedDecoding(layout, py)) {
    std::wstring got = Decode(layout.cp, entry.first);
    if (got != std::wstring(1, entry.second.ch))
      mismatches.push_back(Hex(entry.first) + " -> " + Hex(got) + "expected " +
                           Hex(std::wstring(1, entry.second.ch)));
  }
  EXPECT_TRUE(mismatches.empty()) << layout.cp << ": " << mismatches.size()
                                  << " mismatches, first: " << mismatches.front();
}

// Every BMP code point encodes to a sequence that decodes to it where there is
// one (Python's choice or another of the same character), and otherwise to a
// best-fit character of the code page or to the default character, which sets
// *used_default.
TEST_P(WholeCodePage, EveryCodePointEncodesAsWindows) {
  const CodePageLayout& layout = GetParam();
  const auto& py = PythonTables();
  if (py.empty()) GTEST_SKIP() << "Python cannot run here";
  std::map<std::string, Expected> decoding = ExpectedDecoding(layout, py);
  std::map<wchar_t, std::vector<std::string>> encodings;
  for (const auto& entry : decoding)
    if (!entry.second.is_default) encodings[entry.second.ch].push_back(entry.first);
  std::vector<std::string> mismatches;
  for (unsigned c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    Encoded got = Encode(layout.cp, std::wstring(1, static_cast<wchar_t>(c)));
    auto own = encodings.find(static_cast<wchar_t>(c));
    auto decoded = decoding.find(got.bytes);
    bool ok;
    if (own != encodings.end()) {
      ok = !got.used_default &&
           std::find(own->second.begin(), own->second.end(), got.bytes) != own->second.end();
    } else if (got.bytes == "?") {
      ok = got.used_default == TRUE;
    } else {
      ok = !got.used_default && decoded != decoding.end() && !decoded->second.is_default;
    }
    if (!ok) {
      char cp[16];
      std::snprintf(cp, sizeof(cp), "U+%04X", c);
      mismatches.push_back(std::string(cp) + " -> " + Hex(got.bytes));
    }
  }
  EXPECT_TRUE(mismatches.empty()) << layout.cp << ": " << mismatches.size()
                                  << " mismatches, first: " << mismatches.front();
}

// ---- the ANSI code page round trip ----------------------------------------

// Text that arrives in one encoding and is read as ANSI text, then written
// back (the UTF-8 text download decodes each chunk from the ANSI code page)
// comes back byte for byte wherever Windows maps every unit both ways.
class AnsiRoundTrip : public ::testing::TestWithParam<UINT> {
 protected:
  void SetUp() override {
    saved_ = GetACP();
    if (!UseAnsiCodePage(GetParam())) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  }
  void TearDown() override { UseAnsiCodePage(saved_); }

  static std::string RoundTrip(const std::string& bytes) {
    int n = static_cast<int>(bytes.size());
    int wn = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(wn > 0 ? wn : 1));
    wn = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, wide.data(), wn);
    int bn = WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<size_t>(bn > 0 ? bn : 0), '\0');
    if (bn > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, &back[0], bn, nullptr, nullptr);
    return back;
  }

  UINT saved_ = 0;
};

// Every single byte, and in 936 every lead byte with every valid trail byte.
TEST_P(AnsiRoundTrip, EveryCharacterOfTheCodePage) {
  std::string all;
  for (unsigned a = 0; a < 0x100; ++a) {
    bool lead = GetParam() == 936 && a >= 0x81 && a <= 0xFE;
    if (!lead) {
      all += static_cast<char>(a);
      continue;
    }
    for (unsigned b = 0x40; b <= 0xFE; ++b)
      if (b != 0x7F) all += {static_cast<char>(a), static_cast<char>(b)};
  }
  std::string back = RoundTrip(all);
  ASSERT_EQ(back.size(), all.size());
  size_t first = std::mismatch(all.begin(), all.end(), back.begin()).first - all.begin();
  EXPECT_EQ(first, all.size()) << "first difference at byte " << first;
}

// A Chinese UTF-8 page read as ANSI text: its bytes pair up as valid
// characters in 936 and are one character each in 1252. (In 936 a text whose
// last byte is left without its pair, say after a byte 80 that stands alone,
// loses that byte, as on Windows.)
TEST_P(AnsiRoundTrip, ChineseUtf8Page) {
  const std::string page =
      "\xE7\x94\xA8\xE6\x88\xB7\xE8\x87\xAA\xE5\xAE\x9A\xE4\xB9\x89\xE5\xAD\x97"  // 用户自定义字
      "\xE7\xAC\xA6\xEF\xBC\x8C\xE6\xA0\x87\xE7\x82\xB9\xE5\x92\x8C\xE7\x9A\x84"  // 符，标点和的
      "\xE4\xB8\xAD\xE6\x96\x87\xE7\xBD\x91\xE9\xA1\xB5\xEF\xBC\x8C\xE5\x8E\x9F"  // 中文网页，原
      "\xE6\xA0\xB7\xE8\xBF\x94\xE5\x9B\x9E\xEF\xBC\x81";                         // 样返回！
  EXPECT_EQ(Hex(RoundTrip(page)), Hex(page));
}

INSTANTIATE_TEST_SUITE_P(CodePages, AnsiRoundTrip, ::testing::Values(936u, 1252u),
                         [](const ::testing::TestParamInfo<UINT>& info) {
                           return "cp" + std::to_string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(CodePages, WholeCodePage, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<CodePageLayout>& info) {
                           return "cp" + std::to_string(info.param.cp);
                         });

}  // namespace
