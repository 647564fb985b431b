#include "cli/run_setup.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/codepage.h"
#include "platform/fetch_common.h"

namespace folivex {
namespace {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Reads up to `size` bytes into `buffer`; 0 at the end or on failure.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// Hands `on_line` each line of `source` (without its line end) with its
// number from 1, until it returns false. A line longer than `max_line`
// bytes, or more than `max_total` bytes in all, end the reading with an
// error for people; empty when all went well. Neither an endless line nor
// an endless stream is ever held in memory.
std::string ReadLines(const ByteSource& source, std::size_t max_line, std::uint64_t max_total,
                      const std::function<bool(std::string_view line, std::size_t number)>& on_line) {
  std::string line;
  std::size_t number = 1;
  std::uint64_t total = 0;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const std::size_t got = source(buffer.data(), buffer.size());
    if (got == 0) break;
    total += got;
    if (total > max_total) return "it is larger than " + SizeText(max_total);
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        if (line.size() == max_line) {
          return "line " + std::to_string(number) + " is longer than " + SizeText(max_line);
        }
        line += buffer[i];
        continue;
      }
      if (!on_line(line, number)) return {};
      line.clear();
      ++number;
    }
  }
  if (!line.empty()) on_line(line, number);
  return {};
}

// The bytes of a regular file, or of standard input for "-".
std::optional<ByteSource> OpenSource(const std::string& file, std::shared_ptr<StreamFile>& holder) {
  if (file == "-") {
    return ByteSource([](char* buffer, std::size_t size) {
      std::cin.read(buffer, static_cast<std::streamsize>(size));
      return static_cast<std::size_t>(std::cin.gcount());
    });
  }
  holder = std::make_shared<StreamFile>(Utf8ToGbkText(file), StreamFile::Mode::Read);
  if (!holder->IsOpen()) return std::nullopt;
  return ByteSource([stream = holder](char* buffer, std::size_t size) { return stream->Read(buffer, size); });
}

// The cookies of a cookies.txt file; an error for people when it cannot be
// read or holds a line that cannot be sent.
std::string ReadCookieFile(const std::string& file, std::vector<FileCookie>& cookies) {
  std::shared_ptr<StreamFile> holder;
  const std::optional<ByteSource> source = OpenSource(file, holder);
  if (!source) return "cannot read the cookie file '" + file + "'";
  std::string refused;
  const std::string error =
      ReadLines(*source, kMaxCookieLineBytes, kMaxCookieFileBytes, [&](std::string_view line, std::size_t number) {
        std::string why;
        std::optional<FileCookie> cookie = ParseCookieLine(line, &why);
        if (!why.empty()) {
          refused = "line " + std::to_string(number) + ": " + why;
          return false;
        }
        if (cookie) cookies.push_back(std::move(*cookie));
        return true;
      });
  if (!error.empty()) return "cannot use the cookie file '" + file + "': " + error;
  if (!refused.empty()) return "cannot use the cookie file '" + file + "': " + refused;
  return {};
}

// Adds the addresses of an address list; an error for people when it
// cannot be read or is larger than a run takes.
std::string ReadAddressList(const std::string& file, std::vector<std::string>& urls) {
  std::shared_ptr<StreamFile> holder;
  const std::optional<ByteSource> source = OpenSource(file, holder);
  if (!source) return "cannot read the address list '" + file + "'";
  bool too_many = false;
  const std::string error =
      ReadLines(*source, kMaxListLineBytes, kMaxListBytes, [&](std::string_view line, std::size_t) {
        for (std::string& url : AddressesInList(line)) {
          if (urls.size() == kMaxBooks) {
            too_many = true;
            return false;
          }
          urls.push_back(std::move(url));
        }
        return true;
      });
  if (!error.empty()) return "cannot use the address list '" + file + "': " + error;
  if (too_many)
    return "the address lists name more than " + std::to_string(kMaxBooks) + " books; a run takes at most that many";
  return {};
}

}  // namespace

RunSetup PrepareRun(const CliOptions& options) {
  RunSetup setup;
  FetchOptions& fetch = setup.fetch;
  if (options.timeout_seconds) {
    fetch.connect_timeout_ms = *options.timeout_seconds * 1000;
    fetch.idle_timeout_ms = *options.timeout_seconds * 1000;
  }
  if (options.max_page_bytes) fetch.max_body_bytes = *options.max_page_bytes;
  if (options.user_agent) fetch.user_agent = *options.user_agent;
  if (options.referer) fetch.referer = *options.referer;
  fetch.headers = options.headers;
  fetch.proxy = ProxySettingsFromEnvironment(Environment);
  if (options.proxy) {
    fetch.proxy.explicit_proxy = *options.proxy;
    // An empty --proxy goes direct, whatever the environment says.
    fetch.proxy.enabled = !options.proxy->empty();
  }
  if (options.authority_file) {
    if (!FileExists(Utf8ToGbkText(*options.authority_file))) {
      setup.error = "cannot use the authority file '" + *options.authority_file + "': it is not a readable file";
      return setup;
    }
    fetch.authority_file = *options.authority_file;
  }
  if (options.limit_rate > 0) fetch.rate_limit = std::make_shared<RateLimit>(options.limit_rate);
  // One bound of requests in flight for all the books of the run.
  fetch.slots = std::make_shared<RequestSlots>(options.threads);
  // One engine for all of them too: a connection, a TLS session, a DNS
  // answer outlive the book that opened them and serve the next.
  fetch.engine = MakeFetchEngine();

  setup.urls = options.urls;
  if (setup.urls.size() > kMaxBooks) {
    setup.error = "more than " + std::to_string(kMaxBooks) + " books; a run takes at most that many";
    return setup;
  }
  for (const std::string& file : options.input_files) {
    if (std::string error = ReadAddressList(file, setup.urls); !error.empty()) {
      setup.error = std::move(error);
      return setup;
    }
  }
  if (setup.urls.empty()) {
    setup.error = "no book address given";
    return setup;
  }
  if (options.cookies_file) {
    auto cookies = std::make_shared<std::vector<FileCookie>>();
    if (std::string error = ReadCookieFile(*options.cookies_file, *cookies); !error.empty()) {
      setup.error = std::move(error);
      return setup;
    }
    // A book page whose cookies no server would take is told now, not as
    // a page that cannot be fetched.
    const auto now = static_cast<long long>(std::time(nullptr));
    for (const std::string& url : setup.urls) {
      const std::size_t size = CookieHeaderFor(*cookies, url, now).size();
      if (size > kMaxCookieHeaderBytes) {
        setup.error = "the cookies of '" + *options.cookies_file + "' for " + url + " make a Cookie header of " +
                      SizeText(size) + ", more than the bound of " + SizeText(kMaxCookieHeaderBytes);
        return setup;
      }
    }
    fetch.cookies = std::move(cookies);
  }
  return setup;
}

}  // namespace folivex
