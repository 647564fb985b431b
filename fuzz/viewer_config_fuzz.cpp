// The viewer's configuration script as a hostile server could write it:
// any bytes are read without a crash, the list never exceeds its cap, and
// the book addresses made from the same bytes stay addresses of the book.
// The fuzzer's time and memory limits catch work that is not bounded.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

#include <cstdint>
#include <string>

#include "analysis/book_address.h"
#include "analysis/viewer_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace folivex;
  const std::string script(reinterpret_cast<const char*>(bytes), size);

  const ViewerConfig config = ReadViewerConfig(script);
  Check(config.pages.size() <= kMaxListedPages);
  Check(config.listed >= config.pages.size());
  Check(config.page_list == ViewerConfig::PageList::Listed || config.pages.empty());
  // A title is decoded from the script's own bytes: escapes shrink, and a
  // \u escape of six bytes makes at most three, so it never outgrows it.
  Check(config.title.size() <= script.size());
  for (const std::string& name : config.pages) {
    Check(name.size() <= script.size());
    if (UsablePictureName(name)) Check(name.find('/') == std::string::npos && name != "..");
  }

  // The same bytes as a page that names scripts, and as an address.
  const std::string base = "http://h.test/u/book/";
  for (const Text& src : ScriptSources(script)) {
    const Text resolved = ResolveAddress(base, src);
    const Text scheme = ToLower(resolved.substr(0, 8));
    Check(resolved.empty() || scheme.rfind("http://", 0) == 0 || scheme == "https://");
  }
  const Text folder = BookFolderOf(script);
  Check(folder.empty() || folder.back() == '/');
  return 0;
}
