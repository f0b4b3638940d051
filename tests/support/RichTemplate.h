#pragma once
// A company template holding what templates hold beyond cells, made by libxlsxwriter (tests that use
// it link qm_workbook and qm_testworkbook). First sheet "Cover", rows 1 to 8 used: a chart, a comment,
// a conditional format, a data validation, a hyperlink, frozen panes and a formula named in a
// calculation chain. Second sheet "Legend": a picture and sheet protection. A defined name.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>

#include "tests/support/SmallPicture.h"
#include "tests/support/WorkbookPackage.h"

namespace qm::test {

// The constructs of the first sheet: the element of the sheet's XML that holds each.
struct TemplateConstruct {
  const char* what;
  const char* xpath;
};
inline constexpr TemplateConstruct kCoverConstructs[] = {
    {"chart", "/worksheet/drawing"},
    {"comment", "/worksheet/legacyDrawing"},
    {"conditional format", "/worksheet/conditionalFormatting"},
    {"data validation", "/worksheet/dataValidations"},
    {"hyperlink", "/worksheet/hyperlinks"},
    {"frozen panes", "/worksheet/sheetViews/sheetView/pane"},
};

inline void WriteRichTemplate(const std::filesystem::path& file) {
  lxw_workbook* wb = workbook_new(file.c_str());
  ASSERT_NE(wb, nullptr);
  lxw_worksheet* cover = workbook_add_worksheet(wb, "Cover");
  lxw_worksheet* legend = workbook_add_worksheet(wb, "Legend");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* red = workbook_add_format(wb);
  format_set_font_color(red, LXW_COLOR_RED);

  worksheet_write_string(cover, 0, 0, "Brelwick Engineering", bold);
  worksheet_write_string(cover, 1, 0, "Plant:", nullptr);
  worksheet_write_string(cover, 1, 1, "Unit 4", nullptr);
  const char* areas[] = {"North", "South", "East", "West"};
  for (int r = 2; r < 6; ++r) {
    worksheet_write_string(cover, r, 0, areas[r - 2], nullptr);
    worksheet_write_number(cover, r, 1, r * 3, nullptr);
  }
  worksheet_write_formula_num(cover, 6, 1, "=SUM(B3:B6)", nullptr, 42);
  worksheet_write_url(cover, 7, 0, "https://example.com/clash-rules", nullptr);
  worksheet_write_comment(cover, 1, 0, "The plant unit the report covers");
  lxw_conditional_format cf{};
  cf.type = LXW_CONDITIONAL_TYPE_CELL;
  cf.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
  cf.value = 10;
  cf.format = red;
  worksheet_conditional_format_range(cover, 2, 1, 5, 1, &cf);
  const char* choices[] = {"open", "closed", nullptr};
  lxw_data_validation dv{};
  dv.validate = LXW_VALIDATION_TYPE_LIST;
  dv.value_list = const_cast<char**>(choices);
  worksheet_data_validation_range(cover, 2, 2, 5, 2, &dv);
  worksheet_freeze_panes(cover, 1, 0);
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_PIE);
  chart_add_series(chart, "=Cover!$A$3:$A$6", "=Cover!$B$3:$B$6");
  worksheet_insert_chart(cover, 1, 4, chart);

  worksheet_write_string(legend, 0, 0, "Status", bold);
  worksheet_write_string(legend, 1, 0, "Approved", nullptr);
  const std::string png = SmallPng();
  worksheet_insert_image_buffer(legend, 3, 1, reinterpret_cast<const unsigned char*>(png.data()), png.size());
  worksheet_protect(legend, nullptr, nullptr);
  workbook_define_name(wb, "PlantUnit", "=Cover!$B$2");
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  // The calculation chain a spreadsheet application writes beside the formula.
  auto parts = PackageParts(file);
  PutPackagePart(file, "xl/calcChain.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain "
                 "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"B7\" i=\"1\"/></calcChain>");
  std::string types = parts.at("[Content_Types].xml");
  types.insert(types.rfind("</Types>"),
               "<Override PartName=\"/xl/calcChain.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>");
  PutPackagePart(file, "[Content_Types].xml", types);
  std::string rels = parts.at("xl/_rels/workbook.xml.rels");
  rels.insert(rels.rfind("</Relationships>"),
              "<Relationship Id=\"rId99\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
              "Target=\"calcChain.xml\"/>");
  PutPackagePart(file, "xl/_rels/workbook.xml.rels", rels);
}

// The parts a save into the package may change: the first sheet, shared strings, styles, content
// types, the workbook's relationships and part, the calculation chain and the document properties.
inline bool MayChange(const std::string& part) {
  static const char* const parts[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                      "[Content_Types].xml",      "xl/_rels/workbook.xml.rels",
                                      "xl/workbook.xml",          "xl/calcChain.xml",
                                      "docProps/core.xml",        "docProps/app.xml"};
  for (const char* p : parts)
    if (part == p) return true;
  return false;
}

}  // namespace qm::test
