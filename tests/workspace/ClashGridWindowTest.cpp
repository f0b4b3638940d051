/*
 * Drives the main window over a scratch database and checks what the user sees: rows, caption,
 * filter bar, sort, selection, widths and value lists. The fixture builds the table, points the
 * grid's store calls at it and shows the window; tests then bind the grid with ShowClashesInGrid
 * and act through clicks, keys, menu commands and the toolbar. The working connection, the clash
 * recordset, the store calls and the read-only and modified flags are global, so TearDown closes
 * or resets them once the window is gone. Derived fixtures add a larger table or a screen with a
 * window manager.
 */
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <filesystem>

#include "clashstore/StatusUpdate.h"
#include "clashstore/modDBBase.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/ui/CommonDialog.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/ClashTable.h"
#include "tests/support/GridGestures.h"
#include "tests/support/SettledFrames.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/workspace/TableGridStore.h"
#include "workspace/ClashGrid.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmQuellmgr.h"

using namespace qm;

namespace {

// The main window over a working database of 40 clashes (or rows_), with the clash store's grid
// queries answered from it.
class ClashGridWindowTest : public qm::test::ShellFixture {
 protected:
  // The order counts: the table and the answers to the grid's queries must be in place before the
  // window is made and shown.
  void SetUp() override {
    ShellFixture::SetUp();
    SetUserIniFile("");
    // With the automatic filter and its prompt off, a new binding shows the full table. Tests of
    // that filter switch it on themselves.
    Option("SetAutoFilter", "0");
    Option("ShowFilterDialog", "0");
    const std::string file = (qm::test::MakeScratchDir("work") / "work.mdb").string();
    // rows_ is read here, so a derived fixture has to set it in its constructor.
    qm::test::WriteGeneratedClashTable(file, rows_);
    GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    // Just two names are stored, so the edit list of action_discipline holds these and the empty
    // entry.
    Sql("CREATE TABLE pdtable_111 (discipline_name TEXT(255))");
    Sql("INSERT INTO pdtable_111 VALUES ('Piping')");
    Sql("INSERT INTO pdtable_111 VALUES ('Equipment')");
    test::AnswerGridQueriesFromTheWorkingTable();
    // Value lists take their time from the clock member, so a test moves on by a second with clock
    // += 1 and need not wait.
    gValueListClock = [this] { return clock; };
    savedStatus = gSetClashStatus;
    SetReadOnlyMode(false);
    SetClashDataModified(false);
    win = std::make_unique<frmQuellmgr>();
    win->resize(900, 600);
    win->show();
  }
  // Taken down from the user to the used: the window with its grid, then the recordset, then the
  // connection.
  void TearDown() override {
    win.reset();
    // A test that ended with FreeGrid has already left the recordset null.
    if (ClashRecordset()) ClashRecordset()->Close();
    ClashRecordset().reset();
    WorkingMDBConn()->Close();
    // Undoes both the working-table answers and a single call that a test replaced, such as
    // GetClashCount.
    gGridStore = savedStore;
    gSetClashStatus = savedStatus;
    // A counting observer refers to a local counter, so none may stay set beyond its test.
    ado::SetStatementObserver({});
    SetReadOnlyMode(false);
    SetClashDataModified(false);
    ShellFixture::TearDown();
  }
  static void Sql(const std::string& sql) { WorkingMDBConn()->Execute(sql); }
  static int32_t Count(const std::string& sql) {
    // For queries that give a single number: reads the first field of the first row.
    return static_cast<int32_t>(WorkingMDBConn()->Execute(sql)->Value(size_t{0}).ToDouble());
  }
  // Options go to the user's ini file, while Config and SetConfig below work on the configuration
  // ini file.
  static void Option(const char* key, const char* value) { WriteIniValue(GetUserIniFile(), "AutoFilter", key, value); }
  static std::string Config(const char* section, const std::string& key) {
    return GetIniValue(GetConfigIniFile(), section, key, "<none>", true);
  }
  static void SetConfig(const char* section, const std::string& key, const std::string& value) {
    WriteIniValue(GetConfigIniFile(), section, key, value);
  }
  // Gives the column's index, which follows the fields and stays the same when the column is shown
  // at another place.
  int Col(const std::string& name) const { return Grid().Columns(name).Index(); }

  ui::TDBGrid& Grid() const { return win->TDBGrid; }
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    test::ClickGridRow(Grid(), row, modifiers);
  }
  void CtrlA() { test::PressCtrlA(Grid()); }
  void ClickHeaderOf(const std::string& name) { test::ClickGridHeader(Grid(), Col(name)); }
  // The clash ids of the selected rows, in selection order.
  std::vector<std::string> SelectedIds() {
    // Goes through the grid's bookmarks, so the order is that of the clicks and not that on the
    // screen.
    std::vector<std::string> ids;
    for (ui::Bookmark b : Grid().SelBookmarks()) ids.push_back(Grid().Columns("clash_id").CellText(b));
    return ids;
  }
  // The clash ids of the rows the grid shows selected, top to bottom.
  std::vector<std::string> HighlightedIds() {
    std::vector<std::string> ids;
    // Asks row by row what is shown as selected, independently of SelBookmarks. Model rows count
    // from 0 and RowSelected from 1, hence the r + 1.
    for (int r = 0; r < Grid().View()->model()->rowCount(); ++r)
      if (Grid().RowSelected(r + 1))
        ids.push_back(Grid().View()->model()->index(r, Col("clash_id")).data().toString().toStdString());
    return ids;
  }
  // The status front end straight to the store, as the approval commands call it.
  void UseStatusStore() {
    // Notes the filter of each call and then does the real update, so a test can check both the
    // text sent and the rows changed. TearDown puts the former call back.
    gSetClashStatus = [this](const std::string& filter, int32_t action, int32_t& count, bool, bool) {
      statusFilters.push_back(filter);
      SetClashStatusA(filter, "by test", action, 1, count);
      return true;
    };
  }

  // The number of generated clashes; SetUp reads it once.
  int rows_ = 40;
  // The filters given to the status call, in call order; filled only after UseStatusStore.
  std::vector<std::string> statusFilters;
  std::unique_ptr<frmQuellmgr> win;
  int64_t clock = 1000;
  // Initialised while the fixture is constructed, so it holds the calls as they were before SetUp
  // replaced them.
  GridStoreCalls savedStore = gGridStore;
  SetClashStatusCall savedStatus;
};

// The caption of the full table. A test adds the "; Filtered: ..." part when a filter changes the
// counts.
const std::string kAll = "Total: 40 clashes (approved: 8; unapproved: 32)";

}  // namespace

TEST_F(ClashGridWindowTest, BindingSetsUpEveryColumnAndRestoresTheStoredLayout) {
  SetConfig("ColumnsOrder", "area_a", "0");
  // With 27 columns the highest order is 26, so this value is passed over like the "x" of the next
  // line.
  SetConfig("ColumnsOrder", "clash_id", "27");  // out of range
  SetConfig("ColumnsOrder", "type", "x");
  SetConfig("ColumnsFilter", "discipline_a", "Piping");
  // A stored status filter is ignored: the cell is expected empty below, and the recordset filters
  // by discipline alone.
  SetConfig("ColumnsFilter", "status", "Approved");
  win->ShowClashesInGrid();
  ASSERT_EQ(Grid().ColumnCount(), 27);
  // area_a is shown first by its stored order 0, yet index 0 is still clash_id: the index and the
  // place on the screen are separate.
  EXPECT_EQ(Grid().Columns(0).DataField(), "clash_id");
  EXPECT_EQ(Grid().GroupByCaption(), kGroupByHint);
  for (int i = 0; i < Grid().ColumnCount(); ++i) {
    ui::TDBColumn& c = Grid().Columns(i);
    SCOPED_TRACE(c.DataField());
    EXPECT_EQ(c.Locked(), c.DataField() != "action_discipline");
    // The one column without a list is also the one whose filter texts are refused as not
    // available.
    EXPECT_EQ(c.DropDown() != nullptr, c.DataField() != "recent_review_date");
    EXPECT_TRUE(c.ConvertEmptyCell());
  }
  EXPECT_TRUE(Grid().Columns("discipline_structure").FontBold());
  EXPECT_FALSE(Grid().Columns("discipline_structure").FetchStyle());
  EXPECT_TRUE(Grid().Columns("discipline_b").FetchStyle());
  EXPECT_TRUE(Grid().Columns("action_discipline").AutoDropDown());
  EXPECT_EQ(Grid().Columns("area_a").Order(), 0);
  EXPECT_EQ(Grid().Columns("discipline_a").FilterText(), "Piping");
  EXPECT_EQ(Grid().Columns("status").FilterText(), "");
  EXPECT_EQ(ClashRecordset()->Filter(), "discipline_a LIKE 'Piping'");
  EXPECT_EQ(Grid().Caption(), kAll + "; Filtered: 10 clashes (approved: 2; unapproved: 8)");

  ui::CellStyle style;
  // Calls the grid's style handler directly. Bold does not depend on the text; the colour does,
  // and "piping" in lower case gets none.
  Grid().OnFetchCellStyle(Col("discipline_b"), 0, "Equipment", style);
  EXPECT_EQ(style.foreColor, 16711680);
  EXPECT_TRUE(style.bold);
  // Cleared so that the bold of the first call cannot pass for the result of the second.
  style = {};
  Grid().OnFetchCellStyle(Col("discipline_b"), 0, "piping", style);
  EXPECT_EQ(style.foreColor, -1);
  EXPECT_TRUE(style.bold);

  // Read-only mode reaches the columns with the next binding, so the grid is bound again. The list
  // stays on the locked column.
  SetReadOnlyMode(true);
  win->ShowClashesInGrid();
  EXPECT_TRUE(Grid().Columns("action_discipline").Locked());
  EXPECT_NE(Grid().Columns("action_discipline").DropDown(), nullptr);
}

TEST_F(ClashGridWindowTest, CountCaptionForAnEmptyTableAndWithoutFilter) {
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().Caption(), kAll);
  Sql("DELETE FROM clashes");
  win->ShowClashesInGrid();
  // The columns come from the recordset's fields, so they are there without a single row.
  EXPECT_EQ(Grid().ColumnCount(), 27);
  EXPECT_EQ(Grid().Caption(), "Total: 0 clashes (approved: 0; unapproved: 0)");
  // A failing count must not reach the caller; the caption is emptied instead of keeping old
  // numbers.
  gGridStore.GetClashCount = []() -> int32_t { throw Error(5, "", "x"); };
  win->UpdateClashCounts();
  EXPECT_EQ(Grid().Caption(), "");
}

TEST_F(ClashGridWindowTest, ReloadReturnsToTheCurrentClashWhenItStillPasses) {
  win->ShowClashesInGrid();
  ClashRecordset()->Find("clash_id = 17");
  // The reload builds the grid anew, and the current clash has to be found again in the new
  // recordset.
  win->LoadSetting4INI();
  EXPECT_EQ(ClashRecordset()->Value("clash_id").ToText(), "17");
  // With a stored filter that clash 16 passes, the reload ends on it too.
  SetConfig("ColumnsFilter", "discipline_a", "Piping");
  // Find searches forward from the current row. From clash 17 it would not reach 16, so the search
  // starts at the first row.
  ClashRecordset()->MoveFirst();
  ClashRecordset()->Find("clash_id = 16");
  win->LoadSetting4INI();
  EXPECT_EQ(ClashRecordset()->Filter(), "discipline_a LIKE 'Piping'");
  EXPECT_EQ(ClashRecordset()->Value("clash_id").ToText(), "16");
}

TEST_F(ClashGridWindowTest, FreeGridStoresTheLayoutOnlyWithAnOpenRecordset) {
  // Nothing is bound yet, so there is no layout to store. The check below accepts a missing file
  // or a file without the key.
  win->FreeGrid();
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(GetConfigIniFile())) &&
               Config("ColumnsOrder", "clash_id") != "<none>");
  // A width for a column the grid does not have. Storing the layout must remove it and not just
  // add to the section.
  SetConfig("ColumnsWidth", "gone", "100");
  win->ShowClashesInGrid();
  // 1440 twips are exactly 96 pixels of 15 twips, so the width comes back from the ini file
  // without rounding.
  Grid().Columns("area_a").SetWidth(1440);
  Grid().TypeFilterText(Col("area_a"), "A1*");
  win->FreeGrid();
  EXPECT_EQ(ClashRecordset(), nullptr);
  EXPECT_EQ(Grid().Caption(), "");
  EXPECT_EQ(Config("ColumnsWidth", "gone"), "<none>");
  EXPECT_EQ(Config("ColumnsWidth", "area_a"), "1440");
  EXPECT_EQ(Config("ColumnsFilter", "area_a"), "A1*");
  // With no column moved, the stored orders are the field positions, from 0 for clash_id to 26 for
  // elevation.
  EXPECT_EQ(Config("ColumnsOrder", "clash_id"), "0");
  EXPECT_EQ(Config("ColumnsOrder", "elevation"), "26");
  // Stored widths come back with the layout step.
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().Columns("area_a").Width(), 1440);
  EXPECT_EQ(Grid().Columns("area_a").FilterText(), "A1*");
}

TEST_F(ClashGridWindowTest, FilterBarThroughToTheCaption) {
  win->ShowClashesInGrid();
  // The cases run one after another on the same grid. A column is emptied before the next one gets
  // a text, because texts in two columns would be joined with AND.
  struct Case {
    std::string column, text, filter, caption;
  } cases[] = {
      {"discipline_a", "Pip", "discipline_a LIKE 'Pip'", "; Filtered: 0 clashes (approved: 0; unapproved: 0)"},
      {"discipline_a", "Pip*", "discipline_a LIKE 'Pip%'", "; Filtered: 10 clashes (approved: 2; unapproved: 8)"},
      {"discipline_a", "*ping", "discipline_a LIKE '%ping%'", "; Filtered: 10 clashes (approved: 2; unapproved: 8)"},
      {"discipline_a", " * ", "", ""},
      {"discipline_a", "", "", ""},
      {"action", "null", "action = NULL", "; Filtered: 32 clashes (approved: 0; unapproved: 32)"},
      {"action", "", "", ""},
      {"clash_id", "12", "clash_id = #12#", "; Filtered: 1 clashes (approved: 0; unapproved: 1)"},
      {"clash_id", "", "", ""},
      {"comp_a", "x'; DROP TABLE clashes; --", "comp_a LIKE 'x''; DROP TABLE clashes; --'",
       "; Filtered: 0 clashes (approved: 0; unapproved: 0)"},
      {"comp_a", "PIPE-1 *", "comp_a LIKE 'PIPE-1 %'", "; Filtered: 1 clashes (approved: 0; unapproved: 1)"},
      {"comp_a", std::string(3000, '#') + "*", "comp_a LIKE '" + std::string(3000, '#') + "%'",
       "; Filtered: 0 clashes (approved: 0; unapproved: 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column + " " + c.text.substr(0, 40));
    Grid().TypeFilterText(Col(c.column), c.text);
    EXPECT_EQ(ClashRecordset()->Filter(), c.filter);
    EXPECT_EQ(Grid().Caption(), kAll + c.caption);
    // The text with DROP TABLE has to stay a plain pattern, so the table is counted after each
    // case.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM clashes"), 40);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClashGridWindowTest, RefusedTextsShowTheErrorEmptyTheCellAndKeepTheFilter) {
  win->ShowClashesInGrid();
  Grid().TypeFilterText(Col("discipline_a"), "Piping");
  const std::string filtered = kAll + "; Filtered: 10 clashes (approved: 2; unapproved: 8)";
  for (auto [column, text] : std::vector<std::pair<std::string, std::string>>{
           {"clash_id", "abc"}, {"clash_id", "1# OR clash_id = #2"}, {"easting", "1'"}, {"recent_review_date", "1"}}) {
    SCOPED_TRACE(column + " " + text);
    // Emptied in each round, so that one box means one refusal.
    boxes.clear();
    Grid().TypeFilterText(Col(column), text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & 48, 48);
    EXPECT_EQ(Grid().Columns(column).FilterText(), "");
    // The refused text is in another column, so the filter by discipline stays in force and the
    // caption keeps its counts.
    EXPECT_EQ(ClashRecordset()->Filter(), "discipline_a LIKE 'Piping'");
    EXPECT_EQ(Grid().Caption(), filtered);
  }
  // boxes holds just the last round's message. This column is refused for what it is and not for
  // the text typed.
  EXPECT_EQ(boxes[0].prompt, "Filtering 'recent_review_date' is not available");
}

// The refused text replaced the one that filtered the rows: the emptied cell must not leave them filtered.
TEST_F(ClashGridWindowTest, AfterARefusedTextTheRowsFollowTheFilterBar) {
  win->ShowClashesInGrid();
  // Sets the pause after which typed text is applied. The test confirms by Enter or by leaving the
  // cell and does not wait for it.
  Grid().SetFilterTypingPause(200);
  const int col = Col("clash_id");
  auto cell = [&] { return Grid().FilterEditor(col); };
  auto showsAll = [&] {
    EXPECT_EQ(ClashRecordset()->Filter(), "");
    EXPECT_EQ(Grid().View()->model()->rowCount(), 40);
    EXPECT_EQ(Grid().Caption(), kAll);
  };
  // Both ways of confirming the emptied cell are tried, Enter and moving the focus to the rows.
  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "the cell left" : "Enter");
    test::TypeIntoFilterCell(Grid(), col, "12");
    test::PressKey(cell(), Qt::Key_Return);
    ASSERT_EQ(Grid().View()->model()->rowCount(), 1);
    boxes.clear();
    // Selecting the old text makes the typing replace "12"; otherwise the cell would read "121#".
    cell()->selectAll();
    test::TypeIntoFilterCell(Grid(), col, "1#");
    test::PressKey(cell(), Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Grid().Columns(col).FilterText(), "");
    // Going back to "clash_id = #12#" would leave one row under an empty cell. The filter must be
    // empty and show the 40 rows.
    showsAll();
    // The user empties the cell once more and confirms.
    cell()->setFocus();
    cell()->selectAll();
    test::PressKey(cell(), Qt::Key_Backspace);
    if (leave) Grid().View()->setFocus();
    else test::PressKey(cell(), Qt::Key_Return);
    showsAll();
    // Still the box of the refusal: confirming an empty cell shows no second message.
    EXPECT_EQ(boxes.size(), 1u);
  }
}

TEST_F(ClashGridWindowTest, ValueListsUnderTheFilterAndForEditing) {
  win->ShowClashesInGrid();
  Grid().TypeFilterText(Col("discipline_b"), "Piping");
  Grid().OpenDropDown(Col("area_b"), true);
  for (const auto& b : boxes) ADD_FAILURE() << b.prompt;
  // Reads the list's recordset from its first row to its end. A list without a data source gives
  // an empty vector.
  auto values = [&] {
    std::vector<std::string> v;
    auto rs = win->TDBDropDown.DataSource();
    if (!rs) return v;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) v.push_back(rs->Value(size_t{0}).ToText());
    return v;
  };
  // The areas of the rows that pass the filter, and one empty entry.
  EXPECT_EQ(values(), (std::vector<std::string>{"", "A0", "A3", "A6"}));
  win->TDBDropDown.Close();
  // A list is filled at most once per second for the same column, so the clock has to move on
  // before changed data is seen.
  clock += 1;
  Sql("UPDATE clashes SET area_b = NULL WHERE clash_id = 4");
  Grid().SetCurrentBookmark(ClashRecordset()->BookmarkAt(1));
  Grid().OpenDropDown(Col("action_discipline"), false);
  EXPECT_EQ(values(), (std::vector<std::string>{"", "Equipment", "Piping"}));  // the names and the empty entry
  // Within the same second the same list stays as it was; another column's list is filled anew.
  win->TDBDropDown.Close();
  // The new name is in the table, but the clock has not moved, so the reopened list still lacks
  // it.
  Sql("INSERT INTO pdtable_111 VALUES ('Structural')");
  Grid().OpenDropDown(Col("action_discipline"), false);
  EXPECT_EQ(values(), (std::vector<std::string>{"", "Equipment", "Piping"}));
  win->TDBDropDown.Close();
  // The second is unchanged here too. The list is filled because the column is another one.
  Grid().OpenDropDown(Col("area_b"), true);
  EXPECT_EQ(values(), (std::vector<std::string>{"", "A0", "A3", "A6"}));
  // A second later the NULL of clash 4 is listed as the text NULL.
  clock += 1;
  win->TDBDropDown.Close();
  // Without the filter on discipline_b the list covers the full table, clash 4 with its NULL
  // included.
  Grid().TypeFilterText(Col("discipline_b"), "");
  Grid().OpenDropDown(Col("area_b"), true);
  // The empty entry, nine areas and the text NULL, which sorts after the names that begin with A.
  EXPECT_EQ(values().size(), 11u);
  EXPECT_EQ(values()[1], "A0");
  EXPECT_EQ(values().back(), "NULL");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClashGridWindowTest, HeaderClicksAndGroupingSort) {
  win->ShowClashesInGrid();
  Grid().ClickHeader(Col("area_a"));
  EXPECT_EQ(ClashRecordset()->Sort(), "area_a ASC");
  Grid().ClickHeader(Col("area_a"));
  EXPECT_EQ(ClashRecordset()->Sort(), "area_a DESC");
  Grid().ClickHeader(Col("area_a"));
  EXPECT_EQ(ClashRecordset()->Sort(), "area_a ASC");
  // The grouping sort takes the place of "area_a ASC" and names the columns in group order,
  // without a direction.
  Grid().GroupColumnIn(Col("discipline_a"), 0);
  Grid().GroupColumnIn(Col("area_a"), 1);
  EXPECT_EQ(ClashRecordset()->Sort(), "[discipline_a], [area_a]");
  // Columns are taken out by their place in the group, the last first, so that place 0 is still
  // right for the second call.
  Grid().GroupColumnOut(1);
  Grid().GroupColumnOut(0);
  // With no group column left the sort is empty; the header sort from before the grouping does not
  // return.
  EXPECT_EQ(ClashRecordset()->Sort(), "");
}

TEST_F(ClashGridWindowTest, AHeaderClickKeepsTheHorizontalScrollTheFirstVisibleColumnAndTheCurrentRowInView) {
  win->ShowClashesInGrid();
  QTableView* v = Grid().View();
  QHeaderView* h = v->horizontalHeader();
  QScrollBar* across = v->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 3);  // the columns are wider than the window
  // Covers a grid not scrolled, one scrolled by two columns and one scrolled back.
  for (int scrolled : {0, 2, 0}) {
    SCOPED_TRACE(scrolled);
    // The current cell lies in the column cut by the grid's right edge, or out of view; the user
    // scrolled the columns to `scrolled`.
    across->setValue(scrolled);
    // Two pixels inside the right edge lies the last column in view, often only partly shown.
    // Making it current can scroll the grid, so the scroll is set again below.
    Grid().SetCol(h->logicalIndexAt(v->viewport()->width() - 2));
    ClashRecordset()->SetAbsolutePosition(7);
    across->setValue(scrolled);
    const int first = Grid().LeftCol();
    // The column at the left edge is clicked, so the clicked header is in view and needs no
    // scrolling of its own.
    const int clicked = h->logicalIndexAt(10);
    test::ClickAt(h->viewport(), QPoint(h->sectionViewportPosition(clicked) + 5, 4));
    EXPECT_NE(ClashRecordset()->Sort(), "");
    EXPECT_EQ(across->value(), scrolled);
    EXPECT_EQ(Grid().LeftCol(), first);
    // The current cell may lie out of view to the side, so the row is checked through a column
    // that can be seen.
    const QRect row = v->visualRect(v->model()->index(v->currentIndex().row(), h->logicalIndexAt(10)));
    EXPECT_TRUE(v->viewport()->rect().contains(row.center()));
  }
}

// Notes every text the style draws for a widget.
class DrawnTexts : public QProxyStyle {
 public:
  void drawItemText(QPainter* p, const QRect& r, int flags, const QPalette& pal, bool enabled, const QString& text,
                    QPalette::ColorRole role) const override {
    // Notes the rectangle and the text, then lets the base style draw as usual.
    drawn.push_back({r, text});
    QProxyStyle::drawItemText(p, r, flags, pal, enabled, text, role);
  }
  // Mutable because Qt declares drawItemText const and the override still has to record.
  mutable std::vector<std::pair<QRect, QString>> drawn;
};

TEST_F(ClashGridWindowTest, HeaderTextsWiderThanTheirColumnKeepTheirStartAndEndWithAnEllipsis) {
  win->ShowClashesInGrid();
  QHeaderView* h = Grid().View()->horizontalHeader();
  DrawnTexts style;
  // A widget does not take ownership of the style set on it, so the local object must outlive its
  // use here; it is taken off at the end of the test.
  h->setStyle(&style);
  const QFontMetrics fm(h->font());
  struct Case {
    const char* column;
    int width;
  } cases[] = {{"review_comment", 0}, {"recent_review_date", 0}, {"clash_id", 0}};
  for (Case& c : cases) {
    const int col = Col(c.column);
    // Half the text's width and 20 pixels: too narrow for the whole caption, yet with room for
    // some letters and the ellipsis.
    c.width = fm.horizontalAdvance(c.column) / 2 + 20;
    h->resizeSection(col, c.width);
  }
  h->resizeSection(Col("status"), fm.horizontalAdvance("status") + 40);  // one that fits stays whole
  Grid().View()->scrollTo(Grid().View()->model()->index(0, 0));
  // Drops what earlier paints recorded; grab then draws the header at once, without waiting for an
  // event.
  style.drawn.clear();
  h->grab();
  for (const Case& c : cases) {
    const QString caption = QString::fromLatin1(c.column);
    const int left = h->sectionViewportPosition(Col(c.column));
    bool seen = false;
    for (const auto& [rect, text] : style.drawn) {
      // Keeps the texts drawn inside this column and leaves out those of its neighbours.
      if (rect.left() < left || rect.right() >= left + c.width) continue;
      seen = true;
      EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
      // Without its last character, the ellipsis, the text must be the beginning of the caption.
      EXPECT_TRUE(caption.startsWith(text.chopped(1))) << text.toStdString();
      // At least one letter must stand before the ellipsis.
      EXPECT_GE(text.size(), 2) << text.toStdString();
      EXPECT_LE(fm.horizontalAdvance(text), rect.width()) << text.toStdString();
    }
    // Without this check a column for which no text was drawn would pass, as the expectations in
    // the loop would not run.
    EXPECT_TRUE(seen) << c.column;
  }
  bool whole = false;
  for (const auto& [rect, text] : style.drawn) whole = whole || text == "status";
  EXPECT_TRUE(whole);
  // The window lives until TearDown, but the local style ends here, so the header goes back to the
  // usual style first.
  h->setStyle(nullptr);
}

TEST_F(ClashGridWindowTest, AutomaticFilterWithAndWithoutItsPrompt) {
  // The option is read when the grid is bound, so it is written before ShowClashesInGrid.
  Option("SetAutoFilter", "1");
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "Unapproved");
  EXPECT_EQ(Grid().Caption(), kAll + "; Filtered: 32 clashes (approved: 0; unapproved: 32)");
  // Cleared by the user, it comes back on the refresh after a status change.
  Grid().TypeFilterText(Col("status"), "");
  EXPECT_EQ(Grid().Caption(), kAll);
  // Changes the row behind the grid's back; only the refresh brings it into the counts: 8 + 1 = 9
  // approved and 32 - 1 = 31 unapproved.
  Sql("UPDATE clashes SET status = 'Approved' WHERE clash_id = 1");
  win->RefreshClashes();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "Unapproved");
  EXPECT_EQ(Grid().Caption(),
            "Total: 40 clashes (approved: 9; unapproved: 31); Filtered: 31 clashes (approved: 0; "
            "unapproved: 31)");

  // With the prompt: cancelled, nothing is filtered this time.
  Option("ShowFilterDialog", "1");
  Grid().TypeFilterText(Col("status"), "");
  // The prompt holds RefreshClashes until it is answered. The click is therefore queued beforehand
  // and runs in the event loop of the prompt.
  QTimer::singleShot(0, [] {
    auto& p = ui::FormObjectAs<frmFilterMessage>("frmFilterMessage");
    if (p.isVisible()) p.cmdCancel.click();
  });
  win->RefreshClashes();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "");
  // Cancelling must also unload the form; hiding it would not be enough.
  EXPECT_FALSE(IsFormLoaded("frmFilterMessage"));
  QTimer::singleShot(0, [] {
    auto& p = ui::FormObjectAs<frmFilterMessage>("frmFilterMessage");
    if (p.isVisible()) p.cmdOK.click();
  });
  win->RefreshClashes();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "Unapproved");
}

TEST_F(ClashGridWindowTest, EditingTheDisciplineOfActionDatesTheRowAndMarksTheData) {
  win->ShowClashesInGrid();
  ASSERT_FALSE(Grid().Columns("action_discipline").Locked());
  Grid().SetCellText(2, Col("action_discipline"), "Piping");
  EXPECT_TRUE(IsClashDataModified());
  // One row has to meet the three conditions together: the edited clash, the new discipline and a
  // review date that is now set.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM clashes WHERE clash_id = 2 AND action_discipline = 'Piping' AND "
                  "recent_review_date IS NOT NULL"),
            1);
}

TEST_F(ClashGridWindowTest, LayoutMinimumSizesAndTheEventWindow) {
  win->ShowClashesInGrid();
  // Both sizes are below the least ones, so the layout step has to enlarge the window itself and
  // not just its contents.
  win->SetWidth(8000);
  win->SetHeight(3000);
  win->LayoutStep();
  // Twips become whole pixels of 15 twips.
  EXPECT_NEAR(win->Width(), 10000, 15);
  EXPECT_NEAR(win->Height(), 480 * ui::Screen::TwipsPerPixelY(), 15);
  EXPECT_FALSE(win->lstLog.isVisible());
  // The window's own area begins below the menu bar.
  const double menu = ui::PixelsToTwips(win->UniMenu1.height());
  EXPECT_NEAR(win->Toolbar.Top(), menu, 15);
  EXPECT_NEAR(Grid().Top(), menu + win->Toolbar.Height(), 15);
  // The same 950 that ComputeLayout keeps free without the event window, measured here from below
  // the menu bar.
  EXPECT_NEAR(Grid().Top() + Grid().Height(), menu + win->Height() - 950, 15);
  EXPECT_NEAR(Grid().Left(), 105, 15);

  win->ToggleEventWindow();
  // The new state is written at the moment of the toggle, not when the window closes.
  EXPECT_EQ(Config("Approve", "EventWindow"), "1");
  EXPECT_TRUE(win->lstLog.isVisible());
  // With the event window open the grid ends 105 twips above the log.
  EXPECT_NEAR(Grid().Top() + Grid().Height(), win->lstLog.Top() - 105, 15);
  win->ToggleEventWindow();
  EXPECT_EQ(Config("Approve", "EventWindow"), "0");
  EXPECT_FALSE(win->lstLog.isVisible());

  // Stored widths, by the layout of a new grid: applied, fitted when too wide for the grid, ignored
  // when not numeric. Later layouts keep the widths the user gave.
  SetConfig("ColumnsWidth", "area_a", "2000");
  // Far wider than the grid, so it counts as a column to be fitted and is not applied.
  SetConfig("ColumnsWidth", "comp_a", "99999");
  SetConfig("ColumnsWidth", "type", "wide");
  win->ShowClashesInGrid();
  EXPECT_NEAR(Grid().Columns("area_a").Width(), 2000, 15);
  EXPECT_LT(Grid().Columns("comp_a").Width(), 99999);
  // "wide" is no number, so the column gets the same width as model_a, which has none stored.
  EXPECT_EQ(Grid().Columns("type").Width(), Grid().Columns("model_a").Width());
  Grid().Columns("type").SetWidth(900);
  Grid().Columns("area_a").SetWidth(1500);
  // area_a still has 2000 in the ini file. Staying at 1500 shows that a later layout step does not
  // apply the stored widths again.
  win->LayoutStep();
  EXPECT_EQ(Grid().Columns("type").Width(), 900);
  EXPECT_EQ(Grid().Columns("area_a").Width(), 1500);
}

TEST_F(ClashGridWindowTest, MenuTreeAndToolbar) {
  EXPECT_EQ(win->UniMenu1.Menus().Count(), 11 + 10 + 24);
  // The place for a recent project exists in the menu from the start but is hidden.
  EXPECT_FALSE(win->UniMenu1.Menus()("Menu_File_RecentProject1")->Visible());
  EXPECT_EQ(win->UniMenu1.Menus()("Menu_Help_Manual")->Shortcut(), "F1");
  EXPECT_EQ(win->Toolbar.ButtonCount(), 10);
  // Buttons are counted from 1, so Buttons(10) is the last of the ten.
  EXPECT_EQ(win->Toolbar.Buttons(7)->Key(), "Show");
  EXPECT_EQ(win->Toolbar.Buttons(10)->ToolTipText(), "Save changes...");
  for (const char* name : {"TDBGrid", "TDBDropDown", "lstLog", "Timer1", "Dialog", "UniMenu1", "Toolbar"})
    EXPECT_NE(win->FindControl(name), nullptr) << name;
}

TEST_F(ClashGridWindowTest, HintTextsAndTheMinimisedWindow) {
  // The part after ||| is the value put in place of %0% in the text before it.
  win->SetGridText("Loading project '%0%'...|||P1");
  EXPECT_EQ(Grid().GroupByCaption(), "Loading project 'P1'...");
  win->SetGridText("Loading project from file '%0%'...|||" + std::string(200, 'x'));
  // The inserted name alone has 200 characters; the finished text is cut to 127.
  EXPECT_EQ(Grid().GroupByCaption().size(), 127u);
  // Binding the grid replaces the loading text by the hint for grouping.
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().GroupByCaption(), kGroupByHint);
  // Minimised or still setting up, the layout step leaves everything where it is.
  const double top = Grid().Top(), height = Grid().Height();
  // Opening the event window would normally shorten the grid; while settingUp is true the layout
  // step has to return without moving anything.
  win->settingUp = true;
  win->ToggleEventWindow();
  EXPECT_EQ(Grid().Height(), height);
  win->settingUp = false;
  win->SetWindowState(1);
  // The second toggle turns the event window off again, so the layout after restoring is the one
  // without the log.
  win->ToggleEventWindow();
  EXPECT_EQ(Grid().Top(), top);
  EXPECT_EQ(Grid().Height(), height);
  win->SetWindowState(0);
  // The steps left out while minimised are made up by a layout step after the window is restored.
  win->LayoutStep();
  EXPECT_NEAR(Grid().Top() + Grid().Height(), ui::PixelsToTwips(win->UniMenu1.height()) + win->Height() - 950, 15);
}

namespace {

// The grid over a thousand clashes: many blocks of rows, 800 of them unapproved.
class LargeClashGridWindowTest : public ClashGridWindowTest {
 protected:
  // Set in the constructor because the base SetUp builds the table from rows_ before a derived
  // body could change it.
  LargeClashGridWindowTest() { rows_ = 1000; }
  // Counts the statements the engine prepares while `work` runs.
  size_t Statements(const std::function<void()>& work) {
    size_t n = 0;
    // The observer holds a reference to the local n, so it is taken off before n goes out of
    // scope.
    ado::SetStatementObserver([&](std::string_view) { ++n; });
    work();
    ado::SetStatementObserver({});
    return n;
  }
};

}  // namespace

TEST_F(LargeClashGridWindowTest, ApprovingEveryRowOfTheFilteredGridLeavesItEmptyWithItsCounts) {
  UseStatusStore();
  Option("SetAutoFilter", "1");
  win->ShowClashesInGrid();
  // 800 of the 1000 generated clashes are unapproved and pass the automatic filter.
  ASSERT_EQ(Grid().View()->model()->rowCount(), 800);
  ASSERT_EQ(ClashRecordset()->AbsolutePosition(), 1);
  CtrlA();
  ASSERT_EQ(Grid().SelBookmarks().size(), 800u);
  const size_t statements = Statements([&] { win->ToolbarClick(1); });
  ASSERT_EQ(statusFilters.size(), 1u);
  // 799 commas separate 800 ids: the rows go to the store in one call with one IN list, not in a
  // call per row.
  EXPECT_EQ(std::count(statusFilters[0].begin(), statusFilters[0].end(), ','), 799);
  EXPECT_EQ(Grid().View()->model()->rowCount(), 0);
  // Bookmark 0 means that there is no current row.
  EXPECT_EQ(Grid().CurrentBookmark(), 0);
  EXPECT_EQ(Grid().Caption(),
            "Total: 1000 clashes (approved: 1000; unapproved: 0); Filtered: 0 clashes (approved: 0; unapproved: 0)");
  EXPECT_EQ(Grid().SelectedRowCount(), 0u);
  EXPECT_TRUE(boxes.empty()) << boxes.back().prompt;
  // Reading the ids, the update, the refresh and the counts: not a statement per row or block.
  EXPECT_LE(statements, 20u);
  // Moves and reads on the empty grid find no row.
  ClashRecordset()->MoveFirst();
  EXPECT_TRUE(ClashRecordset()->Eof());
  // Lets updates that were queued run against the empty grid before the test ends.
  QApplication::processEvents();
}

TEST_F(LargeClashGridWindowTest, ApprovingSomeRowsOfTheFilteredGridShowsTheRest) {
  UseStatusStore();
  Option("SetAutoFilter", "1");
  win->ShowClashesInGrid();
  ClickRow(1);
  // Shift extends from row 1 to row 10, which makes ten rows; the Ctrl click on row 500 adds the
  // eleventh.
  ClickRow(10, Qt::ShiftModifier);
  ClickRow(500, Qt::ControlModifier);
  ASSERT_EQ(Grid().SelBookmarks().size(), 11u);
  // Read before the command, because the approved rows leave the grid and with it the selection.
  const std::vector<std::string> chosen = SelectedIds();
  win->ToolbarClick(1);
  ASSERT_EQ(statusFilters.size(), 1u);
  // The expected text joins the ids in the order they were selected, parted by a comma and a
  // blank.
  EXPECT_EQ(
      statusFilters[0], "clash_id IN (" + [&] {
        std::string ids;
        for (const auto& id : chosen) ids += (ids.empty() ? "" : ", ") + id;
        return ids;
      }() + ")");
  // 800 - 11 = 789 rows remain, and the approved count in the caption goes from 200 to 211.
  EXPECT_EQ(Grid().View()->model()->rowCount(), 789);
  EXPECT_EQ(Grid().Caption(),
            "Total: 1000 clashes (approved: 211; unapproved: 789); Filtered: 789 clashes (approved: 0; unapproved: "
            "789)");
  // The approved rows left the grid; none of the rows shown is selected, and the current one is a row.
  EXPECT_TRUE(HighlightedIds().empty());
  EXPECT_EQ(Grid().SelectedRowCount(), 0u);
  EXPECT_NE(Grid().CurrentBookmark(), 0);
  EXPECT_TRUE(boxes.empty()) << boxes.back().prompt;
}

TEST_F(LargeClashGridWindowTest, SelectAllSortsAndSelectionChangesReadTheRowsOnce) {
  Option("SetAutoFilter", "1");
  win->ShowClashesInGrid();
  ClickHeaderOf("comp_a");
  ASSERT_EQ(ClashRecordset()->Sort(), "comp_a ASC");
  // Ctrl+A on a sorted grid, a header click with every row selected, a Ctrl+click, a filter.
  EXPECT_LE(Statements([&] { CtrlA(); }), 2u);
  ASSERT_EQ(Grid().SelBookmarks().size(), 800u);
  EXPECT_LE(Statements([&] { ClickHeaderOf("area_a"); }), 6u);
  EXPECT_EQ(ClashRecordset()->Sort(), "area_a ASC");
  EXPECT_EQ(Grid().SelBookmarks().size(), 800u);
  EXPECT_EQ(HighlightedIds().size(), 800u);
  EXPECT_LE(Statements([&] { ClickRow(3, Qt::ControlModifier); }), 3u);
  // The Ctrl click takes one row out of the 800; the sort before it has kept the others selected.
  EXPECT_EQ(Grid().SelBookmarks().size(), 799u);
  EXPECT_LE(Statements([&] { Grid().TypeFilterText(Col("discipline_a"), "Piping"); }), 12u);
  EXPECT_EQ(Grid().View()->model()->rowCount(), 200);
  EXPECT_EQ(Grid().SelectedRowCount(), HighlightedIds().size());
  // The 200 rows left were all selected before the Ctrl click removed one row. That row may or may
  // not be among them, hence at least 199.
  EXPECT_GE(HighlightedIds().size(), 199u);
}

TEST_F(ClashGridWindowTest, CtrlClickTogglesRowsAndTheSelectionOutlivesSortsFiltersAndRefreshes) {
  UseStatusStore();
  win->ShowClashesInGrid();
  // Rows count from 0 and the ids here from 1, so rows 2, 5 and 7 are clashes 3, 6 and 8.
  ClickRow(2);
  ClickRow(5, Qt::ControlModifier);
  ClickRow(7, Qt::ControlModifier);
  EXPECT_EQ(SelectedIds(), (std::vector<std::string>{"3", "6", "8"}));
  // A second Ctrl click on the same row takes it out and leaves the order of the others as it was.
  ClickRow(5, Qt::ControlModifier);
  EXPECT_EQ(SelectedIds(), (std::vector<std::string>{"3", "8"}));
  ClickRow(12, Qt::ControlModifier);
  EXPECT_EQ(SelectedIds(), (std::vector<std::string>{"3", "8", "13"}));
  EXPECT_EQ(HighlightedIds(), (std::vector<std::string>{"3", "8", "13"}));

  // A sort, moves of the current row by code, a filter and a refresh keep what remains selected.
  ClickHeaderOf("easting");
  ClickHeaderOf("easting");
  EXPECT_EQ(ClashRecordset()->Sort(), "easting DESC");
  // The sort turns the order on the screen round, while SelectedIds still gives 3, 8, 13.
  EXPECT_EQ(HighlightedIds(), (std::vector<std::string>{"13", "8", "3"}));
  ClashRecordset()->MoveLast();
  // Moving the current row by code is not a click and must not replace the selection.
  Grid().SetCurrentBookmark(ClashRecordset()->BookmarkAt(1));
  Grid().TypeFilterText(Col("clash_id"), "8");
  // The selection of clashes 3 and 13 is only out of sight under the filter: it returns when the
  // cell is emptied.
  EXPECT_EQ(HighlightedIds(), (std::vector<std::string>{"8"}));
  EXPECT_EQ(Grid().SelectedRowCount(), 1u);
  Grid().TypeFilterText(Col("clash_id"), "");
  EXPECT_EQ(HighlightedIds(), (std::vector<std::string>{"13", "8", "3"}));
  win->RefreshClashes();
  EXPECT_EQ(HighlightedIds(), (std::vector<std::string>{"13", "8", "3"}));
  EXPECT_EQ(SelectedIds(), (std::vector<std::string>{"3", "8", "13"}));

  // The approval acts on the rows in the order they were selected.
  win->ToolbarClick(3);
  // The grid shows 13, 8, 3 from top to bottom, yet the filter lists the ids as they were clicked.
  EXPECT_EQ(statusFilters, (std::vector<std::string>{"clash_id IN (3, 8, 13)"}));
  EXPECT_EQ(HighlightedIds(), (std::vector<std::string>{"13", "8", "3"}));

  // A plain click selects its row alone; Ctrl+click on the only selected row clears it.
  ClickRow(0);
  EXPECT_EQ(SelectedIds().size(), 1u);
  // Row 4 is added, row 0 taken out and then row 4 as well, which leaves nothing selected.
  ClickRow(4, Qt::ControlModifier);
  ClickRow(0, Qt::ControlModifier);
  ClickRow(4, Qt::ControlModifier);
  EXPECT_TRUE(SelectedIds().empty());
  boxes.clear();
  // With an empty selection the command ends in a message.
  win->ToolbarClick(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "No clashes selected");
}

TEST_F(ClashGridWindowTest, WidthsAndSortStayAcrossApprovalsAndSettingsReloads) {
  UseStatusStore();
  SetConfig("ColumnsWidth", "area_a", "1000");
  win->ShowClashesInGrid();
  EXPECT_NEAR(Grid().Columns("area_a").Width(), 1000, 15);
  QHeaderView* header = Grid().View()->horizontalHeader();
  // 160 pixels stand well apart from the stored 1000 twips, about 67 pixels, so a return to the
  // stored width would show.
  header->resizeSection(Col("area_a"), 160);  // the user widens the column
  ClickHeaderOf("comp_a");
  // The first click sorts ascending, the second descending. The direction that is not the default
  // shows whether the sort is really kept.
  ClickHeaderOf("comp_a");
  ASSERT_EQ(ClashRecordset()->Sort(), "comp_a DESC");
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), Col("comp_a"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // An approval refreshes the grid.
  ClickRow(0);
  win->ToolbarClick(1);
  ASSERT_EQ(statusFilters.size(), 1u);
  EXPECT_EQ(header->sectionSize(Col("area_a")), 160);
  EXPECT_EQ(ClashRecordset()->Sort(), "comp_a DESC");
  EXPECT_EQ(header->sortIndicatorSection(), Col("comp_a"));

  // The options dialog stores the layout and reloads the settings, which rebuilds the grid.
  win->SaveColumnLayout();
  win->LoadSetting4INI();
  EXPECT_EQ(header->sectionSize(Col("area_a")), 160);
  EXPECT_EQ(ClashRecordset()->Sort(), "comp_a DESC");
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), Col("comp_a"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // The click turns descending into ascending, so the reload kept the sort itself and not just the
  // arrow in the header.
  ClickHeaderOf("comp_a");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

  // A grouping sort comes back with its columns.
  Grid().GroupColumnIn(Col("discipline_a"), 0);
  ASSERT_EQ(ClashRecordset()->Sort(), "[discipline_a]");
  // The reload has to bring back the group columns along with the sort text, as the two describe
  // the same grouping.
  win->LoadSetting4INI();
  EXPECT_EQ(ClashRecordset()->Sort(), "[discipline_a]");
  ASSERT_EQ(Grid().GroupColumns().size(), 1u);
  EXPECT_EQ(Grid().Columns(Grid().GroupColumns()[0]).DataField(), "discipline_a");
  EXPECT_EQ(header->sortIndicatorSection(), Col("discipline_a"));
  // A resize lays the window out again without touching the widths.
  win->resize(1000, 650);
  win->LayoutStep();
  EXPECT_EQ(header->sectionSize(Col("area_a")), 160);
}

TEST_F(ClashGridWindowTest, LoadSettingsKeepsTheSortIndicatorAndADraggedWidthUnlessAnotherWidthIsStored) {
  SetConfig("ColumnsWidth", "area_a", "1000");
  win->ShowClashesInGrid();
  QHeaderView* header = Grid().View()->horizontalHeader();
  ASSERT_NEAR(Grid().Columns("area_a").Width(), 1000, 15);
  const std::string settings = fs::ToWindowsPath(qm::test::MakeScratchDir("settings") / "mine.ini");
  // The file to be loaded has the automatic filter and its prompt off, so no dialog or extra
  // filter disturbs the load.
  WriteIniValue(settings, "AutoFilter", "SetAutoFilter", "0");
  WriteIniValue(settings, "AutoFilter", "ShowFilterDialog", "0");
  // Answers the file dialog without showing it. The handler refers to the local path, so it is
  // removed at the end of the test.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest&) {
    ui::CommonDialogAnswer a;
    a.ok = true;
    a.fileName = settings;
    return a;
  });
  struct Case {
    // storedBefore is in the ini file when the grid is bound, storedNow when the settings are
    // loaded. Only a difference between two widths may override the dragged one.
    std::string name, storedBefore, storedNow;
    double width;  // twips after the load; 0: the dragged width
  } cases[] = {
      {"no stored width changed", "1000", "", 0},
      {"the stored width left as it was", "1000", "1000", 0},
      {"another stored width", "1000", "1500", 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetConfig("ColumnsWidth", "area_a", c.storedBefore);
    win->ShowClashesInGrid();  // the first layout over these stored widths
    // Taken before the drag: the present width in pixels and the 37 the border is moved by.
    const int dragged = header->sectionSize(Col("area_a")) + 37;
    test::DragColumnBorder(Grid(), Col("area_a"), 37);
    ASSERT_EQ(header->sectionSize(Col("area_a")), dragged);
    ClickHeaderOf("comp_a");
    ClickHeaderOf("comp_a");
    ASSERT_EQ(ClashRecordset()->Sort(), "comp_a DESC");
    // An empty storedNow removes the key, which is not the same as storing an empty text.
    if (c.storedNow.empty()) WriteIniValue(GetConfigIniFile(), "ColumnsWidth", "area_a", std::nullopt);
    else SetConfig("ColumnsWidth", "area_a", c.storedNow);

    // Goes through the menu command, so the dialog, the change of settings and the rebuilding of
    // the grid run as for a user.
    win->MenuClick("Menu_File_LoadSettings");
    EXPECT_TRUE(boxes.empty()) << boxes.back().prompt;
    EXPECT_EQ(ClashRecordset()->Sort(), "comp_a DESC");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), Col("comp_a"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    if (c.width > 0) EXPECT_NEAR(Grid().Columns("area_a").Width(), c.width, 15);
    else EXPECT_EQ(header->sectionSize(Col("area_a")), dragged);
    // A column nobody dragged keeps its width too.
    EXPECT_EQ(Grid().Columns("comp_b").Width(), Grid().Columns("model_a").Width());
    // Frees the grid so that the next round binds a new one. The layout stored on the way is
    // replaced by that round's SetConfig.
    win->FreeGrid();
  }
  ui::SetCommonDialogHandler({});
}

TEST_F(ClashGridWindowTest, TypedFilterTextIsAppliedWhenTypingPausesOnEnterOnLeavingTheCellAndBeforeACommand) {
  win->ShowClashesInGrid();
  Grid().SetFilterTypingPause(200);
  const int col = Col("discipline_a");
  QLineEdit* cell = Grid().FilterEditor(col);
  // Compares the filter text and also the number of rows shown with a count by the database, so a
  // filter that is set but not yet shown would fail.
  auto shows = [&](const std::string& filter) {
    if (ClashRecordset()->Filter() != filter) return false;
    const int expected = filter.empty() ? 40 : Count("SELECT COUNT(*) FROM clashes WHERE " + ClashRecordset()->FilterSql());
    return Grid().View()->model()->rowCount() == expected;
  };
  // Keys change the cell at once and the rows once the keys pause.
  test::TypeIntoFilterCell(Grid(), col, "Pip*");
  EXPECT_EQ(Grid().Columns(col).FilterText(), "Pip*");
  // In this state the cell already reads "Pip*" while the rows still follow the old, empty filter.
  EXPECT_TRUE(Grid().FilterChangePending());
  EXPECT_TRUE(shows(""));
  // Runs the event loop until the pause has passed, with an upper limit so that a change that is
  // not applied cannot hang the test.
  ASSERT_TRUE(PumpUntil([&] { return !Grid().FilterChangePending(); }, 3000));
  EXPECT_TRUE(shows("discipline_a LIKE 'Pip%'"));
  // Applying the filter must not take the focus out of the cell, or the user could not type on.
  EXPECT_TRUE(cell->hasFocus());

  // Enter applies at once.
  test::PressKey(cell, Qt::Key_Backspace);
  test::PressKey(cell, Qt::Key_Return);
  EXPECT_FALSE(Grid().FilterChangePending());
  EXPECT_TRUE(shows("discipline_a LIKE 'Pip'"));

  // Leaving the cell applies at once, and the focus stays where the user put it.
  test::TypeIntoFilterCell(Grid(), col, "*");
  Grid().View()->setFocus();
  EXPECT_FALSE(Grid().FilterChangePending());
  EXPECT_TRUE(shows("discipline_a LIKE 'Pip%'"));
  QApplication::processEvents();
  EXPECT_TRUE(Grid().View()->hasFocus());

  // A command acts on the rows of the text typed.
  cell->setFocus();
  // Four presses empty the four characters of "Pip*"; the rows still follow the old text.
  test::PressKey(cell, Qt::Key_Backspace);
  test::PressKey(cell, Qt::Key_Backspace);
  test::PressKey(cell, Qt::Key_Backspace);
  test::PressKey(cell, Qt::Key_Backspace);
  ASSERT_TRUE(Grid().FilterChangePending());
  // The command itself has nothing to do with filters. It still has to apply the pending text
  // before it runs.
  win->MenuClick("Menu_View_EventWindow");
  EXPECT_FALSE(Grid().FilterChangePending());
  EXPECT_TRUE(shows(""));
  EXPECT_TRUE(boxes.empty());
}

namespace {

// The display is made before the fixture makes the application, which shows its windows there.
struct ScreenFirst {
  explicit ScreenFirst(const char* size = "1600x1000x24") {
    // An application that already exists has its display, so no other is made. screen may then be
    // null, and the fixtures below skip their tests.
    if (QCoreApplication::instance()) return;
    screen = new test::VirtualDisplay(size);
    // Without a display there is nothing to start the window manager on, and managed stays false.
    managed = screen->Available() && screen->StartWindowManager();
  }
  static inline test::VirtualDisplay* screen = nullptr;  // lives as long as the program's windows
  static inline bool managed = false;
};

// The main window under a window manager on a 1600 x 1000 screen.
class MainWindowOnTheScreen : protected ScreenFirst, public ClashGridWindowTest {
 protected:
  void SetUp() override {
    ClashGridWindowTest::SetUp();
    // No usable display skips the test, while a display without its window manager fails it in the
    // next check.
    if (!screen || !screen->Available()) GTEST_SKIP() << "Xvfb is not installed, or the program has windows elsewhere";
    ASSERT_TRUE(managed) << "openbox or xprop is missing (scripts/setup-deps)";
    // A window of its own, placed before it is shown as a stored place is.
    win = std::make_unique<frmQuellmgr>();
    win->SetCaption("Narrowed main window");
    // The position is in twips, so the pixels are converted. The width is the least allowed, which
    // makes a drag to the left go below it at once.
    win->Move(ui::PixelsToTwips(200), ui::PixelsToTwips(150), kMinWindowWidth, ui::PixelsToTwips(600));
    win->show();
    win->ShowClashesInGrid();
  }
  test::ScreenFrame Settled() const {
    // A frame that does not settle gives zeros, so the comparison with 200 and 150 fails and shows
    // it.
    return test::SettledFrame("Narrowed main window", win.get()).value_or(test::ScreenFrame{});
  }
};

// Dragged narrower than its content needs, three times, the window keeps its frame's top left and
// its least width, and its content stays inside it.
TEST_F(MainWindowOnTheScreen, NarrowedBelowItsLeastWidthItStaysWhereItIsWithItsContentInside) {
  test::ScreenFrame frame = Settled();
  ASSERT_EQ(frame[0], 200);
  ASSERT_EQ(frame[1], 150);
  const int least = ui::TwipsToPixels(kMinWindowWidth);
  for (int round = 1; round <= 3; ++round) {
    // Each time lower, so that the window manager's resize is seen to have happened.
    const test::ScreenFrame before = frame;
    // The corner is pulled to 100 pixels less than the least width and 30 pixels above the old
    // bottom edge. The width must be refused and the height accepted.
    ASSERT_TRUE(screen->DragCorner("Narrowed main window", 200 + least - 100, before[3] - 30,
                                   [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }));
    // Waits for a settled frame that differs from the one before the drag, so the old frame is not
    // mistaken for the result.
    frame = test::SettledFrameAway("Narrowed main window", win.get(), before).value_or(test::ScreenFrame{});
    EXPECT_EQ(frame[0], 200) << "round " << round;
    EXPECT_EQ(frame[1], 150) << "round " << round;
    EXPECT_GE(win->width(), least) << "round " << round;
    // right() is the last pixel inside the rectangle, so the limit is the width less one.
    EXPECT_LE(Grid().geometry().right(), win->width() - 1) << "round " << round;
  }
  SaveFormPosition(*win);
  // Positions are stored in twips; the 200 and 150 pixels of the frame must come out unchanged
  // after three drags.
  EXPECT_EQ(Config("frmQuellmgr", "Left"), std::to_string(static_cast<int>(ui::PixelsToTwips(200))));
  EXPECT_EQ(Config("frmQuellmgr", "Top"), std::to_string(static_cast<int>(ui::PixelsToTwips(150))));
}

// A new user's first show of the main window on a 1024 x 768 screen, with a font that makes a pixel
// 12 twips: its design size, 1000 x 750 pixels inside its frame, is too tall for the screen.
class MainWindowFirstShowOnTheScreen : protected ScreenFirst, public ClashGridWindowTest {
 protected:
  MainWindowFirstShowOnTheScreen() : ScreenFirst("1024x768x24") {}
  void SetUp() override {
    // Set before the base makes a window, so that sizes are converted at 12 twips from the start:
    // 12000 / 12 = 1000 and 9000 / 12 = 750 pixels.
    ui::SetTwipsPerPixel(12);
    ClashGridWindowTest::SetUp();
    if (!screen || !screen->Available()) GTEST_SKIP() << "Xvfb is not installed, or the program has windows elsewhere";
    ASSERT_TRUE(managed) << "openbox or xprop is missing (scripts/setup-deps)";
  }
  void TearDown() override {
    ClashGridWindowTest::TearDown();
    // Reset after the base TearDown, so the window is destroyed under the same scale it was made
    // with.
    ui::SetTwipsPerPixel(0);
  }
};

// Its frame lies on the screen, as large as the screen allows, and closing stores that place.
TEST_F(MainWindowFirstShowOnTheScreen, ItsFrameFitsTheScreen) {
  // Replaces the window the base SetUp has already shown, because the first show is what is
  // tested.
  win = std::make_unique<frmQuellmgr>();
  // Loading without showing leaves room to stop the timer and set the caption before the window
  // appears.
  win->Load();
  win->Timer1.SetInterval(0);  // no start-up dialogs
  win->SetCaption("First main window");
  // Still the design height: the fit to the screen happens when the window is shown.
  ASSERT_EQ(win->Height(), 9000);
  win->Show(false);
  const auto frame = test::SettledFrame("First main window", win.get());
  ASSERT_TRUE(frame);
  const auto [left, top, right, bottom] = *frame;
  EXPECT_TRUE(left >= 0 && top >= 0 && right <= 1024 && bottom <= 768)
      << left << "," << top << "," << right << "," << bottom;
  // 750 pixels and the frame do not fit into 768, so the frame takes the full height of the screen
  // and the inside shrinks.
  EXPECT_EQ(bottom - top, 768) << left << "," << top << "," << right << "," << bottom;
  // The width of 1000 pixels has room on the 1024 of the screen and stays as designed.
  EXPECT_EQ(win->Width(), 12000);
  SaveFormPosition(*win);
  // The reduced height is what gets stored, not the 9000 of the design.
  EXPECT_EQ(Config("frmQuellmgr", "Height"), std::to_string(static_cast<int>(win->Height())));
  EXPECT_LT(win->Height(), 9000);
}

}  // namespace
