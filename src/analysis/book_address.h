// The addresses of a book as its host lays it out: a folder
// "http(s)://HOST/<user>/<book>/" holding the viewer (index.html), the
// phone viewer (mobile/index.html), the viewer's configuration script and
// the page pictures below "files/". People paste any of these addresses, or
// the book's detail page, which names the folder in a read-only field.
#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"

namespace folivex {

// The address without its fragment ("#p=3") and query ("?x=y").
Text WithoutQuery(std::string_view address);

// The book's folder for an address inside it, ending with "/": the folder
// itself, a file in it (index.html), the phone viewer's folder or a file in
// that ("mobile/index.html" is the book's, not a book of its own). A last
// path segment without a dot is taken for a folder. Empty when the address
// is not http or https with a host.
Text BookFolderOf(std::string_view address);

// `reference` (absolute, scheme-relative, host-relative or relative, as a
// script's src or a Location names it) resolved against `base`, with "."
// and ".." segments folded and the fragment dropped. Empty when the result
// would not be an http or https address.
Text ResolveAddress(std::string_view base, std::string_view reference);

// The src of every <script> element of an HTML page, in page order, as
// written (entities are not expected in them).
std::vector<Text> ScriptSources(std::string_view html);

// The text of the page's <title> element with surrounding space trimmed;
// empty when it has none.
Text HtmlTitle(std::string_view html);

}  // namespace folivex
