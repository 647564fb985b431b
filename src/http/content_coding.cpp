/*
 * Decodes compressed response bodies with zlib and reads single header values out of raw header
 * blocks. DecodeContent picks the window bits from the coding's name and hands the body to
 * Inflate, which grows the output in 64 KiB steps and fails once it would pass the caller's byte
 * limit.
 */
#include "http/content_coding.h"

#include <zlib.h>

#include <array>
#include <optional>

#include "net/transfer.h"

namespace folivex {
namespace {

// Inflates with the given window bits: 15 + 32 takes zlib and gzip data
// alike, -15 raw deflate. Concatenated gzip members are all taken.
std::optional<Bytes> Inflate(const Bytes& body, int window_bits, std::uint64_t max_bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return std::nullopt;
  // Ends the stream on every return below, the early failures included.
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  Bytes out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  stream.next_in = const_cast<Bytes::value_type*>(body.data());
  stream.avail_in = static_cast<uInt>(body.size());
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = chunk.size() - stream.avail_out;
    // Checked before appending, so the output never passes max_bytes; with a 1 MiB limit, a body
    // inflating to one byte more fails as a whole.
    if (out.size() + made > max_bytes) return std::nullopt;
    out.insert(out.end(), chunk.data(), chunk.data() + made);
    if (result == Z_STREAM_END) {
      // Raw deflate has no members, so any bytes after its end are ignored.
      if (stream.avail_in == 0 || window_bits < 0) return out;
      // Another gzip member follows.
      if (inflateReset(&stream) != Z_OK) return std::nullopt;
      continue;
    }
    if (result != Z_OK) return std::nullopt;
    // All input used and no output made, without a stream end, means the data stopped mid-stream.
    if (stream.avail_in == 0 && made == 0) return std::nullopt;  // cut short
  }
}

}  // namespace

Text RawHeaderValue(std::string_view raw_headers, std::string_view name) {
  std::size_t at = raw_headers.find('\n');  // past the status line
  while (at != std::string_view::npos && at < raw_headers.size()) {
    ++at;
    const std::size_t end = raw_headers.find('\n', at);
    std::string_view line = raw_headers.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (const std::optional<std::string_view> value = HeaderLineValue(line, name)) return Text(*value);
    at = end;
  }
  return Text();
}

std::optional<Bytes> DecodeContent(std::string_view content_encoding, const Bytes& body, std::uint64_t max_bytes) {
  const Text coding = AsciiLowerText(TrimBlanks(content_encoding));
  if (coding.empty() || coding == "identity") {
    if (body.size() > max_bytes) return std::nullopt;
    return body;
  }
  // An empty body comes back as it is whatever the coding, even an unknown one.
  if (body.empty()) return body;
  if (coding == "gzip" || coding == "x-gzip") return Inflate(body, 15 + 32, max_bytes);
  if (coding == "deflate") {
    // Meant as zlib data, but some servers send raw deflate under the name.
    if (std::optional<Bytes> zlib = Inflate(body, 15 + 32, max_bytes)) return zlib;
    return Inflate(body, -15, max_bytes);
  }
  return std::nullopt;
}

}  // namespace folivex
