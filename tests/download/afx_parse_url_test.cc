// AfxParseURL: service type, server, object and port of a URL.
#include <gtest/gtest.h>

#include "kxkernel/afx/internet.h"
#include "support/caught_exception.h"

namespace {

struct ParseRow {
  const wchar_t* url;
  BOOL ok;
  DWORD service;
  const wchar_t* server;
  const wchar_t* object;
  INTERNET_PORT port;
};

std::ostream& operator<<(std::ostream& out, const ParseRow& row) {
  std::wstring url(row.url);
  return out << std::string(url.begin(), url.end());
}

class ParseUrlTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseUrlTest, SplitsAsExpected) {
  const ParseRow& row = GetParam();
  DWORD service = 0xFFFF;
  CString server = L"old", object = L"old";
  INTERNET_PORT port = 1;
  EXPECT_EQ(row.ok, AfxParseURL(row.url, service, server, object, port));
  EXPECT_EQ(row.service, service);
  EXPECT_STREQ(row.server, server.GetString());
  EXPECT_STREQ(row.object, object.GetString());
  EXPECT_EQ(row.port, port);
}

const DWORD kHttp = AFX_INET_SERVICE_HTTP;
const DWORD kHttps = AFX_INET_SERVICE_HTTPS;
const DWORD kUnk = AFX_INET_SERVICE_UNK;

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseUrlTest,
    ::testing::Values(
        // Path and query stay together in the object.
        ParseRow{L"http://h/a/b.aspx?x=1", TRUE, kHttp, L"h", L"/a/b.aspx?x=1", 80},
        // Explicit port; the scheme's default otherwise.
        ParseRow{L"http://h:8080/p", TRUE, kHttp, L"h", L"/p", 8080},
        ParseRow{L"https://h/p", TRUE, kHttps, L"h", L"/p", 443},
        ParseRow{L"HTTPS://h:8443", TRUE, kHttps, L"h", L"/", 8443},
        // Neither path nor query: the object is "/"; a bare query gets one in front.
        ParseRow{L"http://h", TRUE, kHttp, L"h", L"/", 80},
        ParseRow{L"http://h?q=1", TRUE, kHttp, L"h", L"/?q=1", 80},
        // A bracketed IPv6 literal keeps its colons.
        ParseRow{L"http://[::1]:8080/x", TRUE, kHttp, L"[::1]", L"/x", 8080},
        // User name and password are dropped.
        ParseRow{L"http://u:p@h:81/x", TRUE, kHttp, L"h", L"/x", 81},
        // Failures leave empty outputs.
        ParseRow{L"ftp://h/x", FALSE, AFX_INET_SERVICE_FTP, L"", L"", 0},
        ParseRow{L"h/x", FALSE, kUnk, L"", L"", 0},
        ParseRow{L"http:///x", FALSE, kHttp, L"", L"", 0},
        ParseRow{L"http://h:99999/", FALSE, kHttp, L"", L"", 0},
        ParseRow{L"http://h:8x/", FALSE, kHttp, L"", L"", 0},
        ParseRow{L"http://[::1/", FALSE, kHttp, L"", L"", 0},
        ParseRow{L"http://a b/", FALSE, kHttp, L"", L"", 0}));

TEST(ParseUrl, NullUrlFails) {
  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 5;
  EXPECT_FALSE(AfxParseURL(nullptr, service, server, object, port));
  EXPECT_EQ(0, port);
}

TEST(InternetException, MessageNamesTheCode) {
  kxtest::CaughtPtr<CInternetException> e = kxtest::Caught<CInternetException>(
      [] { AfxThrowInternetException(7, ERROR_INTERNET_CANNOT_CONNECT); });
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(7u, e->m_dwContext);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT), e->m_dwError);
  CString text = e->GetErrorText();
  EXPECT_NE(-1, text.Find(L"12029")) << text.GetLength();
}

}  // namespace
