#include "platform/posix/curl_support.h"

#include <malloc.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>

namespace folivex {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool AppendLine(CurlList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();  // the grown list keeps every earlier node
  list.reset(grown);
  return true;
}

void ApplyTrustStore(CURL* easy, const FetchOptions& options) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.authority_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.authority_file.c_str());
}

std::string EscapeUrlBytes(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// --- FetchEngine -------------------------------------------------------------

namespace {

// Idle connections the engine keeps, to every host together: more than the
// most transfers a run has in flight, so a connection is never closed
// only because the cache is full while the run still needs it (curl's own
// bound follows the transfers running at the moment, and shrinks to four
// when one is left).
constexpr long kConnectionsKept = 2 * 32 + 8;
// The loop looks at every transfer at least this often, so each notices a
// cancel flag or a silent server within about this time.
constexpr int kLoopWakeMs = 1000;

// A run receives page after page into buffers of about the same size, on
// several threads. glibc, left to itself, serves a buffer above its mapping
// threshold with a mapping of its own and gives the top of a thread's heap
// back to the system when a buffer there is freed, so every page's body
// was faulted in afresh, page by page of memory, while curl copied it in:
// a tenth of the run's time. With both thresholds fixed well above a
// picture's size, a freed body's memory stays with the heap it came from
// and the next page reuses it. The memory kept is what the run already
// needed at once; a body larger than the mapping threshold is still
// mapped and given back whole.
constexpr int kKeptHeapBytes = 64 * 1024 * 1024;
constexpr int kMappedFromBytes = 32 * 1024 * 1024;

void KeepFreedBodiesInTheHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
  });
}

}  // namespace

// One transfer asked for: its handle, its result, and the waiting thread's
// signal.
struct FetchEngine::Job {
  CURL* easy = nullptr;
  CURLcode code = CURLE_OK;
  bool done = false;
  std::condition_variable finished;
  // The loop's hold on the job until it has woken the waiter. It wakes the
  // waiter after letting the engine's lock go (woken under it, the waiter
  // would only wait again, for the lock), when the waiter may have seen
  // `done` already and returned.
  std::shared_ptr<Job> held;
};

FetchEngine::FetchEngine() {
  EnsureCurlGlobalInit();
  KeepFreedBodiesInTheHeap();
  multi_.reset(curl_multi_init());
  if (!multi_) return;
  curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kConnectionsKept);
  try {
    loop_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    return;
  }
  ready_ = true;
}

FetchEngine::~FetchEngine() {
  if (!loop_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  loop_.join();
  // The pool's handles go before the multi handle (members in reverse).
}

CurlEasy FetchEngine::Take() {
  CurlEasy easy;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      easy = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (easy) {
    curl_easy_reset(easy.get());
  } else {
    easy.reset(curl_easy_init());
  }
  return easy;
}

void FetchEngine::Give(CurlEasy easy) {
  if (!easy) return;
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(easy));
}

CURLcode FetchEngine::Perform(CURL* easy) {
  const auto job = std::make_shared<Job>();
  job->easy = easy;
  job->held = job;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, job.get());
  std::unique_lock lock(mutex_);
  incoming_.push_back(job.get());
  // The loop looks at what was asked for before it waits; only a loop that
  // waits already needs waking.
  const bool wake = polling_;
  polling_ = false;
  lock.unlock();
  if (wake) curl_multi_wakeup(multi_.get());
  lock.lock();
  job->finished.wait(lock, [&] { return job->done; });
  return job->code;
}

void FetchEngine::Finish(Job* job, CURLcode code) {
  const std::shared_ptr<Job> keep = std::move(job->held);
  {
    std::lock_guard lock(mutex_);
    job->code = code;
    job->done = true;
  }
  job->finished.notify_one();
}

void FetchEngine::Loop() {
  CURLM* multi = multi_.get();
  std::vector<Job*> starting;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      polling_ = false;  // awake, and about to look at what was asked for
      if (stopping_) break;
      starting.swap(incoming_);
    }
    for (Job* job : starting) {
      if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) Finish(job, CURLE_FAILED_INIT);
    }
    starting.clear();
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;  // the message dies with the removal
      Job* job = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
      curl_multi_remove_handle(multi, easy);
      if (job) Finish(job, code);
    }
    {
      // A transfer asked for from here on wakes the loop (the wake-up is
      // kept until the poll); one asked for before is started first.
      std::lock_guard lock(mutex_);
      if (stopping_ || !incoming_.empty()) continue;
      polling_ = true;
    }
    // Returns when a transfer is asked for, a socket or one of curl's
    // timers wants attention, at the latest after kLoopWakeMs.
    curl_multi_poll(multi, nullptr, 0, kLoopWakeMs, nullptr);
  }
}

std::shared_ptr<FetchEngine> MakeFetchEngine() {
  auto engine = std::make_shared<FetchEngine>();
  if (!engine->Ready()) return nullptr;
  return engine;
}

CURLcode PerformTransfer(FetchEngine* engine, CURL* easy) {
  return engine ? engine->Perform(easy) : curl_easy_perform(easy);
}

EasyLease::EasyLease(FetchEngine* engine) : engine_(engine) {
  if (engine_) {
    easy_ = engine_->Take();
  } else {
    // curl_easy_reset keeps the handle's open connections.
    thread_local CurlEasy easy;
    if (!easy) {
      EnsureCurlGlobalInit();
      easy.reset(curl_easy_init());
    } else {
      curl_easy_reset(easy.get());
    }
    thread_easy_ = easy.get();
  }
}

EasyLease::~EasyLease() {
  if (engine_) engine_->Give(std::move(easy_));
}

// --- GuardedTransfer -----------------------------------------------------------

GuardedTransfer::GuardedTransfer(const FetchOptions& limits, Sinks sinks)
    : max_body_bytes_(limits.max_body_bytes),
      connect_timeout_ms_(limits.connect_timeout_ms),
      idle_timeout_ms_(limits.idle_timeout_ms),
      min_bytes_per_second_(limits.min_bytes_per_second),
      rate_limit_(limits.rate_limit),
      cancel_(limits.cancel),
      sinks_(std::move(sinks)),
      pace_(idle_timeout_ms_, min_bytes_per_second_, TransferPace::Clock::now()) {}

void GuardedTransfer::Install(CURL* easy, FetchEngine* engine) {
  pace_ = TransferPace(idle_timeout_ms_, min_bytes_per_second_, TransferPace::Clock::now());
  // Read first on the transfer's own thread (the loop's with an engine).
  held_ = engine ? &engine->HeldByRateLimit() : &own_held_;
  held_known_ = false;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  // curl's own low-speed check averages over several seconds, so a short
  // silence after a few bytes would go unnoticed for too long; the pace is
  // checked here instead, called often while bytes move and about once a
  // second while none do.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  if (connect_timeout_ms_ > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_ms_));
  }
}

void GuardedTransfer::CountHeld() {
  if (!held_known_) {
    held_counted_ = *held_;
    held_known_ = true;
  }
  pace_.Held(*held_ - held_counted_);
  held_counted_ = *held_;
}

void GuardedTransfer::Stop(Failure failure) {
  if (!stopped_) stopped_ = std::move(failure);
}

// Called inside a catch block only. The details are short enough to need
// no allocation, so naming the failure cannot throw again.
void GuardedTransfer::StopOnException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    Stop(Failure{FailureKind::Other, "out of memory"});
  } catch (...) {
    Stop(Failure{FailureKind::Other, "internal error"});
  }
}

void GuardedTransfer::Header(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    status_ = 0;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      for (std::size_t i = space + 1; i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
        status_ = status_ * 10 + (line[i] - '0');
      }
    }
    in_header_block_ = true;
    header_bytes_ = 0;
    announced_ = -1;
    body_bytes_ = 0;
  }
  header_bytes_ += line.size();
  if (sinks_.header) sinks_.header(line);
  if (header_bytes_ > kMaxHeaderBlockBytes) {
    Stop(HeaderBlockTooLarge());
    return;
  }
  if (const auto value = HeaderLineValue(line, "content-length")) {
    announced_ = ParseContentLength(*value).value_or(-1);
  }
  if (line == "\r\n" || line == "\n") {
    in_header_block_ = false;
    // A redirect's body is not the one wanted (curl follows it or hands it
    // over small); the body bound still holds for it.
    const bool redirect = status_ >= 300 && status_ < 400;
    if (status_ >= 200 && !redirect) {
      if (auto failure = CheckAnnouncedLength(announced_, max_body_bytes_)) {
        Stop(std::move(*failure));
      } else if (announced_ >= 0 && sinks_.announced) {
        sinks_.announced(static_cast<std::uint64_t>(announced_));
      }
    }
  }
}

std::size_t GuardedTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<GuardedTransfer*>(user);
  if (self->stopped_) return 0;
  try {
    self->Header(std::string_view(data, size * count));
  } catch (...) {
    self->StopOnException();
  }
  // Any other count than the one given stops the transfer.
  return self->stopped_ ? 0 : size * count;
}

std::size_t GuardedTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<GuardedTransfer*>(user);
  const std::size_t n = size * count;
  if (self->stopped_) return 0;
  try {
    self->CountHeld();
    if (auto failure = CheckBodyBound(self->body_bytes_ + n, self->max_body_bytes_)) {
      self->Stop(std::move(*failure));
      return 0;
    }
    if (self->sinks_.body) self->sinks_.body(std::string_view(data, n));
    self->body_bytes_ += n;
    if (self->rate_limit_) {
      const auto before = TransferPace::Clock::now();
      self->rate_limit_->Take(n);
      *self->held_ += TransferPace::Clock::now() - before;
    }
  } catch (...) {
    self->StopOnException();
    return 0;
  }
  return n;
}

int GuardedTransfer::OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* self = static_cast<GuardedTransfer*>(user);
  if (self->stopped_) return 1;
  if (self->cancel_ && *self->cancel_) {
    self->Stop(Failure{FailureKind::Stopped, {}});
    return 1;
  }
  try {
    self->CountHeld();
    const auto moved = static_cast<std::uint64_t>(down + up);
    if (auto failure = self->pace_.Check(moved, static_cast<std::uint64_t>(down), TransferPace::Clock::now())) {
      self->Stop(std::move(*failure));
      return 1;
    }
  } catch (...) {
    self->StopOnException();
    return 1;
  }
  return 0;
}

std::optional<Failure> GuardedTransfer::FailureAfter(CURLcode code, const char* detail) const {
  if (code == CURLE_OK) return std::nullopt;
  if (stopped_) return stopped_;
  const std::string why = detail && *detail ? detail : curl_easy_strerror(code);
  // curl refuses a header line longer than it buffers as if memory ran out.
  if (code == CURLE_OUT_OF_MEMORY && in_header_block_) {
    return Failure{FailureKind::BadResponse,
                   "header block too large (a line longer than " + SizeText(CURL_MAX_HTTP_HEADER) + ")"};
  }
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure{FailureKind::NoConnection, why};
    case CURLE_OPERATION_TIMEDOUT: return Failure{FailureKind::Timeout, why};
    case CURLE_GOT_NOTHING: return Failure{FailureKind::NoResponse, why};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return Failure{status_ == 0 ? FailureKind::NoResponse : FailureKind::Reset, why};
    case CURLE_PARTIAL_FILE: return Failure{FailureKind::CutShort, why};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR: return Failure{FailureKind::Security, why};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return Failure{FailureKind::BadAddress, why};
    case CURLE_WEIRD_SERVER_REPLY: return Failure{FailureKind::BadResponse, why};
    default: return Failure{FailureKind::Other, why};
  }
}

}  // namespace folivex
