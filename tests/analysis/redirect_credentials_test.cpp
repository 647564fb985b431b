// The book page follows its redirects in the analysis itself: on another
// host (127.0.0.2) it gets the cookies that match it, never the first
// host's cookies, nor the Cookie and Authorization lines of the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/book_analysis.h"
#include "support/test_server.h"

namespace folivex {
namespace {

TEST(AnalysisRedirects, CredentialsNeverFollowABookPageToAnotherHost) {
  TestServer first, other;
  ASSERT_TRUE(first.Start()) << first.error();
  ASSERT_TRUE(other.Start(0, "127.0.0.2")) << other.error();
  other.HandlePrefix("/", [](const RecordedRequest&) { return Response::Ok("<html>no book here</html>"); });
  first.HandlePrefix("/", [](const RecordedRequest&) { return Response::Ok("<html>no book here</html>"); });
  first.ServeRedirect("/moved/index.html", 302, other.Url("/book/index.html"));
  first.ServeRedirect("/here/index.html", 301, "/book/index.html");

  FetchOptions options;
  options.cookies = std::make_shared<const std::vector<FileCookie>>(
      ParseCookieFile("127.0.0.1\tFALSE\t/\tFALSE\t0\tsecret\tfirst-host\n"
                      "127.0.0.2\tFALSE\t/\tFALSE\t0\tthere\tsecond-host\n"));
  options.headers = {"Authorization: Bearer token", "Cookie: manual=1", "X-Reader: 2"};

  AnalyzeBook(first.Url("/moved/index.html"), options);
  const auto away = other.RequestsFor("/book/index.html");
  ASSERT_FALSE(away.empty());
  // (Requests the analysis then makes of the moved book's own host are the
  // book's, as they would be for a book whose pictures live elsewhere.)
  for (const RecordedRequest& request : away) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.head.find("first-host"), std::string::npos) << request.head;
    EXPECT_EQ(request.head.find("manual=1"), std::string::npos) << request.head;
    EXPECT_FALSE(request.HasHeader("Authorization")) << request.head;
    EXPECT_EQ(request.Header("X-Reader"), "2");
  }
  EXPECT_NE(away[0].head.find("there=second-host"), std::string::npos) << away[0].head;

  // On the first host they all go along.
  AnalyzeBook(first.Url("/here/index.html"), options);
  const auto here = first.RequestsFor("/book/index.html");
  ASSERT_FALSE(here.empty());
  EXPECT_NE(here[0].head.find("first-host"), std::string::npos) << here[0].head;
  EXPECT_EQ(here[0].Header("Authorization"), "Bearer token");
}

}  // namespace
}  // namespace folivex
