// A test fixture: the main window's controls in memory, and a desktop in
// memory whose program folder is a scratch folder, whose clipboard holds
// what the test copies and which collects every message the program shows
// instead of showing it. Everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/desktop.h"
#include "app/save_folder.h"
#include "app/main_window.h"
#include "platform/services.h"
#include "support/scratch_folder.h"

namespace folivex {

class WindowInMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_ = std::make_shared<MemoryControls>(MainWindowSpec());
    desktop_ = std::make_shared<MemoryDesktop>(folder_.text());
    UseControls(controls_);
    UseDesktop(desktop_);
  }
  void TearDown() override {
    UseDesktop(nullptr);
    UseControls(nullptr);
    ReleaseSaveFolder();
  }

  // The messages shown so far, in order.
  std::vector<Text> Messages() const { return desktop_->Messages(); }

  ScratchFolder folder_;
  std::shared_ptr<MemoryControls> controls_;
  std::shared_ptr<MemoryDesktop> desktop_;
};

}  // namespace folivex
