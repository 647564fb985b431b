// Book analysis: from any address of a book to its title, page count,
// picture addresses and cover, as values. Nothing here touches a window, a
// folder or the disk: each front end decides what to do with the result.
//
// A book lives in a folder "http(s)://HOST/<user>/<book>/". Its pictures
// are below "files/": "files/large/" the full-resolution pages,
// "files/mobile/" smaller ones. Older books name them by number (7.jpg);
// newer ones have hashed names that only the viewer's configuration script
// lists, and their numbered addresses answer 403 or 404. People paste the
// folder, the viewer (index.html, mobile/index.html, with a fragment or a
// query), or the book's detail page, whose read-only field names the folder.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http/fetcher.h"
#include "http/retry_rule.h"
#include "platform/services.h"
#include "text/text.h"

namespace folivex {

// What stopped an analysis from giving a downloadable book.
enum class AnalysisProblem {
  None,
  PageNotFetched,  // nothing usable came back for the address
  NoPageCount,     // neither the page nor the viewer's configuration gives a usable page count
  NoBaseAddress,   // a detail page without the address of the book's folder
  EncryptedList,   // the configuration's page list is encrypted
};

// How the pictures of a book's pages are named inside its picture folder.
struct PageNaming {
  // Numbered pictures: "<n>.<extension>".
  Text extension = "jpg";
  // Listed pictures: the name of page n is names[n - 1]; null for a
  // numbered book. Shared, since every page target of a download reads it.
  std::shared_ptr<const std::vector<Text>> names;

  // The picture's file name for page `page` (from 1); empty when the list
  // has no usable name for it.
  Text PictureName(int page) const;
  // The extension the saved page file starts out with: the listed name's
  // own when it is a picture extension, else `extension`.
  Text FileExtension(int page) const;
};

struct BookAnalysis {
  AnalysisProblem problem = AnalysisProblem::None;
  // Why the address gave nothing usable (PageNotFetched).
  std::optional<Failure> failure;
  Text page;        // the decoded text of the page at the address; empty when none came
  Text title;       // empty when nothing names the book
  Text page_count;  // as found, unconverted
  Text base;        // the book's folder address, ending with "/"
  // The picture folder chosen: base + "files/large/" or "files/mobile/".
  Text image_base;
  PageNaming naming;
  // Where the viewer's configuration came from; empty when none was read.
  Text config_address;
  Text cover_address;  // page 1's picture, image_base + its name
  FetchResult cover;   // what that address gave
  // Cookies the host set while the book was analysed; the book's picture
  // requests send them back where domain and path allow.
  std::vector<FileCookie> cookies;

  // The page count as a number; 0 when there is none, and also when it is
  // too large to count (the text then says what the book claimed).
  int PageCount() const;
};

// The page markers of a book's detail page, byte for byte.
inline constexpr std::string_view kTitleStart = "title: \"";
inline constexpr std::string_view kTitleEnd = "\",";
inline constexpr std::string_view kPagesStart = "pages: \"";
inline constexpr std::string_view kPagesEnd = "\",";
inline constexpr std::string_view kBaseStart = "class=\"form-control af-left\" readonly value=\"";
inline constexpr std::string_view kBaseEnd = "index.html\">\n ";
inline constexpr std::string_view kLargeFolder = "files/large/";
inline constexpr std::string_view kImageFolder = "files/mobile/";

// Where the viewer keeps its configuration, relative to the book's folder,
// in the order they are tried after any the viewer page names.
inline constexpr std::string_view kConfigPlaces[] = {"mobile/javascript/config.js", "javascript/config.js"};

struct AnalysisSettings {
  // Ask for the smaller pictures first (files/mobile/), for a smaller book.
  bool small_pictures = false;
  // When the page or the configuration is asked again after a failure
  // that may heal (a busy server, a broken connection), as pages are.
  RetryRule retry;
  // What the requests go through; null: the system's fetches. When set,
  // it outlives the analysis.
  Fetcher* fetcher = nullptr;
};

// Fetches the page at `address` (taken to be UTF-8 whatever it says,
// redirects followed), finds the book's folder, reads the viewer's
// configuration, and decides the pictures from page 1: the full-resolution
// folder first, then the smaller one (reversed with small_pictures), and for
// numbered books ".jpg" before ".webp". Page 1's picture becomes the cover,
// naming `address` as its Referer; a download can save those bytes without
// asking again. Every request obeys `options`; cookies the host sets on the
// way are kept for the book's pictures.
BookAnalysis AnalyzeBook(const Text& address, const FetchOptions& options, const AnalysisSettings& settings = {});

// The address of page n's picture: the image base and its name.
Text PageImageAddress(const Text& image_base, int page, const PageNaming& naming);
// The numbered form, for callers that know only an extension.
Text PageImageAddress(const Text& image_base, int page, const Text& extension = "jpg");

// The Referer of a book's picture requests, as a browser sends it: the
// address the user gave (UTF-8), without its fragment.
std::string PictureReferer(std::string_view address_utf8);

// A page count read as TextToInt reads it, but saturating: a number beyond
// the 32-bit range gives -1, never a wrapped small count.
int PageCountOf(std::string_view text);

}  // namespace folivex
