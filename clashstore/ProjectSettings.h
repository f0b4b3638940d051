#pragma once
#include <cstdint>
#include <string>

// The two settings tables of the working database: dgn_settings (working units of the project's
// model seed file) and proj_file_settings (where the PDS project file lies).
namespace qm {

// Each writer empties its table (creating it when missing) and inserts the one row of the current
// project. Raise with their own name in front of the source; a failure after the emptying leaves
// the table empty.
void SaveProjFileSettings2MDB();
void SaveDGNSettings2MDB();

// The values of dgn_settings in the working database. A value read is kept for the current
// project number until the working database is freed or rewritten; a failed read keeps nothing.
// An empty table gives "", -1 and -1; a NULL field "" or 0.
std::string GetMasterUnits();
int32_t GetSubPerMast();
int32_t GetUorPerSub();

// Forgets the kept values (freeing the working database, rewriting dgn_settings).
void ForgetDGNSettings();

}  // namespace qm
