/*
 * Answers picture and page requests from per-address answer lists registered beforehand, and
 * records each request's count and options under one mutex. FetchPicture and FetchPage both go
 * through Next. Next first runs the optional request hook, then returns the answer at the index
 * given by the earlier requests of that address, clamped to the last entry. An address with no
 * list, or an empty one, gets a 404. The free functions build the answers the lists hold.
 */
#include "doubles/memory_fetcher.h"

#include <utility>

namespace folivex {

FetchResult PictureAnswer(const std::string& bytes) {
  FetchResult answer;
  answer.status = 200;
  answer.body.assign(bytes.begin(), bytes.end());
  answer.content_type = "image/jpeg";
  return answer;
}

FetchResult StatusAnswer(int status, std::optional<int> retry_after_s) {
  FetchResult answer;
  answer.status = status;
  answer.retry_after_s = retry_after_s;
  return answer;
}

FetchResult BrokenAnswer(FailureKind kind) {
  FetchResult answer;
  answer.failure = Failure{kind, "in memory"};
  return answer;
}

// The headers start with a status line that has an empty reason phrase, so status 503 gives
// "HTTP/1.1 503 \r\n" followed by the caller's header lines.
HttpRequestResult PageAnswer(int status, const std::string& body, const std::string& headers) {
  HttpRequestResult answer;
  answer.status = status;
  answer.body.assign(body.begin(), body.end());
  answer.headers = "HTTP/1.1 " + std::to_string(status) + " \r\n" + headers;
  return answer;
}

// The request count of the address is not reset here, so a list set after earlier requests is
// indexed from that count onward.
void MemoryFetcher::Pictures(const Text& address, std::vector<FetchResult> answers) {
  std::lock_guard guard(lock_);
  pictures_[address] = std::move(answers);
}

void MemoryFetcher::Pages(const Text& address, std::vector<HttpRequestResult> answers) {
  std::lock_guard guard(lock_);
  pages_[address] = std::move(answers);
}

int MemoryFetcher::Requests(const Text& address) const {
  std::lock_guard guard(lock_);
  const auto found = requests_.find(address);
  return found == requests_.end() ? 0 : found->second;
}

int MemoryFetcher::TotalRequests() const {
  std::lock_guard guard(lock_);
  int total = 0;
  for (const auto& [address, count] : requests_) total += count;
  return total;
}

FetchOptions MemoryFetcher::OptionsOf(const Text& address) const {
  std::lock_guard guard(lock_);
  const auto found = options_.find(address);
  return found == options_.end() ? FetchOptions{} : found->second;
}

template <typename Answer>
Answer MemoryFetcher::Next(std::map<Text, std::vector<Answer>>& answers, const Text& address,
                           const FetchOptions& options, Answer missing) {
  // The hook is copied under the lock and then called without it, so the hook may block on work
  // that itself needs this fetcher.
  std::function<void(const Text&)> hook;
  {
    std::lock_guard guard(lock_);
    hook = on_request_;
  }
  // Outside the lock: a hook may stop the download, which waits for pages.
  if (hook) hook(address);
  std::lock_guard guard(lock_);
  // The post-increment gives the first request index 0. With three answers, requests 0, 1 and 2
  // get one each, and the fourth and later get min(3, 2) = 2, the last one. The count and options
  // are recorded even for an address that answers 404.
  const int asked = requests_[address]++;
  options_[address] = options;
  const auto found = answers.find(address);
  if (found == answers.end() || found->second.empty()) return missing;
  const std::vector<Answer>& list = found->second;
  return list[std::min<std::size_t>(static_cast<std::size_t>(asked), list.size() - 1)];
}

FetchResult MemoryFetcher::FetchPicture(const Text& address, const FetchOptions& options) {
  return Next(pictures_, address, options, StatusAnswer(404));
}

HttpRequestResult MemoryFetcher::FetchPage(const Text& address, const FetchOptions& options) {
  return Next(pages_, address, options, PageAnswer(404, ""));
}

}  // namespace folivex
