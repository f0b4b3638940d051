#pragma once
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "standins/pds/project/PdsTables.h"

// The one writer of clash rows into a PDS project schema (pdtable_131 to pdtable_135), used by the
// demo project generator and by the interference-checker stand-in. Texts are UTF-8; an empty
// optional is NULL. The caller owns the transaction.
namespace qm::pdsproject {

// pdtable_131: one interference check of an area.
struct CheckRow {
  int disciplineIndxNo = 0;
  int areaIndexNo = 0;
  int64_t completionDate = 0;  // PDS time stamp (seconds since 1970-01-01 UTC)
};

// pdtable_132: a clash.
struct ClashRow {
  int64_t uniqueClashId = 0;
  int ifApprovalStatus = 1;  // 1 not approved, 2 approved, 99 gone
  int recentClashType = 0;
  int64_t compAUniqueId = 0, compBUniqueId = 0;
  int64_t modelIndexNoA = 0, modelIndexNoB = 0;
  int disciplineIndexA = 0, disciplineIndexB = 0;
  int actionDiscipline = 0;
  int areaIndexNo = 0, areaIndexNoB = 0;
  int64_t recentReviewDate = 0;
};

// Ranges in units of resolution: xlo ylo zlo xhi yhi zhi.
using Range = std::array<int32_t, 6>;

// pdtable_133: one record of a clash (its components' ranges when the check found it).
struct ClashRecordRow {
  int64_t systemUniqueNo = 0;
  int64_t uniqueClashId = 0;
  int uniqueSequenceNo = 0;
  Range compA{}, compB{};
};

// pdtable_134: a component of a clash.
struct ComponentRow {
  int64_t uniqueCompId = 0;
  int compTableNumber = 0;
  int64_t compRowNumber = 0;
  int64_t modelIndexNo = 0;
  std::optional<std::string> primaryDescript, secondaryDescript;
};

// pdtable_135: a review of a clash.
struct ReviewRow {
  int64_t systemUniqueNo = 0;
  int64_t uniqueClashId = 0;
  int64_t reviewDate = 0;
  int reviewUserNo = 0, responsibUserNo = 0;
  int action = 1;  // 1 none, 2 approve real clash, 3 approve false clash
  std::optional<std::string> reviewComment;
  int approvalMethod = 1;  // 2 approved, 1 otherwise
};

class ClashRowWriter {
 public:
  explicit ClashRowWriter(sqlite3* db);
  void Write(const CheckRow& row);
  void Write(const ClashRow& row);
  void Write(const ClashRecordRow& row);
  void Write(const ComponentRow& row);
  void Write(const ReviewRow& row);
  // A stored clash's status (pdtable_132 if_approval_status); false when no such clash is stored.
  bool SetStatus(int64_t uniqueClashId, int status);

 private:
  RowInserter checks_, clashes_, records_, components_, reviews_;
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> setStatus_{nullptr, sqlite3_finalize};
};

// The linkage text numbers of a component (piping tables 3 to 8 by partition, 21, 22, 36, 91, 92);
// empty for other tables and for row 0.
std::vector<int64_t> LinkageNumbers(int compTableNumber, int64_t compRowNumber, int partitionNo);

// The inverse: the component table and row number a linkage stands for; nullopt for a linkage that
// LinkageNumbers never gives.
struct ComponentRef {
  int compTableNumber = 0;
  int64_t compRowNumber = 0;
  friend bool operator==(const ComponentRef&, const ComponentRef&) = default;
};
std::optional<ComponentRef> ComponentOfLinkage(const std::vector<int64_t>& linkage);

}  // namespace qm::pdsproject
