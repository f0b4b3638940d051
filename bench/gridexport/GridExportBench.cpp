// The grid's Excel export of 65,534 generated clashes (every column, all rows) against a plain
// libxlsxwriter loop writing the same cells (a bold header, the cell texts) from the same recordset,
// in the same run. The ratio of the two is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/TDBGrid.h"
#include "tests/support/ClashTable.h"

namespace {

namespace sfs = std::filesystem;

// Members are destroyed in reverse order, so the grid goes before its form and the recordset
// before its connection. Keep the declaration order.
struct Fixture {
  sfs::path root;
  int clashes = 65534;
  std::shared_ptr<qm::ado::Connection> conn;
  std::shared_ptr<qm::ado::Recordset> rs;
  std::unique_ptr<qm::ui::Form> form;
  std::unique_ptr<qm::ui::TDBGrid> grid;
};

// Builds the table, recordset and grid once; both benchmarks and main then share them, including
// the recordset's current position.
Fixture& Setup() {
  static Fixture f = [] {
    Fixture f;
    // Zero, a negative number or text that is no number keeps the default.
    if (const char* n = std::getenv("QM_BENCH_EXPORT_CLASHES"); n && std::atoi(n) > 0) f.clashes = std::atoi(n);
    std::string tmpl = (sfs::temp_directory_path() / "qm_bench_export_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so tmpl holds the real folder name only
    // after this call.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the temporary folder");
    f.root = tmpl;
    for (const char* d : {"home", "site"}) sfs::create_directories(f.root / d);
    ::setenv("HOME", (f.root / "home").c_str(), 1);
    ::setenv("QUELLMARK_SITE", (f.root / "site").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Has to follow the environment settings, because Qt chooses its platform when the application
    // object is created. A platform already set by the caller is kept, as the last setenv does not
    // overwrite.
    qm::ui::EnsureApplication();
    const std::string db = (f.root / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(db, f.clashes);
    f.conn = std::make_shared<qm::ado::Connection>();
    f.conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";");
    f.rs = std::make_shared<qm::ado::Recordset>();
    // The cursor location is chosen before Open, since it decides how the recordset is opened.
    f.rs->SetCursorLocation(qm::ado::adUseServer);
    f.rs->Open("SELECT * FROM [clashes];", f.conn, qm::ado::adOpenKeyset, qm::ado::adLockOptimistic,
               qm::ado::adCmdText);
    f.form = std::make_unique<qm::ui::Form>("frmBench");
    // The grid is built on a reference to the form. Holding the form by pointer keeps its address
    // the same when the fixture is moved.
    f.grid = std::make_unique<qm::ui::TDBGrid>(*f.form, "TDBGrid");
    f.grid->SetDataSource(f.rs);
    f.grid->ReBind();
    return f;
  }();
  return f;
}

// Zero means that the benchmark has not run; main prints the ratio only when both are above zero.
double gExportSeconds = 0, gPlainSeconds = 0;

void BM_GridExport(benchmark::State& state) {
  // Called before the loop, so generating the table and binding the grid stay out of the time.
  Fixture& f = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f.grid->ExportToFile(qm::fs::ToWindowsPath(f.root / "export.xls"), false, 0, qm::ui::GridExportFormat::Excel);
    gExportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["rows"] = f.clashes;
}

// The same cells read from the same recordset and written straight through libxlsxwriter.
void BM_PlainLibxlsxwriter(benchmark::State& state) {
  Fixture& f = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    lxw_workbook* wb = workbook_new((f.root / "plain.xls").c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    const size_t fields = f.rs->FieldCount();
    for (size_t c = 0; c < fields; ++c)
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), f.rs->Fields(c).Name().c_str(), bold);
    // Row 0 holds the header, so data starts at 1; with 65,534 clashes the last one lands in row
    // 65,534.
    lxw_row_t row = 1;
    // The recordset is shared, so its position on entry is not known and each pass has to rewind
    // it.
    for (f.rs->MoveFirst(); !f.rs->Eof(); f.rs->MoveNext(), ++row)
      for (size_t c = 0; c < fields; ++c) {
        const qm::ado::Variant v = f.rs->Value(c);
        // A null leaves its cell unwritten. Other values, numbers included, go in as text, to
        // match the cell texts of the export.
        if (!v.IsNull()) worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), v.ToText().c_str(), nullptr);
      }
    // Closing is what assembles and writes the file, so it belongs inside the timed span. It also
    // frees the workbook with its sheet and format, which must not be used afterwards.
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    gPlainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["rows"] = f.clashes;
}

// One iteration each, in wall time, so that waiting for the disk counts on both sides.
BENCHMARK(BM_GridExport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLibxlsxwriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gExportSeconds > 0 && gPlainSeconds > 0)
    std::printf("grid export / plain libxlsxwriter: %.2f (%.2f s against %.2f s)\n", gExportSeconds / gPlainSeconds,
                gExportSeconds, gPlainSeconds);
  // If a filter skipped both benchmarks, this call builds the fixture just to take it down again.
  // The grid is released before its form and recordset, and the connection is closed before its
  // folder is deleted.
  Fixture& f = Setup();
  f.grid.reset();
  f.form.reset();
  f.rs->Close();
  f.conn->Close();
  std::error_code ec;
  sfs::remove_all(f.root, ec);
  return 0;
}
