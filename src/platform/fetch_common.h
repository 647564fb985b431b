// What the two systems' simple GET and Internet calls share beyond the
// portable transfer rules of net/transfer.h and the addresses of
// net/address.h: the fixed request values and the options of each hop.
#pragma once

#include <string_view>

#include "net/address.h"
#include "net/failure.h"
#include "net/transfer.h"
#include "platform/services.h"
#include "text/text.h"

namespace folivex {

inline constexpr char kFetchUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// HTTP/1.1: it keeps the connection open between the fetches of one thread,
// which HTTP/1.0 (one connection per fetch) does not.
inline constexpr bool kFetchUsesHttp10 = false;

// The redirects Fetch follows before it gives up.
inline constexpr int kMaxRedirects = 10;

// One GET as Fetch makes it, by the system's own calls, without following
// a redirect: a redirect comes back as it is, with its Location.
FetchResult FetchOnce(const Text& address, const FetchOptions& options);

// The options of a request to `hop` on the way from `first` through
// redirects: the same options, but once the way has left the first host
// (scheme, host and port), without the Cookie and Authorization lines among
// the header lines. Cookies from a file are chosen per address anyway.
FetchOptions OptionsForHop(const FetchOptions& options, std::string_view first, std::string_view hop);

}  // namespace folivex
