// kxtool get / post / upload: the HTTP engine from the command line, and the
// tour step that runs them against a loopback recording server.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "kxkernel/kxwinhttp.h"
#include "support/recording_http_server.h"
#include "tool_support.h"

namespace {

using kxtool::FromUtf8;
using kxtool::LibraryPath;
using kxtool::ToUtf8;

// The transfer failed: says so, with the read failure's text when one was
// recorded (connection failures record none).
void ReportFailure(CKxWinHTTP& http) {
  // Trailing newlines come off because the message below adds its own line end. An empty reason
  // also drops the ": " separator, so the line then ends right after "failed".
  std::string reason = ToUtf8(http.GetWinHTTPLastError());
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  std::fprintf(stderr, "kxtool: the transfer failed%s%s\n", reason.empty() ? "" : ": ",
               reason.c_str());
}

// Common ending of the text replies: prints the text even when result is 0, then turns a nonzero
// result into exit status 0. On failure the message goes to stderr and the status is 1, so stdout
// holds nothing but reply text.
int Finish(CKxWinHTTP& http, int result, const CString& text) {
  std::fputs(ToUtf8(text).c_str(), stdout);
  // Adds a line end when the text lacks one, so "abc" and "abc\n" end the same way on a terminal.
  // The IsEmpty test has to come first: for an empty text the index GetLength() - 1 would be -1.
  if (!text.IsEmpty() && text[text.GetLength() - 1] != L'\n') std::fputc('\n', stdout);
  if (result) return 0;
  ReportFailure(http);
  return 1;
}

// Without -o the reply is fetched as text and leaves through Finish. With -o the overload that
// returns raw bytes is used and its buffer is saved unchanged, so --utf8 plays no part there.
int RunGet(const kxtool::Args& args) {
  // get URL [PARAMS] [--utf8] [-o FILE]
  std::string url, params, output;
  // have_params records that PARAMS was given, even as an empty argument. Testing params.empty()
  // instead would let a third positional argument slip in as PARAMS after an empty one.
  bool utf8 = false, have_params = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--utf8") {
      utf8 = true;
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      // Consumes two arguments: the pre-increment moves i onto the file name, and the loop's own
      // ++i then steps past it.
      output = args[++i];
    } else if (url.empty()) {
      url = args[i];
    } else if (!have_params) {
      params = args[i];
      have_params = true;
    } else {
      return kxtool::UsageError("get");
    }
  }
  if (url.empty()) return kxtool::UsageError("get");
  CKxWinHTTP http;
  if (output.empty()) {
    CString text;
    int result = http.GetDataFromHTTP(text, FromUtf8(url), FromUtf8(params), utf8 ? 1 : 0);
    return Finish(http, result, text);
  }
  unsigned char* data = nullptr;
  long length = 0;
  if (!http.GetDataFromHTTP(FromUtf8(url), FromUtf8(params), data, length)) {
    ReportFailure(http);
    return 1;
  }
  bool written = kxtool::WriteFile(output, data, static_cast<size_t>(length));
  // The buffer belongs to this function once the call has succeeded. It is released before the
  // outcome of the write is looked at, so both returns below are covered; length is a plain number
  // and stays usable for the message.
  delete[] data;
  if (!written) {
    std::fprintf(stderr, "kxtool: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%ld bytes saved to %s\n", length, output.c_str());
  return 0;
}

// Gathers the positional arguments first, so --utf8 may stand before, between or after them, and
// then insists on exactly three: URL, NAME and VALUE.
int RunPost(const kxtool::Args& args) {
  // post URL NAME VALUE [--utf8]
  std::vector<std::string> plain;
  bool utf8 = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--utf8") {
      utf8 = true;
    } else {
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 3) return kxtool::UsageError("post");
  CKxWinHTTP http;
  CString reply;
  int result = http.PostDataToHTTP(reply, FromUtf8(plain[0]), FromUtf8(plain[1]),
                                   FromUtf8(plain[2]), utf8 ? 1 : 0);
  return Finish(http, result, reply);
}

// Positional arguments fill the URL first, then the file; each later one must be a NAME=VALUE
// pair. --field may appear anywhere among them, and the last one given wins.
int RunUpload(const kxtool::Args& args) {
  // upload URL FILE [NAME=VALUE ...] [--field NAME]
  std::string url, file, field;
  // Kept apart from the string so that --field with an empty name still selects the overload that
  // takes a field name, while leaving the option out selects the one that does not.
  bool have_field = false;
  CStringArray names, values;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--field" && i + 1 < args.size()) {
      field = args[++i];
      have_field = true;
    } else if (url.empty()) {
      url = args[i];
    } else if (file.empty()) {
      file = args[i];
    } else {
      // Splits at the first '=', so "a=b=c" becomes the name "a" with the value "b=c", and "a="
      // becomes "a" with an empty value. An argument without '=' is a usage error.
      size_t equals = args[i].find('=');
      if (equals == std::string::npos) return kxtool::UsageError("upload");
      // names and values run in parallel: entry i of one belongs to entry i of the other, so the
      // two Add calls must stay paired.
      names.Add(FromUtf8(args[i].substr(0, equals)));
      values.Add(FromUtf8(args[i].substr(equals + 1)));
    }
  }
  if (url.empty() || file.empty()) return kxtool::UsageError("upload");
  CKxWinHTTP http;
  CString reply;
  // The library's paths use '\' only; a path typed with '/' is turned around
  // so that the upload's file name is the last component.
  int result = have_field ? http.PostMultipartDataToHTTP(reply, FromUtf8(url), names, values,
                                                         FromUtf8(field), LibraryPath(file), 1)
                          : http.PostMultipartDataToHTTP(reply, FromUtf8(url), names, values,
                                                         LibraryPath(file), 1);
  return Finish(http, result, reply);
}

// Prints a request as the server saw it, control bytes made visible.
void ShowRequest(const kxtest::RecordedRequest& request) {
  auto show = [](const std::string& line) {
    std::string out;
    // Reading the bytes as unsigned char matters: where char is signed, a UTF-8 byte such as 0xE4
    // would be negative, pass the c < 0x20 test and be printed as an escape instead of text.
    for (unsigned char c : line) {
      if (c == '\r') {
        out += "\\r";
      } else if (c == '\n') {
        // Shows the newline as an escape and also breaks the output line, with an indent, so that
        // the parts of a multipart body stand below each other.
        out += "\\n\n      ";
      } else if (c < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  };
  std::printf("    %s\n", request.request_line.c_str());
  for (const std::string& line : request.header_lines) std::printf("    %s\n", line.c_str());
  if (!request.body.empty()) std::printf("    body: %s\n", show(request.body).c_str());
}

// Scripts its replies before the first request, then runs all the steps through one CKxWinHTTP and
// one text variable. Each step folds its check into ok instead of returning, so a failed step
// still lets the later ones run and print.
bool TourHttp() {
  kxtool::TourHeading("HTTP engine (CKxWinHTTP against a loopback recording server)");
  kxtest::RecordingHttpServer server;
  if (!server.Start()) {
    std::printf("  cannot start the loopback server\n");
    return false;
  }
  // The reply body is UTF-8 text, which is why the request for /hello passes 1 as its utf8
  // argument.
  server.Script("/hello", kxtest::ScriptedResponse::Fixed(200, "\xE4\xBD\xA0\xE5\xA5\xBD"));
  server.Script("/form", kxtest::ScriptedResponse::Fixed(200, "posted"));
  server.Script("/missing", kxtest::ScriptedResponse::Fixed(404, "<h1>not here</h1>"));
  kxtest::ScriptedResponse early = kxtest::ScriptedResponse::Fixed(401, "login first");
  // The server is to send its 401 without waiting for the request body, so the post to /login
  // meets a reply while it may still have data to send.
  early.answer_before_body = true;
  server.Script("/login", early);
  // A 307 redirect requires the client to keep the method and the body, where a 303 would turn the
  // request into a GET. The post to /moved must therefore arrive at /form as a second post.
  server.Script("/moved", kxtest::ScriptedResponse::Fixed(307, "", {"Location: /form"}));
  // 中 (E4 B8 AD) cut after its first byte, the pieces 200 ms apart.
  server.Script("/split", kxtest::ScriptedResponse::Chunked(200, {"a\xE4", "\xB8\xAD" "b"}, 200));
  const std::string base = server.base_url();
  bool ok = true;

  CKxWinHTTP http;
  CString text;
  int result = http.GetDataFromHTTP(text, FromUtf8(base + "/hello"), L"lang=zh", 1);
  std::printf("  GetDataFromHTTP(.../hello, \"lang=zh\", utf8) = %d, text \"%s\"\n", result,
              ToUtf8(text).c_str());
  ShowRequest(server.last_request());
  ok &= result == 1;

  // The result tells whether the exchange completed, not which status came back. By the same rule
  // the get command prints a 404 page and exits with 0, since Finish looks at the result alone.
  result = http.GetDataFromHTTP(text, FromUtf8(base + "/missing"), L"", 0);
  std::printf("  a 404 page is a successful transfer: result %d, text \"%s\"\n", result,
              ToUtf8(text).c_str());
  ok &= result == 1;

  result = http.PostDataToHTTP(text, FromUtf8(base + "/form"), L"q", L"a b&c", 0);
  std::printf("  PostDataToHTTP(.../form, q, \"a b&c\") = %d, reply \"%s\"\n", result,
              ToUtf8(text).c_str());
  ShowRequest(server.last_request());
  // Form encoding writes the space as '+' and '&' as %26, its ASCII code in hex. A bare '&' would
  // end the value after "a b" and begin another field.
  ok &= result == 1 && server.last_request().body == "q=a+b%26c";

  result = http.PostDataToHTTP(text, FromUtf8(base + "/login"), L"q", L"1", 0);
  std::printf("  a server that answers before reading the body is answered: result %d, "
              "reply \"%s\"\n", result, ToUtf8(text).c_str());
  ok &= result == 1 && text == L"login first";

  // Empties the record so that the list fetched below holds this post's requests alone: index 0 is
  // the one to /moved, index 1 the repeat at /form.
  server.ClearRequests();
  result = http.PostDataToHTTP(text, FromUtf8(base + "/moved"), L"q", L"again", 0);
  std::vector<kxtest::RecordedRequest> sent = server.requests();
  std::printf("  a 307 answer gets the same body again at the new place: result %d, "
              "%zu requests, the second \"%s\" with body %s\n", result, sent.size(),
              sent.size() > 1 ? sent[1].request_line.c_str() : "",
              sent.size() > 1 ? sent[1].body.c_str() : "");
  // The size test stands before sent[1] so that a missing second request makes the check false
  // instead of reading past the vector. The printf above guards its two uses in the same way.
  ok &= result == 1 && sent.size() == 2 && sent[1].body == "q=again";

  result = http.PostDataToHTTP(text, FromUtf8(base + "/split"), L"q", L"1", 1);
  std::printf("  a character cut between two reads comes back whole: result %d, text \"%s\"\n",
              result, ToUtf8(text).c_str());
  // The literal is in two pieces because 'b' is a hex digit: written together, \x4E2Db would be
  // read as one longer escape instead of the character followed by a b.
  ok &= result == 1 && text == L"a\x4E2D" L"b";

  // The upload reads a file; the tour writes a small one in a scratch folder.
  kxtool::TempFolder scratch("kxtool-http-");
  std::string path = (scratch.path() / "kxtool_tour_upload.txt").string();
  kxtool::WriteFile(path, "hi", 2);
  CStringArray names, values;
  names.Add(L"a");
  values.Add(L"1");
  // No reply is scripted for /upload, so the check below rests on the transfer result and the
  // reply text is left unprinted. What matters to the reader is the recorded multipart body that
  // ShowRequest prints.
  result = http.PostMultipartDataToHTTP(text, FromUtf8(base + "/upload"), names, values,
                                        LibraryPath(path), 0);
  std::printf("  PostMultipartDataToHTTP(.../upload, a=1, file \"hi\") = %d\n", result);
  ShowRequest(server.last_request());
  ok &= result == 1;
  server.Stop();
  return ok;
}

kxtool::Registrar get_cmd({"get", "get URL [PARAMS] [--utf8] [-o FILE]",
                           "GET URL?PARAMS and print the text (or save the bytes)", RunGet,
                           TourHttp, 30});
// There is no tour function here because TourHttp, registered with get, already makes posts and an
// upload. The same holds for the upload entry below.
kxtool::Registrar post_cmd({"post", "post URL NAME VALUE [--utf8]",
                            "post one URL-encoded form field and print the reply", RunPost,
                            nullptr, 31});
kxtool::Registrar upload_cmd({"upload", "upload URL FILE [NAME=VALUE ...] [--field NAME]",
                              "multipart upload of FILE with text fields", RunUpload, nullptr,
                              32});

}  // namespace
