// Keys whose handler shows a message or locks the form, the focus of forms activated while hidden or
// under a message box, and Escape out of the menus: the program's own windows over a small demo
// project, worked by keys only, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "batchcheck/frmCheck.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "pds/frmSelectProject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FormRegistry.h"
#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/frmSaveChanges.h"

namespace qm::test {
namespace {

// A text box whose handler, run by Enter, locks the form and shows a message, before OK (the default
// button) and Cancel (the cancel button): how the handler leaves the box, what Enter presses, where
// the focus is afterwards.
struct LockingDialog : ui::Form {
  LockingDialog() : ui::Form("frmLockingKeys") {
    Move(0, 0, 5000, 2000);
    txt.Move(120, 120, 3000, 300);
    cmdOK.Move(120, 1200, 1200, 375);
    cmdOK.SetDefault(true);
    cmdCancel.Move(1440, 1200, 1200, 375);
    cmdCancel.SetCancel(true);
    for (ui::CommandButton* b : {&cmdOK, &cmdCancel})
      connect(b, &QPushButton::clicked, this, [this, b] { pressed.push_back(b->Name()); });
    connect(&txt, &QLineEdit::returnPressed, this, [this] { Handle(); });
  }
  void Handle() {
    std::string key;
    if (lock) key = LockFormControls({}, this);
    // The box stays off until the program enables it again, as a failed read leaves it.
    if (lock) UnlockFormControls(key, {&txt}, this);
    if (message) ShowMessage("Not there", 48);
    if (enableAgain) txt.SetEnabled(true);
  }
  ui::TextBox txt{*this, "txt"};
  ui::CommandButton cmdOK{*this, "cmdOK"};
  ui::CommandButton cmdCancel{*this, "cmdCancel"};
  bool lock = false, message = false, enableAgain = false;
  std::vector<std::string> pressed;
};

TEST(FormKeyTakenOver, EnterWhoseHandlerLocksTheFormOrShowsAMessagePressesNoButton) {
  ui::EnsureApplication();
  std::vector<std::string> boxes;
  ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.prompt);
    return 1;
  });
  struct Case {
    const char* handler;
    bool lock, message, enableAgain;
    const char* focused;  // afterwards; "frmLockingKeys": the form waits for the box (parked)
  } cases[] = {
      {"shows a message", false, true, false, "txt"},
      {"locks, box enabled again", true, false, true, "txt"},
      {"locks, shows a message, box enabled again", true, true, true, "txt"},
      {"locks, shows a message, box left off", true, true, false, "frmLockingKeys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    LockingDialog d;
    d.lock = c.lock, d.message = c.message, d.enableAgain = c.enableAgain;
    d.Show(false);
    ActivateWindow(d);
    d.txt.SetFocus();
    boxes.clear();
    PressAtFocus(Qt::Key_Return, Qt::NoModifier, "\r", &d);
    EXPECT_EQ(d.pressed, std::vector<std::string>{});
    EXPECT_EQ(boxes.size(), c.message ? 1u : 0u);
    EXPECT_EQ((d.focusWidget() ? d.focusWidget()->objectName().toStdString() : std::string("<none>")), c.focused);
    // Keys after the handler work as before: the box left off gets the focus back once enabled.
    d.txt.SetEnabled(true);
    UnlockFormControls(LockFormControls({}, &d), {}, &d);
    EXPECT_EQ((d.focusWidget() ? d.focusWidget()->objectName().toStdString() : std::string("<none>")), "txt");
    PressAtFocus(Qt::Key_Escape, Qt::NoModifier, {}, &d);
    EXPECT_EQ(d.pressed, std::vector<std::string>{"cmdCancel"});
    d.Unload();
  }
  ui::SetMessageBoxHandler({});
}

// A lock started without a key (by a timer or the mouse) that keeps Cancel enabled: Escape afterwards
// presses Cancel, also when a letter was typed into the box before (the next key press is never
// taken for that one).
TEST(FormKeyTakenOver, EscapeAfterALockStartedWithoutAKeyPressesCancel) {
  ui::EnsureApplication();
  for (bool typedBefore : {true, false}) {
    SCOPED_TRACE(typedBefore ? "a letter typed before" : "nothing typed before");
    LockingDialog d;
    d.Show(false);
    ActivateWindow(d);
    d.txt.SetFocus();
    if (typedBefore) TypeAtFocus("a");
    EXPECT_EQ(d.txt.Text(), typedBefore ? "a" : "");
    const std::string key = LockFormControls({&d.cmdCancel}, &d);
    ASSERT_FALSE(d.txt.isEnabled());
    ASSERT_TRUE(d.cmdCancel.isEnabled());
    PressAtFocus(Qt::Key_Escape, Qt::NoModifier, "\x1b", &d);
    EXPECT_EQ(d.pressed, std::vector<std::string>{"cmdCancel"});
    UnlockFormControls(key, {&d.cmdCancel}, &d);
    d.Unload();
  }
}

class FormFocusKeys : public SessionFixture {
 protected:
  static void Key(QWidget& form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    PressAtFocus(key, mods, text, &form);
  }
  static std::string NameOf(QWidget* w) { return w ? w->objectName().toStdString() : "<none>"; }
  static void Pump(int ms = 30) { PumpUntil([] { return false; }, ms); }
  // Runs the step once the project selection dialog is up and its own start-up read is done (its
  // lock given back); the read pumps, so the step waits for it outside.
  void WhenSelectionReady(std::function<void(frmSelectProject&)> step) {
    selectionStep_ = std::move(step);
    WhenShown("frmSelectProject", [this](ui::Form& f) { OnSelection(f); });
  }
  void OnSelection(ui::Form& f) {
    auto& d = dynamic_cast<frmSelectProject&>(f);
    if (d.Timer1.Interval() != 0 || !d.cmdCancel.isEnabled())
      modal.emplace_front("frmSelectProject", [this](ui::Form& again) { OnSelection(again); });
    else
      selectionStep_(d);
  }
  std::function<void(frmSelectProject&)> selectionStep_;
};

// File > Load clashes from PDS, and the check module's project selection: Tab to the control-file
// box, a name that does not exist, Enter. The message comes, and the dialog stays open with the
// typed name in the box, which has the focus, so the name can be corrected. Closed by Escape, the
// dialog opens on the same control as before the next time.
TEST_F(FormFocusKeys, EnterOnAMissingControlFileKeepsTheDialogAndTheFocusInTheBox) {
  auto& check = ui::FormObjectAs<frmCheck>("frmCheck");
  struct Case {
    const char* from;
    std::function<void()> open;
  } cases[] = {
      {"File > Load clashes from PDS", [&] { win->MenuClick("Menu_File_LoadClashes4PDS"); }},
      {"the check module's File > Select PDS project",
       [&] {
         if (!check.isVisible()) {
           win->MenuClick("Menu_File_Check");
           ASSERT_TRUE(PumpUntil([&] { return check.isVisible() && check.Timer1.Interval() == 0 && !check.loading; }));
           Pump();
         }
         check.MenuClick("Menu_File_SelectProject");
       }},
  };
  Start();
  gSelectProject = [](std::string& file, std::string& project, bool showFileButton) {
    ui::FormObjectAs<frmSelectProject>("frmSelectProject").ShowMe(file, project, showFileButton);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::string openedOn, reopenedOn, typed, focusedAfter, textAfter;
    bool openAfter = false, boxEnabled = false;
    auto missing = [this] {
      return std::count_if(boxes.begin(), boxes.end(),
                           [](const auto& b) { return b.prompt.find("' not existing") != std::string::npos; });
    };
    const auto missingBefore = missing();
    WhenSelectionReady([&](frmSelectProject& d) {
      openedOn = NameOf(d.focusWidget());
      for (int i = 0; i < 12 && d.focusWidget() != &d.txtControlFile; ++i) Key(d, Qt::Key_Tab);
      EXPECT_EQ(d.focusWidget(), &d.txtControlFile);
      Key(d, Qt::Key_End);
      TypeAtFocus("x");
      typed = d.txtControlFile.Text();
      Key(d, Qt::Key_Return);
      Pump();
      openAfter = d.IsLoaded() && d.isVisible();
      focusedAfter = NameOf(d.focusWidget());
      textAfter = d.txtControlFile.Text();
      boxEnabled = d.txtControlFile.isEnabled();
      if (d.IsLoaded()) Key(d, Qt::Key_Escape);
      if (d.IsLoaded()) d.cmdCancel.click();
    });
    c.open();
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(missing(), missingBefore + 1) << BoxesText();
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(textAfter, typed);
    EXPECT_EQ(focusedAfter, "txtControlFile");
    EXPECT_TRUE(boxEnabled);
    EXPECT_FALSE(ui::FormObject("frmSelectProject").IsLoaded());

    WhenSelectionReady([&](frmSelectProject& d) {
      reopenedOn = NameOf(d.focusWidget());
      Key(d, Qt::Key_Escape);
      if (d.IsLoaded()) d.cmdCancel.click();
    });
    c.open();
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(reopenedOn, openedOn);
    EXPECT_TRUE(dialogs.empty()) << "a file box opened";
  }
}

// The save-changes prompt: Discard chosen by keys, Enter, "Are you sure?" answered Yes. The window
// system hands the activation back to the prompt when the box closes, after the prompt was hidden:
// it keeps its focus, and opens the next time on its chosen option, not on OK.
TEST_F(FormFocusKeys, APromptActivatedWhileHiddenKeepsItsFocus) {
  Start();
  auto& prompt = ui::FormObjectAs<frmSaveChanges>("frmSaveChanges");
  std::string chosenBeforeEnter, openedOn, chosen;
  WhenShown("frmSaveChanges", [&](ui::Form& f) {
    auto& d = dynamic_cast<frmSaveChanges&>(f);
    // An option moves to the next one of its group only in the active window, as the user meets it.
    PumpUntil([&] { return ActivateWindow(d) && QApplication::focusWidget() == d.focusWidget(); });
    for (int i = 0; i < 3 && !d.Option1_2.Value(); ++i) Key(d, Qt::Key_Down);
    chosenBeforeEnter = NameOf(d.focusWidget()) + (d.Option1_2.Value() ? " (Discard)" : "");
    Key(d, Qt::Key_Return);
  });
  prompt.ShowForm(true);
  ASSERT_EQ(chosenBeforeEnter, "Option1_2 (Discard)");
  ASSERT_EQ(prompt.GetStatus(), 2);
  ASSERT_FALSE(prompt.isVisible());
  QWidget* kept = prompt.focusWidget();
  EXPECT_EQ(kept, &prompt.Option1_2);
  QApplication::setActiveWindow(&prompt);
  Pump();
  EXPECT_EQ(prompt.focusWidget(), kept) << NameOf(prompt.focusWidget());
  ActivateWindow(*win);

  WhenShown("frmSaveChanges", [&](ui::Form& f) {
    auto& d = dynamic_cast<frmSaveChanges&>(f);
    openedOn = NameOf(d.focusWidget());
    for (int i = 0; i < 3; ++i)
      if (d.Option1(i).Value()) chosen = d.Option1(i).objectName().toStdString();
    d.cmdCancel.click();
  });
  prompt.ShowForm(true);
  EXPECT_FALSE(chosen.empty());
  EXPECT_EQ(openedOn, chosen);
}

}  // namespace
}  // namespace qm::test
