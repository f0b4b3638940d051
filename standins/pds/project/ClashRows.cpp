/*
 * Turns clash structs into rows of five PDS tables and converts between component rows and the
 * four numbers of a linkage. Each Write overload passes its struct's fields, by position and
 * without column names, to the inserter of one table, so the order of the cells matters. SetStatus
 * works on the same connection with a statement of its own. The two linkage functions share no
 * state with the writer and must change together, as one undoes the other.
 */
#include "standins/pds/project/ClashRows.h"

#include <stdexcept>

namespace qm::pdsproject {
namespace {

// An absent optional gives NULL, while a present but empty string remains a text cell.
Cell Text(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return std::string_view(*s);
}

}  // namespace

// The inserters take the parameter db because db_ is declared after them and is not yet set when
// they are built.
ClashRowWriter::ClashRowWriter(sqlite3* db)
    : checks_(db, Table("pdtable_131")),
      clashes_(db, Table("pdtable_132")),
      records_(db, Table("pdtable_133")),
      components_(db, Table("pdtable_134")),
      reviews_(db, Table("pdtable_135")),
      db_(db) {}

void ClashRowWriter::Write(const CheckRow& r) {
  checks_.Insert({int64_t{r.disciplineIndxNo}, int64_t{r.areaIndexNo}, r.completionDate});
}

void ClashRowWriter::Write(const ClashRow& r) {
  clashes_.Insert({r.uniqueClashId, int64_t{r.ifApprovalStatus}, int64_t{r.recentClashType}, r.compAUniqueId,
                   r.compBUniqueId, r.modelIndexNoA, r.modelIndexNoB, int64_t{r.disciplineIndexA},
                   int64_t{r.disciplineIndexB}, int64_t{r.actionDiscipline}, int64_t{r.areaIndexNo},
                   int64_t{r.areaIndexNoB}, r.recentReviewDate});
}

// The two ranges are flattened, all six numbers of component A before those of B, each as xlo ylo
// zlo xhi yhi zhi.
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

// The update is prepared on the first call and kept for later ones, so the writer must be
// destroyed before the connection is closed.
bool ClashRowWriter::SetStatus(int64_t uniqueClashId, int status) {
  if (!setStatus_) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "update pdtable_132 set if_approval_status = ? where unique_clash_id = ?", -1, &st,
                           nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    setStatus_.reset(st);
  }
  sqlite3_stmt* st = setStatus_.get();
  // SQLite refuses new bindings on a statement that has been stepped and not reset.
  sqlite3_reset(st);
  sqlite3_bind_int(st, 1, status);
  sqlite3_bind_int64(st, 2, uniqueClashId);
  if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  // SQLite counts matched rows even if the value stays the same, so setting a status again still
  // gives true.
  return sqlite3_changes(db_) > 0;
}

std::vector<int64_t> LinkageNumbers(int table, int64_t row, int partition) {
  if (table >= 3 && table <= 8) {
    if (row == 0) return {};
    // A negative row number is read as unsigned 32-bit.
    int64_t r = row < 0 ? row + 4294967296LL : row;
    // Table 3, row 1048581, partition 2 gives {0, 3, 5, 16}, since 1048581 - 2 * 524288 = 5.
    return {0, table, r - 524288LL * partition, int64_t{partition} * 8};
  }
  if (table == 21) return {-32768, table, row, 0};
  if (table == 22) return {0, table, row, 0};
  if (table == 36 || table == 91 || table == 92) return {4171, table, row, 0};
  return {};
}

}  // namespace qm::pdsproject

namespace qm::pdsproject {

std::optional<ComponentRef> ComponentOfLinkage(const std::vector<int64_t>& l) {
  if (l.size() != 4 || l[1] < 0 || l[1] > 255) return std::nullopt;
  const int table = static_cast<int>(l[1]);
  if (table >= 3 && table <= 8) {
    if (l[0] != 0 || l[3] % 8 != 0 || l[3] < 0) return std::nullopt;
    const int partition = static_cast<int>(l[3] / 8);
    // For {0, 3, 5, 16} the partition is 16 / 8 = 2 and the row 5 + 1048576 = 1048581.
    int64_t row = l[2] + 524288LL * partition;
    // Rows above the signed 32-bit range were negative rows read as unsigned.
    if (row > 2147483647LL) row -= 4294967296LL;
    if (row == 0) return std::nullopt;
    return ComponentRef{table, row};
  }
  // The first number must be the one LinkageNumbers writes for that table.
  const bool known = (table == 21 && l[0] == -32768) || (table == 22 && l[0] == 0) ||
                     ((table == 36 || table == 91 || table == 92) && l[0] == 4171);
  if (!known || l[3] != 0) return std::nullopt;
  return ComponentRef{table, l[2]};
}

}  // namespace qm::pdsproject
