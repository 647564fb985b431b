// The loopback socket layer on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/loopback_socket.h"

namespace folivex {
namespace {

// Socket stores its handle as std::intptr_t, and this turns it back into a Winsock SOCKET for each
// call.
SOCKET Handle(std::intptr_t native) { return static_cast<SOCKET>(native); }

void StartWinsock() {
  // The function-local static makes WSAStartup run once per process, even with concurrent first
  // callers. Its result is dropped, so a failed start shows up only as the next socket() call
  // failing.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

void MakeNonBlocking(SOCKET socket) {
  // With FIONBIO on, recv, send, accept and connect return WSAEWOULDBLOCK instead of blocking, so
  // every timeout in this layer comes from Wait's select.
  u_long yes = 1;
  ioctlsocket(socket, FIONBIO, &yes);
}

// 1 ready, 0 timed out, -1 failed. For writing, a failed connect also counts
// as ready so that the caller sees the error.
int Wait(SOCKET socket, bool for_write, int timeout_ms) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  // The millisecond timeout is split into seconds and microseconds, so 2500 ms becomes 2 s and
  // 500000 µs, and 0 makes select poll and return at once.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores select's first argument, so 0 is passed. Any positive count means the one
  // socket turned up in the waited set or in the failure set.
  int result = for_write ? select(0, nullptr, &ready, &failed, &limit) : select(0, &ready, nullptr, &failed, &limit);
  if (result == SOCKET_ERROR) return -1;
  return result > 0 ? 1 : 0;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // The self-move check keeps Close from releasing the handle that is about to be taken over.
  // Resetting other leaves the handle with a single owner.
  if (this != &other) {
    Close();
    native_ = other.native_;
    other.native_ = kInvalid;
  }
  return *this;
}

long Socket::Read(char* buffer, std::size_t size, int timeout_ms) {
  if (!valid()) return kSocketError;
  int ready = Wait(Handle(native_), false, timeout_ms);
  if (ready == 0) return kSocketTimeout;
  if (ready < 0) return kSocketError;
  // A return of 0 from recv means the peer closed its side, and it is passed through as 0, apart
  // from kSocketTimeout and kSocketError.
  int got = recv(Handle(native_), buffer, static_cast<int>(size), 0);
  if (got >= 0) return got;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kSocketTimeout : kSocketError;
}

long Socket::Write(const char* data, std::size_t size, int timeout_ms) {
  if (!valid()) return kSocketError;
  int ready = Wait(Handle(native_), true, timeout_ms);
  if (ready == 0) return kSocketTimeout;
  if (ready < 0) return kSocketError;
  // send may take fewer than size bytes, and the count it took is returned. A result of 0 is
  // reported as kSocketError.
  int sent = send(Handle(native_), data, static_cast<int>(size), 0);
  if (sent > 0) return sent;
  if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return kSocketTimeout;
  return kSocketError;
}

void Socket::ShutdownWrite() {
  // SD_SEND only ends this side's sending, so the peer reads end of stream while this socket can
  // still receive.
  if (valid()) shutdown(Handle(native_), SD_SEND);
}

void Socket::ShutdownBoth() {
  if (valid()) shutdown(Handle(native_), SD_BOTH);
}

void Socket::CloseWithReset() {
  if (!valid()) return;
  // Linger on with a zero timeout makes closesocket abort the connection with a reset rather than
  // a graceful close, so the option must be set before Close.
  linger option{1, 0};
  setsockopt(Handle(native_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
  Close();
}

void Socket::Close() {
  if (valid()) {
    closesocket(Handle(native_));
    // Marking the handle invalid makes any later Close or ShutdownBoth do nothing.
    native_ = kInvalid;
  }
}

bool Listener::Listen(int port, std::string* error, const std::string& host) {
  StartWinsock();
  SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) {
    if (error) *error = "socket() failed";
    return false;
  }
  // socket_ takes the handle before any setup step so the failure path can release it with
  // socket_.Close(). The move assignment also closes any listening socket left from an earlier
  // Listen.
  socket_ = Socket(static_cast<std::intptr_t>(handle));
  // Without exclusive use another program could bind the same port.
  BOOL yes = TRUE;
  setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr(host.c_str());
  address.sin_port = htons(static_cast<u_short>(port));
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(handle, 64) != 0) {
    if (error) *error = "cannot listen on " + host + ":" + std::to_string(port);
    socket_.Close();
    return false;
  }
  int length = sizeof address;
  // When port is 0 the system picks a free port, and reading the bound address back is what puts
  // that port into port_.
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  MakeNonBlocking(handle);
  return true;
}

Socket Listener::Accept(int timeout_ms) {
  // A timeout, a select failure and a listener that never opened all give the same invalid Socket.
  if (!socket_.valid() || Wait(Handle(socket_.native()), false, timeout_ms) <= 0) return Socket();
  SOCKET handle = accept(Handle(socket_.native()), nullptr, nullptr);
  if (handle == INVALID_SOCKET) return Socket();
  MakeNonBlocking(handle);
  BOOL yes = TRUE;
  // TCP_NODELAY turns off Nagle's delay, so small writes in tests go out at once.
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  return Socket(static_cast<std::intptr_t>(handle));
}

Socket ConnectLoopback(int port, int timeout_ms) {
  StartWinsock();
  SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return Socket();
  // result owns the handle from here on, and each early return hands back a fresh invalid Socket
  // instead of result.
  Socket result(static_cast<std::intptr_t>(handle));
  MakeNonBlocking(handle);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A connect that succeeds at once skips the wait. Any error other than WSAEWOULDBLOCK, or no
    // readiness within timeout_ms, gives an invalid Socket.
    if (WSAGetLastError() != WSAEWOULDBLOCK || Wait(handle, true, timeout_ms) <= 0) {
      return Socket();
    }
    int problem = 0;
    int length = sizeof problem;
    // Wait also reports a failed connect as ready, so SO_ERROR tells the two apart. With nobody
    // listening on the port, problem is nonzero and the caller gets an invalid Socket.
    getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&problem), &length);
    if (problem != 0) return Socket();
  }
  return result;
}

}  // namespace folivex
