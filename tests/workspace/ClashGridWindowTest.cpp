#include <QTimer>
#include <filesystem>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/ClashTable.h"
#include "workspace/ClashGrid.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmQuellmgr.h"

using namespace qm;

namespace {

// The main window over a working database of 40 clashes, with the clash store's grid queries
// answered from it.
class ClashGridWindowTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    SetUserIniFile("");
    Option("SetAutoFilter", "0");
    Option("ShowFilterDialog", "0");
    const std::string file = (qm::test::MakeScratchDir("work") / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(file, 40);
    GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    Sql("CREATE TABLE pdtable_111 (discipline_name TEXT(255))");
    Sql("INSERT INTO pdtable_111 VALUES ('Piping')");
    Sql("INSERT INTO pdtable_111 VALUES ('Equipment')");
    gGridStore.GetClashes = [] {
      auto rs = std::make_shared<ado::Recordset>();
      rs->SetCursorLocation(ado::adUseServer);
      rs->Open("SELECT * FROM [clashes];", WorkingMDBConn(), ado::adOpenKeyset, ado::adLockOptimistic);
      return rs;
    };
    gGridStore.GetGridFilter = [] {
      return ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen ? ClashRecordset()->FilterSql()
                                                                               : std::string();
    };
    auto where = [](const std::string& extra) {
      std::string f = gGridStore.GetGridFilter();
      std::string w = f.empty() ? extra : (extra.empty() ? "(" + f + ")" : extra + " AND (" + f + ")");
      return w.empty() ? std::string() : " WHERE " + w;
    };
    gGridStore.GetTotalClashCount = [] { return Count("SELECT COUNT(*) FROM clashes"); };
    gGridStore.GetTotalApprovedClashCount = [] {
      return Count("SELECT COUNT(*) FROM clashes WHERE LCASE(status) = 'approved'");
    };
    gGridStore.GetClashCount = [where] { return Count("SELECT COUNT(*) FROM clashes" + where("")); };
    gGridStore.GetApprovedClashCount = [where] {
      return Count("SELECT COUNT(*) FROM clashes" + where("LCASE(status) = 'approved'"));
    };
    gValueListClock = [this] { return clock; };
    SetReadOnlyMode(false);
    SetClashDataModified(false);
    win = std::make_unique<frmQuellmgr>();
    win->resize(900, 600);
    win->show();
  }
  void TearDown() override {
    win.reset();
    if (ClashRecordset()) ClashRecordset()->Close();
    ClashRecordset().reset();
    WorkingMDBConn()->Close();
    gGridStore = savedStore;
    SetReadOnlyMode(false);
    SetClashDataModified(false);
    ShellFixture::TearDown();
  }
  static void Sql(const std::string& sql) { WorkingMDBConn()->Execute(sql); }
  static int32_t Count(const std::string& sql) {
    return static_cast<int32_t>(WorkingMDBConn()->Execute(sql)->Value(size_t{0}).ToDouble());
  }
  static void Option(const char* key, const char* value) { WriteIniValue(GetUserIniFile(), "AutoFilter", key, value); }
  static std::string Config(const char* section, const std::string& key) {
    return GetIniValue(GetConfigIniFile(), section, key, "<none>", true);
  }
  static void SetConfig(const char* section, const std::string& key, const std::string& value) {
    WriteIniValue(GetConfigIniFile(), section, key, value);
  }
  ui::TDBGrid& Grid() { return win->TDBGrid; }
  int Col(const std::string& name) { return Grid().Columns(name).Index(); }

  std::unique_ptr<frmQuellmgr> win;
  int64_t clock = 1000;
  GridStoreCalls savedStore = gGridStore;
};

const std::string kAll = "Total: 40 clashes (approved: 8; unapproved: 32)";

}  // namespace

TEST_F(ClashGridWindowTest, BindingSetsUpEveryColumnAndRestoresTheStoredLayout) {
  SetConfig("ColumnsOrder", "area_a", "0");
  SetConfig("ColumnsOrder", "clash_id", "27");  // out of range
  SetConfig("ColumnsOrder", "type", "x");
  SetConfig("ColumnsFilter", "discipline_a", "Piping");
  SetConfig("ColumnsFilter", "status", "Approved");
  win->ShowClashesInGrid();
  ASSERT_EQ(Grid().ColumnCount(), 27);
  EXPECT_EQ(Grid().Columns(0).DataField(), "clash_id");
  EXPECT_EQ(Grid().GroupByCaption(), kGroupByHint);
  for (int i = 0; i < Grid().ColumnCount(); ++i) {
    ui::TDBColumn& c = Grid().Columns(i);
    SCOPED_TRACE(c.DataField());
    EXPECT_EQ(c.Locked(), c.DataField() != "action_discipline");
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
  Grid().OnFetchCellStyle(Col("discipline_b"), 0, "Equipment", style);
  EXPECT_EQ(style.foreColor, 16711680);
  EXPECT_TRUE(style.bold);
  style = {};
  Grid().OnFetchCellStyle(Col("discipline_b"), 0, "piping", style);
  EXPECT_EQ(style.foreColor, -1);
  EXPECT_TRUE(style.bold);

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
  EXPECT_EQ(Grid().ColumnCount(), 27);
  EXPECT_EQ(Grid().Caption(), "Total: 0 clashes (approved: 0; unapproved: 0)");
  gGridStore.GetClashCount = []() -> int32_t { throw Error(5, "", "x"); };
  win->UpdateClashCounts();
  EXPECT_EQ(Grid().Caption(), "");
}

TEST_F(ClashGridWindowTest, ReloadReturnsToTheCurrentClashWhenItStillPasses) {
  win->ShowClashesInGrid();
  ClashRecordset()->Find("clash_id = 17");
  win->LoadSetting4INI();
  EXPECT_EQ(ClashRecordset()->Value("clash_id").ToText(), "17");
  // With a stored filter that clash 16 passes, the reload ends on it too.
  SetConfig("ColumnsFilter", "discipline_a", "Piping");
  ClashRecordset()->MoveFirst();
  ClashRecordset()->Find("clash_id = 16");
  win->LoadSetting4INI();
  EXPECT_EQ(ClashRecordset()->Filter(), "discipline_a LIKE 'Piping'");
  EXPECT_EQ(ClashRecordset()->Value("clash_id").ToText(), "16");
}

TEST_F(ClashGridWindowTest, FreeGridStoresTheLayoutOnlyWithAnOpenRecordset) {
  win->FreeGrid();
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(GetConfigIniFile())) &&
               Config("ColumnsOrder", "clash_id") != "<none>");
  SetConfig("ColumnsWidth", "gone", "100");
  win->ShowClashesInGrid();
  Grid().Columns("area_a").SetWidth(1440);
  Grid().TypeFilterText(Col("area_a"), "A1*");
  win->FreeGrid();
  EXPECT_EQ(ClashRecordset(), nullptr);
  EXPECT_EQ(Grid().Caption(), "");
  EXPECT_EQ(Config("ColumnsWidth", "gone"), "<none>");
  EXPECT_EQ(Config("ColumnsWidth", "area_a"), "1440");
  EXPECT_EQ(Config("ColumnsFilter", "area_a"), "A1*");
  EXPECT_EQ(Config("ColumnsOrder", "clash_id"), "0");
  EXPECT_EQ(Config("ColumnsOrder", "elevation"), "26");
  // Stored widths come back with the layout step.
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().Columns("area_a").Width(), 1440);
  EXPECT_EQ(Grid().Columns("area_a").FilterText(), "A1*");
}

TEST_F(ClashGridWindowTest, FilterBarThroughToTheCaption) {
  win->ShowClashesInGrid();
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
    boxes.clear();
    Grid().TypeFilterText(Col(column), text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & 48, 48);
    EXPECT_EQ(Grid().Columns(column).FilterText(), "");
    EXPECT_EQ(ClashRecordset()->Filter(), "discipline_a LIKE 'Piping'");
    EXPECT_EQ(Grid().Caption(), filtered);
  }
  EXPECT_EQ(boxes[0].prompt, "Filtering 'recent_review_date' is not available");
}

TEST_F(ClashGridWindowTest, ValueListsUnderTheFilterAndForEditing) {
  win->ShowClashesInGrid();
  Grid().TypeFilterText(Col("discipline_b"), "Piping");
  Grid().OpenDropDown(Col("area_b"), true);
  for (const auto& b : boxes) ADD_FAILURE() << b.prompt;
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
  clock += 1;
  Sql("UPDATE clashes SET area_b = NULL WHERE clash_id = 4");
  Grid().SetCurrentBookmark(ClashRecordset()->BookmarkAt(1));
  Grid().OpenDropDown(Col("action_discipline"), false);
  EXPECT_EQ(values(), (std::vector<std::string>{"", "Equipment", "Piping"}));  // the names and the empty entry
  // Within the same second the list stays as it was.
  win->TDBDropDown.Close();
  Grid().OpenDropDown(Col("area_b"), true);
  EXPECT_EQ(values().size(), 3u);
  // A second later the NULL of clash 4 is listed as the text NULL.
  clock += 1;
  win->TDBDropDown.Close();
  Grid().TypeFilterText(Col("discipline_b"), "");
  Grid().OpenDropDown(Col("area_b"), true);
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
  Grid().GroupColumnIn(Col("discipline_a"), 0);
  Grid().GroupColumnIn(Col("area_a"), 1);
  EXPECT_EQ(ClashRecordset()->Sort(), "[discipline_a], [area_a]");
  Grid().GroupColumnOut(1);
  Grid().GroupColumnOut(0);
  EXPECT_EQ(ClashRecordset()->Sort(), "");
}

TEST_F(ClashGridWindowTest, AutomaticFilterWithAndWithoutItsPrompt) {
  Option("SetAutoFilter", "1");
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "Unapproved");
  EXPECT_EQ(Grid().Caption(), kAll + "; Filtered: 32 clashes (approved: 0; unapproved: 32)");
  // Cleared by the user, it comes back on the refresh after a status change.
  Grid().TypeFilterText(Col("status"), "");
  EXPECT_EQ(Grid().Caption(), kAll);
  Sql("UPDATE clashes SET status = 'Approved' WHERE clash_id = 1");
  win->RefreshClashes();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "Unapproved");
  EXPECT_EQ(Grid().Caption(),
            "Total: 40 clashes (approved: 9; unapproved: 31); Filtered: 31 clashes (approved: 0; "
            "unapproved: 31)");

  // With the prompt: cancelled, nothing is filtered this time.
  Option("ShowFilterDialog", "1");
  Grid().TypeFilterText(Col("status"), "");
  QTimer::singleShot(0, [] {
    auto& p = ui::FormObjectAs<frmFilterMessage>("frmFilterMessage");
    if (p.isVisible()) p.cmdCancel.click();
  });
  win->RefreshClashes();
  EXPECT_EQ(Grid().Columns("status").FilterText(), "");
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
  EXPECT_EQ(Count("SELECT COUNT(*) FROM clashes WHERE clash_id = 2 AND action_discipline = 'Piping' AND "
                  "recent_review_date IS NOT NULL"),
            1);
}

TEST_F(ClashGridWindowTest, LayoutMinimumSizesAndTheEventWindow) {
  win->ShowClashesInGrid();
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
  EXPECT_NEAR(Grid().Top() + Grid().Height(), menu + win->Height() - 950, 15);
  EXPECT_NEAR(Grid().Left(), 105, 15);

  win->ToggleEventWindow();
  EXPECT_EQ(Config("Approve", "EventWindow"), "1");
  EXPECT_TRUE(win->lstLog.isVisible());
  EXPECT_NEAR(Grid().Top() + Grid().Height(), win->lstLog.Top() - 105, 15);
  win->ToggleEventWindow();
  EXPECT_EQ(Config("Approve", "EventWindow"), "0");
  EXPECT_FALSE(win->lstLog.isVisible());

  // Stored widths: applied, fitted when too wide for the grid, ignored when not numeric.
  Grid().Columns("type").SetWidth(900);
  SetConfig("ColumnsWidth", "area_a", "2000");
  SetConfig("ColumnsWidth", "comp_a", "99999");
  SetConfig("ColumnsWidth", "type", "wide");
  win->LayoutStep();
  EXPECT_NEAR(Grid().Columns("area_a").Width(), 2000, 15);
  EXPECT_LT(Grid().Columns("comp_a").Width(), 99999);
  EXPECT_EQ(Grid().Columns("type").Width(), 900);
}

TEST_F(ClashGridWindowTest, MenuTreeAndToolbar) {
  EXPECT_EQ(win->UniMenu1.Menus().Count(), 11 + 10 + 24);
  EXPECT_FALSE(win->UniMenu1.Menus()("Menu_File_RecentProject1")->Visible());
  EXPECT_EQ(win->UniMenu1.Menus()("Menu_Help_Manual")->Shortcut(), "F1");
  EXPECT_EQ(win->Toolbar.ButtonCount(), 10);
  EXPECT_EQ(win->Toolbar.Buttons(7)->Key(), "Show");
  EXPECT_EQ(win->Toolbar.Buttons(10)->ToolTipText(), "Save changes...");
  for (const char* name : {"TDBGrid", "TDBDropDown", "lstLog", "Timer1", "Dialog", "UniMenu1", "Toolbar"})
    EXPECT_NE(win->FindControl(name), nullptr) << name;
}

TEST_F(ClashGridWindowTest, HintTextsAndTheMinimisedWindow) {
  win->SetGridText("Loading project '%0%'...|||P1");
  EXPECT_EQ(Grid().GroupByCaption(), "Loading project 'P1'...");
  win->SetGridText("Loading project from file '%0%'...|||" + std::string(200, 'x'));
  EXPECT_EQ(Grid().GroupByCaption().size(), 127u);
  win->ShowClashesInGrid();
  EXPECT_EQ(Grid().GroupByCaption(), kGroupByHint);
  // Minimised or still setting up, the layout step leaves everything where it is.
  const double top = Grid().Top(), height = Grid().Height();
  win->settingUp = true;
  win->ToggleEventWindow();
  EXPECT_EQ(Grid().Height(), height);
  win->settingUp = false;
  win->SetWindowState(1);
  win->ToggleEventWindow();
  EXPECT_EQ(Grid().Top(), top);
  EXPECT_EQ(Grid().Height(), height);
  win->SetWindowState(0);
  win->LayoutStep();
  EXPECT_NEAR(Grid().Top() + Grid().Height(), ui::PixelsToTwips(win->UniMenu1.height()) + win->Height() - 950, 15);
}
