// Binding the clash grid to the working table and showing its first screen of rows, at 1,000 and
// at 100,000 clashes in the same run: the time must not grow with the table (the grid reads only
// the rows it shows). Prints the ratio of the two means at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/TDBGrid.h"
#include "tests/support/ClashTable.h"

namespace {

std::map<int64_t, double> gMeanMs;

std::string Database(int rows) {
  auto dir = std::filesystem::temp_directory_path() / "qm_bench_grid";
  std::filesystem::create_directories(dir);
  auto p = dir / ("clashes" + std::to_string(rows) + ".mdb");
  std::filesystem::remove(p);
  qm::test::WriteGeneratedClashTable(p.string(), rows);
  return p.string();
}

void BM_BindAndShowFirstScreen(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto conn = std::make_shared<qm::ado::Connection>();
  conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Database(rows) + ";");
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto rs = std::make_shared<qm::ado::Recordset>();
    rs->SetCursorLocation(qm::ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", conn, qm::ado::adOpenKeyset, qm::ado::adLockOptimistic);
    qm::ui::Form form("frmQuellmgr");
    qm::ui::TDBGrid grid(form, "TDBGrid");
    form.resize(1200, 800);
    grid.setGeometry(0, 0, 1200, 800);
    grid.SetDataSource(rs);
    grid.ReBind();
    form.show();
    grid.View()->viewport()->repaint();  // the first screen of rows, painted
    QApplication::processEvents();
    benchmark::DoNotOptimize(grid.HeldRows());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  gMeanMs[rows] = total / static_cast<double>(n);
  state.counters["rows"] = rows;
}

BENCHMARK(BM_BindAndShowFirstScreen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qm::ui::EnsureApplication();
  {  // fonts and styles are loaded once, outside the measured runs
    qm::ui::Form warm("frmWarm");
    qm::ui::TDBGrid grid(warm, "TDBGrid");
    warm.show();
    grid.View()->viewport()->repaint();
    QApplication::processEvents();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gMeanMs.count(1000) && gMeanMs.count(100000) && gMeanMs[1000] > 0)
    std::printf("bind and first screen: %.2f ms at 1,000, %.2f ms at 100,000 clashes; ratio %.2f\n", gMeanMs[1000],
                gMeanMs[100000], gMeanMs[100000] / gMeanMs[1000]);
  return 0;
}
