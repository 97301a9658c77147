// The library's Json classes against an independent implementation: the
// report program json_twin (built on the library) and json_oracle (the same
// source built on the installed jsoncpp 1.9.5, without the library) run over
// the same documents, and their reports must agree except for the listed
// differences, each of which comes from the 0.5 behaviour the library keeps.
// The twin is a program of this system (a Windows program in the Windows
// build); the oracle is a Linux program on both, run as a peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_program.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------ expected differences

enum Difference {
  kRealFormat,
  kWideInteger,
  kHighBytes,
  kControlEscapeCase,
  kEmbeddedNul,
  kCommentLayout,
  kDeepNesting,
  kConversions,
  kOpenCommentAtEnd,
  kLoneMinus,
};

// One row per accepted difference. The id is what the Explain functions and CompareDocument
// record, and the reason is the text the test prints, both for a difference that was seen and for
// one that never was.
struct ExpectedDifference {
  Difference id;
  const char* reason;
};

// The test at the end fails for a row whose id no document triggered, so a new row needs a
// document that shows it, and removing a document can leave a row unproved. An id recorded without
// a row prints as "?".
const ExpectedDifference kExpected[] = {
    {kRealFormat,
     "reals are written as \"%#.16g\" with trailing zeros trimmed to one (\"0.10\", \"1.0\"); "
     "1.9.5 writes \"%.17g\""},
    {kWideInteger,
     "integers at or beyond the 32-bit limits are read as reals, as the 32-bit value model does; "
     "1.9.5 keeps them as 64-bit integers"},
    {kHighBytes,
     "bytes from 0x80 up are written unchanged; 1.9.5's writers escape them as \\u (and replace "
     "bytes that are not UTF-8)"},
    {kControlEscapeCase,
     "control characters are written as upper-case \\u001F; 1.9.5 writes "
     "lower case"},
    {kEmbeddedNul,
     "texts are zero-terminated, so a \\u0000 ends a string or a member name; 1.9.5 keeps the "
     "bytes after it"},
    {kCommentLayout,
     "the styled writer puts a comment before a value at the start of its line, unindented, with "
     "its line break; 1.9.5 indents it and drops the trailing line break"},
    {kDeepNesting,
     "beyond 1000 nested levels the reader reports a parse error; 1.9.5 throws at its stack "
     "limit"},
    {kConversions,
     "conversions that do not apply throw with the texts of the 32-bit model (\"Type is not "
     "convertible to int\", ...), asString() of a number throws and asBool() of a text or a "
     "container answers; 1.9.5 has other texts and rules there"},
    {kOpenCommentAtEnd,
     "a \"/*\" comment without its \"*/\" is an error at the comment's start, also when the "
     "document ends in '/'; 1.9.5 takes that last '/' as the end of the comment and reports the "
     "error after it"},
    {kLoneMinus,
     "a '-' without digits is an error (\"'-' is not a number.\"); 1.9.5 reads it as 0"},
};

// The document ends inside a "/*" comment, on a '/'.
bool EndsInOpenCommentOnSlash(const std::string& text) {
  size_t open = text.rfind("/*");
  return !text.empty() && text.back() == '/' && open != std::string::npos &&
         text.find("*/", open + 2) == std::string::npos;
}

const char* ReasonOf(Difference id) {
  for (const ExpectedDifference& e : kExpected)
    if (e.id == id) return e.reason;
  return "?";
}

// ------------------------------------------------------------------ reports

using Sections = std::map<std::string, std::string>;
using Reports = std::map<std::string, Sections>;

// Reads the "== file" / "section length\nbytes\n" report of the programs.
Reports ParseReports(const std::string& data) {
  Reports reports;
  // Points into `reports` while further files are added; that holds because std::map does not move
  // its elements on insertion. A "== " line must come before the first section, since sections are
  // stored through this pointer.
  Sections* current = nullptr;
  size_t i = 0;
  while (i < data.size()) {
    size_t eol = data.find('\n', i);
    if (eol == std::string::npos) break;
    std::string line = data.substr(i, eol - i);
    if (line.compare(0, 3, "== ") == 0) {
      current = &reports[line.substr(3)];
      i = eol + 1;
      continue;
    }
    // The length follows the last space, so a section name may itself contain spaces.
    size_t space = line.rfind(' ');
    size_t length = std::stoul(line.substr(space + 1));
    (*current)[line.substr(0, space)] = data.substr(eol + 1, length);
    // Skips the header's line break, the body and the line break after it. For "fast 3\nabc\n" the
    // first line break is at 6, so the next header starts at 6 + 1 + 3 + 1 = 11. Going by length
    // lets a body hold line breaks, or lines that look like headers, without being taken for one.
    i = eol + 1 + length + 1;
  }
  return reports;
}

// A generous bound for one program's reports over every document.
constexpr int kReportBoundMs = 300000;

// The twin's reports: a child program, its output in `output`.
std::string RunTwin(const std::vector<fs::path>& inputs, const fs::path& output) {
  std::vector<std::string> args;
  for (const fs::path& input : inputs) args.push_back(input.u8string());
  kxtest::ChildProgram twin;
  // Starts as a failing value, so the check for 0 below cannot pass unless Wait stores a real exit
  // code.
  int exit_code = -1;
  // These are EXPECT and not ASSERT because a fatal gtest assertion needs a function that returns
  // void; after a failure the text read so far is still returned.
  EXPECT_TRUE(twin.Start(KX_JSON_TWIN, args, {}, output));
  EXPECT_TRUE(twin.Wait(kReportBoundMs, &exit_code));
  EXPECT_EQ(exit_code, 0);
  // Read after Wait, when the program has finished writing, and in binary mode, because the
  // section lengths count bytes and any translation on reading would shift the sections that
  // follow.
  std::ifstream in(output, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (kxtest::kWindowsBuild) {
    // The standard output of a Windows program is in text mode: each LF went
    // out as CR LF, and taking that back is exact.
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
      // Drops a CR just where an LF follows, so a CR LF that belongs to the report survives: it
      // arrives as CR CR LF, the first CR is kept, the second dropped, and CR LF remains. This has
      // to happen before ParseReports, whose lengths count the bytes before the translation.
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) bytes += text[i];
    }
    text.swap(bytes);
  }
  return text;
}

// The oracle's reports, under the peer's names of the documents.
std::string RunOracle(const std::vector<fs::path>& inputs) {
  // The paths go through kxtest::PeerPath, and Compare applies the same function to the twin's
  // file names to find the matching report. The two places must change together.
  std::vector<std::string> argv = {KX_JSON_ORACLE};
  for (const fs::path& input : inputs) argv.push_back(kxtest::PeerPath(input));
  kxtest::SpawnedRun run = kxtest::RunSpawned(argv, "", true, kReportBoundMs);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  return run.output;
}

// ------------------------------------------------- tokens of a writer's text

struct Token {
  enum Kind { kSpace, kPunct, kNumber, kString, kComment, kWord } kind;
  std::string text;     // as written
  std::string decoded;  // strings: the bytes the escapes stand for
};

// Encodes one code point in one to four bytes: U+20AC becomes E2 82 AC. Surrogates are not
// filtered out, so a lone U+D834 gives the three bytes ED A0 B4 and still takes part in the
// comparison of decoded strings.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string DecodeString(const std::string& raw) {  // raw includes the quotes
  std::string out;
  // Starting at 1 and stopping before the last character leaves out both quotes. Writing the bound
  // as i + 1 keeps it from wrapping around for an empty text.
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    char e = raw[++i];
    if (e != 'u') {
      // Two parallel tables: the position of the escape letter in `from` selects the byte in `to`,
      // so both need the same order and length. A letter that is not listed stands for itself.
      const char* from = "\"\\/bfnrt";
      const char* to = "\"\\/\b\f\n\r\t";
      const char* at = std::strchr(from, e);
      out += at ? to[at - from] : e;
      continue;
    }
    unsigned cp = std::stoul(raw.substr(i + 1, 4), nullptr, 16);
    // Leaves i on the last hex digit; the loop's own increment then moves to the next character.
    i += 4;
    if (cp >= 0xD800 && cp < 0xDC00 && raw.compare(i + 1, 2, "\\u") == 0) {
      unsigned low = std::stoul(raw.substr(i + 3, 4), nullptr, 16);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Cuts the text into tokens that together cover all its bytes, with white space kept as tokens of
// its own. It checks no grammar. Each branch moves i forward by at least one, so the loop ends on
// arbitrary input; where i runs past the end, as in an unclosed string, substr cuts the token at
// the end of the text.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char c = s[i];
    Token::Kind kind;
    // std::strchr also finds the terminating zero of its list, which is why the loops here and for
    // numbers test for a zero byte as well. A zero byte outside a string ends up as punctuation.
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      while (i < s.size() && std::strchr(" \n\t\r", s[i]) != nullptr && s[i] != 0) ++i;
      kind = Token::kSpace;
    } else if (c == '"') {
      // The character after a backslash is skipped, so an escaped quote does not end the token:
      // "a\"b" stays one string.
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      ++i;
      kind = Token::kString;
    } else if (c == '/' && i + 1 < s.size() && (s[i + 1] == '*' || s[i + 1] == '/')) {
      size_t end = s[i + 1] == '*' ? s.find("*/", i + 2) : s.find('\n', i);
      i = end == std::string::npos ? s.size() : (s[i + 1] == '*' ? end + 2 : end);
      kind = Token::kComment;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      while (i < s.size() && std::strchr("-+.eE0123456789", s[i]) != nullptr && s[i] != 0) ++i;
      // Signs, points and exponent letters all belong to the run, so "1e+20" is one token.
      // ExplainToken needs that to compare the whole value.
      kind = Token::kNumber;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
      kind = Token::kWord;
    } else {
      ++i;
      kind = Token::kPunct;
    }
    Token token{kind, s.substr(start, i - start), ""};
    if (kind == Token::kString) token.decoded = DecodeString(token.text);
    tokens.push_back(token);
  }
  return tokens;
}

bool IsIntegerText(const std::string& t) { return t.find_first_of(".eE") == std::string::npos; }

// Exact equality is tested first because two infinities have a NaN difference. The relative bound
// covers 16 against 17 digits: 0.3 and 0.30000000000000004 differ by about 5.6e-17, with 3e-16
// allowed. Infinity against a finite value also passes, as both sides of the test are infinite;
// 1.7976931348623157e308 needs this, since its 16-digit form 1.797693134862316e+308 reads back as
// infinity.
bool CloseReals(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-15 * std::max(std::fabs(a), std::fabs(b));
}

// Explains why two differing tokens differ, or returns false.
bool ExplainToken(const Token& ours, const Token& theirs, std::set<Difference>& found) {
  // Called by ExplainText for tokens whose texts differ. Each path that returns true has recorded
  // at least one difference in `found`, and those that return false leave it unchanged.
  if (ours.kind != theirs.kind) return false;
  switch (ours.kind) {
    case Token::kNumber: {
      double a = std::strtod(ours.text.c_str(), nullptr);
      double b = std::strtod(theirs.text.c_str(), nullptr);
      if (!CloseReals(a, b)) return false;
      // With the values already known to be close, a real on the other side leaves the number of
      // digits as the difference, as in "0.10" against "0.10000000000000001".
      if (!IsIntegerText(theirs.text)) {
        found.insert(kRealFormat);
        return true;
      }
      // A 1.9.5 integer that the 32-bit model reads as a real.
      bool atLimits = b >= 4294967290.0 || b <= -2147483640.0;
      // Accepted when our text is a real and theirs an integer at the limits. A real such as
      // 4294967295.0 against 4294967295 passes; 4294967289, one below the upper bound, has to be
      // written as an integer by both.
      if (IsIntegerText(ours.text) || !atLimits) return false;
      found.insert(kWideInteger);
      return true;
    }
    case Token::kString: {
      bool highBytes = false;
      for (unsigned char c : ours.decoded) highBytes = highBytes || c >= 0x80;
      if (ours.decoded == theirs.decoded) {
        bool explained = false;
        for (size_t at = theirs.text.find("\\u"); at != std::string::npos;
             at = theirs.text.find("\\u", at + 2)) {
          unsigned cp = std::stoul(theirs.text.substr(at + 2, 4), nullptr, 16);
          if (cp >= 0x80) {
            found.insert(kHighBytes);
            explained = true;
          } else if (theirs.text.substr(at + 2, 4).find_first_of("abcdef") != std::string::npos) {
            found.insert(kControlEscapeCase);
            explained = true;
          }
        }
        return explained;
      }
      // Reached when the decoded bytes differ too, as they do once 1.9.5 has replaced bytes that
      // are not UTF-8. This test precedes the one for a zero byte, so a string with both is
      // recorded as kHighBytes.
      if (highBytes) {
        found.insert(kHighBytes);
        return true;
      }
      // Our string has to equal the part before the first zero byte. In the escaped_controls
      // document that byte is at 0, so ours must be empty.
      size_t nul = theirs.decoded.find('\0');
      if (nul != std::string::npos && ours.decoded == theirs.decoded.substr(0, nul)) {
        found.insert(kEmbeddedNul);
        return true;
      }
      return false;
    }
    case Token::kComment: {
      // Trailing line breaks and spaces are ignored, but the words of the comment must agree.
      auto trimmed = [](std::string t) {
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
        return t;
      };
      if (trimmed(ours.text) != trimmed(theirs.text)) return false;
      found.insert(kCommentLayout);
      return true;
    }
    // Punctuation and words have no accepted variants: a differing bracket, or true against false,
    // is a real disagreement.
    default:
      return false;
  }
}

// Explains the differences between two texts of a writer. Line breaks and
// indentation may differ where the texts of scalars differ in length (the
// styled writer puts an array on one line only when it is short enough) or
// where comments are laid out.
bool ExplainText(const std::string& ours, const std::string& theirs, std::set<Difference>& found,
                 std::string& why) {
  // White space is gathered into one string per side and the other tokens are paired by position,
  // so a difference in layout cannot shift the comparison of the values.
  std::vector<Token> a, b;
  std::string spacesA, spacesB;
  bool comments = false;
  for (const Token& t : Tokenize(ours)) {
    if (t.kind == Token::kSpace)
      spacesA += t.text;
    else
      a.push_back(t);
    // Checking our side is enough: with equal token counts, a comment facing a token of another
    // kind is refused by ExplainToken.
    comments = comments || t.kind == Token::kComment;
  }
  for (const Token& t : Tokenize(theirs)) {
    if (t.kind == Token::kSpace)
      spacesB += t.text;
    else
      b.push_back(t);
  }
  if (a.size() != b.size()) {
    why = "different token counts";
    return false;
  }
  bool lengthsDiffer = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].text == b[i].text) continue;
    if (!ExplainToken(a[i], b[i], found)) {
      why = "ours " + a[i].text + " vs 1.9.5 " + b[i].text;
      return false;
    }
    // Remembered for the layout check below: a longer number can push an array past the width of
    // one line, so the line breaks around it may change with it.
    lengthsDiffer = lengthsDiffer || a[i].text.size() != b[i].text.size();
  }
  if (spacesA != spacesB) {
    if (comments) found.insert(kCommentLayout);
    if (!comments && !lengthsDiffer) {
      why = "layout differs with no difference in the values";
      return false;
    }
  }
  return true;
}

// Explains the differing lines of the "conversions" section: a line may
// differ only where one side throws.
bool ExplainConversions(const std::string& ours, const std::string& theirs,
                        std::set<Difference>& found, std::string& why) {
  std::istringstream a(ours), b(theirs);
  std::string lineA, lineB;
  while (true) {
    // Both lines are read before either result is tested, which keeps the two sides in step and
    // lets a missing line at the end of one side be noticed.
    bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
    if (moreA != moreB) {
      why = "different line counts";
      return false;
    }
    if (!moreA) return true;
    if (lineA == lineB) continue;
    // Two lines that both give an answer must be equal; only an exception on at least one side
    // makes a difference acceptable.
    if (lineA.find(": throws ") == std::string::npos &&
        lineB.find(": throws ") == std::string::npos) {
      why = "ours " + lineA + " vs 1.9.5 " + lineB;
      return false;
    }
    found.insert(kConversions);
  }
}

// ------------------------------------------------------ generated documents

std::vector<std::pair<std::string, std::string>> GeneratedDocuments() {
  std::vector<std::pair<std::string, std::string>> docs;
  auto add = [&](const std::string& name, const std::string& text) {
    // The running number keeps the file names distinct. The given name becomes part of the file
    // name, so it must not contain a path separator.
    docs.emplace_back("gen_" + std::to_string(docs.size()) + "_" + name + ".json", text);
  };
  // Nesting around the limit of 1000 levels, arrays and objects.
  for (int depth : {999, 1000, 1001}) {
    add("arrays" + std::to_string(depth), std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    // One object fewer than `depth`, because the number 1 in the middle is the last level: for
    // 1000 there are 999 objects around it. The arrays above have `depth` brackets instead, the
    // innermost one being empty.
    for (int i = 1; i < depth; ++i) objects += "{\"k\":";
    objects += "1" + std::string(depth - 1, '}');
    add("objects" + std::to_string(depth), objects);
  }
  add("mixed_nesting", "{\"a\":[{\"b\":[[],{}]},[1,[2,[3]]]],\"c\":{\"d\":{\"e\":[null]}}}");
  // Every number form.
  const char* numbers[] = {"0",
                           "-0",
                           "1",
                           "-1",
                           "7",
                           "2147483647",
                           "2147483648",
                           "-2147483648",
                           "-2147483649",
                           "-2147483639",
                           "4294967289",
                           "4294967290",
                           "4294967295",
                           "4294967296",
                           "123456789012345678901234567890",
                           "0.1",
                           "1.5",
                           "-1.5",
                           "2.5e3",
                           "1E5",
                           "1e+5",
                           "1e-5",
                           "1.",
                           "-.5",
                           ".5",
                           "1e",
                           "1e+",
                           "01",
                           "-01",
                           "3.14159265358979323846",
                           "5e-324",
                           "2.2250738585072014e-308",
                           "1.7976931348623157e308",
                           "1e309",
                           "-1e309",
                           "1e-400",
                           "0.30000000000000004",
                           "100",
                           "1e20",
                           "123456.789e3",
                           "-",
                           "--1",
                           "1.2.3",
                           "1e5e5",
                           "0x10",
                           "+1",
                           "1_000"};
  for (const char* n : numbers) {
    add(std::string("number_") + n, std::string("[") + n + "]");
    add(std::string("member_") + n, std::string("{\"n\":") + n + "}");
  }
  // Escapes and raw bytes.
  std::string controls = "[\"";
  // Starts at 1; a raw zero byte has a document of its own, nul_inside.
  for (int c = 1; c < 0x20; ++c) controls += char(c);
  add("raw_controls", controls + "\"]");
  std::string escaped = "[\"";
  for (int c = 0; c < 0x20; ++c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    escaped += buf;
  }
  add("escaped_controls", escaped + "\"]");
  add("short_escapes", "[\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"]");
  add("unicode_escapes", "[\"\\u0041\\u00e9\\u20AC\\uD834\\uDD1E\\uFFFF\\u007F\"]");
  add("lone_high_surrogate", "[\"\\uD834\"]");
  add("lone_low_surrogate", "[\"\\uDD1E\"]");
  add("bad_pair", "[\"\\uD834\\u0041\"]");
  add("bad_pair_no_escape", "[\"\\uD834xxxxxx\"]");
  add("bad_escape", "[\"\\x\"]");
  add("bad_hex", "[\"\\u12G4\"]");
  add("short_hex", "[\"\\u12\"]");
  // Two valid sequences, then FF FE and a single 80, which are not UTF-8, so that both the
  // escaping and the replacing of high bytes come up.
  add("raw_high_bytes", "[\"\xC3\xA9 \xE2\x82\xAC \xFF\xFE \x80\"]");
  add("slash_and_del", "[\"a/b\x7F\"]");
  add("key_escapes", "{\"a\\nb\":1,\"\\u00e9\":2,\"\":3,\"a\":4,\"B\":5}");
  add("unterminated_string", "[\"abc");
  // Comments in every position, and the errors around them.
  add("comment_before", "/* head */\n{\"a\": 1}");
  add("comment_same_line", "{\"a\": 1, // one\n \"b\": 2 /* two */\n}");
  add("comment_after_root", "[1, 2]\n// tail\n");
  add("comment_in_array", "[1, /* x */ 2 // y\n, 3]");
  add("comment_multiline",
      "{\n  /* line one\n     line two */\n  \"a\": [\n    1 // first\n  ]\n}");
  add("comment_crlf", "{\r\n  // c\r\n  \"a\": 1\r\n}");
  add("comment_unterminated", "[1] /* open");
  // This document and comment_open_in_array_last_slash end in an open comment on a '/', the
  // condition EndsInOpenCommentOnSlash tests for. comment_unterminated above does not, so its
  // error texts must be equal.
  add("comment_open_to_a_last_slash", "/* c /");
  add("comment_open_in_array_last_slash", "[1, /*/");
  add("comment_in_value_position", "[/* c */ 1]");
  add("comment_single_slash", "[1, / 2]");
  // Structure errors and their positions.
  add("missing_colon", "{\"a\" 1}");
  add("missing_comma_object", "{\"a\":1 \"b\":2}");
  add("missing_comma_array", "[1 2]");
  add("three_without_commas", "[1 2 3]");
  add("trailing_comma_array", "[1,]");
  add("trailing_comma_object", "{\"a\":1,}");
  add("empty_name_trailing_comma", "{\"\":1,}");
  add("bad_name", "{1:2}");
  add("error_on_line_3", "[\n1,\n2 3\n]");
  add("error_after_cr", "[1,\r2,\r\n3 4]");
  add("open_array", "[1, 2");
  add("open_object", "{\"a\":");
  add("empty", "");
  add("spaces_only", " \t\r\n");
  add("trailing_garbage", "[1] x");
  add("two_roots", "{} {}");
  add("scalar_root", "42");
  add("string_root", "\"text\"");
  add("null_root", "null");
  add("true_prefix", "[tru]");
  // The length is given because a string built from the bare literal would stop at the zero byte;
  // the seven bytes are [ 1 , zero, space, 2 and ].
  add("nul_inside", std::string("[1,\0 2]", 7));
  add(
      "long_array", "[" + [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += (i ? "," : "") + std::to_string(i);
        return s;
      }() + "]");
  add("short_array_of_strings", "[\"a\",\"b\",\"c\"]");
  add("array_at_margin", "[\"" + std::string(60, 'x') + "\",\"abc\"]");
  add("duplicate_keys", "{\"a\":1,\"a\":[2]}");
  return docs;
}

// -------------------------------------------------------------------- tests

class JsonOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "gen");
  }

  // Runs both programs over `inputs` and checks every report section.
  void Compare(const std::vector<fs::path>& inputs, std::set<Difference>& seen) {
    // The twin's output file lies beside "gen" and not inside it, because that folder is itself
    // one of the inputs.
    Reports ours = ParseReports(RunTwin(inputs, dir_ / "ours.txt"));
    Reports theirs = ParseReports(RunOracle(inputs));
    ASSERT_EQ(ours.size(), theirs.size());
    // Two empty reports would have equal sizes and skip the loop, passing without having compared
    // anything.
    ASSERT_FALSE(ours.empty());
    for (const auto& [file, oursSections] : ours) {
      const Sections& theirsSections = theirs[kxtest::PeerPath(fs::u8path(file))];
      std::set<Difference> found;
      CompareDocument(file, oursSections, theirsSections, found);
      for (Difference d : found) seen.insert(d);
    }
  }

  void CompareDocument(const std::string& file, const Sections& ours, const Sections& theirs,
                       std::set<Difference>& found) {
    SCOPED_TRACE(file);
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto get = [](const Sections& s, const char* name) {
      auto it = s.find(name);
      return it == s.end() ? std::string("<none>") : it->second;
    };
    const char* kLoneMinusError = "'-' is not a number.";
    if (get(ours, "default.errors").find(kLoneMinusError) != std::string::npos &&
        get(theirs, "default.errors").find(kLoneMinusError) == std::string::npos) {
      found.insert(kLoneMinus);
      // Nothing else is compared for this document: one side reported an error where the other
      // read a number, so the remaining sections describe different results.
      return;
    }
    for (const char* features : {"default", "strict"}) {
      std::string errors = std::string(features) + ".errors";
      std::string o = get(ours, features), t = get(theirs, features);
      // rfind with position 0 tests whether the text starts with the prefix. Both sides must have
      // failed because of the depth; the error texts are then not compared, as the oracle's result
      // is an exception.
      if (t.rfind("exception: Exceeded stackLimit", 0) == 0 && o == "fail" &&
          get(ours, errors.c_str()).find("nested too deeply") != std::string::npos) {
        found.insert(kDeepNesting);
        continue;
      }
      EXPECT_EQ(o, t) << features;
      // The results themselves must still agree here; what is excused is the position and text of
      // the errors.
      if (o == t && EndsInOpenCommentOnSlash(text) &&
          get(ours, errors.c_str()) != get(theirs, errors.c_str())) {
        found.insert(kOpenCommentAtEnd);
        continue;
      }
      EXPECT_EQ(get(ours, errors.c_str()), get(theirs, errors.c_str())) << features;
    }
    std::string o = get(ours, "conversions"), t = get(theirs, "conversions");
    std::string why;
    if (o != t) {
      EXPECT_TRUE(ExplainConversions(o, t, found, why)) << "conversions: " << why << "\nours:\n"
                                                        << o << "\n1.9.5:\n"
                                                        << t;
    }
    for (const char* writer : {"fast", "styled"}) {
      std::string o = get(ours, writer), t = get(theirs, writer);
      if (o == t) continue;
      // Shared with the conversions check above, so an old explanation is cleared before it could
      // appear in this message.
      why.clear();
      EXPECT_TRUE(ExplainText(o, t, found, why)) << writer << ": " << why << "\nours:\n"
                                                 << o << "\n1.9.5:\n"
                                                 << t;
    }
  }

  // Has to be declared before dir_, whose initializer calls it: members are initialized in the
  // order of their declaration.
  kxtest::ScratchFolder folder_{"kx_json_oracle"};
  const fs::path dir_ = folder_.path();
};

TEST_F(JsonOracleTest, AgreesOnTheTestSuiteAndGeneratedDocuments) {
  std::vector<fs::path> inputs = {fs::path(KX_TESTDATA_DIR) / "json/JSONTestSuite/test_parsing"};
  ASSERT_TRUE(fs::is_directory(inputs[0]));
  for (const auto& [name, text] : GeneratedDocuments()) {
    // The temporary stream is closed at the end of the statement, so each file is complete before
    // the programs start. Binary mode keeps line breaks and control bytes exactly as generated.
    std::ofstream(dir_ / "gen" / name, std::ios::binary) << text;
  }
  inputs.push_back(dir_ / "gen");

  std::set<Difference> seen;
  // A fatal assertion inside Compare leaves just that function, so the checks below still run and
  // may add "never seen" failures that merely follow from the first one.
  Compare(inputs, seen);
  // Every listed difference shows up somewhere: the list stays honest.
  for (const ExpectedDifference& e : kExpected)
    EXPECT_TRUE(seen.count(e.id)) << "never seen: " << e.reason;
  for (Difference d : seen) std::printf("expected difference seen: %s\n", ReasonOf(d));
}

}  // namespace
