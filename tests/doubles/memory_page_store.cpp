/*
 * Keeps page files as a path-to-bytes map and counts how often each folder was prepared, both
 * under one mutex. Write counts every call, including failed ones. Once FailWrites is set, Write
 * stores nothing and returns a WriteFailed failure. HoldsCompletePicture reads through Get and
 * accepts only bytes that SniffImage recognises and IsCompleteImage judges complete.
 */
#include "doubles/memory_page_store.h"

#include "image/image_format.h"

namespace folivex {

void MemoryPageStore::Put(const Text& path, const std::string& bytes) {
  std::lock_guard guard(lock_);
  files_[path] = bytes;
}

std::optional<std::string> MemoryPageStore::Get(const Text& path) const {
  std::lock_guard guard(lock_);
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

std::set<Text> MemoryPageStore::Paths() const {
  std::lock_guard guard(lock_);
  std::set<Text> paths;
  for (const auto& [path, bytes] : files_) paths.insert(path);
  return paths;
}

// Returns a copy, so callers can inspect the counts without holding the lock.
std::map<Text, int> MemoryPageStore::Prepared() const {
  std::lock_guard guard(lock_);
  return prepared_;
}

void MemoryPageStore::PrepareFolder(const Text& folder) {
  std::lock_guard guard(lock_);
  ++prepared_[folder];
}

// Get copies the bytes under the lock, so the image checks below run on the copy without it.
bool MemoryPageStore::HoldsCompletePicture(const Text& path) {
  const std::optional<std::string> bytes = Get(path);
  if (!bytes) return false;
  const Bytes picture(bytes->begin(), bytes->end());
  return SniffImage(picture) != ImageKind::None && IsCompleteImage(picture);
}

std::optional<Failure> MemoryPageStore::Write(const Text& path, const Bytes& bytes) {
  // The counter rises before the failure check, so Writes includes attempts that FailWrites turned
  // away.
  ++writes_;
  if (fail_writes_) return Failure{FailureKind::WriteFailed, "no space left (in memory)"};
  Put(path, std::string(bytes.begin(), bytes.end()));
  return std::nullopt;
}

// Erasing a path that is not stored leaves the map unchanged.
void MemoryPageStore::Remove(const Text& path) {
  std::lock_guard guard(lock_);
  files_.erase(path);
}

}  // namespace folivex
