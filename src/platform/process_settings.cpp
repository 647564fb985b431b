#include "platform/process_settings.h"

#include "platform/codepage.h"
#include "platform/window_spec.h"

namespace folivex {

const Text& DefaultMessageTitle() {
  static const Text title = Utf8ToGbkText("信息：");
  return title;
}

// A host without a window of its own: the box has no owner.
void ControlHost::ShowOwnedMessage(const Text& text) { ShowMessage(text); }

}  // namespace folivex
