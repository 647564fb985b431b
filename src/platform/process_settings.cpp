#include "platform/process_settings.h"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/codepage.h"
#include "platform/window_spec.h"

namespace folivex {
namespace {

struct Settings {
  std::mutex mutex;
  std::optional<Text> clipboard;
  // Shared, so a hook being replaced stays alive while another thread runs it.
  std::shared_ptr<const MessageHook> message_hook;
};

Settings& Shared() {
  static Settings settings;
  return settings;
}

}  // namespace

void SetClipboardOverride(std::optional<Text> text) {
  std::lock_guard lock(Shared().mutex);
  Shared().clipboard = std::move(text);
}

std::optional<Text> ClipboardOverride() {
  std::lock_guard lock(Shared().mutex);
  return Shared().clipboard;
}

void SetMessageHook(MessageHook hook) {
  auto shared = hook ? std::make_shared<const MessageHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(Shared().mutex);
  Shared().message_hook = std::move(shared);
}

bool RunMessageHook(const Text& text, const Text& title) {
  std::shared_ptr<const MessageHook> hook;
  {
    std::lock_guard lock(Shared().mutex);
    hook = Shared().message_hook;
  }
  if (!hook) return false;
  (*hook)(text, title);
  return true;
}

const Text& DefaultMessageTitle() {
  static const Text title = Utf8ToGbkText("信息：");
  return title;
}

// A host without a window of its own: the box has no owner.
void ControlHost::ShowOwnedMessage(const Text& text) { ShowMessage(text); }

}  // namespace folivex
