// Where the window's file boxes open: the open project's folder, else the folder last chosen, else
// the user's own folder; never the folder the program was started from.
#include <filesystem>

#include "platform/fs/Path.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/frmSaveChanges.h"

using namespace qm;
namespace sfs = std::filesystem;

namespace {

class FileDialogFolderTest : public qm::test::SessionFixture {
 protected:
  std::string LastInitDir() const { return dialogs.empty() ? "<none>" : dialogs.back().initDir; }
};

TEST_F(FileDialogFolderTest, BoxesOpenInTheProjectsFolderOrTheLastOneUsed) {
  selectProject.clear();
  selectFile.clear();
  Start(false);  // the selection dialog is cancelled: no project
  const std::string home = fs::ToWindowsPath(qm::test::HomeDir());
  dialogAnswer.clear();
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  EXPECT_EQ(LastInitDir(), home) << "no project, nothing chosen yet: the user's own folder";

  // A settings file chosen elsewhere: the next box opens there.
  const sfs::path elsewhere = qm::test::MakeScratchDir("elsewhere");
  dialogAnswer = fs::ToWindowsPath(elsewhere / "my.ini");
  Item("Menu_File_SaveSettings").Action()->trigger();
  dialogAnswer.clear();
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  EXPECT_EQ(LastInitDir(), fs::ToWindowsPath(elsewhere));

  // A PDS project has no folder of its own: the last one used.
  win->LoadProject(demo->controlFile, demo->projectNo);
  ASSERT_TRUE(Loaded()) << BoxesText();
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  EXPECT_EQ(LastInitDir(), fs::ToWindowsPath(elsewhere));
  UseStatusStore();
  SelectFirst(1);
  ClickButton(1);
  const sfs::path savedDir = qm::test::MakeScratchDir("saved");
  const std::string saved = fs::ToWindowsPath(savedDir / "mine.mdb");
  dialogAnswer = saved;
  WhenShown("frmSaveChanges", [](ui::Form& f) {
    auto& prompt = dynamic_cast<frmSaveChanges&>(f);
    prompt.Option1(1).SetValue(true);
    prompt.cmdOK.click();
  });
  bool cancelled = false;
  win->SaveChanges(false, cancelled);
  EXPECT_EQ(dialogs.back().kind, ui::DialogKind::SaveAs);
  EXPECT_EQ(LastInitDir(), fs::ToWindowsPath(elsewhere));
  ASSERT_TRUE(sfs::exists(savedDir / "mine.mdb"));

  // A project from a saved database: its folder, whatever was chosen last.
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  ASSERT_TRUE(PumpUntil([this, saved] { return Loaded() && GetProjectDefinitionFile() == saved; }));
  dialogAnswer = fs::ToWindowsPath(qm::test::MakeScratchDir("other") / "x.ini");
  Item("Menu_File_SaveSettings").Action()->trigger();
  EXPECT_EQ(LastInitDir(), fs::ToWindowsPath(savedDir));
  dialogAnswer.clear();
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  EXPECT_EQ(LastInitDir(), fs::ToWindowsPath(savedDir));
  for (const auto& d : dialogs) EXPECT_FALSE(d.initDir.empty()) << "never the working folder";
}

}  // namespace
