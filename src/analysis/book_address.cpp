#include "analysis/book_address.h"

#include <vector>

#include "net/address.h"

namespace folivex {
namespace {

// The length of "http://" or "https://" at the start (any case); 0 for
// another scheme or none.
std::size_t SchemeLength(std::string_view address) {
  const Text head = ToLower(address.substr(0, 8));
  if (head.rfind("https://", 0) == 0) return 8;
  if (head.rfind("http://", 0) == 0) return 7;
  return 0;
}

// Where the path begins: the first "/" after the host; the address's end
// when there is none. 0 when the address has no usable scheme and host.
std::size_t PathStart(std::string_view address) {
  const std::size_t scheme = SchemeLength(address);
  if (scheme == 0) return 0;
  const std::size_t slash = address.find('/', scheme);
  const std::size_t end = slash == std::string_view::npos ? address.size() : slash;
  return end > scheme ? end : 0;
}

// Folds "." and ".." segments of a path that starts with "/"; ".." never
// climbs above the root.
Text FoldDots(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t at = 1;
  bool folder = false;  // the path ends with a folder ("/", "." or "..")
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(at, slash - at);
    const bool last = slash == path.size();
    if (segment == ".") {
      folder = last;
    } else if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      folder = last;
    } else {
      kept.push_back(segment);
      folder = false;
    }
    at = slash + 1;
  }
  Text out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out += '/';
    out += kept[i];
  }
  if (out.empty() || folder) out += '/';
  // A path that ended with "/" kept an empty last segment, so it still ends
  // with one; avoid doubling it.
  if (folder && out.size() >= 2 && out[out.size() - 2] == '/') out.pop_back();
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

// Pages are UTF-8 here, so only ASCII white space is trimmed, byte by byte.
Text TrimAscii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return Text(text);
}

// The value of attribute `name` in the start tag text `tag` (after the
// element name, up to ">"); nothing when the tag has none.
std::optional<Text> Attribute(std::string_view tag, std::string_view name) {
  std::size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r' || tag[i] == '/'))
      ++i;
    const std::size_t start = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\n' && tag[i] != '\r' &&
           tag[i] != '/')
      ++i;
    const std::string_view attribute = tag.substr(start, i - start);
    if (attribute.empty()) {
      ++i;
      continue;
    }
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r')) ++i;
    Text value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r')) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        const std::size_t stop = end == std::string_view::npos ? tag.size() : end;
        value = Text(tag.substr(i, stop - i));
        i = stop + 1;
      } else {
        const std::size_t begin = i;
        while (i < tag.size() && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\n' && tag[i] != '\r') ++i;
        value = Text(tag.substr(begin, i - begin));
      }
    }
    if (EqualsNoCase(attribute, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

Text WithoutQuery(std::string_view address) {
  const std::size_t cut = address.find_first_of("?#");
  return Text(address.substr(0, cut));
}

Text BookFolderOf(std::string_view address) {
  const Text bare = TrimBoth(WithoutQuery(TrimBoth(address)));
  const std::size_t path = PathStart(bare);
  if (path == 0) return Text();
  Text folder = bare.substr(0, path) + FoldDots(path < bare.size() ? std::string_view(bare).substr(path) : "/");
  if (folder.back() != '/') {
    const std::size_t last = folder.rfind('/');
    if (folder.find('.', last) != Text::npos) {
      folder.erase(last + 1);  // a file in the folder: index.html, book.html
    } else {
      folder += '/';  // "…/book" names the folder itself
    }
  }
  // The phone viewer lives one level below the book.
  constexpr std::string_view kMobile = "/mobile/";
  if (folder.size() > path + kMobile.size() - 1 &&
      EqualsNoCase(std::string_view(folder).substr(folder.size() - kMobile.size()), kMobile)) {
    folder.erase(folder.size() - kMobile.size() + 1);
  }
  return folder;
}

Text ResolveAddress(std::string_view base, std::string_view reference) {
  const std::optional<Text> resolved = ResolveReference(Text(base), TrimBoth(reference));
  if (!resolved) return Text();
  // An address that names only its host is its root folder.
  if (PathStart(*resolved) == resolved->size()) return *resolved + "/";
  return *resolved;
}

std::vector<Text> ScriptSources(std::string_view html) {
  std::vector<Text> sources;
  const Text lower = ToLower(html);
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != Text::npos) {
    const std::size_t start = at + 7;
    const std::size_t end = lower.find('>', start);
    if (end == Text::npos) break;
    if (std::optional<Text> src = Attribute(html.substr(start, end - start), "src")) {
      if (!src->empty()) sources.push_back(TrimAscii(*src));
    }
    at = end + 1;
  }
  return sources;
}

Text HtmlTitle(std::string_view html) {
  const Text lower = ToLower(html);
  const std::size_t open = lower.find("<title");
  if (open == Text::npos) return Text();
  const std::size_t start = lower.find('>', open);
  if (start == Text::npos) return Text();
  const std::size_t end = lower.find("</title", start);
  if (end == Text::npos) return Text();
  return TrimAscii(html.substr(start + 1, end - start - 1));
}

}  // namespace folivex
