// The one rule for asking again: which failures, how often, how long between.
#include "http/retry_rule.h"

#include <gtest/gtest.h>

namespace folivex {
namespace {

using std::chrono::milliseconds;

TEST(RetryRule, DecidesWhetherAndWhenToAskAgain) {
  const RetryRule rule{.attempts = 4, .first_pause = milliseconds(100), .max_retry_after = std::chrono::seconds(30)};
  const Failure busy{FailureKind::HttpStatus, "", 503};
  struct Case {
    const char* name;
    int attempt;
    Failure failure;
    std::optional<int> retry_after_s;
    std::optional<milliseconds> pause;
  } cases[] = {
      {"first failure: the first pause", 1, busy, std::nullopt, milliseconds(100)},
      {"doubled for the second", 2, busy, std::nullopt, milliseconds(200)},
      {"doubled again", 3, busy, std::nullopt, milliseconds(400)},
      {"the attempts are used up", 4, busy, std::nullopt, std::nullopt},
      {"the server's Retry-After wins", 1, busy, 2, milliseconds(2000)},
      {"a Retry-After past the cap is cut", 1, busy, 3600, milliseconds(30000)},
      {"a broken connection may heal", 1, {FailureKind::Reset}, std::nullopt, milliseconds(100)},
      {"a missing page does not", 1, {FailureKind::HttpStatus, "", 404}, std::nullopt, std::nullopt},
      {"nor a refused one", 1, {FailureKind::HttpStatus, "", 403}, 5, std::nullopt},
      {"nor a failed write", 1, {FailureKind::WriteFailed}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PauseBeforeRetry(rule, c.attempt, c.failure, c.retry_after_s), c.pause) << c.name;
  }
  EXPECT_EQ(PauseBeforeRetry({.attempts = 1}, 1, busy, std::nullopt), std::nullopt) << "one attempt in all";
  EXPECT_FALSE(StatusFailure(204));
  EXPECT_EQ(StatusFailure(429)->status, 429);
}

}  // namespace
}  // namespace folivex
