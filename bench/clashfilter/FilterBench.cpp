// Applying a filter text in one filter cell of the main window's clash grid, from the filter-change
// event to the refreshed count caption, on the demo project loaded through the clash store
// (InitClashes from its control file, the grid table from GetClashes), against the same statements
// (the four counts of the caption and the first screen of rows under the new filter, in the SQLite
// form the working database runs them in, with the dialect's functions) run directly with the
// sqlite3 C API on the same working database file. Prints the ratio of the two means at the end.
//   QM_BENCH_CLASHFILTER_CLASHES  clashes of the demo project (default 100000)
//   QM_BENCH_KEEP                 keep the temporary folder
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/DemoSite.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/TableNames.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Session.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "workspace/frmQuellmgr.h"

namespace {

using qm::bench::Fail;

// Rows of the first screen the direct side reads (more than the window shows).
constexpr int kScreenRows = 100;
const std::array<const char*, 4> kTexts = {"Pip*", "*Equip", "Structural", ""};

double gWindowMs = 0, gDirectMs = 0;
std::array<double, 5> gStatementMs = {};            // mean of each direct statement
std::string gFile;                                  // the working database (host path)
std::array<std::string, 4> gFilters;                // the grid filter after each text
std::array<std::string, 4> gCaptions;               // the caption after each text
std::array<int64_t, 4> gCounts = {-1, -1, -1, -1};  // the filtered count after each text

void BM_FilterThroughTheWindow(benchmark::State& state) {
  qm::frmQuellmgr win;
  win.resize(1200, 800);
  win.show();
  win.ShowClashesInGrid();
  if (!qm::ClashRecordset()) Fail("the grid has no clashes");
  const int col = win.TDBGrid.Columns("discipline_a").Index();
  double total = 0;
  int64_t n = 0;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % kTexts.size();
    const auto t0 = std::chrono::steady_clock::now();
    win.TDBGrid.TypeFilterText(col, kTexts[k]);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(win.TDBGrid.Caption());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    if (i <= kTexts.size()) {
      state.PauseTiming();
      gFilters[k] = qm::GetGridFilter();
      gCaptions[k] = win.TDBGrid.Caption();
      gCounts[k] = qm::GetClashCount();
      state.ResumeTiming();
    }
  }
  gWindowMs = total / static_cast<double>(n);
  win.FreeGrid();
}

// The statements of the caption's counts and of the first screen, as the store writes them.
std::array<std::string, 5> JetStatements(const std::string& f) {
  const std::string b = qm::GetBaseClashTableName(), c = qm::GetClashTableName();
  const bool none = f.find_first_not_of(' ') == std::string::npos;
  return {
      "SELECT COUNT(*) FROM [" + b + "];",
      "SELECT COUNT(*) FROM (SELECT clash_id FROM [" + b +
          "] AS a WHERE(LCASE([status]) = 'approved' AND NOT EXISTS(SELECT 1 FROM [" + c +
          "] AS b WHERE(a.clash_id = b.clash_id)))UNION ALL SELECT clash_id FROM [" + c +
          "] WHERE(LCASE([status]) = 'approved'));",
      "SELECT COUNT(*) FROM [" + c + "]" + (none ? "" : " WHERE(" + f + ")") + ";",
      "SELECT COUNT(*) FROM [" + c + "] WHERE(LCASE([status]) = 'approved'" + (none ? "" : " AND (" + f + ")") + ");",
      "SELECT TOP " + std::to_string(kScreenRows) + " * FROM [" + c + "]" + (none ? "" : " WHERE(" + f + ")") + ";"};
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    Fail("sqlite3: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
  return st;
}

void BM_SameStatementsDirect(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(gFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("cannot open " + gFile);
  // The statements call the dialect's functions (Jet's LIKE, LCASE).
  qm::ado::detail::RegisterFunctions(db);
  std::array<std::array<std::string, 5>, 4> sql;
  for (size_t k = 0; k < kTexts.size(); ++k) {
    const auto jet = JetStatements(gFilters[k]);
    for (size_t s = 0; s < jet.size(); ++s) sql[k][s] = qm::ado::jet::Translate(jet[s]).sql;
    // The direct count must be the window's.
    sqlite3_stmt* st = Prepare(db, sql[k][2]);
    const int64_t count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    if (count != gCounts[k])
      Fail("direct count " + std::to_string(count) + " of " + std::to_string(gCounts[k]) + " in " + sql[k][2]);
  }
  double total = 0;
  int64_t n = 0;
  size_t i = 0;
  for (auto _ : state) {
    const auto& statements = sql[i++ % kTexts.size()];
    int64_t sum = 0;
    size_t bytes = 0;
    for (size_t s = 0; s < statements.size(); ++s) {
      const auto t0 = std::chrono::steady_clock::now();
      sqlite3_stmt* st = Prepare(db, statements[s]);
      while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0);
        for (int c = 0; c < sqlite3_column_count(st); ++c) bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
      }
      sqlite3_finalize(st);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      gStatementMs[s] += ms;
      total += ms;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    ++n;
  }
  for (double& ms : gStatementMs) ms /= static_cast<double>(n);
  gDirectMs = total / static_cast<double>(n);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int clashes = qm::bench::SizeFromEnv("QM_BENCH_CLASHFILTER_CLASHES", 100000);
  std::unique_ptr<qm::bench::DemoSite> site;
  try {
    site = std::make_unique<qm::bench::DemoSite>("qm_bench_clashfilter");
    // The window keeps its Config.ini in the user's application data folder.
    std::filesystem::create_directories(site->root / "appdata");
    ::setenv("APPDATA", qm::bench::Win(site->root / "appdata").c_str(), 1);
    std::printf("generating the demo project of %d clashes ...\n", clashes);
    std::fflush(stdout);
    const auto project = site->MakeProject(clashes, 3);
    qm::SetProgramFolder(project.demo.programFolder);
    qm::WriteIniValue(qm::GetUserIniFile(), "AutoFilter", "SetAutoFilter", "0");
    qm::WriteIniValue(qm::GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
    qm::InitClashes(project.demo.controlFile, project.demo.projectNo);
    gFile = qm::fs::ToHostPath(qm::GetWorkingMDBPath()).string();
    benchmark::RegisterBenchmark("BM_FilterThroughTheWindow", BM_FilterThroughTheWindow)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("BM_SameStatementsDirect", BM_SameStatementsDirect)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RunSpecifiedBenchmarks();
  } catch (...) {
    qm::bench::ExitWithCurrentError();
  }
  benchmark::Shutdown();
  for (size_t k = 0; k < kTexts.size(); ++k) std::printf("\"%s\": %s\n", kTexts[k], gCaptions[k].c_str());
  if (gDirectMs > 0) {
    std::printf(
        "direct, mean ms: total %.2f, total approved %.2f, filtered %.2f, filtered approved %.2f, first screen "
        "%.2f\n",
        gStatementMs[0], gStatementMs[1], gStatementMs[2], gStatementMs[3], gStatementMs[4]);
    std::printf("%d clashes: filter to caption %.2f ms, direct statements %.2f ms, ratio %.2f\n", clashes, gWindowMs,
                gDirectMs, gWindowMs / gDirectMs);
  }
  qm::FreeClashes();
  site->Remove();
  return 0;
}
