#include "standins/pds/project/ClashRows.h"

namespace qm::pdsproject {
namespace {

Cell Text(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return std::string_view(*s);
}

}  // namespace

ClashRowWriter::ClashRowWriter(sqlite3* db)
    : checks_(db, Table("pdtable_131")),
      clashes_(db, Table("pdtable_132")),
      records_(db, Table("pdtable_133")),
      components_(db, Table("pdtable_134")),
      reviews_(db, Table("pdtable_135")) {}

void ClashRowWriter::Write(const CheckRow& r) {
  checks_.Insert({int64_t{r.disciplineIndxNo}, int64_t{r.areaIndexNo}, r.completionDate});
}

void ClashRowWriter::Write(const ClashRow& r) {
  clashes_.Insert({r.uniqueClashId, int64_t{r.ifApprovalStatus}, int64_t{r.recentClashType}, r.compAUniqueId,
                   r.compBUniqueId, r.modelIndexNoA, r.modelIndexNoB, int64_t{r.disciplineIndexA},
                   int64_t{r.disciplineIndexB}, int64_t{r.actionDiscipline}, int64_t{r.areaIndexNo},
                   int64_t{r.areaIndexNoB}, r.recentReviewDate});
}

void ClashRowWriter::Write(const ClashRecordRow& r) {
  const Range& a = r.compA;
  const Range& b = r.compB;
  records_.Insert({r.systemUniqueNo, r.uniqueClashId, int64_t{r.uniqueSequenceNo}, int64_t{a[0]}, int64_t{a[1]},
                   int64_t{a[2]}, int64_t{a[3]}, int64_t{a[4]}, int64_t{a[5]}, int64_t{b[0]}, int64_t{b[1]},
                   int64_t{b[2]}, int64_t{b[3]}, int64_t{b[4]}, int64_t{b[5]}});
}

void ClashRowWriter::Write(const ComponentRow& r) {
  components_.Insert({r.uniqueCompId, int64_t{r.compTableNumber}, r.compRowNumber, r.modelIndexNo,
                      Text(r.primaryDescript), Text(r.secondaryDescript)});
}

void ClashRowWriter::Write(const ReviewRow& r) {
  reviews_.Insert({r.systemUniqueNo, r.uniqueClashId, r.reviewDate, int64_t{r.reviewUserNo}, int64_t{r.responsibUserNo},
                   int64_t{r.action}, Text(r.reviewComment), int64_t{r.approvalMethod}});
}

std::vector<int64_t> LinkageNumbers(int table, int64_t row, int partition) {
  if (table >= 3 && table <= 8) {
    if (row == 0) return {};
    // A negative row number is read as unsigned 32-bit.
    int64_t r = row < 0 ? row + 4294967296LL : row;
    return {0, table, r - 524288LL * partition, int64_t{partition} * 8};
  }
  if (table == 21) return {-32768, table, row, 0};
  if (table == 22) return {0, table, row, 0};
  if (table == 36 || table == 91 || table == 92) return {4171, table, row, 0};
  return {};
}

}  // namespace qm::pdsproject
