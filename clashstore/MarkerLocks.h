#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The PDS marker locks around the clash store's work on a project schema: the project marker
// (pdtable_102, row 99) and the interference-area markers (pdtable_112, interference_mode 1).
// The caller's prompt table decides what the user is asked when a marker is locked. The program's
// own locks ("QM_" + user name) are tracked one by one, and a release clears only the program's
// own: a lock that another user set meanwhile stays.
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

// The own owner text as the lock operations store it: "QM_" + the Windows user name, cut to 10
// characters.
std::string GetOwnLockOwnerText();

class CMarkerLocks {
 public:
  explicit CMarkerLocks(std::string project);
  // Releases what is still held; errors are ignored.
  ~CMarkerLocks();
  CMarkerLocks(const CMarkerLocks&) = delete;
  CMarkerLocks& operator=(const CMarkerLocks&) = delete;

  // Checks the project marker, then the area markers, each with its status line, and carries out
  // the answer to the table's prompt. Returns whether the own locks are to be taken: false once an
  // answer went on without unlocking. Refusals raise own error 1.
  bool Check(const MarkerLockTable& table);
  // True when an answer of the last check went on past a lock without unlocking it.
  bool WentOnWithoutUnlocking() const { return wentOn_; }

  // The project lock, then the area locks, in the own name; each counts as held once written.
  void Take();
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
};

}  // namespace qm
