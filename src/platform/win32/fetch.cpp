// The simple GET on WinInet. One session serves every thread (the run's
// engine's, or the process's own); WinInet keeps the connection to a host
// open between fetches.
#include <windows.h>
#include <wininet.h>

#include <ctime>
#include <string>

#include "platform/codepage.h"
#include "platform/fetch_common.h"
#include "platform/services.h"
#include "platform/win32/internet_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/wininet_support.h"

namespace folivex {
namespace {

// Without a run's engine, the sessions of the whole process, one per proxy
// (the empty one: direct), live until the process ends. (A session per
// thread, closed as the thread ends, crashes WinInet under Wine: the close
// then runs inside the thread's exit.)
HINTERNET SharedSession(const std::string& proxy) {
  static FetchEngine process_sessions;
  return process_sessions.FetchSession(proxy);
}

std::wstring WideUtf8(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// The request lines the options add beside the agent, CR LF after each.
std::wstring ExtraHeaders(const FetchOptions& options, const std::string& url) {
  std::string lines;
  if (options.cookies) {
    const std::string cookie = CookieHeaderFor(*options.cookies, url, static_cast<long long>(std::time(nullptr)));
    if (!cookie.empty()) lines += "Cookie: " + cookie + "\r\n";
  }
  for (const std::string& line : options.headers) lines += line + "\r\n";
  return WideUtf8(lines);
}

void SetTimeout(HINTERNET handle, DWORD option, int ms) {
  if (ms <= 0) return;
  DWORD value = static_cast<DWORD>(ms);
  InternetSetOptionW(handle, option, &value, sizeof(value));
}

// The body pieces asked for at once.
constexpr DWORD kReadChunk = 64 * 1024;

}  // namespace

// WinInet trusts the system's certificate store and takes no file.
bool FetchTakesAuthorityFile() { return false; }

namespace {

// The parts of an address that WinInet's calls take one by one.
struct RequestTarget {
  std::wstring url;
  std::wstring host;
  std::wstring object;  // path and query; "/" when the address has none
  INTERNET_PORT port = 0;
  bool secure = false;
};

std::optional<RequestTarget> CrackAddress(const Text& address) {
  const std::optional<Text> target = FetchTarget(address);
  if (!target) return std::nullopt;
  RequestTarget cracked;
  cracked.url = WidenGbkLossy(*target);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(cracked.url.c_str(), static_cast<DWORD>(cracked.url.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  cracked.object.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) cracked.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (cracked.object.empty()) cracked.object = L"/";
  cracked.port = parts.nPort;
  cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return cracked;
}

// The GET on `connection`, held to the fetch's own limits, not yet sent.
InternetHandle OpenGet(HINTERNET connection, const RequestTarget& target, const FetchOptions& options) {
  // Redirects come back to Fetch, which decides what follows them.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (target.secure) flags |= INTERNET_FLAG_SECURE;
  // Cookies from a file replace those of the system's own store.
  if (options.cookies) flags |= INTERNET_FLAG_NO_COOKIES;
  const wchar_t* accept[] = {L"*/*", nullptr};
  const std::wstring referer = WideUtf8(options.referer);
  InternetHandle request(HttpOpenRequestW(connection, L"GET", target.object.c_str(),
                                          kFetchUsesHttp10 ? L"HTTP/1.0" : L"HTTP/1.1",
                                          referer.empty() ? nullptr : referer.c_str(), accept, flags, 0));
  if (!request) return request;
  SetTimeout(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT, options.connect_timeout_ms);
  SetTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, options.idle_timeout_ms);
  SetTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, options.idle_timeout_ms);
  if (!options.user_agent.empty()) {
    // Replacing works on one header at a time.
    const std::wstring agent = WideUtf8("User-Agent: " + options.user_agent + "\r\n");
    HttpAddRequestHeadersW(request.get(), agent.c_str(), static_cast<DWORD>(agent.size()),
                           HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
  }
  return request;
}

// The status and the headers the result keeps; a failure when the answer
// has no status or breaks the header bound.
std::optional<Failure> ReadAnswerHead(HINTERNET request, FetchResult& result) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    result.status = static_cast<int>(status);
  }
  if (result.status == 0) {
    // Wine takes a connection closed before any byte for an empty answer.
    return Failure{FailureKind::NoResponse, "the server sent no status line"};
  }
  if (std::optional<Failure> failure = CheckHeaderBlock(request)) return failure;
  const std::wstring type = QueryHeaderText(request, HTTP_QUERY_CONTENT_TYPE);
  result.content_type = Utf16ToGbk(std::u16string(type.begin(), type.end()));
  const std::wstring retry = QueryHeaderText(request, HTTP_QUERY_RETRY_AFTER);
  if (!retry.empty()) result.retry_after_s = ParseRetryAfter(Utf8(retry));
  result.location = Utf8(QueryHeaderText(request, HTTP_QUERY_LOCATION));
  return std::nullopt;
}

// The body, held to the bound, the idle time-out and the rate floor.
std::optional<Failure> ReadAnswerBody(HINTERNET request, const FetchOptions& options, Bytes& body) {
  BodyReader reader(request, options);
  if (std::optional<Failure> failure = reader.Begin()) return failure;
  std::string buffer(kReadChunk, '\0');
  for (;;) {
    DWORD read = 0;
    if (std::optional<Failure> failure = reader.Read(buffer.data(), kReadChunk, &read)) return failure;
    if (read == 0) break;
    body.insert(body.end(), buffer.begin(), buffer.begin() + read);
  }
  return reader.Finish();
}

}  // namespace

FetchResult FetchOnce(const Text& address, const FetchOptions& options) {
  FetchResult result;
  const std::optional<RequestTarget> target = CrackAddress(address);
  if (!target) {
    result.failure = Failure{FailureKind::BadAddress, GbkToUtf8(address)};
    return result;
  }
  const std::string url_utf8 = Utf8(target->url);
  RequestSlots::Hold slot(options.slots.get(), options.slot_rank);
  if (options.cancel && *options.cancel) {
    result.failure = Failure{FailureKind::Stopped, {}};
    return result;
  }
  const std::string proxy = ProxyFor(options.proxy, url_utf8);
  HINTERNET session = options.engine ? options.engine->FetchSession(proxy) : SharedSession(proxy);
  if (!session) {
    result.failure = InternetFailure(GetLastError(), false);
    return result;
  }
  InternetHandle connection(
      InternetConnectW(session, target->host.c_str(), target->port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) {
    result.failure = InternetFailure(GetLastError(), false);
    return result;
  }
  // The limits belong to this fetch, so they go on its own handles.
  SetTimeout(connection.get(), INTERNET_OPTION_CONNECT_TIMEOUT, options.connect_timeout_ms);
  const InternetHandle request = OpenGet(connection.get(), *target, options);
  if (!request) {
    result.failure = InternetFailure(GetLastError(), false);
    return result;
  }
  const ULONGLONG sent_at = GetTickCount64();
  const std::wstring extra = ExtraHeaders(options, url_utf8);
  if (!HttpSendRequestW(request.get(), extra.empty() ? nullptr : extra.c_str(), static_cast<DWORD>(extra.size()),
                        nullptr, 0)) {
    result.failure = SendFailure(GetLastError(), GetTickCount64() - sent_at, options.idle_timeout_ms);
    return result;
  }
  if ((result.failure = ReadAnswerHead(request.get(), result))) return result;
  result.failure = ReadAnswerBody(request.get(), options, result.body);
  return result;
}

}  // namespace folivex
