// Book page analysis as a value: what it finds on the sample site's pages
// and what stops a book from being downloaded.
#include "analysis/book_analysis.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "support/sample_site.h"

namespace folivex {
namespace {

// Each test adds all of its books before calling Start once, since the site serves only what it
// knew when it started. If the start fails, Start records a fatal failure with the site's error
// text.
class BookAnalysisTest : public ::testing::Test {
 protected:
  void Start() { ASSERT_TRUE(site_.Start()) << site_.error(); }
  SampleSite site_;
};

TEST_F(BookAnalysisTest, FindsTheBookAndFetchesItsCoverOnce) {
  site_.AddBook({.id = "a", .title = "Spring", .pages = 24});
  Start();
  const BookAnalysis book = AnalyzeBook(site_.BookUrl("a"), FetchOptions{});
  // This case uses default FetchOptions and a book of 24 pages.
  EXPECT_EQ(book.problem, AnalysisProblem::None);
  // The page is kept as code page 936 text, so it is compared with the site's UTF-8 page after the
  // same Utf8ToGbkText conversion.
  EXPECT_EQ(book.page, Utf8ToGbkText(site_.BookPage("a")));
  EXPECT_EQ(book.title, "Spring");
  // page_count keeps the text as found, "24", and PageCount() gives the number 24.
  EXPECT_EQ(book.page_count, "24");
  EXPECT_EQ(book.PageCount(), 24);
  EXPECT_EQ(book.base, site_.BaseUrl("a"));
  EXPECT_EQ(book.image_base, site_.ImageBase("a"));
  EXPECT_EQ(book.cover_address, site_.ImageUrl("a", 1));
  EXPECT_EQ(std::string(book.cover.body.begin(), book.cover.body.end()), site_.PageBytes("a", 1));
  // The number of requests for page 1's picture must equal kOlderLayoutCoverRequests, so the cover
  // fetch is not repeated.
  EXPECT_EQ(site_.ImageRequests("a", 1), kOlderLayoutCoverRequests);
}

// Both override addresses, a loopback port where nothing listens and an address of blanks, report
// PageNotFetched. A 404 book page reports the same problem.
TEST_F(BookAnalysisTest, WhatStopsADownloadIsTold) {
  struct Case {
    const char* name;
    BookSpec book;
    const char* address;  // instead of the book's own
    AnalysisProblem problem;
  } cases[] = {
      {.name = "no page count",
       .book = {.id = "np", .title = "T", .omit_page_count = true},
       .problem = AnalysisProblem::NoPageCount},
      {.name = "no base address",
       .book = {.id = "nb", .title = "T", .pages = 2, .omit_base = true},
       .problem = AnalysisProblem::NoBaseAddress},
      {.name = "an error page",
       .book = {.id = "err", .book_page_fault = {.status = 404}},
       .problem = AnalysisProblem::PageNotFetched},
      {.name = "nobody there",
       .book = {.id = "gone"},
       .address = "http://127.0.0.1:1/x/index.html",
       .problem = AnalysisProblem::PageNotFetched},
      {.name = "not an address", .book = {.id = "junk"}, .address = "  ", .problem = AnalysisProblem::PageNotFetched},
  };
  // Every book is registered before the site starts, including the books whose address is
  // overridden.
  for (const Case& c : cases) site_.AddBook(c.book);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null address means the book's own viewer address.
    const Text address = c.address ? Text(c.address) : Text(site_.BookUrl(c.book.id));
    const BookAnalysis book = AnalyzeBook(address, FetchOptions{});
    EXPECT_EQ(book.problem, c.problem);
  }
}

// The extension is chosen once, from the cover: .jpg as always, .webp only
// when .jpg gives no picture and .webp does. The cover request names the
// book page as its Referer.
TEST_F(BookAnalysisTest, TheCoverChoosesTheBooksExtension) {
  const JpegOptions small = {.width = 24, .height = 32};
  // From the rows: a 404 or 403 on .jpg leads to exactly one .webp request. A PNG under .jpg
  // counts as a picture, so .webp is never asked for. An HTML body at .jpg leads to one .webp try
  // that finds nothing, so the extension stays jpg and the cover is not page 1's bytes. A 500
  // leads to no .webp request.
  struct Case {
    const char* name;
    BookSpec book;
    const char* extension;
    int jpg_requests, webp_requests;
    // cover is true only when the fetched cover equals page 1's bytes.
    bool cover;  // the cover is page 1's picture
  } cases[] = {
      {"JPEG book: no extra request", {.id = "jpeg", .picture = small}, "jpg", 1, 0, true},
      {"WebP book, .jpg missing", {.id = "webp404", .picture = small, .format = PageFormat::Webp}, "webp", 1, 1, true},
      {"WebP book, .jpg forbidden",
       {.id = "webp403", .picture = small, .format = PageFormat::Webp, .other_extension_status = 403},
       "webp",
       1,
       1,
       true},
      {"JPEG book behind a Referer check",
       {.id = "referer", .picture = small, .referer_check = true},
       "jpg",
       1,
       0,
       true},
      {"WebP book behind a Referer check",
       {.id = "webpref", .picture = small, .format = PageFormat::Webp, .referer_check = true},
       "webp",
       1,
       1,
       true},
      {"a PNG cover under .jpg is a picture",
       {.id = "png", .picture = small, .page_formats = {{1, PageFormat::Png}}},
       "jpg",
       1,
       0,
       true},
      {"an error page as the cover, and no WebP either",
       {.id = "html", .picture = small, .page_faults = {{1, {.html_body = true}}}},
       "jpg",
       1,
       1,
       false},
      {"a server error is no sign of WebP",
       {.id = "busy", .picture = small, .page_faults = {{1, {.status = 500}}}},
       "jpg",
       1,
       0,
       false},
  };
  for (const Case& c : cases) site_.AddBook(c.book);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.book.id;
    const BookAnalysis book = AnalyzeBook(site_.BookUrl(id), FetchOptions{});
    EXPECT_EQ(book.problem, AnalysisProblem::None);
    EXPECT_EQ(book.naming.extension, c.extension);
    // When the .webp try fails, the cover address still names .jpg, because the extension stays
    // jpg.
    EXPECT_EQ(book.cover_address, site_.ImageBase(id) + "1." + c.extension);
    EXPECT_EQ(std::string(book.cover.body.begin(), book.cover.body.end()) == site_.PageBytes(id, 1), c.cover);
    EXPECT_EQ(site_.ImageRequests(id, 1, "jpg"), c.jpg_requests);
    EXPECT_EQ(site_.ImageRequests(id, 1, "webp"), c.webp_requests);
    // Every request for page 1's picture, under either extension, must carry the book page as its
    // Referer. Without it, the referer_check rows would get no picture.
    for (const RecordedRequest& request : site_.server().RequestsFor(SampleSite::ImagePath(id, 1))) {
      EXPECT_EQ(request.Header("Referer"), site_.BookUrl(id));
    }
  }
}

}  // namespace
}  // namespace folivex

namespace folivex {
namespace {

// Books as the host lists them today, reached from every address people
// paste: the analysis finds the folder, the configuration, the picture
// names in page order and the largest pictures, and what it costs.
TEST_F(BookAnalysisTest, TodaysBooksFromEveryAddress) {
  // Small 24x32 pictures keep every response short.
  const JpegOptions small = {.width = 24, .height = 32};
  struct Kind {
    const char* name;
    BookSpec book;
    const char* folder;  // the picture folder chosen
    // Most rows cost 3 requests. The rows that cost 4 are mobile-only pictures, a configuration
    // the viewer does not name, and pictures redirected to a CDN.
    int requests;        // everything the analysis asks from the viewer address
  } kinds[] = {
      {"hashed JPEG names listed, large pictures",
       {.id = "hj",
        .title = "\xE6\x98\xA5\"\xE5\xA4\xA9",
        .pages = 4,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .large_pictures = true},
       "files/large/",
       3},
      {"hashed WebP names listed",
       {.id = "hw",
        .title = "WebP",
        .pages = 3,
        .picture = small,
        .format = PageFormat::Webp,
        .viewer = true,
        .hashed_names = true,
        .large_pictures = true},
       "files/large/",
       3},
      {"numbered, large and mobile pictures differ",
       {.id = "nl", .title = "Numbered", .pages = 3, .picture = small, .viewer = true, .large_pictures = true},
       "files/large/",
       3},
      {"numbered, mobile pictures only: one wasted request",
       {.id = "nm", .title = "Mobile", .pages = 3, .picture = small, .viewer = true},
       "files/mobile/",
       4},
      {"configuration only at javascript/config.js, named by the viewer",
       {.id = "root",
        .title = "Root",
        .pages = 2,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .config_at_root = true,
        .large_pictures = true},
       "files/large/",
       3},
      {"configuration not named by the viewer: found at the usual place",
       {.id = "bare",
        .title = "Bare",
        .pages = 2,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .config_at_root = true,
        .script_tag = false,
        .large_pictures = true},
       "files/large/",
       4},
      {"a protected book: numbered addresses refused",
       {.id = "prot",
        .title = "Protected",
        .pages = 3,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .large_pictures = true,
        .numbered_forbidden = true},
       "files/large/",
       3},
      {"everything gzip-compressed",
       {.id = "gz",
        .title = "Gzip",
        .pages = 2,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .large_pictures = true,
        .gzip = true},
       "files/large/",
       3},
      {"pictures that need the viewer's cookie",
       {.id = "ck",
        .title = "Cookie",
        .pages = 2,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .large_pictures = true,
        .cookie_required = true},
       "files/large/",
       3},
      {"pictures redirected to a CDN",
       {.id = "far",
        .title = "Cdn",
        .pages = 2,
        .picture = small,
        .viewer = true,
        .hashed_names = true,
        .large_pictures = true,
        .cdn_redirect = true},
       "files/large/",
       4},
  };
  for (const Kind& k : kinds) site_.AddBook(k.book);
  Start();
  for (const Kind& k : kinds) {
    const std::string id = k.book.id;
    const std::string base = site_.BaseUrl(id);
    // The six forms are the folder, index.html, index.html with a fragment, the folder with a
    // query, the mobile viewer and the detail page. Every form must lead to the same base.
    const std::string forms[] = {base,
                                 base + "index.html",
                                 base + "index.html#p=3",
                                 base + "?from=shelf",
                                 base + "mobile/index.html",
                                 site_.DetailUrl(id)};
    for (const std::string& form : forms) {
      SCOPED_TRACE(std::string(k.name) + " from " + form);
      // Clearing the requests makes BookRequests count only this form's analysis.
      site_.server().ClearRequests();
      const BookAnalysis book = AnalyzeBook(form, FetchOptions{});
      // If this assertion fails, the whole test stops, since the remaining fields would be
      // meaningless without an analysis.
      ASSERT_EQ(book.problem, AnalysisProblem::None);
      // The title is compared as code page 936 text. The "hj" title also carries a double quote.
      EXPECT_EQ(book.title, Utf8ToGbkText(k.book.title));
      EXPECT_EQ(book.PageCount(), k.book.pages);
      EXPECT_EQ(book.base, base);
      EXPECT_EQ(book.image_base, base + k.folder);
      // The naming must give each page's name in page order, whether hashed or numbered, exactly
      // as the site lists it.
      for (int n = 1; n <= k.book.pages; ++n) EXPECT_EQ(book.naming.PictureName(n), site_.PictureName(id, n));
      EXPECT_EQ(std::string(book.cover.body.begin(), book.cover.body.end()), site_.PageBytes(id, 1));
      // The request cost in the table is checked only for the index.html form.
      if (form == base + "index.html") {
        EXPECT_EQ(site_.BookRequests(id), k.requests);
      }
    }
  }
}

TEST_F(BookAnalysisTest, SmallerPicturesOnRequestAndTheBooksThatCannotBeHad) {
  const JpegOptions small = {.width = 24, .height = 32};
  site_.AddBook({.id = "both",
                 .title = "Both",
                 .pages = 2,
                 .picture = small,
                 .viewer = true,
                 .hashed_names = true,
                 .large_pictures = true});
  site_.AddBook({.id = "enc", .title = "Secret", .pages = 2, .picture = small, .viewer = true, .encrypted_list = true});
  site_.AddBook({.id = "new",
                 .title = "Moved",
                 .pages = 2,
                 .picture = small,
                 .viewer = true,
                 .hashed_names = true,
                 .large_pictures = true});
  site_.AddMovedBook("old", "new");
  site_.AddBook({.id = "busy",
                 .title = "Busy",
                 .pages = 2,
                 .picture = small,
                 .book_page_fault = {.fail_first = 1},
                 .viewer = true});
  Start();

  // small_pictures makes the analysis pick files/mobile/ even though large pictures exist, and the
  // cover must be the mobile-size bytes.
  const BookAnalysis phone = AnalyzeBook(site_.BookUrl("both"), FetchOptions{}, {.small_pictures = true});
  EXPECT_EQ(phone.image_base, site_.BaseUrl("both") + "files/mobile/");
  EXPECT_EQ(std::string(phone.cover.body.begin(), phone.cover.body.end()),
            site_.PageBytes("both", 1, PictureSize::Mobile));

  // Both the viewer address and the detail address must report EncryptedList without a single
  // picture request.
  for (const std::string& address : {site_.BookUrl("enc"), site_.DetailUrl("enc")}) {
    SCOPED_TRACE(address);
    site_.server().ClearRequests();
    EXPECT_EQ(AnalyzeBook(address, FetchOptions{}).problem, AnalysisProblem::EncryptedList);
    EXPECT_EQ(site_.ImageRequests("enc", 1), 0) << "no picture is asked for";
  }

  // A moved book answers 301: its folder is the new one.
  const BookAnalysis moved = AnalyzeBook(site_.BaseUrl("old") + "index.html#p=2", FetchOptions{});
  EXPECT_EQ(moved.problem, AnalysisProblem::None);
  // Following the 301 gives the new book's folder as base, even though the address pasted named
  // the old one with a fragment.
  EXPECT_EQ(moved.base, site_.BaseUrl("new"));
  EXPECT_EQ(moved.title, "Moved");

  // A busy server's book page is asked again, as a page is.
  EXPECT_EQ(AnalyzeBook(site_.BookUrl("busy"), FetchOptions{}, {.retry = {.first_pause = std::chrono::milliseconds(1)}})
                .problem,
            AnalysisProblem::None);
  // fail_first = 1 makes the first book page request fail. The retry, after a 1 ms first pause,
  // succeeds, so exactly 2 book page requests are made.
  EXPECT_EQ(site_.BookPageRequests("busy"), 2);

  // A viewer that is no book (no configuration anywhere) has no page count.
  EXPECT_EQ(AnalyzeBook(site_.server().Url("/nothing/index.html"), FetchOptions{}).problem,
            AnalysisProblem::PageNotFetched);
}

}  // namespace
}  // namespace folivex
