#include <string>
#include <utility>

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
  // Connections to the run's forms end with the test.
  QObject context;
  std::string loads;
  bool refuse = false;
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

// Each main window forgets a switch once it unloads: a later Exit from either module ends the run.
TEST_F(ShutdownTest, ExitEndsTheRunAfterAnySwitchesBetweenTheModules) {
  // Steps: s the window that is up switches to the other module, n its switch is refused at the
  // question, x Exit (Yes). q and c stand for the approval and the check window among the loads.
  struct Case {
    const char* start;
    const char* steps;
    const char* loads;
  };
  const Case cases[] = {
      {"frmQuellmgr", "ssx", "qcqe"},
      {"frmCheck", "ssx", "cqce"},
      {"frmQuellmgr", "ssssssx", "qcqcqcqe"},
      {"frmCheck", "ssssssx", "cqcqcqce"},
      {"frmQuellmgr", "ssnx", "qcqe"},
      {"frmQuellmgr", "ssnsx", "qcqce"},
      {"frmCheck", "snsx", "cqce"},
  };
  ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
    boxes.push_back({r.prompt, r.style});
    if ((r.style & 0xF) != 4) return 1;
    return std::exchange(refuse, false) ? 7 : 6;
  });
  auto& approve = ui::FormObjectAs<frmQuellmgr>("frmQuellmgr");
  auto& check = ui::FormObjectAs<frmCheck>("frmCheck");
  QObject::connect(&approve, &ui::Form::Loaded, &context, [this] { loads += 'q'; });
  QObject::connect(&check, &ui::Form::Loaded, &context, [this] { loads += 'c'; });
  QObject::connect(&ui::FormObject("frmEnd"), &ui::Form::Loaded, &context, [this] { loads += 'e'; });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.steps);
    ResetRun();
    loads.clear();
    ui::FormObject(c.start).Show(false);
    for (const char* step = c.steps; *step; ++step) {
      PumpUntil([] { return false; }, 50);  // the window's start-up runs
      ui::Form* up = approve.IsLoaded() ? static_cast<ui::Form*>(&approve) : &check;
      ASSERT_TRUE(up->IsLoaded() && up->isVisible()) << "step " << (step - c.steps);
      ASSERT_FALSE(approve.IsLoaded() && check.IsLoaded()) << "step " << (step - c.steps);
      if (*step == 'n') {
        refuse = true;
        // The check window asks only while something runs.
        if (up == &check) ui::Screen::SetMousePointer(ui::kPointerHourglass);
      }
      if (*step == 'x') up == &approve ? approve.ExitProgram() : check.ExitCheckWindow();
      else up == &approve ? approve.SwitchToCheckModule() : check.SwitchToApprovalModule();
      ui::Screen::SetMousePointer(ui::kPointerDefault);
      if (*step == 'n') EXPECT_TRUE(up->IsLoaded()) << "a refused switch keeps the window";
    }
    EXPECT_TRUE(PumpUntil([&] { return !ends.empty(); }, 3000)) << "the run did not end";
    EXPECT_EQ(loads, c.loads);
    EXPECT_FALSE(approve.IsLoaded());
    EXPECT_FALSE(check.IsLoaded());
    EXPECT_EQ(ends.size(), 1u);
  }
}
