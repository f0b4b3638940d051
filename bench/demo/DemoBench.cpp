// The demo PDS project of 100,000 clashes with history 3 (QM_BENCH_DEMO_CLASHES sets another
// count), measured three ways in the same run: the generator's writing of the schema rows, the same
// rows inserted by plain prepared sqlite3 code in one transaction, and the whole "qmsite demo"
// command. Prints the ratio generator / plain at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "standins/pds/project/PdsTables.h"
#include "tools/site/lib/DemoProject.h"
#include "tools/site/lib/Install.h"

// Handed unchanged to posix_spawn, so the qmsite child runs with the environment of this process.
extern char** environ;

namespace {

namespace sfs = std::filesystem;
namespace pp = qm::pdsproject;

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
struct TableRows {
  // Points at an element of pp::ProjectTables(), so that container has to outlive the cached rows.
  const pp::TableDef* def;
  // One inner vector per row, in the column order of SELECT *. The plain insert binds by position,
  // so this order must stay that of the created table.
  std::vector<std::vector<Value>> rows;
};

sfs::path g_dir;
// Empty until Site() has run; Options() copies it, so Site() has to come first.
sfs::path g_bin;
// The maximum stands for "never measured": main leaves out a result line whose value is still at
// it. The best iteration is kept rather than the mean, which dampens noise from the machine.
double g_bestGenerator = std::numeric_limits<double>::max();
double g_bestPlain = std::numeric_limits<double>::max();
double g_bestCommand = std::numeric_limits<double>::max();

// Read anew at each call, by the generator, the command and the final line alike, so all of them
// use the same count. Text that is not a number gives 0 through atoi.
int Clashes() {
  const char* n = std::getenv("QM_BENCH_DEMO_CLASHES");
  return n ? std::atoi(n) : 100000;
}

qm::sitetool::DemoOptions Options() {
  qm::sitetool::DemoOptions o;
  o.clashes = Clashes();
  o.history = 3;
  // The demo is generated once for the cached rows and again in each iteration, so later runs meet
  // an existing project.
  o.replace = true;
  o.binDir = g_bin;
  return o;
}

// Prepares the site on the first call and returns the same path afterwards. As a side effect it
// sets g_bin and g_dir, which the benchmarks use directly.
const sfs::path& Site() {
  static sfs::path site = [] {
    // The tools are looked for beside the program's folder: a program folder of /b/bench gives
    // /b/bin.
    g_bin = qm::sitetool::OwnProgramFolder().parent_path() / "bin";
    g_dir = sfs::temp_directory_path() / ("qm_bench_demo_" + std::to_string(::getpid()));
    // The process id separates concurrent runs, but ids get reused, so a folder left by an earlier
    // process is cleared first.
    sfs::remove_all(g_dir);
    sfs::path s = g_dir / "site";
    sfs::create_directories(s);
    qm::sitetool::InstallRisTools(s, g_bin);
    return s;
  }();
  return site;
}

// The generated rows, read back once from the schema.
const std::vector<TableRows>& GeneratedRows() {
  // Generated and read only on the first call. Both row benchmarks call this before their loops,
  // which keeps the work out of their figures.
  static std::vector<TableRows> all = [] {
    Site();
    qm::sitetool::DemoProject p = qm::sitetool::GenerateDemoProject(Options());
    std::vector<TableRows> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2((Site() / "ris" / "schemas" / "pd_demo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (const pp::TableDef& t : pp::ProjectTables()) {
      TableRows tr{&t, {}};
      sqlite3_stmt* st = nullptr;
      // Rowid order makes the sequence definite, so the plain benchmark inserts the rows in the
      // order read here.
      sqlite3_prepare_v2(db, ("SELECT * FROM " + std::string(t.name) + " ORDER BY rowid").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          // SQLite types belong to the single value and not to the column, so the type is asked
          // for in each row.
          switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL: row.emplace_back(nullptr); break;
            case SQLITE_INTEGER: row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(st, i))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, i)); break;
            // The pointer from sqlite3_column_text is valid only until the next step, hence the
            // copy into a string.
            default: row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
          }
        }
        tr.rows.push_back(std::move(row));
      }
      sqlite3_finalize(st);
      out.push_back(std::move(tr));
    }
    sqlite3_close(db);
    return out;
  }();
  return all;
}

// Reports rowsSeconds, the time the generator itself returns, and not the duration of the whole
// call.
void BM_GeneratorRows(benchmark::State& state) {
  // The result is not needed here; the call makes sure that g_bin is set before Options() reads
  // it.
  GeneratedRows();
  int64_t rows = 0;
  for (auto _ : state) {
    qm::sitetool::DemoProject p = qm::sitetool::GenerateDemoProject(Options());
    state.SetIterationTime(p.rowsSeconds);
    g_bestGenerator = std::min(g_bestGenerator, p.rowsSeconds);
    rows = p.clashes + p.clashRecords + p.components + p.reviews;
  }
  state.counters["clash_rows"] = static_cast<double>(rows);
}

// The time runs from opening the empty file to closing it, so creating the tables and the commit
// are included.
void BM_PlainSqliteRows(benchmark::State& state) {
  const auto& all = GeneratedRows();
  sfs::path file = g_dir / "plain.db";
  for (auto _ : state) {
    // Removed before the clock starts. With the old file in place the tables would already exist
    // and the rows would pile up.
    sfs::remove(file);
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Without the surrounding transaction each insert would commit on its own, and the figure
    // would mostly show disk syncs.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    for (const TableRows& t : all) {
      sqlite3_exec(db, pp::CreateStatement(*t.def).c_str(), nullptr, nullptr, nullptr);
      std::string sql = "insert into " + std::string(t.def->name) + " values (";
      // One placeholder per column: three columns give "values (?, ?, ?)".
      size_t n = pp::ColumnNames(*t.def).size();
      for (size_t i = 0; i < n; ++i) sql += i ? ", ?" : "?";
      sql += ")";
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
      for (const auto& row : t.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
          // SQLite counts parameters from 1, the row vector from 0.
          int k = static_cast<int>(i) + 1;
          // Text is bound with SQLITE_STATIC, without a copy. That holds because the cached rows
          // stay alive and unchanged until the statement is finished.
          if (const int64_t* v = std::get_if<int64_t>(&row[i])) sqlite3_bind_int64(st, k, *v);
          else if (const double* d = std::get_if<double>(&row[i])) sqlite3_bind_double(st, k, *d);
          else if (const std::string* s = std::get_if<std::string>(&row[i]))
            sqlite3_bind_text(st, k, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
          else sqlite3_bind_null(st, k);
        }
        sqlite3_step(st);
        // A reset makes the statement usable again but keeps its bindings, which is why null
        // values are bound explicitly above.
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
    }
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    g_bestPlain = std::min(g_bestPlain, s);
  }
}

// Times the complete child process, from the spawn until it has been waited for, so program start
// and exit count too.
void BM_QmsiteDemoCommand(benchmark::State& state) {
  Site();
  std::string exe = (g_bin / "qmsite").string();
  std::string clashes = std::to_string(Clashes());
  for (auto _ : state) {
    // Owns the characters that argv points to, so it must not change before the spawn. History and
    // replace repeat the values in Options().
    std::vector<std::string> args{exe, "demo", Site().string(), "--clashes", clashes, "--history", "3", "--replace"};
    std::vector<char*> argv;
    // The loop variable has to be a reference; pointers into copies would dangle.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 1 is standard output; error messages of the child still reach the terminal.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&fa);
    // A child ended by a signal fails here just like one with a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("qmsite demo failed");
    state.SetIterationTime(s);
    g_bestCommand = std::min(g_bestCommand, s);
  }
}

// Manual time makes the library report the values given to SetIterationTime instead of its own
// clock.
BENCHMARK(BM_GeneratorRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainSqliteRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QmsiteDemoCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter can leave out either side, and then there is no ratio. A ratio below 1
  // means the generator was faster than plain sqlite3.
  if (g_bestGenerator < std::numeric_limits<double>::max() && g_bestPlain < std::numeric_limits<double>::max())
    std::printf("rows of %d clashes: generator %.3f s, plain prepared sqlite3 %.3f s, ratio %.2f\n", Clashes(),
                g_bestGenerator, g_bestPlain, g_bestGenerator / g_bestPlain);
  if (g_bestCommand < std::numeric_limits<double>::max())
    std::printf("whole qmsite demo command: %.3f s\n", g_bestCommand);
  std::error_code ec;
  // g_dir is empty when no benchmark called Site(). The error code overload keeps a failed removal
  // from throwing.
  if (!g_dir.empty()) sfs::remove_all(g_dir, ec);
  return 0;
}
