/*
 * Stores the project-file location and the design-file units as one-row tables in the working
 * database, and reads the units back. Each getter keeps its value in process-wide state under the
 * current project number, so the table is queried once per project until ForgetDGNSettings runs.
 * Code that rewrites or replaces the table must call it, as SaveDGNSettings2MDB does.
 */
#include "clashstore/ProjectSettings.h"

#include <optional>
#include <type_traits>

#include "clashstore/TableNames.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "database/DB_BASE.h"
#include "pds/ModelSeedUnits.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

// A value kept for one project number.
template <typename T>
struct Kept {
  std::string project;
  // Unset means not read yet, which differs from a kept "" or -1 that came from an empty table.
  std::optional<T> value;
};

Kept<std::string> gMasterUnits;
Kept<int32_t> gSubPerMast;
Kept<int32_t> gUorPerSub;

void Execute(const std::string& sql) {
  int32_t affected = 0;
  MDBWrite(sql, GetWorkingMDBConn(), affected);
}

// Empties the table, or creates it when the working database has none.
void EmptyOrCreate(const std::string& table, const std::string& createSql) {
  // Emptying first means the caller's single INSERT leaves exactly one row. An existing table
  // keeps its columns, whatever `createSql` says.
  if (IsMDBTableExists(table, "", GetWorkingMDBConn())) Execute("DELETE * FROM [" + table + "];");
  else Execute(createSql);
}

// The first field of "SELECT [column] FROM [dgn_settings];", or `reset` without a row.
template <typename T>
T ReadDGNSetting(Kept<T>& kept, const char* column, const T& reset, const T& forNull, const char* procedure) {
  const std::string project = GetCurrentProjectNo();
  // The number must match too: a value read for project "A" is not returned once "B" is current,
  // but a different database with the same number needs ForgetDGNSettings.
  if (kept.value && kept.project == project) return *kept.value;
  RecordsetPtr rs;
  T value = reset;
  try {
    rs = MDBRead("SELECT [" + std::string(column) + "] FROM [" + GetDGNSettingsTableName() + "];", GetWorkingMDBConn(),
                 ado::adLockOptimistic, false);
    if (!rs->Eof()) {
      ado::Variant v = rs->Value(size_t{0});
      if (v.IsNull() || v.IsEmpty()) value = forNull;
      else if constexpr (std::is_same_v<T, std::string>) value = v.ToText();
      else value = static_cast<T>(v.ToLong());
    }
  } catch (...) {
    // Nothing is kept after a failure, so the next call queries the table again.
    Error e = CurrentError();
    ResetRecordset(rs, false);
    throw e.Rethrown(procedure);
  }
  ResetRecordset(rs, false);
  kept.project = project;
  kept.value = value;
  return value;
}

}  // namespace

void SaveProjFileSettings2MDB() {
  try {
    const std::string table = GetProjFileSettingsTableName();
    EmptyOrCreate(table, "CREATE TABLE [" + table + "] (proj_addr VARCHAR(255), proj_file VARCHAR(255));");
    const ProjFileInfo info = GetProjFileInfo();
    // The INSERT names no columns, so the values must stay in the order of the CREATE TABLE above.
    Execute("INSERT INTO [" + table + "] VALUES (" + SQLString(info.ProjAddr) + ", " + SQLString(info.ProjFile) + ");");
  }
  QM_RETHROW("SaveProjFileSettings2MDB")
}

void SaveDGNSettings2MDB() {
  try {
    const std::string table = GetDGNSettingsTableName();
    // Dropped before the table changes, so a failure further down cannot leave the getters
    // answering with the old units.
    ForgetDGNSettings();
    EmptyOrCreate(table, "CREATE TABLE [" + table +
                             "] (master_units VARCHAR(2), sub_units VARCHAR(2), sub_per_mast INT, uor_per_sub INT);");
    const std::string project = GetCurrentProjectNo();
    const std::string master = GetModelDGNMasterUnits(project);
    const std::string sub = GetModelDGNSubUnits(project);
    const int32_t subPerMast = GetModelDGNSubPerMast(project);
    const int32_t uorPerSub = GetModelDGNUorPerSub(project);
    Execute("INSERT INTO [" + table + "] VALUES (" + SQLString(master) + ", " + SQLString(sub) + ", " +
            std::to_string(subPerMast) + ", " + std::to_string(uorPerSub) + ");");
  }
  QM_RETHROW("SaveDGNSettings2MDB")
}

std::string GetMasterUnits() {
  return ReadDGNSetting<std::string>(gMasterUnits, "master_units", "", "", "GetMasterUnits");
}
// The two fallbacks tell cases apart: -1 means the table has no row, 0 can mean that the field is
// NULL.
int32_t GetSubPerMast() { return ReadDGNSetting<int32_t>(gSubPerMast, "sub_per_mast", -1, 0, "GetSubPerMast"); }
int32_t GetUorPerSub() { return ReadDGNSetting<int32_t>(gUorPerSub, "uor_per_sub", -1, 0, "GetUorPerSub"); }

void ForgetDGNSettings() {
  gMasterUnits = {};
  gSubPerMast = {};
  gUorPerSub = {};
}

}  // namespace qm
