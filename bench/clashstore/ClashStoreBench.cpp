// The clash store on demo projects of 10,000 and 100,000 clashes (history 3), each operation beside
// plain sqlite3 code doing the same work in the same run:
//   load        InitClashes from the control file   | the PDS tables read from the schema file into a
//                                                      new database with the working types and
//                                                      collations, the standard indexes, the checks,
//                                                      the clean-up, the intersection and linkage
//                                                      tables, the base clash table with its key and
//                                                      an index on every column, the filter tables,
//                                                      ANALYZE
//   grid        the first GetClashes, every row read | CREATE TABLE .. AS SELECT from base_clash_table,
//   grid_split  the same with a component separator  |   the index on clash_id, every row read
//               (the first grid after the reload below)
//   status      SetClashStatusA on 10,000 clashes    | the plain UPDATE with the same IN list
//   save        SaveClashes2PDS after that approval  | the grid into the base table, a temporary
//                                                      database, a synced backup of the PDS clash
//                                                      tables and their import, the counts, the merge,
//                                                      a backup of the working database, the rewrite
//                                                      of pdtable_132 and pdtable_135 in one synced
//                                                      transaction, the counts after it
// The load and the write-back are also timed against the least possible copy (the twelve tables
// with the standard indexes; the changed columns and review rows written into the schema).
// One benchmark iteration is one such cycle; the schema is put back before each. After the load the
// counts must match the project, the plain load's tables and the plain write-back's PDS tables the
// store's, and after the write-back a reload must show the approvals, else the program stops with an
// error. The table of medians (and the phases of the
// load and the write-back) is printed at the end, with the growth per tenfold size, the peak
// resident memory of the load and of the write-back, the working database's size once the grid
// table exists, and the load average.
//   QM_BENCH_CLASHSTORE_SIZES  clash counts, comma separated (default "10000,100000")
//   QM_BENCH_CLASHSTORE_RUNS   cycles per size (default 3)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/DemoSite.h"
#include "clashstore/BaseClashTable.h"
#include "clashstore/CodeTables.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/LoadClashes.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/ProjectSettings.h"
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
  std::map<std::string, std::vector<double>> op, base;  // per operation; base: the same work
  std::map<std::string, std::vector<double>> least;     // the least possible copy (load, write-back)
  std::map<std::string, std::vector<double>> loadPhases, savePhases;
  std::vector<std::string> loadOrder, saveOrder;  // phase names in their first order
  std::vector<double> loadRssMb, saveRssMb;       // peak resident memory of the load, the write-back
  std::vector<double> dbBytes;                    // the working database once the grid table exists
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

// Memory freed by earlier work goes back to the system first: the peak then starts from what the
// process really holds, not from what the allocator kept.
void ResetPeakRss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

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

// Least possible copy of the load: the twelve tables copied by plain SQL, with the standard indexes.
double LeastLoad(const Project& p) {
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
      kComment +
      "', recent_review_date = julianday('now') - 2415018.5 WHERE lower(action) <> 'approve real clash' AND "
      "clash_id IN (" +
      idList + ")");
  const double s = Seconds(start, Clock::now());
  if (sqlite3_changes(db.db) <= 0) Fail("plain status update changed nothing");
  return s;
}

// Least possible copy of the write-back: the review columns of every pdtable_132 row and every
// pdtable_135 row as the write-back left them in the schema, written into a copy of the schema as
// it was before.
double LeastSave(const Project& p) {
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

// --- the same work in plain sqlite3 --------------------------------------------------------------
// What the load and the write-back do, written directly against SQLite: the same tables, column
// types and collations, indexes and checks, as set-based statements in few transactions, indexes
// built after the data and the joins planned over indexes. The clash store is measured against
// these.

// The working database's declaration of a PDS column: texts compare without case.
std::string WorkingColumnType(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type == "integer" || type == "int") return "INT";
  if (type == "smallint") return "SMALLINT";
  if (type == "double" || type == "real" || type == "float") return "DOUBLE";
  if (type.rfind("char(", 0) == 0)
    return "VARCHAR(" + std::to_string(std::atoi(type.c_str() + 5) + 1) + ") COLLATE NOCASE";
  return type;
}

enum class Columns {
  AsDeclared,    // as `from` declares them
  Working,       // as the working database declares them, the values as they are
  WorkingTexts,  // the same, and texts as PDS gives them: no trailing blanks, an empty text as NULL
};

// Creates table `as` (else `table`) in schema `to` with the columns of `from`.`table`, and copies
// its rows.
void CopyTable(Db& db, const std::string& from, const std::string& to, const std::string& table, Columns kind,
               const std::string& as = "") {
  std::string columns, values = "*";
  if (kind != Columns::AsDeclared) {
    values.clear();
    sqlite3_stmt* st = db.Prepare("PRAGMA " + from + ".table_info(\"" + table + "\")");
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string name = "\"" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) + "\"";
      const std::string type = WorkingColumnType(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
      columns += (columns.empty() ? "" : ", ") + name + " " + type;
      values += (values.empty() ? "" : ", ") + (kind == Columns::WorkingTexts && type.rfind("VARCHAR", 0) == 0
                                                    ? "NULLIF(rtrim(" + name + ", ' '), '')"
                                                    : name);
    }
    sqlite3_finalize(st);
    columns = "(" + columns + ")";
  } else {
    sqlite3_stmt* st = db.Prepare("SELECT sql FROM " + from + ".sqlite_master WHERE type = 'table' AND name = ?");
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) Fail("no table " + from + "." + table);
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    columns = sql.substr(sql.find('('));
  }
  const std::string target = to + ".\"" + (as.empty() ? table : as) + "\"";
  db.Exec("CREATE TABLE " + target + " " + columns);
  db.Exec("INSERT INTO " + target + " SELECT " + values + " FROM " + from + ".\"" + table + "\"");
}

// Days between 30 Dec 1899 and 1 Jan 1970, and the local offset, as the store converts PDS time
// stamps (seconds) to dates.
std::string LocalOffsetDays() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10f", static_cast<double>(local.tm_gmtoff) / 86400.0);
  return buf;
}

// A CASE over the code table of the program INI, else the code as text (`known`: else NULL).
std::string CodeText(const std::string& column, const std::vector<qm::CodeDefinition>& codes, bool known = false) {
  if (codes.empty()) return "CAST(" + column + " AS TEXT)";
  std::string sql = "CASE " + column;
  std::vector<int16_t> seen;
  for (const qm::CodeDefinition& c : codes) {
    if (std::find(seen.begin(), seen.end(), c.Code) != seen.end()) continue;
    seen.push_back(c.Code);
    sql.append(" WHEN ").append(std::to_string(c.Code)).append(" THEN ").append(qm::SQLString(c.Text));
  }
  return sql + (known ? " END" : " ELSE CAST(" + column + " AS TEXT) END");
}

std::string CompText(const std::string& t) {
  return "COALESCE(" + t + ".primary_descript, '') || CASE WHEN " + t + ".secondary_descript <> '' THEN '-' || " + t +
         ".secondary_descript ELSE '' END";
}

std::string Centre(const char* axis) {
  const std::string lo = std::string("i.min_") + axis, hi = std::string("i.max_") + axis;
  return "CASE WHEN " + lo + " IS NOT NULL AND " + hi + " IS NOT NULL THEN round((" + hi + " + " + lo +
         ") / 2.0 * 10000) / 10000 END";
}

std::string Bound(const char* axis, const char* side, const std::string& d) {
  auto a = [&](const char* end) { return std::string("comp_a_range_") + axis + "_" + end; };
  auto b = [&](const char* end) { return std::string("comp_b_range_") + axis + "_" + end; };
  return "CASE WHEN " + a("lo") + " <= " + b(side) + " AND " + b(side) + " <= " + a("hi") + " THEN " + b(side) + " / " +
         d + " WHEN " + b("lo") + " <= " + a(side) + " AND " + a(side) + " <= " + b("hi") + " THEN " + a(side) + " / " +
         d + " END";
}

// Column declarations of the base clash table as the load leaves it.
const char* const kBaseClashColumns =
    "clash_id INT, type VARCHAR(255) COLLATE NOCASE, status VARCHAR(255) COLLATE NOCASE, action VARCHAR(255) "
    "COLLATE NOCASE, review_comment VARCHAR(101) COLLATE NOCASE, recent_review_date DATETIME, site_id_a "
    "VARCHAR(255) COLLATE NOCASE, discipline_a VARCHAR(21) COLLATE NOCASE, area_a VARCHAR(21) COLLATE NOCASE, "
    "model_a VARCHAR(21) COLLATE NOCASE, model_status_a VARCHAR(255) COLLATE NOCASE, comp_a VARCHAR(255) COLLATE "
    "NOCASE, site_id_b VARCHAR(255) COLLATE NOCASE, discipline_b VARCHAR(21) COLLATE NOCASE, area_b VARCHAR(21) "
    "COLLATE NOCASE, model_b VARCHAR(21) COLLATE NOCASE, model_status_b VARCHAR(255) COLLATE NOCASE, comp_b "
    "VARCHAR(255) COLLATE NOCASE, action_discipline VARCHAR(21) COLLATE NOCASE, action_area_a VARCHAR(255) COLLATE "
    "NOCASE, action_area_b VARCHAR(255) COLLATE NOCASE, easting DOUBLE, northing DOUBLE, elevation DOUBLE, "
    "discipline_structure VARCHAR(255) COLLATE NOCASE, model_structure VARCHAR(255) COLLATE NOCASE, "
    "site_id_structure VARCHAR(255) COLLATE NOCASE";

const char* const kFilterTables[] = {"Discipline", "Area",   "Model",     "Model status",
                                     "Component",  "SiteID", "Clash type"};

// The rows of `table` in schema `a` that schema `b` does not hold, over `columns`; -1 when the
// counts differ.
int64_t RowsNotIn(Db& db, const std::string& table, const std::string& columns, const std::string& a,
                  const std::string& b) {
  if (db.Integer("SELECT COUNT(*) FROM " + a + "." + table) != db.Integer("SELECT COUNT(*) FROM " + b + "." + table))
    return -1;
  return db.Integer("SELECT COUNT(*) FROM (SELECT " + columns + " FROM " + a + "." + table + " EXCEPT SELECT " +
                    columns + " FROM " + b + "." + table + ")");
}

// The load: the PDS tables of the schema file into a new working database with the working
// types, the standard indexes, the checks of the clash table, the clean-up, the intersection and
// linkage tables, the base clash table with its key and an index on every column, the filter
// tables and the statistics.
double SameWorkLoad(const Project& p, const sfs::path& file) {
  // The values the load takes from the project and the program INI (not timed).
  const int64_t uorPerMaster = int64_t{qm::GetUorPerSub()} * qm::GetSubPerMast();
  if (uorPerMaster <= 0) Fail("no working units");
  const std::string d = std::to_string(uorPerMaster) + ".0";
  const std::string typeText = CodeText("c.recent_clash_type", qm::GetClashTypes(), true);
  const std::vector<qm::CodeDefinition> statuses = qm::GetModelStatus();
  const std::string offset = LocalOffsetDays();
  for (const char* tail : {"", "-journal"}) sfs::remove(file.string() + tail);

  const Clock::time_point start = Clock::now();
  Db db(file);
  // A fresh file in one transaction: the journal holds next to nothing, and nothing opens the
  // file after the machine stops.
  db.Exec("PRAGMA synchronous = OFF");
  db.Exec("PRAGMA cache_size = -65536");
  db.Exec("ATTACH DATABASE '" + p.schemaFile.string() + "' AS pds");
  db.Exec("BEGIN");
  for (const char* t : kPdsTables)
    if (db.HasTable("pds", t)) CopyTable(db, "pds", "main", t, Columns::WorkingTexts);
  if (!db.HasTable("main", "pdtable_119"))
    db.Exec("CREATE TABLE pdtable_119 (model_index_no INT, site_id VARCHAR(255) COLLATE NOCASE)");
  for (const auto& [t, c] : qm::kStandardIndexes) {
    std::vector<std::string> cols = c ? std::vector<std::string>{c} : db.Columns(t);
    for (const std::string& col : cols)
      db.Exec("CREATE INDEX \"" + std::string(t) + "_" + col + "\" ON " + t + " (" + col + ")");
  }
  db.Exec("PRAGMA analysis_limit = 1000");
  db.Exec("ANALYZE");

  // Checks of the clash table.
  if (db.Integer("SELECT COUNT(*) FROM pdtable_132") <= 0) Fail("no clashes");
  if (db.Integer("SELECT COUNT(*) FROM (SELECT 1 FROM pdtable_132 GROUP BY unique_clash_id HAVING COUNT(*) > 1)") != 0)
    Fail("double clashes");

  // Clean-up: withdrawn clashes, older history rows, components without a table or row.
  db.Exec("DELETE FROM pdtable_132 WHERE if_approval_status = 99");
  db.Exec(
      "DELETE FROM pdtable_133 WHERE EXISTS(SELECT 1 FROM pdtable_133 AS b WHERE b.unique_clash_id = "
      "pdtable_133.unique_clash_id AND b.unique_sequence_no > pdtable_133.unique_sequence_no)");
  db.Exec(
      "DELETE FROM pdtable_133 WHERE EXISTS(SELECT 1 FROM pdtable_133 AS b WHERE b.unique_clash_id = "
      "pdtable_133.unique_clash_id AND b.system_unique_no > pdtable_133.system_unique_no)");
  db.Exec("DELETE FROM pdtable_134 WHERE comp_table_number = 0 OR comp_row_number = 0");
  db.Exec(
      "DELETE FROM pdtable_135 WHERE EXISTS(SELECT 1 FROM pdtable_135 AS b WHERE b.unique_clash_id = "
      "pdtable_135.unique_clash_id AND b.review_date > pdtable_135.review_date)");
  db.Exec(
      "DELETE FROM pdtable_135 WHERE EXISTS(SELECT 1 FROM pdtable_135 AS b WHERE b.unique_clash_id = "
      "pdtable_135.unique_clash_id AND b.system_unique_no > pdtable_135.system_unique_no)");

  // Intersection boxes in master units.
  db.Exec(
      "CREATE TABLE intersection (unique_clash_id INT, min_x DOUBLE, max_x DOUBLE, min_y DOUBLE, max_y DOUBLE, "
      "min_z DOUBLE, max_z DOUBLE)");
  db.Exec("INSERT INTO intersection SELECT unique_clash_id, " + Bound("x", "lo", d) + ", " + Bound("x", "hi", d) +
          ", " + Bound("y", "lo", d) + ", " + Bound("y", "hi", d) + ", " + Bound("z", "lo", d) + ", " +
          Bound("z", "hi", d) + " FROM pdtable_133");
  db.Exec("CREATE INDEX intersection_unique_clash_id ON intersection (unique_clash_id)");

  // Linkages: partition and linkage of every component in one pass in table order, then the two
  // linkages of every clash.
  db.Exec("ALTER TABLE pdtable_134 ADD COLUMN partition_no INT");
  db.Exec("ALTER TABLE pdtable_134 ADD COLUMN linkage VARCHAR(255) COLLATE NOCASE");
  db.Exec(
      "UPDATE pdtable_134 SET (partition_no, linkage) = (SELECT m.partition_no, CASE "
      "WHEN comp_table_number BETWEEN 3 AND 8 AND comp_row_number < 0 THEN '0 ' || comp_table_number || ' ' || "
      "(comp_row_number + 4294967296 - 524288 * m.partition_no) || ' ' || (m.partition_no * 8) "
      "WHEN comp_table_number BETWEEN 3 AND 8 AND comp_row_number > 0 THEN '0 ' || comp_table_number || ' ' || "
      "(comp_row_number - 524288 * m.partition_no) || ' ' || (m.partition_no * 8) "
      "WHEN comp_table_number IN (21, 22) THEN CASE WHEN comp_table_number = 21 THEN '-32768 ' ELSE '0 ' END || "
      "comp_table_number || ' ' || comp_row_number || ' 0' "
      "WHEN comp_table_number IN (36, 91, 92) THEN '4171 ' || comp_table_number || ' ' || comp_row_number || ' 0' "
      "ELSE pdtable_134.linkage END FROM (SELECT 1) LEFT JOIN pdtable_113 AS m ON m.model_index_no = "
      "pdtable_134.model_index_no)");
  db.Exec(
      "CREATE TABLE linkages (unique_clash_id INT, linkage_a VARCHAR(255) COLLATE NOCASE, linkage_b VARCHAR(255) "
      "COLLATE NOCASE)");
  db.Exec(
      "INSERT INTO linkages SELECT c.unique_clash_id, a.linkage, b.linkage FROM pdtable_132 AS c LEFT JOIN "
      "pdtable_134 AS a ON a.unique_comp_id = c.comp_a_unique_id LEFT JOIN pdtable_134 AS b ON b.unique_comp_id = "
      "c.comp_b_unique_id");

  // The base clash table in clash order, its key and an index on every column.
  db.Exec(std::string("CREATE TABLE base_clash_table (") + kBaseClashColumns + ")");
  const std::string clashes =
      "SELECT c.unique_clash_id AS clash_id, " + typeText +
      " AS type, CASE WHEN c.if_approval_status = 2 THEN 'Approved' ELSE 'Unapproved' END AS status, "
      "CASE WHEN c.if_approval_status = 2 AND r.action = 2 THEN 'Approve Real Clash' WHEN c.if_approval_status = 2 "
      "AND r.action = 3 THEN 'Approve False Clash' ELSE 'Unapprove Clash' END AS action, r.review_comment, "
      "CASE WHEN r.review_date <> 0 THEN CAST(r.review_date AS REAL) / 3600 / 24 + 25569.0 + " +
      offset +
      " END AS recent_review_date, COALESCE(sa.site_id, 'No SiteID') AS site_id_a, da.discipline_name AS "
      "discipline_a, aa.area_name AS area_a, ma.model_no AS model_a, " +
      CodeText("ma.model_status", statuses) + " AS model_status_a, " + CompText("ka") +
      " AS comp_a, COALESCE(sb.site_id, 'No SiteID') AS site_id_b, db.discipline_name AS discipline_b, "
      "ab.area_name AS area_b, mb.model_no AS model_b, " +
      CodeText("mb.model_status", statuses) + " AS model_status_b, " + CompText("kb") +
      " AS comp_b, dx.discipline_name AS action_discipline, COALESCE(xa.area_name, 'Project') AS action_area_a, "
      "COALESCE(xb.area_name, 'Project') AS action_area_b, " +
      Centre("x") + " AS easting, " + Centre("y") + " AS northing, " + Centre("z") +
      " AS elevation FROM pdtable_132 AS c "
      "LEFT JOIN intersection AS i ON i.unique_clash_id = c.unique_clash_id "
      "LEFT JOIN pdtable_134 AS ka ON ka.unique_comp_id = c.comp_a_unique_id AND ka.model_index_no = "
      "c.model_index_no_a "
      "LEFT JOIN pdtable_134 AS kb ON kb.unique_comp_id = c.comp_b_unique_id AND kb.model_index_no = "
      "c.model_index_no_b "
      "LEFT JOIN pdtable_111 AS da ON da.discipline_indx_no = c.discipline_index_a "
      "LEFT JOIN pdtable_111 AS db ON db.discipline_indx_no = c.discipline_index_b "
      "LEFT JOIN pdtable_113 AS ma ON ma.discipline_indx_no = c.discipline_index_a AND ma.model_index_no = "
      "c.model_index_no_a "
      "LEFT JOIN pdtable_113 AS mb ON mb.discipline_indx_no = c.discipline_index_b AND mb.model_index_no = "
      "c.model_index_no_b "
      "LEFT JOIN pdtable_112 AS xa ON xa.area_index_no = c.area_index_no "
      "LEFT JOIN pdtable_112 AS xb ON xb.area_index_no = c.area_index_no_b "
      "LEFT JOIN pdtable_111 AS dx ON dx.discipline_indx_no = c.action_discipline "
      "LEFT JOIN pdtable_135 AS r ON r.unique_clash_id = c.unique_clash_id "
      "LEFT JOIN pdtable_112 AS aa ON aa.area_index_no = ma.area_index_no AND aa.discipline_indx_no = "
      "ma.discipline_indx_no "
      "LEFT JOIN pdtable_112 AS ab ON ab.area_index_no = mb.area_index_no AND ab.discipline_indx_no = "
      "mb.discipline_indx_no "
      "LEFT JOIN pdtable_119 AS sa ON sa.model_index_no = ma.model_index_no "
      "LEFT JOIN pdtable_119 AS sb ON sb.model_index_no = mb.model_index_no";
  std::string structures;
  for (const char* side : {"discipline", "model", "site_id"}) {
    const std::string a = std::string(side) + "_a", b = std::string(side) + "_b";
    structures += ", CASE WHEN " + a + " > " + b + " COLLATE NOCASE THEN " + a + " || ' - ' || " + b + " ELSE " + b +
                  " || ' - ' || " + a + " END";
  }
  db.Exec("INSERT INTO base_clash_table SELECT *" + structures + " FROM (" + clashes + ") ORDER BY clash_id");
  db.Exec("CREATE UNIQUE INDEX base_clash_table_key ON base_clash_table (clash_id)");
  for (const std::string& col : db.Columns("base_clash_table"))
    db.Exec("CREATE INDEX base_clash_table_" + col + " ON base_clash_table (" + col + ")");

  // The filter tables.
  for (const char* f : kFilterTables) {
    db.Exec(std::string("CREATE TABLE \"AdvancedFilter_") + f + "\" (name VARCHAR(255) COLLATE NOCASE)");
    db.Exec(std::string("CREATE INDEX \"AdvancedFilter_") + f + "_name\" ON \"AdvancedFilter_" + f + "\" (name)");
  }
  db.Exec("ANALYZE");
  db.Exec("COMMIT");
  db.Exec("DETACH DATABASE pds");
  const double s = Seconds(start, Clock::now());
  // The store's working database holds the same linkages and clash rows (the centre rounds the
  // last digit apart at times).
  db.Exec("ATTACH DATABASE '" + qm::fs::ToHostPath(qm::GetWorkingMDBPath()).string() + "' AS store");
  std::string columns;
  for (const std::string& col : db.Columns("base_clash_table"))
    if (col != "easting" && col != "northing" && col != "elevation") columns += (columns.empty() ? "" : ", ") + col;
  if (RowsNotIn(db, "linkages", "*", "main", "store") != 0 ||
      RowsNotIn(db, "base_clash_table", columns, "main", "store") != 0)
    Fail("the plain load gives other tables than the store's");
  db.Exec("DETACH DATABASE store");
  return s;
}

// The PDS codes of the local review texts of base clash table row `b`.
const char* const kActionCode =
    "CASE lower(b.action) WHEN 'approve real clash' THEN 2 WHEN 'approve false clash' THEN 3 ELSE 1 END";
const char* const kStatusCode = "CASE lower(b.status) WHEN 'approved' THEN 2 ELSE 1 END";

// The write-back, from working database `work` (its grid table plain_clashes) into a copy of the
// schema as it was before: the grid into the base table, a temporary database with the base table
// and the disciplines, a synced backup of the PDS clash tables and their import with the working
// types, the counts, the merge of the reviews, a backup of the working database, the rewrite of
// pdtable_132 and pdtable_135 in one synced transaction, and the counts after it.
double SameWorkSave(const Project& p, const sfs::path& work) {
  const sfs::path schema = g_root / "same_save_schema.db", temp = g_root / "same_save_temp.db",
                  backup = g_root / "same_save_backup.db", workBackup = g_root / "same_save_work.db";
  CopyFile(p.pristine, schema);
  for (const sfs::path& f : {temp, backup, workBackup})
    for (const char* tail : {"", "-journal"}) sfs::remove(f.string() + tail);
  const std::string offset = LocalOffsetDays();
  const char* const kClashTables[] = {"pdtable_131", "pdtable_132", "pdtable_135"};

  const Clock::time_point start = Clock::now();
  std::map<std::string, int64_t> before;
  {
    Db w(work);
    w.Exec("PRAGMA synchronous = OFF");
    w.Exec("PRAGMA cache_size = -65536");
    // The grid's reviews into the base table, where they differ.
    w.Exec(
        "UPDATE base_clash_table SET status = g.status, action = g.action, review_comment = g.review_comment, "
        "recent_review_date = g.recent_review_date, action_discipline = g.action_discipline FROM plain_clashes AS g "
        "WHERE g.clash_id = base_clash_table.clash_id AND (base_clash_table.status IS NOT g.status OR "
        "base_clash_table.action IS NOT g.action OR base_clash_table.review_comment IS NOT g.review_comment OR "
        "base_clash_table.recent_review_date IS NOT g.recent_review_date OR base_clash_table.action_discipline IS "
        "NOT g.action_discipline)");
    w.Exec("ATTACH DATABASE '" + temp.string() + "' AS t");
    w.Exec("PRAGMA t.synchronous = OFF");
    w.Exec("ATTACH DATABASE '" + schema.string() + "' AS pds");
    w.Exec("ATTACH DATABASE '" + backup.string() + "' AS bak");
    w.Exec("PRAGMA bak.synchronous = FULL");
    w.Exec("BEGIN");
    CopyTable(w, "main", "t", "base_clash_table", Columns::AsDeclared);
    CopyTable(w, "main", "t", "pdtable_111", Columns::AsDeclared);
    w.Exec("COMMIT");
    // The backup of the PDS clash tables, as one moment of the schema, synced.
    w.Exec("BEGIN");
    for (const char* table : kClashTables) CopyTable(w, "pds", "bak", table, Columns::AsDeclared);
    w.Exec("COMMIT");
    w.Exec("BEGIN");
    // Rows the merge leaves alone go back as they were.
    for (const char* table : kClashTables) CopyTable(w, "bak", "t", table, Columns::Working);
    w.Exec("COMMIT");
    for (const char* table : kClashTables) {
      before[table] = w.Integer(std::string("SELECT COUNT(*) FROM pds.") + table);
      if (w.Integer(std::string("SELECT COUNT(*) FROM t.") + table) != before[table])
        Fail(std::string("plain import of ") + table + " incomplete");
    }
  }

  int64_t merged132 = 0, merged135 = 0;
  {
    Db m(temp);
    m.Exec("PRAGMA synchronous = OFF");
    m.Exec("PRAGMA cache_size = -65536");
    m.Exec("BEGIN");
    m.Exec("CREATE INDEX base_clash_table_clash_id ON base_clash_table (clash_id)");
    m.Exec("CREATE INDEX pdtable_132_unique_clash_id ON pdtable_132 (unique_clash_id)");
    m.Exec("CREATE INDEX pdtable_135_unique_clash_id ON pdtable_135 (unique_clash_id)");
    m.Exec("CREATE INDEX pdtable_131_area_index_no ON pdtable_131 (area_index_no)");
    // The latest check per discipline and area.
    m.Exec(
        "DELETE FROM pdtable_131 WHERE EXISTS(SELECT 1 FROM pdtable_131 AS b WHERE b.discipline_indx_no = "
        "pdtable_131.discipline_indx_no AND b.area_index_no = pdtable_131.area_index_no AND b.completion_date > "
        "pdtable_131.completion_date)");
    const int64_t current132 = m.Integer("SELECT COUNT(*) FROM pdtable_132");
    const int64_t current135 = m.Integer("SELECT COUNT(*) FROM pdtable_135");
    // Local reviews as PDS time stamps.
    m.Exec("ALTER TABLE base_clash_table ADD COLUMN review_timestamp INT");
    m.Exec("UPDATE base_clash_table SET review_timestamp = CAST(round((recent_review_date - 25569.0 - " + offset +
           ") * 86400) AS INTEGER) WHERE recent_review_date IS NOT NULL");
    // The PDS reviews before any change.
    CopyTable(m, "main", "main", "pdtable_135", Columns::AsDeclared, "org_pdtable_135");
    m.Exec("CREATE INDEX org_pdtable_135_unique_clash_id ON org_pdtable_135 (unique_clash_id)");
    // The latest check of either area of every clash.
    m.Exec("CREATE TEMP TABLE area_check (area_index_no INTEGER PRIMARY KEY, latest INT)");
    m.Exec(
        "INSERT INTO area_check SELECT area_index_no, MAX(completion_date) FROM pdtable_131 WHERE area_index_no IS "
        "NOT NULL GROUP BY area_index_no");
    m.Exec("CREATE TEMP TABLE clash_check (unique_clash_id INTEGER PRIMARY KEY, latest INT)");
    m.Exec(
        "INSERT INTO clash_check SELECT c.unique_clash_id, (SELECT MAX(latest) FROM area_check WHERE area_index_no IN "
        "(c.area_index_no, c.area_index_no_b)) FROM pdtable_132 AS c");
    // New review rows, numbered after the highest, in clash order.
    const int64_t highest = m.Integer("SELECT COALESCE(MAX(system_unique_no), 0) FROM pdtable_135");
    m.Exec(
        "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date, review_user_no, responsib_user_no, "
        "action, review_comment, approval_method) SELECT " +
        std::to_string(highest) +
        " + row_number() OVER (ORDER BY b.clash_id), b.clash_id, 0, 0, 0, 0, NULL, 0 FROM base_clash_table AS b JOIN "
        "clash_check AS k ON k.unique_clash_id = b.clash_id WHERE b.review_timestamp >= k.latest AND NOT EXISTS("
        "SELECT 1 FROM org_pdtable_135 AS r WHERE r.unique_clash_id = b.clash_id AND r.review_date >= k.latest) "
        "ORDER BY b.clash_id");
    // The newest review row of each clash takes a newer local review.
    m.Exec(std::string("UPDATE pdtable_135 SET review_date = b.review_timestamp, action = ") + kActionCode +
           ", review_comment = b.review_comment, approval_method = " + kStatusCode +
           " FROM base_clash_table AS b WHERE b.clash_id = pdtable_135.unique_clash_id AND "
           "pdtable_135.system_unique_no = (SELECT MAX(n.system_unique_no) FROM pdtable_135 AS n WHERE "
           "n.unique_clash_id = pdtable_135.unique_clash_id) AND pdtable_135.review_date < b.review_timestamp AND "
           "(pdtable_135.action <> " +
           kActionCode + " OR pdtable_135.review_comment IS NOT b.review_comment)");
    // The clash rows: status, latest check and action discipline, where a newer review came.
    m.Exec(std::string("UPDATE pdtable_132 SET if_approval_status = ") + kStatusCode +
           ", recent_review_date = COALESCE(k.latest, pdtable_132.recent_review_date), action_discipline = "
           "COALESCE(d.discipline_indx_no, pdtable_132.action_discipline) FROM base_clash_table AS b JOIN "
           "clash_check AS k ON k.unique_clash_id = b.clash_id LEFT JOIN pdtable_111 AS d ON d.discipline_name = "
           "b.action_discipline WHERE b.clash_id = pdtable_132.unique_clash_id AND (pdtable_132.if_approval_status "
           "IS NOT " +
           kStatusCode +
           " OR (k.latest IS NOT NULL AND pdtable_132.recent_review_date IS NOT k.latest) OR (d.discipline_indx_no "
           "IS NOT NULL AND pdtable_132.action_discipline IS NOT d.discipline_indx_no)) AND (b.review_timestamp > "
           "(SELECT MAX(o.review_date) FROM org_pdtable_135 AS o WHERE o.unique_clash_id = b.clash_id) OR (NOT "
           "EXISTS(SELECT 1 FROM org_pdtable_135 AS o WHERE o.unique_clash_id = b.clash_id) AND EXISTS(SELECT 1 FROM "
           "pdtable_135 AS n WHERE n.unique_clash_id = b.clash_id)))");
    if (sqlite3_changes(m.db) <= 0) Fail("the plain merge changed no clash");
    // Local reviews the merge leaves unwritten.
    ReadAll(m, std::string("SELECT b.clash_id FROM base_clash_table AS b LEFT JOIN pdtable_132 AS c ON "
                           "c.unique_clash_id = b.clash_id WHERE b.review_timestamp IS NOT NULL AND NOT EXISTS("
                           "SELECT 1 FROM org_pdtable_135 AS o WHERE o.unique_clash_id = b.clash_id AND o.review_date "
                           "= b.review_timestamp) AND (c.unique_clash_id IS NULL OR c.if_approval_status IS NOT ") +
                   kStatusCode +
                   " OR NOT EXISTS(SELECT 1 FROM pdtable_135 AS n WHERE n.unique_clash_id = b.clash_id AND "
                   "n.system_unique_no = (SELECT MAX(system_unique_no) FROM pdtable_135 WHERE unique_clash_id = "
                   "b.clash_id) AND n.action = " +
                   kActionCode + " AND n.review_comment IS b.review_comment)) ORDER BY b.clash_id");
    merged132 = m.Integer("SELECT COUNT(*) FROM pdtable_132");
    merged135 = m.Integer("SELECT COUNT(*) FROM pdtable_135");
    m.Exec("COMMIT");
    if (merged132 != current132 || merged135 < current135) Fail("plain merge counts wrong");
  }

  // The backup of the working database: every table.
  {
    Db w(work);
    w.Exec("ATTACH DATABASE '" + workBackup.string() + "' AS bk");
    w.Exec("PRAGMA bk.synchronous = OFF");
    std::vector<std::string> tables;
    sqlite3_stmt* st =
        w.Prepare("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
    while (sqlite3_step(st) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    w.Exec("BEGIN");
    for (const std::string& table : tables) CopyTable(w, "main", "bk", table, Columns::AsDeclared);
    w.Exec("COMMIT");
  }

  // The rewrite of the two PDS tables in one synced transaction, and the counts after it.
  {
    Db s(schema);
    s.Exec("PRAGMA synchronous = FULL");
    s.Exec("ATTACH DATABASE '" + temp.string() + "' AS t");
    s.Exec("BEGIN IMMEDIATE");
    for (const char* table : {"pdtable_132", "pdtable_135"}) {
      s.Exec(std::string("DELETE FROM main.") + table);
      s.Exec(std::string("INSERT INTO main.") + table + " SELECT * FROM t." + table + " ORDER BY rowid");
    }
    s.Exec("COMMIT");
    if (s.Integer("SELECT COUNT(*) FROM main.pdtable_132") != merged132 ||
        s.Integer("SELECT COUNT(*) FROM main.pdtable_135") != merged135)
      Fail("plain rewrite counts wrong");
  }
  const double sec = Seconds(start, Clock::now());
  {
    // The store wrote the same rows.
    Db written(schema);
    written.Exec("ATTACH DATABASE '" + p.schemaFile.string() + "' AS store");
    // The review date of a new approval is the moment of each approval.
    if (RowsNotIn(written, "pdtable_132", "*", "main", "store") != 0 ||
        RowsNotIn(written, "pdtable_135",
                  "system_unique_no, unique_clash_id, review_user_no, responsib_user_no, action, review_comment, "
                  "approval_method",
                  "main", "store") != 0)
      Fail("the plain write-back gives other PDS tables than the store's");
  }
  for (const sfs::path& f : {schema, temp, backup, workBackup}) sfs::remove(f);
  return sec;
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
  t.least["InitClashes"].push_back(LeastLoad(p));
  ResetPeakRss();
  t.op["InitClashes"].push_back(
      Phased([&] { qm::InitClashes(p.demo.controlFile, projectNo); }, t.loadPhases, t.loadOrder));
  t.loadRssMb.push_back(PeakRssMb());
  if (WorkingCount("SELECT COUNT(*) FROM [pdtable_132];") != t.liveClashes ||
      WorkingCount("SELECT COUNT(*) FROM [" + qm::GetBaseClashTableName() + "];") != t.liveClashes)
    Fail("the load does not hold the project's clashes");
  {
    const sfs::path file = g_root / "same_load.db";
    t.base["InitClashes"].push_back(SameWorkLoad(p, file));
    for (const char* tail : {"", "-journal"}) sfs::remove(file.string() + tail);
  }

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
  t.dbBytes.push_back(static_cast<double>(sfs::file_size(qm::fs::ToHostPath(qm::GetWorkingMDBPath()))));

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
  t.least["SaveClashes2PDS"].push_back(LeastSave(p));
  t.base["SaveClashes2PDS"].push_back(SameWorkSave(p, plainGrid));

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

  // A line per cycle: a long run shows its progress, and what it measured so far.
  std::printf(
      "%d clashes, cycle %zu: load %.3f s (same %.3f, least %.3f, peak %.1f MB), write-back %.3f s (same %.3f, "
      "least %.3f, peak %.1f MB), working database %.0f bytes\n",
      size, t.op["InitClashes"].size(), t.op["InitClashes"].back(), t.base["InitClashes"].back(),
      t.least["InitClashes"].back(), t.loadRssMb.back(), t.op["SaveClashes2PDS"].back(),
      t.base["SaveClashes2PDS"].back(), t.least["SaveClashes2PDS"].back(), t.saveRssMb.back(), t.dbBytes.back());
  std::fflush(stdout);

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

// The load average over 1, 5 and 15 minutes.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  in >> a >> b >> c;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
  return buf;
}

std::string g_loadAverageStart;

// The time ratio of `size` to the size before it, scaled to a tenfold size; blank for the first.
std::string GrowthPerDecade(size_t index, const char* op, bool store) {
  if (index == 0) return "";
  const int from = g_sizes[index - 1], to = g_sizes[index];
  Times &a = g_times[from], &b = g_times[to];
  const double ta = Median(store ? a.op[op] : a.base[op]), tb = Median(store ? b.op[op] : b.base[op]);
  if (ta <= 0 || tb <= 0 || to <= from) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", std::pow(tb / ta, 1.0 / std::log10(static_cast<double>(to) / from)));
  return buf;
}

// The ratio the write-back and the load aim at against the same work, at 100,000 clashes and more.
std::string AimOf(const std::string& op, int size, double ratio) {
  const double aim = op == "InitClashes" ? 2 : op == "SaveClashes2PDS" ? 4 : 0;
  if (aim == 0 || size < 100000) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "<= %.0f %s", aim, ratio <= aim ? "met" : "missed");
  return buf;
}

void PrintTable() {
  std::printf(
      "\nMedians of %d runs (seconds). same = plain sqlite3 doing the same work; least = the least possible copy\n"
      "(load: the twelve tables and the standard indexes; write-back: the changed columns and review rows);\n"
      "ratio = clash store / baseline; growth = time ratio to the size before, scaled to a tenfold size\n",
      g_runs);
  std::printf("%-24s %9s %9s %9s %7s %9s %7s %8s %8s %11s\n", "operation", "clashes", "store", "same", "ratio", "least",
              "ratio", "growth", "g.same", "aim (same)");
  for (const char* op : kOperations)
    for (size_t i = 0; i < g_sizes.size(); ++i) {
      const int size = g_sizes[i];
      Times& t = g_times[size];
      const double s = Median(t.op[op]), b = Median(t.base[op]);
      const double ratio = b > 0 ? s / b : 0;
      char least[16] = "-", leastRatio[16] = "-";
      if (t.least.count(op)) {
        const double l = Median(t.least[op]);
        std::snprintf(least, sizeof least, "%.3f", l);
        std::snprintf(leastRatio, sizeof leastRatio, "%.2f", l > 0 ? s / l : 0);
      }
      std::printf("%-24s %9d %9.3f %9.3f %7.2f %9s %7s %8s %8s %11s\n", op, size, s, b, ratio, least, leastRatio,
                  GrowthPerDecade(i, op, true).c_str(), GrowthPerDecade(i, op, false).c_str(),
                  AimOf(op, size, ratio).c_str());
    }
  std::printf("\n%9s %14s %14s %16s %12s\n", "clashes", "load peak MB", "save peak MB", "working DB bytes", "of 2^31");
  for (int size : g_sizes) {
    Times& t = g_times[size];
    const double bytes = Median(t.dbBytes);
    std::printf("%9d %14.1f %14.1f %16.0f %11.1f%%\n", size, Median(t.loadRssMb), Median(t.saveRssMb), bytes,
                100.0 * bytes / 2147483648.0);
  }
  std::printf(
      "(peak resident memory of the operation alone, VmHWM reset before it; the working database once the\n"
      "grid table exists, after the first GetClashes)\n");
  std::printf("Load average at the start: %s; at the end: %s\n", g_loadAverageStart.c_str(), LoadAverage().c_str());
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
  std::printf("\n%-24s %9s %16s %16s\n", "per 1,000 clashes", "clashes", "store (seconds)", "same (seconds)");
  for (const char* op : {"InitClashes", "SaveClashes2PDS"})
    for (int size : g_sizes) {
      Times& t = g_times[size];
      const double per = size > 0 ? 1000.0 / size : 0;
      std::printf("%-24s %9d %16.4f %16.4f\n", op, size, Median(t.op[op]) * per, Median(t.base[op]) * per);
    }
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
  g_loadAverageStart = LoadAverage();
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
