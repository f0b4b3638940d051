#pragma once
// What the parts of the main window (start-up and commands, the grid, the project session) share.
#include "platform/ado/Recordset.h"

namespace qm::quellmgr_detail {

inline bool IsOpen(const ado::RecordsetPtr& rs) { return rs && rs->State() == ado::adStateOpen; }
inline bool OnRow(const ado::RecordsetPtr& rs) { return IsOpen(rs) && !rs->Bof() && !rs->Eof(); }

}  // namespace qm::quellmgr_detail
