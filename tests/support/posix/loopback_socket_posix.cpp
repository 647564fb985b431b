// The loopback socket layer on BSD sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "support/loopback_socket.h"

namespace folivex {
namespace {

// Socket keeps its handle as an intptr_t; on POSIX that is a plain descriptor, so narrowing it
// gives the fd back.
int Fd(std::intptr_t native) { return static_cast<int>(native); }

// A write to a peer that has gone raises SIGPIPE, which would end the test
// program; MSG_NOSIGNAL covers send(), this covers OpenSSL's writes.
void IgnoreSigpipe() {
  // The lambda runs once per process, on the first call, because a function-local static is
  // initialised only once and thread-safely; later calls only read the flag.
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

void MakeNonBlocking(int fd) {
  // Reads the current flags first so that setting O_NONBLOCK keeps the others; the results of the
  // fcntl calls are not checked.
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// 1 ready, 0 timed out, -1 failed.
int Wait(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    // A signal that interrupts poll restarts it with the full timeout, so the total wait can run
    // past timeout_ms.
    int result = poll(&entry, 1, timeout_ms);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return -1;
    return result > 0 ? 1 : 0;
  }
}

}  // namespace

// The self check keeps a self-move from closing the descriptor it would then keep. The old
// descriptor is closed before taking the other's, and the source is left invalid so its Close does
// nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = other.native_;
    other.native_ = kInvalid;
  }
  return *this;
}

long Socket::Read(char* buffer, std::size_t size, int timeout_ms) {
  if (!valid()) return kSocketError;
  // Polls first, so the wait is bounded by timeout_ms even though the descriptor is non-blocking.
  // A zero-size read therefore only waits for input, which the TLS code uses to wait. A 0 from
  // recv is returned as is; for a non-empty buffer it means the peer closed.
  int ready = Wait(Fd(native_), POLLIN, timeout_ms);
  if (ready == 0) return kSocketTimeout;
  if (ready < 0) return kSocketError;
  for (;;) {
    ssize_t got = recv(Fd(native_), buffer, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    // Readiness can be spurious; EAGAIN after a successful poll is reported as a timeout, not an
    // error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketTimeout;
    return kSocketError;
  }
}

long Socket::Write(const char* data, std::size_t size, int timeout_ms) {
  if (!valid()) return kSocketError;
  int ready = Wait(Fd(native_), POLLOUT, timeout_ms);
  if (ready == 0) return kSocketTimeout;
  if (ready < 0) return kSocketError;
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, returned as kSocketError,
    // instead of raising SIGPIPE.
    ssize_t sent = send(Fd(native_), data, size, MSG_NOSIGNAL);
    if (sent > 0) return static_cast<long>(sent);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kSocketTimeout;
    return kSocketError;
  }
}

void Socket::ShutdownWrite() {
  if (valid()) shutdown(Fd(native_), SHUT_WR);
}

void Socket::ShutdownBoth() {
  if (valid()) shutdown(Fd(native_), SHUT_RDWR);
}

void Socket::CloseWithReset() {
  if (!valid()) return;
  // Lingering with a zero timeout makes close() drop any unsent data and send an RST instead of a
  // FIN, so the peer sees a reset connection.
  linger option{1, 0};
  setsockopt(Fd(native_), SOL_SOCKET, SO_LINGER, &option, sizeof option);
  Close();
}

void Socket::Close() {
  if (valid()) {
    close(Fd(native_));
    native_ = kInvalid;
  }
}

bool Listener::Listen(int port, std::string* error, const std::string& host) {
  IgnoreSigpipe();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    if (error) *error = "socket() failed";
    return false;
  }
  socket_ = Socket(fd);
  int yes = 1;
  // SO_REUSEADDR lets a new listener bind a port that an earlier test's connections still hold in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr(host.c_str());
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    if (error) *error = "cannot listen on " + host + ":" + std::to_string(port);
    socket_.Close();
    return false;
  }
  socklen_t length = sizeof address;
  // Asking for the bound address gives the real port when port is 0 and the kernel picked a free
  // one.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The listener is non-blocking so that accept never stalls after a readiness poll that turns out
  // stale.
  MakeNonBlocking(fd);
  return true;
}

Socket Listener::Accept(int timeout_ms) {
  // A timeout and a poll failure both give an invalid Socket, so callers cannot tell them apart.
  if (!socket_.valid() || Wait(Fd(socket_.native()), POLLIN, timeout_ms) <= 0) return Socket();
  int fd = accept(Fd(socket_.native()), nullptr, nullptr);
  if (fd < 0) return Socket();
  MakeNonBlocking(fd);
  int yes = 1;
  // TCP_NODELAY sends small writes at once, so short replies are not held back waiting for an
  // acknowledgement.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return Socket(fd);
}

Socket ConnectLoopback(int port, int timeout_ms) {
  IgnoreSigpipe();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Socket();
  Socket result(fd);
  MakeNonBlocking(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A non-blocking connect normally returns EINPROGRESS. Writability then signals that it has
    // finished, and SO_ERROR tells whether it succeeded or was refused.
    if (errno != EINPROGRESS || Wait(fd, POLLOUT, timeout_ms) <= 0) return Socket();
    int problem = 0;
    socklen_t length = sizeof problem;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length);
    if (problem != 0) return Socket();
  }
  return result;
}

}  // namespace folivex
