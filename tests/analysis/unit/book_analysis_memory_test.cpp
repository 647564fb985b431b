// The analysis's handling of a misbehaving host with the network in memory:
// which answers of the book page and the configuration are asked again,
// how many requests each costs, and what a failed book says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "analysis/book_analysis.h"
#include "doubles/memory_fetcher.h"
#include "support/jpeg_maker.h"

namespace folivex {
namespace {

// The analysis is expected to ask for exactly these configuration and cover addresses beside the
// viewer page, since the fetcher answers only the addresses it was given.
const Text kBase = "http://books.test/u/b/";
const Text kViewer = kBase + "index.html";
const Text kConfig = kBase + "mobile/javascript/config.js";
const Text kCover = kBase + "files/large/1.jpg";

const HttpRequestResult kViewerPage = PageAnswer(200, "<html><head><title>Viewer</title></head></html>");
// A count of 3 and the title "Memory", which every case without a problem checks below.
const HttpRequestResult kConfigScript =
    PageAnswer(200, "var bookConfig={};bookConfig.totalPageCount=3;bookConfig.bookTitle=\"Memory\";");

TEST(BookAnalysisInMemory, TheBookPageAndTheConfigurationFollowTheRetryRule) {
  const std::string cover = MakeJpeg({.width = 16, .height = 16});
  // Each case gives the answers for the book page and for the configuration in the order they are
  // returned, then the problem, failure and request counts expected; a configuration count of 0
  // means the analysis stopped before asking for it.
  struct Case {
    const char* name;
    std::vector<HttpRequestResult> viewer;
    std::vector<HttpRequestResult> config;
    bool cancelled = false;  // the run was interrupted before it began
    AnalysisProblem problem = AnalysisProblem::None;
    FailureKind failure = FailureKind::Other;  // PageNotFetched only
    int status = 0;                            // of an HttpStatus failure
    int viewer_requests = 1;
    int config_requests = 1;
  };
  // A redirect back to the viewer page itself; its case expects eleven requests before the
  // analysis gives up with BadResponse and status 0.
  const HttpRequestResult loop = PageAnswer(302, "", "Location: " + kViewer + "\r\n");
  const Case cases[] = {
      {"a busy book page is asked again",
       {PageAnswer(503, ""), PageAnswer(503, ""), kViewerPage},
       {kConfigScript},
       false,
       AnalysisProblem::None,
       {},
       0,
       3,
       1},
      {"a busy configuration is asked again",
       {kViewerPage},
       {PageAnswer(503, ""), kConfigScript},
       false,
       AnalysisProblem::None,
       {},
       0,
       1,
       2},
      {"a broken connection is asked again",
       {HttpRequestResult{.failure = Failure{FailureKind::Reset}}, kViewerPage},
       {kConfigScript},
       false,
       AnalysisProblem::None,
       {},
       0,
       2,
       1},
      {"a missing book page is final",
       {PageAnswer(404, "<html>Not here</html>")},
       {kConfigScript},
       false,
       AnalysisProblem::PageNotFetched,
       FailureKind::HttpStatus,
       404,
       1,
       0},
      {"a book page busy at every attempt says so",
       {PageAnswer(503, "<html>Busy</html>")},
       {kConfigScript},
       false,
       AnalysisProblem::PageNotFetched,
       FailureKind::HttpStatus,
       503,
       3,
       0},
      {"a redirect loop ends",
       {loop},
       {kConfigScript},
       false,
       AnalysisProblem::PageNotFetched,
       FailureKind::BadResponse,
       0,
       11,
       0},
      {"an interrupted run does not wait to ask again",
       {PageAnswer(503, ""), kViewerPage},
       {kConfigScript},
       true,
       AnalysisProblem::PageNotFetched,
       FailureKind::HttpStatus,
       503,
       1,
       0},
  };
  // A fresh fetcher per case, so request counts and recorded options never carry over from one
  // case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFetcher fetcher;
    fetcher.Pages(kViewer, c.viewer);
    fetcher.Pages(kConfig, c.config);
    fetcher.Pictures(kCover, {PictureAnswer(cover)});
    FetchOptions options;
    // In the interrupted case the flag is already true before AnalyzeBook begins.
    options.cancel = std::make_shared<std::atomic<bool>>(c.cancelled);
    // With three attempts, two 503 answers and then the page fit within the tries (three
    // requests), while a book page that stays busy uses all three and reports 503; a 1 ms first
    // pause keeps these cases quick.
    AnalysisSettings settings{.retry = {.attempts = 3, .first_pause = std::chrono::milliseconds(1)},
                              .fetcher = &fetcher};
    // Only an interrupt could end a pause this long.
    if (c.cancelled) settings.retry.first_pause = std::chrono::hours(1);

    // The fragment is added so the Referer check below can see it dropped.
    const BookAnalysis book = AnalyzeBook(kViewer + "#p=2", options, settings);

    EXPECT_EQ(book.problem, c.problem);
    EXPECT_EQ(fetcher.Requests(kViewer), c.viewer_requests);
    EXPECT_EQ(fetcher.Requests(kConfig), c.config_requests);
    if (c.problem == AnalysisProblem::None) {
      EXPECT_EQ(book.title, "Memory");
      EXPECT_EQ(book.PageCount(), 3);
      EXPECT_EQ(book.cover_address, kCover);
      EXPECT_EQ(std::string(book.cover.body.begin(), book.cover.body.end()), cover);
      // The cover names the page the user gave, without its fragment.
      EXPECT_EQ(fetcher.OptionsOf(kCover).referer, kViewer);
    } else {
      // A failure carries its kind and, for an HTTP answer, the status; the cover is never
      // requested once the book page has failed.
      ASSERT_TRUE(book.failure);
      EXPECT_EQ(book.failure->kind, c.failure);
      EXPECT_EQ(book.failure->status, c.status);
      EXPECT_EQ(fetcher.Requests(kCover), 0);
    }
  }
}

}  // namespace
}  // namespace folivex
