#include "download/page_download.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "download/page_workers.h"
#include "image/image_format.h"
#include "text/text.h"

namespace folivex {
namespace {

// The page path with `extension` in place of its own: the extension
// starts at the last dot of the file name.
Text WithExtension(const Text& path, std::string_view extension) {
  const std::size_t dot = path.rfind('.');
  const std::size_t separator = path.find_last_of("/\\");
  const bool has_extension = dot != Text::npos && (separator == Text::npos || dot > separator);
  return ConcatText(has_extension ? std::string_view(path).substr(0, dot) : std::string_view(path), ".", extension);
}

// A complete picture of the page in the store under any picture extension,
// the target's own first. Empty when there is none.
Text CompletePageStored(PageStore& store, const Text& path) {
  if (store.HoldsCompletePicture(path)) return path;
  for (const char* extension : kImageExtensions) {
    const Text other = WithExtension(path, extension);
    if (other != path && store.HoldsCompletePicture(other)) return other;
  }
  return Text();
}

// Removes the page's files under the other picture extensions.
void RemoveOtherPictures(PageStore& store, const Text& saved) {
  for (const char* extension : kImageExtensions) {
    const Text other = WithExtension(saved, extension);
    if (other != saved) store.Remove(other);
  }
}

// The folder's files are listed once when it is readied, and a page
// checked or removed only when the listing has its name: resuming or
// replacing a page otherwise probes five names that are not there, which on
// a network drive is five round trips a page. Names are compared without
// regard to ASCII case, as Windows opens them; a name the listing lacks
// because another program made it after the listing is at worst fetched
// again.
class DiskPages final : public PageStore {
 public:
  void PrepareFolder(const Text& folder) override {
    // Temporaries of runs still writing stay.
    std::set<Text> names;
    for (const Text& name : RemoveLeftoverTemporaries(folder)) names.insert(AsciiLowerText(name));
    std::lock_guard guard(lock_);
    const bool known = listed_.contains(folder);
    listed_[folder] = std::move(names);
    if (known) return;
    // Only the latest folders keep their listing, so a run of many books
    // does not hold one for each; the books at once are far fewer.
    order_.push_back(folder);
    if (order_.size() > kListingsKept) {
      listed_.erase(order_.front());
      order_.pop_front();
    }
  }
  // Checked in chunks, so a resume does not read every kept page whole.
  bool HoldsCompletePicture(const Text& path) override { return MayExist(path) && ScanImageFile(path).complete; }
  std::optional<Failure> Write(const Text& path, const Bytes& bytes) override {
    std::optional<Failure> failure = WriteFileAtomically(path, bytes).failure;
    if (!failure) Note(path, true);
    return failure;
  }
  void Remove(const Text& path) override {
    if (!MayExist(path)) return;
    if (FileExists(path)) RemoveFile(path);
    Note(path, false);
  }

 private:
  // The path's folder and its name as the listing keeps it.
  static std::pair<Text, Text> Split(const Text& path) {
    Text folder = FolderOfPath(path);
    Text name = AsciiLowerText(std::string_view(path).substr(folder.size()));
    return {std::move(folder), std::move(name)};
  }
  // False only when the path's folder was listed without its name.
  bool MayExist(const Text& path) {
    const auto [folder, name] = Split(path);
    std::lock_guard guard(lock_);
    const auto listing = listed_.find(folder);
    return listing == listed_.end() || listing->second.contains(name);
  }
  void Note(const Text& path, bool present) {
    auto [folder, name] = Split(path);
    std::lock_guard guard(lock_);
    const auto listing = listed_.find(folder);
    if (listing == listed_.end()) return;
    if (present) {
      listing->second.insert(std::move(name));
    } else {
      listing->second.erase(name);
    }
  }

  static constexpr std::size_t kListingsKept = 64;
  std::mutex lock_;
  std::map<Text, std::set<Text>> listed_;  // by folder, as PrepareFolder got it
  std::deque<Text> order_;                 // the listed folders, oldest first
};

}  // namespace

PageStore& DiskPageStore() {
  static DiskPages store;
  return store;
}

std::optional<Failure> RejectPage(const FetchResult& fetched) {
  if (fetched.failure) return fetched.failure;
  if (fetched.status < 200 || fetched.status > 299) {
    return Failure{FailureKind::HttpStatus, {}, fetched.status};
  }
  if (fetched.body.empty()) return Failure{FailureKind::EmptyBody, "the server sent an empty body"};
  if (SniffImage(fetched.body) == ImageKind::None) {
    return Failure{FailureKind::NotImage, "the server sent something that is not an image"};
  }
  if (!IsCompleteImage(fetched.body)) return Failure{FailureKind::IncompleteImage, "the image is cut short"};
  return std::nullopt;
}

std::string FailedPagesText(const DownloadReport& report, std::size_t max_pages, std::string_view open,
                            std::string_view close, std::string_view between, FailureWords words) {
  struct Group {
    std::string reason;
    std::vector<int> pages;
  };
  std::vector<Group> groups;
  for (const PageOutcome& o : report.outcomes) {
    if (o.status != PageStatus::Failed) continue;
    const std::string reason = words(o.failure.value_or(Failure{}));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.reason == reason; });
    if (group == groups.end()) group = groups.insert(groups.end(), Group{reason, {}});
    group->pages.push_back(o.page);
  }
  std::string text;
  std::size_t listed = 0;
  for (const Group& group : groups) {
    if (listed >= max_pages) return text + "...";
    if (!text.empty()) text += between;
    // Runs of consecutive pages read as ranges: "13-15".
    std::size_t i = 0;
    bool first = true;
    while (i < group.pages.size()) {
      std::size_t j = i;
      while (j + 1 < group.pages.size() && group.pages[j + 1] == group.pages[j] + 1) ++j;
      if (listed >= max_pages) {
        text += ", ...";
        break;
      }
      text += (first ? "" : ", ") + std::to_string(group.pages[i]);
      if (j > i) text += (j == i + 1 ? ", " : "-") + std::to_string(group.pages[j]);
      listed += j - i + 1;
      first = false;
      i = j + 1;
    }
    text += std::string(open) + group.reason + std::string(close);
  }
  return text;
}

std::vector<int> PageRange(int count) {
  std::vector<int> pages;
  for (int n = 1; n >= 1 && n <= count; ++n) pages.push_back(n);
  return pages;
}

PagesToFetch PagesOfBook(std::int64_t declared) {
  if (declared > kMaxPages) return PagesToFetch{kMaxPages, true};
  return PagesToFetch{static_cast<int>(std::max<std::int64_t>(declared, 0)), false};
}

bool DownloadStop::Stop(std::chrono::milliseconds bound) {
  {
    std::lock_guard guard(pages_lock_);
    draining_ = true;
    stopped_ = true;
  }
  *cancel_ = true;
  changed_.notify_all();
  // Writers hold the lock shared while they check the flag and write: once
  // it is held here, none is writing, and every later one sees the flag.
  std::unique_lock lock(writing_, std::defer_lock);
  return lock.try_lock_for(bound);
}

bool DownloadStop::Drain(std::chrono::milliseconds grace, std::chrono::milliseconds write_bound) {
  {
    std::unique_lock lock(pages_lock_);
    draining_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, grace, [&] { return in_flight_ == 0; });
  }
  return Stop(write_bound);
}

bool DownloadStop::BeginPage() {
  std::lock_guard guard(pages_lock_);
  if (draining_) return false;
  ++in_flight_;
  return true;
}

void DownloadStop::EndPage() {
  {
    std::lock_guard guard(pages_lock_);
    --in_flight_;
  }
  changed_.notify_all();
}

bool DownloadStop::PauseUnlessDraining(std::chrono::milliseconds pause) {
  std::unique_lock lock(pages_lock_);
  return !changed_.wait_for(lock, pause, [&] { return draining_.load(); });
}

bool DownloadStop::WriteUnlessStopped(const std::function<void()>& write) {
  std::shared_lock lock(writing_);
  if (stopped_) return false;
  write();
  return true;
}

namespace {

// One call of DownloadBook: its settings resolved, and what its worker
// threads share.
class BookDownload {
 public:
  BookDownload(const std::vector<int>& pages, const DownloadSettings& settings, const PageTargetFor& target_for,
               const PageFinished& on_finished)
      : pages_(pages),
        settings_(settings),
        target_for_(target_for),
        on_finished_(on_finished),
        fetcher_(FetcherOr(settings.fetcher)),
        store_(settings.store ? *settings.store : DiskPageStore()),
        fetch_(settings.fetch) {
    // A stopped download's transfers give up instead of running to their end.
    if (settings.stop && !fetch_.cancel) fetch_.cancel = settings.stop->CancelFlag();
    // Where several books share the run's request slots, the pages of a
    // book begun later wait behind this one's: books then end one after the
    // other and the next book's analysis overlaps their pages, where books
    // served in turn would end together and leave the slots idle while all
    // of them analyse.
    if (fetch_.slots) fetch_.slot_rank = fetch_.slots->NextRank();
  }

  DownloadReport Run() {
    const int threads = std::clamp(settings_.threads, 1, kMaxThreads);
    const std::size_t helpers = std::min<std::size_t>(static_cast<std::size_t>(threads), pages_.size());
    if (helpers <= 1) {
      Work();  // one page after the other, on the caller's thread
    } else if (settings_.workers) {
      settings_.workers->Run(helpers, [this] { Work(); });
    } else {
      std::vector<std::thread> pool;
      pool.reserve(helpers);
      for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back([this] { Work(); });
      for (std::thread& t : pool) t.join();
    }
    std::sort(report_.outcomes.begin(), report_.outcomes.end(),
              [](const PageOutcome& a, const PageOutcome& b) { return a.page < b.page; });
    for (const PageOutcome& o : report_.outcomes) {
      (o.status == PageStatus::Saved  ? report_.saved
       : o.status == PageStatus::Kept ? report_.kept
                                      : report_.failed)
          .push_back(o.page);
    }
    return std::move(report_);
  }

 private:
  // Counts a started page out of the stop when it ends, however it ends.
  struct PageInFlight {
    DownloadStop* stop;
    ~PageInFlight() {
      if (stop) stop->EndPage();
    }
  };

  // A worker: takes the next page until none is left, and reports each.
  void Work() {
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= pages_.size()) return;
      PageOutcome outcome = OnePage(pages_[index]);
      std::lock_guard guard(lock_);
      ++finished_;
      report_.outcomes.push_back(outcome);
      if (on_finished_) on_finished_(outcome, finished_);
    }
  }

  PageOutcome OnePage(int n) {
    PageOutcome outcome;
    outcome.page = n;
    // A page that never starts keeps 0 attempts.
    if (settings_.stop && !settings_.stop->BeginPage()) {
      outcome.failure = Stopped();
      return outcome;
    }
    const PageInFlight in_flight{settings_.stop};
    const PageTarget target = target_for_(n);
    PrepareFolderOnce(FolderOfPath(target.path));
    if (settings_.keep_complete) {
      const Text kept = CompletePageStored(store_, target.path);
      if (!kept.empty()) {
        outcome.status = PageStatus::Kept;
        outcome.path = kept;
        return outcome;
      }
    }
    for (int attempt = 1;; ++attempt) {
      outcome.attempts = attempt;
      const bool reuse = attempt == 1 && settings_.prefetched && settings_.prefetched->first == target.address;
      // The prefetched page is read where it is, not copied.
      FetchResult asked;
      if (!reuse) asked = fetcher_.FetchPicture(target.address, fetch_);
      const FetchResult& fetched = reuse ? settings_.prefetched->second : asked;
      outcome.failure = RejectPage(fetched);
      if (!outcome.failure) return Save(std::move(outcome), target, fetched.body);
      const std::optional<std::chrono::milliseconds> wait =
          PauseBeforeRetry(settings_.retry, attempt, *outcome.failure, fetched.retry_after_s);
      if (!wait) return outcome;
      if (!settings_.stop) {
        std::this_thread::sleep_for(*wait);
      } else if (!settings_.stop->PauseUnlessDraining(*wait)) {
        outcome.failure = Stopped();
        return outcome;
      }
    }
  }

  // Writes a good page under the extension of its real format, unless the
  // download was stopped meanwhile. A failed write is final: a folder that
  // cannot be written does not heal by asking again.
  PageOutcome Save(PageOutcome outcome, const PageTarget& target, const Bytes& body) {
    const Text path = WithExtension(target.path, ImageExtension(SniffImage(body)));
    std::optional<Failure> failed;
    const auto write = [&] { failed = store_.Write(path, body); };
    if (settings_.stop && !settings_.stop->WriteUnlessStopped(write)) {
      outcome.failure = Stopped();
      return outcome;
    }
    if (!settings_.stop) write();
    outcome.failure = std::move(failed);
    if (outcome.failure) return outcome;
    RemoveOtherPictures(store_, path);
    outcome.status = PageStatus::Saved;
    outcome.bytes = body.size();
    outcome.path = path;
    return outcome;
  }

  // Before the first page goes into a folder, the folder is readied once.
  void PrepareFolderOnce(const Text& folder) {
    std::lock_guard guard(lock_);
    if (prepared_.insert(folder).second) store_.PrepareFolder(folder);
  }

  static Failure Stopped() { return Failure{FailureKind::Stopped, {}}; }

  const std::vector<int>& pages_;
  const DownloadSettings& settings_;
  const PageTargetFor& target_for_;
  const PageFinished& on_finished_;
  Fetcher& fetcher_;
  PageStore& store_;
  FetchOptions fetch_;
  std::atomic<std::size_t> next_{0};
  std::mutex lock_;  // guards the report, the prepared folders and the callback
  std::set<Text> prepared_;
  int finished_ = 0;
  DownloadReport report_;
};

}  // namespace

DownloadReport DownloadBook(const std::vector<int>& pages, const DownloadSettings& settings,
                            const PageTargetFor& target_for, const PageFinished& on_finished) {
  return BookDownload(pages, settings, target_for, on_finished).Run();
}

}  // namespace folivex
