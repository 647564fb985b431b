#include "http/retry_rule.h"

#include <algorithm>

namespace folivex {

std::optional<std::chrono::milliseconds> PauseBeforeRetry(const RetryRule& rule, int attempt, const Failure& failure,
                                                          std::optional<int> retry_after_s) {
  if (!Retryable(failure) || attempt >= std::max(1, rule.attempts)) return std::nullopt;
  if (retry_after_s) {
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::max(0, *retry_after_s)), rule.max_retry_after);
  }
  // Doubled once for every attempt before this one; the shift stays small
  // because attempts are bounded (at most 100).
  std::chrono::milliseconds pause = rule.first_pause;
  for (int k = 1; k < attempt && pause < std::chrono::hours(1); ++k) pause *= 2;
  return pause;
}

std::optional<Failure> StatusFailure(int status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  return Failure{FailureKind::HttpStatus, "", status};
}

}  // namespace folivex
