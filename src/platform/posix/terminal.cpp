/*
 * Provides the POSIX side of the terminal functions. The program's arguments are passed on as
 * given. Each stream maps to standard output or standard error. The width comes from the
 * terminal's window size, or else from the environment. Writes are repeated until every byte is
 * out or the reader has gone.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal_common.h"

namespace folivex {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // Skips argv[0] only when it exists, so argc 0 yields an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsTerminal(TerminalStream stream) {
  return ::isatty(stream == TerminalStream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::optional<int> TerminalColumns(TerminalStream stream) {
  winsize size{};
  const int fd = stream == TerminalStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return ColumnsFromEnvironment();
}

void WriteTerminal(TerminalStream stream, std::string_view utf8) {
  const int fd = stream == TerminalStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  while (!utf8.empty()) {
    const ssize_t written = ::write(fd, utf8.data(), utf8.size());
    // A write cut short by a signal is simply retried. A partial write drops the bytes already
    // sent and loops on the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed pipe: nobody is reading
    utf8.remove_prefix(static_cast<std::size_t>(written));
  }
}

void KeepRunningWhenOutputCloses() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace folivex
