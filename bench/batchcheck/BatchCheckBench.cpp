// The PDS batch servers on a demo project: pdchksrv with the project request against plain code that
// reads the same envelopes, finds the pairs by sort-and-sweep and writes the same rows with prepared
// sqlite3 statements in one transaction; pdbldsrv over every model against plain reads and writes
// of the same files. Medians of three runs. QM_BENCH_BATCHCHECK_CLASHES sets the size.
// The "unattended" case times the unattended check of the whole project (envelopes forced) against
// the same servers started directly one after the other; QM_BENCH_BATCHCHECK_RUNS runs (default 1).
// Argument "servers" or "unattended" runs only that case.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "batchcheck/ControlFiles.h"
#include "batchcheck/EnvBuilder.h"
#include "bench/DemoSite.h"
#include "core/UncPaths.h"
#include "platform/process/Process.h"
#include "standins/pds/project/ClashRows.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;
using qm::bench::Fail;

namespace {

// An odd count makes Median return a time that was really measured.
constexpr int kRuns = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes its own copy, so the caller's order of runs survives the sort. The vector must not be
// empty. With an even count the upper of the two middle values is returned: for 1, 2, 3, 4 it is
// v[2] = 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads in binary, so carriage returns and byte counts stay as they are on disk. A file that
// cannot be opened gives an empty string, so callers that must tell missing from empty have to
// test for the file themselves.
std::string ReadAll(const sfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Owns one connection for the length of a scope. It must not be copied, because both copies would
// close the same handle.
struct Db {
  explicit Db(const sfs::path& file) {
    // sqlite3_open creates a missing file, so a wrong path shows up later as a missing table and
    // not here.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open " + file.string());
  }
  ~Db() { sqlite3_close(db); }
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  }
  // Calls row once for each result row. Text pointers taken from the statement are valid only
  // until the next step, so a callback has to copy what it wants to keep.
  template <class F>
  void Query(const std::string& sql, F row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  }
  // Gives the first column of the last row, and 0 when there is no row or the value is NULL, as
  // min() over an empty table yields.
  long long Number(const std::string& sql) {
    long long n = 0;
    Query(sql, [&](sqlite3_stmt* st) { n = sqlite3_column_int64(st, 0); });
    return n;
  }
  sqlite3* db = nullptr;
};

struct ModelFiles {
  long long index;
  sfs::path design, envelope;
};

// Each design file once, by its first row, as the servers take them (a structural model has two rows).
std::vector<ModelFiles> Models(const sfs::path& schema) {
  Db db(schema);
  std::vector<ModelFiles> out;
  // Keyed by the design path and not by the index number, because two rows with different numbers
  // can name the same file.
  std::set<sfs::path> seen;
  // The ordering by index number decides which row counts as the first one for a file: the one
  // with the lowest number.
  db.Query("select model_index_no, network_address, path_name, model_file_spec from pdtable_113 order by 1",
           [&](sqlite3_stmt* st) {
             auto text = [&](int i) {
               // A NULL column comes back as a null pointer, which std::string must not be given.
               auto t = sqlite3_column_text(st, i);
               return std::string(t ? reinterpret_cast<const char*>(t) : "");
             };
             const std::string folder = qm::LocalPath2UNC(text(1), text(2), false);
             const std::string fileName = text(3);
             // Folder and file name are joined without a separator, so the folder has to end in
             // one. The envelope lies beside the design file with the last extension replaced:
             // "a.b.dgn" gives "a.b.env", and a name without a dot just gets ".env" appended.
             ModelFiles m{sqlite3_column_int64(st, 0), qm::fs::ToHostPath(folder + fileName),
                          qm::fs::ToHostPath(folder + fileName.substr(0, fileName.rfind('.')) + ".env")};
             if (seen.insert(m.design).second) out.push_back(m);
           });
  return out;
}

// Starts a server with the job's environment and waits for it.
void RunServer(const qm::bench::DemoSite& site, const std::string& server, const std::string& request,
               const std::string& logName, const std::string& project) {
  const sfs::path job = site.root / "tmp" / "job";
  sfs::create_directories(job);
  // The control file is written in a block of its own, so that it is closed and complete on disk
  // before the server starts.
  const sfs::path control = job / (logName + ".ctl");
  { std::ofstream(control, std::ios::binary) << request; }
  ::setenv("PROJ_NO", project.c_str(), 1);
  ::setenv("TEMP", job.c_str(), 1);
  // The child gets its job settings through this process's environment, so PROJ_NO and TEMP must
  // be set before Start. TEMP goes back to the site's tmp folder after the wait; PROJ_NO stays
  // set.
  qm::process::StartInfo info;
  info.program = site.bin / server;
  info.args = {logName, control.string(), "BENCH"};
  info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
  const int rc = qm::process::Wait(qm::process::Start(info));
  ::setenv("TEMP", (site.root / "tmp").c_str(), 1);
  // The server is given only the log's name and is expected to write it into the job folder that
  // TEMP names.
  const std::string log = ReadAll(job / logName);
  std::string lower = log;
  // The cast matters: tolower is undefined for negative char values, which bytes above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Success needs exit code 0 and a log without the word "error" in any case, so even a line such
  // as "0 errors" would count as a failure.
  if (rc != 0 || lower.find("error") != std::string::npos) Fail(server + " failed:\n" + log);
}

// ---- plain code ----

struct Box {
  // One element's range in a model. r holds x, y, z of the low corner and then x, y, z of the high
  // corner, so r[i] and r[i + 3] bound the same axis. The sweep, the keys and the bound columns
  // all rely on this order.
  long long model;
  std::array<int32_t, 6> r;
};

// Reads the format PlainBuild writes: three header lines, then one element per line starting with
// six integers. An empty file, as written for a model without elements, adds no box.
std::vector<Box> ReadEnvelopes(const std::vector<ModelFiles>& models) {
  std::vector<Box> boxes;
  for (const ModelFiles& m : models) {
    const std::string text = ReadAll(m.envelope);
    const char* p = text.c_str();
    // Steps over the header lines but stops at the terminator, so a file with fewer than three
    // lines ends the reading here.
    for (int skip = 0; skip < 3 && *p; ++skip) p = std::strchr(p, '\n') ? std::strchr(p, '\n') + 1 : p + std::strlen(p);
    while (*p) {
      Box b{m.index, {}};
      char* end = nullptr;
      for (int i = 0; i < 6; ++i) {
        // strtol skips newlines as well as blanks, so each line needs all six numbers; a shorter
        // one would take the rest from the line after it.
        b.r[i] = static_cast<int32_t>(std::strtol(p, &end, 10));
        p = end;
      }
      // Whatever follows the sixth number, such as a linkage, is dropped. A last line without a
      // newline moves p to the terminator, which ends the loop.
      p = std::strchr(p, '\n');
      p = p ? p + 1 : text.c_str() + text.size();
      boxes.push_back(b);
    }
  }
  return boxes;
}

using Key = std::array<long long, 14>;
// Layout: model a, its six range values, model b, its six range values. The key depends on the
// order of the two boxes, so a lookup in either order needs both keys stored.
Key PairKey(const Box& a, const Box& b) {
  Key k{};
  k[0] = a.model;
  k[7] = b.model;
  for (int i = 0; i < 6; ++i) k[1 + i] = a.r[i], k[8 + i] = b.r[i];
  return k;
}

// Returns the clash ids found.
std::set<long long> PlainCheck(const std::vector<ModelFiles>& models, const sfs::path& schema) {
  std::vector<Box> boxes = ReadEnvelopes(models);
  // Sorting by low x is what lets the sweep stop early: once a box starts at or beyond the high x
  // of box i, so do all boxes after it.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.r[0] < b.r[0]; });
  std::vector<std::pair<size_t, size_t>> pairs;
  // Each box is compared only with later ones, so a pair turns up once. With box i spanning x 0 to
  // 10, a box starting at 9 is tested further and one starting at 10 ends the inner loop.
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size() && boxes[j].r[0] < boxes[i].r[3]; ++j) {
      const auto &a = boxes[i].r, &b = boxes[j].r;
      // The x test is already made by the loop, so y and z remain. The comparisons are strict:
      // boxes that merely touch are no pair. Boxes of the same model are not excluded here; the
      // lookup of recorded clashes sorts that out.
      if (a[1] < b[4] && b[1] < a[4] && a[2] < b[5] && b[2] < a[5]) pairs.emplace_back(i, j);
    }
  Db db(schema);
  std::map<Key, long long> byBoxes;
  // Clash id to the model numbers of its a and b sides.
  std::unordered_map<long long, std::pair<long long, long long>> models2;
  db.Query("select unique_clash_id, model_index_no_a, model_index_no_b from pdtable_132", [&](sqlite3_stmt* st) {
    models2[sqlite3_column_int64(st, 0)] = {sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
  });
  std::unordered_map<long long, std::pair<long long, int>> latest;  // id -> (system no, sequence)
  // Clash id to the ranges of its latest record, a side in 0 to 5 and b side in 6 to 11.
  std::unordered_map<long long, std::array<int32_t, 12>> ranges;
  long long maxSystem = 0;
  db.Query(
      "select unique_clash_id, unique_sequence_no, system_unique_no, comp_a_range_x_lo, comp_a_range_y_lo, "
      "comp_a_range_z_lo, comp_a_range_x_hi, comp_a_range_y_hi, comp_a_range_z_hi, comp_b_range_x_lo, "
      "comp_b_range_y_lo, comp_b_range_z_lo, comp_b_range_x_hi, comp_b_range_y_hi, comp_b_range_z_hi "
      "from pdtable_133",
      [&](sqlite3_stmt* st) {
        const long long id = sqlite3_column_int64(st, 0), sys = sqlite3_column_int64(st, 2);
        const int seq = sqlite3_column_int(st, 1);
        // Taken from every row before older records are skipped, because new rows continue after
        // the highest system number in the whole table.
        maxSystem = std::max(maxSystem, sys);
        auto it = latest.find(id);
        // Rows come in no set order, so the highest sequence wins and the system number breaks
        // ties. With sequence 2, system number 40 stored, a row with sequence 1, system number 90
        // is skipped.
        if (it != latest.end() && std::make_pair(seq, sys) < std::make_pair(it->second.second, it->second.first))
          return;
        latest[id] = {sys, seq};
        for (int i = 0; i < 12; ++i) ranges[id][i] = sqlite3_column_int(st, 3 + i);
      });
  // Each known clash is entered under both orders of its boxes, since the sweep delivers a pair by
  // low x and not by the recorded sides.
  for (const auto& [id, r] : ranges) {
    Box a{models2[id].first, {r[0], r[1], r[2], r[3], r[4], r[5]}};
    Box b{models2[id].second, {r[6], r[7], r[8], r[9], r[10], r[11]}};
    byBoxes[PairKey(a, b)] = id;
    byBoxes[PairKey(b, a)] = id;
  }
  std::set<long long> found;
  // The reads and writes up to the commit share one transaction; otherwise each insert would be
  // committed, and waited for, on its own.
  db.Exec("begin");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db.db,
                     "insert into pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no, "
                     "comp_a_range_x_lo, comp_a_range_y_lo, comp_a_range_z_lo, comp_a_range_x_hi, comp_a_range_y_hi, "
                     "comp_a_range_z_hi, comp_b_range_x_lo, comp_b_range_y_lo, comp_b_range_z_lo, comp_b_range_x_hi, "
                     "comp_b_range_y_hi, comp_b_range_z_hi) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &ins, nullptr);
  for (auto [i, j] : pairs) {
    auto it = byBoxes.find(PairKey(boxes[i], boxes[j]));
    // Only pairs whose models and ranges equal a clash's latest record are written. Other overlaps
    // are passed over, and no new clash is created.
    if (it == byBoxes.end()) continue;
    const long long id = it->second;
    found.insert(id);
    // Finds out which box is the recorded a side, by its model and low x, so that the new record
    // keeps the sides of the old one even when the sweep met them the other way round.
    const bool aFirst = models2[id].first == boxes[i].model && ranges[id][0] == boxes[i].r[0];
    const Box& a = aFirst ? boxes[i] : boxes[j];
    const Box& b = aFirst ? boxes[j] : boxes[i];
    // A statement that has been stepped must be reset before its parameters can be bound again.
    sqlite3_reset(ins);
    // Numbers the row directly after the highest one so far: with 500 in the table, the first
    // insert gets 501.
    sqlite3_bind_int64(ins, 1, ++maxSystem);
    sqlite3_bind_int64(ins, 2, id);
    // The sequence is raised in the map itself, so a second pair that leads to the same id would
    // get the next number and not repeat this one.
    sqlite3_bind_int(ins, 3, ++latest[id].second);
    // Parameters 4 to 9 take the a side's range and 10 to 15 the b side's, matching the column
    // list of the insert.
    for (int k = 0; k < 6; ++k) sqlite3_bind_int(ins, 4 + k, a.r[k]), sqlite3_bind_int(ins, 10 + k, b.r[k]);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db.db));
  }
  sqlite3_finalize(ins);
  sqlite3_stmt* retire = nullptr;
  sqlite3_prepare_v2(db.db, "update pdtable_132 set if_approval_status = 99 where unique_clash_id = ?", -1, &retire,
                     nullptr);
  // Clashes that the sweep did not meet get status 99, the value that the counts of live clashes
  // leave out. This runs after the inserts because found has to be complete.
  db.Query("select unique_clash_id from pdtable_132 where if_approval_status <> 99", [&](sqlite3_stmt* st) {
    const long long id = sqlite3_column_int64(st, 0);
    if (found.count(id)) return;
    sqlite3_reset(retire);
    sqlite3_bind_int64(retire, 1, id);
    sqlite3_step(retire);
  });
  sqlite3_finalize(retire);
  // One completion row for each area with interference_mode 1. The statement below adds one more
  // with area 0, so three such areas give four rows, the "areas + 1" that ServersCase expects of
  // the server.
  db.Exec(
      "insert into pdtable_131 (discipline_indx_no, area_index_no, completion_date) "
      "select discipline_indx_no, area_index_no, strftime('%s','now') from pdtable_112 where interference_mode = 1");
  // The aggregate without a group by yields exactly one row, whatever the number of areas.
  db.Exec(
      "insert into pdtable_131 (discipline_indx_no, area_index_no, completion_date) "
      "select max(discipline_indx_no), 0, strftime('%s','now') from pdtable_112 where interference_mode = 1");
  db.Exec("commit");
  return found;
}

void PlainBuild(const std::vector<ModelFiles>& models) {
  for (const ModelFiles& m : models) {
    const std::string text = ReadAll(m.design);
    std::string out;
    const char* p = text.c_str();
    // Units per master unit, built up in two steps: subpermast= sets it and uorpersub= multiplies
    // it, so the lines must come in that order. 1000 and then 80 gives 80000; the reverse order
    // would leave 1000.
    long long uor = 0;
    std::string model;
    while (*p) {
      const char* end = std::strchr(p, '\n');
      std::string line(p, end ? end : p + std::strlen(p));
      p = end ? end + 1 : p + line.size();
      // Design files may have Windows line ends; the carriage return must not reach the model
      // number or the envelope lines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("model_no=", 0) == 0) model = line.substr(9);
      if (line.rfind("subpermast=", 0) == 0) uor = std::atoll(line.c_str() + 11);
      if (line.rfind("uorpersub=", 0) == 0) uor *= std::atoll(line.c_str() + 10);
      // Only element lines go on to the output; the header values above are picked up in passing
      // and used after the loop.
      if (line.rfind("E ", 0) != 0) continue;
      // E level colour ranges [linkage]: drop the level and the colour.
      size_t at = line.find(' ', 2);
      at = line.find(' ', at + 1);
      out += line.substr(at + 1) + "\n";
    }
    // A model without elements gets an empty file with no header. Otherwise the header has the
    // three lines that ReadEnvelopes skips.
    if (!out.empty()) out = "QMENV 1\nmodel_no=" + model + "\nuor=" + std::to_string(uor) + "\n" + out;
    std::ofstream(m.envelope, std::ios::binary | std::ios::trunc) << out;
  }
}

// Envelopes are removed before each timed build: on a file system that discards freed blocks at
// once, freeing a flushed file waits for the disk, and the plain code's truncate-and-close flushes
// its files, so the next phase would wait for freeing the other's blocks. Neither build pays for
// that now; both read the same models and write the same files.
std::vector<std::string> TakeEnvelopes(const std::vector<ModelFiles>& models) {
  // The contents are returned in the order of models, so two results can be compared as whole
  // vectors. "(none)" keeps a missing file apart from an empty envelope.
  std::vector<std::string> bytes;
  for (const ModelFiles& m : models) {
    bytes.push_back(sfs::exists(m.envelope) ? ReadAll(m.envelope) : std::string("(none)"));
    sfs::remove(m.envelope);
  }
  return bytes;
}

// pdchksrv and pdbldsrv against plain code on the same files.
void ServersCase(const qm::bench::DemoSite& site, const qm::bench::DemoSite::Project& project, int clashes) {
  const std::string no = project.demo.projectNo;
  const auto models = Models(project.schemaFile);
  const sfs::path pristine = site.root / "pristine.db", copy = site.root / "plain.db";
  // pdchksrv writes into the project's schema, so every run and every expected count starts from
  // this untouched copy.
  qm::bench::CopyDbFile(project.schemaFile, pristine);
  long long live = 0, areas = 0;
  {
    Db db(pristine);
    live = db.Number("select count(*) from pdtable_132 where if_approval_status <> 99");
    areas = db.Number("select count(*) from pdtable_112 where interference_mode = 1");
  }
  int modelArea = 0;
  {
    Db db(pristine);
    modelArea = static_cast<int>(db.Number("select min(area_index_no) from pdtable_112"));
  }
  qm::EnvelopeRequest all;
  // A single area request stands for all models; the comparison of envelopes below fails if a
  // non-empty one is not written.
  all.isArea = true;
  all.disciplineIndexNo = 1;
  all.areaIndexNo = modelArea;
  all.areaName = "PIP-01";
  all.projectNo = no;
  all.computerName = "BENCH";
  const std::string buildRequest = qm::BuildEnvelopeControlRecord(all);
  const std::string checkRequest = qm::BuildInterferenceProjectRecord(no);

  std::vector<double> build, plainBuild, check, plainCheck;
  for (int run = 0; run < kRuns; ++run) {
    // The order of the phases matters: the plain envelopes are taken away before the server builds
    // its own, and the server's files then stay in place as the input of both checks.
    TakeEnvelopes(models);
    auto t = std::chrono::steady_clock::now();
    PlainBuild(models);
    plainBuild.push_back(Seconds(t));
    const std::vector<std::string> plainEnvelopes = TakeEnvelopes(models);
    t = std::chrono::steady_clock::now();
    RunServer(site, "pdbldsrv", buildRequest, "ALL.blg", no);
    build.push_back(Seconds(t));
    std::vector<std::string> envelopes;
    for (const ModelFiles& m : models) envelopes.push_back(ReadAll(m.envelope));
    // Equal bytes are what make the times comparable, and they also mean that both checks below
    // read the same boxes.
    if (envelopes != plainEnvelopes) Fail("pdbldsrv wrote other envelopes than the plain code");

    // The plain check works on a file of its own, so its rows do not show up in the project's
    // schema.
    qm::bench::CopyDbFile(pristine, copy);
    t = std::chrono::steady_clock::now();
    const std::set<long long> found = PlainCheck(models, copy);
    plainCheck.push_back(Seconds(t));
    if (static_cast<long long>(found.size()) != live) Fail("the plain sweep did not find the live clashes");

    // Without the fresh copy, the records added by the run before would pile up and the row counts
    // below would no longer fit.
    qm::bench::CopyDbFile(pristine, project.schemaFile);
    t = std::chrono::steady_clock::now();
    RunServer(site, "pdchksrv", checkRequest, no + ".ilg", no);
    check.push_back(Seconds(t));
    const std::string log = ReadAll(site.root / "tmp" / "job" / (no + ".ilg"));
    // The newline belongs to the search text: without it, a total of 120 would pass for 12.
    if (log.find("Total interferences = " + std::to_string(live) + "\n") == std::string::npos)
      Fail("pdchksrv did not find the live clashes:\n" + log);
    Db db(project.schemaFile);
    // No clash may be added or lost, and each live one gains a record on top of the single one
    // every clash starts with: 10000 clashes with 9000 live must give 19000 rows in pdtable_133.
    if (db.Number("select count(*) from pdtable_132") != clashes ||
        db.Number("select count(*) from pdtable_132 where if_approval_status <> 99") != live ||
        db.Number("select count(*) from pdtable_133") != db.Number("select count(*) from pdtable_132") + live ||
        db.Number("select count(*) from pdtable_131") !=
            Db(pristine).Number("select count(*) from pdtable_131") + areas + 1)
      Fail("pdchksrv wrote other rows than the live clashes' records");
  }
  const double c = Median(check), pc = Median(plainCheck), b = Median(build), pb = Median(plainBuild);
  std::printf("pdchksrv, project request, %d clashes (%lld live): median %.3f s, plain %.3f s, ratio %.2f (aim 2)\n",
              clashes, live, c, pc, c / pc);
  std::printf("pdbldsrv, every model (%zu): median %.3f s, plain %.3f s, ratio %.2f (aim 1.5)\n", models.size(), b, pb,
              b / pb);
}

// ---- the unattended check ----

// A time-stamped line of the program's run log.
struct LogLine {
  std::chrono::system_clock::time_point at;
  std::string text;
};

// Splits the log into stamped lines. A line without a stamp is left out, not joined to the message
// before it.
std::vector<LogLine> ReadRunLog(const sfs::path& file) {
  std::vector<LogLine> lines;
  const std::string text = ReadAll(file);
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    // The last line may lack its newline.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::tm tm{};
    int centis = 0;
    // The stamp takes 22 characters and the text starts at offset 24, so shorter lines cannot be
    // split and are skipped. All seven numbers must be read for a line to count.
    if (line.size() < 24 || std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%2d", &tm.tm_year, &tm.tm_mon,
                                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &centis) != 7)
      continue;  // a later line of a message of several lines
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value lets mktime work out whether summer time applies; the stamps are read as
    // local time.
    tm.tm_isdst = -1;
    // The fraction is in hundredths, so .37 becomes 370 ms, and times taken from the log are no
    // finer than 10 ms.
    lines.push_back({std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(10 * centis),
                     line.substr(24)});
  }
  return lines;
}

// Returns the first line that begins with the given text. There is no value to return after Fail,
// so this relies on Fail not coming back.
std::chrono::system_clock::time_point LoggedAt(const std::vector<LogLine>& lines, const std::string& start) {
  for (const LogLine& l : lines)
    if (l.text.rfind(start, 0) == 0) return l.at;
  Fail("the run log has no line \"" + start + "\"");
}

double Between(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Startup, envelopes, projectJob and report lie end to end between the same two moments as check,
// so within one run they add up to it.
struct UnattendedRun {
  double check = 0, startup = 0, envelopes = 0, projectJob = 0, report = 0;  // the check and its phases
  double emptyTests = 0, batchWaits = 0;  // inside the envelope jobs: MicroStation's tests, the waits
  double builds = 0, checker = 0;                                            // the servers started directly
};

// Takes the last total in the log, without its newline, and gives an empty string when there is
// none, which the caller has to test.
std::string TotalLine(const std::string& log) {
  const size_t at = log.rfind("Total interferences = ");
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// The unattended check of the whole project with envelopes forced (the setup of `scripts/demo
// --check`), then the same requests to pdbldsrv (each model the check built, one after the other)
// and pdchksrv (the project) started directly on the same schema.
void UnattendedCase(const qm::bench::DemoSite& site, const qm::bench::DemoSite::Project& project, int clashes) {
  const int runs = qm::bench::SizeFromEnv("QM_BENCH_BATCHCHECK_RUNS", 1);
  const std::string no = project.demo.projectNo;
  const sfs::path siteDir = site.root / "site";
  qm::sitetool::InstallMicroStation(siteDir, site.bin);
  qm::sitetool::InstallSpreadsheet(siteDir);
  qm::sitetool::InstallQueue(siteDir, site.bin);
  qm::sitetool::InstallPdsBatch(siteDir, site.bin);
  // The servers take TEMP paths of at most 8 or 11 characters: TEMP is the site's drive T:.
  const sfs::path temp = siteDir / "drives" / "t", user = siteDir / "drives" / "c" / "Users" / "bench";
  sfs::create_directories(user);
  // When both cases run, this is the schema as the last pdchksrv run of ServersCase left it, and
  // the live count below is taken from this same copy.
  const sfs::path pristine = site.root / "unattended.db";
  qm::bench::CopyDbFile(project.schemaFile, pristine);

  struct Model {
    qm::EnvelopeRequest request;
    sfs::path envelope;
  };
  // Keyed by model number, so that names read from the run log lead back to the request and the
  // envelope file.
  std::map<std::string, Model> models;
  long long live = 0;
  {
    std::map<long long, sfs::path> envelopes;
    for (const ModelFiles& m : Models(pristine)) envelopes[m.index] = m.envelope;
    Db db(pristine);
    live = db.Number("select count(*) from pdtable_132 where if_approval_status <> 99");
    db.Query(
        "select m.model_no, m.discipline_indx_no, m.area_index_no, a.area_name, m.model_index_no from pdtable_113 m "
        "join pdtable_112 a on a.discipline_indx_no = m.discipline_indx_no and a.area_index_no = m.area_index_no",
        [&](sqlite3_stmt* st) {
          auto text = [&](int i) {
            auto t = sqlite3_column_text(st, i);
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
          };
          Model& m = models[text(0)];
          m.request.disciplineIndexNo = sqlite3_column_int(st, 1);
          m.request.areaIndexNo = sqlite3_column_int(st, 2);
          m.request.areaName = text(3);
          m.request.projectNo = no;
          m.request.modelNo = text(0);
          m.request.computerName = qm::ComputerName();
          // Models keeps only the first row of a design file. A further row of the same model
          // finds no path here and must leave the one already set alone.
          if (auto e = envelopes.find(sqlite3_column_int64(st, 4)); e != envelopes.end()) m.envelope = e->second;
        });
  }
  {
    // The block closes the list before the program is started. Being map keys, the names come out
    // sorted and each once, even for a model with two rows.
    std::ofstream list(user / "models.lst", std::ios::binary);
    for (const auto& [name, m] : models) list << name << "\n";
    std::ofstream(user / "check.ini", std::ios::binary)
        << "[Check]\r\nMaxJobsCount=4\r\nJobTimeOut=60\r\n[Check" << no
        << "]\r\nEnvBuilder=1\r\nchkForceEnvBuilder=1\r\nIntChecker=1\r\nIntCheckerMode=2\r\n";
  }
  std::vector<std::string> env;
  // The old TEMP and TMP are left out so that the child does not get two entries of one name. The
  // compared lengths include the equals sign, so a variable such as TEMPLATE is kept.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TEMP=", 5) != 0 && std::strncmp(*e, "TMP=", 4) != 0) env.push_back(*e);
  env.push_back("TEMP=T:\\");
  env.push_back("TMP=T:\\");

  std::vector<UnattendedRun> results;
  size_t built = 0;
  std::string found;
  for (int run = 0; run < runs; ++run) {
    UnattendedRun r;
    qm::bench::CopyDbFile(pristine, project.schemaFile);
    // An empty TEMP means that the log and the .ilg found afterwards come from this run.
    sfs::remove_all(temp);
    sfs::create_directories(temp);
    qm::process::StartInfo info;
    info.program = site.bin / "Quellmark";
    info.args = {"/mode",
                 "check",
                 "/batch",
                 "/CMD",
                 project.demo.controlFile,
                 "/Project",
                 no,
                 "/Config",
                 "C:\\Users\\bench\\check.ini",
                 "/Listfile",
                 "C:\\Users\\bench\\models.lst"};
    info.env = env;
    info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
    // Wall-clock time and not steady_clock, because these two moments are set against the stamps
    // in the run log.
    const auto started = std::chrono::system_clock::now();
    const int rc = qm::process::Wait(qm::process::Start(info));
    const auto ended = std::chrono::system_clock::now();
    sfs::path logFile;
    for (const auto& e : sfs::directory_iterator(temp / "Quellmark"))
      if (e.path().extension() == ".log") logFile = e.path();
    // Read before the exit code is tested, so that a failure can show what the program logged.
    const std::string logText = logFile.empty() ? std::string() : ReadAll(logFile);
    if (rc != 0) Fail("the unattended check ended with " + std::to_string(rc) + ":\n" + logText);
    const std::vector<LogLine> lines = ReadRunLog(logFile);
    // These three log lines are the borders of the phases. If one is missing, LoggedAt ends the
    // case.
    const auto envelopes = LoggedAt(lines, "Generating envelope files (force) ...");
    const auto projectJob = LoggedAt(lines, "Running Interference Checker for complete project ...");
    const auto projectDone = LoggedAt(lines, "Interference Checker for complete project complete");
    r.check = Between(started, ended);
    r.startup = Between(started, envelopes);
    r.envelopes = Between(envelopes, projectJob);
    r.projectJob = Between(projectJob, projectDone);
    r.report = Between(projectDone, ended);
    // Each empty-model test ends with the next line; each wait for a batch with the first line that
    // is no job's report.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].text.rfind("Checking if file '", 0) == 0) r.emptyTests += Between(lines[i].at, lines[i + 1].at);
      if (lines[i].text.rfind("Waiting for ", 0) != 0 || lines[i].text.find(" Envelope Builder ") == std::string::npos)
        continue;
      // Looks for the next model or the end of the envelope phase, passing over job reports. A
      // wait logged at 10.00 s with two reports and then a new model at 14.50 s adds 4.50 s. If
      // neither line follows, the last line of the log closes the wait.
      size_t end = i + 1;
      while (end + 1 < lines.size() && lines[end].text.rfind("Processing model '", 0) != 0 &&
             lines[end].text != "Generating envelope files done")
        ++end;
      r.batchWaits += Between(lines[i].at, lines[end].at);
    }
    const std::string checkTotal = TotalLine(ReadAll(temp / (no + ".ilg")));
    if (checkTotal.empty()) Fail("the project job's log has no total:\n" + logText);
    // 22 is the length of "Total interferences = ", which leaves the number alone.
    found = checkTotal.substr(22);

    // The models the check handed to the Envelope Builder (an empty model gets its envelope without it).
    std::vector<std::string> submitted;
    std::string current;
    for (const LogLine& l : lines) {
      // 18 is the length of the text up to and including the opening quote. In "Processing model
      // 'ab12'" the closing quote is at 22, so four characters are taken.
      if (l.text.rfind("Processing model '", 0) == 0) current = l.text.substr(18, l.text.find('\'', 18) - 18);
      // Clearing the name makes a model count once, however many such lines follow before the next
      // model.
      if (l.text == "Generating envelope file ..." && !current.empty()) submitted.push_back(current), current.clear();
    }
    if (submitted.empty()) Fail("the unattended check built no envelope");
    built = submitted.size();
    for (const std::string& name : submitted) {
      const auto it = models.find(name);
      if (it == models.end()) Fail("the check built an unknown model " + name);
      // The check's envelope is kept in memory and its file removed, so the comparison below can
      // only succeed on what the direct server wrote.
      const std::string checkEnvelope = ReadAll(it->second.envelope);
      sfs::remove(it->second.envelope);
      const auto t = std::chrono::steady_clock::now();
      RunServer(site, "pdbldsrv", qm::BuildEnvelopeControlRecord(it->second.request), name + ".blg", no);
      // The builds run one after the other and their times are summed; reading, removing and
      // comparing the files stays outside the clock.
      r.builds += Seconds(t);
      if (ReadAll(it->second.envelope) != checkEnvelope) Fail("pdbldsrv wrote another envelope of " + name);
    }
    // The check has written its records into the schema, so pdchksrv gets the untouched rows
    // again. The envelopes are back in place by now, with the same bytes.
    qm::bench::CopyDbFile(pristine, project.schemaFile);
    const auto t = std::chrono::steady_clock::now();
    RunServer(site, "pdchksrv", qm::BuildInterferenceProjectRecord(no), no + ".ilg", no);
    r.checker = Seconds(t);
    if (TotalLine(ReadAll(site.root / "tmp" / "job" / (no + ".ilg"))) != checkTotal)
      Fail("pdchksrv started directly found other clashes than in the check");
    results.push_back(r);
  }
  // Each field gets its own median, so with several runs the printed phases can come from
  // different runs and need not add up to the check's time.
  auto median = [&](double UnattendedRun::*field) {
    std::vector<double> v;
    for (const UnattendedRun& r : results) v.push_back(r.*field);
    return Median(v);
  };
  const double check = median(&UnattendedRun::check), builds = median(&UnattendedRun::builds),
               checker = median(&UnattendedRun::checker), envelopes = median(&UnattendedRun::envelopes),
               projectJob = median(&UnattendedRun::projectJob);
  // The values stay 0 if the system gives no load average.
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf(
      "unattended check, complete project, envelopes forced, %d clashes (%lld live, %s found), %zu envelope "
      "jobs, %s of %d runs: %.3f s; pdbldsrv and pdchksrv started directly one after the other: %.3f s; ratio %.2f "
      "(aim 3)\n",
      clashes, live, found.c_str(), built, runs > 1 ? "median" : "one", runs, check, builds + checker,
      check / (builds + checker));
  // "Everything else" and "queue wait" are not measured but are differences between the check's
  // phase and the directly started servers. They can fall below zero when the check's jobs overlap
  // or the direct run is slower.
  std::printf(
      "  split of the check: start-up and project load %.3f s; envelope jobs %.3f s (pdbldsrv directly %.3f s, "
      "everything else %.3f s); project job %.3f s (pdchksrv directly %.3f s, queue wait %.3f s); report and exit "
      "%.3f s; load average %.2f %.2f %.2f\n",
      median(&UnattendedRun::startup), envelopes, builds, envelopes - builds, projectJob, checker, projectJob - checker,
      median(&UnattendedRun::report), load[0], load[1], load[2]);
  std::printf(
      "  inside the envelope jobs: empty-model tests (a MicroStation per model) %.3f s; waits for the batches "
      "(jobs running, polls, their reports) %.3f s; the rest (tree, requests, submissions) %.3f s\n",
      median(&UnattendedRun::emptyTests), median(&UnattendedRun::batchWaits),
      envelopes - median(&UnattendedRun::emptyTests) - median(&UnattendedRun::batchWaits));
}

}  // namespace

int main(int argc, char** argv) {
  // No argument leaves this empty, and then both cases run.
  const std::string only = argc > 1 ? argv[1] : "";
  if (argc > 2 || (!only.empty() && only != "servers" && only != "unattended")) {
    std::fprintf(stderr, "usage: bench_batchcheck [servers|unattended]\n");
    // Wrong usage ends with 2 before any site is created; a failed case ends with 1.
    return 2;
  }
  const int clashes = qm::bench::SizeFromEnv("QM_BENCH_BATCHCHECK_CLASHES", 10000);
  qm::bench::DemoSite site("bench_batchcheck");
  int rc = 0;
  try {
    // One project serves both cases, so its size is the same in all printed ratios.
    const auto project = site.MakeProject(clashes, 1);
    if (only != "unattended") ServersCase(site, project, clashes);
    if (only != "servers") UnattendedCase(site, project, clashes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_batchcheck: %s\n", e.what());
    rc = 1;
  }
  // Reached after a caught failure too, so the site is removed in both outcomes.
  site.Remove();
  return rc;
}
