// CHttpClient over TLS: an https URL is spoken over TLS with the peer
// verified against the roots the system trusts. The peer answers as a plain
// status-page server does: no Content-Length, the end of the page is the end
// of the connection.
#include <gtest/gtest.h>

#include <string>

#include "download_fixture.h"
#include "kxkernel/httpclient.h"
#include "support/tls_recording_peer.h"
#include "support/trusted_certificate.h"
#include "support/wine.h"

namespace {

using kxdownloadtest::Utf8;
using kxdownloadtest::Wide;

// A peer that answers every request with the page, started for one test.
class TlsPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ready()) << "the TLS peer (/usr/bin/python3) did not start";
    kxtest::ScriptedResponse page;
    page.head = "HTTP/1.0 200 ok\r\nContent-Type: text/html\r\n\r\n";
    page.body.push_back({"<HTML><BODY>status page</BODY></HTML>\r\n", 0, 0});
    page.ending = kxtest::ScriptedResponse::Ending::kClose;
    peer_.Script("*", page);
  }
  CString Url() const { return Wide(peer_.base_url() + "/"); }

  kxtest::TlsRecordingPeer peer_{"IP:127.0.0.1"};
};

TEST_F(TlsPeerTest, HttpsUrlsAreSpokenOverVerifiedTls) {
  kxtest::TrustedCertificate trust(peer_);
  ASSERT_TRUE(trust.trusted());
  if (kxtest::SkipUnderWine("a trusted peer", kxtest::WineKeepsAnEarlierTrust())) return;
  CHttpClient client;
  client.SetBody(CString(L"{\"q\":1}"));
  CString reply;
  ASSERT_EQ(1, client.doPost_NetRockey(0, Url(), reply));
  // The page comes without Content-Length and is read to its end.
  std::string page = Utf8(reply);
  EXPECT_NE(std::string::npos, page.find("<HTML>")) << page;
  EXPECT_NE(std::string::npos, page.find("</HTML>")) << page;
  EXPECT_NE(std::string::npos, Utf8(client.doGet(Url())).find("<HTML>"));
  EXPECT_EQ(2u, peer_.requests().size());
}

TEST_F(TlsPeerTest, UntrustedPeerGivesNoReplyAndLeavesTheText) {
  if (kxtest::SkipUnderWine("an untrusted peer", kxtest::WineKeepsAnEarlierTrust())) return;
  CHttpClient client;
  CString reply = L"untouched";
  EXPECT_EQ(0, client.doPost_NetRockey(0, Url(), reply));
  EXPECT_STREQ(L"untouched", reply.GetString());
  EXPECT_EQ(0u, peer_.requests().size());
}

}  // namespace
