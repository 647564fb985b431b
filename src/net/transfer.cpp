/*
 * Holds each transfer to its length, size and pace rules and reads the header values those rules
 * need. Each check returns nothing to go on, or a Failure that ends the transfer.
 * ParseContentLength supplies the announced length that CheckLength and CheckAnnouncedLength take.
 * TransferPace keeps the only state: when progress was last seen, for the idle time-out, and a
 * window of body bytes for the rate floor.
 */
#include "net/transfer.h"

#include <algorithm>

#include "text/text.h"

namespace folivex {

std::optional<Failure> CheckLength(std::uint64_t received, long long expected) {
  // More bytes than announced also pass; 700 of 1000 fails as "700 of 1000 bytes".
  if (expected < 0 || received >= static_cast<std::uint64_t>(expected)) return std::nullopt;
  return Failure{FailureKind::CutShort, std::to_string(received) + " of " + std::to_string(expected) + " bytes"};
}

std::optional<Failure> CheckAnnouncedLength(long long announced, std::uint64_t bound) {
  if (bound == 0 || announced < 0 || static_cast<std::uint64_t>(announced) <= bound) {
    return std::nullopt;
  }
  return Failure{FailureKind::TooLarge, "the server announces " + std::to_string(announced) +
                                            " bytes, more than the bound of " + SizeText(bound)};
}

std::optional<Failure> CheckBodyBound(std::uint64_t received, std::uint64_t bound) {
  // A body exactly at the bound still passes.
  if (bound == 0 || received <= bound) return std::nullopt;
  return Failure{FailureKind::TooLarge, "the body grew past the bound of " + SizeText(bound)};
}

Failure HeaderBlockTooLarge() {
  return Failure{FailureKind::BadResponse,
                 "header block too large (the bound is " + SizeText(kMaxHeaderBlockBytes) + ")"};
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  // Only exact multiples take a unit: 3145728 gives "3 MiB", but 1536 gives "1536 bytes".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::string_view> HeaderLineValue(std::string_view line, std::string_view name) {
  // The name must be followed at once by ":", so "Content-Length : 5" does not match.
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  if (!EqualsIgnoringAsciiCase(line.substr(0, name.size()), name)) return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  return value;
}

std::optional<long long> ParseContentLength(std::string_view value) {
  // At most 18 digits keeps the number below 10^18, within long long. Signs and blanks give
  // nothing.
  if (value.empty() || value.size() > 18) return std::nullopt;
  long long number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::optional<int> ParseRetryAfter(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  // Nine digits at most stay within an int. An HTTP date holds letters and so gives nothing.
  if (value.empty() || value.size() > 9) return std::nullopt;
  int seconds = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

TransferPace::TransferPace(int idle_timeout_ms, int min_bytes_per_second, Clock::time_point start)
    : idle_(std::max(0, idle_timeout_ms)),
      floor_(idle_timeout_ms > 0 ? std::max(0, min_bytes_per_second) : 0),
      last_progress_(start) {}

void TransferPace::Held(Clock::duration held) {
  last_progress_ += held;
  if (windows_started_) window_start_ += held;
}

std::optional<Failure> TransferPace::Check(std::uint64_t moved, std::uint64_t body, Clock::time_point now) {
  // The idle time-out is tested only when nothing has moved since the last call.
  if (moved != last_moved_) {
    last_moved_ = moved;
    last_progress_ = now;
  } else if (idle_.count() > 0 && now - last_progress_ >= idle_) {
    return Failure{FailureKind::Timeout, "no data for " + std::to_string(idle_.count()) + " ms"};
  }
  if (floor_ == 0 || body == 0) return std::nullopt;
  // The first call with body bytes opens the first window; until then no rate is judged.
  if (!windows_started_) {
    windows_started_ = true;
    window_start_ = now;
    window_start_body_ = body;
    return std::nullopt;
  }
  const auto elapsed = now - window_start_;
  if (elapsed < idle_) return std::nullopt;
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // The bytes needed come from the window's set length, not from the time that passed. At 1000
  // bytes a second and a 30000 ms time-out, a window needs 30000 bytes, even when the check comes
  // at 31000 ms.
  const std::uint64_t needed = static_cast<std::uint64_t>(floor_) * static_cast<std::uint64_t>(idle_.count()) / 1000;
  const std::uint64_t got = body - window_start_body_;
  if (got < needed) {
    return Failure{FailureKind::TooSlow, std::to_string(got) + " bytes in " + std::to_string(elapsed_ms) +
                                             " ms, below " + std::to_string(floor_) + " bytes a second"};
  }
  // A window that met the floor gives way to a new one starting now.
  window_start_ = now;
  window_start_body_ = body;
  return std::nullopt;
}

}  // namespace folivex
