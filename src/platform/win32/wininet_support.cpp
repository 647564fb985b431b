/*
 * Turns WinInet error codes into Failure values, reads response headers, reads a response body
 * under the limits of a FetchOptions, and keeps the run's WinInet sessions. A BodyReader is made
 * once a request has been sent. Begin checks the announced Content-Length against the body bound.
 * Each Read waits for data, takes what has arrived, and checks cancellation, the bound and the
 * pace. Finish compares the bytes received with the bytes announced. FetchEngine keeps one session
 * per key under a mutex; the session is made on first use and returned to every later caller with
 * that key.
 */
#include "platform/win32/wininet_support.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/win32/wide_text.h"

namespace folivex {
namespace {

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  // The code is always named; the system's text, when found, is added after it as "error N
  // (text)".
  std::string out = "error " + std::to_string(error);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageW stores a pointer to a buffer it allocated
  // into text, hence the cast of &text and the LocalFree.
  if (FormatMessageW(flags, GetModuleHandleW(L"wininet.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0,
                     nullptr) &&
      text) {
    std::wstring message(text);
    LocalFree(text);
    // System messages end in CR LF, which would break the one-line form.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
      message.pop_back();
    }
    out += " (" + Utf8(message) + ")";
  }
  return out;
}

}  // namespace

Failure InternetFailure(DWORD error, bool answered) {
  FailureKind kind = FailureKind::Other;
  switch (error) {
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    // Codes not listed here fall to Other but still carry their message.
    case WSAECONNREFUSED: kind = FailureKind::NoConnection; break;
    case ERROR_INTERNET_TIMEOUT:
    case WSAETIMEDOUT: kind = FailureKind::Timeout; break;
    // Wine hands on the socket's own codes as well as WinInet's.
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case WSAECONNRESET:
    // The same reset is Reset once a response had begun and NoResponse before any came.
    case WSAECONNABORTED: kind = answered ? FailureKind::Reset : FailureKind::NoResponse; break;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE: kind = FailureKind::NoResponse; break;
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: kind = FailureKind::Security; break;
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME: kind = FailureKind::BadAddress; break;
    default: break;
  }
  return {kind, SystemMessage(error)};
}

Failure SendFailure(DWORD error, std::uint64_t waited_ms, int idle_timeout_ms) {
  // An idle limit of 0 or less never reclassifies. Example: limit 30000 ms, waited 30012 ms,
  // connection aborted gives Timeout "no answer within 30000 ms".
  const bool waited_out = idle_timeout_ms > 0 && waited_ms >= static_cast<std::uint64_t>(idle_timeout_ms);
  if (waited_out && (error == ERROR_INTERNET_CONNECTION_ABORTED || error == WSAECONNABORTED)) {
    return Failure{FailureKind::Timeout, "no answer within " + std::to_string(idle_timeout_ms) + " ms"};
  }
  return InternetFailure(error, false);
}

std::wstring QueryHeaderText(HINTERNET request, DWORD what) {
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    // HttpQueryInfoW takes and returns sizes in bytes, not characters.
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (HttpQueryInfoW(request, what, value.data(), &size, nullptr)) {
      // On success the size excludes the closing zero, so the resize drops it.
      value.resize(size / sizeof(wchar_t));
      return value;
    }
    // Any other error, such as a missing header, gives empty text. After three undersized tries
    // the result is also empty.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    // After ERROR_INSUFFICIENT_BUFFER, size holds the bytes needed; one more unit is added as
    // margin.
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
  }
  return {};
}

std::optional<Failure> CheckHeaderBlock(HINTERNET request) {
  // With no buffer the query fails and names the size it needs, in bytes
  // with the closing zero.
  DWORD size = 0;
  // The check passes when the size query does not fail for lack of space, or when the needed size
  // is within the bound plus its closing zero. Example: with a bound of 1000, 1001 passes and 1002
  // is too large.
  if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= kMaxHeaderBlockBytes + 1) {
    return std::nullopt;
  }
  return HeaderBlockTooLarge();
}

long long AnnouncedLength(HINTERNET request) {
  const std::wstring length = QueryHeaderText(request, HTTP_QUERY_CONTENT_LENGTH);
  if (length.empty()) return -1;
  // -1 covers both an absent header and a value ParseContentLength rejects.
  return ParseContentLength(Utf8(length)).value_or(-1);
}

BodyReader::BodyReader(HINTERNET request, const FetchOptions& limits)
    : request_(request),
      max_body_bytes_(limits.max_body_bytes),
      rate_limit_(limits.rate_limit),
      cancel_(limits.cancel),
      pace_(limits.idle_timeout_ms, limits.min_bytes_per_second, TransferPace::Clock::now()) {}

std::optional<Failure> BodyReader::Begin() {
  // The announced length is kept for Finish to compare against.
  announced_ = AnnouncedLength(request_);
  return CheckAnnouncedLength(announced_, max_body_bytes_);
}

std::optional<Failure> BodyReader::Read(void* buffer, DWORD size, DWORD* count) {
  *count = 0;
  // Cancellation is checked before each read; a null flag means the transfer cannot be stopped.
  if (cancel_ && *cancel_) return Failure{FailureKind::Stopped, {}};
  // Waits until some of the body has arrived (or it ended), so the read
  // below returns at once with what is there.
  DWORD available = 0;
  if (!InternetQueryDataAvailable(request_, &available, 0, 0)) {
    return InternetFailure(GetLastError(), true);
  }
  // No data available after the wait means the body has ended: no failure, and a count of 0.
  if (available == 0) return std::nullopt;
  DWORD read = 0;
  // Asking for no more than is available keeps the read from blocking to fill the whole buffer.
  if (!InternetReadFile(request_, buffer, std::min(size, available), &read)) {
    return InternetFailure(GetLastError(), true);
  }
  received_ += read;
  // The bytes are counted before the checks, and on failure *count stays 0, so a read that crosses
  // the bound is never handed out.
  if (auto failure = CheckBodyBound(received_, max_body_bytes_)) return failure;
  if (auto failure = pace_.Check(received_, received_, TransferPace::Clock::now())) return failure;
  if (rate_limit_ && read > 0) {
    const auto before = TransferPace::Clock::now();
    // The time spent waiting on the shared rate limit is measured and given to Held, so it is not
    // counted against the rate floor.
    rate_limit_->Take(read);
    pace_.Held(TransferPace::Clock::now() - before);
  }
  *count = read;
  return std::nullopt;
}

std::optional<Failure> BodyReader::Finish() const { return CheckLength(received_, announced_); }

}  // namespace folivex

namespace folivex {

HINTERNET FetchEngine::Session(const Text& agent, DWORD access, const Text* proxy, const Text* bypass) {
  // Absent and empty texts differ for InternetOpenA, so the key tells them
  // apart; a NUL cannot occur inside the texts.
  std::string key = "A";
  for (const Text* part : {&agent, proxy, bypass}) {
    // A present text adds a newline and its bytes; an absent one adds a lone NUL. Example: agent
    // "x", proxy absent, bypass "" gives "A\nx", then NUL, then "\n", then "\n" and the access
    // number.
    key += part ? "\n" + *part : std::string(1, '\0');
  }
  key += "\n" + std::to_string(access);
  // Sessions are shared across threads, so lookup and creation happen under one lock.
  std::lock_guard lock(mutex_);
  InternetHandle& session = sessions_[key];
  // A failed InternetOpenA leaves a null handle in the map, so the next call with that key tries
  // again.
  if (!session) {
    session.reset(
        InternetOpenA(agent.c_str(), access, proxy ? proxy->c_str() : nullptr, bypass ? bypass->c_str() : nullptr, 0));
  }
  return session.get();
}

HINTERNET FetchEngine::FetchSession(const std::string& proxy) {
  std::lock_guard lock(mutex_);
  // The "W" prefix keeps these keys apart from Session's "A" keys, so the two kinds never share an
  // entry.
  InternetHandle& session = sessions_["W" + proxy];
  if (!session) {
    const std::wstring agent = WidenGbkLossy(kFetchUserAgent);
    if (proxy.empty()) {
      session.reset(InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    } else {
      // The UTF-8 proxy name is turned into UTF-16 units for InternetOpenW.
      const std::u16string units = Utf8ToUtf16(proxy);
      const std::wstring name(units.begin(), units.end());
      session.reset(InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, name.c_str(), nullptr, 0));
    }
  }
  return session.get();
}

// The engine is shared; its sessions close when the last holder drops it.
std::shared_ptr<FetchEngine> MakeFetchEngine() { return std::make_shared<FetchEngine>(); }

}  // namespace folivex
