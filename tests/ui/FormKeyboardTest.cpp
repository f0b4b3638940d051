// The keyboard in the forms as on Windows: Enter and Space on the focused button, Tab past grids,
// the filter bar by keys, the first control focused on opening, Ctrl+Tab through tab strips, Tab into
// a group of options at its chosen one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <functional>
#include <map>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/UniGrid.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Keys.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"

namespace qm::ui {
namespace {

using qm::test::PressAtFocus;

void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Shows the form non-modally and makes it the active window, as the user's click on it would.
void ShowActive(Form& f) {
  f.Show(false, nullptr);
  qm::test::ActivateWindow(f);
  Pump();
}

class FormKeyboard : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
};

// A dialog with a text box, a check box, a multi-line text, a grid and three buttons: OK the default
// button, Cancel the cancel button.
struct Dialog : Form {
  Dialog() : Form("frmKeys") {
    Move(0, 0, 6000, 4500);
    txt.Move(120, 120, 2400, 300);
    chk.Move(120, 480, 2400, 300);
    grid.Move(120, 840, 2400, 1200);
    grid.SetRows(2);
    grid.AddColumn("a", "A");
    cmdOK.Move(120, 3600, 1200, 375);
    cmdOK.SetCaption("OK");
    cmdOK.SetDefault(true);
    cmdOther.Move(1440, 3600, 1200, 375);
    cmdOther.SetCaption("Other");
    cmdCancel.Move(2760, 3600, 1200, 375);
    cmdCancel.SetCaption("Cancel");
    cmdCancel.SetCancel(true);
    for (ButtonBase* b : {static_cast<ButtonBase*>(&cmdOK), static_cast<ButtonBase*>(&cmdOther),
                          static_cast<ButtonBase*>(&cmdCancel)})
      connect(b, &QPushButton::clicked, this, [this, b] { pressed.push_back(b->Name()); });
  }
  TextBox txt{*this, "txt"};
  CheckBox chk{*this, "chk"};
  UniGrid grid{*this, "grid"};
  CommandButton cmdOK{*this, "cmdOK"};
  CommandButton cmdOther{*this, "cmdOther"};
  CommandButton cmdCancel{*this, "cmdCancel"};
  std::vector<std::string> pressed;
};

TEST_F(FormKeyboard, EnterPressesTheFocusedButtonElseTheDefaultOne) {
  struct Case {
    const char* focus;
    int key;
    const char* pressed;  // "" for none
  } cases[] = {
      {"cmdCancel", Qt::Key_Return, "cmdCancel"}, {"cmdOther", Qt::Key_Enter, "cmdOther"},
      {"cmdOK", Qt::Key_Return, "cmdOK"},         {"txt", Qt::Key_Return, "cmdOK"},
      {"chk", Qt::Key_Return, "cmdOK"},           {"grid", Qt::Key_Return, ""},
      {"cmdOther", Qt::Key_Space, "cmdOther"},    {"cmdOther", Qt::Key_Escape, "cmdCancel"},
  };
  Dialog d;
  ShowActive(d);
  ASSERT_EQ(QApplication::activeWindow(), &d);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.key));
    d.pressed.clear();
    d.FindControl(c.focus)->SetFocus();
    ASSERT_TRUE(PressAtFocus(c.key, Qt::NoModifier, c.key == Qt::Key_Space ? " " : ""));
    EXPECT_EQ(d.pressed, *c.pressed ? std::vector<std::string>{c.pressed} : std::vector<std::string>{});
  }
}

// A form with a text box before and after a grid.
template <class Grid>
struct AroundGrid : Form {
  AroundGrid() : Form("frmAround") {
    Move(0, 0, 9000, 6000);
    before.Move(120, 120, 2400, 300);
    grid.Move(120, 480, 8000, 4000);
    after.Move(120, 4800, 2400, 300);
  }
  TextBox before{*this, "before"};
  Grid grid{*this, "grid"};
  TextBox after{*this, "after"};
};

// The clash grid with its value list over a generated working table.
struct ClashGridForm : AroundGrid<TDBGrid> {
  explicit ClashGridForm(int rows) : dd(*this, "TDBDropDown") {
    const std::string file = (qm::test::MakeScratchDir("keys") / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(file, rows);
    conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", conn, ado::adOpenKeyset, ado::adLockOptimistic);
    grid.SetDataSource(rs);
    grid.ReBind();
    // The value list of a filter cell: the column's distinct values.
    dd.OnDropDownOpen = [this] {
      const std::string field = grid.Columns(grid.Col()).DataField();
      auto list = conn->Execute("SELECT DISTINCT [" + field + "] FROM clashes");
      list->SetSort(field);
      dd.ClearFields();
      dd.SetDataSource(list);
      dd.ReBind();
    };
  }
  ~ClashGridForm() override { grid.SetDataSource(nullptr); }
  TDBDropDown dd;
  ado::ConnectionPtr conn;
  ado::RecordsetPtr rs;
};

TEST_F(FormKeyboard, TabAndShiftTabLeaveEveryGridWhileArrowsMoveInIt) {
  ClashGridForm f(20);
  ShowActive(f);
  QTableView* view = f.grid.View();
  const int da = f.grid.Columns("discipline_a").Index();
  f.grid.Columns(f.grid.Columns("action_discipline").Index()).SetLocked(false);
  struct Case {
    const char* where;
    int key;
    QWidget* expected;
  } cases[] = {
      {"rows", Qt::Key_Tab, &f.after},        {"rows", Qt::Key_Backtab, &f.before},
      {"filter cell", Qt::Key_Tab, &f.after}, {"filter cell", Qt::Key_Backtab, &f.before},
      {"cell editor", Qt::Key_Tab, &f.after}, {"cell editor", Qt::Key_Backtab, &f.before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + (c.key == Qt::Key_Tab ? " Tab" : " Shift+Tab"));
    if (std::string(c.where) == "filter cell") {
      f.grid.FilterEditor(da)->setFocus();
    } else {
      view->setFocus();
      view->setCurrentIndex(view->model()->index(2, f.grid.Columns("action_discipline").Index()));
      if (std::string(c.where) == "cell editor") {
        f.grid.SetEditActive(true);
        ASSERT_NE(f.grid.CellEditor(), nullptr);
        f.grid.CellEditor()->setFocus();
      }
    }
    Pump();
    PressAtFocus(c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    Pump();
    EXPECT_EQ(QApplication::focusWidget(), c.expected);
    EXPECT_EQ(f.grid.CellEditor(), nullptr);
  }
  // Into the grid from either side: its rows, at their current cell.
  f.before.setFocus();
  PressAtFocus(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view);
  f.after.setFocus();
  PressAtFocus(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), view);
  // Arrows keep moving inside.
  view->setCurrentIndex(view->model()->index(2, 1));
  PressAtFocus(Qt::Key_Down);
  PressAtFocus(Qt::Key_Right);
  EXPECT_EQ(view->currentIndex(), view->model()->index(3, 2));
  EXPECT_EQ(QApplication::focusWidget(), view);

  // The pack's grid alike.
  AroundGrid<UniGrid> g;
  g.grid.SetRows(3);
  g.grid.AddColumn("a", "A");
  g.grid.AddColumn("b", "B");
  ShowActive(g);
  g.grid.setFocus();
  g.grid.setCurrentCell(1, 0);
  PressAtFocus(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &g.after);
  g.grid.setFocus();
  PressAtFocus(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &g.before);
  g.grid.setFocus();
  PressAtFocus(Qt::Key_Down);
  EXPECT_EQ(g.grid.currentRow(), 2);
}

TEST_F(FormKeyboard, GridFilterCellsByKeysAndTheirValueListsTakeAValueByEnter) {
  ClashGridForm f(30);
  for (int c = 0; c < f.grid.ColumnCount(); ++c) {
    f.grid.Columns(c).SetDropDown(&f.dd);
    f.grid.Columns(c).SetFilterButton(true);
  }
  std::vector<std::string> changes;
  f.grid.OnFilterChange = [&] {
    changes.push_back(f.grid.Columns(f.grid.Col()).DataField() + "=" + f.grid.Columns(f.grid.Col()).FilterText());
  };
  ShowActive(f);
  QTableView* view = f.grid.View();
  const int first = f.grid.Columns(0).Index(), second = 1, third = 2;
  view->setFocus();
  view->setCurrentIndex(view->model()->index(1, first));
  // Up to the first row, and on up into the filter cell of the current column.
  PressAtFocus(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), view);
  PressAtFocus(Qt::Key_Up);
  ASSERT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(first));
  EXPECT_TRUE(f.grid.FilterActive());
  // Right at the cell's end goes to the next cell; Left inside a text moves in it first.
  PressAtFocus(Qt::Key_Right);
  ASSERT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(second));
  qm::test::TypeAtFocus("ab");
  PressAtFocus(Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(second));
  PressAtFocus(Qt::Key_Right);
  PressAtFocus(Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(third));
  PressAtFocus(Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(second));
  EXPECT_EQ(f.grid.FilterEditor(second)->cursorPosition(), 2);
  // Each key of the filter's text changes the filter, as typing always did.
  EXPECT_EQ(changes, (std::vector<std::string>{"type=a", "type=ab"}));
  changes.clear();

  // discipline_a's cell, its value list by Alt+Down, a value taken by the arrows and Enter.
  const int da = f.grid.Columns("discipline_a").Index();
  while (QApplication::focusWidget() != f.grid.FilterEditor(da) && QApplication::focusWidget() != nullptr) {
    QWidget* was = QApplication::focusWidget();
    PressAtFocus(Qt::Key_End);
    PressAtFocus(Qt::Key_Right);
    if (QApplication::focusWidget() == was) break;
  }
  ASSERT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(da));
  PressAtFocus(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(f.dd.IsOpen());
  EXPECT_EQ(qm::test::KeyReceiver(), &f.dd);
  PressAtFocus(Qt::Key_Down);
  PressAtFocus(Qt::Key_Down);
  const std::string third_value = f.dd.View()->currentIndex().data().toString().toStdString();
  EXPECT_EQ(third_value, "Piping");
  PressAtFocus(Qt::Key_Return);
  EXPECT_FALSE(f.dd.IsOpen());
  EXPECT_EQ(f.grid.Columns(da).FilterText(), "Piping");
  EXPECT_EQ(changes, std::vector<std::string>{"discipline_a=Piping"});
  // The cell keeps the focus. Offscreen, a closed popup hands the activation back to no window: the
  // window system does.
  EXPECT_EQ(f.focusWidget(), f.grid.FilterEditor(da));
  ShowActive(f);
  ASSERT_EQ(QApplication::focusWidget(), f.grid.FilterEditor(da));
  // F4 opens it too; Escape closes it and leaves the filter as it was.
  PressAtFocus(Qt::Key_F4);
  EXPECT_TRUE(f.dd.IsOpen());
  PressAtFocus(Qt::Key_Escape);
  ShowActive(f);
  EXPECT_FALSE(f.dd.IsOpen());
  EXPECT_EQ(f.grid.Columns(da).FilterText(), "Piping");
  // Down goes back to the rows, in the cell's column. A filter leaves no row selected.
  f.grid.SelBookmarksClear();
  view->selectionModel()->clearSelection();
  f.grid.FilterEditor(da)->setFocus();
  PressAtFocus(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), view);
  EXPECT_EQ(view->currentIndex().column(), da);
  EXPECT_FALSE(f.grid.FilterActive());
  // The row it lands on is selected, as an arrow key's move selects it: a clash command acts on it.
  ASSERT_TRUE(view->currentIndex().isValid());
  EXPECT_EQ(f.grid.SelBookmarks().size(), 1u);
  EXPECT_TRUE(view->selectionModel()->isRowSelected(view->currentIndex().row(), {}));
}

// Every key in the open value list of a filter cell, at either end of a list of one value and of four:
// the program goes on, and the list, its current value, the cell's text and the focus are as the key
// asks. (A key the list's view could not use at an end went back and forth between list and view until
// the stack ran out.)
TEST_F(FormKeyboard, EveryKeyInTheOpenValueListAtEitherEndOfTheList) {
  ClashGridForm f(12);
  const int da = f.grid.Columns("discipline_a").Index();
  f.grid.Columns(da).SetDropDown(&f.dd);
  f.grid.Columns(da).SetFilterButton(true);
  bool one = false;
  f.dd.OnDropDownOpen = [&] {
    auto list = f.conn->Execute(std::string("SELECT DISTINCT [discipline_a] FROM clashes") +
                                (one ? " WHERE [discipline_a] = 'Piping'" : ""));
    list->SetSort("discipline_a");
    f.dd.ClearFields();
    f.dd.SetDataSource(list);
    f.dd.ReBind();
  };
  ShowActive(f);
  QLineEdit* cell = f.grid.FilterEditor(da);
  // kNone: no current value; kPiping: the value "Piping" (the one a typed "p" begins)
  enum Current { kStays, kBefore, kAfter, kFirst, kLast, kNone, kPiping };
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    bool open;         // the list still open
    Current current;   // where its current value is then
    const char* cell;  // the cell's text: "=" for the value that was current, "@" for the one now current
    bool movesOn;      // the focus left the cell for the next control
  } cases[] = {
      {"Up", Qt::Key_Up, Qt::NoModifier, "", true, kBefore, "@", false},
      {"Down", Qt::Key_Down, Qt::NoModifier, "", true, kAfter, "@", false},
      {"Home", Qt::Key_Home, Qt::NoModifier, "", true, kFirst, "@", false},
      {"End", Qt::Key_End, Qt::NoModifier, "", true, kLast, "@", false},
      {"PgUp", Qt::Key_PageUp, Qt::NoModifier, "", true, kFirst, "@", false},
      {"PgDn", Qt::Key_PageDown, Qt::NoModifier, "", true, kLast, "@", false},
      {"F4", Qt::Key_F4, Qt::NoModifier, "", false, kStays, "", false},
      {"Alt+Up", Qt::Key_Up, Qt::AltModifier, "", false, kStays, "", false},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", false, kStays, "", true},
      {"x", Qt::Key_X, Qt::NoModifier, "x", true, kNone, "x", false},
      {"p", Qt::Key_P, Qt::NoModifier, "p", true, kPiping, "p", false},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", false, kStays, "", false},
      {"Enter", Qt::Key_Return, Qt::NoModifier, "\r", false, kStays, "=", false},
  };
  for (bool single : {true, false}) {
    one = single;
    const std::vector<std::string> values =
        single ? std::vector<std::string>{"Piping"}
               : std::vector<std::string>{"Electrical", "Equipment", "Piping", "Structural"};
    const int last = static_cast<int>(values.size()) - 1;
    for (bool atLast : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(single ? "one value, " : "four values, ") + (atLast ? "last, " : "first, ") + c.name);
        f.grid.Columns(da).SetFilterText("");
        cell->setFocus();
        ShowActive(f);
        ASSERT_EQ(QApplication::focusWidget(), cell);
        PressAtFocus(Qt::Key_F4);
        ASSERT_TRUE(f.dd.IsOpen());
        const int start = atLast ? last : 0;
        f.dd.View()->setCurrentIndex(f.dd.View()->model()->index(start, 0));
        PressAtFocus(c.key, c.mods, c.text);
        Pump();
        const int expected = c.current == kBefore  ? std::max(start - 1, 0)
                             : c.current == kAfter ? std::min(start + 1, last)
                             : c.current == kFirst ? 0
                             : c.current == kLast  ? last
                             : c.current == kNone  ? -1
                             : c.current == kPiping
                                 ? static_cast<int>(std::find(values.begin(), values.end(), "Piping") - values.begin())
                                 : start;
        EXPECT_EQ(f.dd.IsOpen(), c.open);
        if (c.open) {
          EXPECT_EQ(f.dd.View()->currentIndex().row(), expected);
        }
        const std::string text = std::string(c.cell) == "=" ? values[static_cast<size_t>(start)]
                                 : std::string(c.cell) == "@" ? values[static_cast<size_t>(expected)]
                                                              : c.cell;
        EXPECT_EQ(cell->text().toStdString(), text);
        EXPECT_EQ(f.focusWidget(), c.movesOn ? static_cast<QWidget*>(&f.after) : cell);
        if (f.dd.IsOpen()) f.dd.Close();
      }
    }
  }
}

// Keys a combo box does not use reach its form: Ctrl+Tab (whose text is a tab, as the window system
// gives it) turns the page, Enter in an editable combo presses the default button once the combo took
// the typed text.
struct WithCombos : Form {
  WithCombos() : Form("frmCombos") {
    Move(0, 0, 8000, 6000);
    for (const char* t : {"General", "Viewer"}) tabs.AddTab(t);
    for (ComboBase* c : {static_cast<ComboBase*>(&cmbList), static_cast<ComboBase*>(&cmbPath)}) {
      c->AddItem("one");
      c->AddItem("two");
    }
    cmbPath.setEditable(true);
    cmdOK.SetDefault(true);
    connect(&cmdOK, &QPushButton::clicked, this, [this] { pressedWith.push_back(cmbPath.Text()); });
  }
  UniTab tabs{*this, "tabs"};
  ComboBox cmbList{*this, "cmbList"};
  ComboBox cmbPath{*this, "cmbPath"};
  CommandButton cmdOK{*this, "cmdOK"};
  std::vector<std::string> pressedWith;
};

TEST_F(FormKeyboard, KeysAComboBoxDoesNotUseReachTheForm) {
  WithCombos f;
  ShowActive(f);
  for (ComboBase* combo : {static_cast<ComboBase*>(&f.cmbList), static_cast<ComboBase*>(&f.cmbPath)}) {
    SCOPED_TRACE(combo->Name());
    combo->setFocus();
    const int page = f.tabs.SelectedIndex();
    PressAtFocus(Qt::Key_Tab, Qt::ControlModifier, "\t");
    EXPECT_EQ(f.tabs.SelectedIndex(), page % 2 + 1);
    PressAtFocus(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "\t");
    EXPECT_EQ(f.tabs.SelectedIndex(), page);
    EXPECT_EQ(combo->currentText().toStdString(), "one");
  }
  // Typed anew, completed from the list as typed (the combo takes the completion), or as it stands.
  struct Case {
    const char* typed;
    const char* taken;
  } cases[] = {{"three", "three"}, {"tw", "two"}, {nullptr, "one"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    f.cmbPath.SetListIndex(0);
    f.cmbPath.setFocus();
    f.cmbPath.lineEdit()->selectAll();
    if (c.typed) qm::test::TypeAtFocus(c.typed);
    f.pressedWith.clear();
    PressAtFocus(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(f.pressedWith, std::vector<std::string>{c.taken});
    EXPECT_EQ(f.cmbPath.Text(), c.taken);
  }
  f.cmbList.setFocus();
  f.pressedWith.clear();
  PressAtFocus(Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(f.pressedWith, std::vector<std::string>{"one"});
}

// Every move of the current row by keys without Ctrl or Shift selects the row it lands on, Ctrl+Home
// and Ctrl+End too; Ctrl with the other moves keeps the selection; Shift with a move, Ctrl+Shift+Home
// and Ctrl+Space extend it.
TEST_F(FormKeyboard, AMoveOfTheGridsRowByKeysSelectsTheRowItLandsOn) {
  ClashGridForm f(30);
  ShowActive(f);
  QTableView* view = f.grid.View();
  const int rows = view->model()->rowCount();
  auto selected = [&] {
    std::vector<int> out;
    for (ui::Bookmark b : f.grid.SelBookmarks()) out.push_back(static_cast<int>(f.rs->PositionOf(b)) - 1);
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Step {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    std::vector<int> selected;
  } steps[] = {
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, {rows - 1}},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, {rows - 2, rows - 1}},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, {0}},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, {0}},
      {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, {0}},
      {"Ctrl+Shift+Home", Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, {}},
      {"Down", Qt::Key_Down, Qt::NoModifier, {-1}},
  };
  view->setFocus();
  view->setCurrentIndex(view->model()->index(3, 1));
  PressAtFocus(Qt::Key_A, Qt::ControlModifier);  // every row selected
  ASSERT_EQ(static_cast<int>(f.grid.SelBookmarks().size()), rows);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int from = view->currentIndex().row();
    PressAtFocus(s.key, s.mods);
    const int now = view->currentIndex().row();
    if (s.selected == std::vector<int>{-1}) {
      EXPECT_EQ(selected(), std::vector<int>{now});
    } else if (s.selected.empty()) {  // extended from the row the key was pressed on to the first
      std::vector<int> extended;
      for (int r = 0; r <= from; ++r) extended.push_back(r);
      EXPECT_EQ(now, 0);
      EXPECT_EQ(selected(), extended);
    } else {
      EXPECT_EQ(selected(), s.selected);
    }
  }
  // Ctrl+Space adds the current row.
  view->setCurrentIndex(view->model()->index(5, 1));
  PressAtFocus(Qt::Key_Home, Qt::ControlModifier);
  view->selectionModel()->setCurrentIndex(view->model()->index(2, 1), QItemSelectionModel::NoUpdate);
  PressAtFocus(Qt::Key_Space, Qt::ControlModifier, " ");
  EXPECT_EQ(selected(), (std::vector<int>{0, 2}));
}

// A dialog whose first controls cannot take the focus: a label, a hidden and a disabled text box.
struct Opening : Form {
  Opening() : Form("frmOpening") {
    Move(0, 0, 4000, 3000);
    hidden.SetVisible(false);
    disabled.SetEnabled(false);
    cmdClose.SetCaption("Close");
    connect(&cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
  }
  Label lbl{*this, "lbl"};
  TextBox hidden{*this, "hidden"};
  TextBox disabled{*this, "disabled"};
  TextBox first{*this, "first"};
  CommandButton cmdClose{*this, "cmdClose"};
};

TEST_F(FormKeyboard, AFormOpensActiveWithItsFirstControlFocused) {
  Opening d;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QWidget* focused = nullptr;
    bool active = false, drawn = false;
    qm::test::WhileUp(
        d,
        [&] {
          // Also when opened again at once, before the window system told that the focus left it.
          active = qm::test::WaitUntilActive(d);
          Pump();
          focused = d.focusWidget();
          drawn = d.testAttribute(Qt::WA_KeyboardFocusChange);
          // Left elsewhere, it opens at the first control again the next time.
          d.cmdClose.setFocus();
          d.cmdClose.click();
        },
        [&] { d.Show(true); });
    EXPECT_EQ(focused, &d.first);
    EXPECT_TRUE(active);
    EXPECT_TRUE(drawn);
  }
}

// A form made topmost as it is activated (as the language editor makes itself) stays the active window.
TEST_F(FormKeyboard, AFormMadeTopmostWhileActiveStaysTheActiveWindowWithItsFocus) {
  Opening d;
  ShowActive(d);
  ASSERT_EQ(QApplication::activeWindow(), &d);
  d.SetTopMost(true);
  Pump();
  EXPECT_TRUE(d.TopMost());
  EXPECT_TRUE(d.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(QApplication::activeWindow(), &d);
  EXPECT_EQ(QApplication::focusWidget(), &d.first);
  d.SetTopMost(false);
  Pump();
  EXPECT_FALSE(d.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(QApplication::activeWindow(), &d);
  d.Unload();
}

// Options with a tab strip of the pack (pages switched by the form) and a tabbed dialog control.
struct Pages : Form {
  Pages() : Form("frmPages") {
    Move(0, 0, 8000, 6000);
    for (const char* t : {"General", "Viewer", "Locked", "Report"}) tabs.AddTab(t);
    tabs.Tabs(3).SetEnabled(false);
    sstab.Move(120, 1200, 6000, 3000);
    for (const char* t : {"One", "Two"}) sstab.AddTab(t);
  }
  UniTab tabs{*this, "tabs"};
  TextBox txt{*this, "txt"};
  SSTab sstab{*this, "sstab"};
  CommandButton cmdOK{*this, "cmdOK"};
};

TEST_F(FormKeyboard, CtrlTabTurnsThePagesOfEveryTabStrip) {
  Pages p;
  TextBox inside(p, "inside", -1, p.sstab.Page(0));
  ShowActive(p);
  // From any control outside a tab strip: the form's first strip; a disabled tab is passed over.
  struct Step {
    QWidget* focus;
    Qt::KeyboardModifiers mods;
    int tabs, sstab;
  } steps[] = {
      {&p.txt, Qt::ControlModifier, 2, 1},
      {&p.cmdOK, Qt::ControlModifier, 4, 1},
      {&p.txt, Qt::ControlModifier, 1, 1},
      {&p.cmdOK, Qt::ControlModifier | Qt::ShiftModifier, 4, 1},
      {&p.tabs, Qt::ControlModifier | Qt::ShiftModifier, 2, 1},
      {&inside, Qt::ControlModifier, 2, 2},
      {p.sstab.tabBar(), Qt::ControlModifier | Qt::ShiftModifier, 2, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.focus->objectName().toStdString());
    if (s.focus->isVisible()) s.focus->setFocus();
    const bool back = s.mods & Qt::ShiftModifier;
    PressAtFocus(back ? Qt::Key_Backtab : Qt::Key_Tab, s.mods);
    EXPECT_EQ(p.tabs.SelectedIndex(), s.tabs);
    EXPECT_EQ(p.sstab.Tab() + 1, s.sstab);
  }
}

// A report-type group in a frame between a text box and OK; "Word" chosen.
struct Choices : Form {
  Choices() : Form("frmChoices") {
    Move(0, 0, 6000, 4000);
    frame.Move(120, 600, 3000, 1800);
    excel.Move(120, 240, 2400, 300);
    word.Move(120, 600, 2400, 300);
    html.Move(120, 960, 2400, 300);
    word.SetValue(true);
    cmdOK.Move(120, 3000, 1200, 375);
  }
  TextBox txt{*this, "txt"};
  Frame frame{*this, "frame"};
  OptionButton excel{*this, "excel", -1, &frame};
  OptionButton word{*this, "word", -1, &frame};
  OptionButton html{*this, "html", -1, &frame};
  CommandButton cmdOK{*this, "cmdOK"};
};

TEST_F(FormKeyboard, TabIntoAGroupOfOptionsLandsOnTheChosenOneAndArrowsMoveTheChoice) {
  Choices c;
  ShowActive(c);
  c.txt.setFocus();
  PressAtFocus(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &c.word);
  // The group is one stop: Tab leaves it, Shift+Tab comes back to the chosen one.
  PressAtFocus(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &c.cmdOK);
  PressAtFocus(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &c.word);
  PressAtFocus(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), &c.html);
  EXPECT_TRUE(c.html.Value());
  EXPECT_FALSE(c.word.Value());
  PressAtFocus(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &c.txt);
  PressAtFocus(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &c.html);
}


// Alt with a letter presses the control with that access key and otherwise types nothing, in a text
// box, an editable combo box, a list combo, a grid's filter cell and a grid cell's editor; AltGr
// (Ctrl+Alt as Windows reports it, the group switch on X11) types its character.
TEST_F(FormKeyboard, AltWithALetterPressesItsAccessKeyElseTypesNothing) {
  ClashGridForm f(5);
  TextBox txt{f, "txt"};
  ComboBox cboEdit{f, "cboEdit"}, cboList{f, "cboList"};
  CommandButton cmdApply{f, "cmdApply"};
  CheckBox chkKeep{f, "chkKeep"};
  txt.Move(2760, 4800, 1200, 300);
  cboEdit.Move(120, 5200, 1200, 300);
  cboEdit.setEditable(true);
  cboList.Move(1440, 5200, 1200, 300);
  for (const char* item : {"Alpha", "Quebec", "Zulu"}) cboList.AddItem(item);
  cmdApply.Move(2760, 5200, 1200, 300);
  cmdApply.SetCaption("&Apply");
  chkKeep.Move(4080, 5200, 1200, 300);
  chkKeep.SetCaption("&Keep");
  int applied = 0;
  QObject::connect(&cmdApply, &QPushButton::clicked, [&] { ++applied; });
  const int ad = f.grid.Columns("action_discipline").Index();
  f.grid.Columns(ad).SetLocked(false);
  f.grid.SetAllowUpdate(true);
  std::vector<std::string> changes;
  f.grid.OnFilterChange = [&] { changes.push_back(f.grid.Columns(f.grid.Col()).FilterText()); };
  ShowActive(f);
  const auto text = [&](QWidget* w) -> std::string {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
    return "<no text>";
  };
  QTableView* view = f.grid.View();
  const std::map<std::string, std::function<QWidget*()>> focus = {
      {"text box", [&] { return &txt; }},
      {"editable combo", [&] { return &cboEdit; }},
      {"list combo", [&] { return &cboList; }},
      {"filter cell", [&] { return f.grid.FilterEditor(ad); }},
      {"cell editor",
       [&]() -> QWidget* {
         view->setFocus();
         view->setCurrentIndex(view->model()->index(0, ad));
         PressAtFocus(Qt::Key_F2);
         if (QLineEdit* editor = f.grid.CellEditor()) editor->clear();
         return f.grid.CellEditor();
       }},
  };
  const Qt::KeyboardModifiers alt = Qt::AltModifier, altGr = Qt::ControlModifier | Qt::AltModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    const char* typed;  // what the control's text gains
    int applied;
    bool kept;
  } cases[] = {
      {Qt::Key_Q, alt, "q", "", 0, false},
      {Qt::Key_Q, alt | Qt::ShiftModifier, "Q", "", 0, false},
      {Qt::Key_Z, alt, "z", "", 0, false},
      {Qt::Key_A, alt, "a", "", 1, false},
      {Qt::Key_K, alt, "k", "", 0, true},
      {Qt::Key_Q, altGr, "@", "@", 0, false},
      {Qt::Key_E, Qt::GroupSwitchModifier, "\u20ac", "\u20ac", 0, false},
  };
  for (const auto& [name, focusIt] : focus) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ", key " + std::to_string(c.key) + " text " + c.text + " mods " +
                   std::to_string(c.mods.toInt()));
      if (QWidget* editor = f.grid.CellEditor()) {
        editor->setFocus();
        PressAtFocus(Qt::Key_Escape, Qt::NoModifier, "\x1b");
      }
      chkKeep.SetValue(0);
      applied = 0;
      f.grid.TypeFilterText(ad, "");
      changes.clear();
      cboList.SetListIndex(0);
      QWidget* w = focusIt();
      ASSERT_NE(w, nullptr);
      w->setFocus();
      const std::string before = text(w);
      PressAtFocus(c.key, c.mods, QString::fromUtf8(c.text), &f);
      // Read at once: a cell editor that the access key took the focus from closes.
      const std::string after = text(w);
      qm::test::PumpEventsUntil([] { return false; }, 150);  // a button pressed by its access key clicks after a while
      // No entry of the list combo begins with a typed character.
      EXPECT_EQ(after, name == "list combo" ? before : before + c.typed);
      EXPECT_EQ(applied, c.applied);
      EXPECT_EQ(chkKeep.Value() != 0, c.kept);
      if (name == "filter cell") {
        f.grid.FlushFilterChange();
        EXPECT_EQ(f.grid.Columns(ad).FilterText(), c.typed);
        if (!*c.typed) {
          EXPECT_TRUE(changes.empty());
        }
      }
    }
  }
}

}  // namespace
}  // namespace qm::ui
