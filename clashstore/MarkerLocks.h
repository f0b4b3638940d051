#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clashstore/RunOwner.h"

// The PDS marker locks around the clash store's work on a project schema: the project marker
// (pdtable_102, row 99) and the interference-area markers (pdtable_112, interference_mode 1).
// The caller's prompt table decides what the user is asked when a marker is locked. The own locks
// belong to one run (its RunOwner's owner text) and are tracked one by one: a marker is taken only
// where it is free, the run's own or accepted at the check, and a release clears only the run's
// own, so a lock that another run set meanwhile stays.
namespace qm {

// What an answer at a marker prompt does.
enum class MarkerAction {
  Unlock,     // clear the marker now, whoever holds it; the own locks follow
  Overwrite,  // go on; the own locks overwrite the marker
  GoOn,       // go on without unlocking, and take no own locks
  Refuse,     // fail with the rule's refusal text
};

// The prompt of one marker in one permission case. The template's arguments: %0% the lock owner,
// %1% the lock date text, %2% CR LF, then the table's further arguments.
struct MarkerPrompt {
  std::string text;  // empty: no prompt; the marker refuses with refusalWithoutPrompt
  int32_t style = 0;
  std::map<int32_t, MarkerAction> answers;  // an answer not listed refuses
};

struct MarkerRule {
  MarkerPrompt granted;              // with permission 10, unlock project and area marker files
  MarkerPrompt denied;               // without it
  std::string refusal;               // plain text after an answer that refuses
  std::string refusalWithoutPrompt;  // template (%0% owner, %1% date) when there is no prompt
};

struct MarkerLockTable {
  MarkerRule project;
  MarkerRule areas;
  std::vector<std::string> moreArgs;  // %3% onwards
};

// The prompts of writing to the PDS clash tables: with permission 10 a warning (Yes overwrites the
// lock, No refuses), without it a refusal naming owner and date.
MarkerLockTable WriteLockTable();

class CMarkerLocks {
 public:
  explicit CMarkerLocks(std::string project, RunOwner owner = StartRunOwner());
  // Releases what is still held; errors are ignored.
  ~CMarkerLocks();
  CMarkerLocks(const CMarkerLocks&) = delete;
  CMarkerLocks& operator=(const CMarkerLocks&) = delete;

  // The run that owns the locks.
  const RunOwner& Owner() const { return owner_; }

  // Checks the project marker, then the area markers, each with its status line, and carries out
  // the answer to the table's prompt; a lock that an answer overwrites is accepted for Take.
  // Returns whether the own locks are to be taken: false once an answer went on without
  // unlocking. Refusals raise own error 1.
  bool Check(const MarkerLockTable& table);
  // A marker that carries this owner text is taken over without a prompt by later checks (the
  // own locks of an interrupted run).
  void SetTakeOverOwner(std::string ownerText) { takeOverOwner_ = std::move(ownerText); }
  // Counts both own locks as held, so that Release clears them where they still stand (with an
  // owner of an interrupted run: its locks).
  void AdoptOwnLocks() { projectHeld_ = areasHeld_ = true; }
  // True when an answer of the last check went on past a lock without unlocking it.
  bool WentOnWithoutUnlocking() const { return wentOn_; }

  // The project lock, then the area locks, each in one statement that sets it only where it is
  // free, the run's own or accepted by the last check, then read back. A marker that another
  // owner holds refuses with own error 1 naming owner and date ("... locked by '%0%' since %1%").
  void Take();
  // Both markers still carry the run's own lock (checked again just before a load); else own
  // error 1 naming who holds it.
  void Verify();
  // Clears the held own locks, each with the owner-conditional statement. A marker that is locked
  // after that (another user's lock) stays, with a status line. Raises the first failure after
  // trying both; what could not be released stays held.
  void Release();
  void ReleaseQuietly() noexcept;
  bool Held() const { return projectHeld_ || areasHeld_; }

 private:
  std::string project_;
  bool projectHeld_ = false;
  bool areasHeld_ = false;
  bool wentOn_ = false;
  std::string takeOverOwner_;
  RunOwner owner_;
  // Owners (none: a NULL owner) whose locks the last check accepted to be overwritten.
  std::vector<std::optional<std::string>> acceptedProject_, acceptedAreas_;
};

}  // namespace qm
