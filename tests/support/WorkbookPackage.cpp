/*
 * Reads and edits spreadsheet packages, zip archives of XML parts, so that tests can check what a
 * workbook holds. ReadPackage loads the workbook, relationships, shared strings and styles first,
 * because the cells refer to them by index, then walks the sheets and resolves those references
 * into plain values. PackageParts returns the raw parts, and ReplaceInPackagePart builds on it and
 * on PutPackagePart to alter one part in place. Problems with a package are mostly reported as
 * GoogleTest failures, so the calls belong inside a running test.
 */
#include "tests/support/WorkbookPackage.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <pugixml.hpp>
#include <regex>

namespace qm::test {
namespace {

// A part that is absent or cannot be opened gives an empty string, so callers cannot tell it from
// an empty part.
std::string Entry(zip_t* z, const std::string& name) {
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) != 0) return {};
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  if (!f) return {};
  std::string data(static_cast<size_t>(st.size), '\0');
  zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  return data;
}

// One cell format with its font and fill already looked up. The defaults stand when an index
// points past the tables; `numberFormat` stays empty for format id 0.
struct Xf {
  bool bold = false;
  double size = 11;
  std::optional<uint32_t> fill;
  std::string numberFormat;
};

// The text of an <si> or <is>, with the format's "_xHHHH_" escapes of control characters undone.
std::string Text(pugi::xml_node n) {
  // Rich text splits a string into several runs, each with its own <t>; joining them all gives the
  // whole text.
  std::string s;
  for (auto t : n.select_nodes(".//t")) s += t.node().text().get();
  static const std::regex escape("_x([0-9A-Fa-f]{4})_");
  std::string out;
  auto begin = std::sregex_iterator(s.begin(), s.end(), escape);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += s.substr(last, static_cast<size_t>(it->position()) - last);
    // "a_x000A_b" gives "a", then the character 0x0A, then "b": `last` moves from 0 to 8, just
    // past the escape.
    out += static_cast<char>(std::stoi((*it)[1].str(), nullptr, 16));
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + s.substr(last);
}

}  // namespace

std::map<std::string, std::string> PackageParts(const std::filesystem::path& file) {
  std::map<std::string, std::string> parts;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    ADD_FAILURE() << file << " is no package";
    return parts;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    parts[name] = Entry(z, name);
  }
  zip_discard(z);
  return parts;
}

// Adds the part or replaces the one of that name. The archive must exist already, as it is opened
// without the flag to create one.
void PutPackagePart(const std::filesystem::path& file, const std::string& name, const std::string& bytes) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), 0, &err);
  ASSERT_NE(z, nullptr) << file;
  // The source only points at `bytes` (last argument 0), and libzip reads them in zip_close, so
  // they must stay alive until then.
  zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
  ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);
}

void ReplaceInPackagePart(const std::filesystem::path& file, const std::string& name, const std::string& from,
                          const std::string& to) {
  const auto parts = PackageParts(file);
  ASSERT_EQ(parts.count(name), 1u) << name;
  std::string text = parts.at(name);
  size_t replaced = 0;
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), ++replaced)
    text.replace(at, from.size(), to);
  // Checked before writing: a text that was not found fails the test and leaves the file as it
  // was.
  ASSERT_GT(replaced, 0u) << from << " in " << name;
  PutPackagePart(file, name, text);
}

const PackageSheet& Package::Sheet(const std::string& name) const {
  for (const auto& s : sheets)
    if (s.name == name) return s;
  ADD_FAILURE() << "no sheet " << name;
  // Static, so the returned reference stays valid after the failure is recorded and the test goes
  // on.
  static const PackageSheet none;
  return none;
}

// For 10 characters: 70 + 5 = 75 pixels, 75 / 7 * 256 = 2742.86, cut to 2742, and 2742 / 256 =
// 10.7109375.
double StoredColumnWidth(double characters) {
  // Whole pixels of a 7-pixel digit plus 5 pixels of padding, in 1/256 of a character.
  double pixels = std::floor(characters * 7 + 0.5) + 5;
  return std::floor(pixels / 7 * 256) / 256;
}

Package ReadPackage(const std::filesystem::path& file) {
  Package p;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    ADD_FAILURE() << file << " is no package";
    return p;
  }
  pugi::xml_document wb, rels, sst, styles;
  // A missing part loads as an empty document, whose child lookups yield null nodes and loops that
  // do not run; a workbook without shared strings needs no special case.
  std::string wbText = Entry(z, "xl/workbook.xml"), relText = Entry(z, "xl/_rels/workbook.xml.rels"),
              sstText = Entry(z, "xl/sharedStrings.xml"), styleText = Entry(z, "xl/styles.xml");
  wb.load_buffer(wbText.data(), wbText.size());
  rels.load_buffer(relText.data(), relText.size());
  // By default pugixml drops text made only of white space; a shared string of blanks would come
  // out empty.
  sst.load_buffer(sstText.data(), sstText.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  styles.load_buffer(styleText.data(), styleText.size());

  std::vector<std::string> strings;
  for (auto si : sst.child("sst").children("si")) strings.push_back(Text(si));

  std::map<int, std::string> formats;
  for (auto f : styles.child("styleSheet").child("numFmts").children("numFmt"))
    formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  std::vector<std::pair<bool, double>> fonts;
  for (auto f : styles.child("styleSheet").child("fonts").children("font"))
    fonts.emplace_back(static_cast<bool>(f.child("b")), f.child("sz").attribute("val").as_double(11));
  std::vector<std::optional<uint32_t>> fills;
  for (auto f : styles.child("styleSheet").child("fills").children("fill")) {
    auto pf = f.child("patternFill");
    std::optional<uint32_t> rgb;
    if (std::string(pf.attribute("patternType").value()) == "solid")
      rgb = static_cast<uint32_t>(std::strtoul(pf.child("fgColor").attribute("rgb").value(), nullptr, 16) & 0xFFFFFF);
    // Fills that are not solid are pushed too, as empty, so that positions keep matching `fillId`.
    fills.push_back(rgb);
  }
  std::vector<Xf> xfs;
  for (auto x : styles.child("styleSheet").child("cellXfs").children("xf")) {
    Xf xf;
    size_t font = x.attribute("fontId").as_uint(), fill = x.attribute("fillId").as_uint();
    if (font < fonts.size()) xf.bold = fonts[font].first, xf.size = fonts[font].second;
    if (fill < fills.size()) xf.fill = fills[fill];
    int fmt = x.attribute("numFmtId").as_int();
    // An id without a format code in the styles part is kept as a number: 14 becomes "#14".
    if (fmt != 0) xf.numberFormat = formats.count(fmt) ? formats[fmt] : "#" + std::to_string(fmt);
    xfs.push_back(xf);
  }

  std::map<std::string, std::string> targets;
  for (auto r : rels.child("Relationships").children("Relationship"))
    targets[r.attribute("Id").value()] = std::string("xl/") + r.attribute("Target").value();
  p.activeTab = wb.child("workbook").child("bookViews").child("workbookView").attribute("activeTab").as_int(0);
  for (auto s : wb.child("workbook").child("sheets").children("sheet")) {
    PackageSheet sheet;
    sheet.name = s.attribute("name").value();
    std::string xml = Entry(z, targets[s.attribute("r:id").value()]);
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size());
    auto ws = doc.child("worksheet");
    auto view = ws.child("sheetViews").child("sheetView");
    sheet.tabSelected = view.attribute("tabSelected").as_int(0) == 1;
    if (auto sel = view.child("selection")) sheet.activeCell = sel.attribute("activeCell").value();
    auto fmt = ws.child("sheetFormatPr");
    if (fmt.attribute("customHeight").as_int(0) == 1)
      sheet.defaultRowHeight = fmt.attribute("defaultRowHeight").as_double();
    // One <col> covers a range: min 2 and max 4 set the width of columns 2, 3 and 4.
    for (auto c : ws.child("cols").children("col"))
      for (int i = c.attribute("min").as_int(); i <= c.attribute("max").as_int(); ++i)
        sheet.columnWidths[i] = c.attribute("width").as_double();
    for (auto row : ws.child("sheetData").children("row")) {
      if (row.attribute("customHeight").as_int(0) == 1)
        sheet.rowHeights[row.attribute("r").as_int()] = row.attribute("ht").as_double();
      for (auto c : row.children("c")) {
        PackageCell cell;
        // Without a type attribute a cell with a value counts as a number, and one that only
        // carries a format gets "".
        cell.type = c.attribute("t") ? c.attribute("t").value() : (c.child("v") ? "n" : "");
        std::string v = c.child("v").text().get();
        // For type "s" the value is an index into `strings`, and at() throws when it lies past the
        // end. Other values stay as the text stored.
        cell.text = cell.type == "s" ? strings.at(std::stoul(v)) : cell.type == "inlineStr" ? Text(c.child("is")) : v;
        size_t xf = c.attribute("s").as_uint(0);
        if (xf < xfs.size()) {
          cell.bold = xfs[xf].bold, cell.fontSize = xfs[xf].size, cell.fill = xfs[xf].fill;
          cell.numberFormat = xfs[xf].numberFormat;
        }
        sheet.cells[c.attribute("r").value()] = cell;
      }
    }
    sheet.autoFilter = ws.child("autoFilter").attribute("ref").value();
    // Sheets are kept in workbook order, which `activeTab` counts from 0.
    p.sheets.push_back(std::move(sheet));
  }
  zip_discard(z);
  return p;
}

}  // namespace qm::test
