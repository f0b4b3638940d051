// The program's windows under a window manager with frames, as a user meets them: the dialogs of a
// fixed border keep their size, the main windows are maximised.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "localisation/frmInputBox.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/MessageBox.h"
#include "privileges/frmPrivilegeMgr.h"
#include "reports/frmOutput.h"
#include "review/ReviewForms.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowManagerAsks.h"
#include "viewer/ViewerForms.h"

using namespace qm;

namespace {

bool FixedBorder(const ui::Form& f) {
  return f.BorderStyle() == ui::kBorderFixedSingle || f.BorderStyle() == ui::kBorderFixedDialog ||
         f.BorderStyle() == ui::kBorderFixedToolWindow;
}

// The program's windows live on the display until the program ends, so it is made once, before the
// application, and never ended (the program's children are ended at its exit).
class WindowsOnTheScreen : public qm::test::ShellFixture {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    screen_ = new qm::test::VirtualDisplay("1600x1000x24");
    managed_ = screen_->Available() && screen_->StartWindowManager();
  }
  void SetUp() override {
    ShellFixture::SetUp();
    if (!screen_ || !screen_->Available())
      GTEST_SKIP() << "Xvfb is not installed, or the program has windows elsewhere";
    ASSERT_TRUE(managed_) << "openbox or xprop is missing (scripts/setup-deps)";
  }
  // Runs the program's events for `ms`: the window manager takes in what was asked of it.
  static void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }
  static inline qm::test::VirtualDisplay* screen_ = nullptr;
  static inline bool managed_ = false;
};

// Every dialog of a fixed border, restored where Config.ini holds WindowState=2 for it (as earlier
// versions stored it), and a message box open at their own size,
// normal; the window manager offers neither maximising nor resizing them, and a maximise asked of it
// (as a pager asks, or on a double click on the report or the options dialog's title) leaves them
// so. The main windows, of a sizable border, are maximised when asked.
TEST_F(WindowsOnTheScreen, FixedDialogsAreNeitherMaximisedNorResizedWhileMainWindowsAre) {
  RegisterPrivilegeForms();
  RegisterReportForms();
  RegisterReviewForms();
  RegisterViewerForms();
  std::vector<ui::Form*> fixed, sizable;
  for (const std::string& name : ui::RegisteredFormNames()) {
    ui::Form& form = ui::FormObject(name);
    if (FixedBorder(form)) fixed.push_back(&form);
  }
  frmInputBox inputBox;
  fixed.push_back(&inputBox);
  for (const char* name : {"frmQuellmgr", "frmCheck"}) sizable.push_back(&ui::FormObject(name));
  std::vector<std::string> names;
  for (const ui::Form* f : fixed) names.push_back(f->Name());
  for (const char* name : {"frmOutput", "frmOptions", "frmUniTip", "frmAbout", "frmDescription", "frmShowClashOptions",
                           "frmSaveChanges", "frmFilterMessage", "frmCheckOptions", "frmApprovalFilter",
                           "frmDRVWizard0", "frmDRVWizard3", "frmInputBox", "frmSelectProject", "frmViewControl"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " has no fixed border";

  std::map<const QWidget*, QSize> given;
  for (auto* forms : {&fixed, &sizable})
    for (ui::Form* f : *forms) {
      // Its place restored as each of them restores it when it loads (the rest of its loading is
      // left out: the wizard's pages go on to the next one when shown).
      if (forms == &fixed) {
        WriteIniValue(GetConfigIniFile(), f->Name(), "WindowState", "2");
        RestoreFormPosition(*f);
      }
      given[f] = f->size();
      f->QWidget::show();
      // A title of its own (a wizard page sets its own when shown).
      f->SetCaption("Shown " + f->Name());
    }
  ui::MessageBoxRequest request;
  request.prompt = "The folder cannot be written to";
  request.title = "Shown message";
  std::unique_ptr<QMessageBox> box = ui::NewMessageBox(request);
  box->setWindowModality(Qt::NonModal);
  box->show();
  std::vector<QWidget*> held(fixed.begin(), fixed.end());
  held.push_back(box.get());
  std::vector<QWidget*> all(held);
  all.insert(all.end(), sizable.begin(), sizable.end());
  EXPECT_TRUE(PumpUntil(
      [&] { return std::all_of(all.begin(), all.end(), [](QWidget* w) { return qm::test::Managed(*w); }); }, 30000));
  Pump(500);
  given[box.get()] = box->size();

  const auto expectHeld = [&](const char* when) {
    for (QWidget* w : held) {
      SCOPED_TRACE(w->windowTitle().toStdString() + ", " + when);
      EXPECT_FALSE(w->isMaximized());
      EXPECT_FALSE(qm::test::MaximisedByTheManager(*w));
      EXPECT_EQ(w->size(), given[w]);
    }
  };
  expectHeld("opened");
  for (QWidget* w : held) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    EXPECT_TRUE(qm::test::Offers(*w, "MOVE"));
    EXPECT_FALSE(qm::test::Offers(*w, "MAXIMIZE"));
    EXPECT_FALSE(qm::test::Offers(*w, "RESIZE"));
  }
  for (ui::Form* f : sizable) {
    SCOPED_TRACE(f->Name());
    EXPECT_TRUE(qm::test::Offers(*f, "MAXIMIZE"));
    EXPECT_TRUE(qm::test::Offers(*f, "RESIZE"));
  }

  for (QWidget* w : held) qm::test::AskMaximised(*w);
  Pump(1000);
  expectHeld("asked maximised");
  for (const char* name : {"frmOutput", "frmOptions"}) {
    ui::Form& dialog = ui::FormObject(name);
    dialog.raise();
    dialog.activateWindow();
    Pump(300);
    EXPECT_TRUE(screen_->DoubleClickTitle("Shown " + dialog.Name())) << name;
    Pump(1000);
  }
  expectHeld("title double-clicked");

  for (ui::Form* f : sizable) qm::test::AskMaximised(*f);
  PumpUntil(
      [&] {
        return std::all_of(sizable.begin(), sizable.end(),
                           [](const ui::Form* f) { return f->isMaximized() && f->width() > 1500; });
      },
      20000);
  for (ui::Form* f : sizable) {
    SCOPED_TRACE(f->Name());
    EXPECT_EQ(f->WindowState(), ui::kStateMaximized);
    EXPECT_TRUE(qm::test::MaximisedByTheManager(*f));
    EXPECT_GT(f->width(), 1500);
  }
}

}  // namespace
