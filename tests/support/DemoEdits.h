#pragma once
// Changes to the design files of a demo project and runs of the PDS servers on it, for the tests of
// the servers and of what the clash store reads after them. (Header only: the test links qm_dgnfile,
// qm_ristools, qm_core and qm_process.)
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/UncPaths.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/ris/common/Tool.h"
#include "tests/support/TestEnv.h"

namespace qm::test {

// The rows of a query on a project schema, fields joined by "|" (NULL as "NULL").
inline std::vector<std::string> SchemaQuery(ristool::Db& db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"<" + sql + ">"};
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  return rows;
}

inline std::vector<std::string> SchemaQuery(const std::string& schema, const std::string& sql) {
  ristool::Db db(LCase(schema));
  return SchemaQuery(db, sql);
}

inline std::vector<long long> RowNumbers(const std::string& row) {
  std::vector<long long> v;
  size_t b = 0;
  for (size_t e; (e = row.find('|', b)) != std::string::npos; b = e + 1) v.push_back(std::stoll(row.substr(b, e - b)));
  v.push_back(std::stoll(row.substr(b)));
  return v;
}

struct DemoModel {
  long long index = 0;
  int discipline = 0, area = 0;
  std::string number;
  std::filesystem::path file, envelope;  // host paths
};

inline std::vector<DemoModel> DemoModels(const std::string& schema) {
  std::vector<DemoModel> models;
  for (const std::string& row : SchemaQuery(schema,
                                            "SELECT model_index_no, discipline_indx_no, area_index_no, model_no, "
                                            "network_address, path_name, model_file_spec FROM pdtable_113")) {
    std::vector<std::string> f;
    size_t b = 0;
    for (size_t e; (e = row.find('|', b)) != std::string::npos; b = e + 1) f.push_back(row.substr(b, e - b));
    f.push_back(row.substr(b));
    DemoModel m{std::stoll(f[0]), std::stoi(f[1]), std::stoi(f[2]), f[3], {}, {}};
    m.file = fs::ToHostPath(LocalPath2UNC(f[4], f[5], false) + f[6]);
    m.envelope = m.file.parent_path() / (m.file.stem().string() + ".env");
    models.push_back(m);
  }
  return models;
}

// A live clash: its id, models and the boxes of its latest record.
struct DemoClash {
  long long id = 0, modelA = 0, modelB = 0;
  std::array<int32_t, 6> a{}, b{};
};
inline std::vector<DemoClash> LiveClashes(const std::string& schema) {
  std::vector<DemoClash> out;
  for (const std::string& row : SchemaQuery(
           schema,
           "SELECT c.unique_clash_id, c.model_index_no_a, c.model_index_no_b, r.comp_a_range_x_lo, "
           "r.comp_a_range_y_lo, r.comp_a_range_z_lo, r.comp_a_range_x_hi, r.comp_a_range_y_hi, "
           "r.comp_a_range_z_hi, r.comp_b_range_x_lo, r.comp_b_range_y_lo, r.comp_b_range_z_lo, "
           "r.comp_b_range_x_hi, r.comp_b_range_y_hi, r.comp_b_range_z_hi FROM pdtable_132 c JOIN pdtable_133 r "
           "ON r.unique_clash_id = c.unique_clash_id WHERE c.if_approval_status <> 99 AND r.system_unique_no = "
           "(SELECT MAX(system_unique_no) FROM pdtable_133 s WHERE s.unique_clash_id = c.unique_clash_id) "
           "ORDER BY c.unique_clash_id")) {
    auto n = RowNumbers(row);
    DemoClash c{n[0], n[1], n[2], {}, {}};
    for (int i = 0; i < 6; ++i) c.a[i] = static_cast<int32_t>(n[3 + i]), c.b[i] = static_cast<int32_t>(n[9 + i]);
    out.push_back(c);
  }
  return out;
}

// Moves an element that is in no clash (a piping row from 450000 on) onto the low-x end of `box`,
// 1000 units long: it meets what lies there, not what starts 1000 units further on. `skip` passes
// over that many such elements first (so that each call moves another). Returns the model index and
// the component's row number; {0, 0} when there is none.
inline std::pair<long long, long long> MoveFreeElementOnto(const std::vector<DemoModel>& models,
                                                           const std::array<int32_t, 6>& box, int skip = 0) {
  for (const DemoModel& m : models) {
    dgn::DesignFile f = dgn::Read(m.file);
    for (auto& e : f.elements)
      if (e.linkage.size() == 4 && e.linkage[1] == 3 && e.linkage[2] >= 450000 && e.linkage[2] < 1000000 &&
          skip-- <= 0) {
        e.range = {box[0], box[1], box[2], box[0] + 1000, box[4], box[5]};
        dgn::Write(m.file, f);
        return {m.index, e.linkage[2] + 524288LL * (e.linkage[3] / 8)};
      }
  }
  return {0, 0};
}

// Moves the element with this box in the model 1000 m along x, away from everything. False when the
// model holds no such element.
inline bool MoveElementApart(const std::vector<DemoModel>& models, long long model, const std::array<int32_t, 6>& box) {
  for (const DemoModel& m : models) {
    if (m.index != model) continue;
    dgn::DesignFile f = dgn::Read(m.file);
    for (auto& e : f.elements)
      if (e.range == box) {
        e.range[0] += 10000000;
        e.range[3] += 10000000;
        dgn::Write(m.file, f);
        return true;
      }
  }
  return false;
}

// Starts a PDS server of the build directly with a job's environment (TEMP a new folder); its exit
// code and log.
inline std::pair<int, std::string> RunPdsServer(const std::string& server, const std::string& logName,
                                                const std::string& controlFile, const std::string& projectNo,
                                                const std::string& computer = "WS01") {
  const std::filesystem::path temp = MakeScratchDir("pdsjob");
  ScopedEnv no("PROJ_NO", projectNo);
  ScopedEnv t("TEMP", fs::ToWindowsPath(temp));
  process::StartInfo info;
  info.program = BinDir() / server;
  info.args = {logName, controlFile, computer};
  info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  info.workDir = temp;
  const int rc = process::Wait(process::Start(info));
  std::error_code ec;
  return {rc, std::filesystem::exists(temp / logName, ec) ? ReadFile(temp / logName) : ""};
}

// Another writer of a project schema: a connection of this process (a thread of its own) that holds
// the schema's write lock ("begin immediate") from construction until Release(), at most `limit`.
class SchemaWriter {
 public:
  SchemaWriter(const std::string& schema, std::chrono::milliseconds limit) {
    thread_ = std::thread([this, schema, limit] {
      std::optional<ristool::Db> db;
      bool held = false;
      try {
        db.emplace(LCase(schema));
        db->Exec("BEGIN IMMEDIATE");
        held = true;
      } catch (...) {}
      std::unique_lock lock(mutex_);
      held_ = held;
      started_ = true;
      changed_.notify_all();
      if (!held) return;
      changed_.wait_for(lock, limit, [&] { return released_; });
      sqlite3_exec(db->get(), "ROLLBACK", nullptr, nullptr, nullptr);
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  // False when the lock could not be taken.
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  ~SchemaWriter() { Release(); }
  SchemaWriter(const SchemaWriter&) = delete;
  SchemaWriter& operator=(const SchemaWriter&) = delete;
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, held_ = false, released_ = false;
  std::thread thread_;
};

// True when no connection holds the schema's write lock: another takes it without waiting.
inline bool SchemaWriteLockIsFree(const std::string& schema) {
  ristool::Db db(LCase(schema));
  sqlite3_busy_timeout(db.get(), 0);
  if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

}  // namespace qm::test
