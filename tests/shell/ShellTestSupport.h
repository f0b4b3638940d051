#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batchcheck/frmCheck.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "localisation/LanguageModule.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "shell/ShellForms.h"
#include "shell/frmEnd.h"
#include "shell/frmSplash.h"
#include "shell/modInit.h"
#include "tests/support/TestEnv.h"
#include "workspace/WorkspaceForms.h"
#include "tests/support/PumpUntil.h"
#include "workspace/frmQuellmgr.h"

namespace qm::test {


struct Box {
  std::string prompt;
  int style;
};

// A program folder of its own with "Quellmgr.ini", a settings folder of its own, the message-box
// seam recording, the help recorded instead of shown, and the process end recorded instead of done.
class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() { ui::EnsureApplication(); }

  void SetUp() override {
    ui::EnsureApplication();
    programDir = MakeScratchDir("program");
    WriteFile(programDir / "Quellmgr.ini", "; program settings\r\n");
    const std::string folder = fs::ToWindowsPath(programDir);
    SetProgramFolder(folder);
    ResetLocalisationForTests(folder);
    appData = MakeScratchDir("appdata");
    appDataEnv = std::make_unique<ScopedEnv>("APPDATA", fs::ToWindowsPath(appData));
    RegisterShellForms();
    RegisterWorkspaceForms();
    RegisterBatchCheckForms();
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back({r.prompt, r.style});
      return (r.style & 0xF) == 4 ? 6 : 1;  // Yes to a question (closing a main window asks one)
    });
    SetHelpRunner([this](const std::string& script) { helpScripts.push_back(script); });
    SetProcessEndAction([this](bool busy) { ends.push_back(busy); });
    // The approval window's start-up asks for a project: cancelled here.
    gSelectProject = [](std::string& file, std::string& project, bool) { file.clear(), project.clear(); };
    gSplashBatchMs = 200;
    gSplashInteractiveMs = 400;
    gEndTimerMs = 20;
    ResetRun();
  }

  void TearDown() override {
    UnloadAll();
    ui::SetMessageBoxHandler({});
    SetHelpRunner({});
    SetProcessEndAction({});
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }

  // The state of a new process.
  void ResetRun() {
    UnloadAll();
    BatchMode = false;
    gExecutionMode = -1;
    gStartControlFile.clear();
    gStartProject.clear();
    gStartConfigFile.clear();
    gStartListFile.clear();
    boxes.clear();
    helpScripts.clear();
    ends.clear();
    ResetLocalisationForTests(fs::ToWindowsPath(programDir));
  }

  void UnloadAll() {
    SetProcessEndAction([this](bool busy) { ends.push_back(busy); });
    // A splash left armed would open a main window while it goes.
    if (ui::FindForm("frmSplash")) ui::FormObjectAs<frmSplash>("frmSplash").ForceUnload();
    for (int guard = 0; guard < 10 && !ui::Forms().empty(); ++guard) {
      std::vector<ui::Form*> loaded = ui::Forms();
      for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) (*it)->Unload();
      // A main window that closes loads the shutdown form; let it finish.
      PumpUntil([] { return ui::Forms().empty(); }, 2000);
    }
  }

  void Run(const std::string& arguments) {
    SetCommandArguments(arguments);
    Main();
  }

  static bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return PumpEventsUntil(done, limitMs);
  }

  static bool IsMainWindowUp(const std::string& name) {
    ui::Form* f = ui::FindForm(name);
    return f && f->isVisible();
  }

  static std::string LogText() { return ReadFile(fs::ToHostPath(GetLOGFilePath())); }

  std::filesystem::path programDir;
  std::filesystem::path appData;
  std::unique_ptr<ScopedEnv> appDataEnv;
  std::vector<Box> boxes;
  std::vector<std::string> helpScripts;
  std::vector<bool> ends;
};

}  // namespace qm::test
