/*
 * Turns a Failure into the two things callers use it for. Retryable sorts kinds into worth another
 * try or final, judging HTTP statuses by their code. ShortReason and Describe build the short and
 * the long text for people, and Describe starts from ShortReason's text.
 */
#include "net/failure.h"

namespace folivex {

bool Retryable(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::NoConnection:
    case FailureKind::NoResponse:
    case FailureKind::Timeout:
    case FailureKind::TooSlow:
    case FailureKind::Reset:
    case FailureKind::CutShort: return true;
    // Request Timeout (408), Too Many Requests (429) and every code from 500 up may pass on
    // another try; a 404 or 403 stays failed.
    case FailureKind::HttpStatus: return failure.status == 408 || failure.status == 429 || failure.status >= 500;
    case FailureKind::IncompleteImage:
      // A 2xx body that stops inside the picture is a transfer cut short
      // that the server did not announce; another try may bring it whole.
      return true;
    // Every kind not listed above is final, Other included.
    default: return false;
  }
}

std::string ShortReason(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::BadAddress: return "bad address";
    case FailureKind::NoConnection: return "no connection";
    case FailureKind::NoResponse: return "no response";
    case FailureKind::Timeout: return "time-out";
    case FailureKind::TooSlow: return "too slow";
    case FailureKind::Reset: return "connection reset";
    case FailureKind::CutShort: return "cut short";
    case FailureKind::Security: return "secure connection failed";
    case FailureKind::TooLarge: return "too large";
    case FailureKind::BadResponse: return "bad response";
    case FailureKind::HttpStatus: return std::to_string(failure.status);
    case FailureKind::EmptyBody: return "empty";
    case FailureKind::NotImage: return "not an image";
    case FailureKind::IncompleteImage: return "image cut short";
    case FailureKind::DamagedImage: return "damaged image";
    case FailureKind::UnsupportedImage: return "unsupported image";
    case FailureKind::NoDecoder: return "no decoder";
    case FailureKind::WriteFailed: return "write failed";
    case FailureKind::ReadFailed: return "read failed";
    case FailureKind::NotRegularFile: return "not a regular file";
    case FailureKind::Stopped: return "stopped";
    // Other, and any value outside the named kinds, shows its detail, or "failed" when it has
    // none.
    case FailureKind::Other: break;
  }
  return failure.detail.empty() ? "failed" : failure.detail;
}

std::string Describe(const Failure& failure) {
  std::string text = failure.kind == FailureKind::HttpStatus ? "the server answered " + std::to_string(failure.status)
                                                             : ShortReason(failure);
  // The detail is left off when it equals the text already built. For Other, ShortReason returns
  // the detail itself, so "disk full" is not written twice. A 503 with the detail "busy" gives
  // "the server answered 503: busy".
  if (!failure.detail.empty() && failure.detail != text) text += ": " + failure.detail;
  return text;
}

}  // namespace folivex
