// A value list that holds no empty row, over an empty cell and an empty filter cell: closing it by F4
// or Alt+Up takes nothing the user did not type or go to (an empty text begins every value but names
// none of them), while a typed start is taken as Enter takes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <memory>
#include <string>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Application.h"
#include "platform/ui/TDBGrid.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"

namespace qm::ui {
namespace {

struct AppReady {
  AppReady() { EnsureApplication(); }
};

// The generated clashes, action_discipline (empty in every row) editable through a list of the
// discipline_a values, which has no empty row.
struct DisciplineListForm : AppReady, Form {
  DisciplineListForm() : Form("frmDisciplineList") {
    const std::string file = (qm::test::MakeScratchDir("nonemptylist") / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(file, 8);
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
      grid.Columns(c).SetDropDown(&list);
      grid.Columns(c).SetFilterButton(true);
    }
    grid.Columns(ad).SetButton(true);
    list.OnDropDownOpen = [this] {
      auto values = conn->Execute("SELECT DISTINCT [discipline_a] FROM clashes");
      values->SetSort("discipline_a");
      list.ClearFields();
      list.SetDataSource(values);
      list.ReBind();
    };
    list.OnDropDownClose = [this] {
      if (grid.Col() == ad && !grid.FilterActive()) grid.SetEditActive(false);
    };
  }
  ~DisciplineListForm() override { grid.SetDataSource(nullptr); }
  std::string Stored(int clash) {
    auto r = conn->Execute("SELECT action_discipline FROM clashes WHERE clash_id = " + std::to_string(clash));
    const ado::Variant v = r->Value(size_t{0});
    return v.IsNull() ? "NULL" : v.ToText();
  }
  TDBGrid grid{*this, "grid"};
  TDBDropDown list{*this, "list"};
  ado::ConnectionPtr conn;
  ado::RecordsetPtr rs;
  int ad = 0, da = 0;
};

void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(ValueListWithoutAnEmptyRow, ClosingOverAnEmptyTextTakesNoValueAndATypedStartIsTaken) {
  DisciplineListForm f;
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
    qm::test::PressAtFocus(Qt::Key_F4, Qt::NoModifier, {}, &f);
    Pump();
    ASSERT_TRUE(f.list.IsOpen());
    ASSERT_GT(f.list.View()->model()->rowCount(), 1);
    if (*c.typed) qm::test::PressAtFocus(Qt::Key_S, Qt::NoModifier, c.typed, &f);
    qm::test::PressAtFocus(c.key, c.mods, {}, &f);
    Pump();
    EXPECT_FALSE(f.list.IsOpen());
    EXPECT_EQ(f.grid.Columns(f.da).FilterText(), c.fromFilter ? c.taken : "");
    const std::string cell = c.fromFilter || !*c.taken ? "" : c.taken;
    EXPECT_EQ(rows->model()->index(row, f.ad).data().toString().toStdString(), cell);
    EXPECT_EQ(f.Stored(row + 1), cell.empty() ? "NULL" : cell);
    ++row;
  }
}

}  // namespace
}  // namespace qm::ui
