// The clash grid of the approval window worked by keys over a small demo project: the cell editor of
// action_discipline and its value list (Escape cancels, only a listed discipline is stored, every
// other way out keeps the value moved to, keys typed ahead go where they go typed slowly), a cleared
// discipline through the write-back to PDS, and the moves of the current row and the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Text.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/database/RisFixture.h"
#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/ClashGrid.h"
#include "workspace/frmDescription.h"

namespace qm::test {
namespace {

class ClashGridEditKeys : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // Every value list is filled anew: each open is a second after the one before.
    gValueListClock = [this] { return ++clock; };
  }
  void TearDown() override {
    gValueListClock = [] { return int64_t{0}; };
    SessionFixture::TearDown();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    PressAtFocus(key, mods, text, win);
  }
  void Type(const std::string& text) {
    for (char ch : text) Key(QChar(ch).toUpper().unicode(), Qt::NoModifier, QString(QChar(ch)));
  }
  static void Pump(int ms = 30) { PumpUntil([] { return false; }, ms); }
  ui::TDBGrid& Grid() { return win->TDBGrid; }
  QTableView* Rows() { return Grid().View(); }
  int ActionCol() { return Grid().Columns("action_discipline").Index(); }
  // Ctrl+Home, Down `row` times and Right to the action_discipline cell, as the user goes there.
  void GoToActionCell(int row) {
    Rows()->setFocus();
    Key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < row; ++i) Key(Qt::Key_Down);
    for (int i = 0; i < Grid().ColumnCount() && Rows()->currentIndex().column() != ActionCol(); ++i)
      Key(Qt::Key_Right);
    ASSERT_EQ(Rows()->currentIndex().column(), ActionCol());
  }
  // F4 opens the value list of the current cell (of the rows or the filter bar).
  void OpenList() {
    Key(Qt::Key_F4);
    Pump();
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
  }
  std::string CurrentId() { return ClashRecordset()->Value("clash_id").ToText(); }
  // action_discipline and recent_review_date of a clash in the working database.
  static std::string Stored(const std::string& id) {
    auto rs = WorkingMDBConn()->Execute("SELECT action_discipline, recent_review_date FROM clashes WHERE clash_id = " +
                                        id);
    if (rs->Eof()) return "<none>";
    const ado::Variant a = rs->Value(size_t{0}), d = rs->Value(size_t{1});
    return (a.IsNull() ? "NULL" : a.ToText()) + " / " + (d.IsNull() ? "NULL" : d.ToText());
  }
  static std::string Discipline(const std::string& id) {
    const std::string s = Stored(id);
    return s.substr(0, s.find(" / "));
  }
  std::string CellText(int row) { return Rows()->model()->index(row, ActionCol()).data().toString().toStdString(); }
  // The grid's row of a clash, -1 when not shown.
  int RowOf(const std::string& id) {
    const int col = Grid().Columns("clash_id").Index();
    for (int r = 0; r < Rows()->model()->rowCount(); ++r)
      if (Rows()->model()->index(r, col).data().toString().toStdString() == id) return r;
    return -1;
  }
  // The selected rows (from 0), ascending.
  std::vector<int> Selected() {
    std::vector<int> out;
    for (ui::Bookmark b : Grid().SelBookmarks()) out.push_back(static_cast<int>(ClashRecordset()->PositionOf(b)) - 1);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A click on the empty end of the grid's grouping area, through the window system (a press outside
  // an open popup closes it).
  void ClickElsewhere() {
    auto* area = Grid().findChild<QWidget*>("groupArea");
    ASSERT_NE(area, nullptr);
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {},
                      area->mapTo(win, QPoint(area->width() - 5, area->height() / 2)));
  }

  // The ways out of an open value list; all but Escape keep what the list holds.
  struct Way {
    const char* name;
    std::function<void()> keys;
    bool keeps;
  };
  std::vector<Way> WaysOut() {
    return {
        {"Enter", [this] { Key(Qt::Key_Return, Qt::NoModifier, "\r"); }, true},
        {"Tab", [this] { Key(Qt::Key_Tab, Qt::NoModifier, "\t"); }, true},
        {"Shift+Tab", [this] { Key(Qt::Key_Backtab, Qt::ShiftModifier, "\t"); }, true},
        {"F4", [this] { Key(Qt::Key_F4); }, true},
        {"Alt+Up", [this] { Key(Qt::Key_Up, Qt::AltModifier); }, true},
        {"a click elsewhere", [this] { ClickElsewhere(); }, true},
        {"Escape", [this] { Key(Qt::Key_Escape, Qt::NoModifier, "\x1b"); }, false},
    };
  }

  // The first row from `row` on whose discipline is no Equipment (`row` moves there): its
  // action_discipline cell's list opened and `text` typed into it, with the clash as it was.
  struct Edit {
    std::string id, before, shown;
  };
  Edit TypeIntoTheList(int& row, const std::string& text) {
    while (CellText(row) == "Equipment") row = (row + 1) % Rows()->model()->rowCount();
    GoToActionCell(row);
    Edit e{CurrentId(), Stored(CurrentId()), CellText(row)};
    SetClashDataModified(false);
    WriteStatus("Editing");
    OpenList();
    Type(text);
    Pump();
    return e;
  }
  // The ways the program closes an open value list, the user taking none of the list's ways out.
  std::vector<Way> ProgramClosings() {
    return {
        {"a message box", [] { ShowMessageBox("The viewer is busy.", 0); }, false},
        {"a dialog",
         [this] {
           WhenShown("frmDescription", [](ui::Form& f) { dynamic_cast<frmDescription&>(f).cmdCancel.click(); });
           ui::FormObjectAs<frmDescription>("frmDescription").ShowForm(0);
         },
         false},
        {"the lock",
         [this] {
           const std::string state = LockFormControls({}, win);
           Pump();
           UnlockFormControls(state, {}, win);
         },
         false},
        {"the window losing activation", [] { LoseActivation(); }, false},
    };
  }
  // No window of the program is active any more, as when the user switches to another program.
  static void LoseActivation() {
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    Pump();
  }

  int64_t clock = 100;
};

// Escape in the cell editor, with its value list open or not yet, brings the old value back and
// writes nothing; a typed text is stored only when it is a discipline of the list (as the list spells
// it) or, the list open, begins one (the value the list shows for it), and a value chosen from the
// list is stored as before.
TEST_F(ClashGridEditKeys, EscapeCancelsAndOnlyAListedDisciplineIsStored) {
  Start();
  struct Case {
    const char* name;
    std::function<void()> keys;
    const char* stored;  // nullptr: the old value stays and nothing is written
  } cases[] = {
      {"P, the list open, Escape",
       [this] {
         Type("P");
         Pump();
         ASSERT_TRUE(win->TDBDropDown.IsOpen());
         Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
       },
       nullptr},
      {"P, Escape before the list is up",
       [this] {
         Type("P");
         Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
       },
       nullptr},
      {"F2, Eq, Tab",
       [this] {
         Key(Qt::Key_F2);
         Pump();
         ASSERT_TRUE(win->TDBDropDown.IsOpen());
         Type("Eq");
         Key(Qt::Key_Tab, Qt::NoModifier, "\t");
       },
       "Equipment"},
      {"a blank typed after the name, Tab",
       [this] {
         Type("Piping ");
         Pump();
         Key(Qt::Key_Tab, Qt::NoModifier, "\t");
       },
       nullptr},
      {"equipment in lower case, Tab",
       [this] {
         Type("equipment");
         Pump();
         Key(Qt::Key_Tab, Qt::NoModifier, "\t");
       },
       "Equipment"},
      {"Structural chosen from the list by Down and Enter",
       [this] {
         Key(Qt::Key_F2);
         Pump();
         QTableView* list = win->TDBDropDown.View();
         for (int i = 0; i < list->model()->rowCount() && list->currentIndex().data().toString() != "Structural"; ++i)
           Key(Qt::Key_Down);
         Key(Qt::Key_Return, Qt::NoModifier, "\r");
       },
       "Structural"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GoToActionCell(row);
    const std::string id = CurrentId(), before = Stored(id), shown = CellText(row);
    if (c.stored) {
      ASSERT_NE(Discipline(id), c.stored);
    }
    SetClashDataModified(false);
    WriteStatus("Editing");
    c.keys();
    Pump();
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(Grid().CellEditor(), nullptr);
    if (c.stored) {
      EXPECT_EQ(Discipline(id), c.stored);
      EXPECT_NE(Stored(id), before);  // a review date set
      EXPECT_TRUE(IsClashDataModified());
      EXPECT_EQ(CellText(row), c.stored);
    } else {
      EXPECT_EQ(Stored(id), before);
      EXPECT_FALSE(IsClashDataModified());
      EXPECT_EQ(CellText(row), shown);
    }
    // A typed text that names no discipline is refused in the status line; Escape says nothing.
    const bool refused = LastStatusLine().find("is not a value of the list") != std::string::npos;
    EXPECT_EQ(refused, std::string(c.name).find("Tab") != std::string::npos && !c.stored) << LastStatusLine();
    row = (row + 1) % Rows()->model()->rowCount();
  }
  // After Escape the keys go on in the rows.
  GoToActionCell(0);
  Type("P");
  Pump();
  Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
  Pump();
  ActivateWindow(*win);  // offscreen, the closed list hands the activation back to no window
  EXPECT_EQ(win->focusWidget(), Rows());
  Key(Qt::Key_Down);
  EXPECT_EQ(Rows()->currentIndex().row(), 1);
}

// F4 and Alt+Down open the value list of an action_discipline cell; in the open list Backspace and
// Delete edit the cell's text and Left and Right move in it, the list staying open, also at the
// ends of the text; what was typed so is stored when it names a discipline.
TEST_F(ClashGridEditKeys, TheOpenValueListLetsTheCellsTextBeCorrected) {
  Start();
  for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
    SCOPED_TRACE(mods == Qt::NoModifier ? "F4" : "Alt+Down");
    GoToActionCell(1);
    Key(mods == Qt::NoModifier ? Qt::Key_F4 : Qt::Key_Down, mods);
    Pump();
    EXPECT_TRUE(win->TDBDropDown.IsOpen());
    ASSERT_NE(Grid().CellEditor(), nullptr);
    EXPECT_EQ(Rows()->currentIndex().row(), 1);
    Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Pump();
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
  }
  GoToActionCell(2);
  const std::string id = CurrentId();
  ASSERT_NE(Discipline(id), "Piping");
  OpenList();
  QLineEdit* cell = Grid().CellEditor();
  ASSERT_NE(cell, nullptr);
  cell->clear();
  struct Step {
    int key;
    const char* text;
    const char* cell;  // the cell's text after the key
    int cursor;
  } steps[] = {
      {Qt::Key_P, "P", "P", 1},           {Qt::Key_I, "i", "Pi", 2},
      {Qt::Key_X, "x", "Pix", 3},         {Qt::Key_Backspace, "\b", "Pi", 2},
      {Qt::Key_Left, "", "Pi", 1},        {Qt::Key_Left, "", "Pi", 0},
      {Qt::Key_Left, "", "Pi", 0},        {Qt::Key_Delete, "\x7f", "i", 0},
      {Qt::Key_P, "P", "Pi", 1},          {Qt::Key_Right, "", "Pi", 2},
      {Qt::Key_Right, "", "Pi", 2},       {Qt::Key_P, "p", "Pip", 3},
      {Qt::Key_I, "i", "Pipi", 4},        {Qt::Key_N, "n", "Pipin", 5},
      {Qt::Key_G, "g", "Piping", 6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string("key ") + std::to_string(s.key) + " to " + s.cell);
    Key(s.key, Qt::NoModifier, s.text);
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
    ASSERT_EQ(Grid().CellEditor(), cell);
    EXPECT_EQ(cell->text().toStdString(), s.cell);
    EXPECT_EQ(cell->cursorPosition(), s.cursor);
  }
  EXPECT_EQ(Rows()->currentIndex().row(), 2);
  Key(Qt::Key_Tab, Qt::NoModifier, "\t");
  Pump();
  EXPECT_FALSE(win->TDBDropDown.IsOpen());
  EXPECT_EQ(Discipline(id), "Piping");
}

// Typing in the cell with its value list open moves the list's current row to the first value that
// begins with the typed text; Enter takes that row, or the row the user went on to by keys, and with
// no row matching closes the list and stores the typed text only when it is a discipline. Enter
// never stores a value the user did not type or go to (the list's first, empty row).
TEST_F(ClashGridEditKeys, EnterTakesTheTypedDisciplineOrTheRowMovedTo) {
  Start();
  const auto listed = [this](int step) {  // the list's value `step` rows after its current one
    QTableView* list = win->TDBDropDown.View();
    const int r = list->currentIndex().row() + step;
    return r >= 0 && r < list->model()->rowCount() ? list->model()->index(r, 0).data().toString().toStdString()
                                                   : std::string("<no row>");
  };
  std::string expected;
  struct Case {
    const char* name;
    std::function<void()> keys;
    int row;      // one whose discipline is another than the case stores
    bool stored;  // false: the old value stays and nothing is written
  } cases[] = {
      {"Pip, Enter", [&] { Type("Pip"), Pump(), expected = "Piping"; }, 0, true},
      {"equipment, Enter", [&] { Type("equipment"), Pump(), expected = "Equipment"; }, 1, true},
      {"Struct, Backspace, Enter",
       [&] { Type("Struct"), Pump(), Key(Qt::Key_Backspace, {}, "\b"), expected = "Structural"; }, 3, true},
      {"E, Down, Enter",
       [&] {
         Type("E");
         Pump();
         EXPECT_EQ(listed(0).substr(0, 1), "E");
         expected = listed(1);
         Key(Qt::Key_Down);
       },
       5, true},
      {"Pipx, Enter", [&] { Type("Pipx"), Pump(); }, 4, false},
      {"F4 over the cell's own value, Enter", [&] { Key(Qt::Key_F4), Pump(); }, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = c.row;
    GoToActionCell(row);
    const std::string id = CurrentId(), before = Stored(id), shown = CellText(row);
    SetClashDataModified(false);
    WriteStatus("Editing");
    expected.clear();
    c.keys();
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
    if (c.stored) {
      ASSERT_NE(Discipline(id), expected);
      EXPECT_EQ(listed(0), expected);  // the list shows the row Enter takes
    }
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    Pump();
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(Grid().CellEditor(), nullptr);
    if (c.stored) {
      EXPECT_EQ(Discipline(id), expected);
      EXPECT_TRUE(IsClashDataModified());
      EXPECT_EQ(CellText(row), expected);
    } else {
      EXPECT_EQ(Stored(id), before);
      EXPECT_FALSE(IsClashDataModified());
      EXPECT_EQ(CellText(row), shown);
    }
    EXPECT_EQ(LastStatusLine().find("is not a value of the list") != std::string::npos,
              std::string(c.name) == "Pipx, Enter")
        << LastStatusLine();
  }
}

// In a filter cell the same list and keys: a typed text that begins no value stays the filter text
// on Enter, a typed beginning takes the value it begins.
TEST_F(ClashGridEditKeys, EnterInAFilterCellsListKeepsATypedFilterText) {
  Start();
  const int da = Grid().Columns("discipline_a").Index();
  struct Case {
    const char* typed;
    const char* filter;
  } cases[] = {{"*quip", "*quip"}, {"pip", "Piping"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* cell = Grid().FilterEditor(da);
    cell->setFocus();
    cell->clear();
    Key(Qt::Key_Down, Qt::AltModifier);
    Pump();
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
    Type(c.typed);
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    Pump(300);
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(cell->text().toStdString(), c.filter);
    EXPECT_EQ(Grid().Columns(da).FilterText(), c.filter);
  }
}

// A value list opened within the same second as another column's filter list shows its own values:
// the action_discipline cell lists the disciplines, and a typed discipline is taken from them.
TEST_F(ClashGridEditKeys, ACellsValueListWithinASecondOfAFilterListShowsItsOwnValues) {
  Start();
  gValueListClock = [] { return int64_t{500}; };
  const auto values = [this] {
    std::vector<std::string> v;
    QAbstractItemModel* m = win->TDBDropDown.View()->model();
    for (int r = 0; r < m->rowCount(); ++r) v.push_back(m->index(r, 0).data().toString().toStdString());
    return v;
  };
  std::vector<std::string> disciplines{""};
  for (auto rs = WorkingMDBConn()->Execute("SELECT DISTINCT discipline_name FROM pdtable_111"); !rs->Eof(); rs->MoveNext())
    disciplines.push_back(rs->Value(size_t{0}).ToText());
  std::sort(disciplines.begin(), disciplines.end());
  const int id = Grid().Columns("clash_id").Index();
  Grid().FilterEditor(id)->setFocus();
  OpenList();
  ASSERT_NE(values(), disciplines);
  Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
  Pump();
  GoToActionCell(1);
  const std::string clash = CurrentId();
  ASSERT_NE(Discipline(clash), "Piping");
  OpenList();
  EXPECT_EQ(values(), disciplines);
  Type("Piping");
  Key(Qt::Key_Return, Qt::NoModifier, "\r");
  Pump();
  EXPECT_EQ(Discipline(clash), "Piping");
  // The same list opened again within the second is not filled anew.
  const auto shown = values();
  WorkingMDBConn()->Execute("INSERT INTO pdtable_111 (discipline_indx_no, discipline_name) VALUES (99, 'Zinc')");
  GoToActionCell(2);
  Key(Qt::Key_F4);
  Pump();
  EXPECT_EQ(values(), shown);
  Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
}

// Only Ctrl+Home and Ctrl+End select the row they land on; Ctrl with Up, Down and the Page keys moves
// the current row and keeps the selection, so Ctrl+Space adds rows apart; Ctrl+Shift+Home and
// Ctrl+Shift+End extend the selection to the first or the last row.
TEST_F(ClashGridEditKeys, CtrlMovesKeepTheSelectionAndCtrlShiftJumpsExtendIt) {
  Start();
  QTableView* rows = Rows();
  const int n = rows->model()->rowCount();
  ASSERT_GE(n, 6);
  auto selected = [&] {
    std::vector<int> out;
    for (ui::Bookmark b : Grid().SelBookmarks()) out.push_back(static_cast<int>(ClashRecordset()->PositionOf(b)) - 1);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto range = [](int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
  };
  struct K {
    int key;
    Qt::KeyboardModifiers mods;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  struct Case {
    const char* name;
    std::vector<K> keys;
    int current;
    std::vector<int> selected;
  } cases[] = {
      {"Ctrl+Home, Shift+Down, Ctrl+Down", {{Qt::Key_Home, ctrl}, {Qt::Key_Down, shift}, {Qt::Key_Down, ctrl}}, 2, {0, 1}},
      {"Ctrl+Home, Ctrl+Down twice, Ctrl+Space",
       {{Qt::Key_Home, ctrl}, {Qt::Key_Down, ctrl}, {Qt::Key_Down, ctrl}, {Qt::Key_Space, ctrl}},
       2,
       {0, 2}},
      {"Ctrl+End, Ctrl+Up, Ctrl+Space", {{Qt::Key_End, ctrl}, {Qt::Key_Up, ctrl}, {Qt::Key_Space, ctrl}}, n - 2,
       {n - 2, n - 1}},
      {"Ctrl+End, Ctrl+Page Up", {{Qt::Key_End, ctrl}, {Qt::Key_PageUp, ctrl}}, -1, {n - 1}},
      {"Ctrl+Home, Ctrl+Page Down", {{Qt::Key_Home, ctrl}, {Qt::Key_PageDown, ctrl}}, -1, {0}},
      {"Ctrl+Home, Down, Ctrl+Shift+End", {{Qt::Key_Home, ctrl}, {Qt::Key_Down, {}}, {Qt::Key_End, ctrl | shift}},
       n - 1, range(1, n - 1)},
      {"Ctrl+End, Up, Ctrl+Shift+Home", {{Qt::Key_End, ctrl}, {Qt::Key_Up, {}}, {Qt::Key_Home, ctrl | shift}}, 0,
       range(0, n - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(3, 1));
    for (const K& k : c.keys) Key(k.key, k.mods, k.key == Qt::Key_Space ? " " : "");
    if (c.current >= 0) {
      EXPECT_EQ(rows->currentIndex().row(), c.current);
    }
    EXPECT_EQ(selected(), c.selected);
  }
}

// A move key that selects the row it lands on selects that row alone and makes it the anchor of
// Shift moves also when it stays on the current row (Ctrl+Home on the first row, Down on the last),
// after Ctrl+A and after a Ctrl+Shift jump selected every row.
TEST_F(ClashGridEditKeys, AMoveKeyOnItsOwnRowSelectsItAloneAndAnchorsTheShiftMoves) {
  Start();
  QTableView* rows = Rows();
  const int n = rows->model()->rowCount();
  ASSERT_GE(n, 4);
  std::vector<int> all;
  for (int i = 0; i < n; ++i) all.push_back(i);
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  struct K {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
  };
  // Keys whose own cell is the first row's first cell, and those whose own cell is the last row's last.
  const K atStart[] = {{"Ctrl+Home", Qt::Key_Home, ctrl}, {"Home", Qt::Key_Home, none}, {"Left", Qt::Key_Left, none},
                       {"Page Up", Qt::Key_PageUp, none}};
  const K atEnd[] = {{"Ctrl+End", Qt::Key_End, ctrl}, {"End", Qt::Key_End, none}, {"Right", Qt::Key_Right, none},
                     {"Down", Qt::Key_Down, none}, {"Page Down", Qt::Key_PageDown, none}};
  for (bool start : {true, false}) {
    for (const K& k : start ? std::vector<K>(std::begin(atStart), std::end(atStart))
                            : std::vector<K>(std::begin(atEnd), std::end(atEnd))) {
      for (bool afterCtrlA : {true, false}) {
        SCOPED_TRACE(std::string(k.name) + (afterCtrlA ? " after Ctrl+A" : " after a Ctrl+Shift jump"));
        const int own = start ? 0 : n - 1;
        rows->setFocus();
        if (afterCtrlA) {
          Key(start ? Qt::Key_Home : Qt::Key_End, ctrl);
          Key(Qt::Key_A, ctrl, "a");
        } else {  // from the other end: every row selected, the anchor there
          Key(start ? Qt::Key_End : Qt::Key_Home, ctrl);
          Key(start ? Qt::Key_Home : Qt::Key_End, ctrl | shift);
        }
        ASSERT_EQ(rows->currentIndex().row(), own);
        ASSERT_EQ(Selected(), all);
        const QModelIndex cell = rows->currentIndex();
        Key(k.key, k.mods);
        EXPECT_EQ(rows->currentIndex(), cell);
        EXPECT_EQ(Selected(), std::vector<int>{own});
        EXPECT_EQ(rows->selectionModel()->selectedRows().size(), 1);
        // The anchor is the own row: a Shift move extends from there.
        Key(start ? Qt::Key_Down : Qt::Key_Up, shift);
        const std::vector<int> extended = start ? std::vector<int>{0, 1} : std::vector<int>{n - 2, n - 1};
        EXPECT_EQ(Selected(), extended);
        Key(start ? Qt::Key_End : Qt::Key_Home, ctrl | shift);
        EXPECT_EQ(Selected(), all);
      }
    }
  }
  // Up on the first row still goes to the filter bar.
  Key(Qt::Key_Home, ctrl);
  Key(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), Grid().FilterEditor(rows->currentIndex().column()));
}

// A value moved to in the open value list is in the cell's text at once, and every way of closing the
// list but Escape keeps it: in an action_discipline cell it is stored, in a filter cell it becomes
// the filter (when the list closes, not at each move). Escape puts back what the cell held.
TEST_F(ClashGridEditKeys, EveryWayOutOfTheValueListButEscapeKeepsTheValueMovedTo) {
  Start();
  const std::vector<Way> ways = WaysOut();
  QTableView* list = win->TDBDropDown.View();
  // Home, then Down until the value is another than `own`; the value moved to.
  const auto moveOff = [&](QLineEdit* text, const std::string& own) {
    Key(Qt::Key_Home);
    Key(Qt::Key_Down);
    if (text->text().toStdString() == own) Key(Qt::Key_Down);
    const std::string moved = text->text().toStdString();
    EXPECT_EQ(list->currentIndex().data().toString().toStdString(), moved);
    EXPECT_NE(moved, own);
    return moved;
  };
  int row = 0;
  for (const Way& w : ways) {
    SCOPED_TRACE(std::string("action_discipline cell, ") + w.name);
    GoToActionCell(row);
    const std::string id = CurrentId(), before = Stored(id), shown = CellText(row);
    SetClashDataModified(false);
    OpenList();
    QLineEdit* text = Grid().CellEditor();
    ASSERT_NE(text, nullptr);
    const std::string moved = moveOff(text, shown);
    EXPECT_EQ(Stored(id), before);  // nothing stored while the list is open
    w.keys();
    Pump();
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(Grid().CellEditor(), nullptr);
    if (w.keeps) {
      EXPECT_EQ(Discipline(id), moved);
      EXPECT_EQ(CellText(row), moved);
      EXPECT_TRUE(IsClashDataModified());
    } else {
      EXPECT_EQ(Stored(id), before);
      EXPECT_EQ(CellText(row), shown);
      EXPECT_FALSE(IsClashDataModified());
    }
    ActivateWindow(*win);  // offscreen, a closed popup hands the activation back to no window
    row = (row + 1) % Rows()->model()->rowCount();
  }
  const int da = Grid().Columns("discipline_a").Index();
  for (const Way& w : ways) {
    SCOPED_TRACE(std::string("discipline_a filter cell, ") + w.name);
    QLineEdit* cell = Grid().FilterEditor(da);
    Grid().TypeFilterText(da, "");
    cell->setFocus();
    const std::string id = CurrentId(), before = Stored(id);
    OpenList();
    const std::string moved = moveOff(cell, "");
    EXPECT_EQ(Grid().Columns(da).FilterText(), "");  // not applied at each move
    w.keys();
    Pump(300);
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    const std::string filter = w.keeps ? moved : "";
    EXPECT_EQ(cell->text().toStdString(), filter);
    EXPECT_EQ(Grid().Columns(da).FilterText(), filter);
    const std::string where = w.keeps ? " WHERE discipline_a = '" + moved + "'" : "";
    EXPECT_EQ(ClashRecordset()->RecordCount(),
              WorkingMDBConn()->Execute("SELECT COUNT(*) FROM clashes" + where)->Value(size_t{0}).ToLong());
    EXPECT_FALSE(IsClashDataModified());
    EXPECT_EQ(Stored(id), before);
    ActivateWindow(*win);
  }
  Grid().TypeFilterText(da, "");
}

// A typed start in the open value list is taken by every way out but Escape as Enter takes it: the
// value the list shows for it is stored in an action_discipline cell, and becomes a filter cell's
// filter when the list closes (not when typing pauses). A typed text that begins no value is refused
// in a cell (the status line says so; cell and database as they were) and is a filter cell's text as
// typed. Escape keeps what the cell held.
TEST_F(ClashGridEditKeys, EveryWayOutOfTheValueListButEscapeTakesATypedStartAsEnterDoes) {
  Start();
  const std::vector<Way> ways = WaysOut();
  QTableView* list = win->TDBDropDown.View();
  const auto current = [list] {
    return list->currentIndex().isValid() ? list->currentIndex().data().toString().toStdString()
                                          : std::string("<no row>");
  };
  struct Typed {
    const char* text;
    const char* taken;  // nullptr: begins no value
  } typed[] = {{"e", "Equipment"}, {"eqx", nullptr}};
  int row = 0;
  for (const Typed& t : typed) {
    for (const Way& w : ways) {
      SCOPED_TRACE(std::string("action_discipline cell, ") + t.text + ", " + w.name);
      const Edit e = TypeIntoTheList(row, t.text);
      const std::string &id = e.id, &before = e.before, &shown = e.shown;
      ASSERT_TRUE(win->TDBDropDown.IsOpen());
      ASSERT_NE(Grid().CellEditor(), nullptr);
      EXPECT_EQ(Grid().CellEditor()->text().toStdString(), t.text);
      EXPECT_EQ(current(), t.taken ? t.taken : "<no row>");  // what the list shows for the text
      w.keys();
      Pump();
      EXPECT_FALSE(win->TDBDropDown.IsOpen());
      EXPECT_EQ(Grid().CellEditor(), nullptr);
      if (w.keeps && t.taken) {
        EXPECT_EQ(Discipline(id), t.taken);
        EXPECT_NE(Stored(id), before);  // a review date set
        EXPECT_EQ(CellText(row), t.taken);
        EXPECT_TRUE(IsClashDataModified());
      } else {
        EXPECT_EQ(Stored(id), before);
        EXPECT_EQ(CellText(row), shown);
        EXPECT_FALSE(IsClashDataModified());
      }
      const std::string refusal = "'" + std::string(t.text) + "' is not a value of the list";
      EXPECT_EQ(LastStatusLine().find(refusal) != std::string::npos, w.keeps && !t.taken) << LastStatusLine();
      ActivateWindow(*win);  // offscreen, a closed popup hands the activation back to no window
      row = (row + 1) % Rows()->model()->rowCount();
    }
  }
  const int da = Grid().Columns("discipline_a").Index();
  const auto rowsWith = [](const std::string& where) {
    return WorkingMDBConn()->Execute("SELECT COUNT(*) FROM clashes" + where)->Value(size_t{0}).ToLong();
  };
  const int64_t all = rowsWith("");
  for (const Typed& t : typed) {
    for (const Way& w : ways) {
      SCOPED_TRACE(std::string("discipline_a filter cell, ") + t.text + ", " + w.name);
      QLineEdit* cell = Grid().FilterEditor(da);
      Grid().TypeFilterText(da, "");
      SetClashDataModified(false);
      cell->setFocus();
      OpenList();
      Type(t.text);
      Pump();
      EXPECT_EQ(current(), t.taken ? t.taken : "<no row>");
      // Typing with the list open applies nothing, also when typing pauses.
      if (&w == &ways.front()) Pump(kFilterTypingPauseMs + 200);
      EXPECT_TRUE(win->TDBDropDown.IsOpen());
      EXPECT_EQ(ClashRecordset()->RecordCount(), all);
      w.keys();
      Pump();
      EXPECT_FALSE(win->TDBDropDown.IsOpen());
      const std::string filter = !w.keeps ? "" : t.taken ? t.taken : t.text;
      EXPECT_EQ(cell->text().toStdString(), filter);
      EXPECT_EQ(Grid().Columns(da).FilterText(), filter);
      // A value taken is applied at once; a typed text as typing is (when typing has paused, or on
      // leaving the cell).
      if (t.taken || !w.keeps) EXPECT_FALSE(Grid().FilterChangePending());
      EXPECT_TRUE(PumpUntil([this] { return !Grid().FilterChangePending(); }, 5000));
      EXPECT_EQ(ClashRecordset()->RecordCount(), filter.empty() ? all : rowsWith(" WHERE discipline_a = '" + filter + "'"));
      EXPECT_FALSE(IsClashDataModified());
      ActivateWindow(*win);
    }
  }
  Grid().TypeFilterText(da, "");
}

// Keys that arrive together (typed while the program is busy) give what the same keys typed slowly
// give: the value list opens with the first of them and takes the rest; none is left open without
// its cell, and the keys after them reach the grid.
TEST_F(ClashGridEditKeys, KeysTypedAheadGoWhereTheyGoTypedSlowly) {
  Start();
  // What "i" and Enter give typed slowly: the first value the list finds for "i".
  GoToActionCell(0);
  Type("i");
  Pump();
  ASSERT_TRUE(win->TDBDropDown.IsOpen());
  const std::string slowly = win->TDBDropDown.View()->currentIndex().data().toString().toStdString();
  ASSERT_EQ(slowly.substr(0, 1), "I");
  Key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
  Pump();
  ActivateWindow(*win);
  const KeyStroke enter{Qt::Key_Return, Qt::NoModifier, "\r"};
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    const char* stored;  // nullptr: the old value stays
  };
  std::vector<Case> cases;
  for (int i = 0; i < 6; ++i) cases.push_back({"i, Enter", {{Qt::Key_I, Qt::NoModifier, "i"}, enter}, slowly.c_str()});
  cases.push_back({"Pip, Enter",
                   {{Qt::Key_P, Qt::NoModifier, "P"}, {Qt::Key_I, Qt::NoModifier, "i"}, {Qt::Key_P, Qt::NoModifier, "p"},
                    enter},
                   "Piping"});
  cases.push_back({"P, Escape", {{Qt::Key_P, Qt::NoModifier, "P"}, {Qt::Key_Escape, Qt::NoModifier, "\x1b"}}, nullptr});
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on row " + std::to_string(row));
    GoToActionCell(row);
    const std::string id = CurrentId(), before = Stored(id), shown = CellText(row);
    WriteStatus("Editing");
    PostAtFocus(c.keys, win);
    Pump(100);
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(Grid().CellEditor(), nullptr);
    if (c.stored) {
      EXPECT_EQ(Discipline(id), c.stored);
      EXPECT_EQ(CellText(row), c.stored);
    } else {
      EXPECT_EQ(Stored(id), before);
      EXPECT_EQ(CellText(row), shown);
    }
    EXPECT_EQ(LastStatusLine().find("is not a value of the list"), std::string::npos) << LastStatusLine();
    ActivateWindow(*win);
    // The next keys reach the rows.
    Key(Qt::Key_Down);
    EXPECT_EQ(Rows()->currentIndex().row(), row + 1);
    ++row;
  }
}

// A discipline cleared by keys (the list's empty row, or the text deleted) is written to PDS as no
// action discipline and reads back empty after the next load; the clash beside it keeps its
// discipline, and PDS keeps every other clash row as it was.
TEST_F(ClashGridEditKeys, AClearedDisciplineIsWrittenToPDSAndReadBackEmpty) {
  Start();
  const std::string schema = LCase(demo->schema);
  // Clashes that PDS gives a discipline, reviewed in PDS before now (a later review would win).
  const std::vector<std::string> ids =
      ClashesReviewedBeforeNow("c.action_discipline IN (SELECT discipline_indx_no FROM pdtable_111)");
  ASSERT_GE(ids.size(), 3u);
  const std::string byHome = ids[0], byBackspace = ids[1], untouched = ids[2];
  const auto pdsDiscipline = [&](const std::string& id) {
    return risfix::Rows(schema, "SELECT action_discipline FROM pdtable_132 WHERE unique_clash_id = " + id);
  };
  const std::string untouchedName = Discipline(untouched);
  ASSERT_NE(untouchedName, "NULL");
  const auto before = SchemaRows(schema, "pdtable_132", "unique_clash_id");

  for (const std::string& id : {byHome, byBackspace}) {
    SCOPED_TRACE(id == byHome ? "F4, Home, Enter" : "F4, Backspace, Enter");
    const int row = RowOf(id);
    ASSERT_GE(row, 0);
    GoToActionCell(row);
    ASSERT_NE(CellText(row), "");
    OpenList();
    Key(id == byHome ? Qt::Key_Home : Qt::Key_Backspace, Qt::NoModifier, id == byHome ? "" : "\b");
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    Pump();
    EXPECT_EQ(CellText(row), "");
    const std::string stored = Discipline(id);
    EXPECT_TRUE(stored == "NULL" || stored == "") << stored;
    ActivateWindow(*win);
  }

  AnswerSaveChanges(0);
  Item("Menu_File_Save").Action()->trigger();
  ASSERT_TRUE(PumpUntil([] { return !IsClashDataModified(); })) << BoxesText();
  EXPECT_EQ(pdsDiscipline(byHome), std::vector<std::string>{"0"});
  EXPECT_EQ(pdsDiscipline(byBackspace), std::vector<std::string>{"0"});
  ExpectRowsAsBefore(before, SchemaRows(schema, "pdtable_132", "unique_clash_id"),
                     {std::stoll(byHome), std::stoll(byBackspace)});

  // The next load reads the cleared disciplines back empty, the untouched one as it was.
  Item("Menu_File_LoadClashes4PDS").Action()->trigger();
  ASSERT_TRUE(PumpUntil([this] { return Loaded(); })) << BoxesText();
  Pump(50);
  EXPECT_EQ(Discipline(byHome), "NULL");
  EXPECT_EQ(Discipline(byBackspace), "NULL");
  EXPECT_EQ(Discipline(untouched), untouchedName);
  EXPECT_EQ(CellText(RowOf(byHome)), "");
  EXPECT_EQ(CellText(RowOf(untouched)), untouchedName);
}

// A value list that the program closes (a message box, a dialog, the lock, the window losing
// activation) over a typed start stores nothing and applies no filter: the cell keeps the text it
// had in its edit, and the user's next key decides: Enter then stores what Enter with the list open
// on that text would (the value the list showed for a beginning; a text that begins no value is
// refused); a filter cell's text becomes its filter as typed.
TEST_F(ClashGridEditKeys, AValueListClosedByTheProgramStoresNothingAndTheNextKeyDecides) {
  Start();
  struct Typed {
    const char* text;
    const char* stored;  // by Enter afterwards: the value the list showed; nullptr: refused
  } typed[] = {{"e", "Equipment"}, {"equipment", "Equipment"}};
  int row = 0;
  for (const Typed& t : typed) {
    for (const Way& w : ProgramClosings()) {
      SCOPED_TRACE(std::string("action_discipline cell, ") + t.text + ", " + w.name);
      const Edit e = TypeIntoTheList(row, t.text);
      const std::string &id = e.id, &before = e.before, &shown = e.shown;
      ASSERT_TRUE(win->TDBDropDown.IsOpen());
      w.keys();
      Pump();
      EXPECT_FALSE(win->TDBDropDown.IsOpen());
      EXPECT_EQ(Stored(id), before);
      EXPECT_EQ(CellText(row), shown);
      EXPECT_FALSE(IsClashDataModified());
      ActivateWindow(*win);  // offscreen, the window system hands the activation back to no window
      EXPECT_EQ(Stored(id), before);
      row = (row + 1) % Rows()->model()->rowCount();
      QLineEdit* editor = Grid().CellEditor();
      if (!editor) {
        ADD_FAILURE() << "the edit ended";
        continue;
      }
      EXPECT_EQ(editor->text().toStdString(), t.text);
      EXPECT_EQ(QApplication::focusWidget(), editor);
      Key(Qt::Key_Return, Qt::NoModifier, "\r");
      Pump();
      EXPECT_EQ(Grid().CellEditor(), nullptr);
      EXPECT_EQ(Discipline(id), t.stored ? t.stored : Discipline(id));
      if (t.stored) {
        EXPECT_NE(Stored(id), before);  // a review date set
        EXPECT_TRUE(IsClashDataModified());
      } else {
        EXPECT_EQ(Stored(id), before);
        EXPECT_NE(LastStatusLine().find("'" + std::string(t.text) + "' is not a value of the list"), std::string::npos)
            << LastStatusLine();
      }
      ActivateWindow(*win);
    }
  }
  const int da = Grid().Columns("discipline_a").Index();
  const auto rowsWith = [](const std::string& where) {
    return WorkingMDBConn()->Execute("SELECT COUNT(*) FROM clashes" + where)->Value(size_t{0}).ToLong();
  };
  const int64_t all = rowsWith("");
  for (const Way& w : ProgramClosings()) {
    SCOPED_TRACE(std::string("discipline_a filter cell, e, ") + w.name);
    QLineEdit* cell = Grid().FilterEditor(da);
    Grid().TypeFilterText(da, "");
    SetClashDataModified(false);
    cell->setFocus();
    OpenList();
    Type("e");
    Pump();
    w.keys();
    Pump(kFilterTypingPauseMs + 200);
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(cell->text().toStdString(), "e");
    EXPECT_EQ(ClashRecordset()->RecordCount(), all);
    ActivateWindow(*win);
    EXPECT_EQ(QApplication::focusWidget(), cell);
    Pump(kFilterTypingPauseMs + 200);
    EXPECT_EQ(ClashRecordset()->RecordCount(), all);
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    Pump();
    EXPECT_EQ(Grid().Columns(da).FilterText(), "e");
    EXPECT_FALSE(Grid().FilterChangePending());
    EXPECT_EQ(ClashRecordset()->RecordCount(), rowsWith(" WHERE discipline_a = 'e'"));
    EXPECT_FALSE(IsClashDataModified());
  }
  Grid().TypeFilterText(da, "");
}

}  // namespace
}  // namespace qm::test
