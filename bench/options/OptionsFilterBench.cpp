// The options dialog's Advanced Filter page on the demo project, through the real dialog (offscreen),
// each measure beside a baseline of the same run that does the same work directly:
// - choosing "Component" in the column list: from the click to the unlocked dialog with the value
//   list filled and selected (the list held another column's values before);
// - typing one character into the search box (the list then selects the values that begin with it);
// - Clear filter with "Component" shown (the column read and selected again);
// - OK with every component value hidden (Unselect all before it, not timed): from the click to the
//   main window's grid shown again with the filtered clashes (none).
// The baseline reads the same distinct values with the dialog's statement through the sqlite3 C API,
// adds them to a bare list widget of the same size with one call and selects them with one selection
// of ranges (for the search: the values that begin with the character, compared without case). For
// OK it fills the filter table with the hidden values (one transaction, one prepared statement) and
// rebuilds the clash table with the same condition, then reads its count and first screen of rows.
// Aims: each at most 2x its baseline at every size, growth from the smallest to the largest size at
// most 11x (medians of the runs). Exits 1 when an aim is missed.
//   QM_BENCH_OPTIONS_CLASHES  comma-separated clash counts of the demo projects (default "10000,100000")
//   QM_BENCH_KEEP             keep the temporary folder
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QListWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/DemoSite.h"
#include "clashstore/AdvancedFilters.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/TableNames.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Session.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "shell/OptionsModule.h"
#include "shell/ShellForms.h"
#include "shell/frmOptions.h"
#include "workspace/frmQuellmgr.h"

namespace {

using qm::bench::Fail;
using Clock = std::chrono::steady_clock;

constexpr int kComponent = 4;    // "Component" in the column list
constexpr int kDiscipline = 0;   // the column shown before
const QString kTyped = QStringLiteral("P");

struct Measure {
  double window = 0, direct = 0;  // median ms
};
std::map<int, std::map<std::string, Measure>> gResults;  // clashes -> measure name -> times
int gClashes = 0;
std::string gFile;  // the working database (host path)

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void Pump() { QCoreApplication::processEvents(); }

qm::frmOptions& Dialog() {
  auto& f = qm::ui::FormObjectAs<qm::frmOptions>("frmOptions");
  if (!f.isVisible()) {
    f.Load();
    f.Show(false);
    const auto t0 = Clock::now();
    while (f.Timer1.Interval() != 0 || f.WorkingIniFile.empty()) {
      if (MsSince(t0) > 60000) Fail("the options dialog did not finish loading");
      Pump();
    }
    f.tbsOptions.SetSelectedIndex(4);
    f.lstFilterCols.SetListIndex(kDiscipline);
    Pump();
  }
  return f;
}

std::vector<std::string> Texts(const QListWidget& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(list.count()));
  for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
  return out;
}

std::vector<bool> SelectedFlags(const QListWidget& list) {
  std::vector<bool> on(static_cast<size_t>(list.count()), false);
  for (const QItemSelectionRange& r : list.selectionModel()->selection())
    for (int i = r.top(); i <= r.bottom(); ++i) on[static_cast<size_t>(i)] = true;
  return on;
}

// --- the baseline: a bare list widget of the dialog's size ---

QListWidget& BareList() {
  static QListWidget* list = [] {
    auto* l = new QListWidget;
    const QListWidget& shown = Dialog().lstFilterValues;
    l->resize(shown.size());
    l->setSelectionMode(QAbstractItemView::MultiSelection);
    l->show();
    return l;
  }();
  return *list;
}

// The distinct values of the column read with the dialog's statement in one go.
QStringList ReadValues(const std::string& caption) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(gFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("cannot open " + gFile);
  qm::ado::detail::RegisterFunctions(db);
  const std::string sql = qm::ado::jet::Translate(qm::AdvancedFilterValuesQuery(caption)).sql;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    Fail("sqlite3: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
  QStringList values;
  bool notDefined = false;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const QString v = text ? QString::fromUtf8(text) : QString();
    if (v.trimmed().isEmpty()) {
      if (!notDefined) values.push_back(QStringLiteral("NOT DEFINED"));
      notDefined = true;
    } else {
      values.push_back(v);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return values;
}

template <class Pick>
void SelectRanges(QListWidget& list, Pick pick) {
  QItemSelection ranges;
  const int n = list.count();
  for (int i = 0; i < n;) {
    if (!pick(i)) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < n && pick(j + 1)) ++j;
    ranges.append(QItemSelectionRange(list.model()->index(i, 0), list.model()->index(j, 0)));
    i = j + 1;
  }
  list.selectionModel()->select(ranges, QItemSelectionModel::ClearAndSelect);
}

void FillDirect(QListWidget& list, const std::string& caption) {
  list.clear();
  list.addItems(ReadValues(caption));
  SelectRanges(list, [](int) { return true; });
}

// --- the measures ---

std::string Name(const char* what) { return std::string(what) + "/" + std::to_string(gClashes); }

// Times `act` after `prepare` (not timed) in each iteration, both followed by a pump, and keeps the
// median (the machine is shared: a mean takes in the others' bursts).
template <class Prepare, class Act>
void Time(benchmark::State& state, const char* what, bool direct, Prepare prepare, Act act) {
  std::vector<double> times;
  for (auto _ : state) {
    prepare();
    Pump();
    const auto t0 = Clock::now();
    act();
    Pump();
    const double ms = MsSince(t0);
    state.SetIterationTime(ms / 1000);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  Measure& m = gResults[gClashes][what];
  (direct ? m.direct : m.window) = times.empty() ? 0 : times[times.size() / 2];
}

void AllSelected(const QListWidget& list, const char* what) {
  const std::vector<bool> on = SelectedFlags(list);
  if (std::count(on.begin(), on.end(), true) != list.count()) Fail(std::string(what) + " left values unselected");
}

void ShowComponent(qm::frmOptions& f) {
  if (f.CurrentFilterColumn != kComponent) f.lstFilterCols.SetListIndex(kComponent);
}

void BM_ChooseComponent(benchmark::State& state) {
  qm::frmOptions& f = Dialog();
  Time(
      state, "choose Component", false, [&f] { f.lstFilterCols.SetListIndex(kDiscipline); },
      [&f] { f.lstFilterCols.SetListIndex(kComponent); });
  // The dialog lists what the baseline lists, every value selected.
  QListWidget& bare = BareList();
  FillDirect(bare, "Component");
  if (Texts(f.lstFilterValues) != Texts(bare)) Fail("the dialog lists other values than the statement reads");
  AllSelected(f.lstFilterValues, "choosing Component");
}

void BM_ChooseComponentDirect(benchmark::State& state) {
  QListWidget& list = BareList();
  Time(
      state, "choose Component", true, [&list] { FillDirect(list, "Discipline"); },
      [&list] { FillDirect(list, "Component"); });
}

void BM_TypeOneCharacter(benchmark::State& state) {
  qm::frmOptions& f = Dialog();
  ShowComponent(f);
  Time(
      state, "type one character", false, [&f] { f.txtValue.SetText(""); },
      [&f] { f.txtValue.SetText(kTyped.toStdString()); });
  // The same values selected as the baseline selects.
  const std::vector<bool> on = SelectedFlags(f.lstFilterValues);
  for (int i = 0; i < f.lstFilterValues.count(); ++i)
    if (on[static_cast<size_t>(i)] != f.lstFilterValues.item(i)->text().startsWith(kTyped, Qt::CaseInsensitive))
      Fail("the search selects other values than the baseline");
  f.txtValue.SetText("");
}

void BM_TypeOneCharacterDirect(benchmark::State& state) {
  QListWidget& list = BareList();
  FillDirect(list, "Component");
  Time(
      state, "type one character", true, [&list] { SelectRanges(list, [](int) { return true; }); },
      [&list] {
        SelectRanges(list, [&list](int i) { return list.item(i)->text().startsWith(kTyped, Qt::CaseInsensitive); });
      });
}

void BM_ClearFilter(benchmark::State& state) {
  qm::frmOptions& f = Dialog();
  ShowComponent(f);
  Time(
      state, "Clear filter", false, [&f] { f.cmdSelectAll_1.click(); }, [&f] { f.cmdClearAdvancedFilter.click(); });
  AllSelected(f.lstFilterValues, "Clear filter");
}

void BM_ClearFilterDirect(benchmark::State& state) {
  QListWidget& list = BareList();
  FillDirect(list, "Component");
  Time(
      state, "Clear filter", true, [&list] { list.clearSelection(); }, [&list] { FillDirect(list, "Component"); });
}

// --- OK with every component value hidden ---

constexpr int kScreenRows = 100;
std::unique_ptr<qm::frmQuellmgr> gMain;  // the main window of the current size
std::string gCondition;                  // the condition the window built its clash table with

qm::frmQuellmgr& MainWindow() {
  if (!gMain) {
    gMain = std::make_unique<qm::frmQuellmgr>();
    gMain->resize(1200, 800);
    gMain->show();
    gMain->ShowClashesInGrid();
    qm::frmQuellmgr* w = gMain.get();
    qm::SetMainWindowSettingsReload([w] { w->LoadSetting4INI(); });
  }
  return *gMain;
}

void BM_OkEveryComponentHidden(benchmark::State& state) {
  qm::frmQuellmgr& win = MainWindow();
  Time(
      state, "OK all hidden", false,
      [&win] {
        // No component hidden and the grid built so; then the dialog with every component unselected.
        if (qm::ui::Form* f = qm::ui::FindForm("frmOptions")) f->Unload();
        qm::WriteIniValue(qm::GetUserIniFile(), "AdvancedFilterComponent", std::nullopt, std::nullopt);
        win.ShowClashesInGrid();
        qm::frmOptions& f = Dialog();
        ShowComponent(f);
        f.cmdSelectAll_1.click();
      },
      [] { Dialog().cmdOK.click(); });
  if (qm::GetClashCount() != 0) Fail("OK with every component hidden left clashes in the grid");
  gCondition = qm::GetAdvancedFilter3();
}

void Run(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "";
    sqlite3_free(error);
    Fail("sqlite3: " + text + " in " + sql.substr(0, 200));
  }
}

void BM_OkEveryComponentHiddenDirect(benchmark::State& state) {
  if (gCondition.empty()) Fail("the window run left no condition");
  const QStringList values = ReadValues("Component");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(gFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail("cannot open " + gFile);
  qm::ado::detail::RegisterFunctions(db);
  const std::string select = qm::ado::jet::Translate("SELECT * FROM [" + qm::GetBaseClashTableName() + "] WHERE(" +
                                                     gCondition + ") ORDER BY [clash_id];")
                                 .sql;
  const std::string table = "\"AdvancedFilter_Component\"";
  Time(
      state, "OK all hidden", true, [db] { Run(db, "DROP TABLE IF EXISTS qm_bench_clashes"); },
      [&] {
        Run(db, "BEGIN");
        Run(db, "DELETE FROM " + table);
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?)").c_str(), -1, &insert, nullptr) != SQLITE_OK)
          Fail("cannot prepare the insert");
        for (const QString& v : values) {
          const QByteArray text = v.toUtf8();
          sqlite3_bind_text(insert, 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          sqlite3_step(insert);
          sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Run(db, "COMMIT");
        Run(db, "CREATE TABLE qm_bench_clashes AS " + select);
        Run(db, "CREATE INDEX qm_bench_clashes_id ON qm_bench_clashes (clash_id)");
        int64_t sum = 0;
        for (const std::string& q : {std::string("SELECT COUNT(*) FROM qm_bench_clashes"),
                                     "SELECT * FROM qm_bench_clashes ORDER BY clash_id LIMIT " +
                                         std::to_string(kScreenRows)}) {
          sqlite3_stmt* st = nullptr;
          if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail("cannot prepare " + q);
          while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
          sqlite3_finalize(st);
        }
        if (sum != 0) Fail("the baseline kept clashes");
      });
  Run(db, "DROP TABLE IF EXISTS qm_bench_clashes");
  sqlite3_close(db);
}

std::vector<int> Sizes() {
  const char* v = std::getenv("QM_BENCH_OPTIONS_CLASHES");
  std::vector<int> sizes;
  std::stringstream in(v && *v ? v : "10000,100000");
  for (std::string part; std::getline(in, part, ',');)
    if (std::atoi(part.c_str()) > 0) sizes.push_back(std::atoi(part.c_str()));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<int> sizes = Sizes();
  if (sizes.empty()) return 1;
  std::unique_ptr<qm::bench::DemoSite> site;
  try {
    site = std::make_unique<qm::bench::DemoSite>("qm_bench_options");
    // The dialog keeps Config.ini in the user's application data folder.
    std::filesystem::create_directories(site->root / "appdata");
    ::setenv("APPDATA", qm::bench::Win(site->root / "appdata").c_str(), 1);
    qm::RegisterShellForms();
    for (const int clashes : sizes) {
      gClashes = clashes;
      std::printf("generating the demo project of %d clashes ...\n", clashes);
      std::fflush(stdout);
      const auto project = site->MakeProject(clashes, 1);
      qm::SetProgramFolder(project.demo.programFolder);
      qm::WriteIniValue(qm::GetUserIniFile(), "AutoFilter", "SetAutoFilter", "0");
      qm::WriteIniValue(qm::GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
      qm::InitClashes(project.demo.controlFile, project.demo.projectNo);
      gFile = qm::fs::ToHostPath(qm::GetWorkingMDBPath()).string();
      std::printf("%d clashes: %lld distinct components\n", clashes,
                  static_cast<long long>(ReadValues("Component").size()));
      const int runs = clashes >= 50000 ? 7 : 21;
      using Bench = void (*)(benchmark::State&);
      const std::pair<const char*, Bench> benches[] = {{"BM_ChooseComponent", BM_ChooseComponent},
                                                       {"BM_ChooseComponentDirect", BM_ChooseComponentDirect},
                                                       {"BM_TypeOneCharacter", BM_TypeOneCharacter},
                                                       {"BM_TypeOneCharacterDirect", BM_TypeOneCharacterDirect},
                                                       {"BM_ClearFilter", BM_ClearFilter},
                                                       {"BM_ClearFilterDirect", BM_ClearFilterDirect},
                                                       {"BM_OkEveryComponentHidden", BM_OkEveryComponentHidden},
                                                       {"BM_OkEveryComponentHiddenDirect",
                                                        BM_OkEveryComponentHiddenDirect}};
      for (const auto& [name, fn] : benches)
        benchmark::RegisterBenchmark(Name(name).c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(runs);
      // A reporter of its own for each size: the library's default one does not outlive a run.
      benchmark::ConsoleReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      benchmark::ClearRegisteredBenchmarks();
      if (qm::ui::Form* f = qm::ui::FindForm("frmOptions")) f->Unload();
      qm::SetMainWindowSettingsReload({});
      if (gMain) gMain->FreeGrid();
      gMain.reset();
      qm::WriteIniValue(qm::GetUserIniFile(), "AdvancedFilterComponent", std::nullopt, std::nullopt);
      BareList().clear();
      qm::FreeClashes();
    }
  } catch (...) {
    qm::bench::ExitWithCurrentError();
  }
  benchmark::Shutdown();

  bool missed = false;
  std::printf("\n%-20s %9s %12s %12s %7s\n", "measure", "clashes", "dialog ms", "baseline ms", "ratio");
  for (const auto& [clashes, measures] : gResults)
    for (const auto& [what, m] : measures) {
      const double ratio = m.direct > 0 ? m.window / m.direct : 0;
      missed = missed || ratio > 2;
      std::printf("%-20s %9d %12.2f %12.2f %7.2f%s\n", what.c_str(), clashes, m.window, m.direct, ratio,
                  ratio > 2 ? "  (aim: at most 2)" : "");
    }
  if (gResults.size() > 1) {
    const auto& small = gResults.begin()->second;
    const auto& large = gResults.rbegin()->second;
    for (const auto& [what, m] : large) {
      const double growth = small.at(what).window > 0 ? m.window / small.at(what).window : 0;
      missed = missed || growth > 11;
      std::printf("growth %d -> %d clashes, %s: %.2fx%s\n", gResults.begin()->first, gResults.rbegin()->first,
                  what.c_str(), growth, growth > 11 ? "  (aim: at most 11)" : "");
    }
  }
  site->Remove();
  return missed ? 1 : 0;
}
