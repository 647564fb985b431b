// The run's page threads: several downloads at once share them, each gets
// no more threads than it asks for, and a download returns only once every
// one of its pages has ended.
#include "download/page_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "doubles/memory_fetcher.h"
#include "doubles/memory_page_store.h"
#include "download/page_download.h"
#include "support/jpeg_maker.h"

namespace folivex {
namespace {

// Counts the runs of a work at once, and the most there ever were.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    const int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void Leave() { --now; }
};

TEST(PageWorkers, RunsAWorkOnAsManyThreadsAsAskedAndReturnsWhenEveryRunHasEnded) {
  struct Case {
    int threads;
    std::size_t count;
    int at_once;  // runs of the work at the same time
  };
  const Case cases[] = {{4, 2, 2}, {2, 8, 2}, {3, 1, 1}, {3, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) + " asked for");
    PageWorkers workers(c.threads);
    std::atomic<int> items{200};
    std::atomic<int> done{0};
    std::atomic<bool> released{false};
    Concurrency runs;
    const std::function<void()> work = [&] {
      runs.Enter();
      // No run takes an item, and so none ends and stops further starts,
      // until the test has counted the runs under way.
      while (!released) std::this_thread::yield();
      while (items.fetch_sub(1) > 0) ++done;
      runs.Leave();
    };
    std::thread caller([&] { workers.Run(c.count, work); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs.now.load() < c.at_once && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    // Time for a run too many to show up, were one started.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runs.now.load(), c.at_once);
    released = true;
    caller.join();
    EXPECT_EQ(done.load(), 200);
    EXPECT_EQ(runs.now.load(), 0);
    EXPECT_EQ(runs.most.load(), c.at_once);
  }
}

// Four books at once through three shared threads: every page of each is
// saved by the time its download returns, and no more than the three
// threads ever fetched.
TEST(PageWorkers, SeveralDownloadsAtOnceShareTheThreads) {
  constexpr int kBooks = 4;
  constexpr int kPages = 25;
  PageWorkers workers(3);
  MemoryFetcher fetcher;
  const std::string picture = MakeJpeg({.width = 16, .height = 16});
  std::mutex lock;
  std::set<std::thread::id> fetching;
  for (int book = 0; book < kBooks; ++book) {
    for (int page = 1; page <= kPages; ++page) {
      fetcher.Pictures("http://books.test/" + std::to_string(book) + "/" + std::to_string(page) + ".jpg",
                       {PictureAnswer(picture)});
    }
  }
  fetcher.OnRequest([&](const Text&) {
    std::lock_guard guard(lock);
    fetching.insert(std::this_thread::get_id());
  });
  MemoryPageStore store;
  std::vector<DownloadReport> reports(kBooks);
  std::vector<std::thread> books;
  for (int book = 0; book < kBooks; ++book) {
    books.emplace_back([&, book] {
      DownloadSettings settings;
      settings.threads = 10;
      settings.fetcher = &fetcher;
      settings.store = &store;
      settings.workers = &workers;
      const std::string id = std::to_string(book);
      reports[static_cast<std::size_t>(book)] = DownloadBook(
          PageRange(kPages), settings,
          [&](int n) {
            return PageTarget{"http://books.test/" + id + "/" + std::to_string(n) + ".jpg",
                              "book" + id + PathSeparator() + std::to_string(n) + ".jpg"};
          },
          [&](const PageOutcome&, int) {});
      // Returned: every page of this book is in the store.
      for (int n = 1; n <= kPages; ++n) {
        EXPECT_TRUE(store.HoldsCompletePicture("book" + id + PathSeparator() + std::to_string(n) + ".jpg"));
      }
    });
  }
  for (std::thread& t : books) t.join();
  for (const DownloadReport& report : reports) {
    EXPECT_TRUE(report.AllSaved());
    EXPECT_EQ(report.saved.size(), static_cast<std::size_t>(kPages));
  }
  EXPECT_LE(fetching.size(), 3u);
}

}  // namespace
}  // namespace folivex
