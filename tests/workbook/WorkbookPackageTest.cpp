// Saving into the package a workbook was read from: the changes go in, everything else stays.
#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <sstream>

#include "platform/workbook/WorkbookPackage.h"
#include "platform/workbook/WorkbookReader.h"
#include "tests/support/Raised.h"
#include "tests/support/RichTemplate.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkbookPackage.h"

namespace qm::workbook {
namespace {

std::string Xml(pugi::xml_node n) {
  std::ostringstream s;
  n.print(s, "", pugi::format_raw);
  return s.str();
}

struct Doc {
  explicit Doc(const std::string& text) { EXPECT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)); }
  pugi::xml_node At(const char* xpath) const { return doc.select_node(xpath).node(); }
  pugi::xml_document doc;
};

// The first `n` children of the list in `after` are those of `before`.
void ExpectExtended(const Doc& before, const Doc& after, const char* list) {
  std::vector<std::string> a, b;
  for (auto c : before.At(list).children()) a.push_back(Xml(c));
  for (auto c : after.At(list).children()) b.push_back(Xml(c));
  ASSERT_GE(b.size(), a.size()) << list;
  b.resize(a.size());
  EXPECT_EQ(a, b) << list;
}

const Cell& At(const Sheet& s, int32_t row, int32_t column) {
  static const Cell none;
  const Cell* c = s.Find(row, column);
  if (!c) ADD_FAILURE() << "no cell at " << row << "," << column;
  return c ? *c : none;
}

TEST(WorkbookPackage, ChangedCellsGoIntoThePackageAndEverythingElseStaysAsItWas) {
  const auto dir = test::MakeScratchDir("package");
  const auto templ = dir / "template.xls";
  ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(templ));
  const auto before = test::PackageParts(templ);

  Workbook book;
  const auto opened = ReadWorkbookPackage(templ, book);
  Sheet& cover = *book.sheets.at(0);
  Style head;
  head.bold = true;
  head.fill = 0xFFFF00;
  head.bottom = {1, 0x000000};
  head.numberFormat = "0.0";
  head.horizontal = HorizontalAlign::kCenter;
  const uint32_t h = book.StyleIndex(head);
  cover.Put(8, 0, {std::string("clash_id"), h});
  cover.Put(8, 1, {std::string("North")});  // a text the package holds already
  cover.Put(9, 0, {12.5, h});
  cover.Put(9, 1, {std::string(" padded \x01 ")});
  cover.Put(9, 2, {true});
  cover.Put(10, 0, {13.0, 0, "A10+0.5"});
  cover.Put(2, 0, {std::string("Nord")});  // a cell of the template changes
  cover.Put(11, 0, {std::string("merged")});
  cover.merged.push_back({11, 0, 11, 2});
  cover.selection = {8, 0, 8, 0};
  EXPECT_EQ(InPlaceBlocker(*opened, book), "");
  const auto saved = dir / "saved.xls";
  SaveIntoPackage(*opened, book, saved);

  // Every part but those a save may change is the template's, byte for byte; nothing is new.
  const auto after = test::PackageParts(saved);
  for (const auto& [name, bytes] : before) {
    if (test::MayChange(name)) continue;
    ASSERT_EQ(after.count(name), 1u) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name;
  }
  for (const auto& [name, bytes] : after) EXPECT_EQ(before.count(name), 1u) << name;
  EXPECT_EQ(after.at("xl/workbook.xml"), before.at("xl/workbook.xml"));  // the active sheet stayed
  // The calculation chain is stale, gone with its relationship and content type.
  EXPECT_EQ(after.count("xl/calcChain.xml"), 0u);
  EXPECT_EQ(after.at("[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);

  // The sheet keeps each construct as it was, and the template's cells their formats.
  const Doc sheetBefore(before.at("xl/worksheets/sheet1.xml")), sheetAfter(after.at("xl/worksheets/sheet1.xml"));
  for (const auto& c : test::kCoverConstructs) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(sheetAfter.At(c.xpath)) << c.xpath;
    EXPECT_EQ(Xml(sheetAfter.At(c.xpath)), Xml(sheetBefore.At(c.xpath)));
  }
  EXPECT_EQ(Xml(sheetAfter.At("//c[@r='A1']")), Xml(sheetBefore.At("//c[@r='A1']")));
  EXPECT_EQ(Xml(sheetAfter.At("//c[@r='B7']")), Xml(sheetBefore.At("//c[@r='B7']")));
  EXPECT_STREQ(sheetAfter.At("/worksheet/dimension").attribute("ref").value(), "A1:C12");
  // Shared strings and styles are extended: what was there stays in its place.
  const Doc sstBefore(before.at("xl/sharedStrings.xml")), sstAfter(after.at("xl/sharedStrings.xml"));
  ExpectExtended(sstBefore, sstAfter, "/sst");
  const Doc stylesBefore(before.at("xl/styles.xml")), stylesAfter(after.at("xl/styles.xml"));
  for (const char* list : {"/styleSheet/fonts", "/styleSheet/fills", "/styleSheet/borders", "/styleSheet/cellXfs"})
    ExpectExtended(stylesBefore, stylesAfter, list);
  EXPECT_EQ(Xml(sheetAfter.At("//c[@r='B9']/v")), Xml(sheetBefore.At("//c[@r='A3']/v")));  // "North" shared again

  // Read back: the new cells with their look, the template's as they were.
  const Workbook back = ReadWorkbook(saved);
  const Sheet& s = *back.sheets.at(0);
  EXPECT_EQ(At(s, 8, 0).value, CellValue(std::string("clash_id")));
  EXPECT_TRUE(back.StyleAt(At(s, 8, 0).style) == head);
  EXPECT_EQ(At(s, 9, 0).value, CellValue(12.5));
  // Blanks kept, a control character in the format's escape (which the test reader undoes).
  EXPECT_EQ(test::ReadPackage(saved).Sheet("Cover").cells.at("B10").text, " padded \x01 ");
  EXPECT_EQ(At(s, 9, 2).value, CellValue(true));
  EXPECT_EQ(At(s, 10, 0).formula, "A10+0.5");
  EXPECT_EQ(At(s, 2, 0).value, CellValue(std::string("Nord")));
  EXPECT_EQ(At(s, 0, 0).value, CellValue(std::string("Brelwick Engineering")));
  EXPECT_TRUE(back.StyleAt(At(s, 0, 0).style).bold);
  EXPECT_EQ(At(s, 6, 1).formula, "SUM(B3:B6)");
  EXPECT_EQ(s.merged, std::vector<Area>{(Area{11, 0, 11, 2})});
  EXPECT_EQ(s.selection, (Area{8, 0, 8, 0}));
  EXPECT_EQ(back.sheets.at(1)->Cells().size(), 2u);
}

TEST(WorkbookPackage, NewPartsSharedFormulasAndChangesThePackageCannotTake) {
  const auto dir = test::MakeScratchDir("package");
  const auto file = dir / "numbers.xls";
  {
    Workbook book;
    auto sheet = std::make_shared<Sheet>("Data");
    sheet->Put(0, 0, {1.0});
    book.sheets = {sheet};
    WriteWorkbook(book, file);
  }
  // A shared formula in B1:B3 as spreadsheet applications write one.
  std::string sheetXml = test::PackageParts(file).at("xl/worksheets/sheet1.xml");
  const size_t from = sheetXml.find("<sheetData"), to = sheetXml.find("</sheetData>") + 12;
  ASSERT_NE(from, std::string::npos);
  sheetXml.replace(from, to - from,
                   "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" "
                   "si=\"0\">A1*2</f><v>2</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f "
                   "t=\"shared\" si=\"0\"/><v>4</v></c></row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" "
                   "si=\"0\"/><v>0</v></c></row></sheetData>");
  test::PutPackagePart(file, "xl/worksheets/sheet1.xml", sheetXml);
  ASSERT_EQ(test::PackageParts(file).count("xl/sharedStrings.xml"), 0u);

  Workbook book;
  auto opened = ReadWorkbookPackage(file, book);
  Sheet& data = *book.sheets.at(0);
  ASSERT_EQ(data.Find(2, 1)->formula, "A3*2");
  data.Put(0, 1, {7.0});  // the cell that holds the shared formula's text
  data.Put(4, 0, {std::string("first text")});
  // Saved over the file it came from.
  SaveIntoPackage(*opened, book, file);
  const auto parts = test::PackageParts(file);
  ASSERT_EQ(parts.count("xl/sharedStrings.xml"), 1u);
  EXPECT_NE(parts.at("[Content_Types].xml").find("/xl/sharedStrings.xml"), std::string::npos);
  EXPECT_NE(parts.at("xl/_rels/workbook.xml.rels").find("sharedStrings"), std::string::npos);
  const Workbook back = ReadWorkbook(file);
  const Sheet& s = *back.sheets.at(0);
  EXPECT_EQ(At(s, 0, 1).value, CellValue(7.0));
  EXPECT_EQ(At(s, 0, 1).formula, "");
  EXPECT_EQ(At(s, 1, 1).formula, "A2*2");
  EXPECT_EQ(At(s, 2, 1).formula, "A3*2");
  EXPECT_EQ(At(s, 4, 0).value, CellValue(std::string("first text")));

  // What the package cannot take in place is named, and nothing is written.
  struct Case {
    const char* what;
    std::function<void(Workbook&)> change;
    const char* named;
  };
  const Case cases[] = {
      {"a column width", [](Workbook& b) { b.sheets[0]->columnWidths[3] = 20; }, "column widths"},
      {"a new sheet", [](Workbook& b) { b.sheets.push_back(std::make_shared<Sheet>("More")); }, "added or deleted"},
      {"a renamed sheet", [](Workbook& b) { b.sheets[0]->name = "Other"; }, "renamed"},
      {"a filter", [](Workbook& b) { b.sheets[0]->autoFilter = Area{0, 0, 2, 1}; }, "filter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workbook changed;
    auto o = ReadWorkbookPackage(file, changed);
    c.change(changed);
    EXPECT_NE(InPlaceBlocker(*o, changed).find(c.named), std::string::npos) << InPlaceBlocker(*o, changed);
    const auto was = test::PackageParts(file);
    Error e = test::Failure([&] { SaveIntoPackage(*o, changed, file); });
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(test::PackageParts(file), was);
  }
}

// Relationships may name parts in another case, absolute or through "..": the save finds the parts
// the reader read, extends them and makes none anew; a part it cannot find stops it.
TEST(WorkbookPackage, PartsAreFoundAsTheReaderFindsThemWithoutRegardToCase) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> targets;  // in the workbook's relationships
  };
  const Case cases[] = {
      {"another case", {{"sharedStrings.xml", "SharedStrings.xml"}, {"styles.xml", "Styles.xml"}}},
      {"absolute",
       {{"sharedStrings.xml", "/XL/sharedstrings.XML"},
        {"styles.xml", "/xl/STYLES.xml"},
        {"worksheets/sheet1.xml", "/xl/Worksheets/Sheet1.xml"}}},
      {"relative with dots", {{"sharedStrings.xml", "worksheets/../SharedStrings.xml"}, {"styles.xml", "./Styles.xml"}}},
  };
  const auto dir = test::MakeScratchDir("package");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir / "template.xls";
    ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(file));
    for (const auto& [from, to] : c.targets)
      ASSERT_NO_FATAL_FAILURE(test::ReplaceInPackagePart(file, "xl/_rels/workbook.xml.rels",
                                                         "Target=\"" + from + "\"", "Target=\"" + to + "\""));
    const auto before = test::PackageParts(file);
    Workbook book;
    const auto opened = ReadWorkbookPackage(file, book);
    const Workbook& asRead = opened->asRead;
    Sheet& cover = *book.sheets.at(0);
    Style big;
    big.fontSize = 20;
    cover.Put(20, 0, {std::string("clash_id"), book.StyleIndex(big)});
    cover.Put(21, 0, {std::string("status")});
    SaveIntoPackage(*opened, book, file);

    // The same parts (the stale calculation chain dropped), strings and styles extended in place.
    const auto after = test::PackageParts(file);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after.count(name), name != "xl/calcChain.xml") << name;
    for (const auto& [name, bytes] : after) EXPECT_EQ(before.count(name), 1u) << name;
    ExpectExtended(Doc(before.at("xl/sharedStrings.xml")), Doc(after.at("xl/sharedStrings.xml")), "/sst");
    for (const char* list : {"/styleSheet/fonts", "/styleSheet/cellXfs"})
      ExpectExtended(Doc(before.at("xl/styles.xml")), Doc(after.at("xl/styles.xml")), list);
    // One relationship each, now naming the part as its entry does (for readers that compare with case).
    const std::string rels = after.at("xl/_rels/workbook.xml.rels");
    for (const char* type : {"/sharedStrings\"", "/styles\""}) {
      size_t count = 0;
      for (size_t at = rels.find(type); at != std::string::npos; at = rels.find(type, at + 1)) ++count;
      EXPECT_EQ(count, 1u) << type;
    }
    for (const char* target : {"Target=\"sharedStrings.xml\"", "Target=\"styles.xml\"", "Target=\"worksheets/sheet1.xml\""})
      EXPECT_NE(rels.find(target), std::string::npos) << target;
    // Every text and format of the template as it was, the new cells with theirs.
    const Workbook back = ReadWorkbook(file);
    for (size_t i = 0; i < asRead.sheets.size(); ++i) {
      for (const auto& [at, cell] : asRead.sheets[i]->Cells()) {
        const Cell& now = At(*back.sheets.at(i), at.first, at.second);
        EXPECT_EQ(now.value, cell.value) << i << ":" << at.first << "," << at.second;
        EXPECT_TRUE(back.StyleAt(now.style) == asRead.StyleAt(cell.style)) << i << ":" << at.first << "," << at.second;
      }
    }
    EXPECT_EQ(At(*back.sheets[0], 20, 0).value, CellValue(std::string("clash_id")));
    EXPECT_EQ(back.StyleAt(At(*back.sheets[0], 20, 0).style).fontSize, 20);
    EXPECT_EQ(At(*back.sheets[0], 21, 0).value, CellValue(std::string("status")));
  }

  // Relationships naming parts the package lacks: the save stops and the file stays as it was.
  for (const char* part : {"sharedStrings.xml", "styles.xml"}) {
    SCOPED_TRACE(part);
    const auto file = dir / "broken.xls";
    ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(file));
    ASSERT_NO_FATAL_FAILURE(test::ReplaceInPackagePart(file, "xl/_rels/workbook.xml.rels",
                                                       "Target=\"" + std::string(part) + "\"", "Target=\"gone.xml\""));
    Workbook book;
    const auto opened = ReadWorkbookPackage(file, book);
    Style bold;
    bold.bold = true;
    book.sheets.at(0)->Put(20, 0, {std::string("clash_id"), book.StyleIndex(bold)});
    const std::string was = test::ReadFile(file);
    Error e = test::Failure([&] { SaveIntoPackage(*opened, book, file); });
    EXPECT_EQ(e.Number(), kErrNotAWorkbook);
    EXPECT_EQ(e.Description(), "'" + file.string() + "' is not an Excel workbook (xl/gone.xml is missing)");
    EXPECT_EQ(test::ReadFile(file), was);
  }
}

// Entries whose names differ only in case break the format's rule, but when a package holds them the
// relationship's own spelling decides: reading and saving take the entry of exactly that name and
// leave the other as it was.
TEST(WorkbookPackage, OfEntriesDifferingOnlyInCaseTheOneNamedExactlyIsReadAndSaved) {
  struct Case {
    const char* what;
    const char* entry;   // in the package already
    const char* named;   // the second entry, which the workbook's relationship names
    std::string from, to;  // what the named entry holds instead of what the first holds
    std::string title;     // A1 and B2 as the named entry gives them
    double b2;
  };
  const Case cases[] = {
      {"worksheets", "xl/worksheets/sheet1.xml", "xl/worksheets/Sheet1.xml", "<v>42</v>", "<v>99</v>", "Plant title", 99},
      {"shared strings", "xl/sharedStrings.xml", "xl/SharedStrings.xml", "Plant title", "Named title", "Named title", 42},
  };
  const auto dir = test::MakeScratchDir("package");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir / "twice.xls";
    {
      Workbook book;
      auto sheet = std::make_shared<Sheet>("Cover");
      sheet->Put(0, 0, {std::string("Plant title")});
      sheet->Put(1, 1, {42.0});
      book.sheets = {sheet};
      WriteWorkbook(book, file);
    }
    std::string named = test::PackageParts(file).at(c.entry);
    ASSERT_NE(named.find(c.from), std::string::npos);
    named.replace(named.find(c.from), c.from.size(), c.to);
    test::PutPackagePart(file, c.named, named);
    const std::string entry = std::string(c.entry).substr(3), spelled = std::string(c.named).substr(3);
    ASSERT_NO_FATAL_FAILURE(test::ReplaceInPackagePart(file, "xl/_rels/workbook.xml.rels", "Target=\"" + entry + "\"",
                                                       "Target=\"" + spelled + "\""));
    const auto before = test::PackageParts(file);

    Workbook book;
    const auto opened = ReadWorkbookPackage(file, book);
    EXPECT_EQ(At(*book.sheets.at(0), 0, 0).value, CellValue(c.title));
    EXPECT_EQ(At(*book.sheets.at(0), 1, 1).value, CellValue(c.b2));
    book.sheets[0]->Put(2, 2, {std::string("clash_id")});
    SaveIntoPackage(*opened, book, file);

    const auto after = test::PackageParts(file);
    EXPECT_EQ(after.at(c.entry), before.at(c.entry));
    EXPECT_NE(after.at(c.named), before.at(c.named));
    EXPECT_NE(after.at("xl/_rels/workbook.xml.rels").find("Target=\"" + spelled + "\""), std::string::npos);
    const Workbook back = ReadWorkbook(file);
    const Sheet& s = *back.sheets.at(0);
    EXPECT_EQ(At(s, 0, 0).value, CellValue(c.title));
    EXPECT_EQ(At(s, 1, 1).value, CellValue(c.b2));
    EXPECT_EQ(At(s, 2, 2).value, CellValue(std::string("clash_id")));
  }
}

// Only a part of the calculation chain's content type goes as the stale calculation chain: a
// relationship of that type naming another part (here the sheet itself) drops nothing.
TEST(WorkbookPackage, ACalculationChainRelationshipNamingTheSheetLeavesTheSheetWhole) {
  const auto dir = test::MakeScratchDir("package");
  const auto file = dir / "template.xls";
  ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(file));
  ASSERT_NO_FATAL_FAILURE(test::ReplaceInPackagePart(file, "xl/_rels/workbook.xml.rels", "Target=\"calcChain.xml\"",
                                                     "Target=\"worksheets/../../xl/worksheets/sheet1.xml\""));
  const auto before = test::PackageParts(file);
  Workbook book;
  const auto opened = ReadWorkbookPackage(file, book);
  book.sheets.at(0)->Put(20, 0, {std::string("clash_id")});
  SaveIntoPackage(*opened, book, file);

  const auto after = test::PackageParts(file);
  for (const auto& [name, bytes] : before) EXPECT_EQ(after.count(name), 1u) << name;
  EXPECT_EQ(after.at("[Content_Types].xml"), before.at("[Content_Types].xml"));
  EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels"), before.at("xl/_rels/workbook.xml.rels"));
  const Workbook back = ReadWorkbook(file);
  const Sheet& cover = *back.sheets.at(0);
  for (const auto& [at, cell] : opened->asRead.sheets.at(0)->Cells())
    EXPECT_EQ(At(cover, at.first, at.second).value, cell.value) << at.first << "," << at.second;
  EXPECT_EQ(At(cover, 20, 0).value, CellValue(std::string("clash_id")));
}

}  // namespace
}  // namespace qm::workbook
