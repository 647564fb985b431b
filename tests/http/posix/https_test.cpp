// HTTPS through libcurl against a loopback TLS server whose authority the
// test makes: trusted when the options name its file (--cacert), refused
// otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "http/request.h"
#include "platform/services.h"
#include "support/test_server.h"
#include "support/scratch_folder.h"

namespace folivex {
namespace {

// Each test gets a fresh scratch folder, a certificate set made there with the openssl command,
// and a TLS server that serves /secure with a cookie. The test is skipped where openssl is
// missing.
class HttpsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    folder_ = scratch_.text();
    std::string error;
    ASSERT_TRUE(MakeTestCertificates(folder_, &files_, &error)) << error;
    server_.UseTls(files_.cert_file, files_.key_file);
    server_.Serve("/secure", Response::Ok("over tls", "text/plain").WithHeader("Set-Cookie", "t=1"));
    ASSERT_TRUE(server_.Start()) << server_.error();
  }
  void TearDown() override { server_.Stop(); }

  ScratchFolder scratch_;
  std::string folder_;
  TestCertificates files_;
  TestServer server_;
};

// The third case repeats the first after a refusal, so a refused handshake must not affect the
// next fetch.
TEST_F(HttpsLive, TrustedOnlyWithTheTestAuthority) {
  struct Case {
    const char* name;
    bool trust;
  } cases[] = {{"test CA named", true}, {"system trust only", false}, {"named again", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchOptions options;
    // Without an authority file only the system's trust applies, which lacks the test authority,
    // so the fetch fails as Security.
    if (c.trust) options.authority_file = files_.ca_file;
    const FetchResult fetched = Fetch(server_.Url("/secure"), options);
    EXPECT_EQ(fetched.Completed(), c.trust);
    EXPECT_EQ(std::string(fetched.body.begin(), fetched.body.end()), c.trust ? "over tls" : "");
    if (!c.trust) {
      ASSERT_TRUE(fetched.failure);
      EXPECT_EQ(fetched.failure->kind, FailureKind::Security) << fetched.failure->detail;
    }

    // The same trust must hold through Internet calls made from the options; a refusal yields an
    // empty body and no cookie.
    Text received;
    const std::unique_ptr<InternetApi> api = MakeSystemInternetApi(options);
    const Bytes body = HttpRequest(server_.Url("/secure"), 0, nullptr, nullptr, &received, nullptr, nullptr, false,
                                   nullptr, nullptr, std::nullopt, *api);
    EXPECT_EQ(std::string(body.begin(), body.end()), c.trust ? "over tls" : "");
    EXPECT_EQ(received, c.trust ? "t=1" : "");
  }
}

}  // namespace
}  // namespace folivex
