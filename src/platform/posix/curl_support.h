// What the libcurl users of this folder share: one global initialisation,
// owning handle types, the trust store for HTTPS, and the guard that holds
// a transfer to its limits.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/failure.h"
#include "platform/fetch_common.h"
#include "platform/services.h"

namespace folivex {

// curl_global_init is not thread-safe; every user calls this first.
void EnsureCurlGlobalInit();

struct CurlEasyCloser {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCloser>;

struct CurlMultiCloser {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCloser>;

struct CurlListCloser {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListCloser>;

// Appends one line; false when curl could not allocate it.
bool AppendLine(CurlList& list, const std::string& line);

// Certificates are always verified, against the options' authority file
// when they name one (--cacert), else against the system's bundle.
void ApplyTrustStore(CURL* easy, const FetchOptions& options);

// Spaces, controls and bytes above 0x7F escaped as %XX, which curl needs
// and WinInet does on its own; everything else stays as written.
std::string EscapeUrlBytes(std::string_view url);

// The run's transfers on libcurl's multi interface: one thread runs one
// event loop over every transfer of the run, whichever thread asked for it.
// The multi handle keeps the connection cache, the DNS answers and the
// parsed trust store, so a connection a transfer leaves open goes to the
// next transfer to the same host from any thread or book, and a new
// connection does not parse the CA bundle again. (A share of connections
// between threads that each run their own transfers is what libcurl does
// not support; one loop needs no such share.) Transfers are set up on easy
// handles from the engine's pool by the thread that asks, run on the loop,
// and their callbacks (body, headers, progress) run on the loop's thread.
class FetchEngine {
 public:
  FetchEngine();
  // Ends the loop. No Perform may be running or start any more.
  ~FetchEngine();
  FetchEngine(const FetchEngine&) = delete;
  FetchEngine& operator=(const FetchEngine&) = delete;

  // False when the multi handle or its loop could not be made.
  bool Ready() const { return ready_; }

  // An easy handle for one transfer, reset to curl's defaults (a handle
  // used before keeps its receive buffer). Null when curl has no memory.
  CurlEasy Take();
  // Gives a handle back for later transfers; it must not be running.
  void Give(CurlEasy easy);

  // Runs the transfer set up on `easy` on the loop and waits for its end;
  // curl's result. From any thread; `easy` belongs to the caller.
  CURLcode Perform(CURL* easy);

  // The time the loop has been held by the run's rate limit so far: every
  // transfer was held then, not only the one whose bytes paid for it.
  // Touched on the loop's thread only.
  std::chrono::steady_clock::duration& HeldByRateLimit() { return held_; }

 private:
  struct Job;
  void Loop();
  // Hands `job` its result and wakes its thread.
  void Finish(Job* job, CURLcode code);

  CurlMulti multi_;
  bool ready_ = false;
  std::mutex mutex_;
  std::vector<Job*> incoming_;  // asked for, not yet on the loop
  std::vector<CurlEasy> idle_;  // the pool
  bool stopping_ = false;
  bool polling_ = false;  // the loop waits, or is about to: a new transfer wakes it
  std::chrono::steady_clock::duration held_{};
  std::thread loop_;  // last: it starts once everything above is made
};

// Runs the transfer on `easy` through `engine`, or on the calling thread
// when there is none.
CURLcode PerformTransfer(FetchEngine* engine, CURL* easy);

// An easy handle for one transfer and, at its end, back where it came
// from: the engine's pool, or without an engine the calling thread's own
// handle (kept with its connections while the thread lives).
class EasyLease {
 public:
  explicit EasyLease(FetchEngine* engine);
  ~EasyLease();
  EasyLease(const EasyLease&) = delete;
  EasyLease& operator=(const EasyLease&) = delete;
  CURL* get() const { return easy_ ? easy_.get() : thread_easy_; }

 private:
  FetchEngine* engine_;
  CurlEasy easy_;                // from the engine
  CURL* thread_easy_ = nullptr;  // the thread's own, without an engine
};

// One transfer held to the limits of its FetchOptions: the body bound (a
// larger announced length is refused when the header block ends, a body
// that grows past it is stopped), the header block bound, the idle
// time-out, the rate floor, and the run's rate limit (the time it holds the
// transfer back counts against neither time-out nor floor). It owns curl's write, header and progress
// callbacks. No exception leaves them: whatever the owner's sinks throw
// (std::bad_alloc among others) is caught, and the transfer stops with a
// failure instead.
class GuardedTransfer {
 public:
  struct Sinks {
    // Every header line of every response, the status line first, as curl
    // hands it over (line end included).
    std::function<void(std::string_view line)> header;
    // The body, piece by piece, never beyond the bound.
    std::function<void(std::string_view piece)> body;
    // The length the response that is not a redirect announces for its
    // body, once its header block has ended and the length has passed the
    // bound; not called when no length is announced. A hint for the body's
    // storage: the body may still come shorter (and then fails as cut short).
    std::function<void(std::uint64_t length)> announced;
  };

  GuardedTransfer(const FetchOptions& limits, Sinks sinks);
  GuardedTransfer(const GuardedTransfer&) = delete;
  GuardedTransfer& operator=(const GuardedTransfer&) = delete;

  // Installs the callbacks and the connection time-out on `easy`; this
  // object must outlive the transfer. With an engine the transfer runs on
  // its loop, and the time the loop is held by the rate limit counts for
  // every transfer on it.
  void Install(CURL* easy, FetchEngine* engine = nullptr);

  // Why the transfer that curl ended with `code` failed (`detail`: curl's
  // error buffer); nothing when it completed.
  std::optional<Failure> FailureAfter(CURLcode code, const char* detail) const;

  // The status of the latest response begun; 0 before any.
  int status() const { return status_; }

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
  static int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
  // Counts the holds of the rate limit since the last look, this
  // transfer's own or (on an engine's loop) any transfer's, as held time.
  void CountHeld();
  void Stop(Failure failure);
  void StopOnException();
  void Header(std::string_view line);

  std::uint64_t max_body_bytes_;
  int connect_timeout_ms_;
  int idle_timeout_ms_;
  int min_bytes_per_second_;
  std::shared_ptr<RateLimit> rate_limit_;            // the run's, shared; may be null
  std::shared_ptr<const std::atomic<bool>> cancel_;  // may be null
  Sinks sinks_;
  TransferPace pace_;
  // Where the rate limit's holds are added up: the engine's loop's, or
  // this transfer's own; and how much of it this transfer has counted.
  TransferPace::Clock::duration own_held_{};
  TransferPace::Clock::duration* held_ = &own_held_;
  TransferPace::Clock::duration held_counted_{};
  bool held_known_ = false;
  std::optional<Failure> stopped_;
  int status_ = 0;
  bool in_header_block_ = false;  // a status line came, its empty line not yet
  std::size_t header_bytes_ = 0;  // of the latest response's block
  long long announced_ = -1;      // its Content-Length, -1 when none
  std::uint64_t body_bytes_ = 0;  // of the latest response
};

}  // namespace folivex
