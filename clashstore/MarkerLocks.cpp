#include "clashstore/MarkerLocks.h"

#include <functional>
#include <optional>
#include <utility>

#include "clashstore/WorkingDB.h"
#include "core/IdentityModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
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
  try {
    std::string owner, date;
    if (isLocked(project, owner, date)) WriteStatus(MessageTemplate(text, {owner, date}));
  } catch (...) {}
}

}  // namespace

MarkerLockTable WriteLockTable() {
  auto rule = [](const std::string& subject, const std::string& refusal) {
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

std::string GetOwnLockOwnerText() { return GetLockOwnerText("QM_" + GetCurrentUserName()); }

CMarkerLocks::CMarkerLocks(std::string project) : project_(std::move(project)) {}

CMarkerLocks::~CMarkerLocks() { ReleaseQuietly(); }

bool CMarkerLocks::Check(const MarkerLockTable& table) {
  bool takeOwnLocks = true;
  wentOn_ = false;
  auto carryOut = [&](MarkerAction action, const std::function<void()>& unlock) {
    if (action == MarkerAction::Unlock) {
      unlock();
    } else if (action == MarkerAction::GoOn) {
      takeOwnLocks = false;
      wentOn_ = true;
    }
  };
  std::string owner, date;
  WriteStatus("Checking if project marker file is locked ...");
  auto takenOver = [&] { return !takeOverOwner_.empty() && owner == takeOverOwner_; };
  if (IsProjectLocked(project_, owner, date) && !takenOver())
    carryOut(Ask(table.project, table, owner, date), [this] { ProjectUnlockA(project_); });
  WriteStatus("Checking if interference area marker files are locked ...");
  if (IsIntAreaLocked(project_, owner, date) && !takenOver())
    carryOut(Ask(table.areas, table, owner, date), [this] { IntAreaUnlock(project_); });
  return takeOwnLocks;
}

void CMarkerLocks::Take() {
  const std::string owner = "QM_" + GetCurrentUserName();
  ProjectLockA(project_, owner);
  projectHeld_ = true;
  IntAreaLock(project_, owner);
  areasHeld_ = true;
}

void CMarkerLocks::Release() {
  const std::string schema = GetProjectSchemaName(project_);
  const std::string owner = SQLString(GetOwnLockOwnerText());
  std::optional<Error> failure;
  auto release = [&](bool& held, const std::string& sql, LockTest isLocked, std::string_view keptText,
                     std::string_view source) {
    if (!held) return;
    try {
      PDSDBWrite(schema, sql);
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

void CMarkerLocks::ReleaseQuietly() noexcept {
  try {
    Release();
  } catch (...) {}
}

}  // namespace qm
