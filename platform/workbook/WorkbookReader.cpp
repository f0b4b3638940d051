// The one workbook reader, on libzip and pugixml.
#include "platform/workbook/WorkbookReader.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <pugixml.hpp>

#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/workbook/Address.h"
#include "platform/workbook/PartNames.h"

namespace qm::workbook {
namespace {

// Turns a workbook package into the model in one pass. The archive is opened first, then the
// workbook part and its relationships are loaded, and these lead to theme, styles, shared strings
// and sheets. The order matters: style colours look up the theme, cells point by position into
// styles and strings, and print names point to sheets already in the book. What the model has no
// place for is collected as short phrases in the caller's list, while a damaged or oversized
// package ends in an Error. When only values are asked for, formats, formulas, pictures and names
// are passed over. A layout, if given, records which parts the sheets, strings and styles came
// from.
constexpr const char* kSource = "ReadWorkbook";
// Drawings measure in EMU, 914400 to the inch; at 96 pixels per inch that makes 914400 / 96 = 9525
// to a pixel.
constexpr double kEmuPerPixel = 9525;
// Texts of blanks only are texts too.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;

// Being noreturn, it serves as a guard: callers go on after the check as if the condition held,
// with no return of their own.
[[noreturn]] void NotAWorkbook(const std::filesystem::path& p, const std::string& why = "") {
  throw Error(kErrNotAWorkbook, kSource,
              "'" + p.string() + "' is not an Excel workbook" + (why.empty() ? "" : " (" + why + ")"));
}

// The built-in number formats a style names by number only.
std::string BuiltInFormat(int id) {
  // Consulted only for ids the styles part does not define itself. In format 13 the backslash
  // keeps two question marks and a slash from forming a trigraph.
  static const std::map<int, const char*> formats = {{1, "0"},
                                                     {2, "0.00"},
                                                     {3, "#,##0"},
                                                     {4, "#,##0.00"},
                                                     {9, "0%"},
                                                     {10, "0.00%"},
                                                     {11, "0.00E+00"},
                                                     {12, "# ?/?"},
                                                     {13, "# ?\?/??"},
                                                     {14, "mm-dd-yy"},
                                                     {15, "d-mmm-yy"},
                                                     {16, "d-mmm"},
                                                     {17, "mmm-yy"},
                                                     {18, "h:mm AM/PM"},
                                                     {19, "h:mm:ss AM/PM"},
                                                     {20, "h:mm"},
                                                     {21, "h:mm:ss"},
                                                     {22, "m/d/yy h:mm"},
                                                     {37, "#,##0 ;(#,##0)"},
                                                     {38, "#,##0 ;[Red](#,##0)"},
                                                     {39, "#,##0.00;(#,##0.00)"},
                                                     {40, "#,##0.00;[Red](#,##0.00)"},
                                                     {45, "mm:ss"},
                                                     {46, "[h]:mm:ss"},
                                                     {47, "mmss.0"},
                                                     {48, "##0.0E+0"},
                                                     {49, "@"}};
  // An id outside the table gives an empty format, not an error.
  auto it = formats.find(id);
  return it == formats.end() ? "" : it->second;
}

// The format's default palette for colours given by index (0 to 63).
constexpr std::array<uint32_t, 64> kIndexed = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// A theme colour changed by a tint (-1 darker to 1 lighter) on its luminance.
uint32_t Tinted(uint32_t rgb, double tint) {
  // No tint is the common case and skips the trip through hue, saturation and luminance.
  if (tint == 0) return rgb;
  double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  // For a grey all three channels are equal, so hue and saturation stay 0 and the divisions by d,
  // which would be 0, are not reached.
  if (mx != mn) {
    double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // The 6 added when green is below blue keeps the hue from going negative; dividing by 6 below
    // brings it to the range 0 to 1.
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  // A negative tint scales the luminance towards 0, a positive one moves it towards 1. White at
  // -0.25 goes from 1 to 0.75 and ends as BFBFBF; black at 0.5 goes from 0 to 0.5 and ends as
  // 808080.
  l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
  // Gives one channel from the low level p, the high level q and the channel's place t on the hue
  // circle. Red and blue are asked for a third of the circle away from h, so t can leave 0 to 1
  // and is wrapped first.
  auto hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  double rr = s == 0 ? l : hue(p, q, h + 1.0 / 3), gg = s == 0 ? l : hue(p, q, h),
         bb = s == 0 ? l : hue(p, q, h - 1.0 / 3);
  // The clamp keeps a channel within one byte, so that the shifts below cannot spill into the
  // neighbouring channel, even for a tint outside -1 to 1.
  auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return byte(rr) << 16 | byte(gg) << 8 | byte(bb);
}

// Holds the state of a single read and owns the open archive. It is made for one call of Read: the
// styles and strings are appended to as they come, and their positions are what the cells refer
// to.
class Reader {
 public:
  Reader(const std::filesystem::path& file, std::vector<std::string>* leftOut, ReadOptions options,
         PackageLayout* layout)
      : file_(file), leftOut_(leftOut), options_(options), layout_(layout) {}
  // Runs when Read throws as well, so the archive is released on each way out. zip_discard closes
  // without writing; zip_ is still null when Open failed before or at zip_open.
  ~Reader() {
    if (zip_) zip_discard(zip_);
  }

  // Builds the book in the order the parts depend on each other. Errors raised on the way leave
  // through here, so a caller gets a whole book or none.
  Workbook Read() {
    Open();
    pugi::xml_document wb;
    Load(wb, "xl/workbook.xml", true);
    const auto rels = Relations("xl/workbook.xml");
    if (!options_.valuesOnly) {
      if (Exists("xl/vbaProject.bin")) LeftOut("macros");
      // Must come before ReadStyles, because Color resolves theme indexes at once and finds
      // nothing in an empty theme_.
      ReadTheme(rels);
      ReadStyles(rels);
    }
    // Needed for plain values too, since text cells usually hold only a position in this table.
    ReadSharedStrings(rels);
    auto root = wb.child("workbook");
    if (root.child("externalReferences")) LeftOut("links to other workbooks");
    if (root.child("pivotCaches")) LeftOut("pivot tables");
    int activeTab = root.child("bookViews").child("workbookView").attribute("activeTab").as_int(0);

    Workbook book;
    // StyleOf adds styles to the book through this pointer, so it has to be set before the first
    // ReadSheet.
    book_ = &book;
    for (auto s : root.child("sheets").children("sheet")) {
      // The sheet element names its part only through a relationship id; a sheet whose id is
      // unknown is skipped.
      auto it = rels.find(s.attribute("r:id").value());
      if (it == rels.end()) continue;
      // A relationship without a type is taken for a worksheet; only a type that says otherwise
      // rules the sheet out.
      if (!it->second.type.empty() && !EndsWith(it->second.type, "/worksheet")) {
        LeftOut(EndsWith(it->second.type, "/chartsheet") ? "chart sheets" : "sheets other than worksheets");
        continue;
      }
      auto sheet = std::make_shared<Sheet>(s.attribute("name").value());
      ReadSheet(*sheet, it->second.target);
      // Pushed together with the sheet itself, and after ReadSheet, so that sheetParts[i] stays
      // the part of book.sheets[i] even when other sheets are skipped.
      if (layout_) layout_->sheetParts.push_back(it->second.target);
      book.sheets.push_back(std::move(sheet));
    }
    // Print areas name their sheet by number, so the sheets must be in the book by now.
    if (!options_.valuesOnly) ReadDefinedNames(root, book);
    // A negative or too large tab number leaves the model's own default.
    if (activeTab >= 0 && static_cast<size_t>(activeTab) < book.sheets.size())
      book.activeSheet = static_cast<size_t>(activeTab);
    return book;
  }

 private:
  // An external relation keeps its type but has an empty target, which users of a target have to
  // expect.
  struct Relation {
    std::string target, type;
  };
  using Relations_ = std::map<std::string, Relation>;

  // Relationship types are long namespace names; comparing the ending lets the transitional and
  // the strict form of the standard match alike.
  static bool EndsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }

  // Keeps each phrase once, in order of first appearance, so a thousand cells with the same
  // feature give one entry. Does nothing when the caller passed no list.
  void LeftOut(const std::string& what) {
    if (leftOut_ && std::find(leftOut_->begin(), leftOut_->end(), what) == leftOut_->end()) leftOut_->push_back(what);
  }

  // The checks go from the general to the particular, so that a missing file, an unreadable one, a
  // binary workbook and some other file each get their own message.
  void Open() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec))
      throw Error(kErrFileNotFound, kSource, "File not found: '" + file_.string() + "'");
    // Opened only to test that the file can be read; the archive is opened separately below.
    std::ifstream in(file_, std::ios::binary);
    // Some platforms let a stream open on a directory, hence the second test.
    if (!in || std::filesystem::is_directory(file_, ec))
      throw Error(kErrFileRead, kSource, "Cannot read '" + file_.string() + "'");
    // Has to come before zip_open, which would refuse such a file too, but without the advice on
    // how to convert it.
    if (IsLegacyBinaryWorkbook(file_))
      throw Error(kErrNotAWorkbook, kSource,
                  "'" + file_.string() +
                      "' is a binary workbook of Excel 97-2003, which is not read; save it as an Excel Workbook "
                      "(.xlsx) and use that file");
    int err = 0;
    zip_ = zip_open(file_.c_str(), ZIP_RDONLY, &err);
    if (!zip_) NotAWorkbook(file_);
  }

  bool Exists(const std::string& name) { return LocateEntry(zip_, name) >= 0; }

  // Returns the whole uncompressed entry. A missing entry that is not required gives an empty
  // string, just as an entry of no bytes does, so callers treat the two alike.
  std::string Entry(const std::string& name, bool required) {
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_int64_t index = LocateEntry(zip_, name);
    if (index < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
      if (required) NotAWorkbook(file_, name + " is missing");
      return {};
    }
    // The sizes the archive states are checked before memory is set aside for them. An entry of
    // 100 compressed bytes may claim at most 100 * 1100 + 4096 = 114096 bytes; the 4096 leave room
    // for very small entries.
    constexpr zip_uint64_t kMaxDeflateRatio = 1100;  // deflate stays below 1032:1
    // The buffer below is allocated at the stated size, so an entry that states none is refused as
    // well.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) NotAWorkbook(file_, name + " is too large");
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > st.comp_size * kMaxDeflateRatio + 4096)
      NotAWorkbook(file_, name + " is damaged");
    zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (!f) NotAWorkbook(file_, name + " cannot be read");
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    // A short read counts as damage; otherwise the rest of the buffer would pass as zero bytes of
    // content.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) NotAWorkbook(file_, name + " cannot be read");
    return data;
  }

  // Loads an entry; false for a missing one that is not required.
  bool Load(pugi::xml_document& doc, const std::string& name, bool required) {
    // The document makes its own copy of the buffer, so this text may go when the function
    // returns.
    std::string text = Entry(name, required);
    // An optional part that is present but empty counts as missing. A required one goes on to the
    // parser, which refuses an empty document.
    if (text.empty() && !required) return false;
    if (!doc.load_buffer(text.data(), text.size(), kParse)) NotAWorkbook(file_, name + " is no XML");
    return true;
  }

  // The relations of a part, targets as package names ("xl/worksheets/sheet1.xml").
  Relations_ Relations(const std::string& part) {
    Relations_ out;
    pugi::xml_document doc;
    // Only the workbook must have relationships, since its sheets are found through them. Another
    // part without any gives an empty map, and lookups in it simply fail.
    if (!Load(doc, RelationshipsPartOf(part), part == "xl/workbook.xml")) return out;
    for (auto r : doc.child("Relationships").children("Relationship")) {
      if (EqualsNoCase(r.attribute("TargetMode").value(), "External")) {
        // The target lies outside the package and is not resolved; the empty string lets
        // ReadDrawing tell a linked picture from an embedded one.
        out[r.attribute("Id").value()] = {"", r.attribute("Type").value()};
        continue;
      }
      // Targets are relative to the part that owns the relationship, so that part goes into the
      // resolution.
      out[r.attribute("Id").value()] = {ResolveTarget(part, r.attribute("Target").value()), r.attribute("Type").value()};
    }
    return out;
  }

  // With several relations of one type the first by id wins, ids being sorted as text: "rId10"
  // comes before "rId2". Gives an empty string when there is none.
  std::string TargetOfType(const Relations_& rels, std::string_view typeEnd) {
    for (const auto& [id, r] : rels)
      if (EndsWith(r.type, typeEnd)) return r.target;
    return "";
  }

  // ---- styles ----------------------------------------------------------------------------------

  void ReadTheme(const Relations_& rels) {
    pugi::xml_document doc;
    std::string name = TargetOfType(rels, "/theme");
    // Without a theme theme_ stays empty, and colours that refer to it come out as no colour.
    if (name.empty() || !Load(doc, name, false)) return;
    auto scheme = doc.child("a:theme").child("a:themeElements").child("a:clrScheme");
    std::vector<uint32_t> colors;
    for (auto c : scheme.children()) {
      auto srgb = c.child("a:srgbClr");
      auto sys = c.child("a:sysClr");
      // A system colour depends on the machine; the value the writing program last saw is stored
      // beside it and used here.
      std::string v = srgb ? srgb.attribute("val").value() : sys.attribute("lastClr").value();
      colors.push_back(static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16)) & 0xFFFFFF);
    }
    // The format counts light 1 before dark 1 and light 2 before dark 2.
    if (colors.size() >= 4) std::swap(colors[0], colors[1]), std::swap(colors[2], colors[3]);
    theme_ = std::move(colors);
  }

  // No value means automatic or unknown, and the user of the colour keeps its default. Of rgb,
  // theme and indexed the first present attribute decides, even if its index leads nowhere.
  std::optional<uint32_t> Color(pugi::xml_node c) const {
    if (!c || c.attribute("auto").as_bool()) return std::nullopt;
    std::optional<uint32_t> rgb;
    if (auto a = c.attribute("rgb")) {
      // The value is written with alpha first; the mask drops it, so "FF1F4E79" becomes 1F4E79.
      rgb = static_cast<uint32_t>(std::strtoul(a.value(), nullptr, 16)) & 0xFFFFFF;
    } else if (auto t = c.attribute("theme")) {
      size_t i = t.as_uint();
      if (i < theme_.size()) rgb = theme_[i];
    } else if (auto x = c.attribute("indexed")) {
      size_t i = x.as_uint();
      // Indexes from 64 on lie past the palette and leave the colour without a value.
      if (i < kIndexed.size()) rgb = kIndexed[i];
    }
    if (rgb) rgb = Tinted(*rgb, c.attribute("tint").as_double(0));
    return rgb;
  }

  BorderLine Line(pugi::xml_node n) const {
    // The numbers are the model's codes for the lines; the names are those of the style attribute.
    static const std::map<std::string, uint8_t> styles = {
        {"thin", 1},         {"medium", 2},         {"dashed", 3},      {"dotted", 4},
        {"thick", 5},        {"double", 6},         {"hair", 7},        {"mediumDashed", 8},
        {"dashDot", 9},      {"mediumDashDot", 10}, {"dashDotDot", 11}, {"mediumDashDotDot", 12},
        {"slantDashDot", 13}};
    BorderLine line;
    auto it = styles.find(n.attribute("style").value());
    // A missing side, a side without a style and the style "none" all end here and give a default
    // line, whose colour is not read.
    if (it == styles.end()) return line;
    line.style = it->second;
    line.color = Color(n.child("color"));
    return line;
  }

  // Fonts, fills and borders are gathered into lists first, then each cell format picks from them
  // by position. Every element must therefore add exactly one entry, even when the model cannot
  // show it, or later positions would shift.
  void ReadStyles(const Relations_& rels) {
    pugi::xml_document doc;
    std::string name = TargetOfType(rels, "/styles");
    if (name.empty() || !Load(doc, name, false)) return;
    // Noted only once the part has loaded, so the layout does not name a styles part that is
    // absent.
    if (layout_) layout_->stylesPart = name;
    auto sheet = doc.child("styleSheet");
    // The workbook's own formats by id; they win over the built-in ones further down.
    std::map<int, std::string> formats;
    for (auto f : sheet.child("numFmts").children("numFmt"))
      formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    struct Font {
      std::string name;
      double size = kDefaultFontSize;
      bool bold = false, italic = false, strike = false;
      uint8_t underline = 0;
      std::optional<uint32_t> color;
    };
    std::vector<Font> fonts;
    for (auto f : sheet.child("fonts").children("font")) {
      Font font;
      font.name = f.child("name").attribute("val").value();
      font.size = f.child("sz").attribute("val").as_double(kDefaultFontSize);
      // The bare element switches the property on, as in <b/>; only an explicit false value such
      // as val="0" switches it off.
      auto flag = [&](const char* n) { return f.child(n) && f.child(n).attribute("val").as_bool(true); };
      font.bold = flag("b"), font.italic = flag("i"), font.strike = flag("strike");
      if (auto u = f.child("u")) {
        std::string v = u.attribute("val").value();
        // An underline without a value, or with one not listed, is a single underline, code 1.
        font.underline = v == "double"             ? 2
                         : v == "singleAccounting" ? 33
                         : v == "doubleAccounting" ? 34
                         : v == "none"             ? 0
                                                   : 1;
      }
      font.color = Color(f.child("color"));
      if (f.child("vertAlign")) LeftOut("superscript and subscript");
      fonts.push_back(std::move(font));
    }
    // The workbook's own default font is the model's default.
    const Font defaultFont = fonts.empty() ? Font{} : fonts[0];
    std::vector<std::optional<uint32_t>> fills;
    for (auto f : sheet.child("fills").children("fill")) {
      auto pattern = f.child("patternFill");
      std::string type = pattern.attribute("patternType").value();
      if (f.child("gradientFill")) LeftOut("gradient fills");
      if (type == "solid") {
        fills.push_back(Color(pattern.child("fgColor")));
      } else {
        // The gray125 pattern belongs to the default fills that workbooks normally carry, used or
        // not, so reporting it would be noise.
        if (!type.empty() && type != "none" && type != "gray125") LeftOut("patterned fills");
        // Keeps the place of the fill in the list, so that the fillId of later formats still fits.
        fills.push_back(std::nullopt);
      }
    }
    std::vector<std::array<BorderLine, 4>> borders;
    for (auto b : sheet.child("borders").children("border")) {
      // The format's older files name left and right "start" and "end".
      auto side = [&](const char* a, const char* b2) { return Line(b.child(a) ? b.child(a) : b.child(b2)); };
      borders.push_back({side("left", "start"), side("right", "end"), side("top", "top"), side("bottom", "bottom")});
      if (Line(b.child("diagonal")).style) LeftOut("diagonal borders");
    }
    static const std::map<std::string, HorizontalAlign> horizontal = {
        {"left", HorizontalAlign::kLeft},
        {"center", HorizontalAlign::kCenter},
        {"right", HorizontalAlign::kRight},
        {"fill", HorizontalAlign::kFill},
        {"justify", HorizontalAlign::kJustify},
        {"centerContinuous", HorizontalAlign::kCenterAcross},
        {"distributed", HorizontalAlign::kDistributed}};
    static const std::map<std::string, VerticalAlign> vertical = {{"top", VerticalAlign::kTop},
                                                                  {"center", VerticalAlign::kCenter},
                                                                  {"justify", VerticalAlign::kJustify},
                                                                  {"distributed", VerticalAlign::kDistributed}};
    // The position of an xf in this list is what the s attribute of a cell holds, so each one is
    // added, in order.
    for (auto x : sheet.child("cellXfs").children("xf")) {
      Style s;
      size_t fontId = x.attribute("fontId").as_uint(), fillId = x.attribute("fillId").as_uint(),
             borderId = x.attribute("borderId").as_uint();
      // A font number past the list falls back to the default font; fill and border numbers past
      // theirs leave the style without them.
      const Font& font = fontId < fonts.size() ? fonts[fontId] : defaultFont;
      // Calibri is not stored; an empty fontName stands for it in the styles made here.
      if (!EqualsNoCase(font.name, "Calibri") && !font.name.empty()) s.fontName = font.name;
      s.fontSize = font.size, s.bold = font.bold, s.italic = font.italic, s.strikeout = font.strike;
      s.underline = font.underline;
      // Black is the automatic colour of text.
      if (font.color && *font.color != 0) s.fontColor = font.color;
      if (fillId < fills.size()) s.fill = fills[fillId];
      if (borderId < borders.size()) {
        s.left = borders[borderId][0], s.right = borders[borderId][1];
        s.top = borders[borderId][2], s.bottom = borders[borderId][3];
      }
      int fmt = x.attribute("numFmtId").as_int();
      // Id 0 is the general format and leaves numberFormat untouched.
      if (fmt != 0) s.numberFormat = formats.count(fmt) ? formats[fmt] : BuiltInFormat(fmt);
      if (auto a = x.child("alignment")) {
        if (auto h = horizontal.find(a.attribute("horizontal").value()); h != horizontal.end())
          s.horizontal = h->second;
        // Alignment words missing from the tables leave the style's default in place.
        if (auto v = vertical.find(a.attribute("vertical").value()); v != vertical.end()) s.vertical = v->second;
        s.wrapText = a.attribute("wrapText").as_bool();
        s.shrinkToFit = a.attribute("shrinkToFit").as_bool();
        // Capped at 15 before the narrowing to 8 bits, so a large number cannot wrap round.
        s.indent = static_cast<uint8_t>(std::min(a.attribute("indent").as_uint(), 15u));
        // Examples: 45 stays 45, 135 becomes 90 - 135 = -45, and 255, which stands for stacked
        // letters, becomes 270. Other values are held to 0 to 90.
        int rotation = a.attribute("textRotation").as_int();
        // 91 to 180 turn the text down: -1 to -90 in the model.
        s.rotation = static_cast<int16_t>(rotation == 255                    ? 270
                                          : rotation > 90 && rotation <= 180 ? 90 - rotation
                                                                             : std::clamp(rotation, 0, 90));
      }
      xfStyles_.push_back(s);
    }
  }

  // Translates a format number of the package into a style number of the book. The style enters
  // the book at its first use, so unused formats of the package do not fill it, and xfIndex_
  // spares further cells the search.
  uint32_t StyleOf(size_t xf) {
    // A cell with an unknown format number gets style 0.
    if (xf >= xfStyles_.size()) return 0;
    auto [it, added] = xfIndex_.try_emplace(xf, 0);
    if (added) it->second = book_->StyleIndex(xfStyles_[xf]);
    return it->second;
  }

  void ReadSharedStrings(const Relations_& rels) {
    pugi::xml_document doc;
    std::string name = TargetOfType(rels, "/sharedStrings");
    // Without a relationship the usual name is tried; if that part is missing too, the table stays
    // empty and no error is raised.
    if (name.empty()) name = "xl/sharedStrings.xml";
    if (!Load(doc, name, false)) return;
    if (layout_) layout_->sharedStringsPart = name;
    for (auto si : doc.child("sst").children("si")) {
      if (si.child("r").child("rPr")) LeftOut("formatting inside texts");
      // Added even when empty, because cells count the entries by position.
      strings_.push_back(InlineText(si));
    }
  }

  // Text of an <si> or <is>: every <t> of it and of its runs, phonetic hints left out.
  static std::string InlineText(pugi::xml_node n) {
    std::string s = n.child("t").text().get();
    for (auto r : n.children("r")) s += r.child("t").text().get();
    return s;
  }

  // ---- worksheets ------------------------------------------------------------------------------

  // "BC12": column 54, row 11; a reference past the format's grid is not a workbook of it.
  bool CellRef(const char* ref, int32_t& row, int32_t& column) {
    // For "BC" the sum is 2 * 26 + 3 = 55, less 1 gives column 54. Wide integers and the checks
    // inside the loops stop a long run of letters or digits before it could overflow.
    int64_t c = 0, r = 0;
    const char* p = ref;
    for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) {
      // Clearing bit 0x20 turns a small ASCII letter into its capital.
      c = c * 26 + ((*p & ~0x20) - 'A' + 1);
      if (c > kPackageColumns) NotAWorkbook(file_, "a cell lies past the last column");
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
      r = r * 10 + (*p - '0');
      if (r > kPackageRows) NotAWorkbook(file_, "a cell lies past the last row");
    }
    // Without letters both outputs are left as they were and the caller has to supply a column.
    if (c == 0) return false;
    column = static_cast<int32_t>(c - 1);
    // A reference of letters only leaves the row as it was.
    if (r > 0) row = static_cast<int32_t>(r - 1);
    return true;
  }

  void ReadSheet(Sheet& sheet, const std::string& part) {
    pugi::xml_document doc;
    // A sheet the workbook lists must have its part, so a missing one ends the whole read.
    Load(doc, part, true);
    auto ws = doc.child("worksheet");
    // Shared formulas by their number: the cell that holds the text and the text.
    std::map<std::string, std::pair<std::pair<int32_t, int32_t>, std::string>> shared;
    auto format = ws.child("sheetFormatPr");
    // A custom default height holds from row 0 downwards; rows that repeat it are not stored one
    // by one below.
    if (!options_.valuesOnly && format.attribute("customHeight").as_bool() && format.attribute("defaultRowHeight"))
      sheet.heightToEnd = Sheet::RowsToEnd{0, format.attribute("defaultRowHeight").as_double()};
    int32_t nextRow = 0;
    for (auto row : ws.child("sheetData").children("row")) {
      // The row number is optional: a row without one follows the row before it, which nextRow
      // keeps track of.
      int32_t r = nextRow;
      if (auto a = row.attribute("r")) {
        int64_t n = a.as_llong();
        // The bounds are tested on the 64-bit number before it is narrowed; 0 and negative numbers
        // are refused too.
        if (n < 1 || n > kPackageRows) NotAWorkbook(file_, "a row lies past the last row");
        r = static_cast<int32_t>(n - 1);
      }
      nextRow = r + 1;
      if (!options_.valuesOnly) {
        // Rows of the sheet's own default height need no height of their own.
        const double height = row.attribute("ht").as_double();
        if (row.attribute("customHeight").as_bool() && row.attribute("ht") &&
            !(sheet.heightToEnd && height == sheet.heightToEnd->height))
          sheet.rowHeights[r] = height;
        if (row.attribute("hidden").as_bool()) sheet.hiddenRows.insert(r);
        if (row.attribute("customFormat").as_bool() && row.attribute("s").as_uint()) LeftOut("formats of whole rows");
        if (row.attribute("outlineLevel").as_int()) LeftOut("outlines");
      }
      int32_t nextColumn = 0;
      for (auto c : row.children("c")) {
        int32_t cr = r, cc = nextColumn;
        // Cells may also come without a usable reference; such a cell takes the column after the
        // previous one.
        if (auto ref = c.attribute("r"); ref && !CellRef(ref.value(), cr, cc)) cc = nextColumn;
        cr = r;  // the row element decides the row
        // Columns reached by counting were not checked by CellRef, so the limit is tested once
        // more.
        if (cc >= kPackageColumns) NotAWorkbook(file_, "a cell lies past the last column");
        nextColumn = cc + 1;
        Cell cell;
        // For a formula cell this is the result stored with it; nothing is calculated here.
        cell.value = Value(c);
        if (!options_.valuesOnly) {
          if (auto s = c.attribute("s")) cell.style = StyleOf(s.as_uint());
          if (auto f = c.child("f")) cell.formula = Formula(f, cr, cc, shared);
        }
        // Cells without a value are put as well, since they may carry a style or a formula.
        sheet.Put(cr, cc, std::move(cell));
      }
    }
    // Everything from here on is layout, so a caller who wants values only gets no reports about
    // it either.
    if (options_.valuesOnly) return;

    for (auto m : ws.child("mergeCells").children("mergeCell"))
      if (auto a = ParseA1(m.attribute("ref").value(), {})) sheet.merged.push_back(*a);
    if (auto ref = ws.child("autoFilter").attribute("ref")) {
      sheet.autoFilter = ParseA1(ref.value(), {});
      if (ws.child("autoFilter").child("filterColumn") || ws.child("autoFilter").child("sortState"))
        LeftOut("filter criteria");
    }
    ReadColumns(sheet, ws);
    if (auto view = ws.child("sheetViews").child("sheetView")) {
      if (view.child("pane")) LeftOut("frozen or split panes");
      // Only the first selection of the first view is used.
      if (auto sel = view.child("selection")) {
        std::string cells = sel.attribute("sqref").value();
        // The list of ranges is separated by blanks and only its first is kept: "A1:B2 D4" gives
        // "A1:B2". An empty list falls back to the active cell.
        cells = cells.substr(0, cells.find(' '));
        if (auto a = ParseA1(cells.empty() ? sel.attribute("activeCell").value() : cells, {})) sheet.selection = *a;
      }
    }
    ReadPage(sheet, ws);
    const auto rels = Relations(part);
    for (auto child : ws.children()) {
      std::string n = child.name();
      // Elements the model does not hold, with the phrase reported for each. When support for one
      // is added, its name has to move to the table below, or it is still reported as left out.
      static const std::map<std::string, const char*> named = {
          {"conditionalFormatting", "conditional formats"},
          {"dataValidations", "data validations"},
          {"hyperlinks", "hyperlinks"},
          {"legacyDrawing", "comments and form controls"},
          {"legacyDrawingHF", "pictures in headers and footers"},
          {"sheetProtection", "sheet protection"},
          {"protectedRanges", "sheet protection"},
          {"tableParts", "tables"},
          {"picture", "sheet backgrounds"},
          {"rowBreaks", "page breaks"},
          {"colBreaks", "page breaks"},
          {"oleObjects", "embedded objects"},
          {"controls", "form controls"},
          {"scenarios", "scenarios"},
          {"dataConsolidate", "data consolidation"},
          {"customSheetViews", "custom views"},
          {"sortState", "sort settings"},
          {"extLst", "Excel 2010 extensions (such as sparklines)"}};
      // Elements that are read elsewhere in this class or passed over on purpose.
      static const char* const handled[] = {"sheetPr",      "dimension",   "sheetViews",  "sheetFormatPr",
                                            "cols",         "sheetData",   "mergeCells",  "autoFilter",
                                            "printOptions", "pageMargins", "pageSetup",   "headerFooter",
                                            "drawing",      "phoneticPr",  "sheetCalcPr", "ignoredErrors"};
      if (std::any_of(std::begin(handled), std::end(handled), [&](const char* h) { return n == h; })) continue;
      auto it = named.find(n);
      // An element in neither table is reported under its XML name, so that content unknown to the
      // reader does not vanish unnoticed.
      LeftOut(it != named.end() ? it->second : n);
    }
    if (auto d = ws.child("drawing")) {
      auto it = rels.find(d.attribute("r:id").value());
      if (it != rels.end()) ReadDrawing(sheet, it->second.target);
    }
    // Comments hang on a relationship of the sheet and need no element in its XML; if the loop
    // above reported the same phrase already, LeftOut keeps it once.
    for (const auto& [id, r] : rels)
      if (EndsWith(r.type, "/comments")) LeftOut("comments and form controls");
  }

  // The t attribute decides how the text of <v> is understood; a cell without it is a number.
  CellValue Value(pugi::xml_node c) {
    const std::string t = c.attribute("t").value();
    const char* v = c.child("v").text().get();
    if (t == "s") {
      size_t k = static_cast<size_t>(std::strtoul(v, nullptr, 10));
      // The test for an empty <v> is needed because strtoul gives 0 for it, which would fetch the
      // first string. A position past the table gives an empty cell.
      if (*v && k < strings_.size()) return strings_[k];
      return std::monostate();
    }
    if (t == "inlineStr") return InlineText(c.child("is"));
    // Results of text formulas, error values such as #N/A and ISO dates are all kept as the text
    // that is stored.
    if (t == "str" || t == "e" || t == "d") return std::string(v);
    if (t == "b") return std::string_view(v) == "1";
    if (!*v) return std::monostate();
    auto n = ParseNumber(v);
    // What does not parse as a finite number stays as its text, so the content of the cell is not
    // lost.
    if (n && std::isfinite(*n)) return *n;
    return std::string(v);
  }

  // In a group of shared formulas one cell holds the text and the others only the number of the
  // group. The holder is remembered with its place, and the others get its text moved by their
  // distance from it.
  std::string Formula(pugi::xml_node f, int32_t row, int32_t column,
                      std::map<std::string, std::pair<std::pair<int32_t, int32_t>, std::string>>& shared) {
    std::string text = f.text().get();
    const std::string type = f.attribute("t").value();
    // Reported only; the text of the formula is still returned like that of an ordinary one.
    if (type == "array" || type == "dataTable") LeftOut("array formulas");
    if (type != "shared") return text;
    std::string id = f.attribute("si").value();
    if (!text.empty()) {
      shared[id] = {{row, column}, text};
      return text;
    }
    auto it = shared.find(id);
    // A member that comes before its holder, or has none, gets no formula and keeps its stored
    // value.
    if (it == shared.end()) return "";
    // With A2*2 held in C2, the member in C5 passes 5 - 2 = 3 rows and 0 columns and so gets A5*2.
    return ShiftFormula(it->second.second, row - it->second.first.first, column - it->second.first.second, {});
  }

  // Stored widths hold the column's padding: back to characters of the default font.
  static double Characters(double stored) {
    // Assumes digits 7 pixels wide and 5 pixels of padding. A stored 9.140625 is 64 pixels, and
    // (64 - 5) / 7 gives 8.43 characters. Up to 12 pixels, the width of one character with its
    // padding, the scale is proportional: a stored 1 is 7 pixels, or 0.58.
    double pixels = std::floor(stored * 7 + 0.5);
    double chars = pixels <= 12 ? pixels / 12 : (pixels - 5) / 7;
    return std::round(chars * 100) / 100;
  }

  void ReadColumns(Sheet& sheet, pugi::xml_node ws) {
    for (auto col : ws.child("cols").children("col")) {
      // One element covers a range of columns counted from 1. Ranges that start below 1 or run
      // backwards are skipped.
      int64_t first = col.attribute("min").as_llong(), last = col.attribute("max").as_llong();
      if (first < 1 || last < first) continue;
      // Elements often reach to the end of the grid or beyond; the cap bounds the loop below.
      last = std::min<int64_t>(last, kPackageColumns);
      if (col.attribute("style").as_uint()) LeftOut("formats of whole columns");
      if (col.attribute("outlineLevel").as_int()) LeftOut("outlines");
      const bool hidden = col.attribute("hidden").as_bool();
      auto width = col.attribute("width");
      for (int64_t c = first; c <= last; ++c) {
        // A width counts as custom unless customWidth denies it, so a missing attribute keeps the
        // width.
        const int32_t k = static_cast<int32_t>(c - 1);
        // A hidden column of no width keeps the default width for when it is shown again.
        if (width && col.attribute("customWidth").as_bool(true) && !(hidden && width.as_double() == 0))
          sheet.columnWidths[k] = Characters(width.as_double());
        if (hidden) sheet.hiddenColumns.insert(k);
      }
    }
  }

  void ReadPage(Sheet& sheet, pugi::xml_node ws) {
    PageSetup& p = sheet.page;
    if (auto m = ws.child("pageMargins")) {
      // Each margin names its present value as the fallback, so a missing attribute leaves the
      // model's default.
      p.marginLeft = m.attribute("left").as_double(p.marginLeft);
      p.marginRight = m.attribute("right").as_double(p.marginRight);
      p.marginTop = m.attribute("top").as_double(p.marginTop);
      p.marginBottom = m.attribute("bottom").as_double(p.marginBottom);
      p.marginHeader = m.attribute("header").as_double(p.marginHeader);
      p.marginFooter = m.attribute("footer").as_double(p.marginFooter);
    }
    if (auto s = ws.child("pageSetup")) {
      p.landscape = std::string_view(s.attribute("orientation").value()) == "landscape";
      p.paperSize = s.attribute("paperSize").as_int(0);
      // A missing scale means 100 percent; others are held to the 10 to 400 the format allows.
      p.scale = std::clamp(s.attribute("scale").as_int(100), 10, 400);
      p.fitWidth = s.attribute("fitToWidth").as_int(1);
      p.fitHeight = s.attribute("fitToHeight").as_int(1);
      // The stored number counts only with its switch set; otherwise the model's default stays.
      if (s.attribute("useFirstPageNumber").as_bool()) p.firstPageNumber = s.attribute("firstPageNumber").as_int(0);
    }
    // This switch lies in sheetPr, apart from the page counts it goes with, and is read even when
    // there is no pageSetup.
    p.fitToPage = ws.child("sheetPr").child("pageSetUpPr").attribute("fitToPage").as_bool();
    if (auto o = ws.child("printOptions")) {
      p.centerHorizontally = o.attribute("horizontalCentered").as_bool();
      p.centerVertically = o.attribute("verticalCentered").as_bool();
      p.gridlines = o.attribute("gridLines").as_bool();
    }
    if (auto hf = ws.child("headerFooter")) {
      // Only the header and footer of odd pages are taken; a sheet that sets others for first or
      // even pages is reported.
      p.header = hf.child("oddHeader").text().get();
      p.footer = hf.child("oddFooter").text().get();
      if (hf.attribute("differentFirst").as_bool() || hf.attribute("differentOddEven").as_bool())
        LeftOut("different first or even page headers");
    }
  }

  // Pictures of the sheet's drawing; charts and shapes are left out.
  void ReadDrawing(Sheet& sheet, const std::string& part) {
    pugi::xml_document doc;
    if (!Load(doc, part, false)) return;
    const auto rels = Relations(part);
    // Declarations and comments are not kept by the parser options in use, so the first child is
    // the root element of the drawing.
    for (auto anchor : doc.first_child().children()) {
      std::string kind = anchor.name();
      // Other children of the root are passed over without a report.
      if (kind != "xdr:twoCellAnchor" && kind != "xdr:oneCellAnchor" && kind != "xdr:absoluteAnchor") continue;
      auto pic = anchor.child("xdr:pic");
      if (!pic) {
        if (anchor.child("xdr:graphicFrame")) LeftOut("charts");
        else LeftOut("shapes and text boxes");
        continue;
      }
      Picture p;
      auto it = rels.find(pic.child("xdr:blipFill").child("a:blip").attribute("r:embed").value());
      // Covers an id that is not found as well as a picture that lies outside the package.
      if (it == rels.end() || it->second.target.empty()) {
        LeftOut("linked pictures");
        continue;
      }
      p.extension = std::filesystem::path(it->second.target).extension().string();
      if (!p.extension.empty()) p.extension = LCase(p.extension.substr(1));
      // One name for both spellings, so users of the model need to know only "jpeg".
      if (p.extension == "jpg") p.extension = "jpeg";
      if (p.extension != "png" && p.extension != "jpeg" && p.extension != "gif" && p.extension != "bmp") {
        LeftOut("pictures of other formats (" + p.extension + ")");
        continue;
      }
      // Not required: a picture whose part is missing or empty is dropped and the rest of the
      // sheet is still read.
      p.data = Entry(it->second.target, false);
      if (p.data.empty()) continue;
      auto from = anchor.child("xdr:from");
      // An absolute anchor has no cell; its offsets count from the corner of the sheet.
      if (kind == "xdr:absoluteAnchor") {
        p.xOffset = anchor.child("xdr:pos").attribute("x").as_double() / kEmuPerPixel;
        p.yOffset = anchor.child("xdr:pos").attribute("y").as_double() / kEmuPerPixel;
        p.placement = 3;
      } else {
        // The drawing counts columns and rows from 0, as the model does. The clamp keeps the
        // anchor cell inside the grid.
        p.column = std::clamp(from.child("xdr:col").text().as_int(), 0, kPackageColumns - 1);
        p.row = std::clamp(from.child("xdr:row").text().as_int(), 0, kPackageRows - 1);
        // An offset of 190500 EMU gives 190500 / 9525 = 20 pixels.
        p.xOffset = from.child("xdr:colOff").text().as_double() / kEmuPerPixel;
        p.yOffset = from.child("xdr:rowOff").text().as_double() / kEmuPerPixel;
        std::string editAs = anchor.attribute("editAs").value();
        // 1 moves and sizes with the cells, 2 only moves with them, 3 does neither. A two-cell
        // anchor without editAs gets 1.
        p.placement = kind == "xdr:oneCellAnchor" || editAs == "oneCell" ? 2 : editAs == "absolute" ? 3 : 1;
      }
      auto ext = pic.child("xdr:spPr").child("a:xfrm").child("a:ext");
      p.width = ext.attribute("cx").as_double() / kEmuPerPixel;
      p.height = ext.attribute("cy").as_double() / kEmuPerPixel;
      // The picture's own size comes first and the anchor's extent is the fallback. Written as a
      // negation so that a size that is not a number fails as well.
      if (!(p.width > 0 && p.height > 0)) {
        auto e = anchor.child("xdr:ext");
        p.width = e.attribute("cx").as_double() / kEmuPerPixel;
        p.height = e.attribute("cy").as_double() / kEmuPerPixel;
      }
      // Without a positive size from either place the picture is dropped.
      if (!(p.width > 0 && p.height > 0)) continue;
      p.description = pic.child("xdr:nvPicPr").child("xdr:cNvPr").attribute("descr").value();
      sheet.pictures.push_back(std::move(p));
    }
  }

  // Print areas and titles; other names are left out.
  void ReadDefinedNames(pugi::xml_node root, Workbook& book) {
    for (auto n : root.child("definedNames").children("definedName")) {
      std::string name = n.attribute("name").value();
      auto id = n.attribute("localSheetId");
      const bool print = name == "_xlnm.Print_Area", titles = name == "_xlnm.Print_Titles";
      // A print name must belong to a sheet the book holds. The hidden filter name is not
      // reported, because ReadSheet takes the range from the autoFilter element.
      if (!(print || titles) || !id || id.as_uint() >= book.sheets.size()) {
        if (name != "_xlnm._FilterDatabase") LeftOut("defined names");
        continue;
      }
      Sheet& sheet = *book.sheets[id.as_uint()];
      // "'Sheet 1'!$A$1:$H$40" or "Sheet1!$1:$3", titles maybe "Sheet1!$A:$B,Sheet1!$1:$3".
      std::string value = n.text().get();
      // Takes the list piece by piece. Without a further comma the piece runs to the end, and pos
      // then passes the size and ends the loop.
      for (size_t pos = 0; pos < value.size();) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        std::string piece = value.substr(pos, comma - pos);
        pos = comma + 1;
        // The last exclamation mark is the separator, since a quoted sheet name may contain one
        // itself.
        size_t bang = piece.rfind('!');
        auto a = ParseA1(bang == std::string::npos ? piece : piece.substr(bang + 1), {});
        if (!a) {
          LeftOut("defined names");
        } else if (print) {
          sheet.printArea = *a;
        } else if (a->firstColumn == 0 && a->lastColumn == kPackageColumns - 1) {
          sheet.printTitleRows = std::make_pair(a->firstRow, a->lastRow);
        } else {
          LeftOut("print title columns");
        }
      }
    }
  }

  std::filesystem::path file_;
  // May be null, then nothing is reported; not owned.
  std::vector<std::string>* leftOut_;
  ReadOptions options_;
  // May be null, then no part names are recorded; not owned.
  PackageLayout* layout_;
  zip_t* zip_ = nullptr;
  // Points to the book being built in Read and is of use only while Read runs.
  Workbook* book_ = nullptr;
  // In the order theme attributes count, after the swap in ReadTheme.
  std::vector<uint32_t> theme_;
  std::vector<Style> xfStyles_;
  // From a position in xfStyles_ to the style number in the book, filled by StyleOf on demand.
  std::map<size_t, uint32_t> xfIndex_;
  std::vector<std::string> strings_;
};

}  // namespace

Workbook ReadWorkbook(const std::filesystem::path& hostFile, std::vector<std::string>* leftOut, ReadOptions options,
                      PackageLayout* layout) {
  // Cleared first, so that a layout used before does not mix its old sheet parts with the new
  // ones. The leftOut list is not cleared; phrases are added to what it holds.
  if (layout) *layout = {};
  return Reader(hostFile, leftOut, options, layout).Read();
}

// Looks at the first eight bytes only. A file that cannot be opened or is shorter gives false, so
// the caller has to test for a readable file itself.
bool IsLegacyBinaryWorkbook(const std::filesystem::path& hostFile) {
  static const char kOle[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
  std::ifstream in(hostFile, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  return in.gcount() == 8 && std::memcmp(head, kOle, 8) == 0;
}

// Two entries "charts" and "macros" give "charts, macros"; an empty list gives an empty string.
std::string JoinLeftOut(const std::vector<std::string>& leftOut) {
  std::string s;
  for (const auto& w : leftOut) s += (s.empty() ? "" : ", ") + w;
  return s;
}

}  // namespace qm::workbook
