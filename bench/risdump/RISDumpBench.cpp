// A generated RIS dump (100 MB by default; QM_BENCH_DUMP_MB sets another size) read four ways in
// the same run: a plain sequential read of the file, RISDumpParse into a text table, RISDumpParse
// and the text driver into a client-side recordset, and sqlite3's ".import" of equivalent
// tab-separated data. Every benchmark reports the dump's bytes per second.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/DumpToText.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

extern char** environ;

namespace {

namespace sfs = std::filesystem;

struct Files {
  sfs::path dir, dump, tsv;
  int64_t bytes = 0;
};

// Rows like those of a clash table: numbers, texts with blanks and quotes, NULLs.
const Files& Fixture() {
  static Files f = [] {
    Files f;
    const char* mb = std::getenv("QM_BENCH_DUMP_MB");
    const int64_t want = (mb ? std::atoll(mb) : 100) * 1000000;
    f.dir = sfs::temp_directory_path() / "qm_bench_risdump";
    sfs::remove_all(f.dir);
    sfs::create_directories(f.dir / "work");
    f.dump = f.dir / "big.dmp";
    f.tsv = f.dir / "big.tsv";
    std::ofstream d(f.dump, std::ios::binary), t(f.tsv, std::ios::binary);
    d << "create schema pd_bench\r\n"
         "create table pdtable_133 (clash_id int, status smallint, model char(40), comment char(100), x double, y "
         "double)\r\n"
         "insert into pdtable_133 (clash_id, status, model, comment, x, y) values (?, ?, ?, ?, ?, ?)\r\n"
         "***variable*** clash_id status model comment x y \r\n";
    std::string row, tab;
    for (int64_t i = 0, written = 0; written < want; ++i) {
      std::string id = std::to_string(i), st = std::to_string(i % 3), model = "PIPING AREA " + std::to_string(i % 97);
      std::string comment = i % 4 ? "Clash " + id + " reviewed by O''Neil" : "";
      std::string x = std::to_string(i % 1000) + ".25", y = std::to_string(i % 777) + ".5";
      row = id + " " + st + " '" + model + "' " + (comment.empty() ? " " : "'" + comment + "'") + " " + x + " " + y +
            " \r\n";
      std::string plain = comment;
      for (size_t p = plain.find("''"); p != std::string::npos; p = plain.find("''", p + 1)) plain.erase(p, 1);
      tab = id + "\t" + st + "\t" + model + "\t" + plain + "\t" + x + "\t" + y + "\n";
      d << row;
      t << tab;
      written += static_cast<int64_t>(row.size());
    }
    d << "***RIS*** End of Table ***RIS***\r\n***RIS*** End of Schema ***RIS***\r\n";
    d.close();
    f.bytes = static_cast<int64_t>(sfs::file_size(f.dump));
    return f;
  }();
  return f;
}

// The generated files go when the program ends.
struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ec;
    sfs::remove_all(sfs::temp_directory_path() / "qm_bench_risdump", ec);
  }
} gRemoveAtExit;

std::string WorkDir() { return (Fixture().dir / "work").string() + "/"; }

void BM_SequentialRead(benchmark::State& state) {
  const Files& f = Fixture();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    std::ifstream in(f.dump, std::ios::binary);
    int64_t n = 0;
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount()) n += in.gcount();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_RISDumpParse(benchmark::State& state) {
  const Files& f = Fixture();
  for (auto _ : state) {
    std::string load, ini;
    qm::risread::RISDumpParse(f.dump.string(), "pd_bench", "pdtable_133", load, ini, false, WorkDir);
    state.PauseTiming();
    sfs::remove(load);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_RISDumpParseAndTextDriver(benchmark::State& state) {
  const Files& f = Fixture();
  for (auto _ : state) {
    std::string load, ini;
    qm::risread::RISDumpParse(f.dump.string(), "pd_bench", "pdtable_133", load, ini, false, WorkDir);
    auto c = std::make_shared<qm::ado::Connection>();
    c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + WorkDir() + ";");
    qm::ado::Recordset rs;
    rs.SetCursorLocation(qm::ado::adUseClient);
    rs.Open("SELECT * FROM " + load + " AS [pdtable_133]", c, qm::ado::adOpenStatic, qm::ado::adLockBatchOptimistic);
    benchmark::DoNotOptimize(rs.RecordCount());
    rs.Close();
    c->Close();
    sfs::remove(load);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_Sqlite3Import(benchmark::State& state) {
  const Files& f = Fixture();
  const std::string db = (f.dir / "import.db").string();
  const std::string create =
      "CREATE TABLE pdtable_133 (clash_id INT, status SMALLINT, model VARCHAR(41), comment VARCHAR(101), x DOUBLE, y "
      "DOUBLE)";
  const std::string import = ".import " + f.tsv.string() + " pdtable_133";
  for (auto _ : state) {
    sfs::remove(db);
    std::vector<std::string> args{"sqlite3", db, create, ".mode tabs", import};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("sqlite3 not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RISDumpParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RISDumpParseAndTextDriver)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Sqlite3Import)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
