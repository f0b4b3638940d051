// Enter in an empty value list of the grid closes it, from a filter cell and from a cell's editor:
// there is nothing to choose, and the cell keeps what it had.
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

using qm::test::PressAtFocus;

void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct AppFirst {
  AppFirst() { EnsureApplication(); }
};

// A grid over a generated working table whose value list finds no values.
struct EmptyListForm : AppFirst, Form {
  EmptyListForm() : Form("frmEmptyList") {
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
    for (int c = 0; c < grid.ColumnCount(); ++c) {
      grid.Columns(c).SetLocked(c != ad);
      grid.Columns(c).SetDropDown(&dd);
      grid.Columns(c).SetFilterButton(true);
    }
    grid.Columns(ad).SetButton(true);
    dd.OnDropDownOpen = [this] {
      auto list = conn->Execute("SELECT DISTINCT [action_discipline] FROM clashes WHERE clash_id < 0");
      dd.ClearFields();
      dd.SetDataSource(list);
      dd.ReBind();
    };
    dd.OnDropDownClose = [this] {
      if (grid.Col() == ad && !grid.FilterActive()) grid.SetEditActive(false);
    };
  }
  ~EmptyListForm() override { grid.SetDataSource(nullptr); }
  TDBGrid grid{*this, "grid"};
  TDBDropDown dd{*this, "dd"};
  ado::ConnectionPtr conn;
  ado::RecordsetPtr rs;
  int ad = 0;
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

}  // namespace
}  // namespace qm::ui
