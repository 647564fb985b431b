// What a folivex-dl run reads before its first request: the address lists,
// the cookie file, the environment's proxies, and the fetch options every
// request of the run shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "platform/services.h"

namespace folivex {

// What a run reads at most. An address list or a cookie file beyond these
// is refused with an error, never read into memory whole.
inline constexpr std::size_t kMaxBooks = 100000;                   // books in one run
inline constexpr std::size_t kMaxListLineBytes = 64 * 1024;        // a line of an address list
inline constexpr std::uint64_t kMaxListBytes = 64ULL << 20;        // all of one address list
inline constexpr std::size_t kMaxCookieLineBytes = 64 * 1024;      // a line of a cookie file
inline constexpr std::uint64_t kMaxCookieFileBytes = 64ULL << 20;  // a whole cookie file

struct RunSetup {
  FetchOptions fetch;
  std::vector<std::string> urls;  // the books, in the order given
  std::string error;              // why the run cannot start; empty when it can
};

RunSetup PrepareRun(const CliOptions& options);

}  // namespace folivex
