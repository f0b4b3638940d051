// The program's own dialogs and its main window worked by keys only, offscreen, over a small demo
// project: Enter on the focused button, Tab out of the clash grid, a filter cell and its value list,
// forms opening with a focused control, Ctrl+Tab in the options, Tab into a group of options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "batchcheck/frmCheck.h"
#include "pds/frmSelectProject.h"
#include "platform/ui/FormRegistry.h"
#include "reports/frmOutput.h"
#include "shell/frmOptions.h"
#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/ClashGrid.h"
#include "workspace/frmDescription.h"
#include "workspace/frmFilterMessage.h"

namespace qm::test {
namespace {

class KeyboardInForms : public SessionFixture {
 protected:
  // A key at the focused control of `form`.
  static void Key(QWidget& form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    PressAtFocus(key, mods, {}, &form);
  }
  static QWidget* Focused(QWidget& form) { return form.focusWidget(); }
  static void Pump(int ms = 30) { PumpUntil([] { return false; }, ms); }
};

// Clash > Approve or Unapprove with the description dialog worked by keys: Enter with the focus in
// the text presses OK, Enter on Cancel (Shift+Tab from the text) cancels and changes nothing.
TEST_F(KeyboardInForms, EnterInTheDescriptionDialogPressesTheFocusedButton) {
  Start();
  struct Case {
    bool toCancel;
    bool changed;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toCancel ? "Shift+Tab, Enter" : "Enter");
    const std::string id = SelectFirst(1).at(0);
    const std::string before = WorkingStatus(id);
    const bool approve = before != "Approved";
    std::string focusedAtEnter;
    WhenShown("frmDescription", [&](ui::Form& d) {
      if (c.toCancel) Key(d, Qt::Key_Backtab, Qt::ShiftModifier);
      focusedAtEnter = Focused(d) ? Focused(d)->objectName().toStdString() : "";
      Key(d, Qt::Key_Return);
    });
    win->MenuClick(approve ? "Menu_Clash_ApproveReal" : "Menu_Clash_Unapprove");
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(focusedAtEnter, c.toCancel ? "cmdCancel" : "txtDescription");
    EXPECT_FALSE(ui::FormObject("frmDescription").IsLoaded());
    EXPECT_EQ(WorkingStatus(id), c.changed ? (approve ? "Approved" : "Unapproved") : before);
  }
}

// Counts the key presses a widget receives.
struct KeysSeen : QObject {
  explicit KeysSeen(QWidget& w) { w.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++count;
    return false;
  }
  int count = 0;
};

// The approval window's grid has the keys once a project is loaded, however it came to be loaded, with
// the event window shown beside it; and the check window's tree after its own load.
TEST_F(KeyboardInForms, TheMainWindowsTakeKeysAfterEveryLoad) {
  WriteIniValue(GetConfigIniFile(), "Approve", "EventWindow", "1");
  auto& check = ui::FormObjectAs<frmCheck>("frmCheck");
  auto approvalBack = [&] {
    // From the check module's load back to the approval window's.
    ASSERT_TRUE(PumpUntil([&] { return check.isVisible() && check.Timer1.Interval() == 0 && !check.loading; }));
    Pump();
    check.MenuClick("Menu_File_Approve");
    ASSERT_TRUE(PumpUntil([&] { return win->isVisible() && win->Timer1.Interval() == 0 && !win->settingUp; }));
    ASSERT_TRUE(PumpUntil([this] { return Loaded(); }));
    Pump();
  };
  struct Case {
    const char* after;
    std::function<void()> step;
  } cases[] = {
      {"the start-up's load from the control file", [] {}},
      {"File > Load: a close and a second load", [&] { win->MenuClick("Menu_File_LoadClashes4PDS"); }},
      {"the switch to the check module and back",
       [&] {
         win->MenuClick("Menu_File_Check");
         approvalBack();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    if (!win->isVisible()) Start();
    c.step();
    Pump();
    QTableView* rows = win->TDBGrid.View();
    ASSERT_GT(rows->model()->rowCount(), 2);
    const int before = rows->currentIndex().row();
    Key(*win, Qt::Key_Down);
    EXPECT_EQ(rows->currentIndex().row(), before + 1)
        << "focus: " << (Focused(*win) ? Focused(*win)->objectName().toStdString() : "none");
    EXPECT_TRUE(rows->hasFocus() || rows->isAncestorOf(Focused(*win)));
  }

  // The check window after its load: a key reaches the tree.
  win->MenuClick("Menu_File_Check");
  ASSERT_TRUE(PumpUntil([&] { return check.isVisible() && check.Timer1.Interval() == 0 && !check.loading; }));
  ASSERT_TRUE(PumpUntil([&] { return check.tvwTreeView.Nodes().Count() > 0; }));
  Pump();
  KeysSeen seen(check.tvwTreeView);
  Key(check, Qt::Key_Down);
  EXPECT_EQ(seen.count, 1) << "focus: " << (Focused(check) ? Focused(check)->objectName().toStdString() : "none");
}

// The automatic-filter prompt has no default button: Enter on its focused OK presses OK.
TEST_F(KeyboardInForms, EnterOnTheFocusedOkOfThePromptWithoutDefaultButton) {
  auto& prompt = ui::FormObjectAs<frmFilterMessage>("frmFilterMessage");
  WhenShown("frmFilterMessage", [&](ui::Form& f) {
    auto& p = dynamic_cast<frmFilterMessage&>(f);
    p.cmdOK.SetFocus();
    Key(f, Qt::Key_Return);
    if (p.IsLoaded()) p.cmdCancel.click();  // Enter did nothing
  });
  bool ok = false;
  prompt.ShowForm(ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(prompt.IsLoaded());
}

TEST_F(KeyboardInForms, TabLeavesTheClashGridForTheEventWindowAndBack) {
  WriteIniValue(GetConfigIniFile(), "Approve", "EventWindow", "1");
  Start();
  ASSERT_TRUE(win->lstLog.isVisible());
  QTableView* rows = win->TDBGrid.View();
  rows->setFocus();
  Key(*win, Qt::Key_Tab);
  EXPECT_EQ(Focused(*win), &win->lstLog);
  Key(*win, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(*win), rows);
  Key(*win, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(*win), &win->lstLog);
  // Also from a filter cell.
  win->TDBGrid.FilterEditor(0)->setFocus();
  Key(*win, Qt::Key_Tab);
  EXPECT_EQ(Focused(*win), &win->lstLog);
}

// From the rows up into the filter bar, right to the discipline_a cell, its value list by Alt+Down,
// a value by Down and Enter: the grid shows only that discipline's clashes.
TEST_F(KeyboardInForms, AFilterCellByKeysAndItsValueListFilterTheGrid) {
  Start();
  ui::TDBGrid& grid = win->TDBGrid;
  QTableView* rows = grid.View();
  const int da = grid.Columns("discipline_a").Index();
  const int all = rows->model()->rowCount();
  ASSERT_GT(all, 1);
  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(0, grid.Columns(0).Index()));
  Key(*win, Qt::Key_Home, Qt::ControlModifier);
  Key(*win, Qt::Key_Up);
  ASSERT_NE(Focused(*win), rows);
  for (int i = 0; i < grid.ColumnCount() && Focused(*win) != grid.FilterEditor(da); ++i) Key(*win, Qt::Key_Right);
  ASSERT_EQ(Focused(*win), grid.FilterEditor(da));
  Key(*win, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(win->TDBDropDown.IsOpen());
  QTableView* list = win->TDBDropDown.View();
  std::string value;
  // The first value that is a discipline (the list may begin with an empty row).
  for (int i = 0; i < list->model()->rowCount() && value.empty(); ++i) {
    if (i > 0) Key(*win, Qt::Key_Down);
    value = list->currentIndex().data().toString().toStdString();
    if (value == "NULL") value.clear();
  }
  ASSERT_FALSE(value.empty());
  Key(*win, Qt::Key_Return);
  Pump();
  EXPECT_FALSE(win->TDBDropDown.IsOpen());
  EXPECT_EQ(grid.Columns(da).FilterText(), value);
  const int shown = rows->model()->rowCount();
  EXPECT_LT(shown, all);
  for (int r = 0; r < shown; ++r) EXPECT_EQ(rows->model()->index(r, da).data().toString().toStdString(), value);
}

// Notes the focused control of the named form as it comes on the screen.
class FocusAtShow : public QObject {
 public:
  explicit FocusAtShow(std::string form) : form_(std::move(form)) { qApp->installEventFilter(this); }
  ~FocusAtShow() override { qApp->removeEventFilter(this); }
  bool shown = false;
  QWidget* focused = nullptr;
  bool inside = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* f = dynamic_cast<ui::Form*>(o);
    if (!shown && f && e->type() == QEvent::Show && f->Name() == form_) {
      shown = true;
      focused = f->focusWidget();
      inside = focused && focused != f && f->isAncestorOf(focused) && focused->isEnabled() &&
               focused->isVisibleTo(f);
    }
    return false;
  }

 private:
  std::string form_;
};

// Forms that opened with nothing focused: each opens with a control of its own focused (a start-up
// that locks the controls afterwards hands the focus on itself).
TEST_F(KeyboardInForms, DialogsOpenWithAFocusedControl) {
  Start();
  struct Case {
    const char* form;
    std::function<void()> open;
  } cases[] = {
      {"frmPrivilegeMgr", [] { ui::FormObjectAs<frmPrivilegeMgr>("frmPrivilegeMgr").ShowMe(false); }},
      {"frmSelectProject",
       [] {
         std::string file, project;
         frmSelectProject().ShowMe(file, project, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    FocusAtShow seen(c.form);
    WhenShown(c.form, [](ui::Form& f) { f.close(); });
    c.open();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.inside) << (seen.focused ? seen.focused->objectName().toStdString() : "nothing");
  }
}

TEST_F(KeyboardInForms, CtrlTabTurnsTheOptionsPages) {
  auto& options = ui::FormObjectAs<frmOptions>("frmOptions");
  options.Show(false);
  ASSERT_TRUE(PumpUntil([&] { return options.Timer1.Interval() == 0; }));
  const int pages = options.tbsOptions.TabCount();
  ASSERT_GT(pages, 1);
  const int first = options.tbsOptions.SelectedIndex();
  options.tbsOptions.setFocus();
  Key(options, Qt::Key_Tab);  // into the page
  Key(options, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(options.tbsOptions.SelectedIndex(), first % pages + 1);
  Key(options, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(options.tbsOptions.SelectedIndex(), first);
  options.Unload();
}

// Keys the options' combo boxes do not use reach the dialog: Ctrl+Tab from the interference-area combo
// turns the page, Enter in the editable MicroStation combo presses OK with the typed path.
TEST_F(KeyboardInForms, KeysTheOptionsCombosDoNotUseReachTheDialog) {
  auto& options = ui::FormObjectAs<frmOptions>("frmOptions");
  options.Show(false);
  ASSERT_TRUE(PumpUntil([&] { return options.Timer1.Interval() == 0; }));
  int volume = 0;
  for (int i = 1; i <= options.tbsOptions.TabCount(); ++i)
    if (options.tbsOptions.Tabs(i).Caption() == "Volume Filter") volume = i;
  ASSERT_GT(volume, 0);
  options.tbsOptions.SetSelectedIndex(volume);
  Pump();
  options.cmbArea.setFocus();
  ASSERT_EQ(Focused(options), &options.cmbArea);
  PressAtFocus(Qt::Key_Tab, Qt::ControlModifier, "\t", &options);
  EXPECT_EQ(options.tbsOptions.SelectedIndex(), volume % options.tbsOptions.TabCount() + 1);

  options.tbsOptions.SetSelectedIndex(1);
  Pump();
  options.cmbMSTNPath.setFocus();
  ASSERT_EQ(Focused(options), &options.cmbMSTNPath);
  std::string pressedWith = "<not pressed>";
  QObject::connect(&options.cmdOK, &QPushButton::clicked, &options, [&] { pressedWith = options.cmbMSTNPath.Text(); });
  // A path of its list as it stands, its whole text selected as Tab leaves it.
  if (options.cmbMSTNPath.ListCount() == 0) options.cmbMSTNPath.AddItem("C:\\Bentley\\ustation.exe");
  options.cmbMSTNPath.SetListIndex(0);
  options.cmbMSTNPath.lineEdit()->selectAll();
  const std::string path = options.cmbMSTNPath.Text();
  PressAtFocus(Qt::Key_Return, Qt::NoModifier, "\r", &options);
  Pump();
  EXPECT_EQ(pressedWith, path);
  if (options.IsLoaded()) options.Unload();
}

// Ctrl+End in the clash grid, then Clash > Approve: only the last row's clash changes, not the rows
// selected before.
TEST_F(KeyboardInForms, CtrlEndThenAClashCommandActsOnTheLastRowOnly) {
  Start();
  const std::vector<std::string> first = SelectFirst(2);
  QTableView* rows = win->TDBGrid.View();
  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(0, 1));
  SelectFirst(2);
  Key(*win, Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(rows->currentIndex().row(), rows->model()->rowCount() - 1);
  const std::string last = ClashRecordset()->Value("clash_id").ToText();
  ASSERT_EQ(std::find(first.begin(), first.end(), last), first.end());
  std::map<std::string, std::string> before;
  for (const std::string& id : {first[0], first[1], last}) before[id] = WorkingStatus(id);
  const bool approve = before[last] != "Approved";
  WhenShown("frmDescription", [&](ui::Form& d) { Key(d, Qt::Key_Return); });
  win->MenuClick(approve ? "Menu_Clash_ApproveReal" : "Menu_Clash_Unapprove");
  EXPECT_EQ(WorkingStatus(last), approve ? "Approved" : "Unapproved");
  for (const std::string& id : first) EXPECT_EQ(WorkingStatus(id), before[id]) << id;
}

// The report dialog opens with the focus on the type chosen last, which Space then keeps.
TEST_F(KeyboardInForms, TheReportDialogOpensAtTheTypeChosenLast) {
  Start();
  SelectFirst(1);
  for (ReportType type : {ReportType::PDF, ReportType::HTML, ReportType::Excel}) {
    SCOPED_TRACE(static_cast<int>(type));
    WhenShown("frmOutput", [&](ui::Form& f) {
      auto& d = dynamic_cast<frmOutput&>(f);
      PumpUntil([&d] { return d.Timer1.Interval() == 0; });
      ASSERT_TRUE(d.TypeOption(type)->isEnabled());
      d.TypeOption(type)->click();
      d.cmdCancel.click();
    });
    win->MenuClick("Menu_Tools_Report");
    QWidget* focused = nullptr;
    ReportType afterSpace = ReportType::None;
    WhenShown("frmOutput", [&](ui::Form& f) {
      auto& d = dynamic_cast<frmOutput&>(f);
      PumpUntil([&d] { return d.Timer1.Interval() == 0; });
      focused = Focused(d);
      EXPECT_EQ(focused, d.TypeOption(type)) << (focused ? focused->objectName().toStdString() : "none");
      Key(d, Qt::Key_Space);
      afterSpace = d.ChosenType();
      d.cmdCancel.click();
    });
    win->MenuClick("Menu_Tools_Report");
    EXPECT_NE(focused, nullptr);
    EXPECT_EQ(afterSpace, type);
  }
}

// The report dialog: Tab from anywhere comes into the report type group at the chosen type.
TEST_F(KeyboardInForms, TabIntoTheReportTypeGroupFocusesTheChosenType) {
  Start();
  SelectFirst(1);
  QWidget* landed = nullptr;
  QWidget* chosen = nullptr;
  WhenShown("frmOutput", [&](ui::Form& f) {
    auto& d = dynamic_cast<frmOutput&>(f);
    PumpUntil([&d] { return d.Timer1.Interval() == 0; });
    chosen = d.TypeOption(d.ChosenType());
    d.cmdOK.SetFocus();
    for (int i = 0; i < 40 && !landed; ++i) {
      Key(d, Qt::Key_Tab);
      if (Focused(d) && Focused(d)->parentWidget() == &d.Frame1 && qobject_cast<QRadioButton*>(Focused(d)))
        landed = Focused(d);
    }
    d.Unload();
  });
  win->MenuClick("Menu_Tools_Report");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(landed, chosen);
}


// Alt with a letter that is no access key types nothing in the approval window: not in the
// description box (the review comment stays as it was), nor in a filter cell (nothing filtered); an
// access key still opens its menu.
TEST_F(KeyboardInForms, AltWithALetterTypesNothingInTheDescriptionBoxNorAFilterCell) {
  Start();
  const auto alt = [](QWidget& form, char letter) {
    PressAtFocus(QChar(letter).toUpper().unicode(), Qt::AltModifier, QString(QChar(letter)), &form);
  };
  SelectFirst(1);
  std::string before, after;
  WhenShown("frmDescription", [&](ui::Form& f) {
    auto& d = dynamic_cast<frmDescription&>(f);
    d.txtDescription.setFocus();
    before = d.txtDescription.Text();
    for (char letter : {'q', 'c', 'z'}) alt(d, letter);
    after = d.txtDescription.Text();
    d.cmdCancel.click();
  });
  win->MenuClick("Menu_Clash_SetDescription");
  EXPECT_TRUE(modal.empty());
  EXPECT_EQ(after, before);

  ActivateWindow(*win);  // offscreen, the closed box hands the activation back to no window
  ui::TDBGrid& grid = win->TDBGrid;
  const int da = grid.Columns("discipline_a").Index();
  const int64_t all = ClashRecordset()->RecordCount();
  grid.FilterEditor(da)->setFocus();
  for (char letter : {'q', 'z', 'j'}) alt(*win, letter);
  Pump(kFilterTypingPauseMs + 200);
  EXPECT_EQ(grid.FilterEditor(da)->text().toStdString(), "");
  EXPECT_EQ(grid.Columns(da).FilterText(), "");
  EXPECT_EQ(ClashRecordset()->RecordCount(), all);

  // Alt+C is the Clash menu's access key, the window's own while it is active (on a busy display the
  // window manager's answer to the closed box may come only now).
  WaitUntilActive(*win);
  alt(*win, 'c');
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title().toStdString(), "&Clash");
  PressAtFocus(Qt::Key_Escape, Qt::NoModifier, "\x1b");
  PumpUntil([] { return !QApplication::activePopupWidget(); }, 1000);
}

}  // namespace
}  // namespace qm::test
