#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writing the review state of the open project back into the clash tables of its PDS schema: a
// RIS dump of the merged tables loaded in "clear" mode under the project and area marker locks,
// with backups, a journal, an immediate restore after a failed load and recovery of an earlier
// interrupted write-back.
namespace qm {

// Named steps of a write-back, announced through StoreStep before they run.
inline constexpr const char* kSaveStepRecover = "SaveClashes2PDS:Recover";
inline constexpr const char* kSaveStepCheckLocks = "SaveClashes2PDS:CheckLocks";
inline constexpr const char* kSaveStepTakeLocks = "SaveClashes2PDS:TakeLocks";
inline constexpr const char* kSaveStepTempDatabase = "SaveClashes2PDS:TempDatabase";
inline constexpr const char* kSaveStepBackupDump = "SaveClashes2PDS:BackupDump";
inline constexpr const char* kSaveStepImport = "SaveClashes2PDS:Import";
inline constexpr const char* kSaveStepMerge = "SaveClashes2PDS:Merge";
inline constexpr const char* kSaveStepBackupDatabase = "SaveClashes2PDS:BackupDatabase";
inline constexpr const char* kSaveStepLoadDump = "SaveClashes2PDS:LoadDump";
inline constexpr const char* kSaveStepLoad = "SaveClashes2PDS:Load";
inline constexpr const char* kSaveStepValidate = "SaveClashes2PDS:Validate";
inline constexpr const char* kSaveStepClean = "SaveClashes2PDS:Clean";
inline constexpr const char* kSaveStepCleanUp = "SaveClashes2PDS:CleanUp";

// Permission 3: write changes back to PDS.
inline constexpr int32_t kSaveToPDSPermission = 3;

// What the write-back does on the working database itself: copy the grid's review columns into
// base_clash_table, and save the working database as a file (the backup database).
struct WorkingDBSaveSteps {
  std::function<void()> saveClashTable;
  std::function<void(const std::string& file)> saveToFile;
};

// The write-back with the working database's own steps given. Errors leave after the clean-up with
// "SaveClashes2PDS" in front of their source. Returns the clash ids of the local reviews that the
// merge rules left unwritten: then the last status line and a box (style 48) say how many and why
// instead of "Changes written successfully", and the caller keeps the project marked modified.
std::vector<int32_t> WriteReviews2PDS(const WorkingDBSaveSteps& working);

// The write-back of the open project: WriteReviews2PDS with SaveClashTable and SaveClashes2File.
std::vector<int32_t> SaveClashes2PDS();

}  // namespace qm
