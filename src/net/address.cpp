/*
 * Works out what an address points to for fetching; only http and https addresses with a host
 * pass. ResolveReference splits the base with Pieces and joins it to the reference according to
 * the reference's form. It folds dot segments with WithoutDotSegments, checks the result again
 * with Pieces, and returns it through FetchTarget. SameHost compares the scheme, lower-cased host
 * and port built by Origin. A fragment after "#" is dropped throughout.
 */
#include "net/address.h"

#include <string>

namespace folivex {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An address taken apart as far as resolving needs: "scheme://authority",
// the path, and the query with its "?".
struct AddressPieces {
  std::string scheme;  // lower case
  std::string origin;  // "http://host:port", as written
  std::string path;    // from the first "/"; "/" when none
  std::string query;   // "?..." or empty
};

std::optional<AddressPieces> Pieces(std::string_view address) {
  address = address.substr(0, address.find('#'));
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  AddressPieces pieces;
  for (const char c : address.substr(0, scheme_end)) pieces.scheme += AsciiLower(c);
  if (pieces.scheme != "http" && pieces.scheme != "https") return std::nullopt;
  const std::size_t authority_end = address.find_first_of("/?", scheme_end + 3);
  pieces.origin = std::string(address.substr(0, authority_end));
  if (authority_end == std::string_view::npos) {
    pieces.path = "/";
    return pieces;
  }
  const std::string_view rest = address.substr(authority_end);
  const std::size_t query = rest.find('?');
  pieces.path = std::string(rest.substr(0, query));
  if (pieces.path.empty()) pieces.path = "/";
  if (query != std::string_view::npos) pieces.query = std::string(rest.substr(query));
  return pieces;
}

// The path with its "." and ".." segments taken out, as an address
// resolves them; never above the root.
std::string WithoutDotSegments(std::string_view path) {
  // Moves one segment at a time from the front of the input into out. Example: "/a/b/../c/./d"
  // yields "/a" and "/b"; then "/../" removes "/b", "/c" follows, "/./" is dropped and "/d" is
  // added, giving "/a/c/d".
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const std::size_t cut = out.rfind('/');
      // At the root, out holds no "/" to cut back to, so it is emptied and the result stays at
      // "/".
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const std::size_t next = path.find('/', path.front() == '/' ? 1 : 0);
      out += path.substr(0, next);
      path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
  }
  return out.empty() ? "/" : out;
}

// The scheme, host and port an address goes to, for comparing hosts.
std::optional<std::string> Origin(std::string_view address) {
  std::optional<AddressPieces> pieces = Pieces(address);
  if (!pieces) return std::nullopt;
  std::string authority = pieces->origin.substr(pieces->scheme.size() + 3);
  // Any user info before the last "@" is dropped.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority, port;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // Only a colon after the last "]" separates the port, so the colons inside a bracketed IPv6 host
  // stay in the host.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (port.empty()) port = pieces->scheme == "https" ? "443" : "80";
  for (char& c : host) c = AsciiLower(c);
  return pieces->scheme + "://" + host + ":" + port;
}

// The absolute address with the "." and ".." segments of its path folded;
// an address without a path stays as it is.
std::string WithFoldedPath(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  const std::size_t authority_end =
      scheme_end == std::string_view::npos ? std::string_view::npos : address.find_first_of("/?", scheme_end + 3);
  // Only the path between the authority and "?" is folded; an address with no "/" after its
  // authority is returned unchanged.
  if (authority_end == std::string_view::npos || address[authority_end] != '/') return std::string(address);
  const std::size_t query = address.find('?', authority_end);
  const std::string_view path =
      address.substr(authority_end, query == std::string_view::npos ? query : query - authority_end);
  return std::string(address.substr(0, authority_end)) + WithoutDotSegments(path) +
         std::string(query == std::string_view::npos ? std::string_view() : address.substr(query));
}

}  // namespace

std::optional<Text> FetchTarget(const Text& address) {
  Text target = address.substr(0, address.find('#'));
  const Text lower = ToLower(target);
  std::size_t host_start = 0;
  if (lower.rfind("http://", 0) == 0) {
    host_start = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    host_start = 8;
  } else {
    return std::nullopt;
  }
  if (host_start >= target.size() || target[host_start] == '/' || target[host_start] == ':') {
    return std::nullopt;
  }
  return target;
}

std::optional<Text> ResolveReference(const Text& from, std::string_view reference) {
  while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t')) reference.remove_prefix(1);
  while (!reference.empty() && (reference.back() == ' ' || reference.back() == '\t')) reference.remove_suffix(1);
  reference = reference.substr(0, reference.find('#'));
  const std::optional<AddressPieces> base = Pieces(from);
  if (!base) return std::nullopt;
  // A scheme: letters first, then letters, digits, "+", "-", "." up to ":".
  std::size_t i = 0;
  if (!reference.empty() && IsAlpha(reference.front())) {
    while (i < reference.size() && (IsAlpha(reference[i]) || (reference[i] >= '0' && reference[i] <= '9') ||
                                    reference[i] == '+' || reference[i] == '-' || reference[i] == '.')) {
      ++i;
    }
  }
  std::string resolved;
  // An absolute reference is used whole, and the later Pieces check rejects schemes such as
  // "mailto:". A reference like "a.b/c" has no ":" after its letters, so it is treated as a
  // relative path.
  if (i > 0 && i < reference.size() && reference[i] == ':') {
    resolved = std::string(reference);
  } else if (reference.starts_with("//")) {
    // A scheme-relative "//host/p" takes the base's scheme.
    resolved = base->scheme + ":" + std::string(reference);
  } else if (reference.empty()) {
    resolved = base->origin + base->path + base->query;
  } else if (reference.front() == '?') {
    resolved = base->origin + base->path + std::string(reference);
  } else {
    const std::size_t query = reference.find('?');
    std::string path(reference.substr(0, query));
    const std::string rest(query == std::string_view::npos ? std::string_view() : reference.substr(query));
    // A relative path replaces the last segment of the base path: base "/a/b/c" with "../d"
    // becomes "/a/b/../d", folded to "/a/d".
    if (path.front() != '/') path = base->path.substr(0, base->path.rfind('/') + 1) + path;
    resolved = base->origin + WithoutDotSegments(path) + rest;
  }
  // Only http and https, with a host; an absolute or scheme-relative
  // reference has its dot segments folded as a relative one has.
  if (!Pieces(resolved)) return std::nullopt;
  return FetchTarget(WithFoldedPath(resolved));
}

bool SameHost(std::string_view a, std::string_view b) {
  const std::optional<std::string> one = Origin(a), two = Origin(b);
  // Both addresses must parse, so an unparseable address matches nothing, not even itself.
  return one && two && *one == *two;
}

}  // namespace folivex
