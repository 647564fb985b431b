// What the window uses of the desktop around it, besides its own controls:
// the clipboard, a sink for messages without an owner and the program
// folder. The window reaches them through the desktop installed with
// UseDesktop, as it reaches its controls through UseControls: the system's
// own in the GUI program, one in memory in tests.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "text/text.h"

namespace folivex {

// Callable from any thread; texts are code page 936.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The clipboard's text; empty when there is none.
  virtual Text ClipboardText() = 0;
  // A message box without an owner, default title and one OK button; it
  // blocks only the calling thread.
  virtual void ShowMessage(const Text& text) = 0;
  // Where the window puts a book's folder, without a trailing separator.
  virtual Text ProgramFolder() = 0;
};

// The platform's clipboard, message box and executable's folder.
class SystemDesktop final : public Desktop {
 public:
  Text ClipboardText() override;
  void ShowMessage(const Text& text) override;
  Text ProgramFolder() override;
};

// A desktop in memory: the clipboard holds what the test put there, the
// messages are kept in the order shown, and the program folder is given.
class MemoryDesktop final : public Desktop {
 public:
  explicit MemoryDesktop(Text program_folder);

  Text ClipboardText() override;
  void ShowMessage(const Text& text) override;
  Text ProgramFolder() override;

  void SetClipboard(const Text& text);
  std::vector<Text> Messages() const;
  void ClearMessages();

 private:
  mutable std::mutex mutex_;
  Text clipboard_;
  std::vector<Text> messages_;
  const Text program_folder_;
};

// Installs the desktop the window uses; null gives the system's back.
void UseDesktop(std::shared_ptr<Desktop> desktop);
// The installed desktop, never null: the system's unless another was
// installed. The reference held keeps it alive while it is used.
std::shared_ptr<Desktop> CurrentDesktop();

}  // namespace folivex
