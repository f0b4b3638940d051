#pragma once
// The clash display's fixture (a session of two models, the review viewer startable) with the
// settings folder of its own, the hook table reset, and a tool window to hook.
#include <QApplication>
#include <memory>

#include "platform/ui/Form.h"
#include "platform/ui/WinApi.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "viewer/ToolWindowHooks.h"
#include "viewer/ViewerWindow.h"

namespace qm::test {

inline void ResetToolWindowHooks() {
  UnhookAllToolWindows();
  gToolWindowHooks = {};
  gInToolWindowReaction = gToolWindowHooksOff = false;
  gViewerWindowHandle = 0;
  gToolWindowClock = [] { return 100.5; };
}

class ToolWindowTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    appData_ = std::make_unique<ScopedEnv>("APPDATA", Win(MakeScratchDir("appdata")));
    ResetToolWindowHooks();
  }
  void TearDown() override {
    ResetToolWindowHooks();
    std::vector<ui::Form*> loaded = ui::Forms();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) (*it)->Unload();
    appData_.reset();
    DisplayTest::TearDown();
  }

  static void Pump() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // The viewer started with the session; its main window's rectangle.
  ui::RECT StartViewer() {
    viewer_.Start(session_);
    ui::WindowHandle h = 0;
    EXPECT_TRUE(GetViewerWindow(h));
    ui::RECT r;
    EXPECT_NE(ui::GetWindowRect(h, r), 0);
    return r;
  }
  size_t Redraws() const { return viewer_.Calls("ViewDblWrite").size(); }

  std::unique_ptr<ScopedEnv> appData_;
};

}  // namespace qm::test
