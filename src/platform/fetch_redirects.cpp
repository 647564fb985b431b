// The GET of services.h on both systems: one request after another, each
// made by the system's FetchOnce, with the redirects followed here, so that
// what goes to the next address is decided once for both systems: the
// cookies of the run that match it, and the request lines of the run, less
// the credentials among them once the request leaves the first host.
#include <ctime>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/fetch_common.h"
#include "platform/services.h"

namespace folivex {
namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether a request line carries credentials for the host it was meant for.
bool IsCredentialLine(std::string_view line) {
  return HeaderLineValue(line, "cookie").has_value() || HeaderLineValue(line, "authorization").has_value();
}

FetchOptions WithoutCredentials(const FetchOptions& options) {
  FetchOptions without = options;
  std::erase_if(without.headers, [](const std::string& line) { return IsCredentialLine(line); });
  return without;
}

}  // namespace

FetchOptions OptionsForHop(const FetchOptions& options, std::string_view first, std::string_view hop) {
  return SameHost(first, hop) ? options : WithoutCredentials(options);
}

FetchResult Fetch(const Text& address, const FetchOptions& options) {
  const std::optional<Text> first = FetchTarget(address);
  if (!first) {
    FetchResult result;
    result.failure = Failure{FailureKind::BadAddress, GbkToUtf8(address)};
    return result;
  }
  // Once the request has left the first host, the request lines of the run
  // go on without the credentials among them; the cookies of the run go
  // wherever their domain, path and secure flag allow.
  const FetchOptions elsewhere = WithoutCredentials(options);
  Text current = *first;
  for (int redirects = 0;; ++redirects) {
    const FetchOptions& hop = SameHost(current, *first) ? options : elsewhere;
    if (options.cookies) {
      const std::size_t size =
          CookieHeaderFor(*options.cookies, GbkToUtf8(current), static_cast<long long>(std::time(nullptr))).size();
      if (size > kMaxCookieHeaderBytes) {
        FetchResult result;
        result.failure = Failure{FailureKind::Other, "the cookies for " + GbkToUtf8(current) +
                                                         " make a Cookie header of " + SizeText(size) +
                                                         ", more than the bound of " + SizeText(kMaxCookieHeaderBytes)};
        return result;
      }
    }
    FetchResult result = FetchOnce(current, hop);
    if (!result.Completed() || !IsRedirect(result.status) || result.location.empty()) return result;
    if (redirects == kMaxRedirects) {
      result.failure = Failure{FailureKind::BadResponse, "more than " + std::to_string(kMaxRedirects) + " redirects"};
      return result;
    }
    const std::optional<Text> next = ResolveReference(current, Utf8ToGbkText(result.location));
    if (!next) {
      result.failure =
          Failure{FailureKind::BadAddress, "a redirect to " + result.location + ", which is no http or https address"};
      return result;
    }
    current = *next;
  }
}

Bytes FetchUrl(const Text& address) { return Fetch(address).body; }

}  // namespace folivex
