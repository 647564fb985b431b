// Response bodies as the server encoded them for the wire. Servers compress
// pages and scripts with gzip or deflate, some whatever the request said,
// so the body is decoded here rather than trusted to each system's client.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace folivex {

// The value of the first header `name` in a raw header block (lines
// separated by CR LF, the status line first), trimmed; empty when absent.
// Names compare without ASCII case.
Text RawHeaderValue(std::string_view raw_headers, std::string_view name);

// The body decoded from `content_encoding` ("gzip", "x-gzip", "deflate",
// either as zlib data or raw, "identity" or empty): nothing when the data
// is broken, the encoding unknown, or the decoded body would exceed
// `max_bytes` (a small body that inflates to gigabytes).
std::optional<Bytes> DecodeContent(std::string_view content_encoding, const Bytes& body, std::uint64_t max_bytes);

}  // namespace folivex
