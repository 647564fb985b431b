// The page download's own rules with the network and the disk in memory:
// which failures are asked again and how often, which pages on disk are
// kept or replaced, how a stop or a drain ends the pages, and what a rerun
// asks for. Faults that need a real socket (resets, stalls, wrong lengths)
// stay with the fault matrix.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "doubles/memory_fetcher.h"
#include "doubles/memory_page_store.h"
#include "download/page_download.h"
#include "support/jpeg_maker.h"
#include "support/png_maker.h"
#include "support/webp_maker.h"

namespace folivex {
namespace {

using std::chrono::milliseconds;

// Page n's picture is a 16×16 JPEG marked with n, so no two pages are alike. OldPicture marks
// n+1000, which gives a whole picture that differs from what is served.
std::string Picture(int page) { return MakeJpeg({.width = 16, .height = 16, .page = page}); }
// A whole picture, but not the one the site serves now.
std::string OldPicture(int page) { return Picture(1000 + page); }

Text Address(int page) { return "http://books.test/b/files/large/" + std::to_string(page) + ".jpg"; }
// Address and path of page n; Target pairs them in the form DownloadBook asks of each page.
Text Path(int page, const char* extension = "jpg") {
  return "book" + PathSeparator() + std::to_string(page) + "." + extension;
}
PageTarget Target(int page) { return PageTarget{Address(page), Path(page)}; }

// A download of `pages` pages through the fetcher and the store, retries
// without a pause worth waiting for.
DownloadReport Download(int pages, MemoryFetcher& fetcher, MemoryPageStore& store, DownloadSettings settings = {}) {
  // The settings arrive by value, so these overrides hold for this call only, and the 1 ms first
  // pause keeps retried cases quick.
  settings.fetcher = &fetcher;
  settings.store = &store;
  settings.retry.first_pause = milliseconds(1);
  return DownloadBook(PageRange(pages), settings, &Target, nullptr);
}

// Pages 3, 13, ..., 93 answer with the case's fault list and every other page answers once with
// its picture. The expected counts show 500 and 503 asked 3 times, while 404 and an HTML body
// under 200 fail on the first request.
TEST(PageDownloadInMemory, ServerFaultsLeaveEveryPageTheSitesOrAsItWasAndReported) {
  constexpr int kPages = 100;
  const auto faulty = [](int page) { return page % 10 == 3; };  // 3, 13, ..., 93
  struct Case {
    const char* name;
    std::vector<FetchResult> fault;  // the faulty pages' answers, in turn
    bool pages_fail;                 // the faulty pages cannot be had within the attempts
    int requests;                    // asked of each faulty page
  };
  const Case cases[] = {
      {"500", {StatusAnswer(500)}, true, 3},
      {"503 then success", {StatusAnswer(503), StatusAnswer(503), {}}, false, 3},
      {"404", {StatusAnswer(404)}, true, 1},
      {"200 with an HTML body", {PictureAnswer("<html><body>Not found</body></html>")}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFetcher fetcher;
    MemoryPageStore store;
    for (int n = 1; n <= kPages; ++n) {
      std::vector<FetchResult> answers = {PictureAnswer(Picture(n))};
      if (faulty(n)) {
        answers = c.fault;
        // An empty answer in the list stands for the page itself.
        for (FetchResult& answer : answers) {
          // A completed answer with status 0 marks where the page's own picture goes, so "503 then
          // success" serves the picture on the third request.
          if (answer.status == 0 && answer.Completed()) answer = PictureAnswer(Picture(n));
        }
      }
      fetcher.Pictures(Address(n), answers);
    }
    // Pages a previous run left: a faulty one, which may fail to refresh,
    // and a good one, which must be replaced.
    const std::set<int> previous = {3, 5, 53};
    // Pages 3 and 53 are faulty and 5 is good. The loop below checks that a failed page keeps its
    // old bytes and a saved one holds the new picture.
    for (int n : previous) store.Put(Path(n), OldPicture(n));

    // With keep_complete left unset, pages already there are fetched again rather than kept, which
    // is why kept must be empty.
    const DownloadReport report = Download(kPages, fetcher, store, {.threads = 10});

    const std::set<int> failed(report.failed.begin(), report.failed.end());
    EXPECT_TRUE(report.kept.empty());
    // Every page ends exactly once, as saved or failed.
    EXPECT_EQ(report.saved.size() + report.failed.size(), static_cast<std::size_t>(kPages));
    for (int n = 1; n <= kPages; ++n) {
      SCOPED_TRACE("page " + std::to_string(n));
      EXPECT_EQ(failed.count(n) == 1, c.pages_fail && faulty(n));
      EXPECT_EQ(fetcher.Requests(Address(n)), faulty(n) ? c.requests : 1);
      const std::optional<std::string> stored = store.Get(Path(n));
      // Three outcomes per page: absent only if it failed with nothing there before, present but
      // failed with the old bytes untouched, or saved with the served picture.
      if (!stored) {
        EXPECT_EQ(failed.count(n), 1u) << "missing but not reported";
        EXPECT_EQ(previous.count(n), 0u) << "a page of the previous run was lost";
      } else if (failed.count(n)) {
        EXPECT_EQ(*stored, OldPicture(n)) << "a failed page changed what was there";
      } else {
        EXPECT_EQ(*stored, Picture(n));
      }
    }
    for (const PageOutcome& outcome : report.outcomes) {
      if (outcome.status == PageStatus::Failed) {
        EXPECT_TRUE(outcome.failure.has_value()) << outcome.page;
      }
    }
    // Nothing but the pages.
    for (const Text& path : store.Paths()) EXPECT_EQ(path.rfind(".jpg"), path.size() - 4) << path;

    // The site heals; a resuming rerun asks only for the pages not there.
    std::set<int> missing;
    // A fresh fetcher counts only the rerun's requests. With keep_complete the stored pages are
    // kept, so the saved set equals the missing set and each missing page costs one request.
    MemoryFetcher healed;
    for (int n = 1; n <= kPages; ++n) {
      if (!store.Get(Path(n))) missing.insert(n);
      healed.Pictures(Address(n), {PictureAnswer(Picture(n))});
    }
    const DownloadReport rerun = Download(kPages, healed, store, {.threads = 10, .keep_complete = true});
    EXPECT_TRUE(rerun.failed.empty());
    EXPECT_EQ(std::set<int>(rerun.saved.begin(), rerun.saved.end()), missing);
    EXPECT_EQ(healed.TotalRequests(), static_cast<int>(missing.size()));
  }
}

// With four attempts, a reset, a time-out, a 429 and a picture cut short are asked again and
// succeed on the second request. Repeated cut-short answers and 503 use all four attempts. A 403,
// an empty body and a bad address end after one request even though a good answer would follow.
TEST(PageDownloadInMemory, FailuresThatMayHealAreAskedAgainUpToTheAttempts) {
  const std::string page = Picture(1);
  // The first half of a whole JPEG; it must count as incomplete and be asked again.
  const std::string cut = page.substr(0, page.size() / 2);
  struct Case {
    const char* name;
    std::vector<FetchResult> answers;
    PageStatus status;
    int attempts;
    FailureKind kind = FailureKind::Other;  // Failed only
    int http_status = 0;
  };
  const Case cases[] = {
      {"a reset, then the page", {BrokenAnswer(FailureKind::Reset), PictureAnswer(page)}, PageStatus::Saved, 2},
      {"a time-out, then the page", {BrokenAnswer(FailureKind::Timeout), PictureAnswer(page)}, PageStatus::Saved, 2},
      {"429 with Retry-After 0, then the page", {StatusAnswer(429, 0), PictureAnswer(page)}, PageStatus::Saved, 2},
      {"a picture cut short, then whole", {PictureAnswer(cut), PictureAnswer(page)}, PageStatus::Saved, 2},
      {"cut short every time", {BrokenAnswer(FailureKind::CutShort)}, PageStatus::Failed, 4, FailureKind::CutShort},
      {"503 every time", {StatusAnswer(503)}, PageStatus::Failed, 4, FailureKind::HttpStatus, 503},
      {"403 is final", {StatusAnswer(403), PictureAnswer(page)}, PageStatus::Failed, 1, FailureKind::HttpStatus, 403},
      {"an empty body is final",
       {PictureAnswer(""), PictureAnswer(page)},
       PageStatus::Failed,
       1,
       FailureKind::EmptyBody},
      {"a bad address is final",
       {BrokenAnswer(FailureKind::BadAddress)},
       PageStatus::Failed,
       1,
       FailureKind::BadAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFetcher fetcher;
    MemoryPageStore store;
    // A one-answer list serves that answer on every request.
    fetcher.Pictures(Address(1), c.answers);
    DownloadSettings settings;
    settings.retry.attempts = 4;
    const DownloadReport report = Download(1, fetcher, store, settings);
    ASSERT_EQ(report.outcomes.size(), 1u);
    const PageOutcome& outcome = report.outcomes[0];
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.attempts, c.attempts);
    EXPECT_EQ(fetcher.Requests(Address(1)), c.attempts);
    if (c.status == PageStatus::Saved) {
      EXPECT_EQ(store.Get(Path(1)), page);
      EXPECT_FALSE(outcome.failure);
    } else {
      ASSERT_TRUE(outcome.failure);
      EXPECT_EQ(outcome.failure->kind, c.kind);
      EXPECT_EQ(outcome.failure->status, c.http_status);
      // A final failure leaves no file behind, not even a partial one.
      EXPECT_FALSE(store.Get(Path(1)));
    }
  }
}

// A file already there is judged by its contents, not its name. With keep_complete, a complete
// picture under any extension is kept and a truncated one is fetched again. Without it, the page
// is saved anew under the extension of what was served, and the old file goes.
TEST(PageDownloadInMemory, PagesOnDiskAreKeptOrReplacedByWhatTheyHold) {
  const std::string jpeg = Picture(1);
  const std::string png = MakePng({.width = 16, .height = 16}, {}).bytes;
  const std::string webp = MakeWebp({.width = 16, .height = 16});
  struct Case {
    const char* name;
    std::vector<std::pair<Text, std::string>> before;  // files already there
    bool keep_complete;
    std::string served;
    PageStatus status;
    Text path;             // the page's file afterwards
    std::set<Text> files;  // every file afterwards
    int requests;
  };
  const Case cases[] = {
      {"a complete page is kept", {{Path(1), OldPicture(1)}}, true, jpeg, PageStatus::Kept, Path(1), {Path(1)}, 0},
      {"a page cut short is fetched again",
       {{Path(1), OldPicture(1).substr(0, 100)}},
       true,
       jpeg,
       PageStatus::Saved,
       Path(1),
       {Path(1)},
       1},
      {"a complete page under another extension is kept",
       {{Path(1, "webp"), webp}},
       true,
       jpeg,
       PageStatus::Kept,
       Path(1, "webp"),
       {Path(1, "webp")},
       0},
      {"without keeping, the page is replaced",
       {{Path(1), OldPicture(1)}},
       false,
       jpeg,
       PageStatus::Saved,
       Path(1),
       {Path(1)},
       1},
      {"a PNG is saved as one and replaces the JPEG",
       {{Path(1), OldPicture(1)}},
       false,
       png,
       PageStatus::Saved,
       Path(1, "png"),
       {Path(1, "png")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFetcher fetcher;
    MemoryPageStore store;
    // A request count of 0 in the kept cases shows the file was judged without asking the site.
    for (const auto& [path, bytes] : c.before) store.Put(path, bytes);
    fetcher.Pictures(Address(1), {PictureAnswer(c.served)});
    const DownloadReport report = Download(1, fetcher, store, {.keep_complete = c.keep_complete});
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].status, c.status);
    EXPECT_EQ(report.outcomes[0].path, c.path);
    // Paths() must equal the listed set exactly, so a file replaced under another extension must
    // also be removed.
    EXPECT_EQ(store.Paths(), c.files);
    EXPECT_EQ(fetcher.Requests(Address(1)), c.requests);
    if (c.status == PageStatus::Saved) {
      EXPECT_EQ(store.Get(c.path), c.served);
    }
  }
}

// Even with three attempts, a failed write ends the page after one request, and the old picture
// stays because the write never lands.
TEST(PageDownloadInMemory, AFailedWriteIsFinalAndLeavesThePageAsItWas) {
  MemoryFetcher fetcher;
  MemoryPageStore store;
  store.Put(Path(1), OldPicture(1));
  fetcher.Pictures(Address(1), {PictureAnswer(Picture(1))});
  // Writes fail from here on; the Put above already went through.
  store.FailWrites();
  DownloadSettings settings;
  settings.retry.attempts = 3;
  const DownloadReport report = Download(1, fetcher, store, settings);
  ASSERT_EQ(report.failed, std::vector<int>{1});
  EXPECT_EQ(report.outcomes[0].attempts, 1);
  EXPECT_EQ(report.outcomes[0].failure->kind, FailureKind::WriteFailed);
  EXPECT_EQ(fetcher.Requests(Address(1)), 1);
  EXPECT_EQ(store.Get(Path(1)), OldPicture(1));
}

// A page given as prefetched is used without a request. Odd and even pages go to two folders, and
// each folder must be readied once although three threads write into it.
TEST(PageDownloadInMemory, TheCoverIsNotAskedAgainAndEachFolderIsReadiedOnce) {
  MemoryFetcher fetcher;
  MemoryPageStore store;
  for (int n = 1; n <= 6; ++n) fetcher.Pictures(Address(n), {PictureAnswer(Picture(n))});
  DownloadSettings settings{.threads = 3, .fetcher = &fetcher, .store = &store};
  // The prefetched pair is page 1's address and answer, so page 1 is saved from it.
  settings.prefetched = std::make_pair(Address(1), PictureAnswer(Picture(1)));
  // Odd pages go to one folder, even ones to another.
  const Text odd = "odd" + PathSeparator(), even = "even" + PathSeparator();
  const auto target = [&](int n) { return PageTarget{Address(n), (n % 2 ? odd : even) + std::to_string(n) + ".jpg"}; };
  const DownloadReport report = DownloadBook(PageRange(6), settings, target, nullptr);
  EXPECT_EQ(report.saved, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(fetcher.Requests(Address(1)), 0);
  EXPECT_EQ(store.Get(odd + "1.jpg"), Picture(1));
  // Prepared() counts the readyings per folder; a count of 1 each rules out a second one by a
  // concurrent thread.
  EXPECT_EQ(store.Prepared(), (std::map<Text, int>{{even, 1}, {odd, 1}}));
}

// With one thread the pages run in order. A drain before the start ends every page as stopped with
// no attempt. A stop raised inside page 2's request leaves page 1 saved, page 2 at one attempt
// with nothing written, and pages 3 to 5 never started.
TEST(PageDownloadInMemory, AStopEndsThePagesAndNothingIsWrittenAfterIt) {
  struct Case {
    const char* name;
    bool drain_first;  // drained before the download begins
  };
  for (const Case& c : {Case{"drained before it begins", true}, Case{"stopped while page 2 is fetched", false}}) {
    SCOPED_TRACE(c.name);
    MemoryFetcher fetcher;
    MemoryPageStore store;
    for (int n = 1; n <= 5; ++n) fetcher.Pictures(Address(n), {PictureAnswer(Picture(n))});
    DownloadStop stop;
    if (c.drain_first) {
      EXPECT_TRUE(stop.Drain(milliseconds(0), milliseconds(1000)));
    }
    // The hook runs on every request, but only page 2's request raises the stop, from inside its
    // fetch.
    fetcher.OnRequest([&](const Text& address) {
      if (address == Address(2)) {
        EXPECT_TRUE(stop.Stop(milliseconds(1000)));
      }
    });
    const DownloadReport report = Download(5, fetcher, store, {.threads = 1, .stop = &stop});
    ASSERT_EQ(report.outcomes.size(), 5u);
    for (const PageOutcome& outcome : report.outcomes) {
      SCOPED_TRACE("page " + std::to_string(outcome.page));
      const bool saved = !c.drain_first && outcome.page == 1;
      EXPECT_EQ(outcome.status, saved ? PageStatus::Saved : PageStatus::Failed);
      EXPECT_EQ(outcome.Stopped(), !saved);
      // Page 2 was asked and arrived, but is not written after the stop;
      // the others never start.
      EXPECT_EQ(outcome.attempts, saved || (!c.drain_first && outcome.page == 2) ? 1 : 0);
      EXPECT_EQ(store.Get(Path(outcome.page)).has_value(), saved);
    }
    // The transfers watch the stop's flag, so a slow one gives up too.
    if (!c.drain_first) {
      EXPECT_EQ(fetcher.OptionsOf(Address(2)).cancel, stop.CancelFlag());
    }
  }
}

// The 503 would lead to a pause of an hour before the retry. The drain, started on another thread
// from the request hook, must end that pause, so the page stops after one attempt.
TEST(PageDownloadInMemory, ADrainCutsAPauseBeforeARetryShort) {
  MemoryFetcher fetcher;
  MemoryPageStore store;
  fetcher.Pictures(Address(1), {StatusAnswer(503)});
  DownloadStop stop;
  // The hook assigns this thread while DownloadBook runs, so it is joined only after the download
  // returns.
  std::thread drainer;
  // The first answer asks for a pause of an hour; the drain comes meanwhile.
  fetcher.OnRequest(
      [&](const Text&) { drainer = std::thread([&] { stop.Drain(milliseconds(0), milliseconds(1000)); }); });
  DownloadSettings settings{.stop = &stop, .fetcher = &fetcher, .store = &store};
  // With an hour's first pause, the download can only finish promptly if the drain cuts the pause
  // short.
  settings.retry.first_pause = std::chrono::hours(1);
  const DownloadReport report = DownloadBook(PageRange(1), settings, &Target, nullptr);
  drainer.join();
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_TRUE(report.outcomes[0].Stopped());
  EXPECT_EQ(report.outcomes[0].attempts, 1);
  EXPECT_EQ(fetcher.Requests(Address(1)), 1);
}

// PagesOfBook bounds a declared count to between 0 and kMaxPages. A negative count gives 0 without
// the cut flag, and the flag is set only when the declared count exceeds the cap, up to INT64_MAX.
TEST(PagesOfBook, ADeclaredCountIsCutToTheCapAndSaysSo) {
  struct Case {
    std::int64_t declared;
    int count;
    bool cut;
  };
  for (const Case& c : {Case{-5, 0, false}, Case{0, 0, false}, Case{7, 7, false}, Case{kMaxPages, kMaxPages, false},
                        Case{kMaxPages + 1LL, kMaxPages, true}, Case{INT64_MAX, kMaxPages, true}}) {
    SCOPED_TRACE(c.declared);
    const PagesToFetch pages = PagesOfBook(c.declared);
    EXPECT_EQ(pages.count, c.count);
    EXPECT_EQ(pages.cut, c.cut);
  }
}

}  // namespace
}  // namespace folivex
