/*
 * Answers the main window's grid queries with SQL on the working database by filling the function
 * slots of gGridStore. The filtered counts read the filter of the open clash recordset at each
 * call, so they follow the grid's current filter, and without an open recordset they count
 * everything. The slots stay replaced after the call.
 */
#pragma once
// The clash store's grid queries as the main window calls them, answered from the table "clashes" of
// the working database alone (a generated table stands for the clash store's working table).
#include <memory>
#include <string>

#include "clashstore/OpenProject.h"
#include "clashstore/modDBBase.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "workspace/frmQuellmgr.h"

namespace qm::test {

inline int32_t WorkingCount(const std::string& sql) {
  return static_cast<int32_t>(WorkingMDBConn()->Execute(sql)->Value(size_t{0}).ToDouble());
}

inline void AnswerGridQueriesFromTheWorkingTable() {
  gGridStore.GetClashes = [] {
    auto rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", WorkingMDBConn(), ado::adOpenKeyset, ado::adLockOptimistic);
    return rs;
  };
  gGridStore.GetGridFilter = [] {
    return ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen ? ClashRecordset()->FilterSql()
                                                                             : std::string();
  };
  // The filter is put in parentheses so that an OR inside it cannot widen the extra condition:
  // filter "a = 1 OR b = 2" gives " WHERE LCASE(status) = 'approved' AND (a = 1 OR b = 2)".
  auto where = [](const std::string& extra) {
    const std::string f = gGridStore.GetGridFilter();
    const std::string w = f.empty() ? extra : (extra.empty() ? "(" + f + ")" : extra + " AND (" + f + ")");
    return w.empty() ? std::string() : " WHERE " + w;
  };
  gGridStore.GetTotalClashCount = [] { return WorkingCount("SELECT COUNT(*) FROM clashes"); };
  gGridStore.GetTotalApprovedClashCount = [] {
    return WorkingCount("SELECT COUNT(*) FROM clashes WHERE LCASE(status) = 'approved'");
  };
  // Captures where by copy, because the slot outlives this function.
  gGridStore.GetClashCount = [where] { return WorkingCount("SELECT COUNT(*) FROM clashes" + where("")); };
  gGridStore.GetApprovedClashCount = [where] {
    return WorkingCount("SELECT COUNT(*) FROM clashes" + where("LCASE(status) = 'approved'"));
  };
}

}  // namespace qm::test
