// kxtool json: reformat a JSON document, indented or compact.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "command.h"
#include "kxkernel/json/json.h"
#include "tool_support.h"

namespace {

// The document of FILE, or of standard input without one (or with "-").
bool ReadDocument(const std::string& path, std::string& text) {
  // Standard input counts as read whatever it holds. Empty input is therefore not a read error
  // here; it goes on to the parser, which decides whether it is a document.
  if (path.empty() || path == "-") {
    text = kxtool::ReadStdin();
    return true;
  }
  return kxtool::ReadFile(path, &text);
}

// Exit status 2 marks --precision used with fmt, and 1 marks an unreadable file, an invalid
// document or a failed write. Other wrong arguments return what UsageError gives.
int RunJson(const kxtool::Args& args) {
  // json fmt|compact [--precision N] [FILE]   (reads standard input without FILE)
  if (args.size() < 2 || (args[1] != "fmt" && args[1] != "compact"))
    return kxtool::UsageError("json");
  const bool compact = args[1] == "compact";
  int precision = 16;
  // Tells an explicit "--precision 16" from the default of 16, so that fmt can refuse the option
  // whatever number comes with it.
  bool precisionGiven = false;
  std::string path;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--precision" && i + 1 < args.size()) {
      // std::stoi throws invalid_argument for a word such as "abc" and out_of_range for a number
      // too big for int. Both derive from std::exception, so one handler turns them into the usage
      // message.
      try {
        precision = std::stoi(args[++i]);
      } catch (const std::exception&) {
        return kxtool::UsageError("json");
      }
      precisionGiven = true;
    } else if (path.empty()) {
      path = args[i];
    } else {
      return kxtool::UsageError("json");
    }
  }
  // Checked before any input is read, so a wrong call fails at once instead of first waiting for
  // standard input to end.
  if (precisionGiven && !compact) {
    std::fprintf(stderr,
                 "kxtool json: --precision applies to compact (fmt writes reals with 16 digits)\n");
    return 2;
  }
  std::string text;
  if (!ReadDocument(path, text)) {
    std::fprintf(stderr, "kxtool json: cannot read %s\n", path.c_str());
    return 1;
  }
  Json::Value root;
  Json::Reader reader;
  // The third argument of JsonCpp's parse says whether to collect comments. fmt asks for them so
  // the styled writer can put them back; compact leaves them out.
  if (!reader.parse(text, root, !compact)) {
    std::fprintf(stderr, "kxtool json: not a valid document:\n%s",
                 reader.getFormatedErrorMessages().c_str());
    return 1;
  }
  if (compact) {
    Json::FastWriterFile writer;
    writer.SetDoubleLen(precision);
    writer.write(std::cout, root);
  } else {
    std::cout << Json::StyledWriter().write(root);
  }
  // The flush has to come before the test: output may still sit in the buffer, and a full disk
  // shows in the stream's state once the bytes are really written.
  std::cout.flush();
  return std::cout ? 0 : 1;
}

// Sends one parsed document through the writers and prints each result. Just the first parse can
// end the step early; the later checks are kept in variables and judged together in the return
// statement.
bool TourJson() {
  kxtool::TourHeading("JSON: reader, compact and styled writers, the unquoted text kind");
  const char* document = "{\"price\": 12.5, \"items\": [1, \"x\"], /* note */ \"ok\": true}";
  std::printf("  document:            %s\n", document);
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(document, root)) return false;

  Json::FastWriter fast;
  // Kept from before SetDoubleLen and enableYAMLCompatibility change this writer, because the
  // FastWriterFile output is compared with the default form further down.
  std::string defaultText = fast.write(root);
  std::printf("  FastWriter:          %s", defaultText.c_str());
  fast.SetDoubleLen(1);
  std::printf("  SetDoubleLen(1):     %s", fast.write(root).c_str());
  fast.enableYAMLCompatibility();
  std::printf("  YAML separators:     %s", fast.write(root).c_str());

  Json::Value amount;
  // The true argument marks the text to be written without quotes. It must come out as
  // {"n":12.50}, keeping the final zero that the double 12.5 could not carry; the same text
  // without the flag gives {"n":"12.50"}.
  amount["n"] = Json::Value(std::string("12.50"), true);
  std::string unquoted = Json::FastWriter().write(amount);
  amount["n"] = Json::Value(std::string("12.50"));
  std::string quoted = Json::FastWriter().write(amount);
  std::printf("  fastStringValue:     %s", unquoted.c_str());
  std::printf("  string value:        %s", quoted.c_str());
  for (int precision : {3, 7, 16})
    std::printf("  valueToString(2.5, %d) = %s\n", precision,
                Json::valueToString(2.5, precision).c_str());

  // Every finite real is written as a JSON number that reads back.
  Json::Value reals(Json::arrayValue);
  // 9007199254740992 is 2^53, beyond which a double no longer holds every integer; the expected
  // text keeps ".0" so the value stays a real. The next value is the largest double: rounded up to
  // 1.8e308 it would overflow on reading, so enough digits must be written.
  reals.append(9007199254740992.0);
  reals.append(1.7976931348623157e308);
  std::string realsText = Json::FastWriter().write(reals);
  Json::Value realsBack;
  bool realsRead = reader.parse(realsText, realsBack);
  std::printf("  2^53 and the largest double: %s", realsText.c_str());
  std::printf("  read back: %s\n", realsRead && realsBack == reals ? "the same values" : "no");

  std::ostringstream stream;
  Json::FastWriterFile().write(stream, root);
  bool same = stream.str() == defaultText;
  std::printf("  FastWriterFile writes the same bytes: %s\n", same ? "yes" : "no");

  std::printf("  StyledWriter:\n%s", Json::StyledWriter().write(root).c_str());
  Json::Value broken;
  // Refusal is the wanted outcome: "[1 2]" lacks a comma and "[-]" has a sign without digits. The
  // same reader parses both, so the messages of the first are printed before the second parse
  // begins.
  bool refused = !reader.parse("[1 2]", broken);
  std::printf("  parsing [1 2]:\n%s", reader.getFormatedErrorMessages().c_str());
  bool minusRefused = !reader.parse("[-]", broken);
  std::printf("  parsing [-]:\n%s", reader.getFormatedErrorMessages().c_str());
  return same && refused && minusRefused && realsRead && realsBack == reals &&
         realsText == "[9007199254740992.0,1.7976931348623157e+308]\n" &&
         unquoted == "{\"n\":12.50}\n" && quoted == "{\"n\":\"12.50\"}\n";
}

kxtool::Registrar json({"json", "json fmt|compact [--precision N] [FILE]",
                        "reformat a JSON document (standard input without FILE)", RunJson, TourJson,
                        60});

}  // namespace
