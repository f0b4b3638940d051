/*
 * Gives tests that open windows a clean state and takes it down afterwards. SetUp sends the
 * program folder, the localisation and APPDATA to scratch folders, clears the project and hooks
 * the message-box handler, so that a box is stored in `boxes` and answered at once. TearDown
 * unloads the windows before it unhooks the handlers, so a box raised while unloading is still
 * caught.
 */
#pragma once
// A program folder and a settings folder of their own, no project, the message-box seam recording
// (answering `answer`) and every window unloaded afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Options.h"
#include "localisation/LanguageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnv.h"

namespace qm::test {

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    programDir = MakeScratchDir("program");
    WriteFile(programDir / "Quellmgr.ini", "; program settings\r\n");
    SetProgramFolder(fs::ToWindowsPath(programDir));
    ResetLocalisationForTests(fs::ToWindowsPath(programDir));
    appDataEnv = std::make_unique<ScopedEnv>("APPDATA", fs::ToWindowsPath(MakeScratchDir("appdata")));
    SetUserIniFile("");
    SetProjectInfo({});
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r);
      return answer;
    });
  }
  void TearDown() override {
    // The loop walks its own copy of the list backwards, last entry first, so unloading cannot
    // upset the iterators.
    std::vector<ui::Form*> loaded = ui::Forms();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) (*it)->Unload();
    // Undoes MakeOptionsReadOnly for tests that left the file locked. The check for existence is
    // needed because permissions() throws on a missing file.
    const auto ini = fs::ToHostPath(GetUserIniFile());
    if (std::filesystem::exists(ini))
      std::filesystem::permissions(ini, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ui::SetMessageBoxHandler({});
    ui::SetCommonDialogHandler({});
    SetProjectInfo({});
    SetProgramFolder("");
  }
  // Takes the owner's write right from the per-user options file (made when missing).
  static void MakeOptionsReadOnly() {
    const auto ini = fs::ToHostPath(GetUserIniFile());
    if (!std::filesystem::exists(ini)) WriteFile(ini, "");
    std::filesystem::permissions(ini,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }

  std::filesystem::path programDir;
  std::unique_ptr<ScopedEnv> appDataEnv;
  std::vector<ui::MessageBoxRequest> boxes;
  // Read when a box comes up, so a test may change it between boxes.
  int answer = 1;
};

}  // namespace qm::test
