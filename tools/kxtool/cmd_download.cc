// kxtool download, query and client: DownloadFile with a progress bar, the
// RequestSQL query transfers, and the simple HTTP client.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "support/recording_http_server.h"
#include "tool_support.h"

namespace {

using kxtool::FromUtf8;
using kxtool::LibraryPath;
using kxtool::ToUtf8;

// The progress display of DownloadFile: a bar redrawn in place on a terminal,
// nothing until the final line otherwise. The callback carries no user data,
// so its state lives here.
struct ProgressDisplay {
  bool terminal = false;
  // -1 matches no real permille, so a first call at 0 still draws the bar.
  int last_permille = -1;
  int calls = 0;
  int total = 0;
  int done = 0;
};
// One display for the whole process; Download resets it before each transfer, so two downloads
// must not overlap.
ProgressDisplay g_progress;

// Takes the counts before the terminal check because Download prints them in its summary even when
// no bar is drawn.
void ShowProgress(int total, int done) {
  ++g_progress.calls;
  g_progress.total = total;
  g_progress.done = done;
  if (!g_progress.terminal) return;
  const int kWidth = 40;
  if (total > 0) {
    // The product is formed in long long because done * 1000 would overflow a 32-bit int from
    // about 2.1 MB on. Example: 81920 of 327680 bytes gives 250 permille, which fills 250 * 40 /
    // 1000 = 10 of the 40 cells and shows 25.0%.
    int permille = static_cast<int>(static_cast<long long>(done) * 1000 / total);
    // Redraws just when the permille changes, so a download of many small steps does not flood the
    // terminal.
    if (permille == g_progress.last_permille) return;
    g_progress.last_permille = permille;
    int filled = permille * kWidth / 1000;
    std::printf("\r  [%s%s] %5.1f%%  %d / %d bytes", std::string(filled, '#').c_str(),
                std::string(kWidth - filled, '.').c_str(), permille / 10.0, done, total);
  } else {
    // Without a positive total there is no ratio to show, so the cells are question marks and the
    // byte count alone moves.
    std::printf("\r  [%s] %d bytes (length not announced)", std::string(kWidth, '?').c_str(), done);
  }
  // The line ends without a newline, so a line-buffered stdout would hold it back.
  std::fflush(stdout);
}

// Runs one transfer with the progress display and prints a summary from the counters that
// ShowProgress left in g_progress. Returns DownloadFile's result unchanged; the callers take 1 as
// success.
int Download(const std::string& url, const std::string& file, bool terminal) {
  g_progress = ProgressDisplay();
  g_progress.terminal = terminal;
  CKxWinHTTP http;
  int result = http.DownloadFile(FromUtf8(url), LibraryPath(file), ShowProgress);
  // Leaves the line that the bar was redrawn on, so that the summary does not overwrite it.
  if (terminal && g_progress.calls > 0) std::printf("\n");
  std::printf("  DownloadFile -> %d: %d bytes saved to %s in %d steps (announced length %d)\n",
              result, g_progress.done, file.c_str(), g_progress.calls, g_progress.total);
  return result;
}

int RunDownload(const kxtool::Args& args) {
  // download URL FILE
  if (args.size() != 3) return kxtool::UsageError("download");
  return Download(args[1], args[2], isatty(fileno(stdout)) != 0) == 1 ? 0 : 1;
}

// The query transfers are protected members, meant for derived classes.
class QueryClient : public CKxWinHTTP {
 public:
  using CKxWinHTTP::GetMultipartDataFromHTTP;
  using CKxWinHTTP::SaveFileMultipartDataFromHTTP;
};

int RunQuery(const kxtool::Args& args) {
  // query URL SQL [-o FILE]
  std::string out_file;
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    // A trailing -o without a file name counts as positional, so query URL SQL -o has three of
    // them and gets the usage error.
    if (args[i] == "-o" && i + 1 < args.size()) {
      out_file = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return kxtool::UsageError("query");
  QueryClient http;
  if (!out_file.empty()) {
    int result = http.SaveFileMultipartDataFromHTTP(FromUtf8(positional[0]),
                                                    FromUtf8(positional[1]), LibraryPath(out_file));
    std::fprintf(stderr, "SaveFileMultipartDataFromHTTP -> %d\n", result);
    return result == 1 ? 0 : 1;
  }
  char* data = nullptr;
  int length = 0;
  int result = http.GetMultipartDataFromHTTP(FromUtf8(positional[0]), FromUtf8(positional[1]),
                                             &data, &length);
  // The buffer belongs to this function once the call returns and is released with delete[]. It is
  // written by length, so null bytes in the reply survive.
  if (data) {
    std::fwrite(data, 1, static_cast<size_t>(length), stdout);
    delete[] data;
  }
  // The status goes to stderr so that stdout carries nothing but the reply.
  if (result != 1) std::fprintf(stderr, "GetMultipartDataFromHTTP -> %d\n", result);
  return result == 1 ? 0 : 1;
}

int RunClient(const kxtool::Args& args) {
  // client get URL | client post URL [BODY] [--get] [--header TEXT] [--raw]
  if (args.size() < 3) return kxtool::UsageError("client");
  CHttpClient client;
  // doGet hands back text and no status, so this form exits with 0 whatever the reply was.
  if (args[1] == "get" && args.size() == 3) {
    std::fputs(ToUtf8(client.doGet(FromUtf8(args[2]))).c_str(), stdout);
    return 0;
  }
  if (args[1] != "post") return kxtool::UsageError("client");
  // Passed on as doPost_NetRockey's first argument: 1 unless --get turns it to 0.
  int method = 1;
  bool raw = false;
  std::string body;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--get") {
      method = 0;
    } else if (args[i] == "--raw") {
      raw = true;
    } else if (args[i] == "--header" && i + 1 < args.size()) {
      client.SetHttpAuth(FromUtf8(args[++i]));
    } else {
      // The last such word wins, and without one the body stays empty. A trailing --header with no
      // text also lands here.
      body = args[i];
    }
  }
  int result;
  if (raw) {
    // The byte form: the body goes out as given, the reply comes back in the
    // ANSI code page and is shown as UTF-8.
    client.SetBody(body);
    std::string reply;
    result = client.doPost_NetRockey(method, FromUtf8(args[2]), reply);
    char* utf8 = KxKernel::Fun::Kx_A2UTF8(reply.c_str());
    std::fputs(utf8, stdout);
    KX_UNREGISTER(utf8);
    delete[] utf8;
  } else {
    client.SetBody(FromUtf8(body));
    CString reply;
    result = client.doPost_NetRockey(method, FromUtf8(args[2]), reply);
    std::fputs(ToUtf8(reply).c_str(), stdout);
  }
  std::printf("\n");
  std::fprintf(stderr, "doPost_NetRockey -> %d\n", result);
  return result == 1 ? 0 : 1;
}

// Plays the commands' calls against a loopback server that it starts itself, so the tour needs no
// outside network. ok gathers the checks; a failed one does not stop the later steps from running
// and being printed.
bool TourDownload() {
  kxtool::TourHeading("Download with progress, RequestSQL queries, the simple HTTP client");
  kxtest::RecordingHttpServer server;
  if (!server.Start("127.0.0.1")) {
    std::printf("  cannot start a loopback server\n");
    return false;
  }
  // A resource that arrives in pieces, so the bar has something to show.
  kxtest::ScriptedResponse slow = kxtest::ScriptedResponse::Generated(0);
  const int kPieces = 20, kPieceSize = 16 * 1024;
  // The announced length is 20 * 16384 = 327680 bytes and must equal the sum of the pieces pushed
  // below; the file size check relies on the same product.
  slow.head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPieces * kPieceSize) + "\r\n\r\n";
  for (int i = 0; i < kPieces; ++i) slow.body.push_back({std::string(kPieceSize, 'k'), 40, 0});
  server.Script("/file.bin", slow);
  server.Script("/query", kxtest::ScriptedResponse::Fixed(200, "id,name\n1,alpha\n2,beta\n"));
  server.Script("/api", kxtest::ScriptedResponse::Fixed(200, "{\"ok\":true}"));

  kxtool::TempFolder scratch("kxtool_download_");
  const std::filesystem::path& dir = scratch.path();
  std::string base = server.base_url();
  bool terminal = isatty(fileno(stdout)) != 0;

  std::printf("  DownloadFile(%s/file.bin): HEAD for the length, then GET in 1024-byte steps\n",
              base.c_str());
  // file_size throws when the file is missing, so it is asked after Download has returned 1.
  bool ok = Download(base + "/file.bin", (dir / "file.bin").string(), terminal) == 1 &&
            std::filesystem::file_size(dir / "file.bin") == kPieces * kPieceSize;

  // A download that fails leaves the file that was there before.
  std::filesystem::path kept = dir / "kept.txt";
  kxtool::WriteFile(kept.string(), "precious\n", 9);
  uint16_t closed = kxtest::UnusedLoopbackPort();
  CKxWinHTTP failing;
  KXERROR::SetErrorLogDir(LibraryPath(dir.string()));  // its log line stays in the scratch folder
  int failed = failing.DownloadFile(
      FromUtf8("http://127.0.0.1:" + std::to_string(closed) + "/x"),
      LibraryPath(kept.string()), nullptr);
  // The log folder is a static setting that outlives this function, so it is set back before the
  // scratch folder's object goes.
  KXERROR::SetErrorLogDir(L"");
  std::ifstream kept_file(kept, std::ios::binary);
  std::string kept_text((std::istreambuf_iterator<char>(kept_file)), {});
  std::printf("  DownloadFile from a port where nothing listens -> %d; the existing file still "
              "reads \"%s\" (the download writes beside it and renames only when complete)\n",
              failed, kept_text.substr(0, kept_text.find('\n')).c_str());
  ok = ok && failed == 0 && kept_text == "precious\n";

  QueryClient http;
  char* data = nullptr;
  int length = 0;
  int result = http.GetMultipartDataFromHTTP(FromUtf8(base + "/query"), L"select id, name from t",
                                             &data, &length);
  // Read before the next request is sent, since last_request would then describe that one.
  std::string target = server.last_request().target();
  std::printf("  GetMultipartDataFromHTTP -> %d, request target %s\n", result, target.c_str());
  std::printf("  reply (%d bytes): %s", length, std::string(data ? data : "", length).c_str());
  delete[] data;
  // The spaces and the comma of the SQL must arrive percent-encoded, as %20 and %2C.
  ok = ok && result == 1 && target == "/query?RequestSQL=select%20id%2C%20name%20from%20t";

  CHttpClient client;
  client.SetBody(CString(L"{\"user\":\"demo\"}"));
  CString reply;
  result = client.doPost_NetRockey(1, FromUtf8(base + "/api"), reply);
  kxtest::RecordedRequest request = server.last_request();
  std::printf("  CHttpClient::doPost_NetRockey -> %d, reply %s\n", result, ToUtf8(reply).c_str());
  std::printf("  request as sent:\n    %s\n", request.request_line.c_str());
  for (const std::string& line : request.header_lines) std::printf("    %s\n", line.c_str());
  std::printf("    (body) %s\n", request.body.c_str());
  ok = ok && result == 1 && reply == L"{\"ok\":true}";

  server.Stop();
  return ok;
}

kxtool::Registrar download({"download", "download URL FILE",
                            "save a URL to a file with a progress bar (DownloadFile)", RunDownload,
                            TourDownload, 40});
// No tour of its own: TourDownload already covers the query transfer and the client's post.
kxtool::Registrar query({"query", "query URL SQL [-o FILE]",
                         "send a RequestSQL query; the reply to stdout or a file", RunQuery,
                         nullptr, 41});
kxtool::Registrar client({"client",
                          "client get URL | client post URL [BODY] [--get] [--header TEXT] [--raw]",
                          "the simple HTTP client (CHttpClient doGet / doPost_NetRockey)",
                          RunClient, nullptr, 42});

}  // namespace
