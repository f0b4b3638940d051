// The model tree in clash-table mode on a demo project of 100,000 clashes (QM_BENCH_TREE_CLASHES
// sets another count): TreeInit and the expansion of every discipline, sub-project and area,
// against the same statements run directly on the working database with sqlite3, in the same run.
// Prints the ratio tree / direct at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
#include "database/DB_BASE.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "tools/site/lib/DemoProject.h"
#include "tools/site/lib/Install.h"

namespace {

namespace sfs = std::filesystem;

// Builds one working database in a folder named after the process id, then times two ways of
// reading it. The tree benchmark first loads the tree once with a hook that stores the statements
// it is handed in g_statements; the direct benchmark replays that list on a connection of its own,
// so it has to run second. Each keeps its fastest run in a global, and main divides the two once
// both have run. The folder is removed last, after the connection is closed.
sfs::path g_dir;
double g_bestTree = std::numeric_limits<double>::max();
double g_bestDirect = std::numeric_limits<double>::max();
std::vector<std::string> g_statements;
size_t g_nodes = 0;

int Clashes() {
  const char* n = std::getenv("QM_BENCH_TREE_CLASHES");
  return n ? std::atoi(n) : 100000;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", err ? err : "", sql.c_str());
    std::exit(1);
  }
}

// The demo project in a site of its own and a working database made from it: the project tables
// the tree reads and the clash table of every clash, open as WorkingMDBConn().
const sfs::path& WorkingDb() {
  // The lambda runs at the first call only, so both benchmarks share one project and its
  // generation stays outside their timed sections.
  static sfs::path mdb = [] {
    g_dir = sfs::temp_directory_path() / ("qm_bench_tree_" + std::to_string(::getpid()));
    sfs::remove_all(g_dir);
    sfs::path site = g_dir / "site";
    sfs::create_directories(site);
    ::setenv("QUELLMARK_SITE", site.c_str(), 1);
    const sfs::path bin = qm::sitetool::OwnProgramFolder().parent_path() / "bin";
    qm::sitetool::InstallRisTools(site, bin);
    qm::sitetool::DemoOptions o;
    o.clashes = Clashes();
    o.disciplines = 6;
    o.areas = 12;
    o.models = 12;
    o.history = 1;
    o.binDir = bin;
    qm::sitetool::GenerateDemoProject(o);
    sfs::path file = g_dir / "working.mdb";
    if (!qm::CreateMDB(qm::fs::ToWindowsPath(file), 0, "", false)) std::exit(1);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Exec(db, "ATTACH DATABASE '" + (site / "ris" / "schemas" / "pd_demo.db").string() + "' AS s");
    // CREATE TABLE AS SELECT copies columns and rows but no keys or indexes, so these copies start
    // without them.
    for (const char* t : {"pdtable_111", "pdtable_112", "pdtable_113", "pdtable_116", "pdtable_117"})
      Exec(db, std::string("CREATE TABLE ") + t + " AS SELECT * FROM s." + t);
    // Each clash joins the model table twice, once for each side, and takes discipline and area
    // through that model. These are inner joins, so a clash whose model, discipline or area is not
    // found gets no row.
    Exec(db,
         "CREATE TABLE clashes AS SELECT c.unique_clash_id AS clash_id, da.discipline_name AS discipline_a, "
         "db.discipline_name AS discipline_b, aa.area_name AS area_a, ab.area_name AS area_b, ma.model_no AS model_a, "
         "mb.model_no AS model_b FROM s.pdtable_132 c "
         "JOIN s.pdtable_113 ma ON ma.model_index_no = c.model_index_no_a "
         "JOIN s.pdtable_113 mb ON mb.model_index_no = c.model_index_no_b "
         "JOIN s.pdtable_111 da ON da.discipline_indx_no = ma.discipline_indx_no "
         "JOIN s.pdtable_111 db ON db.discipline_indx_no = mb.discipline_indx_no "
         "JOIN s.pdtable_112 aa ON aa.area_index_no = ma.area_index_no "
         "JOIN s.pdtable_112 ab ON ab.area_index_no = mb.area_index_no");
    Exec(db, "DETACH DATABASE s");
    sqlite3_close(db);
    qm::WorkingMDBConn() = qm::Connect2MDB(qm::fs::ToWindowsPath(file), "");
    return file;
  }();
  return mdb;
}

// TreeInit and every level below the disciplines, in the order the tree holds them.
void LoadWholeTree(qm::ui::TreeView& tvw) {
  qm::TreeInit("DEMO", tvw, true);
  // Expanding a node can append children to the collection, so Count is read again on each pass
  // and the new nodes get their turn in the same loop. Item counts from 1.
  for (int i = 1; i <= tvw.Nodes().Count(); ++i) {
    qm::ui::Node* n = tvw.Nodes().Item(i);
    if (qm::IsDisciplineNode(n) || qm::IsSubProjectNode(n) || qm::IsAreaNode(n)) qm::NodeExpand(*n, tvw, "", "", true);
  }
}

void BM_TreeClashMode(benchmark::State& state) {
  WorkingDb();
  qm::ui::Form form("frmTreeBench");
  qm::ui::TreeView tvw(form, "tvwTreeView");
  tvw.SetCheckboxes(true);
  g_statements.clear();
  qm::SetTreeStatementHook([](const std::string& sql, bool) { g_statements.push_back(sql); });
  LoadWholeTree(tvw);  // records the statements once, outside the measured runs
  // The hook is taken off before the timed loop, since copying each statement would count towards
  // the tree's time.
  qm::SetTreeStatementHook({});
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    LoadWholeTree(tvw);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    g_bestTree = std::min(g_bestTree, s);
  }
  g_nodes = static_cast<size_t>(tvw.Nodes().Count());
  state.counters["nodes"] = static_cast<double>(g_nodes);
  state.counters["statements"] = static_cast<double>(g_statements.size());
}

void BM_SameStatementsOnSqlite(benchmark::State& state) {
  const sfs::path& file = WorkingDb();
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t bytes = 0;
    // Preparing is timed as well as stepping, so the direct figure includes compiling each
    // statement.
    for (const std::string& sql : g_statements) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        break;
      }
      // Asking for the byte length of each column makes SQLite convert numbers to text as well;
      // the sum goes to DoNotOptimize so that this work is kept.
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i) bytes += static_cast<size_t>(sqlite3_column_bytes(st, i));
      sqlite3_finalize(st);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    g_bestDirect = std::min(g_bestDirect, s);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_close(db);
}

// Benchmarks run in the order of registration, which puts the recording of the statements before
// their replay. With manual time, only the seconds given to SetIterationTime are reported.
BENCHMARK(BM_TreeClashMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SameStatementsOnSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qm::ui::EnsureApplication();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With a filter that leaves one benchmark out, its global still holds the maximum and no ratio
  // is printed.
  if (g_bestTree < std::numeric_limits<double>::max() && g_bestDirect < std::numeric_limits<double>::max())
    std::printf(
        "model tree of %d clashes (%zu nodes, %zu statements): tree %.3f s, direct sqlite3 %.3f s, ratio %.2f\n",
        Clashes(), g_nodes, g_statements.size(), g_bestTree, g_bestDirect, g_bestTree / g_bestDirect);
  qm::CloseMDBConnection(qm::WorkingMDBConn(), false);
  std::error_code ec;
  // g_dir stays empty if no benchmark built the project. The error code overload keeps a failed
  // removal from throwing.
  if (!g_dir.empty()) sfs::remove_all(g_dir, ec);
  return 0;
}
