// The clash grid of the approval window worked by keys over a small demo project: the cell editor of
// action_discipline and its value list (Escape cancels, only a listed discipline is stored), the
// keys in the open value list, and the Ctrl moves of the current row that keep the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "localisation/MessageModule.h"
#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/ClashGrid.h"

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

  int64_t clock = 100;
};

// Escape in the cell editor, with its value list open or not yet, brings the old value back and
// writes nothing; a typed text is stored only when it is a discipline of the list (as the list spells
// it), and a value chosen from the list is stored as before.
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
       nullptr},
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

}  // namespace
}  // namespace qm::test
