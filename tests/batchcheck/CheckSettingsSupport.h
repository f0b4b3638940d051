/*
 * Gives tests of the check settings a private set of folders and files and points the program's
 * global state at them. SetUp creates the folders first, then redirects the program folder,
 * APPDATA, temporary folder, log and options file, and last writes the Config.ini whose path the
 * program itself reports. Message boxes are answered by a handler that stores their prompts in
 * boxes. TearDown takes back the handlers, permissions, batch flag and program folder, which would
 * otherwise carry over into the next test.
 */
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batchcheck/frmCheck.h"
#include "core/AppState.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/UserSettings.h"
#include "localisation/LanguageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/MessageBox.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"

// The check module's settings surroundings: a program folder, a run temporary folder and log, a
// settings folder with Config.ini and an options file, and the message boxes recorded.
namespace qm::test {

inline std::string Win(const std::filesystem::path& p) { return fs::ToWindowsPath(p); }

class CheckSettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    RegisterBatchCheckForms();
    root = test::MakeScratchDir("checkoptions");
    std::filesystem::create_directories(root / "runtmp");
    std::filesystem::create_directories(root / "appdata");
    std::filesystem::create_directories(root / "prog");
    test::WriteFile(root / "prog" / "Quellmgr.ini", "; program settings\r\n");
    SetProgramFolder(Win(root / "prog"));
    ResetLocalisationForTests(Win(root / "prog"));
    appData = std::make_unique<test::ScopedEnv>("APPDATA", Win(root / "appdata"));
    // Stored with a closing backslash, which is added here by hand.
    gTempDir = Win(root / "runtmp") + "\\";
    InitLOGFile("", "", Win(root / "run.log"));
    BatchMode = false;
    // The handler captures this fixture, so TearDown must remove it before the object is
    // destroyed. Returning 1 at once keeps a test from waiting for a user.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.prompt);
      return 1;
    });
    optionsFile = root / "jdoe.ini";
    test::WriteFile(optionsFile, "; options\r\n");
    SetUserIniFile(Win(optionsFile));
    // The path is asked from the program after the folders are redirected, so the test writes the
    // same file the program will read.
    configIni = fs::ToHostPath(GetConfigIniFile());
    test::WriteFile(configIni, "[Settings]\r\n");
  }
  void TearDown() override {
    // SetUp installs no dialog handler; this clears one that a test has set for itself.
    ui::SetCommonDialogHandler({});
    ui::SetMessageBoxHandler({});
    gMyPermissions.reset();
    BatchMode = false;
    SetProgramFolder("");
  }

  static bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return test::PumpEventsUntil(done, limitMs);
  }
  // Joins both files and one stored setting into a single text. Comparing it before and after an
  // action shows whether any of the three has changed.
  std::string Files() const {
    return test::ReadFile(optionsFile) + "\n--\n" + test::ReadFile(configIni) + "\n--\n" +
           GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "<none>");
  }
  // The default "<missing>" makes an absent key easy to recognise in a failed comparison.
  std::string Ini(const std::string& section, const std::string& key) const {
    return GetIniValue(Win(optionsFile), section, key, "<missing>");
  }
  // The section depends on the current project: for project number "P1" it is "CheckP1".
  static std::string ModeSection() { return "Check" + GetCurrentProjectNo(); }

  std::filesystem::path root, optionsFile, configIni;
  std::unique_ptr<test::ScopedEnv> appData;
  // Prompts of the message boxes in the order they were shown.
  std::vector<std::string> boxes;
};

}  // namespace qm::test
