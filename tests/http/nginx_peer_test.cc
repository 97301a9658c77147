// The transfers against a real nginx on loopback (tests/http/nginx_test.conf):
// error pages that nginx sends before it has read the body, 307/308 redirects
// of posts, a redirect loop, a redirect to another scheme, and pages relayed
// in pieces that split characters. Skipped when nginx cannot start.
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "http_fixtures.h"
#include "kxkernel/httpclient.h"
#include "support/nginx_server.h"
#include "support/scratch_folder.h"
#include "support/wine.h"

namespace kxtest {
namespace {

// Whether an early answer is read before the connection breaks depends on timing, so one passing
// run proves little. The tests count successes over these rounds and compare the count with this
// number, so one loss in a hundred fails.
constexpr int kRounds = 100;

// The two servers are static and shared by the whole suite, while the log of requests is emptied
// before each test. A test may therefore count requests from zero, but it must not stop or replace
// a server.
class NginxPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    upstream_ = new RecordingHttpServer;
    nginx_ = new NginxServer;
    // The recording server has to start first, because its port is written into the nginx
    // configuration as UPSTREAM. A failed start is noted in failure_ instead of asserted, so that
    // SetUp skips the tests.
    if (!upstream_->Start()) {
      failure_ = "the recording server did not start";
      return;
    }
    if (!nginx_->Start(KX_SOURCE_DIR "/tests/http/nginx_test.conf",
                       {{"UPSTREAM", std::to_string(upstream_->port())}})) {
      failure_ = nginx_->failure();
      return;
    }
    std::ofstream(nginx_->root() / "static.html") << "<p>static page</p>\n";
    // This is the only place that clears the text. It begins as "not started", so the tests run
    // only when every step above has succeeded.
    failure_.clear();
  }
  static void TearDownTestSuite() {
    // nginx goes first, while the upstream it relays to still exists. Both pointers were set
    // before either start was tried, so this also covers an early return from SetUpTestSuite.
    delete nginx_;
    delete upstream_;
    nginx_ = nullptr;
    upstream_ = nullptr;
  }
  void SetUp() override {
    // A skip here leaves SetUp at once and the test body does not run, so no test uses a server
    // that failed to start.
    if (!failure_.empty()) GTEST_SKIP() << "nginx peer unavailable: " << failure_;
    upstream_->ClearRequests();
  }
  static CString Url(const std::string& path) { return Wide(nginx_->base_url() + path); }

  static RecordingHttpServer* upstream_;
  static NginxServer* nginx_;
  static std::string failure_;
  MessageBoxCapture boxes_;
};

RecordingHttpServer* NginxPeerTest::upstream_ = nullptr;
NginxServer* NginxPeerTest::nginx_ = nullptr;
std::string NginxPeerTest::failure_ = "not started";

// One operation that sends a body: the result, the reply as UTF-8 and the
// body it sent.
struct PostOutcome {
  // The tests take 1 as success and 0 as failure; -1 is neither, so a result that was never set
  // cannot pass for one of them.
  int result = -1;
  std::string reply;
  std::string body;
};

// One way of sending a post, wrapped so that the same loops can drive calls with different
// signatures. An operation that uploads nothing ignores the file argument.
struct PostOperation {
  const char* name;
  bool follows_redirects;  // CHttpClient asks for no automatic redirects
  std::function<PostOutcome(const CString& url, const CString& file)> run;
};

// Every run creates its own client object, so no state carries over from one round to the next.
std::vector<PostOperation> PostOperations() {
  // Wraps the calls that post a single field. The field is a with the value b in each of them, so
  // the expected body is the constant "a=b".
  auto form = [](auto post) {
    return [post](const CString& url, const CString&) {
      TestableWinHTTP http;
      CString text;
      PostOutcome out;
      out.result = post(http, text, url);
      out.reply = Utf8(text);
      out.body = "a=b";
      return out;
    };
  };
  // Wraps the calls that assemble their body from a file. The body is known only after the post,
  // so it is taken from the client object before that goes out of scope.
  auto built = [](auto post) {
    return [post](const CString& url, const CString& file) {
      TestableWinHTTP http;
      CString text;
      PostOutcome out;
      out.result = post(http, text, url, file);
      out.reply = Utf8(text);
      out.body = http.body();
      return out;
    };
  };
  return {
      {"PostDataToHTTP", true, form([](TestableWinHTTP& h, CString& t, const CString& u) {
         return h.PostDataToHTTP(t, u, L"a", L"b", 0);
       })},
      {"PostDataToHTTP utf8", true, form([](TestableWinHTTP& h, CString& t, const CString& u) {
         return h.PostDataToHTTP(t, u, L"a", L"b", 1);
       })},
      {"PostDataToHTTP fields", true,
       form([](TestableWinHTTP& h, CString& t, const CString& u) {
         CStringArray names, values;
         CUIntArray types;
         names.Add(L"a");
         values.Add(L"b");
         return h.PostDataToHTTP(t, u, names, values, types);
       })},
      {"PostDataToHTTP_Buffer", true,
       [](const CString& url, const CString&) {
         CKxWinHTTP http;
         unsigned char* data = nullptr;
         int length = 0;
         PostOutcome out;
         out.result = http.PostDataToHTTP_Buffer(data, length, url, L"a", L"b");
         // The length comes from the call, so the bytes need no terminator. When the call hands
         // over no buffer, data is still null and the reply stays empty.
         if (data) out.reply.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
         // The buffer belongs to the caller. It is unregistered while the pointer is still valid
         // and then freed with delete[].
         KX_UNREGISTER(data);
         delete[] data;
         out.body = "a=b";
         return out;
       }},
      {"PostMultipartDataToHTTP field", true,
       built([](TestableWinHTTP& h, CString& t, const CString& u, const CString& f) {
         CStringArray names, values;
         names.Add(L"n");
         values.Add(L"v");
         return h.PostMultipartDataToHTTP(t, u, names, values, L"up", f, 1);
       })},
      {"PostMultipartDataToHTTP", true,
       built([](TestableWinHTTP& h, CString& t, const CString& u, const CString& f) {
         CStringArray names, values;
         return h.PostMultipartDataToHTTP(t, u, names, values, f, 0);
       })},
      {"PostLbxDataToHTTP", true,
       built([](TestableWinHTTP& h, CString& t, const CString& u, const CString& f) {
         CStringArray names, values;
         return h.PostLbxDataToHTTP(t, u, names, values, f);
       })},
      {"PostLbxImageToHTTP", true,
       built([](TestableWinHTTP& h, CString& t, const CString& u, const CString& f) {
         CStringArray names, values;
         return h.PostLbxImageToHTTP(t, u, names, values, f);
       })},
      {"doPost_NetRockey", false,
       [](const CString& url, const CString&) {
         CHttpClient client;
         // The post takes no body argument, so the body has to be set on the client beforehand.
         client.SetBody(CString(L"{\"q\":1}"));
         CString text;
         PostOutcome out;
         out.result = client.doPost_NetRockey(1, url, text);
         out.reply = Utf8(text);
         out.body = "{\"q\":1}";
         return out;
       }},
      {"doPost_NetRockey bytes", false,
       [](const CString& url, const CString&) {
         CHttpClient client;
         client.SetBody(std::string("{\"q\":2}"));
         std::string text;
         PostOutcome out;
         out.result = client.doPost_NetRockey(1, url, text);
         out.reply = text;
         out.body = "{\"q\":2}";
         return out;
       }},
  };
}

// A 1 MiB upload, so that the body is far from sent when nginx answers.
class UploadFile {
 public:
  UploadFile() : file_("upload.bin", std::string(1u << 20, 'm')) {}
  CString path() const { return file_.path(); }

 private:
  TempFile file_;
};

TEST_F(NginxPeerTest, PostsAnsweredBeforeTheBodyIsReadGiveThePage) {
  struct Location {
    const char* path;
    const char* page;  // a part of the page nginx sends
  };
  const Location locations[] = {
      {"/e401", "login first"},
      {"/e404", "no such page"},
      {"/e405", "no posts here"},
      {"/static.html", "405 Not Allowed"},  // nginx refuses a post to a file
  };
  UploadFile file;
  for (const PostOperation& op : PostOperations()) {
    for (const Location& location : locations) {
      int answered = 0;
      for (int round = 0; round < kRounds; ++round) {
        PostOutcome out = op.run(Url(location.path), file.path());
        // A result of 1 with the wrong page does not count. Ten operations, four locations and 100
        // rounds make 4000 posts, and counting gives one message per pair instead of one per lost
        // round.
        if (out.result == 1 && out.reply.find(location.page) != std::string::npos) ++answered;
      }
      EXPECT_EQ(kRounds, answered) << op.name << " to " << location.path;
    }
  }
}

TEST_F(NginxPeerTest, A100MiBUploadToALoginPageGetsThePage) {
  TempFile file("upload_100mib.bin", std::string(100u << 20, 'u'));
  for (int round = 0; round < 5; ++round) {
    TestableWinHTTP http;
    CString text;
    CStringArray names, values;
    // The assertion stops at the first failed round, which spares the remaining uploads of
    // 104857600 bytes each.
    ASSERT_EQ(1, http.PostMultipartDataToHTTP(text, Url("/e401"), names, values, L"f",
                                              file.path(), 0))
        << "round " << round;
    EXPECT_EQ("login first\n", Utf8(text));
  }
}

TEST_F(NginxPeerTest, PostsRedirectedWith307Or308SendTheBodyAgain) {
  UploadFile file;
  for (const PostOperation& op : PostOperations()) {
    // The operations that ask for no automatic redirects would return the 307 or 308 itself, so
    // the eight others remain.
    if (!op.follows_redirects) continue;
    for (const char* path : {"/r307", "/r308"}) {
      // The std::string makes this a comparison of text, not of pointers. The Wine check comes
      // second, so it is reached for /r308 only and the /r307 rounds still run there.
      if (path == std::string("/r308") &&
          SkipUnderWine(op.name, "Wine 8's WinHTTP takes a 308 for the answer instead of "
                                 "following it"))
        continue;
      upstream_->ClearRequests();
      int delivered = 0;
      std::string body;
      for (int round = 0; round < kRounds; ++round) {
        PostOutcome out = op.run(Url(path), file.path());
        if (out.result == 1 && out.reply == "ok") ++delivered;
        // The body of the last round stands for all of them below, so an operation must build the
        // same bytes each time, multipart boundaries included.
        body = out.body;
      }
      EXPECT_EQ(kRounds, delivered) << op.name << " to " << path;
      std::vector<RecordedRequest> seen = upstream_->requests();
      // nginx answers the first post itself and only the repeated one reaches the recording
      // server, so 100 rounds leave exactly 100 requests.
      ASSERT_EQ(static_cast<size_t>(kRounds), seen.size()) << op.name << " to " << path;
      for (const RecordedRequest& request : seen) {
        EXPECT_EQ("POST", request.method()) << op.name;
        EXPECT_EQ(body.size(), request.body.size()) << op.name;
        // A plain truth check keeps a mismatch from printing two bodies of a megabyte each; the
        // size check above already gives a first hint.
        EXPECT_TRUE(request.body == body) << op.name << " to " << path;
      }
    }
  }
}

TEST_F(NginxPeerTest, RedirectLoopEndsAfterTenRedirects) {
  CKxWinHTTP http;
  CString text;
  EXPECT_EQ(0, http.GetDataFromHTTP(text, Url("/loop"), L"", 0));
  unsigned char* data = nullptr;
  long length = 0;
  EXPECT_EQ(0, http.GetDataFromHTTP(Url("/loop"), L"", data, length));
  EXPECT_EQ(nullptr, data);
  // The check stands after the WinHTTP calls, so those are still tested under Wine and only the
  // WinINet client is left out.
  if (SkipUnderWine("CHttpClient", "Wine's WinINet follows redirects without limit")) return;
  CHttpClient client;
  EXPECT_TRUE(client.doGet(Url("/loop")).IsEmpty());
}

// As WinHTTP and WinINet do, a redirect that changes the scheme is not
// followed and fails the transfer.
TEST_F(NginxPeerTest, RedirectToAnotherSchemeFailsTheTransfer) {
  if (SkipUnderWine("a redirect to file://", "Wine's WinHTTP and WinINet follow a Location of "
                                             "another scheme as a path on the same server"))
    return;
  ScratchFolder folder("kx_nginx_file");
  CHttpClient client;
  EXPECT_TRUE(client.doGet(Url("/to-file")).IsEmpty());
  TestableWinHTTP http;
  // The text is filled beforehand to show that a failed transfer empties it. The overload that
  // returns bytes behaves differently: it leaves the caller's pointer as it was, which the
  // sentinel shows.
  CString text = L"before";
  EXPECT_EQ(0, http.GetDataFromHTTP(text, Url("/to-file"), L"", 0));
  EXPECT_EQ("", Utf8(text));
  unsigned char sentinel = 0;
  unsigned char* data = &sentinel;
  long length = 7;
  EXPECT_EQ(0, http.GetDataFromHTTP(Url("/to-file"), L"", data, length));
  EXPECT_EQ(&sentinel, data);
  struct Query : CKxWinHTTP {
    using CKxWinHTTP::GetMultipartDataFromHTTP;
    using CKxWinHTTP::SaveFileMultipartDataFromHTTP;
  } query;
  char* reply = nullptr;
  int reply_length = 0;
  EXPECT_EQ(0, query.GetMultipartDataFromHTTP(Url("/to-file"), L"q", &reply, &reply_length));
  delete[] reply;
  std::filesystem::path saved = folder / "reply.html";
  EXPECT_EQ(0, query.SaveFileMultipartDataFromHTTP(Url("/to-file"), L"q",
                                                   LibPath(saved.string())));
}

TEST_F(NginxPeerTest, PagesRelayedInPiecesKeepTheirSplitCharacters) {
  // 中文测试 in code page 936 (the default ANSI code page), cut after 3 bytes;
  // a中b in UTF-8, cut inside 中. The pieces come half a second apart.
  upstream_->Script("/gbk", ScriptedResponse::Chunked(
                                200, {"\xD6\xD0\xCE", "\xC4\xB2\xE2\xCA\xD4"}, 500));
  // The literal is split before the b because a hex escape takes every hex digit that follows, so
  // "\xADb" would be read as one character.
  upstream_->Script("/utf8", ScriptedResponse::Chunked(200, {"a\xE4\xB8", "\xAD" "b"}, 500));
  TestableWinHTTP http;
  CString text;
  // The first piece, D6 D0 CE, holds one whole character and the lead byte of the next, CE C4.
  // Converting each piece by itself would spoil the second character, so the bytes have to be
  // joined first.
  ASSERT_EQ(1, http.GetDataFromHTTP(text, Url("/relay/gbk"), L"", 0));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", Utf8(text));
  ASSERT_EQ(1, http.GetDataFromHTTP(text, Url("/relay/utf8"), L"", 1));
  EXPECT_EQ("a\xE4\xB8\xAD" "b", Utf8(text));
  // The same CString is used for all four calls, so each must replace the earlier text and not
  // append to it.
  ASSERT_EQ(1, http.PostDataToHTTP(text, Url("/relay/utf8"), L"a", L"b", 1));
  EXPECT_EQ("a\xE4\xB8\xAD" "b", Utf8(text));
  ASSERT_EQ(1, http.PostDataToHTTP(text, Url("/relay/gbk"), L"a", L"b", 0));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", Utf8(text));
}

}  // namespace
}  // namespace kxtest
