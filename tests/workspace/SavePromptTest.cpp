/*
 * Drives the save prompt alone, with the project state set by hand instead of a loaded project.
 * Run shows the prompt, lets a timed step work it and hands back its status: 0 to 2 for the chosen
 * option, 3 for a cancel. Message boxes are answered from a list filled beforehand, and what they
 * asked is kept for the checks.
 */
#include <QKeyEvent>
#include <QTimer>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/shell/ShellTestSupport.h"
#include "workspace/frmSaveChanges.h"

using namespace qm;

namespace {

class SavePromptTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    SetProjectInfo({"P1", "", ""});
    SetProjectSchemaExists(true);
    SetClashDataModified(true);
    gMyPermissions.reset();
    // Takes the answers front to back and falls back to 1 when none is left. The style is cut to
    // its low twelve bits before it is kept.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back({r.prompt, r.style & 0xFFF});
      if (answers.empty()) return 1;
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
  }
  void TearDown() override {
    if (prompt().IsLoaded()) prompt().Unload();
    SetProjectInfo({});
    SetProjectSchemaExists(false);
    SetClashDataModified(false);
    gMyPermissions.reset();
    ShellFixture::TearDown();
  }
  frmSaveChanges& prompt() { return ui::FormObjectAs<frmSaveChanges>("frmSaveChanges"); }
  // Shows the prompt; `act` runs once it is up, and must end the showing.
  int Run(bool allowDiscard, const std::function<void(frmSaveChanges&)>& act) {
    // Queued before ShowForm, which holds the caller until the prompt is finished; the timer fires
    // while it waits.
    QTimer::singleShot(30, [this, act] {
      if (prompt().isVisible()) act(prompt());
    });
    prompt().ShowForm(allowDiscard);
    // Read before Unload, while the form still holds the choice.
    const int status = prompt().GetStatus();
    prompt().Unload();
    return status;
  }
  std::vector<int> answers;
};

TEST_F(SavePromptTest, OnlineWithPermissionPreselectsTheWriteBackAndConfirmsIt) {
  const int status = Run(true, [this](frmSaveChanges& p) {
    EXPECT_EQ(p.Label1.Caption(), "PDS-Project 'P1' was modified.");
    EXPECT_EQ(p.UniCaption1.Caption(), "Save project changes");
    EXPECT_TRUE(p.Option1(0).Value());
    EXPECT_TRUE(p.Option1(0).Enabled());
    EXPECT_TRUE(p.Option1(2).Enabled());
    EXPECT_FALSE(p.CloseBoxEnabled());
    EXPECT_FALSE(p.Unload(ui::kUnloadControlMenu)) << "the user cannot close it from its frame";
    // The first OK is answered No, so the status stays -1 and the prompt stays up; the second is
    // answered Yes and ends it with 0.
    answers = {7, 6};
    p.cmdOK.click();
    EXPECT_TRUE(p.isVisible()) << "No keeps the prompt";
    EXPECT_EQ(p.GetStatus(), -1);
    p.cmdOK.click();
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].prompt, "Are you sure?");
  EXPECT_EQ(boxes[0].style, 292);
}

TEST_F(SavePromptTest, OfflineOrWithoutPermissionTheDatabaseSaveIsPreselectedWithoutQuestion) {
  // The first round has no schema but unrestricted permissions, the second has the schema but a
  // permission set without r3. Either lack must move the preselection to option 1.
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "without permission 3" : "offline");
    SetProjectSchemaExists(online);
    if (online) gMyPermissions = PermissionSet{"r0", "r1", "r2", "r4"};
    boxes.clear();
    const int status = Run(false, [](frmSaveChanges& p) {
      EXPECT_FALSE(p.Option1(0).Enabled());
      EXPECT_TRUE(p.Option1(1).Value());
      EXPECT_FALSE(p.Option1(2).Enabled()) << "a plain save offers no discard";
      p.cmdOK.click();
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(SavePromptTest, DiscardByDoubleClickEscapeCancelsAndTheLabelFollowsTheState) {
  answers = {6};
  // The double-click picks and confirms in one go, without cmdOK.
  EXPECT_EQ(Run(true, [](frmSaveChanges& p) { p.Option1_DblClick(2); }), 2);
  EXPECT_EQ(Run(true,
                [](frmSaveChanges& p) {
                  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                  QCoreApplication::sendEvent(&p, &escape);
                }),
            3);
  // With the project cleared as well, the label falls back to NO_PROJECT; the write-back is still
  // preselected, so Return ends with 0.
  SetClashDataModified(false);
  SetProjectInfo({});
  answers = {6};
  EXPECT_EQ(Run(true,
                [](frmSaveChanges& p) {
                  EXPECT_EQ(p.Label1.Caption(), "PDS-Project 'NO_PROJECT' was NOT modified.");
                  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                  QCoreApplication::sendEvent(&p, &enter);  // OK on the preselected write-back: asked
                }),
            0);
}

}  // namespace
