// Enter in an empty value list of the grid closes it, from a filter cell and from a cell's editor:
// there is nothing to choose, and the cell keeps what it had. A list without an empty row takes no
// value over an empty text when it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <memory>
#include <string>
#include <utility>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Application.h"
#include "platform/ui/TDBGrid.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"

namespace qm::ui {
namespace {

using qm::test::PressAtFocus;

void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct AppFirst {
  AppFirst() { EnsureApplication(); }
};

// A grid over a generated working table, action_discipline (empty in every row) editable through a
// value list of the discipline_a values that `listWhere` selects: by default none.
struct EmptyListForm : AppFirst, Form {
  explicit EmptyListForm(std::string where = "clash_id < 0") : Form("frmEmptyList"), listWhere(std::move(where)) {
    const std::string file = (qm::test::MakeScratchDir("emptylist") / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(file, 5);
    conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", conn, ado::adOpenKeyset, ado::adLockOptimistic);
    Move(0, 0, 9000, 6000);
    grid.Move(0, 0, 8800, 5000);
    grid.SetDataSource(rs);
    grid.ReBind();
    ad = grid.Columns("action_discipline").Index();
    da = grid.Columns("discipline_a").Index();
    for (int c = 0; c < grid.ColumnCount(); ++c) {
      grid.Columns(c).SetLocked(c != ad);
      grid.Columns(c).SetDropDown(&dd);
      grid.Columns(c).SetFilterButton(true);
    }
    grid.Columns(ad).SetButton(true);
    dd.OnDropDownOpen = [this] {
      auto list = conn->Execute("SELECT DISTINCT [discipline_a] FROM clashes WHERE " + listWhere);
      list->SetSort("discipline_a");
      dd.ClearFields();
      dd.SetDataSource(list);
      dd.ReBind();
    };
    dd.OnDropDownClose = [this] {
      if (grid.Col() == ad && !grid.FilterActive()) grid.SetEditActive(false);
    };
  }
  ~EmptyListForm() override { grid.SetDataSource(nullptr); }
  std::string Stored(int clash) {
    auto r = conn->Execute("SELECT action_discipline FROM clashes WHERE clash_id = " + std::to_string(clash));
    const ado::Variant v = r->Value(size_t{0});
    return v.IsNull() ? "NULL" : v.ToText();
  }
  std::string listWhere;
  TDBGrid grid{*this, "grid"};
  TDBDropDown dd{*this, "dd"};
  ado::ConnectionPtr conn;
  ado::RecordsetPtr rs;
  int ad = 0, da = 0;
};

TEST(GridCellEditKeys, EnterInAnEmptyValueListClosesIt) {
  EmptyListForm f;
  f.Show(false, nullptr);
  f.activateWindow();
  Pump();
  QTableView* rows = f.grid.View();
  const std::string old = rows->model()->index(1, f.ad).data().toString().toStdString();
  for (bool fromFilter : {true, false}) {
    SCOPED_TRACE(fromFilter ? "filter cell" : "cell");
    if (fromFilter) {
      f.grid.FilterEditor(f.ad)->setFocus();
    } else {
      rows->setFocus();
      rows->setCurrentIndex(rows->model()->index(1, f.ad));
    }
    PressAtFocus(Qt::Key_F4, Qt::NoModifier, {}, &f);
    ASSERT_TRUE(f.dd.IsOpen());
    ASSERT_EQ(f.dd.View()->model()->rowCount(), 0);
    PressAtFocus(Qt::Key_Return, Qt::NoModifier, "\r", &f);
    Pump();
    EXPECT_FALSE(f.dd.IsOpen());
    EXPECT_EQ(f.grid.CellEditor(), nullptr);
    EXPECT_EQ(f.grid.Columns(f.ad).FilterText(), "");
    EXPECT_EQ(rows->model()->index(1, f.ad).data().toString().toStdString(), old);
  }
}

// A value list that holds no empty row, over an empty cell and an empty filter cell: closing it by F4
// or Alt+Up takes nothing the user did not type or go to (an empty text begins every value but names
// none of them), while a typed start is taken as Enter takes it.
TEST(ValueListWithoutAnEmptyRow, ClosingOverAnEmptyTextTakesNoValueAndATypedStartIsTaken) {
  EmptyListForm f("1 = 1");  // the four disciplines, no empty row
  f.Show(false, nullptr);
  f.activateWindow();
  Pump();
  QTableView* rows = f.grid.View();
  struct Case {
    const char* name;
    bool fromFilter;
    const char* typed;
    int key;
    Qt::KeyboardModifiers mods;
    const char* taken;  // "": nothing
  } cases[] = {
      {"cell, F4", false, "", Qt::Key_F4, Qt::NoModifier, ""},
      {"cell, s, F4", false, "s", Qt::Key_F4, Qt::NoModifier, "Structural"},
      {"filter cell, Alt+Up", true, "", Qt::Key_Up, Qt::AltModifier, ""},
      {"filter cell, s, Alt+Up", true, "s", Qt::Key_Up, Qt::AltModifier, "Structural"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.grid.TypeFilterText(f.da, "");
    if (c.fromFilter) {
      f.grid.FilterEditor(f.da)->setFocus();
    } else {
      rows->setFocus();
      rows->setCurrentIndex(rows->model()->index(row, f.ad));
    }
    PressAtFocus(Qt::Key_F4, Qt::NoModifier, {}, &f);
    Pump();
    ASSERT_TRUE(f.dd.IsOpen());
    ASSERT_GT(f.dd.View()->model()->rowCount(), 1);
    if (*c.typed) PressAtFocus(Qt::Key_S, Qt::NoModifier, c.typed, &f);
    PressAtFocus(c.key, c.mods, {}, &f);
    Pump();
    EXPECT_FALSE(f.dd.IsOpen());
    EXPECT_EQ(f.grid.Columns(f.da).FilterText(), c.fromFilter ? c.taken : "");
    const std::string cell = c.fromFilter || !*c.taken ? "" : c.taken;
    EXPECT_EQ(rows->model()->index(row, f.ad).data().toString().toStdString(), cell);
    EXPECT_EQ(f.Stored(row + 1), cell.empty() ? "NULL" : cell);
    ++row;
  }
}

}  // namespace
}  // namespace qm::ui
