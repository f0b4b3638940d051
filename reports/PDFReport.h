#pragma once
#include <cstdint>
#include <string>

#include "platform/ado/Recordset.h"

namespace qm {

// Writes the PDF clash report: one page per clash of `clashes` (sorted by clash_id), each file
// holding one clash, or up to `clashesPerFile` clashes in combined files. Returns the number of
// files written. The recordset is closed and the reference cleared at the end, also on failure.
int16_t CreatePDFReport(const std::string& outputFile, const std::string& title, ado::RecordsetPtr& clashes,
                        int16_t clashesPerFile);

// The footer's maker and the information entries' author, creator and producer.
inline constexpr const char* kReportMaker = "Brelwick";

}  // namespace qm
