#include "http_fixtures.h"

namespace kxtest {
namespace {

using GetTest = HttpTest;

TEST_F(GetTest, Smoke) {
  server_.Script("/page", ScriptedResponse::Fixed(200, "hello"));
  CKxWinHTTP http;
  CString result;
  EXPECT_EQ(1, http.GetDataFromHTTP(result, Url("/page"), L"a=1", 0));
  EXPECT_EQ("hello", U8(result));
  RecordedRequest r = server_.last_request();
  EXPECT_EQ("GET /page?a=1 HTTP/1.1", r.request_line);
  for (auto& l : r.header_lines) printf("%s\n", l.c_str());
}

}  // namespace
}  // namespace kxtest
