// The clash store on demo projects of 10,000 and 100,000 clashes (history 3), each operation beside
// plain sqlite3 code doing the same work in the same run:
//   load        InitClashes from the control file   | ATTACH + CREATE TABLE .. AS SELECT of the twelve
//                                                      PDS tables and the standard indexes
//   grid        the first GetClashes, every row read | CREATE TABLE .. AS SELECT from base_clash_table,
//   grid_split  the same with a component separator  |   the index on clash_id, every row read
//               (the first grid after the reload below)
//   status      SetClashStatusA on 10,000 clashes    | the plain UPDATE with the same IN list
//   save        SaveClashes2PDS after that approval  | the rows the load writes, into a copy of the
//                                                      schema file, prepared, in one transaction
// One benchmark iteration is one such cycle; the schema is put back before each. After the load the
// counts must match the project and after the write-back a reload must show the approvals, else the
// program stops with an error. The table of medians (and the phases of the load and the write-back)
// is printed at the end, with the load and write-back time per 1,000 clashes and the write-back's
// peak resident memory.
//   QM_BENCH_CLASHSTORE_SIZES  clash counts, comma separated (default "10000,100000")
//   QM_BENCH_CLASHSTORE_RUNS   cycles per size (default 3)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/DemoSite.h"
#include "clashstore/BaseClashTable.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/LoadClashes.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/SaveToPDS.h"
#include "clashstore/StatusUpdate.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/TableNames.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "platform/ado/Connection.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"

namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kApprovals = 10000;
constexpr const char* kComment = "Approved in the benchmark";

const char* const kPdsTables[] = {"pdtable_131", "pdtable_132", "pdtable_133", "pdtable_134",
                                  "pdtable_135", "pdtable_111", "pdtable_112", "pdtable_113",
                                  "pdtable_116", "pdtable_117", "pdtable_119", "pdtable_101"};
const char* const kGridColumns =
    "clash_id, type, status, action, review_comment, recent_review_date, discipline_structure, model_structure, "
    "site_id_structure, site_id_a, discipline_a, area_a, model_a, model_status_a, comp_a, action_area_a, site_id_b, "
    "discipline_b, area_b, model_b, model_status_b, comp_b, action_area_b, action_discipline, easting, northing, "
    "elevation";

// The operations of the table, in order; each with its baseline.
const char* const kOperations[] = {"InitClashes", "GetClashes", "GetClashes (separator)", "SetClashStatusA",
                                   "SaveClashes2PDS"};

using qm::bench::Fail;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// --- plain sqlite3 -------------------------------------------------------------------------------

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const sfs::path& file, bool readOnly = false) {
    if (sqlite3_open_v2(file.c_str(), &db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
      Fail("cannot open " + file.string());
  }
  ~Db() { sqlite3_close(db); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string m = msg ? msg : "?";
      sqlite3_free(msg);
      Fail("sqlite3: " + m + " in " + sql.substr(0, 200));
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      Fail("sqlite3: " + std::string(sqlite3_errmsg(db)) + " in " + sql.substr(0, 200));
    return st;
  }
  int64_t Integer(const std::string& sql) {
    sqlite3_stmt* st = Prepare(sql);
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  }
  bool HasTable(const std::string& schema, const std::string& table) {
    return Integer("SELECT COUNT(*) FROM " + schema + ".sqlite_master WHERE type = 'table' AND lower(name) = '" +
                   table + "'") > 0;
  }
  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> out;
    sqlite3_stmt* st = Prepare("PRAGMA table_info(" + table + ")");
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return out;
  }
};

void CopyFile(const sfs::path& from, const sfs::path& to) { qm::bench::CopyDbFile(from, to); }

// --- the run -------------------------------------------------------------------------------------

struct Times {
  std::map<std::string, std::vector<double>> op, base;  // per operation
  std::map<std::string, std::vector<double>> loadPhases, savePhases;
  std::vector<std::string> loadOrder, saveOrder;  // phase names in their first order
  std::vector<double> saveRssMb;                  // peak resident memory of the write-back
  size_t approvals = 0;
  int32_t updated = 0;
  int64_t clashes = 0, liveClashes = 0;
};

std::unique_ptr<qm::bench::DemoSite> g_site;
sfs::path g_root;
std::map<int, Times> g_times;
std::vector<int> g_sizes;
int g_runs = 3;

// Named steps of the store and the time each began.
std::vector<std::pair<std::string, Clock::time_point>> g_steps;

// The phase of a step as the table names it.
std::string PhaseOf(const std::string& step) {
  static const std::map<std::string, std::string> names = {
      {"", "start (definition, log, permissions)"},
      {qm::kLoadStepCheckLocks, "locks"},
      {qm::kLoadStepTakeLocks, "locks"},
      {qm::kLoadStepReleaseLocks, "locks"},
      {qm::kLoadStepPrepare, "prepare (password, open)"},
      {qm::kLoadStepStandardIndexes, "standard indexes"},
      {qm::kLoadStepCheckClashes, "clash checks"},
      {qm::kLoadStepCleanUp, "clean-up"},
      {qm::kInitStepSettings, "settings tables"},
      {qm::kInitStepIntersection, "intersection"},
      {qm::kInitStepLinkages, "linkages"},
      {qm::kInitStepBaseClashTable, "base clash table"},
      {qm::kInitStepBaseClashIndexes, "base clash table indexes"},
      {qm::kInitStepAdvancedFilters, "filter tables"},
      {qm::kSaveStepRecover, "start, locks, grid to base"},
      {qm::kSaveStepCheckLocks, "start, locks, grid to base"},
      {qm::kSaveStepTakeLocks, "start, locks, grid to base"},
      {qm::kSaveStepTempDatabase, "temporary database"},
      {qm::kSaveStepBackupDump, "unload"},
      {qm::kSaveStepImport, "imports"},
      {qm::kSaveStepMerge, "merge"},
      {qm::kSaveStepBackupDatabase, "backup database"},
      {qm::kSaveStepLoadDump, "dump"},
      {qm::kSaveStepLoad, "load"},
      {qm::kSaveStepValidate, "verification"},
      {qm::kSaveStepClean, "clean"},
      {qm::kSaveStepCleanUp, "clean-up"},
  };
  if (step.rfind(qm::kLoadStepImport, 0) == 0) return "imports (12 tables)";
  auto it = names.find(step);
  return it == names.end() ? step : it->second;
}

// Runs `work` with the step observer on and adds the phase times; returns the whole time.
template <typename Work>
double Phased(Work work, std::map<std::string, std::vector<double>>& phases, std::vector<std::string>& order) {
  g_steps.clear();
  qm::SetStoreStepObserver([](std::string_view s) { g_steps.emplace_back(std::string(s), Clock::now()); });
  const Clock::time_point start = Clock::now();
  g_steps.emplace_back("", start);
  work();
  const Clock::time_point end = Clock::now();
  qm::SetStoreStepObserver({});
  std::map<std::string, double> sums;
  for (size_t i = 0; i < g_steps.size(); ++i) {
    const std::string phase = PhaseOf(g_steps[i].first);
    if (std::find(order.begin(), order.end(), phase) == order.end()) order.push_back(phase);
    sums[phase] += Seconds(g_steps[i].second, i + 1 < g_steps.size() ? g_steps[i + 1].second : end);
  }
  for (const auto& [phase, s] : sums) phases[phase].push_back(s);
  return Seconds(start, end);
}

// The peak resident memory of the process since the last ResetPeakRss, in MB (0 where unknown).
double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

int64_t WorkingCount(const std::string& sql) {
  auto rs = qm::MDBRead(sql, qm::WorkingMDBConn(), qm::ado::adLockReadOnly, true);
  return rs->Eof() ? -1 : rs->Value(size_t{0}).ToLong();
}

// Reads every field of every row of the grid.
int64_t ReadAll(const qm::ado::RecordsetPtr& rs) {
  int64_t rows = 0;
  size_t bytes = 0;
  const size_t n = rs->FieldCount();
  for (; !rs->Eof(); rs->MoveNext(), ++rows)
    for (size_t i = 0; i < n; ++i) bytes += rs->Value(i).ToText().size();
  benchmark::DoNotOptimize(bytes);
  return rows;
}

int64_t ReadAll(Db& db, const std::string& sql) {
  sqlite3_stmt* st = db.Prepare(sql);
  int64_t rows = 0;
  size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < sqlite3_column_count(st); ++i) bytes += static_cast<size_t>(sqlite3_column_bytes(st, i));
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(bytes);
  return rows;
}

struct Project : qm::bench::DemoSite::Project {
  sfs::path pristine;
};

Project MakeProject(int clashes) {
  Project p{g_site->MakeProject(clashes, 3), g_root / "pristine.db"};
  CopyFile(p.schemaFile, p.pristine);
  return p;
}

void SetSeparator(const std::string& projectNo, const std::string& separator) {
  if (qm::WriteIniValue(qm::GetUserIniFile(), "Options" + projectNo, "CompSeparator", separator) == 0)
    Fail("cannot write the options file");
}

// Baseline of the load: the twelve tables copied by plain SQL, with the standard indexes.
double PlainLoad(const Project& p) {
  const sfs::path file = g_root / "plain_load.db";
  for (const char* tail : {"", "-journal"}) sfs::remove(file.string() + tail);
  const Clock::time_point start = Clock::now();
  {
    Db db(file);
    db.Exec("ATTACH DATABASE '" + p.schemaFile.string() + "' AS pds");
    db.Exec("BEGIN");
    for (const char* t : kPdsTables)
      if (db.HasTable("pds", t)) db.Exec(std::string("CREATE TABLE ") + t + " AS SELECT * FROM pds." + t);
    for (const auto& [t, c] : qm::kStandardIndexes) {
      if (!db.HasTable("main", t)) continue;
      std::vector<std::string> cols = c ? std::vector<std::string>{c} : db.Columns(t);
      for (const std::string& col : cols)
        db.Exec("CREATE INDEX " + std::string(t) + "_" + col + " ON " + t + " (" + col + ")");
    }
    db.Exec("COMMIT");
    db.Exec("DETACH DATABASE pds");
  }
  return Seconds(start, Clock::now());
}

// Baseline of the grid: the same columns from base_clash_table, its index, every row read.
double PlainGridBuild(const sfs::path& file, int64_t expectRows) {
  const Clock::time_point start = Clock::now();
  Db db(file);
  db.Exec("DROP TABLE IF EXISTS plain_clashes");
  db.Exec("BEGIN");
  db.Exec(std::string("CREATE TABLE plain_clashes AS SELECT ") + kGridColumns +
          " FROM base_clash_table ORDER BY clash_id");
  db.Exec("CREATE INDEX plain_clashes_clash_id ON plain_clashes (clash_id)");
  db.Exec("COMMIT");
  const int64_t rows = ReadAll(db, "SELECT * FROM plain_clashes");
  const double s = Seconds(start, Clock::now());
  if (rows != expectRows) Fail("plain grid rows " + std::to_string(rows));
  return s;
}

double PlainStatus(const sfs::path& file, const std::string& idList) {
  Db db(file);
  const Clock::time_point start = Clock::now();
  db.Exec(
      std::string("UPDATE plain_clashes SET status = 'Approved', action = 'Approve Real Clash', review_comment = '") +
      kComment + "', recent_review_date = julianday('now') WHERE clash_id IN (" + idList + ")");
  const double s = Seconds(start, Clock::now());
  if (sqlite3_changes(db.db) <= 0) Fail("plain status update changed nothing");
  return s;
}

// Baseline of the write-back: the review columns of every pdtable_132 row and every pdtable_135
// row as the load left them in the schema, written into a copy of the schema as it was before.
double PlainSave(const Project& p) {
  // What the load wrote (read beforehand, not timed).
  struct Clash {
    int64_t rowid;
    sqlite3_value *status, *date, *discipline;
  };
  std::vector<Clash> clashes;
  std::vector<std::vector<sqlite3_value*>> reviews;
  int reviewColumns = 0;
  {
    Db after(p.schemaFile, true);
    Db before(p.pristine, true);
    std::map<int64_t, int64_t> rowOf;
    sqlite3_stmt* st = before.Prepare("SELECT unique_clash_id, rowid FROM pdtable_132");
    while (sqlite3_step(st) == SQLITE_ROW) rowOf[sqlite3_column_int64(st, 0)] = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    st = after.Prepare(
        "SELECT unique_clash_id, if_approval_status, recent_review_date, action_discipline FROM pdtable_132");
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto it = rowOf.find(sqlite3_column_int64(st, 0));
      if (it == rowOf.end()) Fail("a clash the schema did not hold before");
      clashes.push_back({it->second, sqlite3_value_dup(sqlite3_column_value(st, 1)),
                         sqlite3_value_dup(sqlite3_column_value(st, 2)),
                         sqlite3_value_dup(sqlite3_column_value(st, 3))});
    }
    sqlite3_finalize(st);
    st = after.Prepare("SELECT * FROM pdtable_135");
    reviewColumns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<sqlite3_value*> row;
      for (int i = 0; i < reviewColumns; ++i) row.push_back(sqlite3_value_dup(sqlite3_column_value(st, i)));
      reviews.push_back(std::move(row));
    }
    sqlite3_finalize(st);
  }
  const sfs::path file = g_root / "plain_save.db";
  CopyFile(p.pristine, file);

  const Clock::time_point start = Clock::now();
  {
    Db db(file);
    db.Exec("BEGIN");
    sqlite3_stmt* up = db.Prepare(
        "UPDATE pdtable_132 SET if_approval_status = ?, recent_review_date = ?, action_discipline = ? WHERE rowid = ?");
    for (const Clash& c : clashes) {
      sqlite3_bind_value(up, 1, c.status);
      sqlite3_bind_value(up, 2, c.date);
      sqlite3_bind_value(up, 3, c.discipline);
      sqlite3_bind_int64(up, 4, c.rowid);
      if (sqlite3_step(up) != SQLITE_DONE) Fail("plain update failed");
      sqlite3_reset(up);
    }
    sqlite3_finalize(up);
    db.Exec("DELETE FROM pdtable_135");
    std::string sql = "INSERT INTO pdtable_135 VALUES (";
    for (int i = 0; i < reviewColumns; ++i) sql += i ? ", ?" : "?";
    sqlite3_stmt* ins = db.Prepare(sql + ")");
    for (const auto& row : reviews) {
      for (int i = 0; i < reviewColumns; ++i) sqlite3_bind_value(ins, i + 1, row[static_cast<size_t>(i)]);
      if (sqlite3_step(ins) != SQLITE_DONE) Fail("plain insert failed");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    db.Exec("COMMIT");
  }
  const double s = Seconds(start, Clock::now());
  for (Clash& c : clashes) {
    sqlite3_value_free(c.status);
    sqlite3_value_free(c.date);
    sqlite3_value_free(c.discipline);
  }
  for (auto& row : reviews)
    for (sqlite3_value* v : row) sqlite3_value_free(v);
  return s;
}

// One cycle on a fresh copy of the project's schema.
void Cycle(int size, const Project& p, Times& t) {
  const std::string projectNo = p.demo.projectNo;
  qm::ReleaseCRIS();
  CopyFile(p.pristine, p.schemaFile);
  SetSeparator(projectNo, "");
  {
    Db pds(p.schemaFile, true);
    t.clashes = pds.Integer("SELECT COUNT(*) FROM pdtable_132");
    t.liveClashes = pds.Integer("SELECT COUNT(*) FROM pdtable_132 WHERE if_approval_status <> 99");
  }
  if (t.clashes != size) Fail("the project holds " + std::to_string(t.clashes) + " clashes");

  // Load.
  t.base["InitClashes"].push_back(PlainLoad(p));
  t.op["InitClashes"].push_back(
      Phased([&] { qm::InitClashes(p.demo.controlFile, projectNo); }, t.loadPhases, t.loadOrder));
  if (WorkingCount("SELECT COUNT(*) FROM [pdtable_132];") != t.liveClashes ||
      WorkingCount("SELECT COUNT(*) FROM [" + qm::GetBaseClashTableName() + "];") != t.liveClashes)
    Fail("the load does not hold the project's clashes");

  // Approvals: the first 10,000 clashes (every clash of a smaller project).
  std::string idList;
  {
    auto rs = qm::MDBRead("SELECT clash_id FROM [" + qm::GetBaseClashTableName() + "] ORDER BY clash_id;",
                          qm::WorkingMDBConn(), qm::ado::adLockReadOnly, true);
    t.approvals = 0;
    for (; !rs->Eof() && t.approvals < kApprovals; rs->MoveNext(), ++t.approvals)
      idList += (idList.empty() ? "" : ", ") + rs->Value(size_t{0}).ToText();
  }
  const std::string filter = "clash_id IN (" + idList + ")";

  // Grid baselines on a copy of the working database as the load left it.
  const sfs::path plainGrid = g_root / "plain_grid.db";
  qm::CloseMDBConnection(qm::WorkingMDBConn(), false);
  CopyFile(qm::fs::ToHostPath(qm::GetWorkingMDBPath()), plainGrid);
  qm::WorkingMDBConn() = qm::Connect2MDB(qm::GetWorkingMDBPath(), qm::GetWorkingDBPassword());
  const double gridBase = PlainGridBuild(plainGrid, t.liveClashes);
  t.base["GetClashes"].push_back(gridBase);
  t.base["GetClashes (separator)"].push_back(PlainGridBuild(plainGrid, t.liveClashes));

  auto grid = [&](const char* name) {
    const Clock::time_point start = Clock::now();
    qm::ado::RecordsetPtr rs = qm::GetClashes();
    const int64_t rows = ReadAll(rs);
    t.op[name].push_back(Seconds(start, Clock::now()));
    qm::ResetRecordset(rs, false);
    if (rows != t.liveClashes) Fail(std::string(name) + " gave " + std::to_string(rows) + " rows");
  };
  grid("GetClashes");

  // Status update.
  t.base["SetClashStatusA"].push_back(PlainStatus(plainGrid, idList));
  int32_t count = 0;
  {
    const Clock::time_point start = Clock::now();
    qm::SetClashStatusA(filter, kComment, 1, 1, count);
    t.op["SetClashStatusA"].push_back(Seconds(start, Clock::now()));
    if (count <= 0 || WorkingCount("SELECT COUNT(*) FROM [" + qm::GetClashTableName() + "] WHERE " + filter +
                                   " AND action = 'Approve Real Clash';") != static_cast<int64_t>(t.approvals))
      Fail("the status update did not approve the clashes");
  }

  // Write-back.
  ResetPeakRss();
  t.op["SaveClashes2PDS"].push_back(Phased([] { qm::SaveClashes2PDS(); }, t.savePhases, t.saveOrder));
  t.saveRssMb.push_back(PeakRssMb());
  t.base["SaveClashes2PDS"].push_back(PlainSave(p));

  // A reload shows the approvals.
  SetSeparator(projectNo, "");
  qm::InitClashes(p.demo.controlFile, projectNo);
  // Clashes that were approved as real clashes already keep their review; the others carry the comment.
  if (WorkingCount("SELECT COUNT(*) FROM [" + qm::GetBaseClashTableName() + "] WHERE " + filter +
                   " AND status = 'Approved' AND action = 'Approve Real Clash';") !=
          static_cast<int64_t>(t.approvals) ||
      WorkingCount("SELECT COUNT(*) FROM [" + qm::GetBaseClashTableName() + "] WHERE " + filter +
                   " AND review_comment = '" + kComment + "';") != count)
    Fail("a reload does not show the approvals");
  t.updated = count;

  // The first grid of the reloaded project, with a component separator.
  SetSeparator(projectNo, "-");
  grid("GetClashes (separator)");
  if (WorkingCount("SELECT COUNT(*) FROM [" + qm::GetClashTableName() + "] WHERE comp_a_1 IS NOT NULL;") <= 0)
    Fail("the separator split no component");
  qm::FreeClashes();
  sfs::remove(plainGrid);

  // The write-back's backup files are not kept between cycles.
  std::error_code ec;
  sfs::remove_all(g_root / "home" / ".local" / "state" / "quellmark" / "QuellmarkBackup", ec);
}

// The first failure of the run; the sizes after it are skipped and the program ends with an error.
std::string g_failure;

void BM_ClashStore(benchmark::State& state) {
  if (!g_failure.empty()) {
    state.SkipWithError("skipped after an earlier failure");
    return;
  }
  const int size = static_cast<int>(state.range(0));
  Times& t = g_times[size];
  // A failure stops the run here, with the store's state closed below as after a normal run (no
  // std::exit: the objects of the store would end while the process tears down).
  try {
    std::printf("generating the demo project of %d clashes ...\n", size);
    std::fflush(stdout);
    Project p = MakeProject(size);
    qm::SetProgramFolder(p.demo.programFolder);
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      Cycle(size, p, t);
      state.SetIterationTime(Seconds(start, Clock::now()));
    }
  } catch (const qm::Error& e) {
    g_failure = "error " + std::to_string(e.Number()) + " " + e.Source() + ": " + e.Description();
  } catch (const std::exception& e) {
    g_failure = std::string("error: ") + e.what();
  }
  if (!g_failure.empty()) {
    std::fprintf(stderr, "%s\n", g_failure.c_str());
    state.SkipWithError(g_failure.c_str());
  }
  state.counters["clashes"] = static_cast<double>(size);
}

// Closes what the store holds, as the program does before it ends.
void CloseStore() {
  try {
    qm::FreeClashes();
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "closing the project failed: %s\n", e.Description().c_str());
  }
  qm::ReleaseCRIS();
}

void PrintTable() {
  std::printf("\nMedians of %d runs (seconds); ratio = clash store / plain sqlite3; growth = 100,000 / 10,000\n",
              g_runs);
  std::printf("%-24s %9s %10s %10s %7s %8s\n", "operation", "clashes", "store", "plain", "ratio", "growth");
  for (const char* op : kOperations)
    for (int size : g_sizes) {
      Times& t = g_times[size];
      const double s = Median(t.op[op]), b = Median(t.base[op]);
      std::string growth;
      if (size == 100000 && g_times.count(10000)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", s / Median(g_times[10000].op[op]));
        growth = buf;
      }
      std::printf("%-24s %9d %10.3f %10.3f %7.2f %8s\n", op, size, s, b, b > 0 ? s / b : 0, growth.c_str());
    }
  auto phases = [](const char* title, auto member, auto order) {
    std::printf("\n%s (median seconds)\n", title);
    std::vector<std::string> names;
    for (int size : g_sizes)
      for (const std::string& n : g_times[size].*order)
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    std::printf("%-40s", "phase");
    for (int size : g_sizes) std::printf(" %10d", size);
    std::printf("\n");
    for (const std::string& n : names) {
      std::printf("%-40s", n.c_str());
      for (int size : g_sizes) std::printf(" %10.3f", Median((g_times[size].*member)[n]));
      std::printf("\n");
    }
  };
  std::printf("\n%-24s %9s %16s %16s\n", "per 1,000 clashes", "clashes", "store (seconds)", "plain (seconds)");
  for (const char* op : {"InitClashes", "SaveClashes2PDS"})
    for (int size : g_sizes) {
      Times& t = g_times[size];
      const double per = size > 0 ? 1000.0 / size : 0;
      std::printf("%-24s %9d %16.4f %16.4f\n", op, size, Median(t.op[op]) * per, Median(t.base[op]) * per);
    }
  std::printf("\nPeak resident memory of the write-back (MB, median; the write-back alone): ");
  for (int size : g_sizes)
    std::printf("%s%d clashes %.1f", size == g_sizes.front() ? "" : ", ", size, Median(g_times[size].saveRssMb));
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("\nPeak resident memory of the largest tool process of the run (MB): %.1f\n",
              static_cast<double>(children.ru_maxrss) / 1024.0);
  phases("InitClashes by phase", &Times::loadPhases, &Times::loadOrder);
  phases("SaveClashes2PDS by stage", &Times::savePhases, &Times::saveOrder);
  for (int size : g_sizes)
    std::printf("\n%d clashes: %lld live after the load, %zu in the approval list, %d of them changed", size,
                static_cast<long long>(g_times[size].liveClashes), g_times[size].approvals, g_times[size].updated);
  std::printf("\n");
}

void SetUp() {
  g_site = std::make_unique<qm::bench::DemoSite>("qm_bench_clashstore");
  g_root = g_site->root;
  // As the main window does with the run folder it makes.
  qm::ado::SetScratchFolder(qm::fs::ToHostPath(qm::gTempDir));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* sizes = std::getenv("QM_BENCH_CLASHSTORE_SIZES");
  std::string list = sizes && *sizes ? sizes : "10000,100000";
  for (size_t start = 0; start < list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    g_sizes.push_back(std::atoi(list.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  if (const char* runs = std::getenv("QM_BENCH_CLASHSTORE_RUNS")) g_runs = std::max(1, std::atoi(runs));
  try {
    SetUp();
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "set-up failed: %s\n", e.Description().c_str());
    return 1;
  }
  for (int size : g_sizes)
    benchmark::RegisterBenchmark("BM_ClashStoreCycle", BM_ClashStore)
        ->Arg(size)
        ->Iterations(g_runs)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CloseStore();
  if (g_failure.empty()) PrintTable();
  g_site->Remove();
  return g_failure.empty() ? 0 : 1;
}
