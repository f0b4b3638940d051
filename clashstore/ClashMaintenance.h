#pragma once
#include <cstdint>

// Two administrative commands on the clash tables of the current project's PDS schema, started from
// the Tools menu of the batch-check window: reducing pdtable_133 and pdtable_135 to the newest row
// of each clash, and deleting every row of pdtable_131 to pdtable_136. Both run under the project
// and area marker locks of a write to PDS, report through the status sink and show their failures
// in a box; nothing raises to the caller.
namespace qm {

// Named steps, announced through StoreStep (clashstore/StoreSteps.h) before they run.
inline constexpr const char* kCleanStepRecover = "CleanClashHistory:Recover";
inline constexpr const char* kCleanStepCheckLocks = "CleanClashHistory:CheckLocks";
inline constexpr const char* kCleanStepTakeLocks = "CleanClashHistory:TakeLocks";
inline constexpr const char* kCleanStepHistoryDatabase = "CleanClashHistory:HistoryDatabase";
inline constexpr const char* kCleanStepDeleteHistory = "CleanClashHistory:DeleteHistory";
inline constexpr const char* kCleanStepBackupDump = "CleanClashHistory:BackupDump";
inline constexpr const char* kCleanStepLoadDump = "CleanClashHistory:LoadDump";
inline constexpr const char* kCleanStepLoad = "CleanClashHistory:Load";
inline constexpr const char* kCleanStepValidate = "CleanClashHistory:Validate";
inline constexpr const char* kCleanStepClean = "CleanClashHistory:Clean";
inline constexpr const char* kCleanStepEnd = "CleanClashHistory:End";

inline constexpr const char* kDeleteStepRecover = "DeleteAllClashes:Recover";
inline constexpr const char* kDeleteStepCheckLocks = "DeleteAllClashes:CheckLocks";
inline constexpr const char* kDeleteStepTakeLocks = "DeleteAllClashes:TakeLocks";
inline constexpr const char* kDeleteStepWrite = "DeleteAllClashes:Write";
inline constexpr const char* kDeleteStepEnd = "DeleteAllClashes:End";

// Permission 5, clean history of all clashes in PDS; permission 6, delete all clashes from PDS.
inline constexpr int32_t kCleanClashHistoryPermission = 5;
inline constexpr int32_t kDeleteAllClashesPermission = 6;

// Keeps, per clash, the pdtable_133 row with the greatest unique_sequence_no (then system_unique_no)
// and the pdtable_135 row with the latest review_date (then system_unique_no). The rows go back
// through a RIS dump loaded in "clear" mode, after a backup dump of both tables under a write-back
// journal; a failed load is undone at once from the backup.
void CleanClashHistory();

// Deletes every row of pdtable_131 to pdtable_136 in one write (one RIS transaction).
void DeleteAllClashes();

}  // namespace qm
