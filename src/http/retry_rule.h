// When a failed request is asked again: the one rule for the book page,
// the viewer's configuration and every page picture.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "net/failure.h"

namespace folivex {

inline constexpr int kDefaultAttempts = 3;
// The longest pause a server's Retry-After may ask for; a longer one is
// cut to this so a book does not stall for hours on one request.
inline constexpr std::chrono::seconds kMaxRetryAfter{30};

struct RetryRule {
  // Requests of one address in all, the first included.
  int attempts = kDefaultAttempts;
  // The pause before the second attempt; it doubles for every further one.
  std::chrono::milliseconds first_pause{400};
  std::chrono::seconds max_retry_after = kMaxRetryAfter;
};

// After attempt `attempt` (from 1) failed with `failure`: the pause before
// the next attempt, or nothing when there is none, because the failure
// does not heal by asking again (see Retryable) or the attempts are used
// up. A server's Retry-After replaces the doubling pause, cut to the cap.
std::optional<std::chrono::milliseconds> PauseBeforeRetry(const RetryRule& rule, int attempt, const Failure& failure,
                                                          std::optional<int> retry_after_s);

// The failure of a completed exchange whose status is not 2xx; nothing for
// a success.
std::optional<Failure> StatusFailure(int status);

}  // namespace folivex
