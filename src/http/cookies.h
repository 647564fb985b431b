// The cookie text a request keeps for itself: the name=value items of the
// Set-Cookie headers of a response, and the merge of those into the items
// sent before. Items are separated by ";" (collected texts use "; ").
#pragma once

#include <string_view>
#include <vector>

#include "net/request_extras.h"

#include "text/text.h"

namespace folivex {

// The name=value parts of every "Set-Cookie" line of a raw header block
// (lines separated by CR LF), joined with "; "; attributes are left out.
Text CollectSetCookies(std::string_view headers);

// Folds `receivedCookies` into `cookies`: a received item replaces every old
// item of its name, old items of other names follow the received ones, items
// ending in "=deleted" are dropped and exact duplicates removed. Both
// arguments are trimmed in place; `cookies` becomes the merged text, which is
// also returned.
Text MergeCookies(Text& cookies, Text& receivedCookies);

// The trimmed text before the item's first "=" (the whole item without one).
Text CookieName(std::string_view item);
bool ContainsCookieName(const TextArray& items, std::string_view name);
// The parts of `text` between separators, each kept only at its first
// occurrence, joined again with the separator.
Text JoinDistinct(std::string_view text, std::string_view separator);
// The 1-based index of the first item equal to `text`; -1 when none is.
int IndexOfText(const TextArray& items, std::string_view text);

// The most cookies a jar keeps and the longest value it takes; a server
// that sets more is broken or hostile, and the surplus is dropped.
inline constexpr std::size_t kMaxJarCookies = 50;
inline constexpr std::size_t kMaxCookieValue = 4096;

// Brings `jar` up to date with the Set-Cookie lines of a response to a
// request for `address`, as a browser keeps cookies for one visit: a cookie
// replaces the one of the same name, domain and path; one with Max-Age 0 or
// below is removed. A Domain attribute must be the host or a domain it lies
// in (else the line is ignored) and lets subdomains have the cookie; without
// one the cookie is the host's alone. The path defaults to the folder of the
// request's path. Values holding control characters are refused, so a
// header can never be smuggled into a later request. Expiry dates are not
// kept: the jar lives for one run.
void TakeResponseCookies(std::string_view raw_headers, std::string_view address, std::vector<FileCookie>& jar);

}  // namespace folivex
