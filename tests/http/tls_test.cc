// TLS: the peer's certificate and host name are verified against the roots
// the system trusts (tests/support/trusted_certificate.h says how a test
// certificate becomes one on each system).
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "http_fixtures.h"
#include "support/tls_recording_peer.h"
#include "support/trusted_certificate.h"
#include "support/wine.h"

namespace kxtest {
namespace {

// One trust setting per test: Wine reads the trusted roots once per process
// (WineKeepsAnEarlierTrust), and ctest runs each test in a process of its own.
struct TrustRow {
  const char* name;
  const char* san;  // the server's certificate
  enum Trusted { kServer, kNone, kAnother } trusted;
  int result;
};

void PrintTo(const TrustRow& row, std::ostream* out) { *out << row.name; }

class TlsTrustTest : public ::testing::TestWithParam<TrustRow> {};

TEST_P(TlsTrustTest, GetAndPostSucceedOnlyForATrustedCertificateOfTheHost) {
  const TrustRow& row = GetParam();
  TlsRecordingPeer server(row.san);
  TlsRecordingPeer another("IP:127.0.0.1");
  ASSERT_TRUE(server.ready() && another.ready()) << "the TLS peer (/usr/bin/python3) did not start";
  server.Script("/secure", ScriptedResponse::Fixed(200, "secret page"));
  std::unique_ptr<TrustedCertificate> trust;
  if (row.trusted != TrustRow::kNone) {
    trust = std::make_unique<TrustedCertificate>(row.trusted == TrustRow::kServer ? server
                                                                                  : another);
    ASSERT_TRUE(trust->trusted());
  }
  if (SkipUnderWine(row.name, WineKeepsAnEarlierTrust())) return;
  CKxWinHTTP http;
  CString text;
  EXPECT_EQ(row.result,
            http.GetDataFromHTTP(text, Wide(server.base_url() + "/secure"), L"k=1", 0));
  EXPECT_EQ(row.result ? "secret page" : "", Utf8(text));
  unsigned char* data = nullptr;
  int length = 0;
  EXPECT_EQ(row.result,
            http.PostDataToHTTP_Buffer(data, length, Wide(server.base_url() + "/secure"), L"a",
                                       L"b"));
  KX_UNREGISTER(data);
  delete[] data;
  // Only requests that got through the handshake reach the server.
  std::vector<RecordedRequest> seen = server.requests();
  ASSERT_EQ(row.result ? 2u : 0u, seen.size());
  if (row.result) {
    EXPECT_EQ("GET /secure?k=1 HTTP/1.1", seen[0].request_line);
    EXPECT_EQ("a=b", seen[1].body);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsTrustTest,
    ::testing::Values(TrustRow{"trusted", "IP:127.0.0.1", TrustRow::kServer, 1},
                      TrustRow{"only the system's roots", "IP:127.0.0.1", TrustRow::kNone, 0},
                      TrustRow{"another certificate is trusted", "IP:127.0.0.1",
                               TrustRow::kAnother, 0},
                      TrustRow{"wrong host name", "DNS:kx.invalid", TrustRow::kServer, 0}),
    [](const ::testing::TestParamInfo<TrustRow>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST(TlsTest, RedirectFromHttpsToHttpFailsTheTransfer) {
  TlsRecordingPeer secure("IP:127.0.0.1");
  RecordingHttpServer plain;
  ASSERT_TRUE(secure.ready());
  ASSERT_TRUE(plain.Start());
  TrustedCertificate trust(secure);
  ASSERT_TRUE(trust.trusted());
  if (SkipUnderWine("a redirect to http", WineKeepsAnEarlierTrust())) return;
  secure.Script("/go", ScriptedResponse::Fixed(302, "moved", {"Location: " + plain.base_url() + "/x"}));
  CKxWinHTTP http;
  CString text;
  EXPECT_EQ(0, http.GetDataFromHTTP(text, Wide(secure.base_url() + "/go"), L"", 0));
  EXPECT_EQ("", Utf8(text));
  EXPECT_EQ(0u, plain.requests().size());
}

TEST(TlsTest, ServerThatHangsUpDuringATlsUploadEndsTheCallNotTheProcess) {
  // As over plain TCP: the answer, when it is read before the reset, is the reply.
  TlsRecordingPeer secure("IP:127.0.0.1");
  ASSERT_TRUE(secure.ready());
  TrustedCertificate trust(secure);
  ASSERT_TRUE(trust.trusted());
  if (SkipUnderWine("a hang-up during an upload", WineKeepsAnEarlierTrust())) return;
  ScriptedResponse hang_up = ScriptedResponse::Fixed(413, "too large");
  hang_up.answer_before_body = true;
  hang_up.ending = ScriptedResponse::Ending::kClose;
  secure.Script("/up.aspx", hang_up);
  TempFile file("big.bin", std::string(32u << 20, 'u'));
  CKxWinHTTP http;
  CStringArray names, values;
  CString result;
  if (http.PostLbxImageToHTTP(result, Wide(secure.base_url() + "/up.aspx"), names, values,
                              file.path())) {
    EXPECT_EQ(L"too large", result);
  }
}

}  // namespace
}  // namespace kxtest
