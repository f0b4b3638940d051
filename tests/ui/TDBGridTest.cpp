/*
 * Drives a data grid and its drop-down value list over generated database tables, and checks the
 * outcome in the view's model, the recordset and the stored rows. Most tests start from a form
 * that writes the table, opens a recordset and shows itself; binding then gives the grid its
 * columns and rows. Moves, filters and sorts on the recordset show up in the view, while edits go
 * from the cell editor through the recordset into the table. Events are pumped after steps whose
 * effect may arrive through the event loop. The one-record test builds its own small table and
 * form instead.
 */
#include "platform/ui/TDBGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <string>
#include <vector>

#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"

namespace qm::ui {
namespace {

// A base class is constructed before the members of the derived one, so the application exists
// before GridForm's form and grids, which are widgets. A call in GridForm's constructor body would
// come too late.
struct AppFirst {
  AppFirst() { EnsureApplication(); }
};

// Several passes, so that events posted while handling earlier ones are handled too.
void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A form with the clash grid and its value list over a generated working table.
struct GridForm : AppFirst {
  // The recordset is opened here but not yet given to the grid: a test calls Bind before it uses
  // columns or rows.
  explicit GridForm(int rows) {
    std::string file = (qm::test::MakeScratchDir("grid") / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(file, rows);
    conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    rs = OpenClashes();
    form.resize(900, 500);
    grid.Move(0, 0, 13500, 7500);
    form.show();
    // Its controls take the focus once the window is active, as the user meets it.
    qm::test::ActivateWindow(form);
  }
  // A server-side keyset cursor, read in blocks. The cache size of 100 is also the factor in the
  // bound on held rows in the 100,000-row test, so the two change together.
  ado::RecordsetPtr OpenClashes() {
    auto r = std::make_shared<ado::Recordset>();
    r->SetCursorLocation(ado::adUseServer);
    r->Open("SELECT * FROM [clashes];", conn, ado::adOpenKeyset, ado::adLockOptimistic);
    r->SetCacheSize(100);
    return r;
  }
  // ReBind makes the columns from the recordset's fields, so settings on columns come after this
  // call.
  void Bind() {
    grid.SetDataSource(rs);
    grid.ReBind();
    Pump();
  }
  int ColOf(const std::string& name) { return grid.Columns(name).Index(); }
  // Runs its own query on the connection, so it shows what is stored and not what the grid or its
  // recordset holds. It gives the first field of the first row, or "" when there is no row.
  std::string Db(const std::string& sql) {
    auto r = conn->Execute(sql);
    return r->Eof() ? "" : r->Value(size_t{0}).ToText();
  }
  // Members are destroyed in reverse order, so the grid and the list go before the form they were
  // built on. Declared after it, they are never left for the form to delete as its children.
  Form form{"frmQuellmgr"};
  TDBGrid grid{form, "TDBGrid"};
  TDBDropDown dd{form, "TDBDropDown"};
  ado::ConnectionPtr conn;
  ado::RecordsetPtr rs;
};

// The events carry the character as text and 0 as key code, and go straight to the widget without
// the window system. Each is handled before the next is sent.
void Type(QWidget* w, const std::string& text) {
  for (char ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(ch)));
    QApplication::sendEvent(w, &press);
  }
}

// The point is in the widget's own coordinates, so for a header or a table view pass the viewport.
// The release reports no button as still held.
void Click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// Scrolling, filtering, sorting, selecting and editing are each followed by the same check that
// the rows held in memory stay under a fixed bound, whatever the size of the table.
TEST(TDBGridTest, AHundredThousandRowsStayWithinTheBlockCache) {
  GridForm f(100000);
  f.Bind();
  // Rows per block, as set in OpenClashes, times the number of blocks the recordset keeps.
  const size_t bound = 100 * ado::Recordset::kKeysetBlocks;
  QTableView* v = f.grid.View();
  EXPECT_EQ(v->model()->rowCount(), 100000);
  EXPECT_GT(f.grid.HeldRows(), 0u);
  EXPECT_LE(f.grid.HeldRows(), bound);
  EXPECT_EQ(v->model()->index(0, 0).data().toString(), "1");

  f.rs->MoveLast();
  v->scrollToBottom();
  Pump();
  // Recordset positions count from 1 and model rows from 0: record 100000 is row 99999.
  EXPECT_EQ(f.grid.CurrentBookmark(), f.rs->BookmarkAt(100000));
  EXPECT_EQ(v->currentIndex().row(), 99999);
  EXPECT_EQ(v->model()->index(99999, 0).data().toString(), "100000");
  EXPECT_LE(f.grid.HeldRows(), bound);
  f.rs->MoveFirst();
  v->scrollToTop();
  Pump();
  EXPECT_LE(f.grid.HeldRows(), bound);

  f.rs->SetFilter("status LIKE 'Unapproved'");
  Pump();
  EXPECT_EQ(v->model()->rowCount(), 80000);
  EXPECT_LE(f.grid.HeldRows(), bound);
  // The sort works on the filtered rows. Clash 99999 comes first and 99998 second, which the edit
  // below relies on.
  f.rs->SetSort("easting DESC");
  Pump();
  EXPECT_EQ(v->model()->index(0, 0).data().toString(), "99999");
  EXPECT_LE(f.grid.HeldRows(), bound);

  // Rows selected across blocks give their bookmarks in selection order.
  std::vector<Bookmark> marks = {f.rs->BookmarkAt(79990), f.rs->BookmarkAt(3), f.rs->BookmarkAt(40000)};
  // Positions 79990, 3 and 40000 are far apart and not in row order. Two are added through the
  // grid and the third through the view's selection model, as row 39999; the list must come back
  // in the order of selecting.
  f.grid.SelBookmarksAdd(marks[0]);
  f.grid.SelBookmarksAdd(marks[1]);
  v->selectionModel()->select(v->model()->index(39999, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(f.grid.SelBookmarks(), marks);
  EXPECT_TRUE(v->selectionModel()->isRowSelected(79989, {}));
  EXPECT_LE(f.grid.HeldRows(), bound);

  // An edit of the unlocked cell writes its row and fires AfterColUpdate.
  const int ad = f.ColOf("action_discipline");
  for (int c = 0; c < f.grid.ColumnCount(); ++c) f.grid.Columns(c).SetLocked(c != ad);
  std::vector<int> updated;
  f.grid.OnAfterColUpdate = [&](int col) { updated.push_back(col); };
  // Making a cell current also moves the recordset, so its clash_id is that of row 1: 99998.
  v->setCurrentIndex(v->model()->index(1, ad));
  const auto id = f.rs->Value("clash_id").ToText();
  EXPECT_EQ(id, "99998");
  f.grid.SetEditActive(true);
  ASSERT_NE(f.grid.CellEditor(), nullptr);
  f.grid.CellEditor()->setText("Piping");
  // Ending the edit commits the text. The event, the stored value and the model are checked
  // without pumping, so all of it has happened when the call returns.
  f.grid.SetEditActive(false);
  EXPECT_EQ(updated, std::vector<int>{ad});
  EXPECT_EQ(f.Db("SELECT action_discipline FROM clashes WHERE clash_id = " + id), "Piping");
  EXPECT_EQ(v->model()->index(1, ad).data().toString(), "Piping");
  // A locked cell opens no editor.
  v->setCurrentIndex(v->model()->index(1, f.ColOf("status")));
  f.grid.SetEditActive(true);
  EXPECT_EQ(f.grid.CellEditor(), nullptr);
  EXPECT_LE(f.grid.HeldRows(), bound);
}

// Checks column settings, the styles asked for cell by cell, and what detaching and rebinding do
// to rows and columns.
TEST(TDBGridTest, ColumnsFromFieldsWithTheirSettingsAndStyles) {
  GridForm f(30);
  f.Bind();
  EXPECT_EQ(f.grid.TypeName(), "TDBGrid");
  EXPECT_EQ(f.dd.TypeName(), "TDBDropDown");
  ASSERT_EQ(f.grid.ColumnCount(), 27);
  EXPECT_EQ(f.grid.Columns(2).Caption(), "status");
  EXPECT_EQ(f.grid.Columns(2).DataField(), "status");
  TDBColumn& da = f.grid.Columns("discipline_a");
  // The order is only the place on screen; the index stays. With discipline_a moved to the front,
  // column 0 is still Columns(0) but stands at place 1.
  da.SetOrder(0);
  EXPECT_EQ(da.Order(), 0);
  EXPECT_EQ(f.grid.Columns(0).Order(), 1);
  da.SetWidth(1500);
  EXPECT_DOUBLE_EQ(da.Width(), 1500);
  // The filter cell disappears along with its column.
  f.grid.Columns(1).SetVisible(false);
  EXPECT_FALSE(f.grid.Columns(1).Visible());
  EXPECT_FALSE(f.grid.FilterEditor(1)->isVisible());

  std::vector<std::string> asked;
  // Called when the model is asked for a cell of a column with SetFetchStyle on. Each such cell
  // turns bold, but only "Equipment" gets a colour, so the cell below it has no foreground value.
  f.grid.OnFetchCellStyle = [&](int col, Bookmark, const std::string& text, CellStyle& st) {
    asked.push_back(std::to_string(col) + ":" + text);
    if (text == "Equipment") st.foreColor = 16711680;
    st.bold = true;
  };
  da.SetFetchStyle(true);
  QAbstractItemModel* m = f.grid.View()->model();
  QModelIndex equipment = m->index(0, da.Index());  // row 1: 1 % 4 = 1
  EXPECT_EQ(equipment.data().toString(), "Equipment");
  // Red is the lowest byte of a colour number: 16711680 is 255 * 65536, which is pure blue.
  EXPECT_EQ(equipment.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
  EXPECT_TRUE(equipment.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(m->index(1, da.Index()).data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(m->index(0, 2).data(Qt::FontRole).isValid());  // no style asked for other columns
  // Only the first request is checked, since how often a view asks for a cell is not fixed.
  EXPECT_EQ(asked.front(), std::to_string(da.Index()) + ":Equipment");
  // Bold set on the column itself works without fetching styles.
  f.grid.Columns("model_structure").SetFontBold(true);
  EXPECT_TRUE(m->index(0, f.ColOf("model_structure")).data(Qt::FontRole).value<QFont>().bold());

  f.grid.SetCaption("Total: 30 clashes");
  EXPECT_EQ(f.grid.Caption(), "Total: 30 clashes");
  f.grid.SetGroupByCaption("Drag a column header here to group by that column");
  EXPECT_EQ(f.grid.GroupByCaption(), "Drag a column header here to group by that column");

  // Detached: no rows and no reads until ReBind; ClearFields drops the columns.
  f.grid.Detach();
  EXPECT_EQ(m->rowCount(), 0);
  // A requery while detached must not bring the rows back; only ReBind does.
  f.rs->Requery();
  EXPECT_EQ(m->rowCount(), 0);
  f.grid.ReBind();
  EXPECT_EQ(m->rowCount(), 30);
  f.grid.ClearFields();
  EXPECT_EQ(f.grid.ColumnCount(), 0);
  f.grid.ReBind();
  EXPECT_EQ(f.grid.ColumnCount(), 27);
}

// The handlers write one shared log, so the final comparison checks the order across different
// events as well as their arguments.
TEST(TDBGridTest, EventsOfTheFilterBarHeadersAndGroupingAreaInOrder) {
  GridForm f(30);
  f.Bind();
  std::vector<std::string> log;
  // The captions of the grouped columns in grouping order, joined with commas.
  auto groups = [&] {
    std::string s;
    for (int c : f.grid.GroupColumns()) s += (s.empty() ? "" : ",") + f.grid.Columns(c).Caption();
    return s;
  };
  // The handler finds the filtered column through Col(), so the grid must have set it before
  // raising the event. Typing "Pi" raises the event twice, with "P" and then "Pi".
  f.grid.OnFilterChange = [&] {
    log.push_back("FilterChange " + std::to_string(f.grid.Col()) + " " + f.grid.Columns(f.grid.Col()).FilterText());
  };
  f.grid.OnHeadClick = [&](int col) { log.push_back("HeadClick " + f.grid.Columns(col).Caption()); };
  f.grid.OnGroupColChange = [&] { log.push_back("GroupColChange [" + groups() + "]"); };

  // A filter cell with the focus counts as an active edit too, so both flags are expected.
  f.grid.FilterEditor(10)->setFocus();
  Type(f.grid.FilterEditor(10), "Pi");
  EXPECT_TRUE(f.grid.FilterActive());
  EXPECT_TRUE(f.grid.EditActive());
  f.grid.Columns(2).SetFilterText("Unapproved");  // from code: no event
  QHeaderView* h = f.grid.View()->horizontalHeader();
  // Five pixels inside the left edge of the section for column 2, in viewport coordinates.
  Click(h->viewport(), QPoint(h->sectionViewportPosition(2) + 5, 5));
  // The second argument is the place among the groups: discipline_a goes in at 0, then status at 0
  // pushes it to 1, which gives [status,discipline_a].
  f.grid.GroupColumnIn(10, 0);
  f.grid.GroupColumnIn(2, 0);
  Pump();
  // The header at grouping place 0, now status. A click on it raises the same HeadClick as the
  // column's own header.
  auto* first = f.grid.findChild<QPushButton*>("group_0");
  ASSERT_NE(first, nullptr);
  first->click();  // a header inside the grouping area
  // Status moves behind discipline_a. Taking out place 0 twice then removes discipline_a first and
  // status after it.
  f.grid.GroupColumnMove(0, 1);
  f.grid.GroupColumnOut(0);
  f.grid.GroupColumnOut(0);
  EXPECT_EQ(log, (std::vector<std::string>{"FilterChange 10 P", "FilterChange 10 Pi", "HeadClick status",
                                           "GroupColChange [discipline_a]", "GroupColChange [status,discipline_a]",
                                           "HeadClick status", "GroupColChange [discipline_a,status]",
                                           "GroupColChange [status]", "GroupColChange []"}));
  EXPECT_EQ(f.grid.Columns(2).FilterText(), "Unapproved");
  EXPECT_EQ(f.grid.FilterEditor(2)->text().toStdString(), "Unapproved");
}

// One value list serves all columns, opened first from a filter cell and then from a cell being
// edited; the log shows where the two paths differ.
TEST(TDBGridTest, ValueListFromTheFilterCellAndTheCellEditor) {
  GridForm f(30);
  f.Bind();
  const int da = f.ColOf("discipline_a"), ad = f.ColOf("action_discipline");
  for (int c = 0; c < f.grid.ColumnCount(); ++c) {
    f.grid.Columns(c).SetLocked(c != ad);
    f.grid.Columns(c).SetDropDown(&f.dd);
    f.grid.Columns(c).SetFilterButton(true);
  }
  f.grid.Columns(ad).SetButton(true);
  std::vector<std::string> log;
  // The list is filled afresh at each opening. The old columns are cleared first so that ReBind
  // makes them from the new recordset. FilterActive tells which kind of cell opened it.
  f.dd.OnDropDownOpen = [&] {
    log.push_back(std::string("open ") + (f.grid.FilterActive() ? "filter" : "cell"));
    auto list = f.conn->Execute("SELECT DISTINCT discipline_a FROM clashes");
    list->SetSort("discipline_a");
    f.dd.ClearFields();
    f.dd.SetDataSource(list);
    f.dd.ReBind();
  };
  f.dd.OnDropDownClose = [&] {
    log.push_back("close");
    // For a cell, closing the list ends the edit and so commits the chosen value. For a filter
    // cell there is nothing to commit, and the condition skips it.
    if (f.grid.Col() == ad && !f.grid.FilterActive()) f.grid.SetEditActive(false);
  };
  f.dd.OnFetchCellStyle = [&](int, Bookmark, const std::string& text, CellStyle& st) {
    // 49152 is 192 * 256, so green is 192 and the other parts are 0.
    if (text == "Piping") st.foreColor = 49152;
  };
  f.grid.OnFilterChange = [&] { log.push_back("FilterChange " + f.grid.Columns(f.grid.Col()).FilterText()); };
  f.grid.OnAfterColUpdate = [&](int col) { log.push_back("AfterColUpdate " + f.grid.Columns(col).Caption()); };

  ASSERT_NE(f.grid.FilterDropButton(da), nullptr);
  f.grid.FilterDropButton(da)->click();
  Pump();
  EXPECT_TRUE(f.dd.IsOpen());
  EXPECT_GT(f.dd.width(), 0);
  QAbstractItemModel* m = f.dd.View()->model();
  ASSERT_EQ(m->rowCount(), 4);
  // A short list shows every value whole: no scroll bar, nothing cut.
  EXPECT_FALSE(f.dd.View()->verticalScrollBar()->isVisible());
  EXPECT_FALSE(f.dd.View()->horizontalScrollBar()->isVisible());
  EXPECT_EQ(m->index(2, 0).data().toString(), "Piping");
  // Set only now, because the opening handler rebuilt the list's columns.
  f.dd.Columns(0).SetFetchStyle(true);
  EXPECT_EQ(m->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 192, 0));
  // Choose counts from 1 and the model from 0: Choose(2) takes model row 1, while "Piping" above
  // is row 2.
  f.dd.Choose(2);  // Equipment
  EXPECT_FALSE(f.dd.IsOpen());
  EXPECT_EQ(f.grid.Columns(da).FilterText(), "Equipment");

  // From a cell: the chosen value goes into the editor and the close commits it.
  f.grid.View()->setCurrentIndex(f.grid.View()->model()->index(4, ad));
  f.grid.SetEditActive(true);
  f.grid.OpenDropDown(ad, false);
  f.dd.Choose(4);  // Structural
  EXPECT_EQ(f.Db("SELECT action_discipline FROM clashes WHERE clash_id = 5"), "Structural");
  // The filter text changes before the list closes. In the cell the close comes first, because its
  // handler is what ends the edit and raises AfterColUpdate.
  EXPECT_EQ(log, (std::vector<std::string>{"open filter", "FilterChange Equipment", "close", "open cell", "close",
                                           "AfterColUpdate action_discipline"}));
}

// Both grids show one recordset, so current record and filter are common, while column order and
// selected bookmarks belong to each grid.
TEST(TDBGridTest, TwoGridsShareTheCurrentRecordButNotTheirSelections) {
  GridForm f(300);
  f.Bind();
  TDBGrid second{f.form, "TDBGrid2"};
  second.SetDataSource(f.rs);
  second.ReBind();
  second.Columns(0).SetOrder(3);
  int firstMoves = 0, secondMoves = 0;
  f.grid.OnRowColChange = [&] { ++firstMoves; };
  second.OnRowColChange = [&] { ++secondMoves; };
  // One move in the first grid raises exactly one event in each: the second follows the recordset
  // without sending the move back.
  f.grid.View()->setCurrentIndex(f.grid.View()->model()->index(150, 0));
  EXPECT_EQ(firstMoves, 1);
  EXPECT_EQ(secondMoves, 1);
  EXPECT_EQ(f.rs->Value("clash_id").ToLong(), 151);
  EXPECT_EQ(second.View()->currentIndex().row(), 150);
  EXPECT_EQ(second.CurrentBookmark(), f.grid.CurrentBookmark());
  // Making a cell current can select its row, so the selection is emptied before the one bookmark
  // is added.
  f.grid.SelBookmarksClear();
  f.grid.SelBookmarksAdd(f.rs->BookmarkAt(7));
  EXPECT_TRUE(second.SelBookmarks().empty());
  EXPECT_EQ(f.grid.Columns(0).Order(), 0);
  // Drops clashes 1 to 100 and leaves 200. The bookmarked clash 7 is among the dropped, yet stays
  // selected.
  f.rs->SetFilter("clash_id > 100");
  Pump();
  EXPECT_EQ(second.View()->model()->rowCount(), 200);
  EXPECT_EQ(f.grid.View()->model()->rowCount(), 200);
  EXPECT_EQ(f.grid.SelBookmarks().size(), 1u);  // bookmarks outlive the filter
}

// An edit the database refuses must reach OnError, raise no AfterColUpdate and leave the old value
// in the table, the model and the recordset.
TEST(TDBGridTest, ARefusedEditLeavesRowGridAndTableAsTheyWere) {
  GridForm f(30);
  f.Bind();
  const int e = f.ColOf("easting");
  for (int c = 0; c < f.grid.ColumnCount(); ++c) f.grid.Columns(c).SetLocked(c != e && c != f.ColOf("review_comment"));
  f.grid.Columns("review_comment").SetConvertEmptyCell(true);
  std::vector<std::string> log;
  f.grid.OnAfterColUpdate = [&](int col) { log.push_back("AfterColUpdate " + std::to_string(col)); };
  f.grid.OnError = [&](const Error& err) { log.push_back("Error " + std::to_string(err.Number())); };
  f.grid.View()->setCurrentIndex(f.grid.View()->model()->index(4, e));
  f.grid.SetEditActive(true);
  // Not a number, so the numeric easting column cannot take it; 2.5 has to remain.
  f.grid.CellEditor()->setText("far");
  f.grid.SetEditActive(false);
  EXPECT_EQ(log, std::vector<std::string>{"Error -2147217887"});
  EXPECT_EQ(f.Db("SELECT easting FROM clashes WHERE clash_id = 5"), "2.5");
  EXPECT_EQ(f.grid.View()->model()->index(4, e).data().toString(), "2.5");
  EXPECT_FALSE(f.rs->EditPending());
  // An edit from code throws to the caller, while the refused edit in the cell editor went to
  // OnError.
  EXPECT_THROW(f.grid.SetCellText(5, 2, "Approved"), Error);  // a locked column
  // An emptied cell of a column that converts empty cells is stored as NULL.
  f.grid.SetCellText(5, f.ColOf("review_comment"), "");
  // Counting with IS NULL tells a stored NULL from an empty string, which reading the value as
  // text might not.
  EXPECT_EQ(f.Db("SELECT COUNT(*) FROM clashes WHERE clash_id = 5 AND review_comment IS NULL"), "1");
  EXPECT_EQ(log.back(), "AfterColUpdate " + std::to_string(f.ColOf("review_comment")));
}

// The inverted view turns one record on its side: each field is a model row and the record is the
// single column. Grid columns are still addressed by field, so Columns(c) is shown at model index
// (c, 0).
TEST(TDBGridTest, OneRecordViewShowsFieldsAsRowsWithCheckBoxesAndCancellableUpdates) {
  EnsureApplication();
  std::string file = (qm::test::MakeScratchDir("inv") / "p.mdb").string();
  ado::Catalog cat;
  cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
  auto conn = cat.ActiveConnection();
  conn->Execute("CREATE TABLE p (name TEXT(20), r0 YESNO, r1 YESNO, r2 YESNO)");
  conn->Execute("INSERT INTO p VALUES ('jdoe', TRUE, FALSE, TRUE)");
  conn->Execute("INSERT INTO p VALUES ('amy', FALSE, FALSE, FALSE)");
  auto rs = std::make_shared<ado::Recordset>();
  rs->SetCursorLocation(ado::adUseClient);
  // The aliases become the captions, here in the vertical header.
  rs->Open("SELECT r0 AS [All], r1 AS [One], r2 AS [Two] FROM p WHERE name = 'jdoe'", conn, ado::adOpenStatic,
           ado::adLockOptimistic);
  Form form{"frmProbe"};
  TDBGrid grid{form, "TDBGrid2"};
  grid.Move(0, 0, 6000, 4000);
  form.resize(500, 400);
  form.show();
  grid.SetFilterBar(false);
  grid.SetDataView(kDataViewInverted);
  grid.SetDataSource(rs);
  grid.ReBind();
  Pump();
  QAbstractItemModel* m = grid.View()->model();
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->columnCount(), 1);
  EXPECT_EQ(m->headerData(1, Qt::Vertical).toString(), "One");
  EXPECT_FALSE(grid.findChild<QWidget*>("groupArea")->isVisible());
  // Before SetCheckBox the value appears as text; afterwards it is read through the check state
  // role.
  EXPECT_EQ(m->index(2, 0).data().toString(), "True");
  for (int c = 0; c < 3; ++c) {
    grid.Columns(c).SetCheckBox(true);
    grid.Columns(c).SetWidth(300);
  }
  // Changes only what the grid shows: the box is cleared while the recordset's field stays true.
  grid.Columns(0).SetValue(false);  // shown, not stored
  EXPECT_EQ(m->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(m->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(rs->Fields(size_t{0}).Value().ToBool());
  EXPECT_EQ(grid.Columns(1).Width(), 300);
  grid.Columns(1).SetVisible(false);
  // Hiding a column hides a row here, because fields run downwards.
  EXPECT_TRUE(grid.View()->verticalHeader()->isSectionHidden(1));
  grid.Columns(1).SetVisible(true);

  // Before the change is kept: the old value as argument, the new one in the column.
  std::vector<std::string> log;
  bool refuse = false;
  // The column already holds the new value when this runs, and the old one comes as the argument.
  // Setting cancel puts the old value back and suppresses AfterColUpdate.
  grid.OnBeforeColUpdate = [&](int col, const ado::Variant& old, bool& cancel) {
    log.push_back("Before " + std::to_string(col) + " old " + std::to_string(old.ToBool()) + " new " +
                  std::to_string(grid.Columns(col).Value().ToBool()));
    cancel = refuse;
  };
  grid.OnAfterColUpdate = [&](int col) { log.push_back("After " + std::to_string(col)); };
  grid.ClickCheckBox(1);
  EXPECT_EQ(m->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  refuse = true;
  // Column 2 starts true, so the attempt logs "old 1 new 0" and the box stays ticked.
  grid.ClickCheckBox(2);
  EXPECT_EQ(m->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);  // cancelled: as it was
  EXPECT_TRUE(grid.Columns(2).Value().ToBool());
  EXPECT_EQ(log, (std::vector<std::string>{"Before 1 old 0 new 1", "After 1", "Before 2 old 1 new 0"}));
  // A click on the box itself goes the same way.
  refuse = false;
  log.clear();
  QRect r = grid.View()->visualRect(m->index(1, 0));
  Click(grid.View()->viewport(), r.center());
  Pump();
  EXPECT_FALSE(log.empty());
  // Without updates nothing toggles.
  grid.SetAllowUpdate(false);
  log.clear();
  // With updates off not even the Before event is raised.
  grid.ClickCheckBox(0);
  EXPECT_TRUE(log.empty());
  // The database was never written by the grid.
  EXPECT_EQ(conn->Execute("SELECT r1 FROM p WHERE name = 'jdoe'")->Value(size_t{0}).ToLong(), 0);

  // Back to rows: one row per record again, one row selectable at a time.
  grid.SetDataView(kDataViewNormal);
  grid.SetMultiSelect(false);
  EXPECT_EQ(m->rowCount(), 1);
  EXPECT_EQ(m->columnCount(), 3);
  EXPECT_EQ(grid.View()->selectionMode(), QAbstractItemView::SingleSelection);
}

}  // namespace
}  // namespace qm::ui
