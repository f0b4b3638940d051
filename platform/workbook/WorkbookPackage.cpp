// Saving into the package a workbook was read from, on libzip and pugixml.
#include "platform/workbook/WorkbookPackage.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/workbook/Address.h"
#include "platform/workbook/PartNames.h"
#include "platform/workbook/WorkFile.h"

namespace qm::workbook {
namespace {

constexpr const char* kSource = "SaveIntoPackage";
constexpr const char* kWorkbookPart = "xl/workbook.xml";
constexpr const char* kContentTypes = "[Content_Types].xml";
// AddPart sets a short type name behind this base to form a relationship's full type. Lookups
// compare only the tail after the last slash, so they also match files that use the strict form of
// the format, whose base differs.
constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Used both to write content types in AddPart and to compare them in DropPart, so a change here
// alters which parts DropPart recognises as well as what new parts declare.
constexpr const char* kTypeBase = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
// Keeps texts of blanks only, and the declaration as it was.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;

[[noreturn]] void CannotWrite(const std::filesystem::path& file, const std::string& why) {
  // Callers pass the file the user asked for, not the work file, so the message names a path the
  // user knows.
  throw Error(75, kSource, "Cannot write '" + file.string() + "': " + why);
}

// The children of a worksheet in the order the format fixes.
const std::vector<std::string>& WorksheetOrder() {
  // Child ranks names by their position here, so the order of this list decides where a new
  // element lands. A name set at the wrong place would put its element where the format does not
  // allow it.
  static const std::vector<std::string> order = {
      "sheetPr",         "dimension",      "sheetViews",     "sheetFormatPr",    "cols",
      "sheetData",       "sheetCalcPr",    "sheetProtection", "protectedRanges", "scenarios",
      "autoFilter",      "sortState",      "dataConsolidate", "customSheetViews", "mergeCells",
      "phoneticPr",      "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
      "pageMargins",     "pageSetup",      "headerFooter",   "rowBreaks",        "colBreaks",
      "customProperties", "cellWatches",   "ignoredErrors",  "smartTags",        "drawing",
      "legacyDrawing",   "legacyDrawingHF", "drawingHF",     "picture",          "oleObjects",
      "controls",        "webPublishItems", "tableParts",    "extLst"};
  return order;
}

// The children of a style sheet in the format's order.
const std::vector<std::string>& StyleSheetOrder() {
  static const std::vector<std::string> order = {"numFmts",    "fonts",  "fills",      "borders", "cellStyleXfs",
                                                 "cellXfs",    "cellStyles", "dxfs",   "tableStyles", "colors",
                                                 "extLst"};
  return order;
}

// The child `name` of `parent`, made at its place in `order` when missing.
pugi::xml_node Child(pugi::xml_node parent, const char* name, const std::vector<std::string>& order) {
  // An existing child is returned wherever it stands. Otherwise the new one goes before the first
  // element that ranks later: with "sheetData" and "pageMargins" present, a new "mergeCells" lands
  // between them. Element names not in the list rank past its end, so known names are inserted
  // ahead of them.
  if (auto c = parent.child(name)) return c;
  auto rank = [&](const std::string& n) {
    return static_cast<size_t>(std::find(order.begin(), order.end(), n) - order.begin());
  };
  const size_t mine = rank(name);
  for (auto c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && rank(c.name()) > mine) return parent.insert_child_before(name, c);
  return parent.append_child(name);
}

std::string Hex(uint32_t rgb) {
  // Eight hex digits and the terminator fill the nine bytes exactly. The leading FF is the alpha
  // byte of the format's ARGB colours; the mask drops any bits above 0xRRGGBB, which would
  // otherwise lengthen the text. 0x00FF00 gives "FF00FF00".
  char buf[9];
  std::snprintf(buf, sizeof buf, "FF%06X", rgb & 0xFFFFFF);
  return buf;
}

std::string Number(double d) {
  char buf[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, and
  // it ignores the locale, so the decimal mark stays a point. It adds no terminator, hence the
  // string is built up to r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// A text for an XML value: valid UTF-8, control characters in the format's "_xHHHH_" form.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char ch : ValidUtf8(text)) {
    // The cast keeps the bytes of multi-byte UTF-8 sequences at 0x80 and above; as a signed char
    // they would be negative and pass for control characters.
    const auto c = static_cast<unsigned char>(ch);
    // Tab, line feed and carriage return are legal in XML and stay as they are. Other codes below
    // 0x20 cannot appear in XML 1.0 even as character references, so 0x01 becomes "_x0001_": seven
    // characters, which with the terminator fill the eight bytes of buf.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void SetText(pugi::xml_node t, const std::string& text) {
  const std::string value = XmlText(text);
  // Readers may trim blanks at the ends of a text element that lacks this attribute, so " a" could
  // come back as "a". The test runs on the escaped text, the form that is stored.
  if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '\n' || value.back() == '\n'))
    t.append_attribute("xml:space") = "preserve";
  t.text() = value.c_str();
}

// Variants of different alternatives are unequal, so the number 1 and the value true count as a
// change. Styles are compared by index, which works because the snapshot and the live book start
// from the same style table.
bool SameCell(const Cell& a, const Cell& b) { return a.value == b.value && a.style == b.style && a.formula == b.formula; }

// The cells of two sheets that differ: their places, in row order.
std::vector<std::pair<int32_t, int32_t>> ChangedCells(const Sheet& before, const Sheet& after) {
  std::vector<std::pair<int32_t, int32_t>> changed;
  const auto& a = before.Cells();
  const auto& b = after.Cells();
  auto i = a.begin();
  auto j = b.begin();
  // Both maps are sorted by row, then column, so one parallel walk finds the differences. A cell
  // held by one side only counts as changed, whether added or removed. With (0,0) and (2,1)
  // before, and the same (0,0) and a new (1,0) after, the result is (1,0), (2,1).
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      changed.push_back((i++)->first);
    } else if (i == a.end() || j->first < i->first) {
      changed.push_back((j++)->first);
    } else {
      if (!SameCell(i->second, j->second)) changed.push_back(i->first);
      ++i, ++j;
    }
  }
  return changed;
}

std::string CellName(int32_t row, int32_t column) {
  // A single cell is an area whose two corners coincide; row 0, column 0 gives "A1".
  return A1Address({row, column, row, column}, {}, false, false);
}

std::string AreaName(const Area& a) { return A1Address(a, {}, false, false); }

bool EndsWith(std::string_view s, std::string_view end) {
  // The length test must come first: for a shorter s the subtraction would wrap around and compare
  // would throw.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---- the package -------------------------------------------------------------------------------

class Package {
 public:
  // Opens the work file for editing, while target is kept only for error messages. Changes made
  // through Put and Remove are queued by libzip and reach the disk in Close, so an object
  // destroyed before Close has succeeded leaves the archive as it was.
  Package(const std::filesystem::path& work, const std::filesystem::path& target) : target_(target) {
    int err = 0;
    zip_ = zip_open(work.c_str(), 0, &err);
    if (!zip_) CannotWrite(target_, "the package cannot be opened");
  }
  ~Package() {
    // Reached with an open archive when an exception passes through or Close has failed;
    // discarding drops the queued changes and frees the handle.
    if (zip_) zip_discard(zip_);
  }

  // The entry of a part name as the reader finds it (LocateEntry); "" when there is none.
  std::string Entry(const std::string& name) const {
    // Load and Put go through this lookup and then use the name as the entry spells it. A part
    // named in another case therefore replaces its entry instead of adding a second one beside it.
    const zip_int64_t i = LocateEntry(zip_, name);
    const char* entry = i >= 0 ? zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0) : nullptr;
    return entry ? entry : "";
  }

  // "<stem><ext>", else "<stem>2<ext>" ...: a name no entry has.
  std::string FreeName(const std::string& stem, const std::string& ext) const {
    std::string name = stem + ext;
    // Numbering starts at 2 because the bare name counts as the first: with "xl/styles.xml" taken,
    // the next candidate is "xl/styles2.xml".
    for (int n = 2; !Entry(name).empty(); ++n) name = stem + std::to_string(n) + ext;
    return name;
  }

  // Loads a part; false for a missing one.
  bool Load(pugi::xml_document& doc, const std::string& part) {
    // A missing entry is an ordinary answer here and left to the caller to judge. An entry that
    // exists but cannot be read whole or parsed raises an error instead, so false always means
    // there was nothing to load.
    const std::string name = Entry(part);
    if (name.empty()) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip_, name.c_str(), 0, &st) != 0) return false;
    zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
    if (!f) NotXml(name);
    std::string data(static_cast<size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size || !doc.load_buffer(data.data(), data.size(), kParse))
      NotXml(name);
    return true;
  }

  // Writes a part over its entry, or as a new one.
  void Put(const std::string& part, const pugi::xml_document& doc) {
    const std::string found = Entry(part);
    const std::string& name = found.empty() ? part : found;
    std::ostringstream out;
    // Raw output adds no line breaks or indentation, so the blanks in a part are just those its
    // document holds. pugixml writes an XML declaration itself when the document has none, which
    // covers the parts built from scratch here.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    // libzip does not copy the buffer; with the last argument of zip_source_buffer at 0 it neither
    // owns nor frees it, and it reads the bytes only in zip_close. The text must therefore live in
    // texts_ and not in a local.
    texts_.push_back(out.str());
    const std::string& text = texts_.back();
    zip_source_t* src = zip_source_buffer(zip_, text.data(), text.size(), 0);
    if (!src || zip_file_add(zip_, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // zip_file_add takes over the source only when it succeeds, so after a failure it still has
      // to be freed here.
      if (src) zip_source_free(src);
      CannotWrite(target_, name + " cannot be written");
    }
  }

  void Remove(const std::string& name) {
    const zip_int64_t i = LocateEntry(zip_, name);
    if (i >= 0) zip_delete(zip_, static_cast<zip_uint64_t>(i));
  }

  void Close() {
    // Here the queued parts are really compressed and written. When zip_close fails, the archive
    // stays open, which keeps zip_strerror usable and leaves the handle for the destructor to
    // discard.
    if (zip_close(zip_) != 0) CannotWrite(target_, zip_strerror(zip_));
    // Marks the handle as gone, so the destructor does not discard an archive that zip_close has
    // already freed.
    zip_ = nullptr;
  }

  // A part the package names that it does not hold: the save stops, the file stays as it was.
  [[noreturn]] void Missing(const std::string& name) {
    throw Error(kErrNotAWorkbook, kSource,
                "'" + target_.string() + "' is not an Excel workbook (" + name + " is missing)");
  }

 private:
  [[noreturn]] void NotXml(const std::string& name) {
    throw Error(kErrNotAWorkbook, kSource, "'" + target_.string() + "' is not an Excel workbook (" + name + ")");
  }

  std::filesystem::path target_;
  zip_t* zip_ = nullptr;
  // A list, because its elements never move as more are added. In a vector, growth would relocate
  // the strings and leave earlier zip sources pointing at dead memory.
  std::list<std::string> texts_;  // the buffers stay until the archive is written
};

// The relationships of the workbook part and the content types, each loaded once and written when
// changed.
class PackageIndex {
 public:
  // Shared by SharedStrings, Styles and the final steps of the save, so that their edits meet in
  // one document for each of the two parts. The edits stay in memory until Save, which must run
  // after the last of them.
  explicit PackageIndex(Package& p) : p_(p) {}

  pugi::xml_node Rels() {
    if (!relsLoaded_) {
      if (!p_.Load(rels_, RelationshipsPartOf(kWorkbookPart))) rels_.append_child("Relationships");
      relsLoaded_ = true;
    }
    return rels_.child("Relationships");
  }
  pugi::xml_node Types() {
    if (!typesLoaded_) {
      p_.Load(types_, kContentTypes);
      typesLoaded_ = true;
    }
    return types_.child("Types");
  }

  // The part the workbook's first relationship of that type names ("" when it has none), as the
  // reader resolves it.
  std::string TargetOfType(const std::string& relType) {
    // The slash in front of the type makes the whole last segment match, so "styles" does not find
    // a type that merely ends in those letters. External targets are skipped because they lie
    // outside the package. The first match wins.
    for (auto r : Rels().children("Relationship"))
      if (EndsWith(r.attribute("Type").value(), "/" + relType) &&
          !EqualsNoCase(r.attribute("TargetMode").value(), "External"))
        return ResolveTarget(kWorkbookPart, r.attribute("Target").value());
    return "";
  }

  // Relationships of the workbook that name their part in another case than its entry name it as the
  // entry does: the format compares names without case, some readers (LibreOffice) do not.
  void SpellTargetsAsEntries() {
    for (auto r : Rels().children("Relationship")) {
      if (EqualsNoCase(r.attribute("TargetMode").value(), "External")) continue;
      const std::string name = ResolveTarget(kWorkbookPart, r.attribute("Target").value());
      const std::string entry = p_.Entry(name);
      if (entry.empty() || entry == name) continue;
      // Targets are relative to the folder of the workbook part, so "xl/worksheets/Sheet1.xml" is
      // written as "worksheets/Sheet1.xml". An entry outside "xl/" gets a leading slash, which
      // makes it absolute from the package root.
      r.attribute("Target") = (entry.rfind("xl/", 0) == 0 ? entry.substr(3) : "/" + entry).c_str();
      relsChanged_ = true;
    }
  }

  // A new part below "xl/" with its relationship from the workbook and its content type.
  void AddPart(const std::string& name, const std::string& relType, const std::string& contentType) {
    auto rels = Rels();
    // Ids must be unique within a relationships part and may be numbered with gaps, so the taken
    // ones are collected and the lowest free number is used: with rId1 and rId3 present the new
    // one is rId2.
    std::set<std::string> ids;
    for (auto r : rels.children("Relationship")) ids.insert(r.attribute("Id").value());
    std::string id;
    for (int n = 1; ids.count(id = "rId" + std::to_string(n)); ++n) {}
    auto r = rels.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = (kRelBase + relType).c_str();
    // Drops "xl/", since the target is relative to the workbook's folder. The name must therefore
    // begin with those three characters; part names in the content types are absolute instead and
    // get a leading slash.
    r.append_attribute("Target") = name.substr(3).c_str();
    auto o = Types().append_child("Override");
    o.append_attribute("PartName") = ("/" + name).c_str();
    o.append_attribute("ContentType") = (kTypeBase + contentType).c_str();
    relsChanged_ = typesChanged_ = true;
  }

  // The content type of a part: its override, else the default of its extension; "" when none.
  std::string ContentTypeOf(const std::string& name) {
    // Overrides are searched first because they take precedence over the defaults by extension.
    for (auto o : Types().children("Override"))
      if (EqualsNoCase(o.attribute("PartName").value(), "/" + name)) return o.attribute("ContentType").value();
    const size_t dot = name.rfind('.');
    // A dot followed by a slash belongs to a folder, not to an extension: "xl/a.b/part" has none
    // and so gets no default.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
    for (auto d : Types().children("Default"))
      if (EqualsNoCase(d.attribute("Extension").value(), name.substr(dot + 1))) return d.attribute("ContentType").value();
    return "";
  }

  // Drops the parts the workbook's relationships of a type name when they are of that content type:
  // the part, its relationship, its content type. A relationship naming a part of another content
  // type drops nothing; one naming no part of the package only goes itself.
  void DropPart(const std::string& relType, const std::string& contentType) {
    auto rels = Rels();
    for (auto r = rels.child("Relationship"); r;) {
      // Taken before the node may be removed, since a removed node can no longer lead to its
      // sibling.
      auto next = r.next_sibling("Relationship");
      if (!EndsWith(r.attribute("Type").value(), relType)) {
        r = next;
        continue;
      }
      const std::string name = ResolveTarget(kWorkbookPart, r.attribute("Target").value());
      // Must be worked out before the override is removed below, because ContentTypeOf reads it.
      // It also keeps a part from being deleted on the word of its relationship alone.
      const bool ofType = ContentTypeOf(name) == kTypeBase + contentType;
      const bool held = !p_.Entry(name).empty();
      if (ofType || !held) {
        if (held) p_.Remove(name);
        // Runs only for a part of the wanted type. A part typed by a default has no override to
        // find, and the default itself stays because other parts may share the extension.
        for (auto o = Types().child("Override"); ofType && o; o = o.next_sibling("Override")) {
          if (EqualsNoCase(o.attribute("PartName").value(), "/" + name)) {
            Types().remove_child(o);
            break;
          }
        }
        rels.remove_child(r);
        relsChanged_ = true;
        typesChanged_ = typesChanged_ || ofType;
      }
      r = next;
    }
  }

  void Save() {
    // Each part is written only if something changed in it, so a save that merely edits cells in
    // place can leave both entries untouched.
    if (relsChanged_) p_.Put(RelationshipsPartOf(kWorkbookPart), rels_);
    if (typesChanged_) p_.Put(kContentTypes, types_);
  }

 private:
  Package& p_;
  pugi::xml_document rels_, types_;
  bool relsLoaded_ = false, typesLoaded_ = false, relsChanged_ = false, typesChanged_ = false;
};

// ---- shared strings ----------------------------------------------------------------------------

class SharedStrings {
 public:
  // The part is loaded at the first call of Index, so a save that writes no plain text never
  // touches the shared strings. An empty part name means it is looked up through the
  // relationships, and made if there is none.
  SharedStrings(Package& p, PackageIndex& index, std::string part) : p_(p), index_(index), part_(std::move(part)) {}

  uint32_t Index(const std::string& text) {
    Load();
    // Reusing an entry keeps the table from growing for repeated texts. A new text is appended at
    // the end, since cells refer to strings by position and an insertion elsewhere would shift the
    // references of cells that are not rewritten.
    auto it = plain_.find(text);
    if (it == plain_.end()) {
      auto si = doc_.child("sst").append_child("si");
      SetText(si.append_child("t"), text);
      // The old value of count_ is the position of the element just appended: with three entries
      // numbered 0 to 2 the new one is 3, and count_ becomes 4.
      it = plain_.emplace(text, count_++).first;
    }
    ++references_;
    changed_ = true;
    return it->second;
  }

  void Save() {
    if (!changed_) return;
    auto sst = doc_.child("sst");
    auto set = [&](const char* name, uint64_t v) {
      auto a = sst.attribute(name) ? sst.attribute(name) : sst.append_attribute(name);
      a = std::to_string(v).c_str();
    };
    set("count", referencesBefore_ + references_);
    set("uniqueCount", count_);
    p_.Put(part_, doc_);
  }

 private:
  void Load() {
    if (loaded_) return;
    loaded_ = true;
    if (part_.empty()) part_ = index_.TargetOfType("sharedStrings");
    // A part that is named but absent is an error. Starting an empty table in its place would
    // leave the existing cells pointing at positions that do not exist.
    if (!part_.empty() && !p_.Load(doc_, part_)) p_.Missing(part_);
    if (part_.empty()) {
      part_ = p_.FreeName("xl/sharedStrings", ".xml");
      auto sst = doc_.append_child("sst");
      sst.append_attribute("xmlns") = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
      index_.AddPart(part_, "sharedStrings", "sharedStrings+xml");
    }
    // Every si takes a number, whether or not it can be shared, because the index in a cell counts
    // them all. When a plain text occurs twice, emplace keeps the first position.
    for (auto si : doc_.child("sst").children("si")) {
      // Plain texts are shared again; texts with runs stay theirs.
      if (!si.child("r") && !si.child("rPh")) plain_.emplace(si.child("t").text().get(), count_);
      ++count_;
    }
    // A table without a count attribute is taken to have one reference for each entry.
    referencesBefore_ = doc_.child("sst").attribute("count").as_ullong(count_);
  }

  Package& p_;
  PackageIndex& index_;
  std::string part_;
  pugi::xml_document doc_;
  std::map<std::string, uint32_t> plain_;
  uint32_t count_ = 0;
  uint64_t referencesBefore_ = 0, references_ = 0;
  bool loaded_ = false, changed_ = false;
};

// ---- styles ------------------------------------------------------------------------------------

class Styles {
 public:
  // Turns style indexes of the model into positions in the cellXfs list of the package. Existing
  // formats are neither changed nor reordered, so cells that are not rewritten keep their look.
  // The style sheet is loaded at the first style other than 0.
  Styles(Package& p, PackageIndex& index, std::string part, const Workbook& book)
      : p_(p), index_(index), part_(std::move(part)), book_(book) {}

  // The cell format (xf) of a model style: a new one at the end of the list, one per style.
  uint32_t Xf(uint32_t style) {
    if (style == 0) return 0;
    // Without this cache each cell of a style would add another font and cell format. One thousand
    // changed cells of one style share a single xf.
    if (auto it = xfs_.find(style); it != xfs_.end()) return it->second;
    Load();
    const Style& s = book_.StyleAt(style);
    auto sheet = doc_.child("styleSheet");
    const uint32_t font = Append(sheet, "fonts", [&](pugi::xml_node f) { Font(f, s); });
    // Position 0 is the empty fill and, further down, the empty border, so a style without them
    // needs no entry of its own.
    uint32_t fill = 0;
    if (s.fill) {
      fill = Append(sheet, "fills", [&](pugi::xml_node f) {
        auto p = f.append_child("patternFill");
        p.append_attribute("patternType") = "solid";
        p.append_child("fgColor").append_attribute("rgb") = Hex(*s.fill).c_str();
        p.append_child("bgColor").append_attribute("indexed") = "64";
      });
    }
    uint32_t border = 0;
    if (s.left.style || s.right.style || s.top.style || s.bottom.style)
      border = Append(sheet, "borders", [&](pugi::xml_node b) { Border(b, s); });
    const uint32_t format = NumberFormat(sheet, s.numberFormat);
    // Comes last because the xf refers to the font, fill, border and number format by the
    // positions found above.
    const uint32_t xf = Append(sheet, "cellXfs", [&](pugi::xml_node x) {
      x.append_attribute("numFmtId") = format;
      x.append_attribute("fontId") = font;
      x.append_attribute("fillId") = fill;
      x.append_attribute("borderId") = border;
      x.append_attribute("xfId") = 0;
      if (format) x.append_attribute("applyNumberFormat") = 1;
      x.append_attribute("applyFont") = 1;
      if (fill) x.append_attribute("applyFill") = 1;
      if (border) x.append_attribute("applyBorder") = 1;
      Alignment(x, s);
    });
    changed_ = true;
    return xfs_[style] = xf;
  }

  void Save() {
    if (changed_) p_.Put(part_, doc_);
  }

 private:
  void Load() {
    if (loaded_) return;
    loaded_ = true;
    if (part_.empty()) part_ = index_.TargetOfType("styles");
    if (!part_.empty()) {
      if (!p_.Load(doc_, part_)) p_.Missing(part_);
      return;
    }
    // A package without styles gets the format's least style sheet.
    part_ = p_.FreeName("xl/styles", ".xml");
    auto sheet = doc_.append_child("styleSheet");
    sheet.append_attribute("xmlns") = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    Font(Append(sheet, "fonts"), Style{});
    // The format reserves the first two fills for "none" and "gray125". Applications treat these
    // positions as fixed, so without the two a solid fill at position 0 or 1 would not show; the
    // first real fill lands at 2.
    Append(sheet, "fills").append_child("patternFill").append_attribute("patternType") = "none";
    Append(sheet, "fills").append_child("patternFill").append_attribute("patternType") = "gray125";
    Border(Append(sheet, "borders"), Style{});
    Append(sheet, "cellStyleXfs");
    Append(sheet, "cellXfs").append_attribute("xfId") = 0;
    index_.AddPart(part_, "styles", "styles+xml");
  }

  // Appends an element to a counted list of the style sheet; its position.
  template <class F>
  uint32_t Append(pugi::xml_node sheet, const char* list, F fill) {
    auto l = Child(sheet, list, StyleSheetOrder());
    static const std::map<std::string, const char*> item = {{"fonts", "font"},
                                                            {"fills", "fill"},
                                                            {"borders", "border"},
                                                            {"cellStyleXfs", "xf"},
                                                            {"cellXfs", "xf"},
                                                            {"numFmts", "numFmt"}};
    uint32_t elements = 0;
    // Only elements count: parsing keeps texts of blanks, so an indented list has such nodes
    // between its items, and counting them would give positions that are too high.
    for (auto c : l.children()) elements += c.type() == pugi::node_element;
    auto n = l.append_child(item.at(list));
    fill(n);
    auto count = l.attribute("count") ? l.attribute("count") : l.prepend_attribute("count");
    count = elements + 1;
    // The number of elements before the addition is the zero-based position of the new one: a list
    // of two fonts returns 2 and gets the count 3.
    return elements;
  }
  pugi::xml_node Append(pugi::xml_node sheet, const char* list) {
    pugi::xml_node made;
    Append(sheet, list, [&](pugi::xml_node n) { made = n; });
    return made;
  }

  // The children are added in the order Excel itself writes them, so a new property should be
  // placed with that order in mind and not simply at the end.
  static void Font(pugi::xml_node f, const Style& s) {
    if (s.bold) f.append_child("b");
    if (s.italic) f.append_child("i");
    if (s.strikeout) f.append_child("strike");
    if (s.underline) {
      const char* u = s.underline == 2 ? "double" : s.underline == 33 ? "singleAccounting"
                                                  : s.underline == 34 ? "doubleAccounting"
                                                                      : "single";
      f.append_child("u").append_attribute("val") = u;
    }
    f.append_child("sz").append_attribute("val") = Number(s.fontSize).c_str();
    if (s.fontColor) f.append_child("color").append_attribute("rgb") = Hex(*s.fontColor).c_str();
    f.append_child("name").append_attribute("val") = s.fontName.empty() ? "Calibri" : XmlText(s.fontName).c_str();
    if (s.fontName.empty()) f.append_child("family").append_attribute("val") = 2;
  }

  static void Border(pugi::xml_node b, const Style& s) {
    static const char* const styles[] = {"",          "thin",       "medium",        "dashed",     "dotted",
                                         "thick",     "double",     "hair",          "mediumDashed", "dashDot",
                                         "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
    const std::pair<const char*, const BorderLine*> sides[] = {
        {"left", &s.left}, {"right", &s.right}, {"top", &s.top}, {"bottom", &s.bottom}};
    for (auto [name, line] : sides) {
      auto side = b.append_child(name);
      // The side element is still written, but empty, which means no line. The upper bound keeps a
      // style number past 13 from reading beyond the table.
      if (!line->style || line->style >= std::size(styles)) continue;
      side.append_attribute("style") = styles[line->style];
      auto c = side.append_child("color");
      if (line->color) c.append_attribute("rgb") = Hex(*line->color).c_str();
      else c.append_attribute("auto") = 1;
    }
    b.append_child("diagonal");
  }

  static void Alignment(pugi::xml_node x, const Style& s) {
    static const char* const horizontal[] = {"general", "left", "center", "right", "fill",
                                             "justify", "centerContinuous", "distributed"};
    static const char* const vertical[] = {"bottom", "top", "center", "justify", "distributed"};
    // A style with nothing but default alignment gets no alignment element and no apply flag. A
    // new alignment field in Style has to be added to this test too, or it would be lost when it
    // is the only one set.
    if (s.horizontal == HorizontalAlign::kGeneral && s.vertical == VerticalAlign::kBottom && !s.wrapText &&
        !s.shrinkToFit && !s.indent && !s.rotation)
      return;
    x.append_attribute("applyAlignment") = 1;
    auto a = x.append_child("alignment");
    if (s.horizontal != HorizontalAlign::kGeneral)
      a.append_attribute("horizontal") = horizontal[static_cast<size_t>(s.horizontal)];
    if (s.vertical != VerticalAlign::kBottom) a.append_attribute("vertical") = vertical[static_cast<size_t>(s.vertical)];
    if (s.wrapText) a.append_attribute("wrapText") = 1;
    if (s.shrinkToFit) a.append_attribute("shrinkToFit") = 1;
    if (s.indent) a.append_attribute("indent") = s.indent;
    // The model turns text down as -1 to -90; the format as 91 to 180.
    if (s.rotation) a.append_attribute("textRotation") = s.rotation == 270 ? 255 : s.rotation < 0 ? 90 - s.rotation : s.rotation;
  }

  // The number of a format code: 0 for the general format, an own format of that code, else a new one.
  uint32_t NumberFormat(pugi::xml_node sheet, const std::string& code) {
    if (code.empty() || EqualsNoCase(code, "General")) return 0;
    auto list = Child(sheet, "numFmts", StyleSheetOrder());
    // Numbers below 164 belong to the built-in formats, so own formats start here. Each existing
    // entry pushes next past its number: with 164 and 170 in the list the new format gets 171.
    uint32_t next = 164;
    for (auto f : list.children("numFmt")) {
      if (code == f.attribute("formatCode").value()) return f.attribute("numFmtId").as_uint();
      next = std::max(next, f.attribute("numFmtId").as_uint() + 1);
    }
    Append(sheet, "numFmts", [&](pugi::xml_node f) {
      f.append_attribute("numFmtId") = next;
      f.append_attribute("formatCode") = XmlText(code).c_str();
    });
    return next;
  }

  Package& p_;
  PackageIndex& index_;
  std::string part_;
  const Workbook& book_;
  pugi::xml_document doc_;
  std::map<uint32_t, uint32_t> xfs_;
  bool loaded_ = false, changed_ = false;
};

// ---- a worksheet -------------------------------------------------------------------------------

class SheetEdit {
 public:
  // Edits a parsed worksheet in place, so that whatever it does not touch stays as it was read. It
  // holds a handle into doc, which must outlive it; the caller writes doc back to the package
  // afterwards.
  SheetEdit(pugi::xml_document& doc, SharedStrings& strings, Styles& styles)
      : ws_(doc.child("worksheet")), strings_(strings), styles_(styles) {}

  void Cells(const Sheet& after, const std::vector<std::pair<int32_t, int32_t>>& changed) {
    auto data = Child(ws_, "sheetData", WorksheetOrder());
    // Has to run before anything below, since the lookups, insertions and the expansion of shared
    // formulas all work on rows_.
    IndexRows(data);
    const std::set<std::pair<int32_t, int32_t>> changedSet(changed.begin(), changed.end());
    // Must come before the loop: it relies on the old formula elements, and the loop may delete or
    // empty the cell that holds the text of a whole group.
    ExpandSharedFormulas(after, changedSet);
    for (const auto& at : changed) {
      const Cell* cell = after.Find(at.first, at.second);
      auto row = rows_.find(at.first);
      if (!cell) {
        if (row == rows_.end()) continue;
        auto c = row->second.cells.find(at.second);
        if (c == row->second.cells.end()) continue;
        // Only the cell goes. Its row element stays even when it becomes empty, because it may
        // carry a height or other attributes of the row.
        row->second.node.remove_child(c->second);
        row->second.cells.erase(c);
        continue;
      }
      if (row == rows_.end()) row = NewRow(data, at.first);
      Row& r = row->second;
      r.node.remove_attribute("spans");  // a hint that the new cells may outgrow
      auto c = r.cells.find(at.second);
      pugi::xml_node node;
      if (c == r.cells.end()) {
        // The format wants the cells of a row in ascending order, so the new one goes before its
        // nearest right neighbour: with A and D present, C is inserted before D.
        auto next = r.cells.upper_bound(at.second);
        node = next == r.cells.end() ? r.node.append_child("c") : r.node.insert_child_before("c", next->second);
        r.cells[at.second] = node;
      } else {
        node = c->second;
        while (node.first_child()) node.remove_child(node.first_child());
        // Clears the old reference, style and type, since Write only appends attributes and a
        // leftover "t" or "s" would then stand twice or contradict the new value. The next
        // attribute is fetched before the current one is removed.
        for (auto a = node.first_attribute(); a;) {
          auto n = a.next_attribute();
          node.remove_attribute(a);
          a = n;
        }
      }
      Write(node, at.first, at.second, *cell);
    }
    if (auto dim = ws_.child("dimension")) {
      auto used = after.UsedArea();
      dim.attribute("ref") = used ? AreaName(*used).c_str() : "A1";
    }
  }

  void Merged(const std::vector<Area>& merged) {
    auto list = Child(ws_, "mergeCells", WorksheetOrder());
    while (list.first_child()) list.remove_child(list.first_child());
    for (const Area& m : merged) list.append_child("mergeCell").append_attribute("ref") = AreaName(m).c_str();
    // The format does not allow an empty mergeCells element, so the list goes altogether when no
    // block is left.
    if (merged.empty()) {
      ws_.remove_child(list);
      return;
    }
    auto count = list.attribute("count") ? list.attribute("count") : list.append_attribute("count");
    count = merged.size();
  }

  void Selection(const Area& a) {
    auto view = View();
    auto pane = view.child("pane");
    // With split or frozen panes each pane can have a selection of its own, and the one of the
    // active pane holds the active cell. An absent activePane means "topLeft", the format's
    // default; without any pane the name stays empty.
    const std::string active = pane ? pane.attribute("activePane").as_string("topLeft") : "";
    pugi::xml_node sel;
    for (auto s : view.children("selection"))
      if (active.empty() ? !s.attribute("pane") : active == s.attribute("pane").as_string("topLeft")) sel = s;
    if (!sel) {
      // A selection has to follow the pane element and any earlier selections. The walk from the
      // end finds the last of these; if there is none, the new element goes first in the view.
      auto last = view.last_child();
      while (last && std::string_view(last.name()) != "selection" && std::string_view(last.name()) != "pane")
        last = last.previous_sibling();
      sel = last ? view.insert_child_after("selection", last) : view.prepend_child("selection");
      if (!active.empty()) sel.append_attribute("pane") = active.c_str();
    }
    // activeCellId says which range of sqref holds the active cell. Only one range is written
    // below, so the default of 0 is right and an old number could point past it.
    for (const char* n : {"activeCell", "activeCellId", "sqref"}) sel.remove_attribute(n);
    sel.append_attribute("activeCell") = CellName(a.firstRow, a.firstColumn).c_str();
    sel.append_attribute("sqref") = AreaName(a).c_str();
  }

  void TabSelected(bool selected) {
    auto view = View();
    view.remove_attribute("tabSelected");
    if (selected) view.prepend_attribute("tabSelected") = 1;
  }

 private:
  struct Row {
    pugi::xml_node node;
    std::map<int32_t, pugi::xml_node> cells;
  };

  pugi::xml_node View() {
    auto views = Child(ws_, "sheetViews", WorksheetOrder());
    auto view = views.child("sheetView");
    // workbookViewId is a required attribute; 0 refers to the first view of the workbook.
    if (!view) view = views.append_child("sheetView"), view.append_attribute("workbookViewId") = 0;
    return view;
  }

  // Rows and cells by number; rows and cells without their number get it written.
  void IndexRows(pugi::xml_node data) {
    int32_t nextRow = 0;
    for (auto row : data.children("row")) {
      // The attribute counts from 1, the model from 0, so r="5" is row 4. A row without it follows
      // the one before: after row 4 comes row 5, or row 0 at the start of the sheet.
      int32_t r = row.attribute("r") ? static_cast<int32_t>(row.attribute("r").as_llong() - 1) : nextRow;
      if (!row.attribute("r")) row.append_attribute("r") = r + 1;
      nextRow = r + 1;
      Row& entry = rows_[r];
      entry.node = row;
      int32_t nextColumn = 0;
      for (auto c : row.children("c")) {
        int32_t column = nextColumn;
        if (auto ref = c.attribute("r")) {
          // A reference that cannot be parsed falls back to the column after the previous cell, as
          // if it were missing, though its text is not rewritten.
          if (auto a = ParseA1(ref.value(), {})) column = a->firstColumn;
        } else {
          c.append_attribute("r") = CellName(r, column).c_str();
        }
        nextColumn = column + 1;
        entry.cells[column] = c;
      }
    }
  }

  std::map<int32_t, Row>::iterator NewRow(pugi::xml_node data, int32_t r) {
    // Rows must ascend in the sheet data just as cells do in a row. The caller has found no row r,
    // so upper_bound gives the next one below it, or the end.
    auto next = rows_.upper_bound(r);
    auto node = next == rows_.end() ? data.append_child("row") : data.insert_child_before("row", next->second.node);
    node.append_attribute("r") = r + 1;
    return rows_.emplace(r, Row{node, {}}).first;
  }

  // A shared formula one of whose cells changes is written out in every cell of its group.
  void ExpandSharedFormulas(const Sheet& after, const std::set<std::pair<int32_t, int32_t>>& changed) {
    // Groups the cells by their shared index "si". In such a group one cell holds the formula text
    // and the range, and the others may hold nothing but the index.
    std::map<std::string, std::vector<std::pair<std::pair<int32_t, int32_t>, pugi::xml_node>>> groups;
    for (auto& [r, row] : rows_)
      for (auto& [column, c] : row.cells)
        if (auto f = c.child("f"); f && std::string_view(f.attribute("t").value()) == "shared")
          groups[f.attribute("si").value()].push_back({{r, column}, c});
    for (auto& [si, cells] : groups) {
      if (std::none_of(cells.begin(), cells.end(), [&](const auto& e) { return changed.count(e.first); })) continue;
      for (auto& [at, c] : cells) {
        // The loop in Cells will rewrite or remove these anyway; the rest of the group must stand
        // alone from here on.
        if (changed.count(at)) continue;
        const Cell* cell = after.Find(at.first, at.second);
        auto f = c.child("f");
        for (const char* n : {"t", "ref", "si"}) f.remove_attribute(n);
        // The text comes from the model, which has the formula of each cell, so no references need
        // shifting here. Only the formula is replaced; the stored result in "v" stays.
        f.text() = cell ? XmlText(cell->formula).c_str() : "";
      }
    }
  }

  void Write(pugi::xml_node c, int32_t row, int32_t column, const Cell& cell) {
    // Expects an element without attributes or children, either new or emptied by Cells.
    c.append_attribute("r") = CellName(row, column).c_str();
    if (cell.style) c.append_attribute("s") = styles_.Xf(cell.style);
    const std::string* text = std::get_if<std::string>(&cell.value);
    // The limit is in UTF-16 units, not bytes or code points, so a character outside the basic
    // plane counts twice. Text results of formulas are held to it as well.
    if (text && Utf8ToUtf16(*text).size() > kMaxCellText)
      throw Error(5, kSource, "A text of more than " + std::to_string(kMaxCellText) + " characters in " +
                                  CellName(row, column));
    if (!cell.formula.empty()) {
      // The result of a formula is stored in the cell itself as "str", because shared strings
      // serve plain texts only. A number needs no type, being the format's default.
      if (text) c.append_attribute("t") = "str";
      else if (std::holds_alternative<bool>(cell.value)) c.append_attribute("t") = "b";
      c.append_child("f").text() = XmlText(cell.formula).c_str();
    } else if (text) {
      c.append_attribute("t") = "s";
      // The value is the position in the shared table, not the text, so the cell is complete and
      // must not reach the code below that writes the text itself.
      c.append_child("v").text() = strings_.Index(*text);
      return;
    } else if (std::holds_alternative<bool>(cell.value)) {
      c.append_attribute("t") = "b";
    }
    if (text) c.append_child("v").text() = XmlText(*text).c_str();
    else if (auto d = std::get_if<double>(&cell.value)) c.append_child("v").text() = Number(*d).c_str();
    else if (auto b = std::get_if<bool>(&cell.value)) c.append_child("v").text() = *b ? "1" : "0";
  }

  pugi::xml_node ws_;
  SharedStrings& strings_;
  Styles& styles_;
  std::map<int32_t, Row> rows_;
};

std::shared_ptr<Sheet> CopyOf(const Sheet& s) { return std::make_shared<Sheet>(s); }

}  // namespace

std::shared_ptr<const OpenedPackage> ReadWorkbookPackage(const std::filesystem::path& hostFile, Workbook& book,
                                                         std::vector<std::string>* leftOut) {
  auto opened = std::make_shared<OpenedPackage>();
  book = ReadWorkbook(hostFile, leftOut, {}, &opened->layout);
  std::ifstream in(hostFile, std::ios::binary);
  opened->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw Error(kErrFileRead, "ReadWorkbook", "Cannot read '" + hostFile.string() + "'");
  opened->asRead = book;
  // Copying the workbook copies only the shared pointers, so both would hold the same sheets and
  // later edits to book would change the snapshot too. ChangedCells would then find no difference.
  for (auto& s : opened->asRead.sheets) s = CopyOf(*s);
  return opened;
}

std::string InPlaceBlocker(const OpenedPackage& opened, const Workbook& book) {
  const auto& before = opened.asRead.sheets;
  // Sheets are matched by position from here on, so the three lists must have the same length
  // before any of them is indexed.
  if (before.size() != book.sheets.size() || before.size() != opened.layout.sheetParts.size())
    return "sheets were added or deleted";
  for (size_t i = 0; i < before.size(); ++i) {
    const Sheet& a = *before[i];
    const Sheet& b = *book.sheets[i];
    if (a.name != b.name) return "sheet '" + a.name + "' was renamed or moved";
    // RowsToEnd has no comparison operator, so its two fields are compared by hand; a field added
    // to it must be added here as well. The values are read only when both sides have them.
    const bool sameHeights = a.rowHeights == b.rowHeights && a.heightToEnd.has_value() == b.heightToEnd.has_value() &&
                             (!a.heightToEnd || (a.heightToEnd->first == b.heightToEnd->first &&
                                                 a.heightToEnd->height == b.heightToEnd->height));
    if (!sameHeights || a.columnWidths != b.columnWidths || a.hiddenRows != b.hiddenRows ||
        a.hiddenColumns != b.hiddenColumns)
      return "row heights or column widths of sheet '" + a.name + "' changed";
    if (a.autoFilter != b.autoFilter) return "the filter of sheet '" + a.name + "' changed";
    if (a.pictures != b.pictures) return "pictures of sheet '" + a.name + "' changed";
    if (a.page != b.page || a.printArea != b.printArea || a.printTitleRows != b.printTitleRows)
      return "the page setup of sheet '" + a.name + "' changed";
  }
  // Empty means the save can go into the package. Changes in cells, merged blocks, selection and
  // the active sheet are not reported, as SaveIntoPackage writes those itself; anything new in
  // Sheet that it cannot write needs a test above.
  return "";
}

void SaveIntoPackage(const OpenedPackage& opened, const Workbook& book, const std::filesystem::path& hostFile) {
  // Besides refusing what cannot be written, this guarantees that index i means the same sheet in
  // the snapshot, the book and the list of parts, on which the loop below relies.
  if (std::string why = InPlaceBlocker(opened, book); !why.empty())
    throw Error(5, kSource, "'" + hostFile.string() + "' cannot be saved into its package: " + why);
  WriteThroughWorkFile(hostFile, kSource, [&](const std::filesystem::path& work) {
    {
      // The work file starts as a copy of the package as it was read. The block closes the stream
      // before libzip opens the same file.
      std::ofstream out(work, std::ios::binary | std::ios::trunc);
      out.write(opened.bytes.data(), static_cast<std::streamsize>(opened.bytes.size()));
      if (!out.flush()) CannotWrite(hostFile, "the work file cannot be written");
    }
    // Declared first and so destroyed last: the three helpers below hold references to it, and its
    // buffers are needed until Close.
    Package package(work, hostFile);
    PackageIndex index(package);
    SharedStrings strings(package, index, opened.layout.sharedStringsPart);
    Styles styles(package, index, opened.layout.stylesPart, book);
    bool cellsChanged = false;
    const size_t wasActive = opened.asRead.activeSheet;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
      const Sheet& before = *opened.asRead.sheets[i];
      const Sheet& after = *book.sheets[i];
      const auto changed = ChangedCells(before, after);
      const bool merged = before.merged != after.merged;
      const bool selection = before.selection != after.selection;
      // True for exactly the two sheets that lose and gain the active tab. When it moves from
      // sheet 0 to 2, sheet 0 gives true != false, sheet 2 false != true, and sheet 1 false !=
      // false. Without a move it is false throughout.
      const bool tab = (i == wasActive) != (i == book.activeSheet);
      // An unchanged sheet is not even parsed, so its entry stays as it was read.
      if (changed.empty() && !merged && !selection && !tab) continue;
      const std::string& part = opened.layout.sheetParts[i];
      pugi::xml_document doc;
      if (!package.Load(doc, part) || !doc.child("worksheet"))
        throw Error(kErrNotAWorkbook, kSource, "'" + hostFile.string() + "' is not an Excel workbook (" + part + ")");
      SheetEdit edit(doc, strings, styles);
      if (!changed.empty()) edit.Cells(after, changed), cellsChanged = true;
      if (merged) edit.Merged(after.merged);
      if (selection) edit.Selection(after.selection);
      if (tab) edit.TabSelected(i == book.activeSheet);
      package.Put(part, doc);
    }
    if (book.activeSheet != wasActive) {
      pugi::xml_document wb;
      if (!package.Load(wb, kWorkbookPart))
        throw Error(kErrNotAWorkbook, kSource, "'" + hostFile.string() + "' is not an Excel workbook");
      if (auto view = wb.child("workbook").child("bookViews").child("workbookView")) {
        auto tab = view.attribute("activeTab") ? view.attribute("activeTab") : view.append_attribute("activeTab");
        tab = book.activeSheet;
        // firstSheet is the leftmost tab in view. If it lay beyond the active sheet, the active
        // tab would be scrolled out of sight: 3 with sheet 1 active becomes 1. A missing attribute
        // reads as 0 and never needs this.
        if (view.attribute("firstSheet").as_uint() > book.activeSheet) view.attribute("firstSheet") = book.activeSheet;
        package.Put(kWorkbookPart, wb);
      }
    }
    // The chain of formula cells is rebuilt by the application that next calculates.
    if (cellsChanged) index.DropPart("/calcChain", "calcChain+xml");
    // Strings and styles have gathered entries from all sheets, so they are written once, after
    // the loop; saved earlier, they would lack what later sheets add.
    strings.Save();
    styles.Save();
    index.SpellTargetsAsEntries();
    // The last part to be written, because new strings and styles parts, the dropped calculation
    // chain and the respelled targets all change the relationships or content types first.
    index.Save();
    package.Close();
  });
}

}  // namespace qm::workbook
