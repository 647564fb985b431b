// The parts of StreamFile both systems share: it holds a FILE*; opening it
// and closing it with a flush differ by system and live with the services.
#include <cstdio>
#include <utility>

#include "platform/services.h"

namespace folivex {

StreamFile::~StreamFile() {
  if (handle_) std::fclose(static_cast<FILE*>(handle_));
}

StreamFile::StreamFile(StreamFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), failed_(std::exchange(other.failed_, false)) {}

StreamFile& StreamFile::operator=(StreamFile&& other) noexcept {
  if (this != &other) {
    if (handle_) std::fclose(static_cast<FILE*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

std::size_t StreamFile::Read(void* buffer, std::size_t size) {
  if (!handle_) return 0;
  return std::fread(buffer, 1, size, static_cast<FILE*>(handle_));
}

bool StreamFile::Write(const void* data, std::size_t size) {
  if (!handle_) return false;
  if (std::fwrite(data, 1, size, static_cast<FILE*>(handle_)) != size) failed_ = true;
  return !failed_;
}

}  // namespace folivex
