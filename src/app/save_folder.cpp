/*
 * Keeps the save folder and the book's picture settings in function-local statics behind one
 * shared mutex. A replacement swaps under the lock and lets the old value go only after unlocking,
 * and readers copy under the lock.
 */
#include "app/save_folder.h"

#include <memory>
#include <mutex>
#include <utility>

namespace folivex {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const Text>& Current() {
  static std::shared_ptr<const Text> current;
  return current;
}

BookPictures& PicturesValue() {
  static BookPictures pictures;
  return pictures;
}

}  // namespace

Text SaveFolder() {
  std::shared_ptr<const Text> held;
  {
    std::lock_guard guard(Lock());
    held = Current();
  }
  // Null before the first ReplaceSaveFolder or after ReleaseSaveFolder, which reads as an empty
  // folder.
  return held ? *held : Text();
}

void ReplaceSaveFolder(Text folder) {
  auto fresh = std::make_shared<const Text>(std::move(folder));
  std::shared_ptr<const Text> previous;
  {
    std::lock_guard guard(Lock());
    previous = std::exchange(Current(), std::move(fresh));
  }
  // `previous` is released here, outside the lock.
}

void ReleaseSaveFolder() {
  std::shared_ptr<const Text> previous;
  {
    std::lock_guard guard(Lock());
    // The swapped-out text is released at scope end, after the lock.
    previous = std::exchange(Current(), nullptr);
  }
}

BookPictures CurrentBookPictures() {
  std::lock_guard guard(Lock());
  return PicturesValue();
}

void ReplaceBookPictures(BookPictures pictures) {
  BookPictures previous;
  {
    std::lock_guard guard(Lock());
    previous = std::exchange(PicturesValue(), std::move(pictures));
  }
  // The previous list is released here, outside the lock.
}

}  // namespace folivex
