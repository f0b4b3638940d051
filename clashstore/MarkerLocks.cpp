/*
 * Checks, takes, verifies and releases the locks that PDS keeps as rows of pdtable_102 (project)
 * and pdtable_112 (interference areas). Check asks the user about existing locks and records the
 * owners whose locks may be overwritten; Take relies on those lists, so it follows Check.
 * TakeMarker runs a conditional UPDATE and goes by what ReadMarker finds afterwards. The two
 * Marker constants hold table and column names, so one set of helpers serves both kinds. Held
 * flags are kept per marker, and Release clears only rows with the run's own owner text, so it can
 * run again after a failure or from the destructor.
 */
#include "clashstore/MarkerLocks.h"

#include <functional>
#include <optional>
#include <utility>

#include "clashstore/WorkingDB.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Date.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {
namespace {

constexpr int32_t kUnlockMarkersPermission = 10;

// The permission check fails closed: an error counts as not granted.
bool MayUnlockMarkers() {
  try {
    return IsPermissionGranted(kUnlockMarkersPermission);
  } catch (...) {
    return false;
  }
}

// Asks the rule's prompt for a locked marker and returns the action of the answer; refusals raise.
MarkerAction Ask(const MarkerRule& rule, const MarkerLockTable& table, const std::string& owner,
                 const std::string& date) {
  const MarkerPrompt& prompt = MayUnlockMarkers() ? rule.granted : rule.denied;
  // Nothing is shown to this user: the refusal template gets just owner and date, so it may use
  // %0% and %1% but not %2%.
  if (prompt.text.empty()) throw OwnError("", rule.refusalWithoutPrompt, {owner, date});
  std::string msg = prompt.text;
  for (const std::string& arg : {owner, date, std::string("\r\n")}) msg += std::string(kMessageSeparator) + arg;
  for (const std::string& arg : table.moreArgs) msg += std::string(kMessageSeparator) + arg;
  const int32_t answer = ShowMessage(msg, prompt.style);
  auto it = prompt.answers.find(answer);
  const MarkerAction action = it == prompt.answers.end() ? MarkerAction::Refuse : it->second;
  if (action == MarkerAction::Refuse) throw OwnError("", rule.refusal);
  return action;
}

using LockTest = bool (*)(const std::string& project, std::string& owner, std::string& lockDate);

// A status line when the marker is locked once the own lock was released: someone else's lock.
void ReportKept(LockTest isLocked, const std::string& project, std::string_view text) {
  // The own lock is already released here, so an error of this report must not turn a successful
  // release into a failed one.
  try {
    std::string owner, date;
    if (isLocked(project, owner, date)) WriteStatus(MessageTemplate(text, {owner, date}));
  } catch (...) {}
}

}  // namespace

MarkerLockTable WriteLockTable() {
  auto rule = [](const std::string& subject, const std::string& refusal) {
    // `denied` is left with an empty text, which makes Ask raise refusalWithoutPrompt for users
    // without the permission.
    MarkerRule r;
    r.granted.text =
        subject + " locked by '%0%' since %1%.%2%Overwriting lock may cause data loss. Do you wish to continue?";
    r.granted.style = 276;  // Yes and No, critical icon, No as default
    r.granted.answers = {{6, MarkerAction::Overwrite}, {7, MarkerAction::Refuse}};
    r.refusal = refusal;
    r.refusalWithoutPrompt = subject + " locked by '%0%' since %1%";
    return r;
  };
  MarkerLockTable table;
  table.project = rule("Project marker file is", "Project marker file is locked");
  table.areas = rule("Some of area marker files are", "Some of area marker files are locked");
  return table;
}

CMarkerLocks::CMarkerLocks(std::string project, RunOwner owner)
    : project_(std::move(project)), owner_(std::move(owner)) {}

CMarkerLocks::~CMarkerLocks() { ReleaseQuietly(); }

namespace {

// The lock columns of one kind of marker.
struct Marker {
  const char* table;
  // TakeStatement also uses this with `held.` put in front, so it must be one comparison that
  // begins with a bare column name; a second term would stay unqualified.
  const char* rows;  // the condition of its rows
  const char* owner;
  const char* status;
  const char* date;
  const char* nullDate;  // the date text of a NULL date
  const char* lockedText;
  const char* lostText;
  const char* operation;
};

const Marker kProjectMarker = {"pdtable_102",
                               "type_of_rdb_data = 99",
                               "lock_owner",
                               "lock_status",
                               "lock_date",
                               "",
                               "Project marker file is locked by '%0%' since %1%",
                               "Project marker file is no longer locked by '%0%'",
                               "ProjectLockA"};
const Marker kAreaMarkers = {"pdtable_112",
                             "interference_mode = 1",
                             "area_lock_owner",
                             "area_lock_status",
                             "area_lock_date",
                             "UNKNOWN",
                             "Some of area marker files are locked by '%0%' since %1%",
                             "Some of area marker files are no longer locked by '%0%'",
                             "IntAreaLock"};

// How often a take is tried again when the marker it found held was freed meanwhile.
constexpr int kTakeAttempts = 3;

std::optional<std::string> Text(const ado::Variant& v) {
  if (v.IsNull()) return std::nullopt;
  return v.ToText();
}

// The owners of the marker's locked rows (none: NULL).
std::vector<std::optional<std::string>> LockedOwners(const std::string& schema, const Marker& m) {
  std::vector<std::optional<std::string>> owners;
  auto rs = PDSDBRead(schema, std::string("SELECT ") + m.owner + " FROM " + m.table + " WHERE(" + m.rows + " AND " +
                                  m.status + " = 1);");
  for (; !rs->Eof(); rs->MoveNext()) owners.push_back(Text(rs->Value(size_t{0})));
  rs->Close();
  return owners;
}

// True for an owner the own run or the check accepted; SQL form on `column` below.
std::string Acceptable(const std::string& column, const std::string& own,
                       const std::vector<std::optional<std::string>>& accepted, bool& acceptsNull) {
  // The own text comes first, so the bracket is never empty. A NULL owner cannot be matched with
  // `=`, so it is reported through acceptsNull and handled by the caller.
  std::string terms = column + " = " + SQLString(own);
  acceptsNull = false;
  for (const auto& a : accepted) {
    if (a) terms += " OR " + column + " = " + SQLString(*a);
    else acceptsNull = true;
  }
  return "(" + terms + ")";
}

// The statement that takes the marker's rows in one step: all of them, and only when none is
// locked by an owner that is not acceptable.
std::string TakeStatement(const Marker& m, const std::string& own,
                          const std::vector<std::optional<std::string>>& accepted) {
  bool acceptsNull = false;
  const std::string held = std::string("held.") + m.owner;
  const std::string ok = Acceptable(held, own, accepted, acceptsNull);
  // In SQL a comparison with NULL is neither true nor false, and NOT leaves it so. A locked row
  // with a NULL owner therefore needs its own test: it is foreign by default and acceptable when
  // acceptsNull is set.
  const std::string foreign =
      acceptsNull ? "(NOT " + held + " IS NULL AND NOT " + ok + ")" : "(" + held + " IS NULL OR NOT " + ok + ")";
  // With own 'A' and accepted 'B', a row locked by 'C' makes the inner SELECT find a row, and the
  // UPDATE changes nothing. If the rows are free or locked by 'A' or 'B', each of them gets owner
  // 'A', status 1 and the current time stamp. Test and write are one statement, so the answer
  // cannot go stale between two separate calls.
  return std::string("UPDATE ") + m.table + " SET " + m.owner + " = " + SQLString(own) + ", " + m.status + " = 1, " +
         m.date + " = " + std::to_string(Date2TimeStamp(Now())) + " WHERE(" + m.rows +
         " AND NOT EXISTS(SELECT 1 FROM " + m.table + " AS held WHERE(held." + m.rows + " AND held." + m.status +
         " = 1 AND " + foreign + ")));";
}

// How the marker's rows stand for `own`.
struct MarkerState {
  // Cleared by the first row that is free or locked by someone else; with no rows at all it stays
  // true.
  bool own = true;                          // every row carries the own lock
  std::optional<std::string> foreignOwner;  // set when a row is locked by another owner
  std::string foreignDate;
};

MarkerState ReadMarker(const std::string& schema, const Marker& m, const std::string& own) {
  MarkerState state;
  auto rs = PDSDBRead(schema, std::string("SELECT ") + m.owner + ", " + m.status + ", " + m.date + " FROM " + m.table +
                                  " WHERE(" + m.rows + ");");
  for (; !rs->Eof(); rs->MoveNext()) {
    const std::optional<std::string> owner = Text(rs->Value(size_t{0}));
    const ado::Variant status = rs->Value(size_t{1});
    const bool locked = !status.IsNull() && status.ToLong() == 1;
    if (locked && owner == own) continue;
    state.own = false;
    // Only the first foreign lock is kept for the message. A free row clears `own` without setting
    // foreignOwner, which is how TakeMarker tells a missing lock from a foreign one.
    if (locked && !state.foreignOwner) {
      state.foreignOwner = owner.value_or("UNKNOWN");
      const ado::Variant date = rs->Value(size_t{2});
      state.foreignDate = date.IsNull() ? m.nullDate : GeneralDate(TimeStamp2Date(static_cast<int32_t>(date.ToLong())));
    }
  }
  rs->Close();
  return state;
}

// Needs a state whose foreignOwner is set; the callers test it first.
Error LockedBy(const Marker& m, const MarkerState& state) {
  return OwnError("", m.lockedText, {*state.foreignOwner, state.foreignDate});
}

// Takes the marker for `own`, reads it back, and refuses a lock of another owner.
void TakeMarker(const std::string& project, const Marker& m, const std::string& own,
                const std::vector<std::optional<std::string>>& accepted) {
  MarkerState state;
  // An UPDATE blocked by a lock that vanished before the read leaves neither an own nor a foreign
  // lock; only that case goes round again, up to three attempts in all. A foreign lock that still
  // stands raises at once.
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    // The statement is built inside the callback, so its time stamp is taken when WriteProjectLock
    // asks for it.
    WriteProjectLock(m.operation, project, [&] { return TakeStatement(m, own, accepted); });
    state = ReadMarker(GetProjectSchemaName(project), m, own);
    if (state.own) return;
    if (state.foreignOwner) throw LockedBy(m, state);
  }
  throw OwnError("", m.lostText, {own});
}

}  // namespace

bool CMarkerLocks::Check(const MarkerLockTable& table) {
  bool takeOwnLocks = true;
  // Results of an earlier check must not carry over, since Take overwrites the locks of the owners
  // in these lists.
  wentOn_ = false;
  acceptedProject_.clear();
  acceptedAreas_.clear();
  const std::string schema = GetProjectSchemaName(project_);
  // Refuse does not arrive here, because Ask raises for it. Unlock adds no accepted owner: if
  // someone else locks the marker again before Take, Take refuses.
  auto carryOut = [&](MarkerAction action, const std::function<void()>& unlock, const std::function<void()>& accept) {
    if (action == MarkerAction::Unlock) {
      unlock();
    } else if (action == MarkerAction::Overwrite) {
      accept();
    } else if (action == MarkerAction::GoOn) {
      // Stays false for the rest of the check: going on past the project marker and then unlocking
      // the areas still means that no own locks are taken.
      takeOwnLocks = false;
      wentOn_ = true;
    }
  };
  std::string owner, date;
  WriteStatus("Checking if project marker file is locked ...");
  auto takenOver = [&] { return !takeOverOwner_.empty() && owner == takeOverOwner_; };
  // Added to both lists without looking at the markers, so Take can overwrite the old owner's rows
  // although no prompt was answered.
  if (!takeOverOwner_.empty()) acceptedProject_.push_back(takeOverOwner_), acceptedAreas_.push_back(takeOverOwner_);
  // The lock test must stand first, as it fills `owner`, which takenOver reads by reference.
  if (IsProjectLocked(project_, owner, date) && !takenOver())
    carryOut(
        Ask(table.project, table, owner, date), [this] { ProjectUnlockA(project_); },
        [&] {
          // The owner shown; "UNKNOWN" stands for a NULL owner as well.
          acceptedProject_.push_back(owner);
          if (owner == "UNKNOWN") acceptedProject_.push_back(std::nullopt);
        });
  WriteStatus("Checking if interference area marker files are locked ...");
  if (IsIntAreaLocked(project_, owner, date) && !takenOver())
    carryOut(
        Ask(table.areas, table, owner, date), [this] { IntAreaUnlock(project_); },
        [&] {
          // The prompt names one owner, but the rows may belong to several; an owner left out here
          // would count as foreign in TakeStatement and block the whole UPDATE.
          for (auto& o : LockedOwners(schema, kAreaMarkers)) acceptedAreas_.push_back(std::move(o));
        });
  return takeOwnLocks;
}

void CMarkerLocks::Take() {
  // Counted as held before the write: a release clears only the run's own lock.
  projectHeld_ = true;
  TakeMarker(project_, kProjectMarker, owner_.lockOwner, acceptedProject_);
  areasHeld_ = true;
  TakeMarker(project_, kAreaMarkers, owner_.lockOwner, acceptedAreas_);
}

void CMarkerLocks::Verify() {
  const std::string schema = GetProjectSchemaName(project_);
  for (const Marker* m : {&kProjectMarker, &kAreaMarkers}) {
    const MarkerState state = ReadMarker(schema, *m, owner_.lockOwner);
    if (state.own) continue;
    if (state.foreignOwner) throw LockedBy(*m, state);
    // A free row is an error as well: the own lock no longer stands, and the text names the run's
    // own owner.
    throw OwnError("", m->lostText, {owner_.lockOwner});
  }
}

void CMarkerLocks::Release() {
  const std::string schema = GetProjectSchemaName(project_);
  const std::string owner = SQLString(owner_.lockOwner);
  std::optional<Error> failure;
  // Each marker is released on its own, so a failure on the project marker does not keep the areas
  // from being freed.
  auto release = [&](bool& held, const std::string& sql, LockTest isLocked, std::string_view keptText,
                     std::string_view source) {
    if (!held) return;
    try {
      PDSDBWrite(schema, sql);
      // Cleared after the write and before the report: a failed write keeps the marker held for
      // another try.
      held = false;
      ReportKept(isLocked, project_, keptText);
    } catch (...) {
      if (!failure) failure = CurrentError().Rethrown(source);
    }
  };
  release(projectHeld_,
          "UPDATE pdtable_102 SET lock_owner = NULL, lock_date = 0, lock_status = 0 "
          "WHERE(type_of_rdb_data = 99 AND lock_owner = " +
              owner + ");",
          IsProjectLocked, "Project marker file stays locked by '%0%' since %1%", "ReleaseProjectLock");
  release(areasHeld_,
          "UPDATE pdtable_112 SET area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 "
          "WHERE(interference_mode = 1 AND area_lock_owner = " +
              owner + ");",
          IsIntAreaLocked, "Some of area marker files stay locked by '%0%' since %1%", "ReleaseAreaLocks");
  if (failure) throw *failure;
}

// The catch is needed for noexcept: an error leaving this function, which the destructor also
// calls, would end the program.
void CMarkerLocks::ReleaseQuietly() noexcept {
  try {
    Release();
  } catch (...) {}
}

}  // namespace qm
