// The interference checker of the PDS batch server: finds the overlapping element boxes of the
// project's envelopes inside an interference area (or the whole project) and writes them as clashes.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Text.h"
#include "standins/pds/project/ClashRows.h"
#include "standins/pds/server/Server.h"

namespace ps = qm::pdsserver;
namespace pp = qm::pdsproject;

namespace {

constexpr size_t kRecordBytes = 150;
constexpr const char* kLockOwner = "PDCHKSRV";

struct Request {
  bool project = false;
  bool hasVolume = false;
  int discipline = 0, area = 0;
  std::string areaName, projectNo;
};

std::string Field(const std::string& bytes, size_t offset, size_t length) {
  std::string s = bytes.substr(offset, length);
  s.erase(s.find_last_not_of('\0') + 1);
  return qm::Cp1252ToUtf8(s);
}

// Read with code of its own, not the writer's, so that each checks the other.
Request ReadRequest(const std::string& bytes, const std::string& projectNo) {
  if (bytes.size() < kRecordBytes)
    throw ps::JobError("The control file holds " + std::to_string(bytes.size()) + " bytes, fewer than " +
                       std::to_string(kRecordBytes));
  const auto is = [&](size_t at, std::string_view want) { return bytes.compare(at, want.size(), want) == 0; };
  Request r;
  if (is(8, std::string_view("\x01\0\0\0", 4)) && is(28, std::string_view("\x04\x3F\0\0", 4)) &&
      (bytes[32] == 7 || bytes[32] == 2) && bytes[56] == ' ') {
    r.hasVolume = bytes[32] == 7;
    r.discipline = static_cast<unsigned char>(bytes[38]);
    r.area = static_cast<unsigned char>(bytes[40]) | static_cast<unsigned char>(bytes[41]) << 8;
    r.areaName = Field(bytes, 88, 21);
  } else if (is(4, std::string_view("\x90\x18\x14\0", 4)) && bytes[36] == 1 && bytes[56] == ' ') {
    r.project = true;
  } else {
    throw ps::JobError("The control file is no interference request");
  }
  r.projectNo = Field(bytes, 109, bytes.size() - 109);
  if (r.projectNo != projectNo)
    throw ps::JobError("The request is for project '" + r.projectNo + "', not for '" + projectNo + "'");
  return r;
}

using Box = std::array<double, 6>;

bool Overlap(const Box& a, const Box& b, Box* out = nullptr) {
  Box o;
  for (int x = 0; x < 3; ++x) {
    o[x] = std::max(a[x], b[x]);
    o[x + 3] = std::min(a[x + 3], b[x + 3]);
    if (!(o[x] < o[x + 3])) return false;
  }
  if (out) *out = o;
  return true;
}

bool Holds(const ps::Volume& vol, const Box& b) {
  if (vol.IsEmpty()) return false;
  for (int x = 0; x < 3; ++x)
    if (b[x] < vol.v[x] || b[x + 3] > vol.v[x + 3]) return false;
  return true;
}

// A component: its model and its element's linkage, or its model and box where the linkage is
// missing or not unique in the model.
struct CompKey {
  int64_t model = 0;
  bool byBox = false;
  std::array<int64_t, 6> v{};
  friend bool operator==(const CompKey&, const CompKey&) = default;
  friend bool operator<(const CompKey& a, const CompKey& b) {
    return std::tie(a.model, a.byBox, a.v) < std::tie(b.model, b.byBox, b.v);
  }
};
struct KeyHash {
  size_t operator()(const CompKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.model) * 0x9e3779b97f4a7c15ULL + k.byBox;
    for (int64_t x : k.v) h = (h ^ static_cast<uint64_t>(x)) * 0x100000001b3ULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  size_t operator()(const std::pair<CompKey, CompKey>& p) const { return (*this)(p.first) * 31 + (*this)(p.second); }
};

CompKey LinkageKey(int64_t model, const std::vector<int64_t>& linkage) {
  CompKey k{model, false, {}};
  std::copy(linkage.begin(), linkage.end(), k.v.begin());
  return k;
}
CompKey BoxKey(int64_t model, const std::array<int32_t, 6>& r) {
  CompKey k{model, true, {}};
  std::copy(r.begin(), r.end(), k.v.begin());
  return k;
}

struct Element {
  int64_t model = 0;
  int discipline = 0;
  std::array<int32_t, 6> range{};
  std::vector<int64_t> linkage;
  Box box{};
  CompKey key;
};

struct Area {
  int index = 0;
  std::string name;
  ps::Volume volume;
};

struct Stored {
  int64_t id = 0;
  int status = 0;
  int64_t compA = 0, compB = 0, modelA = 0, modelB = 0;
  int area = 0;
  int lastSeq = 0;
  int64_t lastSys = 0;
  std::array<int32_t, 6> rangeA{}, rangeB{};
  bool hasRecord = false;
  bool found = false;
  CompKey keyA, keyB;
};

struct Component {
  int table = 0;
  int64_t row = 0, model = 0;
};

void SetLock(ps::Schema& schema, const Request& r, bool take) {
  const std::string now = std::to_string(std::time(nullptr));
  const std::string area = std::to_string(r.area);
  if (!take) {
    schema.Exec(r.project ? std::string("update pdtable_102 set lock_owner = NULL, lock_date = 0, lock_status = 0 "
                                        "where type_of_rdb_data = 99 and lock_owner = '") +
                                kLockOwner + "'"
                          : "update pdtable_112 set area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 "
                            "where area_index_no = " +
                                area + " and area_lock_owner = '" + kLockOwner + "'");
    return;
  }
  schema.Exec("begin immediate");
  try {
    std::string owner;
    int status = 0;
    schema.Query(r.project ? "select lock_owner, lock_status from pdtable_102 where type_of_rdb_data = 99"
                           : "select area_lock_owner, area_lock_status from pdtable_112 where area_index_no = " + area,
                 [&](sqlite3_stmt* st) {
                   owner = std::string(qm::TrimSpaces(ps::ColumnText(st, 0)));
                   status = sqlite3_column_int(st, 1);
                 });
    if (status == 1 && owner != kLockOwner)
      throw ps::JobError(std::string(r.project ? "The project" : "The area") + " is locked by '" + owner + "'");
    schema.Exec(r.project ? std::string("update pdtable_102 set lock_owner = '") + kLockOwner +
                                "', lock_date = " + now + ", lock_status = 1 where type_of_rdb_data = 99"
                          : std::string("update pdtable_112 set area_lock_owner = '") + kLockOwner +
                                "', area_lock_status = 1, area_lock_date = " + now + " where area_index_no = " + area);
    schema.Exec("commit");
  } catch (...) {
    sqlite3_exec(schema.get(), "rollback", nullptr, nullptr, nullptr);
    throw;
  }
}

class Checker {
 public:
  Checker(ps::Job& job, const Request& r, ps::Schema& schema) : log_(*job.log), r_(r), schema_(schema) {}

  void Run() {
    ReadProject();
    SetLock(schema_, r_, true);
    try {
      ReadEnvelopes();
      Sweep();
      ReadStored();
      Write();
    } catch (...) {
      try {
        SetLock(schema_, r_, false);
      } catch (...) {}
      throw;
    }
    log_.Line("Total interferences = " + std::to_string(pairs_.size()));
  }

 private:
  void ReadProject() {
    schema_.Query("select rdb_file_spec from pdtable_102 where type_of_rdb_data = 451",
                  [&](sqlite3_stmt* st) { clashDiscipline_ = std::atoi(ps::ColumnText(st, 0).c_str()); });
    if (clashDiscipline_ <= 0) throw ps::JobError("The project names no clash discipline");
    schema_.Query(
        "select area_index_no, area_name, volume_low_x, volume_low_y, volume_low_z, volume_high_x, volume_high_y, "
        "volume_high_z from pdtable_112 where interference_mode = 1 and discipline_indx_no = " +
            std::to_string(clashDiscipline_) + " order by area_index_no",
        [&](sqlite3_stmt* st) {
          Area a;
          a.index = sqlite3_column_int(st, 0);
          a.name = std::string(qm::TrimSpaces(ps::ColumnText(st, 1)));
          for (int i = 0; i < 6; ++i) a.volume.v[i] = sqlite3_column_double(st, 2 + i);
          areas_.push_back(std::move(a));
        });
    if (r_.project) {
      log_.Line("Project request: the whole project is checked");
      return;
    }
    auto it = std::find_if(areas_.begin(), areas_.end(), [&](const Area& a) { return a.index == r_.area; });
    if (it == areas_.end() || !qm::EqualsNoCase(it->name, r_.areaName))
      throw ps::JobError("Area '" + r_.areaName + "' (" + std::to_string(r_.area) +
                         ") is no interference area of the project");
    scope_ = it->volume;
    log_.Line("Area request: area " + it->name + " (" + std::to_string(it->index) + ")" +
              (scope_.IsEmpty() ? ", no volume: the whole project is checked" : ""));
  }

  bool InScope(const Box& b) const {
    if (scope_.IsEmpty()) return true;
    Box v{scope_.v[0], scope_.v[1], scope_.v[2], scope_.v[3], scope_.v[4], scope_.v[5]};
    return Overlap(b, v);
  }

  void ReadEnvelopes() {
    int readModels = 0;
    for (const ps::Model& m : ps::ReadModels(schema_)) {
      partition_[m.index] = m.partition;
      std::string bytes;
      std::ifstream in(m.envelopeHost, std::ios::binary);
      if (m.envelopeHost.empty() || !in) {
        log_.Line("Warning: model " + m.number + " has no envelope; model left out");
        continue;
      }
      bytes.assign(std::istreambuf_iterator<char>(in), {});
      std::string why;
      std::optional<ps::Envelope> env = ps::ParseEnvelope(bytes, &why);
      if (!env) {
        log_.Line("Warning: the envelope of model " + m.number + " cannot be read (" + why + "); model left out");
        continue;
      }
      ++readModels;
      auto& counts = linkageCount_[m.index];
      for (const auto& e : env->elements)
        if (!e.linkage.empty()) ++counts[LinkageKey(m.index, e.linkage)];
      for (auto& e : env->elements) {
        Element x;
        x.model = m.index;
        x.discipline = m.discipline;
        x.range = e.range;
        x.box = ps::InMasterUnits(e.range, env->uorPerMaster);
        if (!InScope(x.box)) continue;
        x.key = ComponentKey(m.index, e.linkage, e.range);
        x.linkage = std::move(e.linkage);
        elements_.push_back(std::move(x));
      }
    }
    log_.Line(std::to_string(readModels) + " envelopes read, " + std::to_string(elements_.size()) +
              " elements in the checked volume");
  }

  CompKey ComponentKey(int64_t model, const std::vector<int64_t>& linkage, const std::array<int32_t, 6>& range) const {
    if (!linkage.empty()) {
      CompKey k = LinkageKey(model, linkage);
      auto m = linkageCount_.find(model);
      if (m != linkageCount_.end()) {
        auto c = m->second.find(k);
        if (c != m->second.end() && c->second == 1) return k;
      }
    }
    return BoxKey(model, range);
  }

  // Sort by the low x, then sweep: a box meets only the boxes that start before it ends.
  void Sweep() {
    std::sort(elements_.begin(), elements_.end(),
              [](const Element& a, const Element& b) { return a.box[0] < b.box[0]; });
    Box v{scope_.v[0], scope_.v[1], scope_.v[2], scope_.v[3], scope_.v[4], scope_.v[5]};
    for (size_t i = 0; i < elements_.size(); ++i) {
      const Element& a = elements_[i];
      for (size_t j = i + 1; j < elements_.size() && elements_[j].box[0] < a.box[3]; ++j) {
        const Element& b = elements_[j];
        Box o;
        if (!Overlap(a.box, b.box, &o) || a.key == b.key) continue;
        if (!scope_.IsEmpty() && !Overlap(o, v)) continue;
        pairs_.push_back({i, j, o});
      }
    }
    log_.Line(std::to_string(pairs_.size()) + " overlapping pairs found");
  }

  void ReadStored() {
    schema_.Query(
        "select unique_comp_id, comp_table_number, comp_row_number, model_index_no from pdtable_134",
        [&](sqlite3_stmt* st) {
          const int64_t id = sqlite3_column_int64(st, 0);
          components_[id] = {sqlite3_column_int(st, 1), sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)};
          maxCompId_ = std::max(maxCompId_, id);
        });
    schema_.Query(
        "select unique_clash_id, if_approval_status, comp_a_unique_id, comp_b_unique_id, model_index_no_a, "
        "model_index_no_b, area_index_no from pdtable_132 order by unique_clash_id",
        [&](sqlite3_stmt* st) {
          Stored s;
          s.id = sqlite3_column_int64(st, 0);
          s.status = sqlite3_column_int(st, 1);
          s.compA = sqlite3_column_int64(st, 2);
          s.compB = sqlite3_column_int64(st, 3);
          s.modelA = sqlite3_column_int64(st, 4);
          s.modelB = sqlite3_column_int64(st, 5);
          s.area = sqlite3_column_int(st, 6);
          maxClashId_ = std::max(maxClashId_, s.id);
          byId_[s.id] = stored_.size();
          stored_.push_back(s);
        });
    // The latest record of each clash: highest sequence, then highest number.
    schema_.Query(
        "select unique_clash_id, unique_sequence_no, system_unique_no, comp_a_range_x_lo, comp_a_range_y_lo, "
        "comp_a_range_z_lo, comp_a_range_x_hi, comp_a_range_y_hi, comp_a_range_z_hi, comp_b_range_x_lo, "
        "comp_b_range_y_lo, comp_b_range_z_lo, comp_b_range_x_hi, comp_b_range_y_hi, comp_b_range_z_hi "
        "from pdtable_133",
        [&](sqlite3_stmt* st) {
          const int64_t sys = sqlite3_column_int64(st, 2);
          maxSystemNo_ = std::max(maxSystemNo_, sys);
          auto it = byId_.find(sqlite3_column_int64(st, 0));
          if (it == byId_.end()) return;
          Stored& s = stored_[it->second];
          const int seq = sqlite3_column_int(st, 1);
          if (s.hasRecord && std::tie(seq, sys) < std::tie(s.lastSeq, s.lastSys)) return;
          s.hasRecord = true;
          s.lastSeq = seq;
          s.lastSys = sys;
          for (int i = 0; i < 6; ++i) {
            s.rangeA[i] = sqlite3_column_int(st, 3 + i);
            s.rangeB[i] = sqlite3_column_int(st, 9 + i);
          }
        });
    for (size_t i = 0; i < stored_.size(); ++i) {
      Stored& s = stored_[i];
      s.keyA = StoredKey(s.compA, s.modelA, s.rangeA, s.hasRecord);
      s.keyB = StoredKey(s.compB, s.modelB, s.rangeB, s.hasRecord);
      auto [it, fresh] = byPair_.emplace(Ordered(s.keyA, s.keyB), i);
      // A live clash wins over a retired twin.
      if (!fresh && stored_[it->second].status == 99 && s.status != 99) it->second = i;
      compIds_.emplace(s.keyA, s.compA);
      compIds_.emplace(s.keyB, s.compB);
    }
  }

  CompKey StoredKey(int64_t compId, int64_t model, const std::array<int32_t, 6>& range, bool hasRecord) const {
    auto c = components_.find(compId);
    std::vector<int64_t> linkage;
    if (c != components_.end()) {
      auto p = partition_.find(model);
      linkage = pp::LinkageNumbers(c->second.table, c->second.row, p == partition_.end() ? 0 : p->second);
    }
    if (!linkage.empty()) {
      CompKey k = LinkageKey(model, linkage);
      auto m = linkageCount_.find(model);
      const int count = m == linkageCount_.end() ? 0 : (m->second.count(k) ? m->second.at(k) : 0);
      if (count <= 1) return k;
    }
    if (!hasRecord) return CompKey{model, true, {-1, -1, -1, -1, -1, -1}};
    return BoxKey(model, range);
  }

  static std::pair<CompKey, CompKey> Ordered(const CompKey& a, const CompKey& b) {
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
  }

  std::pair<int, int> AreasOf(const Box& o) const {
    if (!r_.project) {
      for (const Area& a : areas_)
        if (a.index != r_.area && Holds(a.volume, o)) return {r_.area, a.index};
      return {r_.area, r_.area};
    }
    std::vector<int> holding;
    for (const Area& a : areas_)
      if (Holds(a.volume, o)) holding.push_back(a.index);
    if (holding.empty()) return {0, 0};
    return {holding[0], holding.size() > 1 ? holding[1] : holding[0]};
  }

  int64_t ComponentId(pp::ClashRowWriter& w, const Element& e) {
    auto it = compIds_.find(e.key);
    if (it != compIds_.end()) return it->second;
    pp::ComponentRow row;
    row.uniqueCompId = ++maxCompId_;
    row.modelIndexNo = e.model;
    if (auto ref = pp::ComponentOfLinkage(e.linkage)) {
      row.compTableNumber = ref->compTableNumber;
      row.compRowNumber = ref->compRowNumber;
    }
    w.Write(row);
    compIds_.emplace(e.key, row.uniqueCompId);
    return row.uniqueCompId;
  }

  // Every row in one transaction, which also gives the lock back: a killed job writes nothing.
  void Write() {
    const int64_t now = std::time(nullptr);
    schema_.Exec("begin immediate");
    try {
      pp::ClashRowWriter w(schema_.get());
      int added = 0, again = 0, retired = 0;
      for (const FoundPair& f : pairs_) {
        const Element* a = &elements_[f.a];
        const Element* b = &elements_[f.b];
        auto it = byPair_.find(Ordered(a->key, b->key));
        pp::ClashRecordRow rec;
        rec.systemUniqueNo = ++maxSystemNo_;
        if (it != byPair_.end()) {
          Stored& s = stored_[it->second];
          if (!(s.keyA == a->key)) std::swap(a, b);
          if (s.status == 99) w.SetStatus(s.id, 1), s.status = 1;
          s.found = true;
          rec.uniqueClashId = s.id;
          rec.uniqueSequenceNo = ++s.lastSeq;
          ++again;
        } else {
          if (std::tie(b->model, b->key) < std::tie(a->model, a->key)) std::swap(a, b);
          Stored s;
          s.id = ++maxClashId_;
          s.keyA = a->key;
          s.keyB = b->key;
          s.lastSeq = 1;
          s.found = true;
          s.status = 1;
          pp::ClashRow c;
          c.uniqueClashId = s.id;
          c.ifApprovalStatus = 1;
          c.recentClashType = 1;
          c.compAUniqueId = ComponentId(w, *a);
          c.compBUniqueId = ComponentId(w, *b);
          c.modelIndexNoA = a->model;
          c.modelIndexNoB = b->model;
          c.disciplineIndexA = a->discipline;
          c.disciplineIndexB = b->discipline;
          c.actionDiscipline = 0;
          std::tie(c.areaIndexNo, c.areaIndexNoB) = AreasOf(f.overlap);
          s.area = c.areaIndexNo;
          w.Write(c);
          byPair_.emplace(Ordered(s.keyA, s.keyB), stored_.size());
          stored_.push_back(s);
          rec.uniqueClashId = s.id;
          rec.uniqueSequenceNo = 1;
          ++added;
        }
        rec.compA = a->range;
        rec.compB = b->range;
        w.Write(rec);
      }
      for (Stored& s : stored_)
        if (!s.found && s.status != 99 && (r_.project || s.area == r_.area)) {
          w.SetStatus(s.id, 99);
          ++retired;
        }
      if (r_.project) {
        for (const Area& a : areas_) w.Write(pp::CheckRow{clashDiscipline_, a.index, now});
        w.Write(pp::CheckRow{clashDiscipline_, 0, now});
      } else {
        w.Write(pp::CheckRow{clashDiscipline_, r_.area, now});
      }
      SetLock(schema_, r_, false);
      schema_.Exec("commit");
      log_.Line(std::to_string(added) + " new clashes, " + std::to_string(again) + " found again, " +
                std::to_string(retired) + " no longer found");
    } catch (...) {
      sqlite3_exec(schema_.get(), "rollback", nullptr, nullptr, nullptr);
      throw;
    }
  }

  struct FoundPair {
    size_t a, b;
    Box overlap;
  };

  ps::JobLog& log_;
  const Request& r_;
  ps::Schema& schema_;
  int clashDiscipline_ = 0;
  std::vector<Area> areas_;
  ps::Volume scope_;
  std::unordered_map<int64_t, int> partition_;
  std::unordered_map<int64_t, std::unordered_map<CompKey, int, KeyHash>> linkageCount_;
  std::vector<Element> elements_;
  std::vector<FoundPair> pairs_;
  std::unordered_map<int64_t, Component> components_;
  std::vector<Stored> stored_;
  std::unordered_map<int64_t, size_t> byId_;
  std::unordered_map<std::pair<CompKey, CompKey>, size_t, KeyHash> byPair_;
  std::unordered_map<CompKey, int64_t, KeyHash> compIds_;
  int64_t maxClashId_ = 0, maxCompId_ = 0, maxSystemNo_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return ps::RunServer("pdchksrv", argc, argv, [](ps::Job& job) {
    const Request r = ReadRequest(job.request, job.env.projectNo);
    ps::Schema schema(job.env.projectNo);
    Checker(job, r, schema).Run();
  });
}
