#include "tests/shell/ShellTestSupport.h"

using namespace qm;

namespace {

class ShutdownTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    InitLOGFile("", "", fs::ToWindowsPath(qm::test::MakeScratchDir("shutdownlog") / "run.log"));
  }

  // Loads tool windows around the main window and records the order in which windows unload.
  void Arrange(ui::Form& main) {
    for (ui::Form* f : {&toolA, &main, &toolB}) {
      f->Load();
      QObject::connect(f, &ui::Form::Unloaded, [this, f] { unloaded.push_back(f->Name()); });
    }
    QObject::connect(&ui::FormObject("frmEnd"), &ui::Form::Unloaded, [this] { unloaded.push_back("frmEnd"); });
  }

  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }

  ui::Form toolA{"frmToolA"};
  ui::Form toolB{"frmToolB"};
  std::vector<std::string> unloaded;
};

}  // namespace

TEST_F(ShutdownTest, ClosingAMainWindowUnloadsTheRestLastLoadedFirstAndEndsOnce) {
  for (const char* mainName : {"frmQuellmgr", "frmCheck"}) {
    for (bool busy : {false, true}) {
      SCOPED_TRACE(std::string(mainName) + (busy ? " busy" : " idle"));
      ResetRun();
      unloaded.clear();
      ui::Form& main = ui::FormObject(mainName);
      main.SetTag("");
      Arrange(main);
      if (busy) {
        ui::Screen::SetMousePointer(ui::kPointerHourglass);
        // Closing the approval window's project resets the pointer: the operation still running
        // is one that started after that.
        QObject::connect(&main, &ui::Form::Unloaded, [] { ui::Screen::SetMousePointer(ui::kPointerHourglass); });
      }
      main.Unload(ui::kUnloadControlMenu);
      ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
      ui::Screen::SetMousePointer(ui::kPointerDefault);
      EXPECT_EQ(unloaded, (std::vector<std::string>{mainName, "frmToolB", "frmToolA", "frmEnd"}));
      EXPECT_EQ(ends, std::vector<bool>{busy});
      EXPECT_TRUE(ui::Forms().empty());
      PumpUntil([] { return false; }, 200);
      EXPECT_EQ(ends.size(), 1u);
      QObject::disconnect(&main, &ui::Form::Unloaded, nullptr, nullptr);
      QObject::disconnect(&toolA, &ui::Form::Unloaded, nullptr, nullptr);
      QObject::disconnect(&toolB, &ui::Form::Unloaded, nullptr, nullptr);
      QObject::disconnect(&ui::FormObject("frmEnd"), &ui::Form::Unloaded, nullptr, nullptr);
    }
  }
  EXPECT_EQ(Count(LogText(), "Quellmark successfully unloaded"), 4);
}

TEST_F(ShutdownTest, WithNoOtherWindowOnlyTheLogLineIsWritten) {
  ui::Form& main = ui::FormObject("frmQuellmgr");
  main.Load();
  main.Unload();
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  EXPECT_EQ(Count(LogText(), "Quellmark successfully unloaded"), 1);
}

TEST_F(ShutdownTest, TagsHandOverBetweenTheModules) {
  ui::Form& approve = ui::FormObject("frmQuellmgr");
  ui::Form& check = ui::FormObject("frmCheck");
  approve.Show(false);
  approve.SetTag("Check");
  approve.Unload();
  EXPECT_TRUE(check.IsLoaded());
  EXPECT_TRUE(check.isVisible());
  EXPECT_FALSE(ui::FindForm("frmEnd"));
  check.SetTag("Approve");
  check.Unload();
  EXPECT_TRUE(approve.IsLoaded());
  EXPECT_FALSE(ui::FindForm("frmEnd"));
  approve.SetTag("");
  approve.Unload();
  EXPECT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  check.SetTag("");
}
