/*
 * Two paths share this file. One collects the name=value parts of Set-Cookie lines into
 * ';'-separated text and folds them into earlier text by cookie name. The other parses each
 * Set-Cookie line, attributes included, into FileCookie entries of a jar that lasts one run.
 */
#include "http/cookies.h"

#include <optional>
#include <string>

#include "text/markers.h"

namespace folivex {

namespace {

constexpr std::string_view kDeletedSuffix = "=deleted";

}  // namespace

Text CollectSetCookies(std::string_view headers) {
  Text result;
  for (const Text& line : SplitText(headers, "\r\n")) {
    // Header names are matched in exactly this spelling.
    if (TextBeforeMarker(line, ": ") != "Set-Cookie") continue;
    // With a ';', the value is the text between the header name and the first ';', so attributes
    // are dropped; without one, the header name is removed ignoring case.
    const Text value = FindText(line, ";") != -1 ? TrimBoth(ExtractBetween(line, "Set-Cookie:", ";"))
                                                 : TrimBoth(ReplaceText(line, "Set-Cookie:", std::nullopt, std::nullopt,
                                                                        std::nullopt, /*caseSensitive=*/false));
    result += value;
    result += "; ";
  }
  // Drops the trailing "; " added after the last value.
  return TextLeft(result, TextLength(result) - 2);
}

Text MergeCookies(Text& cookies, Text& receivedCookies) {
  cookies = TrimBoth(cookies);
  receivedCookies = TrimBoth(receivedCookies);
  const TextArray old_items = SplitText(cookies, ";");
  TextArray items = SplitText(receivedCookies, ";");
  // Checked against the growing list: of several old items of one name only
  // the first is carried over.
  for (const Text& old_item : old_items) {
    // Example: cookies "a=1;b=2" and received "a=3" give the items a=3, then b=2, since a=1 shares
    // its name with a=3; the merge is "a=3;b=2".
    if (!ContainsCookieName(items, CookieName(old_item))) items.push_back(old_item);
  }
  Text merged;
  for (const Text& item : items) {
    // Compares the last eight characters, the length of "=deleted".
    if (TextRight(item, 8) == kDeletedSuffix) continue;
    merged += item;
    merged += ';';
  }
  merged = TextLeft(merged, TextLength(merged) - 1);
  // Removes items repeated exactly, name and value alike, keeping the first.
  merged = JoinDistinct(merged, ";");
  cookies = merged;
  return merged;
}

Text CookieName(std::string_view item) {
  const int p = FindText(item, "=");
  return TrimBoth(p != -1 ? TextLeft(item, p - 1) : Text(item));
}

bool ContainsCookieName(const TextArray& items, std::string_view name) {
  for (const Text& item : items) {
    if (CookieName(item) == name) return true;
  }
  return false;
}

Text JoinDistinct(std::string_view text, std::string_view separator) {
  TextArray seen;
  Text result;
  for (const Text& part : SplitText(text, separator)) {
    if (IndexOfText(seen, part) != -1) continue;
    seen.push_back(part);
    result += part;
    result += separator;
  }
  return TextLeft(result, TextLength(result) - TextLength(separator));
}

int IndexOfText(const TextArray& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i + 1);
  }
  return -1;
}

}  // namespace folivex

namespace folivex {
namespace {

bool ControlFree(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

void TakeResponseCookies(std::string_view raw_headers, std::string_view address, std::vector<FileCookie>& jar) {
  const std::optional<AddressParts> parts = SplitAddress(address);
  if (!parts) return;
  std::size_t at = 0;
  while (at < raw_headers.size()) {
    std::size_t end = raw_headers.find('\n', at);
    if (end == std::string_view::npos) end = raw_headers.size();
    std::string_view line = raw_headers.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsIgnoringAsciiCase(TrimBlanks(line.substr(0, colon)), "set-cookie"))
      continue;
    const std::string_view value = line.substr(colon + 1);

    FileCookie cookie;
    cookie.domain = parts->host;
    const std::size_t folder = parts->path.rfind('/');
    // Example: a request path "/books/p1.html" gives "/books"; "/p1.html" or a path with no '/'
    // gives "/".
    cookie.path = folder == 0 || folder == std::string::npos ? "/" : parts->path.substr(0, folder);
    bool remove = false, valid = true;
    std::size_t item_start = 0;
    // Runs once per ';'-separated item, the last one included; the first item is the cookie itself
    // and the rest are attributes. An empty item after a final ';' matches no attribute.
    for (bool first = true; item_start <= value.size(); first = false) {
      std::size_t item_end = value.find(';', item_start);
      if (item_end == std::string_view::npos) item_end = value.size();
      const std::string_view item = TrimBlanks(value.substr(item_start, item_end - item_start));
      item_start = item_end + 1;
      const std::size_t equals = item.find('=');
      const std::string_view name = TrimBlanks(item.substr(0, equals));
      const std::string_view content =
          equals == std::string_view::npos ? std::string_view() : TrimBlanks(item.substr(equals + 1));
      if (first) {
        // Any fault in the name=value item discards the whole line, so no partial cookie reaches
        // the jar.
        if (equals == std::string_view::npos || name.empty() || !ControlFree(item) ||
            content.size() > kMaxCookieValue || name.find_first_of(" \t\",;") != std::string_view::npos) {
          valid = false;
          break;
        }
        cookie.name = std::string(name);
        cookie.value = std::string(content);
        continue;
      }
      const Text attribute = AsciiLowerText(name);
      if (attribute == "domain" && !content.empty()) {
        std::string_view domain = content;
        if (domain.front() == '.') domain.remove_prefix(1);
        const Text lower = AsciiLowerText(domain);
        // A Domain outside the request's host also discards the whole line.
        if (!InDomain(parts->host, lower)) {
          valid = false;
          break;
        }
        cookie.domain = lower;
        cookie.include_subdomains = true;
      } else if (attribute == "path" && !content.empty() && content.front() == '/' && ControlFree(content)) {
        cookie.path = std::string(content);
      } else if (attribute == "secure") {
        cookie.secure = true;
      } else if (attribute == "max-age") {
        // Zero in any number of digits, such as "00", or any negative value removes the cookie; a
        // later Max-Age item overrides an earlier one.
        remove =
            !content.empty() && (content.front() == '-' || content.find_first_not_of('0') == std::string_view::npos);
      }
    }
    if (!valid) continue;
    // The old entry of the same name, domain and path goes first, so a removal and a replacement
    // both act on it.
    std::erase_if(jar, [&](const FileCookie& old) {
      return old.name == cookie.name && old.domain == cookie.domain && old.path == cookie.path;
    });
    // Because erasing comes first, a replacement in a full jar still fits; only a cookie with a
    // new key is dropped at the cap of kMaxJarCookies.
    if (!remove && jar.size() < kMaxJarCookies) jar.push_back(std::move(cookie));
  }
}

}  // namespace folivex
