/*
 * Backs the Desktop interface two ways: SystemDesktop forwards each call to the platform services,
 * while MemoryDesktop keeps a clipboard text and the shown messages under one mutex. A
 * process-wide slot, guarded by its own mutex, holds the installed desktop. UseDesktop swaps it
 * and CurrentDesktop copies the shared pointer out, so a caller keeps its desktop alive even after
 * a swap.
 */
#include "app/desktop.h"

#include <utility>

#include "platform/services.h"

namespace folivex {

Text SystemDesktop::ClipboardText() { return folivex::ClipboardText(); }

void SystemDesktop::ShowMessage(const Text& text) { folivex::ShowMessage(text); }

Text SystemDesktop::ProgramFolder() { return folivex::ProgramFolder(); }

MemoryDesktop::MemoryDesktop(Text program_folder) : program_folder_(std::move(program_folder)) {}

Text MemoryDesktop::ClipboardText() {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

void MemoryDesktop::ShowMessage(const Text& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

// Read without the lock: the folder is const, fixed by the constructor.
Text MemoryDesktop::ProgramFolder() { return program_folder_; }

void MemoryDesktop::SetClipboard(const Text& text) {
  std::lock_guard lock(mutex_);
  clipboard_ = text;
}

std::vector<Text> MemoryDesktop::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void MemoryDesktop::ClearMessages() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

namespace {

std::mutex& DesktopMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Desktop>& DesktopSlot() {
  static std::shared_ptr<Desktop> desktop = std::make_shared<SystemDesktop>();
  return desktop;
}

}  // namespace

void UseDesktop(std::shared_ptr<Desktop> desktop) {
  // Null is replaced here, so the slot is never left empty.
  if (!desktop) desktop = std::make_shared<SystemDesktop>();
  std::shared_ptr<Desktop> previous;
  {
    std::lock_guard lock(DesktopMutex());
    previous = std::exchange(DesktopSlot(), std::move(desktop));
  }
  // The old desktop is released outside the lock, as an old control host is.
}

std::shared_ptr<Desktop> CurrentDesktop() {
  std::lock_guard lock(DesktopMutex());
  return DesktopSlot();
}

}  // namespace folivex
