// The window's desktop: which one is installed, what the one in memory
// keeps, and that a window in memory sends its messages there rather than
// to a real message box (which under Wine would wait for a click).
#include "app/desktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/main_window.h"

namespace folivex {
namespace {

const Text kBookName = "\xCD\xBC\xCA\xE9";  // 图书 in code page 936

class DesktopTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UseDesktop(nullptr);
    UseControls(nullptr);
  }
};

TEST_F(DesktopTest, TheSystemsUnlessAnotherIsInstalled) {
  EXPECT_NE(dynamic_cast<SystemDesktop*>(CurrentDesktop().get()), nullptr);
  auto memory = std::make_shared<MemoryDesktop>(Text("books"));
  UseDesktop(memory);
  EXPECT_EQ(CurrentDesktop(), memory);
  EXPECT_EQ(CurrentDesktop()->ProgramFolder(), "books");
  UseDesktop(nullptr);
  EXPECT_NE(dynamic_cast<SystemDesktop*>(CurrentDesktop().get()), nullptr);
}

TEST_F(DesktopTest, TheClipboardInMemoryGivesBackWhatWasCopied) {
  MemoryDesktop desktop{Text()};
  EXPECT_EQ(desktop.ClipboardText(), "");
  struct Case {
    const char* name;
    Text text;
  } cases[] = {
      {"address", "https://example.invalid/book/1/"},
      {"Chinese", kBookName},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.SetClipboard(c.text);
    EXPECT_EQ(desktop.ClipboardText(), c.text);
  }
}

// The page workers show the completion message from their own thread.
TEST_F(DesktopTest, MessagesFromEveryThreadAreKept) {
  MemoryDesktop desktop{Text()};
  desktop.ShowMessage("first");
  std::thread([&] { desktop.ShowMessage(kBookName); }).join();
  EXPECT_EQ(desktop.Messages(), (std::vector<Text>{"first", kBookName}));
  desktop.ClearMessages();
  EXPECT_TRUE(desktop.Messages().empty());
}

// A window message goes to the installed desktop when the controls have
// no window to own a box, and when there are no controls at all.
TEST_F(DesktopTest, AWindowWithoutARealWindowShowsItsMessagesOnTheDesktop) {
  auto desktop = std::make_shared<MemoryDesktop>(Text());
  UseDesktop(desktop);
  UseControls(std::make_shared<MemoryControls>(MainWindowSpec()));
  ShowWindowMessage("owned");
  UseControls(nullptr);
  ShowWindowMessage("ownerless");
  EXPECT_EQ(desktop->Messages(), (std::vector<Text>{"owned", "ownerless"}));
}

}  // namespace
}  // namespace folivex
