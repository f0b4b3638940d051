/*
 * Locks and unlocks the controls of real forms and checks which ones change, what the lock's key
 * remembers and where the keyboard focus ends up. LockFormControls disables controls, stores the
 * list of what it disabled under a new key and returns that key; UnlockFormControls takes the key,
 * enables what the list names and drops the entry. The store, the mouse pointer and the focus are
 * shared by all forms, so many tests take locks inside or beside other locks. FileDialog puts a
 * lock inside change handlers, as input arrives. A last test covers the cached Windows version,
 * whose source it replaces.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "localisation/ControlLocking.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UniGrid.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"
#include "tests/support/Keys.h"

namespace qm {
namespace {

using namespace qm::ui;

class LockingTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built, and the tests build widgets
  // straight away.
  void SetUp() override { EnsureApplication(); }
  // A shown, loaded form.
  std::unique_ptr<Form> MakeForm(const std::string& name) {
    // A test declares its controls after this pointer, so they are destroyed before the form they
    // refer to.
    auto f = std::make_unique<Form>(name);
    f->Show();
    return f;
  }
};

// A form with a text box, a grid, help and close buttons, a label and a timer.
struct WorkForm {
  // The body runs after all members are built, so the form is shown with its controls already on
  // it.
  explicit WorkForm(const std::string& name) : form(name) { form.Show(); }
  // Declared before the controls: they take it in their initialisers, and it must outlive them.
  Form form;
  TextBox txtName{form, "txtName"};
  UniGrid grid{form, "UniGrid1"};
  CommandButton cmdHelp{form, "cmdHelp"};
  UniButton cmdClose{form, "cmdClose"};
  UniLabel lblInfo{form, "lblInfo"};
  Timer timer{form, "Timer1"};
};

TEST_F(LockingTest, DisablesOnlyWhatStartsWorkAndRestoresIt) {
  WorkForm w("frmWork");
  std::string key = LockFormControls({}, &w.form);
  // K and eight digits. The length also keeps the number below the 100000000 that the range check
  // would still let through, as that has nine digits.
  EXPECT_EQ(key.size(), 9u);
  EXPECT_EQ(key[0], 'K');
  long long n = std::stoll(key.substr(1));
  EXPECT_GE(n, 11111111);
  EXPECT_LE(n, 100000000);
  EXPECT_FALSE(w.txtName.Enabled());
  EXPECT_FALSE(w.grid.Enabled());
  EXPECT_TRUE(w.cmdHelp.Enabled());
  EXPECT_TRUE(w.cmdClose.Enabled());
  EXPECT_TRUE(w.lblInfo.Enabled());
  EXPECT_TRUE(w.timer.Enabled());
  // An entry is the form's name and the control's name with nothing between them, here frmWork and
  // txtName; a semicolon parts the entries.
  EXPECT_EQ(LockedItems(key), "frmWorktxtName;frmWorkUniGrid1");
  EXPECT_EQ(Screen::MousePointer(), kPointerHourglass);

  key[0] = 'k';  // the store compares keys without regard to case
  UnlockFormControls(key, {}, &w.form);
  EXPECT_TRUE(w.txtName.Enabled());
  EXPECT_TRUE(w.grid.Enabled());
  EXPECT_EQ(Screen::MousePointer(), kPointerDefault);
  // The unlock has used up the key. No value means an unknown key, unlike the empty string of a
  // lock that found nothing to disable.
  EXPECT_FALSE(LockedItems(key).has_value());
}

TEST_F(LockingTest, TheDataGridIsLockedLikeTheOtherGrids) {
  auto f = MakeForm("frmQuellmgr");
  TDBGrid grid{*f, "TDBGrid"};
  std::string key = LockFormControls({}, f.get());
  EXPECT_FALSE(grid.Enabled());
  EXPECT_EQ(LockedItems(key), "frmQuellmgrTDBGrid");
  UnlockFormControls(key, {}, f.get());
  EXPECT_TRUE(grid.Enabled());
}

TEST_F(LockingTest, ControlDisabledBeforeTheLockStaysDisabled) {
  WorkForm w("frmWork");
  // The lock lists what it disables itself. A box that is already disabled gets no entry, so the
  // unlock has nothing to give back for it.
  w.txtName.SetEnabled(false);
  std::string key = LockFormControls({}, &w.form);
  EXPECT_EQ(LockedItems(key), "frmWorkUniGrid1");
  UnlockFormControls(key, {}, &w.form);
  EXPECT_FALSE(w.txtName.Enabled());
  EXPECT_TRUE(w.grid.Enabled());
}

TEST_F(LockingTest, KeepRulesByNameAndExceptList) {
  auto f = MakeForm("frmNames");
  // The name lstLog is kept in either case but must match as a whole, so lstLogs is locked. Exit,
  // MINUS and Help count inside a longer name. Toolbar counts with its capital T: txtToolbarX is
  // kept, txttoolbarX is not.
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {{"lstLog", true},       {"LSTLOG", true},      {"cmdExitNow", true},
               {"cmdMINUS", true},     {"txtHelpText", true}, {"txtToolbarX", true},
               {"txttoolbarX", false}, {"lstLogs", false},    {"txtOther", false}};
  // Filled in the order of cases, so one index serves both in the check below.
  std::vector<std::unique_ptr<TextBox>> boxes;
  for (const auto& c : cases) boxes.push_back(std::make_unique<TextBox>(*f, c.name));
  // Two members of one control array: the except list goes by the control itself, so index 3 stays
  // enabled while index 4, of the same name, is locked.
  UniText keepMe(*f, "txtKeep", 3);
  UniText other(*f, "txtKeep", 4);
  std::string key = LockFormControls({&keepMe}, f.get());
  for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i]->Enabled(), cases[i].kept) << cases[i].name;
  EXPECT_TRUE(keepMe.Enabled());
  EXPECT_FALSE(other.Enabled());
  UnlockFormControls(key, {}, f.get());
  for (const auto& b : boxes) EXPECT_TRUE(b->Enabled()) << b->Name();
}

TEST_F(LockingTest, ControlArrayMembersShareOneEntry) {
  auto f = MakeForm("frmArr");
  CommandButton b0(*f, "cmdSelect", 0), b1(*f, "cmdSelect", 1), b2(*f, "cmdSelect", 2);
  // Two of three members are enabled at the lock, which gives two entries. Both read the same, as
  // the member's index is not part of an entry.
  b2.SetEnabled(false);
  std::string key = LockFormControls({}, f.get());
  EXPECT_EQ(LockedItems(key), "frmArrcmdSelect;frmArrcmdSelect");
  EXPECT_EQ(GetControlIndex(b1), "1");
  UnlockFormControls(key, {}, f.get());
  // The shared entry re-enables every member, also the one disabled before the lock.
  EXPECT_TRUE(b0.Enabled());
  EXPECT_TRUE(b1.Enabled());
  EXPECT_TRUE(b2.Enabled());
}

TEST_F(LockingTest, MenuItemsAndToolbarButtons) {
  auto f = MakeForm("frmMain");
  UniMenu menu(*f, "UniMenu1");
  auto& m = menu.Menus();
  // Of these items the lock takes just Menu_File_Open. The top-level items stay enabled, and so
  // does Menu_File_Exit, which lies under Menu_File like the locked one.
  MenuItem* file = m.Add("Menu_File", "&File");
  MenuItem* open = m.Add("Menu_File_Open", "Open", "Menu_File");
  MenuItem* exit = m.Add("Menu_File_Exit", "Exit", "Menu_File");
  MenuItem* lang = m.Add("Menu_Lang_LLGerman", "German");
  MenuItem* help = m.Add("Menu_HelpAbout", "About");
  MenuItem* view = m.Add("Menu_View", "View");
  MenuItem* hidden = m.Add("Menu_Secret", "Secret");
  hidden->SetVisible(false);
  UniToolbar bar(*f, "tbMain");
  // This button shares its key with a menu item and is locked, although the item Menu_View itself
  // stays enabled.
  ToolbarButton* tView = bar.AddButton("Menu_View", "View");
  ToolbarButton* tEdit = bar.AddButton("Menu_Edit", "Edit");
  ToolbarButton* tHelp = bar.AddButton("Menu_Help_Index", "Help");
  ToolbarButton* tHidden = bar.AddButton("Menu_Go", "Go");
  tHidden->SetVisible(false);

  std::string key = LockFormControls({}, f.get());
  EXPECT_FALSE(open->Enabled());
  for (MenuItem* kept : {file, exit, lang, help, view}) EXPECT_TRUE(kept->Enabled()) << kept->Key();
  // Invisible items and buttons are passed over by the lock, so they are still enabled and have no
  // entry.
  EXPECT_TRUE(hidden->Enabled());
  EXPECT_FALSE(tView->Enabled());
  EXPECT_TRUE(tEdit->Enabled());
  EXPECT_TRUE(tHelp->Enabled());
  EXPECT_TRUE(tHidden->Enabled());
  // A menu entry is form, menu and item key run together. A toolbar entry ends in the button's
  // position counted from one: tView was added first, hence frmMaintbMain_1.
  EXPECT_EQ(LockedItems(key), "frmMainUniMenu1Menu_File_Open;frmMaintbMain_1");
  UnlockFormControls(key, {}, f.get());
  EXPECT_TRUE(open->Enabled());
  EXPECT_TRUE(tView->Enabled());

  // A menu or toolbar in the except list is left alone as a whole.
  key = LockFormControls({&menu, &bar}, f.get());
  // The second lock starts with both enabled again, so it is the except list that spares them
  // here.
  EXPECT_TRUE(open->Enabled());
  EXPECT_TRUE(tView->Enabled());
  UnlockFormControls(key, {}, f.get());
}

TEST_F(LockingTest, EmptyUnknownKeysAndRestoreAll) {
  WorkForm w("frmWork");
  w.txtName.SetEnabled(false);
  std::string key = LockFormControls({}, &w.form);
  // Taken with the lock in place: the calls with an empty and an unknown key must leave the count
  // alone, and the real key must lower it by one.
  size_t locks = LockCount();
  UnlockFormControls("", {}, &w.form);  // only the pointer
  EXPECT_EQ(Screen::MousePointer(), kPointerDefault);
  EXPECT_FALSE(w.grid.Enabled());
  EXPECT_EQ(LockCount(), locks);
  UnlockFormControls("K1", {}, &w.form);  // unknown: nothing restored, nothing removed
  EXPECT_FALSE(w.grid.Enabled());
  EXPECT_EQ(LockCount(), locks);
  // The key still finds nothing; the flag does the work. It goes past the lists and so also
  // enables txtName, which was disabled before the lock.
  UnlockFormControls("K1", {}, &w.form, true);  // restoreAll: everything not kept
  EXPECT_TRUE(w.grid.Enabled());
  EXPECT_TRUE(w.txtName.Enabled());
  // The real key is still stored although its controls are enabled by now, and unlocking with it
  // removes the entry.
  UnlockFormControls(key, {}, &w.form);
  EXPECT_EQ(LockCount(), locks - 1);
}

TEST_F(LockingTest, NestedLocksOnTwoFormsReleaseInEitherOrder) {
  // One round releases the locks in the order they were taken, the other in reverse; the result
  // must be the same.
  for (bool firstFirst : {true, false}) {
    WorkForm a("frmA"), b("frmB");
    // Keeps the two lists different: the lock on b has no entry for this box, so neither order may
    // enable it.
    b.txtName.SetEnabled(false);
    std::string ka = LockFormControls({}, &a.form);
    std::string kb = LockFormControls({}, &b.form);
    // With equal keys the second list would replace or join the first, and one unlock would act
    // for both forms.
    EXPECT_NE(ka, kb);
    EXPECT_TRUE(LockedItems(ka).has_value());
    if (firstFirst) {
      UnlockFormControls(ka, {}, &a.form);
      UnlockFormControls(kb, {}, &b.form);
    } else {
      UnlockFormControls(kb, {}, &b.form);
      UnlockFormControls(ka, {}, &a.form);
    }
    EXPECT_TRUE(a.txtName.Enabled());
    EXPECT_TRUE(a.grid.Enabled());
    EXPECT_FALSE(b.txtName.Enabled());
    EXPECT_TRUE(b.grid.Enabled());
  }
}

TEST_F(LockingTest, InnerLockLeavesOuterLockItemsDisabled) {
  WorkForm w("frmWork");
  std::string outer = LockFormControls();  // every visible loaded form
  std::string inner = LockFormControls({}, &w.form);
  // The outer lock has already disabled everything the inner one could take. The inner list is
  // therefore stored but empty, and releasing it gives nothing back while the outer lock holds.
  EXPECT_EQ(LockedItems(inner), "");
  UnlockFormControls(inner, {}, &w.form);
  EXPECT_FALSE(w.txtName.Enabled());
  UnlockFormControls(outer);
  EXPECT_TRUE(w.txtName.Enabled());
}

TEST_F(LockingTest, LockWithoutFormSkipsHiddenAndSplashForms) {
  WorkForm shown("frmShown");
  WorkForm splash("frmSplash");
  Form hidden("frmHidden");
  // Loaded but not shown: a lock without a form goes over visible forms and leaves this one out.
  hidden.Load();
  TextBox txt(hidden, "txtHidden");
  std::string key = LockFormControls();
  EXPECT_FALSE(shown.txtName.Enabled());
  // The splash form is visible like frmShown, and it is its name that keeps it out of the lock.
  EXPECT_TRUE(splash.txtName.Enabled());
  EXPECT_TRUE(txt.Enabled());
  // Unlocking takes hidden forms too.
  txt.SetEnabled(false);
  // No form and restoreAll: the unlock covers the loaded forms, and txt is enabled although the
  // key has no entry for it.
  UnlockFormControls(key, {}, nullptr, true);
  EXPECT_TRUE(txt.Enabled());
  EXPECT_TRUE(shown.txtName.Enabled());
}

// A form keeps its controls over an unload: the unlock gives back what the lock disabled on it,
// whether it was loaded again before the unlock, after it, or not at all; a form destroyed
// meanwhile is skipped.
TEST_F(LockingTest, AFormUnloadedBetweenLockAndUnlockGetsItsControlsBack) {
  // The text names the round in a failure message and also selects the steps below, so the
  // comparisons must use the same words.
  for (const char* when : {"loaded again before the unlock", "loaded again after it", "not loaded again"}) {
    SCOPED_TRACE(when);
    WorkForm stays("frmStays"), goes("frmGoes");
    auto gone = std::make_unique<WorkForm>("frmGone");
    const std::string key = LockFormControls();
    ASSERT_FALSE(goes.txtName.Enabled());
    // The form object and its controls live on after the unload, which is why their state can be
    // read further down without a new Show.
    goes.form.Unload();
    // Destroyed while the key still lists its controls: the unlock has to find its forms anew by
    // name and cannot hold on to them.
    gone.reset();
    if (std::string(when) == "loaded again before the unlock") goes.form.Show();
    UnlockFormControls(key);
    if (std::string(when) == "loaded again after it") goes.form.Show();
    EXPECT_TRUE(goes.txtName.Enabled());
    EXPECT_TRUE(goes.grid.Enabled());
    EXPECT_TRUE(stays.txtName.Enabled());
    // The key is used up even though the entries of the destroyed form could not be restored.
    EXPECT_FALSE(LockedItems(key).has_value());
  }
}

TEST_F(LockingTest, ThousandLocksInATightLoopAllRestore) {
  WorkForm a("frmA"), b("frmB");
  // Counts are compared with the one at the start, so entries left in the store by others do not
  // matter.
  size_t before = LockCount();
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, Form*>> locks;
  for (int i = 0; i < 1000; ++i) {
    Form* f = i % 2 ? &b.form : &a.form;
    // Fresh work for every lock so each list holds entries.
    if (i % 2) b.txtName.SetEnabled(true);
    else a.txtName.SetEnabled(true);
    locks.emplace_back(LockFormControls({}, f), f);
  }
  // A key drawn twice would overwrite an entry and leave fewer than a thousand.
  EXPECT_EQ(LockCount(), before + 1000);
  // Newest first. The grids are listed in the first lock of their form alone, so b.grid comes back
  // with the last release but one.
  for (auto it = locks.rbegin(); it != locks.rend(); ++it) UnlockFormControls(it->first, {}, it->second);
  EXPECT_EQ(LockCount(), before);
  EXPECT_TRUE(a.txtName.Enabled());
  EXPECT_TRUE(b.grid.Enabled());
}

using test::ActivateWindow;
using test::PressAtFocus;
using test::TypeAtFocus;

// A dialog whose file box loads what it names on every change, its controls locked meanwhile.
struct FileDialog {
  // The signals are connected after the list is filled, so setting up the dialog does not count as
  // work.
  explicit FileDialog(const std::string& name) : form(name) {
    txtFile.Move(100, 100, 3000, 300);
    txtCount.Move(100, 500, 3000, 300);
    lstColumns.Move(100, 900, 3000, 1200);
    lstLog.Move(100, 2200, 3000, 600);
    cmdOK.Move(100, 2900, 1200, 400);
    cmdOK.SetDefault(true);
    for (const char* column : {"clash_id", "type", "status", "action"}) lstColumns.AddItem(column);
    // The handler disables the box that is being typed into. Qt takes the focus from a widget that
    // gets disabled, so the unlock has to put it back before the next key.
    QObject::connect(&txtFile, &QLineEdit::textChanged, [this] { Work(); });
    QObject::connect(&lstColumns, &QListWidget::currentRowChanged, [this] { Work(); });
    QObject::connect(&cmdOK, &QPushButton::clicked, [this] { ++okClicks; });
    form.Show();
  }
  // The change handlers: the long work bracketed by the form's lock.
  void Work() {
    const std::string key = LockFormControls({}, &form);
    ++works;
    // Runs while the controls are disabled; an empty function means that nothing happens during
    // the work.
    if (during) during();
    UnlockFormControls(key, {}, &form, false);
  }
  // First among the members, since the controls below are built on it and must be gone before it
  // is.
  Form form;
  TextBox txtFile{form, "txtConfigFile"};
  TextBox txtCount{form, "txtMaxJobsCount"};
  ListBox lstColumns{form, "lstColumns"};
  ListBox lstLog{form, "lstLog"};  // stays enabled under a lock
  CommandButton cmdOK{form, "cmdOK"};
  std::function<void()> during;
  int works = 0;
  int okClicks = 0;
};

TEST_F(LockingTest, EveryKeyTypedIntoABoxWhoseChangeHandlerLocksTheFormArrives) {
  FileDialog d("frmTyping");
  ASSERT_TRUE(ActivateWindow(d.form));
  d.txtFile.setFocus(Qt::MouseFocusReason);
  const QString path = "C:\\Users\\demo\\check.ini";
  TypeAtFocus(path);
  // One change and so one lock for each of the 23 characters. Had the focus stayed away after the
  // first, the rest would have gone elsewhere.
  EXPECT_EQ(d.works, path.size());
  EXPECT_EQ(d.txtFile.Text(), path.toStdString());
  EXPECT_EQ(QApplication::focusWidget(), &d.txtFile);
  // The cursor has to come back with the focus: with the text selected on return, the next
  // character would replace what was typed.
  EXPECT_EQ(d.txtFile.cursorPosition(), path.size());
  // Enter presses the default button, as from the box.
  PressAtFocus(Qt::Key_Return);
  EXPECT_EQ(d.okClicks, 1);
  EXPECT_EQ(Screen::MousePointer(), kPointerDefault);
  for (const Control* c : d.form.Controls()) EXPECT_TRUE(c->Enabled()) << c->Name();
}

TEST_F(LockingTest, AListClickedUnderALockKeepsTheFocusAndDownMovesItsSelection) {
  FileDialog d("frmFilterColumns");
  ASSERT_TRUE(ActivateWindow(d.form));
  // The focus starts in another control, so the click has to move it while its own change handler
  // locks the form.
  d.txtFile.setFocus();
  ListBox& list = d.lstColumns;
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(1)).center());
  EXPECT_EQ(list.ListIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), &list);
  PressAtFocus(Qt::Key_Down);
  EXPECT_EQ(list.ListIndex(), 2);
  PressAtFocus(Qt::Key_Down);
  EXPECT_EQ(list.ListIndex(), 3);
  // The click on row 1 and the two Down keys to rows 2 and 3 make one change each.
  EXPECT_EQ(d.works, 3);
  EXPECT_EQ(QApplication::focusWidget(), &list);
}

TEST_F(LockingTest, AMessageBoxInsideTheLockTakesTheFocusAndTheFileBoxGetsItBackAfterwards) {
  FileDialog d("frmBoxes");
  ASSERT_TRUE(ActivateWindow(d.form));
  d.txtFile.setFocus(Qt::MouseFocusReason);
  bool boxHadTheFocus = false;
  d.during = [&] {
    // OK is pressed once the box is up and active, or after a second.
    auto* poll = new QTimer;
    // Copied into the handler below, so the start time is kept there.
    QElapsedTimer since;
    since.start();
    // Ticks inside the event loop of the message box, which blocks the typing call until its
    // button is pressed.
    QObject::connect(poll, &QTimer::timeout, [&boxHadTheFocus, poll, since] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      QWidget* focus = QApplication::focusWidget();
      boxHadTheFocus = focus && box->isAncestorOf(focus);
      // After a second the box is closed even without the focus, so the test fails on its
      // expectation and does not hang.
      if (!boxHadTheFocus && since.elapsed() < 1000) return;
      // Stopped before the click, which ends the box, and deleted later because this runs in the
      // timer's own signal.
      poll->stop();
      poll->deleteLater();
      box->defaultButton()->click();
    });
    poll->start(1);
    ui::ShowMessageBox({"User config file 'C' not exists", 48, "Quellmark", &d.form});
  };
  TypeAtFocus("C");
  EXPECT_TRUE(boxHadTheFocus);
  // A window remembers its focus widget while it is not active, so this holds before the form is
  // activated again.
  EXPECT_EQ(d.form.focusWidget(), &d.txtFile);
  // The window manager makes the form active again.
  ASSERT_TRUE(ActivateWindow(d.form));
  EXPECT_EQ(QApplication::focusWidget(), &d.txtFile);
  // The next character must arrive without another message box, which nobody would close.
  d.during = {};
  TypeAtFocus(":");
  EXPECT_EQ(d.txtFile.Text(), "C:");
}

// Locks taken inside locks, and what may happen to the focus while a lock holds.
TEST_F(LockingTest, TheFocusComesBackOnlyWhereNothingElseTookIt) {
  // The text is both the trace and the switch for the steps below; backInTheBox tells whether the
  // focus must return to the filter box.
  struct Case {
    const char* meanwhile;
    bool backInTheBox;
  } cases[] = {{"nothing", true},
               {"an inner lock of the form", true},
               {"an inner lock released after the outer one", true},
               {"the lock's key is dropped; the next lock restores all", true},
               {"the user clicks the log", false},
               {"the box is hidden", false},
               {"the box is destroyed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    FileDialog d("frmMeanwhile");
    auto box = std::make_unique<TextBox>(d.form, "txtFilter");
    box->Move(100, 3500, 3000, 300);
    box->SetVisible(true);  // made after its form was shown
    ASSERT_TRUE(ActivateWindow(d.form));
    box->setFocus(Qt::MouseFocusReason);
    const std::string what = c.meanwhile;
    std::string inner;
    // Locks all visible forms, which takes the focus from the box. Each case then changes
    // something before the release.
    const std::string outer = LockFormControls();
    ASSERT_FALSE(box->isEnabled());
    // Taken and released while the outer lock holds: it must neither lose the remembered box nor
    // give the focus back too early.
    if (what == "an inner lock of the form") UnlockFormControls(LockFormControls({}, &d.form), {}, &d.form);
    // Released last, further down, so the box must get its focus although the two locks do not end
    // in nested order.
    if (what == "an inner lock released after the outer one") inner = LockFormControls({}, &d.form);
    // The log can take the focus because a lock leaves it enabled; the user's choice then wins
    // over the remembered box.
    if (what == "the user clicks the log") d.lstLog.setFocus(Qt::MouseFocusReason);
    if (what == "the box is hidden") box->SetVisible(false);
    if (what == "the box is destroyed") box.reset();
    if (what == "the lock's key is dropped; the next lock restores all")
      UnlockFormControls(LockFormControls(), {}, nullptr, true);
    else UnlockFormControls(outer);
    if (!inner.empty()) UnlockFormControls(inner, {}, &d.form);
    QWidget* focus = QApplication::focusWidget();
    if (c.backInTheBox) {
      EXPECT_EQ(focus, box.get());
    } else if (what == "the user clicks the log") {
      EXPECT_EQ(focus, &d.lstLog);
    } else {
      // Where Qt would have put it: an enabled control of the form, not the form itself.
      ASSERT_NE(focus, nullptr);
      EXPECT_NE(focus, &d.form);
      // A hidden or destroyed box cannot take the focus, but keys must still reach some usable
      // control.
      EXPECT_TRUE(focus->isEnabled() && focus->isVisible());
      EXPECT_TRUE(d.form.isAncestorOf(focus));
    }
    // Holds for the hidden box too: being invisible at the unlock does not cost it its entry.
    for (const Control* ctl : d.form.Controls()) EXPECT_TRUE(ctl->Enabled()) << ctl->Name();
  }
}

// A form locked while another window is active gets its focus back when it is active again; the
// active window keeps its own.
TEST_F(LockingTest, ALockedFormThatIsNotActiveHasItsFocusBackWhenActivatedAgain) {
  FileDialog behind("frmBehind");
  ASSERT_TRUE(ActivateWindow(behind.form));
  // The window behind remembers this box, and the lock below disables it while another window has
  // the keyboard.
  behind.txtCount.setFocus(Qt::MouseFocusReason);
  FileDialog front("frmFront");
  ASSERT_TRUE(ActivateWindow(front.form));
  front.txtFile.setFocus(Qt::MouseFocusReason);
  const std::string key = LockFormControls({}, &behind.form);
  EXPECT_EQ(QApplication::focusWidget(), &front.txtFile);
  UnlockFormControls(key, {}, &behind.form);
  // The unlock may repair the focus inside its own form but must not pull the keyboard away from
  // the active window.
  EXPECT_EQ(QApplication::focusWidget(), &front.txtFile);
  EXPECT_EQ(behind.form.focusWidget(), &behind.txtCount);
  ASSERT_TRUE(ActivateWindow(behind.form));
  EXPECT_EQ(QApplication::focusWidget(), &behind.txtCount);
}

TEST(WindowsVersionTest, ReadOnceAndCached) {
  int calls = 0;
  // Counts its calls, so the second query can be shown to come from the cache.
  SetWindowsVersionSource([&](int32_t& ma, int32_t& mi) {
    ++calls;
    ma = 6;
    mi = 0;
    return true;
  });
  int32_t ma = 0, mi = 0;
  // Major and minor version become one number: 6 and 0 give 6.0.
  EXPECT_FLOAT_EQ(GetWindowsVersion(ma, mi), 6.0f);
  EXPECT_FLOAT_EQ(GetWindowsVersion(ma, mi), 6.0f);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ma, 6);
  // A new source also drops the cached answer; otherwise the next query would still give 6.0.
  SetWindowsVersionSource([&](int32_t&, int32_t&) { return false; });
  // Values the source does not give: on failure the result is -1 and the caller's major version
  // stays 9.
  ma = 9, mi = 9;
  EXPECT_FLOAT_EQ(GetWindowsVersion(ma, mi), -1.0f);
  EXPECT_EQ(ma, 9);
  // Without a source the query fails in the same way, and no function of this test is left behind
  // for later callers.
  SetWindowsVersionSource({});
  EXPECT_FLOAT_EQ(GetWindowsVersion(ma, mi), -1.0f);
}

}  // namespace
}  // namespace qm
