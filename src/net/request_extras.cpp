/*
 * Builds what a request carries beside its address: cookies parsed from cookies.txt text and
 * matched to an address, a proxy chosen from settings and the environment, a shared byte rate and
 * a ranked bound on requests in flight. SplitAddress reduces an address to the secure flag, host
 * and path that cookie matching and proxy choice both test. RateLimit and RequestSlots keep their
 * state under their own mutex, so that threads can share one object.
 */
#include "net/request_extras.h"

#include <algorithm>
#include <thread>

#include "text/text.h"

namespace folivex {
namespace {

// Always returns at least one part: an empty text gives one empty part, and "a,,b," gives "a", "",
// "b", "".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = text.find(separator, start);
    parts.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) return parts;
    start = cut + 1;
  }
}

// A cookie path of "/docs" matches "/docs" and "/docs/x" but not "/docsx". One ending in "/"
// matches anything under it, and an empty one matches every path.
bool PathMatches(std::string_view request_path, std::string_view cookie_path) {
  if (cookie_path.empty()) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.back() == '/' ||
         request_path[cookie_path.size()] == '/';
}

}  // namespace

bool InDomain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (EqualsIgnoringAsciiCase(host, domain)) return true;
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         EqualsIgnoringAsciiCase(host.substr(host.size() - domain.size()), domain);
}

std::optional<FileCookie> ParseCookieLine(std::string_view line, std::string* error) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Control characters are refused before any comment test, so even a "#" line holding one stops
  // the file.
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      if (error) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        *error = std::string("a control character (0x") + kHex[byte >> 4] + kHex[byte & 15] +
                 ") in the line; a cookie cannot hold one";
      }
      return std::nullopt;
    }
  }
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  // The HttpOnly prefix is cut before the comment test, which would otherwise skip these lines.
  if (line.starts_with(kHttpOnly)) {
    line.remove_prefix(kHttpOnly.size());
  } else if (TrimBlanks(line).empty() || line.front() == '#') {
    return std::nullopt;
  }
  const std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() < 6 || fields.size() > 7) return std::nullopt;
  FileCookie cookie;
  std::string_view domain = TrimBlanks(fields[0]);
  if (domain.starts_with('.')) domain.remove_prefix(1);
  cookie.domain = AsciiLowerText(domain);
  cookie.include_subdomains = EqualsIgnoringAsciiCase(TrimBlanks(fields[1]), "TRUE");
  cookie.path = std::string(TrimBlanks(fields[2]));
  cookie.secure = EqualsIgnoringAsciiCase(TrimBlanks(fields[3]), "TRUE");
  // A field that is no number gives 0 from strtoll, which makes the cookie one that is always
  // sent.
  cookie.expires = std::strtoll(std::string(TrimBlanks(fields[4])).c_str(), nullptr, 10);
  cookie.name = std::string(fields[5]);
  cookie.value = fields.size() == 7 ? std::string(fields[6]) : std::string();
  if (cookie.domain.empty() || cookie.name.empty()) return std::nullopt;
  return cookie;
}

std::vector<FileCookie> ParseCookieFile(std::string_view text, std::string* error) {
  std::vector<FileCookie> cookies;
  std::size_t number = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++number;
    std::string why;
    std::optional<FileCookie> cookie = ParseCookieLine(line, &why);
    // Only a line that gives a reason stops the reading. Lines that give nothing without a reason
    // (comments, blank lines, wrong field counts) are passed over.
    if (!why.empty()) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      break;
    }
    if (cookie) cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

std::optional<AddressParts> SplitAddress(std::string_view address) {
  AddressParts parts;
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = AsciiLowerText(address.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  parts.secure = scheme == "https";
  std::string_view rest = address.substr(scheme_end + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    authority = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  parts.host = AsciiLowerText(authority);
  const std::size_t path_end = rest.find_first_of("?#");
  parts.path = std::string(rest.substr(0, path_end));
  if (parts.path.empty() || parts.path.front() != '/') parts.path = "/";
  return parts;
}

std::string CookieHeaderFor(const std::vector<FileCookie>& cookies, std::string_view address, long long now) {
  const std::optional<AddressParts> parts = SplitAddress(address);
  if (!parts) return {};
  std::string header;
  for (const FileCookie& c : cookies) {
    const bool host_ok =
        c.include_subdomains ? InDomain(parts->host, c.domain) : EqualsIgnoringAsciiCase(parts->host, c.domain);
    if (!host_ok || !PathMatches(parts->path, c.path)) continue;
    if (c.secure && !parts->secure) continue;
    if (c.expires != 0 && c.expires <= now) continue;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

ProxySettings ProxySettingsFromEnvironment(const std::function<std::optional<std::string>(const char*)>& get) {
  // The lower-case name wins even when it is set to an empty text, since only an unset variable
  // falls through to the upper-case one. http_proxy has no upper-case name to fall to.
  auto either = [&](const char* lower, const char* upper) {
    if (std::optional<std::string> v = get(lower)) return *v;
    if (upper) {
      if (std::optional<std::string> v = get(upper)) return *v;
    }
    return std::string();
  };
  ProxySettings settings;
  settings.enabled = true;
  settings.http_proxy = either("http_proxy", nullptr);
  settings.https_proxy = either("https_proxy", "HTTPS_PROXY");
  settings.all_proxy = either("all_proxy", "ALL_PROXY");
  settings.no_proxy = either("no_proxy", "NO_PROXY");
  return settings;
}

bool HostBypassesProxy(std::string_view host, std::string_view no_proxy) {
  for (std::string_view entry : Split(no_proxy, ',')) {
    // A "*" anywhere in the list sends every host direct. Cutting the leading dot and the IPv6
    // brackets lets ".lan" and "[::1]" compare with the bare hosts that SplitAddress yields.
    entry = TrimBlanks(entry);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty() && InDomain(host, entry)) return true;
  }
  return false;
}

std::string ProxyFor(const ProxySettings& settings, std::string_view address) {
  if (!settings.enabled) return {};
  const std::optional<AddressParts> parts = SplitAddress(address);
  // no_proxy is checked before any proxy is chosen, so it holds even against an explicit proxy. An
  // address that SplitAddress refuses goes direct.
  if (!parts || HostBypassesProxy(parts->host, settings.no_proxy)) return {};
  std::string proxy = settings.explicit_proxy;
  if (proxy.empty()) proxy = parts->secure ? settings.https_proxy : settings.http_proxy;
  if (proxy.empty()) proxy = settings.all_proxy;
  proxy = std::string(TrimBlanks(proxy));
  if (!proxy.empty() && proxy.find("://") == std::string::npos) proxy.insert(0, "http://");
  return proxy;
}

// A rate of 0 or below becomes 1 byte a second, which keeps Reserve from dividing by zero.
RateLimit::RateLimit(std::int64_t bytes_per_second) : rate_(std::max<std::int64_t>(1, bytes_per_second)) {}

std::chrono::microseconds RateLimit::Reserve(std::size_t bytes, std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(mutex_);
  // Starting from the later of due_ and now keeps idle time from being saved up as credit. At 1000
  // bytes a second, 500 bytes with due_ in the past set due_ to now + 500 ms and return 500 ms.
  // Another 500 bytes at the same moment return 1000 ms. The result is never negative.
  due_ = std::max(due_, now) + std::chrono::microseconds(static_cast<std::int64_t>(static_cast<double>(bytes) * 1e6 /
                                                                                   static_cast<double>(rate_)));
  return std::chrono::duration_cast<std::chrono::microseconds>(due_ - now);
}

void RateLimit::Take(std::size_t bytes) {
  const std::chrono::microseconds wait = Reserve(bytes, std::chrono::steady_clock::now());
  // The sleep comes after Reserve has let the lock go, so other transfers can reserve while this
  // one waits.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

void RequestSlots::Acquire(std::int64_t rank) {
  std::unique_lock guard(mutex_);
  if (free_ > 0) {
    --free_;
    return;
  }
  const auto self = std::make_shared<Waiter>();
  // The arrival counter orders equal ranks by arrival and keeps every key unique.
  waiting_.emplace(std::make_pair(rank, arrivals_++), self);
  // The predicate guards against spurious wake-ups. The shared_ptr keeps the Waiter alive after
  // Release has taken it from the map.
  self->turn.wait(guard, [&] { return self->granted; });
}

void RequestSlots::Release() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard guard(mutex_);
    if (waiting_.empty()) {
      // A slot returns to free_ only when no one waits. Otherwise it passes straight to the first
      // waiter and free_ stays at 0, so a new Acquire cannot take it first.
      ++free_;
      return;
    }
    const auto first = waiting_.begin();
    next = std::move(first->second);
    waiting_.erase(first);
    next->granted = true;
  }
  next->turn.notify_one();
}

std::size_t RequestSlots::Waiting() {
  std::lock_guard guard(mutex_);
  return waiting_.size();
}

std::int64_t RequestSlots::NextRank() {
  std::lock_guard guard(mutex_);
  return ++last_rank_;
}

}  // namespace folivex
