// A fetcher that answers from memory: each address has a list of answers
// given in turn, the last one repeated, so the retry, stop and resume rules
// of the analysis and the download run without a socket.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http/fetcher.h"

namespace folivex {

// A picture answer: 200 with the bytes.
FetchResult PictureAnswer(const std::string& bytes);
// A completed answer with this status and no body (a Retry-After when given).
FetchResult StatusAnswer(int status, std::optional<int> retry_after_s = std::nullopt);
// An exchange that failed this way.
FetchResult BrokenAnswer(FailureKind kind);
// A page or script answer: the status and the body.
HttpRequestResult PageAnswer(int status, const std::string& body, const std::string& headers = "");

class MemoryFetcher final : public Fetcher {
 public:
  // `address` answers these, one per request, the last one from then on.
  void Pictures(const Text& address, std::vector<FetchResult> answers);
  void Pages(const Text& address, std::vector<HttpRequestResult> answers);
  // Runs on the requesting thread before each request is answered.
  void OnRequest(std::function<void(const Text& address)> hook) { on_request_ = std::move(hook); }

  // Requests of `address` so far, and of every address.
  int Requests(const Text& address) const;
  int TotalRequests() const;
  // The options of the latest request of `address`.
  FetchOptions OptionsOf(const Text& address) const;

  // Unknown addresses answer 404.
  FetchResult FetchPicture(const Text& address, const FetchOptions& options) override;
  HttpRequestResult FetchPage(const Text& address, const FetchOptions& options) override;

 private:
  template <typename Answer>
  Answer Next(std::map<Text, std::vector<Answer>>& answers, const Text& address, const FetchOptions& options,
              Answer missing);

  mutable std::mutex lock_;
  std::map<Text, std::vector<FetchResult>> pictures_;
  std::map<Text, std::vector<HttpRequestResult>> pages_;
  std::map<Text, int> requests_;
  std::map<Text, FetchOptions> options_;
  std::function<void(const Text&)> on_request_;
};

}  // namespace folivex
