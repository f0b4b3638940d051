// The configuration wizard on a demo project: new configurations built page by page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/INIFileModule.h"
#include "core/Options.h"
#include "localisation/LanguageModule.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/MessageBox.h"
#include "review/ReviewForms.h"
#include "review/frmDRVWizard2.h"
#include "review/modDesignReview.h"
#include "standins/review/engine/Session.h"
#include "tests/review/WizardSteps.h"
#include "tests/reviewconfig/ConfigFixture.h"

namespace qm::configtest {
namespace {

class ReviewConfigurationWizard : public ConfigFixture {
 protected:
  void SetUp() override {
    // The base must run first: p_ and info, handed to the program's globals below, are filled
    // there.
    ConfigFixture::SetUp();
    const sfs::path program = test::MakeScratchDir("program");
    test::WriteFile(program / "Quellmgr.ini", "; program settings\r\n");
    SetProgramFolder(fs::ToWindowsPath(program));
    ResetLocalisationForTests(fs::ToWindowsPath(program));
    // Options are stored below a scratch folder for the length of the test, so they do not mix
    // with the settings of the user running it.
    appData_ = std::make_unique<test::ScopedEnv>("APPDATA", fs::ToWindowsPath(test::MakeScratchDir("appdata")));
    SetUserIniFile("");
    SetProjectInfo({p_->projectNo, "Plant", ""});
    SetProjFileInfo(info);
    SetProjectSchemaExists(true);
    // Message boxes are recorded and answered with 1 instead of waiting for a user. The handler
    // holds this, so TearDown has to remove it.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.prompt);
      return 1;
    });
    RegisterReviewForms();
  }
  void TearDown() override {
    // Works on a copy of the list, since unloading changes what is loaded, and goes backwards so
    // that forms loaded later are unloaded first.
    std::vector<ui::Form*> loaded = ui::Forms();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) (*it)->Unload();
    ui::SetMessageBoxHandler({});
    SetProjectSchemaExists(false);
    SetProjectInfo({});
    SetProjFileInfo({});
    SetProgramFolder("");
    // The base comes last, undoing things in the reverse order of SetUp.
    ConfigFixture::TearDown();
  }
  // The numbers in the names are not the order of the pages. The wizard runs 0, 2, 1, 3, 4: start,
  // scheme, path, models, end.
  static frmDRVWizard0& Page0() { return ui::FormObjectAs<frmDRVWizard0>("frmDRVWizard0"); }
  static frmDRVWizard2& Page2() { return ui::FormObjectAs<frmDRVWizard2>("frmDRVWizard2"); }
  static frmDRVWizard1& Page1() { return ui::FormObjectAs<frmDRVWizard1>("frmDRVWizard1"); }
  static frmDRVWizard3& Page3() { return ui::FormObjectAs<frmDRVWizard3>("frmDRVWizard3"); }
  static frmDRVWizard4& Page4() { return ui::FormObjectAs<frmDRVWizard4>("frmDRVWizard4"); }
  static std::string Stored() {
    return GetIniValue(GetUserIniFile(), "Options" + GetCurrentProjectNo(), "DRIFile", "<none>", true);
  }
  static bool NoPageLoaded() {
    for (ui::Form* f : ui::Forms())
      if (f->Name().rfind("frmDRVWizard", 0) == 0) return false;
    return true;
  }
  // The steps up to the model page: new configuration, the scheme, the path (typed unless blank).
  std::vector<test::ModalStep> ToModelPage(bool complete, const std::string& path) {
    // A step names the form it belongs to and what is done there. Clicking Next brings up the form
    // of the following step, so the order here must match the wizard's.
    return {{"frmDRVWizard0", [](ui::Form&) { Page0().cmdNext.click(); }},
            {"frmDRVWizard2",
             [complete](ui::Form&) {
               (complete ? Page2().optComplete : Page2().optExpress).SetValue(true);
               Page2().cmdNext.click();
             }},
            {"frmDRVWizard1",
             [this, path](ui::Form&) {
               // The proposed path is noted before a typed one overwrites it.
               proposed = Page1().txtDRIFile.Text();
               titles.push_back(Page1().UniCaption1.Caption());
               if (!path.empty()) Page1().txtDRIFile.SetText(path);
               Page1().cmdNext.click();
             },
             test::PathPageReady}};
  }
  void Run(std::vector<test::ModalStep> steps) {
    // The count is taken before the steps are moved away.
    const size_t count = steps.size();
    test::ModalScript script(std::move(steps));
    // Modal, so the call returns once the wizard has closed. Fewer steps done than given means
    // that the wizard ended early.
    Page0().Show(true, nullptr);
    EXPECT_EQ(script.Done(), count);
    EXPECT_TRUE(NoPageLoaded());
  }
  std::vector<std::string> ModelFiles() {
    std::vector<std::string> files;
    for (const DemoRow& m : Models())
      if (!(m.discipline == "3" && m.type == "1")) files.push_back(m.file);
    return files;
  }

  std::unique_ptr<test::ScopedEnv> appData_;
  std::vector<std::string> boxes, titles;
  std::string proposed;
};

TEST_F(ReviewConfigurationWizard, NewCompleteConfigurationIsBuiltStoredAndOpensInTheViewer) {
  std::string status, weldVisible;
  bool allChecked = true, createNew = false;
  std::vector<std::string> steps0;
  std::vector<test::ModalStep> steps = ToModelPage(true, "");
  // Puts a first step that also records the page's state ahead of the standard one, which the next
  // statement removes from index 1. After that, index 1 is the scheme page and index 2 the path
  // page.
  steps.insert(steps.begin(), {"frmDRVWizard0", [&](ui::Form&) {
                                 titles.push_back(Page0().UniCaption1.Caption());
                                 createNew = Page0().optCreateNew.Value() && Page0().optCreateNew.isEnabled();
                                 Page0().cmdNext.click();
                               }});
  steps.erase(steps.begin() + 1);
  steps[1].act = [&](ui::Form&) {
    titles.push_back(Page2().UniCaption1.Caption());
    // Read before the choice is changed, so it records the scheme preset by the wizard.
    steps0.push_back(Page2().optExpress.Value() ? "express" : "complete");
    Page2().optComplete.SetValue(true);
    Page2().cmdNext.click();
  };
  steps.push_back(test::ModelPageStep(
                   [&](ui::Form&) {
                     titles.push_back(Page3().UniCaption1.Caption());
                     weldVisible = Page3().chkAddWeldGraphics.isVisible() ? "shown" : "hidden";
                     // Looks at the disciplines as the page presents them, before anything is
                     // clicked.
                     for (const auto& n : Page3().tvwTreeView.Nodes())
                       if (IsDisciplineNode(n.get()) && !n->Checked()) allChecked = false;
                     Page3().chkAddWeldGraphics.SetValue(1);
                     // This click runs the build, and the last page comes up after it.
                     Page3().cmdNext.click();
                   }));
  steps.push_back(test::LastPageStep([&](ui::Form&) {
                     titles.push_back(Page4().Caption());
                     // The model page is still loaded behind the last page, so its final status
                     // can be read here.
                     status = Page3().lblStatus.Caption();
                     Page4().cmdNext.click();
                   }));
  Run(std::move(steps));
  // The streamed boxes[0] is evaluated only when the check fails, that is, when there is at least
  // one box.
  ASSERT_TRUE(boxes.empty()) << boxes[0];

  EXPECT_TRUE(createNew);
  EXPECT_EQ(steps0, std::vector<std::string>{"express"});
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Design Review Configuration Wizard [Step 1]", "Design Review Configuration Wizard [Step 2]",
                        "Design Review Configuration Wizard [Step 3]", "Design Review Configuration Wizard [Step 4]",
                        "Design Review Configuration Wizard"}));
  EXPECT_EQ(weldVisible, "shown");
  EXPECT_TRUE(allChecked);
  // The folder "DRV" beside the project directory.
  const std::string projectDir = LocalPath2UNC(p_->server, p_->projectDir, false);
  const std::string parent = projectDir.substr(0, projectDir.find_last_of('\\', projectDir.size() - 2) + 1);
  EXPECT_EQ(proposed, parent + "DRV\\" + p_->projectNo + ".dri");
  EXPECT_EQ(Stored(), proposed);
  EXPECT_EQ(status.rfind("Processing complete (elapsed time: ", 0), 0u) << status;

  // Models and labels copied, the list beside the control file, every model with its label.
  const std::string target = ReviewTargetFolder(proposed);
  for (const std::string& file : ModelFiles()) {
    EXPECT_TRUE(sfs::exists(Host(target + file))) << file;
    // No label was placed beside the sources by this test, so the complete build has to provide
    // them.
    EXPECT_TRUE(sfs::exists(Host(target + file.substr(0, file.size() - 4) + ".drv"))) << file;
  }
  EXPECT_TRUE(sfs::exists(Host(target + "qrc.lst")));
  const review::Session session = review::OpenSession(proposed);
  // A Label-Builder job restarted appends its output again: a model may be listed twice.
  std::set<std::string> listed;
  // Starts at 1 because the session's first file is not one of the models. The set drops repeated
  // names, and lower case makes them comparable.
  for (size_t i = 1; i < session.files.size(); ++i) listed.insert(LCase(review::NameOf(session.files[i])));
  const std::vector<std::string> files = ModelFiles();
  EXPECT_EQ(listed, std::set<std::string>(files.begin(), files.end()));
  for (const std::string& label : session.labels) EXPECT_FALSE(label.empty());
}

TEST_F(ReviewConfigurationWizard, NewExpressConfigurationMakesItsFolderAndRunsNoJob) {
  // The folder "made" does not exist yet, so the build has to create it.
  const std::string path = folder + "made\\Express.dri";
  std::string weld;
  ui::CommonDialogRequest asked;
  // Stands in for the file dialog: it keeps the request for the checks below and answers with the
  // chosen path. It refers to locals, so it is removed again within the test.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked = r;
    return ui::CommonDialogAnswer{true, path, 1, 0};
  });
  std::vector<test::ModalStep> steps = ToModelPage(false, "");
  // Replaces the action of the path page but keeps its readiness condition. The path now comes
  // from the dialog, not from typing.
  steps.back().act = [&](ui::Form&) {
    proposed = Page1().txtDRIFile.Text();
    Page1().cmdSelectFile.click();
    Page1().cmdNext.click();
  };
  steps.push_back(test::ModelPageStep(
                   [&](ui::Form&) {
                     weld = Page3().chkAddWeldGraphics.isVisible() ? "shown" : "hidden";
                     Page3().cmdNext.click();
                   }));
  steps.push_back(test::LastPageStep([](ui::Form&) { Page4().cmdNext.click(); }));
  Run(std::move(steps));
  ASSERT_TRUE(boxes.empty()) << boxes[0];
  ui::SetCommonDialogHandler({});
  EXPECT_EQ(weld, "hidden");
  EXPECT_EQ(asked.kind, ui::DialogKind::SaveAs);
  EXPECT_EQ(asked.filter, "SmartPlant Review interface file (*.dri)|*.dri");
  EXPECT_EQ(asked.flags, 0x80802);
  // The dialog opens in the folder of the proposed path, with no file name filled in.
  EXPECT_EQ(asked.initDir, ReviewTargetFolder(proposed));
  EXPECT_EQ(asked.fileName, "");
  EXPECT_EQ(Stored(), path);
  const Lines status = Take();
  EXPECT_EQ(status[0].find("generate DRV files"), std::string::npos) << status[0];
  // The express scheme copies labels that exist but starts no Label-Builder job, so no status line
  // may mention one.
  for (const std::string& line : status) EXPECT_EQ(line.find("Label-Builder"), std::string::npos) << line;
  for (const std::string& file : ModelFiles()) EXPECT_TRUE(sfs::exists(Host(folder + "made\\" + file))) << file;
  // One more than the models, for the session's own first file.
  EXPECT_EQ(review::OpenSession(path).files.size(), ModelFiles().size() + 1);
  EXPECT_EQ(Page3().chkAddWeldGraphics.Value(), 0);
}

TEST_F(ReviewConfigurationWizard, AFailedBuildLeavesThePageUsableAndCancelStoresNothing) {
  const std::string path = folder + "Failed.dri";
  bool enabled = false, stillUp = false;
  long color = 0;
  std::vector<test::ModalStep> steps = ToModelPage(false, path);
  steps.push_back(test::ModelPageStep(
                   [&](ui::Form&) {
                     // Model nodes must be present before the disciplines are cleared, otherwise
                     // the colour check below would have no node to look at.
                     NodeExpandAllSelected("", Page3().tvwTreeView, "model", 0, "", false);
                     std::vector<ui::Node*> disciplines;
                     for (const auto& n : Page3().tvwTreeView.Nodes())
                       if (IsDisciplineNode(n.get())) disciplines.push_back(n.get());
                     for (ui::Node* n : disciplines) {
                       n->SetChecked(false);
                       // NodeCheck carries the cleared mark down to the models, which leaves the
                       // build nothing to process.
                       NodeCheck(*n);
                     }
                     Page3().cmdNext.click();
                     // The click returns after the build has failed, so this is the page as the
                     // user finds it afterwards.
                     stillUp = Page3().isVisible();
                     enabled = Page3().cmdNext.isEnabled() && Page3().tvwTreeView.isEnabled() &&
                               Page3().chkAddWeldGraphics.isEnabled();
                     for (const auto& n : Page3().tvwTreeView.Nodes())
                       if (IsModelNode(n.get())) color = n->BackColor();
                     // The page stays open after the failure, so the script must close it for Run
                     // to return.
                     Page3().cmdCancel.click();
                   }));
  Run(std::move(steps));
  EXPECT_TRUE(stillUp);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(color, kNodeNotHandled);
  EXPECT_EQ(boxes, std::vector<std::string>{"No models to process selected"});
  // The path was typed and accepted on its page, yet it is stored only by a wizard that runs to
  // its end.
  EXPECT_EQ(Stored(), "<none>");

  // Cancel on the scheme page stores nothing either.
  Run({{"frmDRVWizard0", [](ui::Form&) { Page0().cmdNext.click(); }},
       {"frmDRVWizard2", [](ui::Form&) { Page2().cmdCancel.click(); }}});
  EXPECT_EQ(Stored(), "<none>");
}

TEST_F(ReviewConfigurationWizard, CancelDuringTheBuildClosesTheWizardAfterIt) {
  const std::string path = folder + "Cancelled.dri";
  bool cancelled = false, upDuringBuild = false;
  std::vector<test::ModalStep> steps = ToModelPage(false, path);
  steps.push_back(test::ModelPageStep(
                   [&](ui::Form&) {
                     // The pump handler runs while the build lets events through, which is the
                     // moment a user could click Cancel.
                     SetPumpHandler([&] {
                       if (!cancelled && Page3().Building()) {
                         // Set before the click, because the click may pump again and would
                         // otherwise cancel a second time.
                         cancelled = true;
                         Page3().cmdCancel.click();
                         // Cancel during a build does not unload the page at once, as the running
                         // build still uses it.
                         upDuringBuild = Page3().IsLoaded();
                       }
                       // This handler takes the place of the usual pump, so it has to process the
                       // Qt events itself.
                       QCoreApplication::processEvents();
                     });
                     Page3().cmdNext.click();
                   }));
  // The steps end with the model page: after a cancelled build the last page must not appear.
  Run(std::move(steps));
  // The handler refers to locals of this test and must be gone before they are.
  SetPumpHandler({});
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(upDuringBuild);
  EXPECT_TRUE(boxes.empty());
  // The control file has been written by now, but the cancelled wizard does not make it the
  // project's stored one.
  EXPECT_EQ(Stored(), "<none>");
  // The build went to its end.
  EXPECT_EQ(review::OpenSession(path).files.size(), ModelFiles().size() + 1);
}

}  // namespace
}  // namespace qm::configtest
