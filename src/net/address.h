// The http and https addresses a fetch goes to: which ones it takes, how a
// reference (a redirect's Location, a script's src) resolves against the
// address it came from, and whether two addresses go to one host. The same
// on every system; texts are the program's own, as the address was given.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace folivex {

// The address without the part from its first "#"; nothing when it is not
// an http or https address with a host.
std::optional<Text> FetchTarget(const Text& address);

// The address `reference` (as sent or written: absolute, scheme-relative,
// host-relative or relative; spaces and tabs around it ignored) leads to
// from `from`, as a browser resolves it: "." and ".." segments folded (never
// above the root) and the fragment dropped. Nothing when it is no http or
// https address with a host.
std::optional<Text> ResolveReference(const Text& from, std::string_view reference);

// Whether two addresses go to one scheme, host and port.
bool SameHost(std::string_view a, std::string_view b);

}  // namespace folivex
