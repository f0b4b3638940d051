// The interference checker of the PDS batch server: finds the overlapping element boxes of the
// project's envelopes inside an interference area (or the whole project) and writes them as clashes.
#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/runtime/Text.h"
#include "standins/pds/project/ClashRows.h"
#include "standins/pds/server/Server.h"

namespace ps = qm::pdsserver;
namespace pp = qm::pdsproject;

namespace {

constexpr const char* kServer = "pdchksrv";
constexpr size_t kRecordBytes = 150;
constexpr const char* kLockOwner = "PDCHKSRV";
// The log line that counts the models left out (the check run reports the number).
constexpr const char* kLeftOutMarker = "Models left out =";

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

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}
struct KeyHash {
  uint64_t operator()(const CompKey& k) const {
    uint64_t h = Mix(static_cast<uint64_t>(k.model) * 2 + k.byBox);
    for (int64_t x : k.v) h = Mix(h ^ (static_cast<uint64_t>(x) + 0x9e3779b97f4a7c15ULL));
    return h;
  }
  uint64_t operator()(int64_t k) const { return Mix(static_cast<uint64_t>(k) * 0x9e3779b97f4a7c15ULL); }
};

// Numbers 0, 1, ... for distinct keys in the order first seen: open addressing in a table of twice
// the keys or more, each slot the number + 1 beside a part of the key's hash. Hundreds of thousands
// of keys are looked up; node-based maps spent most of the check on them.
template <class Key>
class KeyIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  explicit KeyIndex(size_t expected = 0) { Rehash(expected); }
  uint32_t Find(const Key& k) const {
    const uint64_t h = KeyHash()(k);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return kNone;
      if ((slot >> 32) == (h >> 32) && keys_[static_cast<uint32_t>(slot) - 1] == k)
        return static_cast<uint32_t>(slot) - 1;
    }
  }
  // The key's number, and whether it is new.
  std::pair<uint32_t, bool> Insert(const Key& k) {
    const uint64_t h = KeyHash()(k);
    size_t i = h & mask_;
    for (;; i = (i + 1) & mask_) {
      const uint64_t slot = slots_[i];
      if (slot == 0) break;
      if ((slot >> 32) == (h >> 32) && keys_[static_cast<uint32_t>(slot) - 1] == k)
        return {static_cast<uint32_t>(slot) - 1, false};
    }
    const uint32_t id = static_cast<uint32_t>(keys_.size());
    keys_.push_back(k);
    slots_[i] = (h & 0xffffffff00000000ULL) | (id + 1);
    if (keys_.size() * 2 > slots_.size()) Rehash(keys_.size());
    return {id, true};
  }
  const Key& operator[](uint32_t id) const { return keys_[id]; }
  size_t size() const { return keys_.size(); }

 private:
  void Rehash(size_t keys) {
    size_t n = 16;
    while (n < keys * 2 + 2) n *= 2;
    slots_.assign(n, 0);
    mask_ = slots_.size() - 1;
    for (uint32_t id = 0; id < keys_.size(); ++id) {
      const uint64_t h = KeyHash()(keys_[id]);
      size_t i = h & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = (h & 0xffffffff00000000ULL) | (id + 1);
    }
  }
  std::vector<Key> keys_;
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
};

CompKey LinkageKey(int64_t model, const int64_t* linkage, size_t size) {
  CompKey k{model, false, {}};
  std::copy(linkage, linkage + size, k.v.begin());
  return k;
}
CompKey BoxKey(int64_t model, const std::array<int32_t, 6>& r) {
  CompKey k{model, true, {}};
  std::copy(r.begin(), r.end(), k.v.begin());
  return k;
}

using Comp = uint32_t;  // a component's number in the checker's key index

struct Element {
  int64_t model = 0;
  int discipline = 0;
  ps::EnvelopeElement e;
  Box box{};
  Comp comp = 0;
};

// What the sweep runs over: the box and component of an element, small, so that the boxes that
// follow one lie close together.
struct SweepBox {
  Box box;
  Comp comp;
  uint32_t element;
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
  Comp keyA = 0, keyB = 0;
};

struct Component {
  int table = 0;
  int64_t row = 0, model = 0;
};

// The statement that gives the job's own marker lock back: the one with the date it set. A marker
// another checker job took over since has a later date and stays.
std::string UnlockSql(const Request& r, int64_t date) {
  const std::string column = r.project ? "lock_" : "area_lock_";
  const std::string mine =
      " and " + column + "owner = '" + kLockOwner + "' and " + column + "date = " + std::to_string(date);
  return r.project ? "update pdtable_102 set lock_owner = NULL, lock_date = 0, lock_status = 0 "
                     "where type_of_rdb_data = 99" +
                         mine
                   : "update pdtable_112 set area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 "
                     "where area_index_no = " +
                         std::to_string(r.area) + mine;
}

std::string MarkerName(const Request& r) { return r.project ? "project marker" : "marker of area " + r.areaName; }

// Takes the marker; returns the date it set. A marker of another checker job (the same owner text)
// is taken over with a later date than it held, so that each job's marker is told by its date.
int64_t TakeLock(ps::Schema& schema, const Request& r) {
  const std::string area = std::to_string(r.area);
  schema.BeginWrite();
  try {
    std::string owner;
    int status = 0;
    int64_t held = 0;
    schema.Query(r.project ? "select lock_owner, lock_status, lock_date from pdtable_102 where type_of_rdb_data = 99"
                           : "select area_lock_owner, area_lock_status, area_lock_date from pdtable_112 where "
                             "area_index_no = " +
                                 area,
                 [&](sqlite3_stmt* st) {
                   owner = std::string(qm::TrimSpaces(ps::ColumnText(st, 0)));
                   status = sqlite3_column_int(st, 1);
                   held = sqlite3_column_int64(st, 2);
                 });
    if (status == 1 && owner != kLockOwner)
      throw ps::JobError(std::string(r.project ? "The project" : "The area") + " is locked by '" + owner + "'");
    const int64_t date = status == 1 ? std::max<int64_t>(std::time(nullptr), held + 1) : std::time(nullptr);
    const std::string now = std::to_string(date);
    schema.Exec(r.project ? std::string("update pdtable_102 set lock_owner = '") + kLockOwner +
                                "', lock_date = " + now + ", lock_status = 1 where type_of_rdb_data = 99"
                          : std::string("update pdtable_112 set area_lock_owner = '") + kLockOwner +
                                "', area_lock_status = 1, area_lock_date = " + now + " where area_index_no = " + area);
    schema.Exec("commit");
    return date;
  } catch (...) {
    sqlite3_exec(schema.get(), "rollback", nullptr, nullptr, nullptr);
    throw;
  }
}

class Checker {
 public:
  Checker(ps::Job& job, const Request& r, ps::Schema& schema)
      : log_(*job.log), r_(r), schema_(schema), writeAfter_(ps::ReadKnobs(kServer, job.logName).writeAfter) {}

  void Run() {
    ReadProject();
    lockDate_ = TakeLock(schema_, r_);
    try {
      ReadEnvelopes();
      Sweep();
      ps::WaitForKnobFile(writeAfter_);
      Write();
    } catch (const std::exception& e) {
      GiveBackLock(ps::ErrorText(e));
      throw;
    }
    log_.Line("Total interferences = " + std::to_string(pairs_.size()));
  }

 private:
  // After a failure: the marker goes back as soon as the schema's write lock can be had, within a
  // further job time-out (a wait that gave up on the work does not keep the marker). A writer that
  // holds the schema past that leaves the marker set: the failure says so and how to clear it.
  void GiveBackLock(const std::string& cause) {
    const std::string marker = MarkerName(r_);
    try {
      schema_.ExecAfterFailure(UnlockSql(r_, lockDate_), "the " + marker);
    } catch (const std::exception& e) {
      throw ps::JobError(cause + ". The " + marker + " stays locked by '" + kLockOwner +
                         "', since giving it back failed: " + ps::ErrorText(e) + ". Checks of the " +
                         (r_.project ? "project" : "area") +
                         " stop at that lock until it is cleared: start the check from its "
                         "window and answer Yes when it asks whether to overwrite the lock");
    }
  }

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
    if (!it->volume.IsEmpty()) AreaVolumesInMasterUnits();
    scope_ = it->volume;
    log_.Line("Area request: area " + it->name + " (" + std::to_string(it->index) + ")" +
              (scope_.IsEmpty() ? ", no volume: the whole project is checked" : ""));
  }

  // The areas' volumes, as the table holds them in units of resolution, in master units. The
  // project's units come from the model seed file, which is read only at the first volume needed:
  // the scope of an area that has one, or the areas a new clash lies in.
  void AreaVolumesInMasterUnits() {
    if (volumesInMasterUnits_) return;
    std::vector<ps::Volume*> volumes;
    for (Area& a : areas_) volumes.push_back(&a.volume);
    ps::VolumesInMasterUnits(schema_, volumes);
    volumesInMasterUnits_ = true;
  }

  bool InScope(const Box& b) const {
    if (scope_.IsEmpty()) return true;
    Box v{scope_.v[0], scope_.v[1], scope_.v[2], scope_.v[3], scope_.v[4], scope_.v[5]};
    return Overlap(b, v);
  }

  // A model whose envelope is missing or damaged is left out; a job that can read none fails.
  void ReadEnvelopes() {
    int readModels = 0;
    std::vector<std::string> missing;  // the envelopes left out, and why
    std::string bytes;                 // its room kept for the next model
    const std::vector<ps::Model> models = ps::ReadModelFiles(schema_);
    for (const ps::Model& m : models) {
      partition_[m.index] = m.partition;
      if (m.envelopeHost.empty() || qm::fs::ReadAll(m.envelopeHost, bytes) != 0) {
        log_.Line("Warning: model " + m.number + " has no envelope; model left out");
        missing.push_back((m.envelope.empty() ? "model " + m.number : m.envelope) + " (missing)");
        continue;
      }
      std::string why;
      std::optional<ps::Envelope> env = ps::ParseEnvelope(bytes, &why);
      if (!env) {
        log_.Line("Warning: the envelope " + m.envelope + " of model " + m.number + " cannot be read (" + why +
                  "); model left out");
        missing.push_back(m.envelope + " (" + why + ")");
        continue;
      }
      ++readModels;
      checked_.insert(m.index);
      // How many elements of the model carry each linkage.
      for (const auto& e : env->elements)
        if (e.hasLinkage) {
          const Comp c = keys_.Insert(LinkageKey(m.index, e.linkage.data(), e.linkage.size())).first;
          if (c >= linkageCount_.size()) linkageCount_.resize(c + 1, 0);
          ++linkageCount_[c];
        }
      for (const auto& e : env->elements) {
        Element x;
        x.model = m.index;
        x.discipline = m.discipline;
        x.e = e;
        x.box = ps::InMasterUnits(e.range, env->uorPerMaster);
        if (!InScope(x.box)) continue;
        x.comp = ComponentKey(m.index, e);
        elements_.push_back(x);
      }
    }
    if (readModels == 0 && !models.empty()) {
      std::string list;
      for (const std::string& f : missing) list += (list.empty() ? "" : ", ") + f;
      throw ps::JobError("No envelope could be read: " + list);
    }
    log_.Line(std::to_string(readModels) + " envelopes read, " + std::to_string(elements_.size()) +
              " elements in the checked volume");
    log_.Line(std::string(kLeftOutMarker) + " " + std::to_string(missing.size()));
  }

  int LinkageCount(Comp c) const { return c < linkageCount_.size() ? linkageCount_[c] : 0; }

  // A live element is keyed by its linkage only where its stored component row gives that linkage
  // back (see StoredKey); any other linkage (a table outside the mapped set, another partition) is
  // keyed by the box, as its component row (table 0, row 0) is.
  Comp ComponentKey(int64_t model, const ps::EnvelopeElement& e) {
    if (e.hasLinkage) {
      const Comp c = keys_.Find(LinkageKey(model, e.linkage.data(), e.linkage.size()));
      if (c != keys_.kNone && LinkageCount(c) == 1 && StoredRowOf(model, e)) return c;
    }
    return keys_.Insert(BoxKey(model, e.range)).first;
  }

  // The component table and row an element's linkage is stored as, when the row gives the linkage back.
  std::optional<pp::ComponentRef> StoredRowOf(int64_t model, const ps::EnvelopeElement& e) const {
    if (!e.hasLinkage) return std::nullopt;
    const std::vector<int64_t> linkage(e.linkage.begin(), e.linkage.end());
    const std::optional<pp::ComponentRef> ref = pp::ComponentOfLinkage(linkage);
    if (!ref) return std::nullopt;
    const auto p = partition_.find(model);
    if (pp::LinkageNumbers(ref->compTableNumber, ref->compRowNumber, p == partition_.end() ? 0 : p->second) != linkage)
      return std::nullopt;
    return ref;
  }

  // Sort by the low x, then sweep: a box meets only the boxes that start before it ends.
  void Sweep() {
    std::vector<SweepBox> boxes(elements_.size());
    for (size_t i = 0; i < elements_.size(); ++i) boxes[i] = {elements_[i].box, elements_[i].comp, uint32_t(i)};
    std::sort(boxes.begin(), boxes.end(), [](const SweepBox& a, const SweepBox& b) { return a.box[0] < b.box[0]; });
    Box v{scope_.v[0], scope_.v[1], scope_.v[2], scope_.v[3], scope_.v[4], scope_.v[5]};
    for (size_t i = 0; i < boxes.size(); ++i) {
      const SweepBox& a = boxes[i];
      for (size_t j = i + 1; j < boxes.size() && boxes[j].box[0] < a.box[3]; ++j) {
        const SweepBox& b = boxes[j];
        Box o;
        if (!Overlap(a.box, b.box, &o) || a.comp == b.comp) continue;
        if (!scope_.IsEmpty() && !Overlap(o, v)) continue;
        pairs_.push_back({a.element, b.element, o});
      }
    }
    log_.Line(std::to_string(pairs_.size()) + " overlapping pairs found");
  }

  void ReadStored() {
    schema_.Query(
        "select unique_comp_id, comp_table_number, comp_row_number, model_index_no from pdtable_134",
        [&](sqlite3_stmt* st) {
          const int64_t id = sqlite3_column_int64(st, 0);
          const auto [at, fresh] = componentIds_.Insert(id);
          if (fresh) components_.emplace_back();
          components_[at] = {sqlite3_column_int(st, 1), sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)};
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
          const auto [at, fresh] = clashIds_.Insert(s.id);
          if (fresh) byId_.emplace_back();
          byId_[at] = stored_.size();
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
          const uint32_t at = clashIds_.Find(sqlite3_column_int64(st, 0));
          if (at == clashIds_.kNone) return;
          Stored& s = stored_[byId_[at]];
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
      const auto [at, fresh] = storedPairs_.Insert(PairOf(s.keyA, s.keyB));
      if (fresh) byPair_.push_back(i);
      // A live clash wins over a retired twin.
      else if (stored_[byPair_[at]].status == 99 && s.status != 99) byPair_[at] = i;
      SetComponentId(s.keyA, s.compA);
      SetComponentId(s.keyB, s.compB);
    }
  }

  Comp StoredKey(int64_t compId, int64_t model, const std::array<int32_t, 6>& range, bool hasRecord) {
    const uint32_t c = componentIds_.Find(compId);
    std::vector<int64_t> linkage;
    if (c != componentIds_.kNone) {
      auto p = partition_.find(model);
      linkage = pp::LinkageNumbers(components_[c].table, components_[c].row, p == partition_.end() ? 0 : p->second);
    }
    if (!linkage.empty()) {
      const Comp k = keys_.Insert(LinkageKey(model, linkage.data(), linkage.size())).first;
      if (LinkageCount(k) <= 1) return k;
    }
    if (!hasRecord) return keys_.Insert(CompKey{model, true, {-1, -1, -1, -1, -1, -1}}).first;
    return keys_.Insert(BoxKey(model, range)).first;
  }

  // A pair of components, whichever comes first.
  static int64_t PairOf(Comp a, Comp b) { return static_cast<int64_t>(std::min(a, b)) << 32 | std::max(a, b); }

  // A component's stored id; the first one given stays.
  void SetComponentId(Comp c, int64_t id) {
    if (c >= componentId_.size()) componentId_.resize(c + 1, std::nullopt);
    if (!componentId_[c]) componentId_[c] = id;
  }

  std::pair<int, int> AreasOf(const Box& o) {
    AreaVolumesInMasterUnits();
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
    if (e.comp < componentId_.size() && componentId_[e.comp]) return *componentId_[e.comp];
    pp::ComponentRow row;
    row.uniqueCompId = ++maxCompId_;
    row.modelIndexNo = e.model;
    if (auto ref = StoredRowOf(e.model, e.e)) {
      row.compTableNumber = ref->compTableNumber;
      row.compRowNumber = ref->compRowNumber;
    }
    w.Write(row);
    SetComponentId(e.comp, row.uniqueCompId);
    return row.uniqueCompId;
  }

  // Every row in one transaction, which also gives the lock back: a killed job writes nothing. The
  // stored clashes and the highest numbers are read inside it, so jobs of other areas that write at
  // the same time are seen and no number is handed out twice.
  void Write() {
    const int64_t now = std::time(nullptr);
    schema_.BeginWrite();
    try {
      ReadStored();
      pp::ClashRowWriter w(schema_.get());
      int added = 0, again = 0, retired = 0, kept = 0;
      for (const FoundPair& f : pairs_) {
        const Element* a = &elements_[f.a];
        const Element* b = &elements_[f.b];
        const uint32_t it = storedPairs_.Find(PairOf(a->comp, b->comp));
        pp::ClashRecordRow rec;
        rec.systemUniqueNo = ++maxSystemNo_;
        if (it != storedPairs_.kNone) {
          Stored& s = stored_[byPair_[it]];
          if (s.keyA != a->comp) std::swap(a, b);
          if (s.status == 99) w.SetStatus(s.id, 1), s.status = 1;
          s.found = true;
          rec.uniqueClashId = s.id;
          rec.uniqueSequenceNo = ++s.lastSeq;
          ++again;
        } else {
          if (std::tie(b->model, keys_[b->comp]) < std::tie(a->model, keys_[a->comp])) std::swap(a, b);
          Stored s;
          s.id = ++maxClashId_;
          s.keyA = a->comp;
          s.keyB = b->comp;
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
          storedPairs_.Insert(PairOf(s.keyA, s.keyB));
          byPair_.push_back(stored_.size());
          stored_.push_back(s);
          rec.uniqueClashId = s.id;
          rec.uniqueSequenceNo = 1;
          ++added;
        }
        rec.compA = a->e.range;
        rec.compB = b->e.range;
        w.Write(rec);
      }
      for (Stored& s : stored_)
        if (!s.found && s.status != 99 && (r_.project || s.area == r_.area)) {
          // A clash of a model whose envelope was not read was not looked for, so it is not gone.
          if (!checked_.count(s.modelA) || !checked_.count(s.modelB)) {
            ++kept;
            continue;
          }
          w.SetStatus(s.id, 99);
          ++retired;
        }
      if (r_.project) {
        for (const Area& a : areas_) w.Write(pp::CheckRow{clashDiscipline_, a.index, now});
        w.Write(pp::CheckRow{clashDiscipline_, 0, now});
      } else {
        w.Write(pp::CheckRow{clashDiscipline_, r_.area, now});
      }
      schema_.Exec(UnlockSql(r_, lockDate_));
      schema_.Exec("commit");
      log_.Line(std::to_string(added) + " new clashes, " + std::to_string(again) + " found again, " +
                std::to_string(retired) + " no longer found");
      if (kept > 0) log_.Line("Warning: " + std::to_string(kept) + " clashes of models left out kept as they are");
    } catch (...) {
      sqlite3_exec(schema_.get(), "rollback", nullptr, nullptr, nullptr);
      throw;
    }
  }

  struct FoundPair {
    uint32_t a, b;  // elements
    Box overlap;
  };

  ps::JobLog& log_;
  const Request& r_;
  ps::Schema& schema_;
  const std::string writeAfter_;  // test knob
  int64_t lockDate_ = 0;          // of the marker this job set
  int clashDiscipline_ = 0;
  std::vector<Area> areas_;
  bool volumesInMasterUnits_ = false;
  ps::Volume scope_;
  std::unordered_map<int64_t, int> partition_;
  std::unordered_set<int64_t> checked_;  // models whose envelopes were read
  KeyIndex<CompKey> keys_;               // every component key met, elements' and stored clashes'
  std::vector<int> linkageCount_;        // by component: elements of its model with its linkage
  std::vector<Element> elements_;
  std::vector<FoundPair> pairs_;
  KeyIndex<int64_t> componentIds_;                   // pdtable_134's unique_comp_id
  std::vector<Component> components_;                // by the number of its id
  std::vector<std::optional<int64_t>> componentId_;  // by component: its stored unique_comp_id
  std::vector<Stored> stored_;
  KeyIndex<int64_t> clashIds_;     // pdtable_132's unique_clash_id
  std::vector<size_t> byId_;       // by the number of a clash id: its stored_ index
  KeyIndex<int64_t> storedPairs_;  // PairOf the stored clashes' components
  std::vector<size_t> byPair_;     // by the number of a pair: its stored_ index
  int64_t maxClashId_ = 0, maxCompId_ = 0, maxSystemNo_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return ps::RunServer(kServer, argc, argv, [](ps::Job& job) {
    const Request r = ReadRequest(job.request, job.env.projectNo);
    ps::Schema schema(job);
    Checker(job, r, schema).Run();
  });
}
