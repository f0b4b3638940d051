// Applying a filter text in one filter cell of the main window's clash grid, from the filter-change
// event to the refreshed count caption, on 100,000 clashes, against the same statements (the four
// counts of the caption and the first screen of rows under the new filter) run directly with the
// sqlite3 C API on the same working database file. Prints the ratio of the two means at the end.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "tests/support/ClashTable.h"
#include "workspace/frmQuellmgr.h"

namespace {

constexpr int kRows = 100000;
const char* const kTexts[] = {"Pip*", "*Equip", "Structural", ""};
double gWindowMs = 0, gDirectMs = 0;
std::string gFile;

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  auto dir = std::filesystem::temp_directory_path() / "qm_bench_clashfilter";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "appdata");
  setenv("APPDATA", qm::fs::ToWindowsPath(dir / "appdata").c_str(), 1);
  qm::SetUserIniFile("");
  qm::WriteIniValue(qm::GetUserIniFile(), "AutoFilter", "SetAutoFilter", "0");
  qm::WriteIniValue(qm::GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
  gFile = (dir / "work.mdb").string();
  qm::test::WriteGeneratedClashTable(gFile, kRows);
  qm::GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + gFile + ";");
}

int32_t Count(const std::string& sql) {
  return static_cast<int32_t>(qm::gWorkingMDBConn->Execute(sql)->Value(size_t{0}).ToDouble());
}

std::string Where(const std::string& extra) {
  const std::string f = qm::gGridStore.GetGridFilter();
  std::string w = f.empty() ? extra : (extra.empty() ? "(" + f + ")" : extra + " AND (" + f + ")");
  return w.empty() ? std::string() : " WHERE " + w;
}

void BM_FilterThroughTheWindow(benchmark::State& state) {
  Prepare();
  qm::ui::EnsureApplication();
  qm::gGridStore.GetClashes = [] {
    auto rs = std::make_shared<qm::ado::Recordset>();
    rs->SetCursorLocation(qm::ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", qm::gWorkingMDBConn, qm::ado::adOpenKeyset, qm::ado::adLockOptimistic);
    return rs;
  };
  qm::gGridStore.GetGridFilter = [] { return qm::gClashRecordset->FilterSql(); };
  qm::gGridStore.GetTotalClashCount = [] { return Count("SELECT COUNT(*) FROM clashes"); };
  qm::gGridStore.GetTotalApprovedClashCount = [] {
    return Count("SELECT COUNT(*) FROM clashes WHERE LCASE(status) = 'approved'");
  };
  qm::gGridStore.GetClashCount = [] { return Count("SELECT COUNT(*) FROM clashes" + Where("")); };
  qm::gGridStore.GetApprovedClashCount = [] {
    return Count("SELECT COUNT(*) FROM clashes" + Where("LCASE(status) = 'approved'"));
  };
  qm::frmQuellmgr win;
  win.resize(1200, 800);
  win.show();
  win.ShowClashesInGrid();
  const int col = win.TDBGrid.Columns("discipline_a").Index();
  double total = 0;
  int64_t n = 0;
  size_t i = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    win.TDBGrid.TypeFilterText(col, kTexts[i++ % 4]);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(win.TDBGrid.Caption());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  gWindowMs = total / static_cast<double>(n);
  win.FreeGrid();
}

int64_t Scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return v;
}

void BM_SameStatementsDirect(benchmark::State& state) {
  Prepare();
  sqlite3* db = nullptr;
  sqlite3_open_v2(gFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const char* const where[] = {" WHERE discipline_a LIKE 'Pip%'", " WHERE discipline_a LIKE '%Equip%'",
                               " WHERE discipline_a LIKE 'Structural'", ""};
  double total = 0;
  int64_t n = 0;
  size_t i = 0;
  for (auto _ : state) {
    const std::string w = where[i++ % 4];
    const auto t0 = std::chrono::steady_clock::now();
    int64_t sum = Scalar(db, "SELECT COUNT(*) FROM clashes") +
                  Scalar(db, "SELECT COUNT(*) FROM clashes WHERE lower(status) = 'approved'") +
                  Scalar(db, "SELECT COUNT(*) FROM clashes" + w) +
                  Scalar(db, "SELECT COUNT(*) FROM clashes" + (w.empty() ? std::string(" WHERE ") : w + " AND ") +
                                 "lower(status) = 'approved'");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid, * FROM clashes" + w + " ORDER BY rowid LIMIT 100").c_str(), -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  gDirectMs = total / static_cast<double>(n);
  sqlite3_close(db);
}

BENCHMARK(BM_FilterThroughTheWindow)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SameStatementsDirect)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qm::ui::EnsureApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gDirectMs > 0)
    std::printf("filter to caption %.2f ms, direct statements %.2f ms, ratio %.2f\n", gWindowMs, gDirectMs,
                gWindowMs / gDirectMs);
  return 0;
}
