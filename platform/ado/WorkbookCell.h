#pragma once
#include "platform/ado/Variant.h"
#include "platform/workbook/Workbook.h"

namespace qm::ado {

// A field's value as a workbook cell, as a spreadsheet takes it from a recordset: numbers and
// booleans as themselves, dates as numbers in "m/d/yyyy" ("m/d/yyyy h:mm" with a time of day),
// texts as texts; Null, Empty and "" leave the cell empty. The date styles are added to `book`.
workbook::Cell WorkbookCellOf(const Variant& v, workbook::Workbook& book);

}  // namespace qm::ado
