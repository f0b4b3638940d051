/*
 * Picks the cell content by the Variant's kind; dates ask the workbook for a style, the others use
 * index 0.
 */
#include "platform/ado/WorkbookCell.h"

#include <cmath>
#include <string>

namespace qm::ado {

workbook::Cell WorkbookCellOf(const Variant& v, workbook::Workbook& book) {
  switch (v.GetKind()) {
    // The comparison yields a bool, so the stored -1 doesn't reach the cell as a number.
    case Variant::Kind::Bool: return workbook::Cell{v.ToLong() != 0, 0, ""};
    case Variant::Kind::Long:
    case Variant::Kind::Double: return workbook::Cell{v.ToDouble(), 0, ""};
    case Variant::Kind::Date: {
      workbook::Style s;
      const double d = v.ToDouble();
      // 45000 shows a date alone, 45000.5 also its time.
      s.numberFormat = d == std::floor(d) ? "m/d/yyyy" : "m/d/yyyy h:mm";
      return workbook::Cell{d, book.StyleIndex(s), ""};
    }
    case Variant::Kind::Text: {
      std::string text = v.ToText();
      return workbook::Cell{text.empty() ? workbook::CellValue{} : workbook::CellValue{std::move(text)}, 0, ""};
    }
    default: return workbook::Cell{};
  }
}

}  // namespace qm::ado
