// folivex-dl over HTTPS: a run of several books against the sample site
// served with TLS, whose authority the test makes and names in
// --cacert. Every new connection costs a full TLS handshake, which
// the site counts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "support/sample_site.h"
#include "support/scratch_folder.h"

namespace folivex {
namespace {

namespace fs = std::filesystem;

class HttpsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    certificates_ = scratch_.text();
    std::string error;
    ASSERT_TRUE(MakeTestCertificates(certificates_, &files_, &error)) << error;
    site_.UseTls(files_.cert_file, files_.key_file);
  }
  void TearDown() override { site_.Stop(); }
  int PagesIn(const std::string& folder) const {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out_.root() / folder)) {
      files += entry.path().extension() == ".jpg";
    }
    return files;
  }

  ScratchFolder scratch_;
  std::string certificates_;
  TestCertificates files_;
  SampleSite site_;
  ScratchFolder out_;
};

// The books' pages, book pages and covers go over the connections the run
// keeps: no more TLS handshakes than requests in flight and two to spare.
// Each book's threads with transfers of their own made one handshake for
// every thread of every book and one for each book page.
TEST_F(HttpsRunTest, BooksReuseTheRunsConnectionsAndTheirHandshakes) {
  constexpr int kBooks = 6;
  constexpr int kInFlight = 3;
  std::vector<std::string> args = {"-q",       "-o",          out_.text(), "-j", std::to_string(kInFlight),
                                   "--cacert", files_.ca_file};
  for (int b = 1; b <= kBooks; ++b) {
    site_.AddBook({.id = "b" + std::to_string(b), .title = "Book " + std::to_string(b), .pages = 5});
  }
  ASSERT_TRUE(site_.Start()) << site_.error();
  for (int b = 1; b <= kBooks; ++b) args.push_back(site_.BookUrl("b" + std::to_string(b)));
  ASSERT_EQ(site_.BookUrl("b1").rfind("https://", 0), 0u);
  EXPECT_EQ(RunCli(args), kExitOk);
  for (int b = 1; b <= kBooks; ++b) EXPECT_EQ(PagesIn("Book " + std::to_string(b)), 5) << b;
  EXPECT_GE(site_.server().TlsHandshakeCount(), 1);
  EXPECT_LE(site_.server().TlsHandshakeCount(), kInFlight + 2);
  EXPECT_EQ(site_.server().TlsHandshakeCount(), site_.server().ConnectionCount());
}

}  // namespace
}  // namespace folivex
