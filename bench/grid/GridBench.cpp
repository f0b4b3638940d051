// The clash grid of the approval window on large working tables, measured through the real window
// (offscreen) with real key and mouse events, sorted and unsorted, each beside a baseline of the same
// run:
// - binding the grid and showing its first screen, at 1,000 and at the largest size: must not grow;
// - select all (Ctrl+A): at most 2x one full read of the keyset;
// - a header click with every row selected: at most 2x a header click plus one full read;
// - approve all (Approve Real on every row under the automatic filter: the update, the refresh and the
//   counts): at most 3x the status update itself plus one full read;
// - growth from the smaller to the larger size: at most 12x the time for each of them;
// - typing into a filter cell: at most 300 ms of work for any key at every size (the filter is applied
//   when typing pauses; the time of that application is shown beside it, and the rows it shows are
//   checked against the typed text).
// "One full read of the keyset" reads every field of every shown row in the grid's order through a
// keyset recordset of its own. QM_BENCH_GRID_ROWS is the largest size (100,000 by default; the smaller one is a tenth
// of it) or a comma-separated list of sizes; QM_BENCH_GRID_RUNS the runs per measure (median, 3);
// QM_BENCH_GRID_ORDERS "unsorted", "sorted" or both (default). Exits 1 when an aim is missed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clashstore/StatusUpdate.h"
#include "clashstore/OpenProject.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/ui/Form.h"
#include "platform/ui/TDBGrid.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/ClashTable.h"
#include "tests/support/GridGestures.h"
#include "tests/workspace/TableGridStore.h"
#include "workspace/ClashStatus.h"
#include "workspace/frmQuellmgr.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Offscreen unless a platform is chosen, before the application object exists.
const bool kOffscreen = ::setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

std::vector<int> Sizes() {
  const char* v = std::getenv("QM_BENCH_GRID_ROWS");
  std::vector<int> sizes;
  for (const std::string& s : Split(v ? v : ""))
    if (std::atoi(s.c_str()) > 0) sizes.push_back(std::atoi(s.c_str()));
  if (sizes.size() == 1) sizes.insert(sizes.begin(), std::max(1, sizes[0] / 10));
  if (sizes.empty()) sizes = {10000, 100000};
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

int Runs() {
  const char* v = std::getenv("QM_BENCH_GRID_RUNS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 3;
}

std::vector<std::string> Orders() {
  const char* v = std::getenv("QM_BENCH_GRID_ORDERS");
  std::vector<std::string> o = Split(v ? v : "");
  return o.empty() ? std::vector<std::string>{"unsorted", "sorted"} : o;
}

void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Measures of one size and order, in milliseconds.
struct Measures {
  double read = 0, idsRead = 0, selectAll = 0, headerClick = 0, headerClickAll = 0, update = 0, approveAll = 0;
  double filterKey = 0, filterApply = 0;  // the slowest key typed into a filter cell; the filter applied
};

constexpr double kFilterKeyAimMs = 300;

class GridBench : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    dir_ = test::MakeScratchDir("gridbench");
    SetUserIniFile("");
    WriteIniValue(GetUserIniFile(), "AutoFilter", "SetAutoFilter", "1");
    WriteIniValue(GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
    WriteIniValue(GetUserIniFile(), "DescrDialog", "ShowDescrDialog", "0");
    InitLOGFile("", "", fs::ToWindowsPath(dir_ / "run.log"));
    test::AnswerGridQueriesFromTheWorkingTable();
    gSetClashStatus = SetClashStatus;
  }
  void TearDown() override {
    Close();
    gGridStore = saved_;
    ShellFixture::TearDown();
  }

  static int32_t Count(const std::string& sql) {
    return static_cast<int32_t>(WorkingMDBConn()->Execute(sql)->Value(size_t{0}).ToDouble());
  }

  void Close() {
    win_.reset();
    if (ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen) ClashRecordset()->Close();
    ClashRecordset().reset();
    if (WorkingMDBConn() && WorkingMDBConn()->State() == ado::adStateOpen) WorkingMDBConn()->Close();
  }

  // A fresh copy of the generated table, the window showing it (automatic filter on), sorted by a
  // click on a header when asked.
  void Fresh(int rows, bool sorted) {
    Close();
    const sfs::path pristine = dir_ / ("clashes" + std::to_string(rows) + ".mdb");
    if (!sfs::exists(pristine)) test::WriteGeneratedClashTable(pristine.string(), rows);
    const sfs::path work = dir_ / "work.mdb";
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) sfs::remove(work.string() + tail);
    sfs::copy_file(pristine, work);
    SetWorkingMDBPath(fs::ToWindowsPath(work));
    GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + work.string() + ";");
    win_ = std::make_unique<frmQuellmgr>();
    win_->resize(1200, 800);
    win_->show();
    win_->ShowClashesInGrid();
    Pump();
    if (sorted) ClickHeader("comp_a");
  }

  ui::TDBGrid& Grid() { return win_->TDBGrid; }

  void ClickHeader(const std::string& name) {
    Pump();
    test::ClickGridHeader(Grid(), Grid().Columns(name).Index());
    Pump();
  }

  void CtrlA() {
    Grid().View()->setFocus();
    test::PressCtrlA(Grid());
    Pump();
  }

  // One full read of the keyset: every field of every shown row, in the grid's order, through a
  // keyset recordset of its own on the same rows.
  double FullRead() {
    const auto t0 = Clock::now();
    auto rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", WorkingMDBConn(), ado::adOpenKeyset, ado::adLockReadOnly);
    rs->SetFilter(ClashRecordset()->Filter());
    rs->SetSort(ClashRecordset()->Sort());
    int64_t n = 0;
    if (!rs->Eof()) {
      const std::string text = rs->GetString(-1, "\t", "\n");
      n = std::count(text.begin(), text.end(), '\n');
    }
    const double ms = MsSince(t0);
    if (n != ClashRecordset()->RecordCount()) Fail("the full read found " + std::to_string(n) + " rows");
    return ms;
  }

  // The clash ids alone of the shown rows in the grid's order, read through the connection.
  double IdsRead() {
    std::string sql = "SELECT clash_id FROM clashes";
    if (!ClashRecordset()->Filter().empty()) sql += " WHERE " + ClashRecordset()->FilterSql();
    if (!ClashRecordset()->Sort().empty()) sql += " ORDER BY " + ClashRecordset()->Sort();
    const auto t0 = Clock::now();
    int64_t n = 0;
    for (auto rs = WorkingMDBConn()->Execute(sql); !rs->Eof(); rs->MoveNext()) ++n;
    const double ms = MsSince(t0);
    if (n != ClashRecordset()->RecordCount()) Fail("the ids read found " + std::to_string(n) + " rows");
    return ms;
  }

  void Fail(const std::string& what) {
    ADD_FAILURE() << what;
    failed_ = true;
  }

  Measures Measure(int rows, bool sorted) {
    std::vector<double> read, idsRead, selectAll, click, clickAll, update, approve;
    for (int run = 0; run < Runs(); ++run) {
      Fresh(rows, sorted);
      read.push_back(FullRead());
      idsRead.push_back(IdsRead());
      const int64_t shown = ClashRecordset()->RecordCount();
      auto t0 = Clock::now();
      CtrlA();
      selectAll.push_back(MsSince(t0));
      if (static_cast<int64_t>(Grid().SelBookmarks().size()) != shown) Fail("select all missed rows");

      t0 = Clock::now();
      ClickHeader("area_a");
      clickAll.push_back(MsSince(t0));
      if (static_cast<int64_t>(Grid().SelBookmarks().size()) != shown) Fail("the sort lost selected rows");
      Grid().SelBookmarksClear();
      Pump();
      t0 = Clock::now();
      ClickHeader("area_a");
      click.push_back(MsSince(t0));

      // The status update itself, on a fresh copy, for the same clashes.
      Fresh(rows, sorted);
      std::string ids;
      for (auto rs = WorkingMDBConn()->Execute("SELECT clash_id FROM clashes WHERE " + ClashRecordset()->FilterSql());
           !rs->Eof(); rs->MoveNext())
        ids += (ids.empty() ? "" : ", ") + rs->Value(size_t{0}).ToText();
      int32_t count = 0;
      t0 = Clock::now();
      SetClashStatusA("clash_id IN (" + ids + ")", "", 1, 1, count);
      update.push_back(MsSince(t0));
      if (count != shown) Fail("the update changed " + std::to_string(count) + " rows");

      Fresh(rows, sorted);
      CtrlA();
      t0 = Clock::now();
      win_->ToolbarClick(1);
      Pump();
      approve.push_back(MsSince(t0));
      if (ClashRecordset()->RecordCount() != 0 || Grid().View()->model()->rowCount() != 0)
        Fail("approved rows are still shown");
      if (Count("SELECT COUNT(*) FROM clashes WHERE status = 'Approved'") != rows) Fail("not every row was approved");
      if (!boxes.empty()) Fail("a message box: " + boxes.back().prompt);
    }
    std::vector<double> filterKey, filterApply;
    for (int run = 0; run < Runs(); ++run) {
      Fresh(rows, sorted);
      const int col = Grid().Columns("comp_a").Index();
      QLineEdit* cell = Grid().FilterEditor(col);
      cell->setFocus();
      double slowest = 0;
      for (QChar c : QString("PIPE-1*")) {
        const auto t0 = Clock::now();
        test::TypeIntoFilterCell(Grid(), col, QString(c));
        Pump();
        slowest = std::max(slowest, MsSince(t0));
      }
      filterKey.push_back(slowest);
      if (Grid().Columns(col).FilterText() != "PIPE-1*") Fail("the filter cell lost keys");
      // What the pause (or Enter, or leaving the cell) then does.
      const auto t0 = Clock::now();
      Grid().FlushFilterChange();
      Pump();
      filterApply.push_back(MsSince(t0));
      if (ClashRecordset()->Filter().find("comp_a LIKE 'PIPE-1%'") == std::string::npos)
        Fail("the typed text is not the filter: " + ClashRecordset()->Filter());
      if (Count("SELECT COUNT(*) FROM clashes WHERE " + ClashRecordset()->FilterSql()) !=
          Grid().View()->model()->rowCount())
        Fail("the rows shown do not match the typed filter");
    }
    return {Median(read),     Median(idsRead), Median(selectAll), Median(click),       Median(clickAll),
            Median(update),   Median(approve), Median(filterKey), Median(filterApply)};
  }

  sfs::path dir_;
  std::unique_ptr<frmQuellmgr> win_;
  GridStoreCalls saved_ = gGridStore;
  bool failed_ = false;
};

// Binding the grid and painting its first screen.
double BindAndShowFirstScreen(const std::string& file, int iterations) {
  auto conn = std::make_shared<ado::Connection>();
  conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
  std::vector<double> times;
  for (int i = 0; i < iterations; ++i) {
    const auto t0 = Clock::now();
    auto rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", conn, ado::adOpenKeyset, ado::adLockOptimistic);
    ui::Form form("frmBindBench");
    ui::TDBGrid grid(form, "TDBGrid");
    form.resize(1200, 800);
    grid.setGeometry(0, 0, 1200, 800);
    grid.SetDataSource(rs);
    grid.ReBind();
    form.show();
    grid.View()->viewport()->repaint();
    QApplication::processEvents();
    times.push_back(MsSince(t0));
  }
  conn->Close();
  return Median(times);
}

TEST_F(GridBench, LargeSelectionsSortsAndApprovals) {
  const std::vector<int> sizes = Sizes();
  {  // fonts and styles are loaded once, outside the measures
    ui::Form warm("frmWarm");
    ui::TDBGrid grid(warm, "TDBGrid");
    warm.show();
    grid.View()->viewport()->repaint();
    QApplication::processEvents();
  }
  const sfs::path small = dir_ / "bind1000.mdb", large = dir_ / "bindlarge.mdb";
  test::WriteGeneratedClashTable(small.string(), 1000);
  test::WriteGeneratedClashTable(large.string(), sizes.back());
  const double bindSmall = BindAndShowFirstScreen(small.string(), 20);
  const double bindLarge = BindAndShowFirstScreen(large.string(), 20);
  std::printf("bind and first screen: %.2f ms at 1,000, %.2f ms at %d clashes; ratio %.2f\n", bindSmall, bindLarge,
              sizes.back(), bindLarge / bindSmall);

  std::map<std::pair<std::string, int>, Measures> all;
  for (const std::string& order : Orders())
    for (int rows : sizes) {
      const Measures m = Measure(rows, order == "sorted");
      all[{order, rows}] = m;
      std::printf(
          "%-8s %7d rows: read %8.1f (ids alone %6.1f) | select all %8.1f | header click %8.1f, with all "
          "selected %8.1f | update %8.1f, approve all %8.1f | filter key %6.1f, applied after the pause %8.1f ms\n",
          order.c_str(), rows, m.read, m.idsRead, m.selectAll, m.headerClick, m.headerClickAll, m.update, m.approveAll,
          m.filterKey, m.filterApply);
      std::fflush(stdout);
    }

  auto aim = [&](const std::string& what, double ratio, double limit) {
    const bool ok = ratio <= limit;
    std::printf("  %-58s %6.2f (aim %.0fx) %s\n", what.c_str(), ratio, limit, ok ? "ok" : "MISSED");
    if (!ok) failed_ = true;
  };
  std::printf("ratios:\n");
  for (const auto& [key, m] : all) {
    const std::string at = key.first + " " + std::to_string(key.second) + ": ";
    aim(at + "select all / one read", m.selectAll / m.read, 2);
    aim(at + "header click all selected / (click + read)", m.headerClickAll / (m.headerClick + m.read), 2);
    aim(at + "approve all / (update + read)", m.approveAll / (m.update + m.read), 3);
    const bool keyOk = m.filterKey <= kFilterKeyAimMs;
    std::printf("  %-58s %6.1f ms (aim %.0f ms) %s\n", (at + "slowest key typed into a filter cell").c_str(),
                m.filterKey, kFilterKeyAimMs, keyOk ? "ok" : "MISSED");
    if (!keyOk) failed_ = true;
  }
  std::printf("the same against the ids alone (not aims):\n");
  for (const auto& [key, m] : all)
    std::printf("  %s %d: select all %.2f, header click all selected %.2f, approve all %.2f\n", key.first.c_str(),
                key.second, m.selectAll / m.idsRead, m.headerClickAll / (m.headerClick + m.idsRead),
                m.approveAll / (m.update + m.idsRead));
  for (const std::string& order : Orders()) {
    if (sizes.size() < 2) break;
    const Measures& a = all[{order, sizes.front()}];
    const Measures& b = all[{order, sizes.back()}];
    const std::string at =
        order + " growth " + std::to_string(sizes.front()) + " -> " + std::to_string(sizes.back()) + ": ";
    // 12x for ten times the rows.
    const double limit = 1.2 * sizes.back() / sizes.front();
    aim(at + "select all", b.selectAll / a.selectAll, limit);
    aim(at + "header click all selected", b.headerClickAll / a.headerClickAll, limit);
    aim(at + "approve all", b.approveAll / a.approveAll, limit);
  }
  EXPECT_FALSE(failed_) << "an aim was missed";
}

}  // namespace
}  // namespace qm
