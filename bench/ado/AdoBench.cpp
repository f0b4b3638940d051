// 100,000 rows inserted through Connection::Execute and read back through a recordset, against
// plain sqlite3 code doing the same work in the same run: the same INSERT texts prepared and
// stepped one by one in one transaction, and every row read back into memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace {

// Shared by the three benchmarks, so their items-per-second figures count the same number of rows.
constexpr int kRows = 100000;

// Removes leftovers of an earlier run, since CREATE TABLE would meet an existing table otherwise;
// removing a file that does not exist is no error.
std::filesystem::path FreshFile(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / "qm_bench_ado";
  std::filesystem::create_directories(dir);
  auto p = dir / name;
  std::filesystem::remove(p);
  std::filesystem::remove(p.string() + "-journal");
  return p;
}

// std::to_string writes six decimals, so i = 3 gives (3, 'Approved', 'Clash number 3', 0.750000).
// Both database benchmarks use this text, which keeps their input identical.
std::string InsertText(int i) {
  return "INSERT INTO clashes VALUES (" + std::to_string(i) + ", 'Approved', 'Clash number " + std::to_string(i) +
         "', " + std::to_string(i * 0.25) + ")";
}

void BM_AdoLayer(benchmark::State& state) {
  for (auto _ : state) {
    // Creating and deleting the database happens inside the timed loop, here and in
    // BM_PlainSqlite, so both times include it.
    auto path = FreshFile("ado.mdb");
    qm::ado::Catalog cat;
    cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() + ";");
    auto c = cat.ActiveConnection();
    c->Execute("CREATE TABLE clashes (clash_id LONG, status TEXT(20), comment TEXT(100), easting DOUBLE)");
    // One transaction around all inserts avoids a commit for each row.
    c->BeginTrans();
    for (int i = 0; i < kRows; ++i) c->Execute(InsertText(i));
    c->CommitTrans();
    auto rs = std::make_shared<qm::ado::Recordset>();
    rs->SetCursorLocation(qm::ado::adUseClient);
    rs->Open("SELECT * FROM clashes", c, qm::ado::adOpenStatic, qm::ado::adLockOptimistic);
    double sum = 0;
    // Field indexes start at 0, so 3 is easting. Reading it on every row makes the loop fetch
    // values rather than only move the cursor.
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) sum += rs->Value(3).ToDouble();
    // Reports the benchmark as failed instead of giving a time for an incomplete read; the cleanup
    // below still runs.
    if (rs->RecordCount() != kRows) state.SkipWithError("row count");
    benchmark::DoNotOptimize(sum);
    rs->Close();
    c->Close();
    std::filesystem::remove(path);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

using Cell = std::variant<std::monostate, int64_t, double, std::string>;

void BM_PlainSqlite(benchmark::State& state) {
  for (auto _ : state) {
    auto path = FreshFile("plain.db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Has to come before BEGIN, because SQLite refuses to change this setting inside a
    // transaction.
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE clashes (clash_id INT, status VARCHAR(20), comment VARCHAR(100), easting DOUBLE)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
      std::string sql = InsertText(i);
      sqlite3_stmt* st = nullptr;
      // The values are part of the text, so each row needs its own prepare, step and finalize.
      sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
      sqlite3_step(st);
      sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM clashes", -1, &st, nullptr);
    // One flat list with four cells per row: row 3 fills cells 12 to 15, and its easting is cell
    // 15.
    std::vector<Cell> cells;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int k = 0; k < 4; ++k) {
        switch (sqlite3_column_type(st, k)) {
          case SQLITE_INTEGER: cells.emplace_back(sqlite3_column_int64(st, k)); break;
          case SQLITE_FLOAT: cells.emplace_back(sqlite3_column_double(st, k)); break;
          case SQLITE_TEXT:
            // The text is copied because SQLite's pointer is only valid until the next step or
            // finalize.
            cells.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, k)),
                                           static_cast<size_t>(sqlite3_column_bytes(st, k))));
            break;
          // An empty cell still takes its place, otherwise the four-cell stride would shift for
          // all later rows.
          default: cells.emplace_back(); break;
        }
      }
    }
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(st);
    double sum = 0;
    // std::get throws if the cell is not a double. The DOUBLE column makes SQLite return even 0 as
    // a float, so row 0 passes too.
    for (size_t r = 0; r < cells.size(); r += 4) sum += std::get<double>(cells[r + 3]);
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
    std::filesystem::remove(path);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A fixed-layout RIS text table (rows with length trailers, as an unload writes them) read whole
// through the text driver.
void BM_FixedTextTable(benchmark::State& state) {
  auto dir = FreshFile("fixed").parent_path() / "fixed";
  std::filesystem::create_directories(dir);
  {
    // The input is written once, before timing starts, and the enclosing block closes both streams
    // so that the files are complete when the driver opens them.
    std::ofstream out(dir / "rows.txt", std::ios::binary);
    for (int i = 0; i < kRows; ++i) {
      std::string id = std::to_string(i), comment = "Clash number " + id;
      // Pads the columns to 12, 21 (8 + 13) and 101 characters, then adds the trailer. Row 42 has
      // 10 spaces after its id, 86 after its 15-character comment, and ends in "#2,8,15".
      out << id << std::string(12 - id.size(), ' ') << "Approved" << std::string(13, ' ') << comment
          << std::string(101 - comment.size(), ' ') << "#" << id.size() << ",8," << comment.size() << "\r\n";
    }
    std::ofstream ini(dir / "Schema.ini", std::ios::binary);
    // The widths must match the padding above; they add up to 134, so the trailer lies beyond the
    // last declared column.
    ini << "[rows.txt]\r\nColNameHeader=False\r\nFormat=FixedLength\r\nCharacterSet=ANSI\r\n"
           "Col1=clash_id long width 12\r\nCol2=status char width 21\r\nCol3=comment char width 101\r\n";
  }
  for (auto _ : state) {
    auto c = std::make_shared<qm::ado::Connection>();
    // DBQ names the folder; the query then uses the file name as its table.
    c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + dir.string() + ";");
    auto rs = std::make_shared<qm::ado::Recordset>();
    rs->SetCursorLocation(qm::ado::adUseClient);
    rs->Open("SELECT * FROM rows.txt", c, qm::ado::adOpenStatic, qm::ado::adLockReadOnly);
    double sum = 0;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) sum += rs->Value(size_t{0}).ToDouble();
    if (rs->RecordCount() != kRows) state.SkipWithError("row count");
    benchmark::DoNotOptimize(sum);
    rs->Close();
    c->Close();
  }
  // Deleted only after the loop, since every iteration reads the same files.
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Both database benchmarks run exactly three iterations; the text benchmark leaves the count to
// the library.
BENCHMARK(BM_PlainSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AdoLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FixedTextTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
