// The PDS batch servers on a demo project: pdchksrv with the project request against plain code that
// reads the same envelopes, finds the pairs by sort-and-sweep and writes the same rows with prepared
// sqlite3 statements in one transaction; pdbldsrv over every model against plain reads and writes
// of the same files. Medians of three runs. QM_BENCH_BATCHCHECK_CLASHES sets the size.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "batchcheck/ControlFiles.h"
#include "bench/DemoSite.h"
#include "core/UncPaths.h"
#include "platform/process/Process.h"
#include "standins/pds/project/ClashRows.h"

namespace sfs = std::filesystem;
using qm::bench::Fail;

namespace {

constexpr int kRuns = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string ReadAll(const sfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Db {
  explicit Db(const sfs::path& file) {
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open " + file.string());
  }
  ~Db() { sqlite3_close(db); }
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  }
  template <class F>
  void Query(const std::string& sql, F row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  }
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

std::vector<ModelFiles> Models(const sfs::path& schema) {
  Db db(schema);
  std::vector<ModelFiles> out;
  db.Query("select model_index_no, network_address, path_name, model_file_spec from pdtable_113 order by 1",
           [&](sqlite3_stmt* st) {
             auto text = [&](int i) {
               auto t = sqlite3_column_text(st, i);
               return std::string(t ? reinterpret_cast<const char*>(t) : "");
             };
             const std::string folder = qm::LocalPath2UNC(text(1), text(2), false);
             const std::string spec = text(3);
             ModelFiles m{sqlite3_column_int64(st, 0), qm::fs::ToHostPath(folder + spec),
                          qm::fs::ToHostPath(folder + spec.substr(0, spec.rfind('.')) + ".env")};
             out.push_back(m);
           });
  return out;
}

// Starts a server with the job's environment and waits for it.
void RunServer(const qm::bench::DemoSite& site, const std::string& server, const std::string& request,
               const std::string& logName, const std::string& project) {
  const sfs::path job = site.root / "tmp" / "job";
  sfs::create_directories(job);
  const sfs::path control = job / (logName + ".ctl");
  { std::ofstream(control, std::ios::binary) << request; }
  ::setenv("PROJ_NO", project.c_str(), 1);
  ::setenv("TEMP", job.c_str(), 1);
  qm::process::StartInfo info;
  info.program = site.bin / server;
  info.args = {logName, control.string(), "BENCH"};
  info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
  const int rc = qm::process::Wait(qm::process::Start(info));
  ::setenv("TEMP", (site.root / "tmp").c_str(), 1);
  const std::string log = ReadAll(job / logName);
  std::string lower = log;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (rc != 0 || lower.find("error") != std::string::npos) Fail(server + " failed:\n" + log);
}

// ---- plain code ----

struct Box {
  long long model;
  std::array<int32_t, 6> r;
};

std::vector<Box> ReadEnvelopes(const std::vector<ModelFiles>& models) {
  std::vector<Box> boxes;
  for (const ModelFiles& m : models) {
    const std::string text = ReadAll(m.envelope);
    const char* p = text.c_str();
    for (int skip = 0; skip < 3 && *p; ++skip) p = std::strchr(p, '\n') ? std::strchr(p, '\n') + 1 : p + std::strlen(p);
    while (*p) {
      Box b{m.index, {}};
      char* end = nullptr;
      for (int i = 0; i < 6; ++i) {
        b.r[i] = static_cast<int32_t>(std::strtol(p, &end, 10));
        p = end;
      }
      p = std::strchr(p, '\n');
      p = p ? p + 1 : text.c_str() + text.size();
      boxes.push_back(b);
    }
  }
  return boxes;
}

using Key = std::array<long long, 14>;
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
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.r[0] < b.r[0]; });
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size() && boxes[j].r[0] < boxes[i].r[3]; ++j) {
      const auto &a = boxes[i].r, &b = boxes[j].r;
      if (a[1] < b[4] && b[1] < a[4] && a[2] < b[5] && b[2] < a[5]) pairs.emplace_back(i, j);
    }
  Db db(schema);
  std::map<Key, long long> byBoxes;
  std::unordered_map<long long, std::pair<long long, long long>> models2;
  db.Query("select unique_clash_id, model_index_no_a, model_index_no_b from pdtable_132", [&](sqlite3_stmt* st) {
    models2[sqlite3_column_int64(st, 0)] = {sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
  });
  std::unordered_map<long long, std::pair<long long, int>> latest;  // id -> (system no, sequence)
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
        maxSystem = std::max(maxSystem, sys);
        auto it = latest.find(id);
        if (it != latest.end() && std::make_pair(seq, sys) < std::make_pair(it->second.second, it->second.first))
          return;
        latest[id] = {sys, seq};
        for (int i = 0; i < 12; ++i) ranges[id][i] = sqlite3_column_int(st, 3 + i);
      });
  for (const auto& [id, r] : ranges) {
    Box a{models2[id].first, {r[0], r[1], r[2], r[3], r[4], r[5]}};
    Box b{models2[id].second, {r[6], r[7], r[8], r[9], r[10], r[11]}};
    byBoxes[PairKey(a, b)] = id;
    byBoxes[PairKey(b, a)] = id;
  }
  std::set<long long> found;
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
    if (it == byBoxes.end()) continue;
    const long long id = it->second;
    found.insert(id);
    const bool aFirst = models2[id].first == boxes[i].model && ranges[id][0] == boxes[i].r[0];
    const Box& a = aFirst ? boxes[i] : boxes[j];
    const Box& b = aFirst ? boxes[j] : boxes[i];
    sqlite3_reset(ins);
    sqlite3_bind_int64(ins, 1, ++maxSystem);
    sqlite3_bind_int64(ins, 2, id);
    sqlite3_bind_int(ins, 3, ++latest[id].second);
    for (int k = 0; k < 6; ++k) sqlite3_bind_int(ins, 4 + k, a.r[k]), sqlite3_bind_int(ins, 10 + k, b.r[k]);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db.db));
  }
  sqlite3_finalize(ins);
  sqlite3_stmt* retire = nullptr;
  sqlite3_prepare_v2(db.db, "update pdtable_132 set if_approval_status = 99 where unique_clash_id = ?", -1, &retire,
                     nullptr);
  db.Query("select unique_clash_id from pdtable_132 where if_approval_status <> 99", [&](sqlite3_stmt* st) {
    const long long id = sqlite3_column_int64(st, 0);
    if (found.count(id)) return;
    sqlite3_reset(retire);
    sqlite3_bind_int64(retire, 1, id);
    sqlite3_step(retire);
  });
  sqlite3_finalize(retire);
  db.Exec(
      "insert into pdtable_131 (discipline_indx_no, area_index_no, completion_date) "
      "select discipline_indx_no, area_index_no, strftime('%s','now') from pdtable_112 where interference_mode = 1");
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
    long long uor = 0;
    std::string model;
    while (*p) {
      const char* end = std::strchr(p, '\n');
      std::string line(p, end ? end : p + std::strlen(p));
      p = end ? end + 1 : p + line.size();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("model_no=", 0) == 0) model = line.substr(9);
      if (line.rfind("subpermast=", 0) == 0) uor = std::atoll(line.c_str() + 11);
      if (line.rfind("uorpersub=", 0) == 0) uor *= std::atoll(line.c_str() + 10);
      if (line.rfind("E ", 0) != 0) continue;
      // E level colour ranges [linkage]: drop the level and the colour.
      size_t at = line.find(' ', 2);
      at = line.find(' ', at + 1);
      out += line.substr(at + 1) + "\n";
    }
    if (!out.empty()) out = "QMENV 1\nmodel_no=" + model + "\nuor=" + std::to_string(uor) + "\n" + out;
    std::ofstream(m.envelope, std::ios::binary | std::ios::trunc) << out;
  }
}

// Envelopes are removed before each timed build: on a file system that discards freed blocks at
// once, freeing a flushed file waits for the disk, and the plain code's truncate-and-close flushes
// its files, so the next phase would wait for freeing the other's blocks. Neither build pays for
// that now; both read the same models and write the same files.
std::vector<std::string> TakeEnvelopes(const std::vector<ModelFiles>& models) {
  std::vector<std::string> bytes;
  for (const ModelFiles& m : models) {
    bytes.push_back(sfs::exists(m.envelope) ? ReadAll(m.envelope) : std::string("(none)"));
    sfs::remove(m.envelope);
  }
  return bytes;
}

}  // namespace

int main() {
  const int clashes = qm::bench::SizeFromEnv("QM_BENCH_BATCHCHECK_CLASHES", 10000);
  qm::bench::DemoSite site("bench_batchcheck");
  int rc = 0;
  try {
    auto project = site.MakeProject(clashes, 1);
    const std::string no = project.demo.projectNo;
    const auto models = Models(project.schemaFile);
    const sfs::path pristine = site.root / "pristine.db", copy = site.root / "plain.db";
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
      if (envelopes != plainEnvelopes) Fail("pdbldsrv wrote other envelopes than the plain code");

      qm::bench::CopyDbFile(pristine, copy);
      t = std::chrono::steady_clock::now();
      const std::set<long long> found = PlainCheck(models, copy);
      plainCheck.push_back(Seconds(t));
      if (static_cast<long long>(found.size()) != live) Fail("the plain sweep did not find the live clashes");

      qm::bench::CopyDbFile(pristine, project.schemaFile);
      t = std::chrono::steady_clock::now();
      RunServer(site, "pdchksrv", checkRequest, no + ".ilg", no);
      check.push_back(Seconds(t));
      const std::string log = ReadAll(site.root / "tmp" / "job" / (no + ".ilg"));
      if (log.find("Total interferences = " + std::to_string(live) + "\n") == std::string::npos)
        Fail("pdchksrv did not find the live clashes:\n" + log);
      Db db(project.schemaFile);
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
    std::printf("pdbldsrv, every model (%zu): median %.3f s, plain %.3f s, ratio %.2f (aim 1.5)\n", models.size(), b,
                pb, b / pb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_batchcheck: %s\n", e.what());
    rc = 1;
  }
  site.Remove();
  return rc;
}
