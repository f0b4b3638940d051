/*
 * Reads a project's clash discipline number from its schema and clears the lock of single areas.
 * GetClashDisciplineNo keeps its last answer in two file-level variables, which
 * ResetClashDisciplineCache empties. AreaUnlockA does not touch them: it hands its statement to
 * WriteProjectLock, which checks the project and writes.
 */
#include "pds/PDSModelModule.h"

#include "database/DB_BASE.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjectDb.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The one project asked last; an empty project means nothing is kept.
std::string gDisciplineProject;
int32_t gDisciplineNo = 0;

}  // namespace

int32_t GetClashDisciplineNo(const std::string& project, bool reload) {
  try {
    if (TrimSpaces(project).empty()) throw OwnError("", "Project number not defined");
    // The comparison is exact: "ab1" asked after "AB1" queries again and replaces the kept answer.
    if (!gDisciplineProject.empty() && project == gDisciplineProject && !reload) return gDisciplineNo;
    gDisciplineProject = project;
    // Stays -1 when the query gives no row. That counts as an answer and is kept like a number
    // found, unlike a failure.
    gDisciplineNo = -1;
    ado::RecordsetPtr rs = pds::ProjectDbRead(GetProjectSchemaName(project),
                                              "SELECT rdb_file_spec FROM pdtable_102 WHERE (type_of_rdb_data = 451);");
    if (!rs->Eof()) {
      ado::Variant v = rs->Value("rdb_file_spec");
      if (v.IsNull()) {
        gDisciplineNo = 0;
      } else if (v.IsNumeric()) {
        gDisciplineNo = CLng(v.ToDouble());
      } else {
        gDisciplineNo = CLng(std::string_view(v.ToText()));
      }
    }
    return gDisciplineNo;
  } catch (...) {
    // A failure is not kept: the next call asks again.
    gDisciplineProject.clear();
    gDisciplineNo = -1;
    throw CurrentError().Rethrown("GetClashDisciplineNo");
  }
}

void AreaUnlockA(const std::string& project, int32_t areaIndex) {
  WriteProjectLock("AreaUnlockA", project, [&] {
    return "UPDATE pdtable_112 SET area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 "
           "WHERE (area_index_no = " +
           std::to_string(areaIndex) + ");";
  });
}

void ResetClashDisciplineCache() {
  gDisciplineProject.clear();
  gDisciplineNo = 0;
}

}  // namespace qm
