// The flip-book viewer's configuration script, read for what a download
// needs: the page count, the title and the list of page pictures. The
// script is JavaScript, not JSON: assignments such as
//     bookConfig.totalPageCount=24;
//     bookConfig.bookTitle="春天";
// and objects written as JSON inside it, often with slashes escaped as
// "\/". Newer books list their pages under a key ending in "_pages":
//     "folivex_pages":[{"n":["3f1c9a.jpg"],"t":"3f1c9a_t.jpg"}, ...]
// where the first name of "n" is the page's picture.
//
// The reader never runs the script. It walks it once, token by token
// (strings, comments, identifiers, numbers, punctuation), and takes the
// first value of each key it knows; everything else is passed over. Its
// time is linear in the script and its memory bounded by the script and
// the page cap, whatever the script holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivex {

struct ViewerConfig {
  // bookConfig.totalPageCount, or else the first "pageCount" key. A number
  // too large for 64 bits saturates; the caller judges what it can honour.
  std::optional<std::int64_t> page_count;
  // bookConfig.bookTitle, or else the "title" of the object named "meta";
  // UTF-8, escapes decoded. Empty when the script names none.
  std::string title;

  enum class PageList {
    None,       // the script lists no pages: numbered picture names
    Listed,     // `pages` holds the picture names in page order
    Encrypted,  // the list is an opaque string, not names
  };
  PageList page_list = PageList::None;
  // The picture name of every page, in page order (Listed only). Entries
  // without a usable name are kept as empty names so page numbers stay
  // right. At most kMaxListedPages entries are kept.
  std::vector<std::string> pages;
  // Entries the list held, those beyond the cap included.
  std::size_t listed = 0;

  // Whether the script told anything a download can use.
  bool Empty() const { return !page_count && title.empty() && page_list == PageList::None; }
};

// The most pages kept from a list; a longer one is a broken or hostile script.
inline constexpr std::size_t kMaxListedPages = 100000;

ViewerConfig ReadViewerConfig(std::string_view script);

// Whether `name` may stand for a picture's file name inside the book's
// picture folder: 1 to 255 printable ASCII characters that need no escape
// in an address, no path separator and not "." or "..". A name from a
// hostile script can then neither leave the folder nor change the query.
bool UsablePictureName(std::string_view name);

}  // namespace folivex
