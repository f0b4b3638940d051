/*
 * Puts a whole program run in place around each options dialog test and takes its global hooks
 * back afterwards. SetUp points process-wide state, such as the program folder, APPDATA, the user
 * ini file and the regional separators, at a new scratch folder. A test that needs clashes then
 * calls LoadDemo, which swaps the program folder for the demo's and fills the clash store.
 * TearDown runs either way, so it frees the store even when nothing was loaded.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clashstore/ProjectLoad.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/RegionalFormat.h"
#include "core/RegistryModule.h"
#include "database/GlobalCRIS.h"
#include "localisation/LanguageModule.h"
#include "pds/ModelSeedUnits.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

// A run of the approval module as the options dialog sees it: a program folder, a run temporary
// folder and log, a settings folder of its own with Config.ini and an options file, the message box
// recording, and (when asked) the demo project loaded into the clash store.
namespace qm::test {

inline std::string Win(const std::filesystem::path& p) { return fs::ToWindowsPath(p); }

class OptionsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    root = MakeScratchDir("options");
    std::filesystem::create_directories(root / "runtmp");
    std::filesystem::create_directories(root / "appdata");
    std::filesystem::create_directories(root / "prog");
    WriteFile(root / "prog" / "Quellmgr.ini", "; program settings\r\n");
    SetProgramFolder(Win(root / "prog"));
    ResetLocalisationForTests(Win(root / "prog"));
    appData = std::make_unique<ScopedEnv>("APPDATA", Win(root / "appdata"));
    gTempDir = Win(root / "runtmp") + "\\";
    InitLOGFile("", "", Win(root / "run.log"));
    BatchMode = false;
    // Answers 1 to every box whatever buttons it offers, so no test waits for a click. The lambda
    // holds this, so TearDown has to clear the handler before the fixture is destroyed.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.prompt);
      return 1;
    });
    optionsFile = root / "jdoe.ini";
    WriteFile(optionsFile, "; options\r\n");
    SetUserIniFile(Win(optionsFile));
    // The program is asked for the path after APPDATA is redirected above, so the file written is
    // the one it names itself.
    configIni = fs::ToHostPath(GetConfigIniFile());
    WriteFile(configIni, "[Settings]\r\n");
    SetDecimal(".");
  }

  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    ui::SetMessageBoxHandler({});
    SetProgramFolder("");
  }

  // The demo project in the clash store, its program folder the program's.
  void LoadDemo() {
    sitetool::DemoOptions o;
    o.clashes = 20;
    demo = &DemoProjectFixture(o);
    SetProgramFolder(demo->programFolder);
    ResetLocalisationForTests(demo->programFolder);
    SetDGNSettingsReader(ReadUnitsOfSeedFile);
    InitClashes(demo->controlFile, demo->projectNo);
  }

  // Keeps the two separators different: "," as decimal gives "." for thousands, anything else
  // gives ",". A failed ASSERT leaves this helper only, not its caller.
  static void SetDecimal(const std::string& separator) {
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kInternationalKey, "sDecimal", std::string_view(separator)));
    ASSERT_TRUE(
        SetRegValue(HKEY_CURRENT_USER, kInternationalKey, "sThousand", std::string_view(separator == "," ? "." : ",")));
  }

  // Looks in the options file, not in Config.ini; the default marks a key that was not found.
  std::string Ini(const std::string& section, const std::string& key) const {
    return GetIniValue(Win(optionsFile), section, key, "<missing>");
  }

  static bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return PumpEventsUntil(done, limitMs);
  }

  std::filesystem::path root, optionsFile, configIni;
  std::unique_ptr<ScopedEnv> appData;
  std::vector<std::string> boxes;
  // Not owned, and null until LoadDemo runs.
  const sitetool::DemoProject* demo = nullptr;
};

}  // namespace qm::test
