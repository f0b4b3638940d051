#include "reports/PDFReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/pdf/Doc.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "reports/CTable.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportViewer.h"

namespace qm {

namespace {

constexpr std::string_view kProc = "CreatePDFReport";
constexpr const char* kHeaderFill = "220 220 220";
constexpr double kTextSize = 10;
constexpr double kTitleSize = 25;

using Weights = std::array<double, 6>;
constexpr Weights kGeneralWeights = {0.5, 0.5, 0.5, 1, 1.2, 1};
constexpr Weights kComponentWeights = {1, 1, 1, 1, 1, 2};

bool IsActionAreaField(const std::string& name) {
  return name.size() == 13 && name.compare(0, 12, "action_area_") == 0;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsGeneralField(const std::string& name) {
  return name == "clash_id" || name == "type" || name == "status" || name == "action" || name == "review_comment" ||
         name == "recent_review_date";
}

bool IsComponentField(const std::string& name, char side) {
  const std::string a = std::string("_") + side;
  return (EndsWith(name, a) || EndsWith(name, a + "_0")) && !IsActionAreaField(name);
}

// A table of a clash page: a header row of field names and a row of their values.
struct TableDef {
  double top;  // where the table begins on the clash's first page when the tables above it leave room
  const Weights* weights;
  std::function<bool(const std::string&)> matches;
  std::string color;  // the value row's colour; empty for black
};

// The texts of a table's rows, one per matching field in field order (the seventh and later go
// into the sixth cell); a Null value is an empty text.
struct TableTexts {
  std::vector<std::string> names;
  std::vector<std::string> values;
};

// Page layout. A row is as tall as its tallest cell. The tables begin below the title; on the
// clash's first page the four pictures take the room below them, shrinking (down to kMinImageSide)
// when the tables reach below the upper captions' place. A table that does not fit in the rest of a
// page goes whole to a further page of the clash; a table taller than a page begins where it is and
// its rows split between lines. A further page repeats the title, names the clash as continued,
// repeats the header row of a table whose values go on, and has the footer.
constexpr double kTableLeft = 30;
constexpr double kTableWidth = 570;
constexpr double kTablesTop = 745;
constexpr double kContinuedTablesTop = 730;
constexpr double kPageBottom = 45;  // the footer's text begins 10 points lower
constexpr double kCaptionsTop = 645;
constexpr double kImageSide = 280;
constexpr double kMinImageSide = 200;
constexpr double kImageGap = 10;     // between the upper pictures and the lower captions
constexpr double kCaptionRoom = 15;  // a caption line above its picture
constexpr double kTablesGap = 5;     // between the last table and the upper captions
constexpr double kFirstPageTablesBottom = kPageBottom + 2 * kMinImageSide + 2 * kCaptionRoom + kImageGap + kTablesGap;
// Keeps the text off the frame lines.
constexpr double kCellInset = 1;

// "r g b" of a colour option: each fraction times 255 in single precision, shortest text.
std::string ColorText(int32_t color) {
  const ColorRGB c = Color2RGB(color);
  std::string out;
  for (float f : {c.R, c.G, c.B}) {
    char buf[32];
    const float v = f * 255.0f;
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    if (!out.empty()) out += ' ';
    out.append(buf, r.ptr);
  }
  return out;
}

constexpr double kCaptionWidth = 585;
constexpr double kCaptionHeight = 50;

std::string SnapshotFile(int k) { return gTempDir + "Image" + std::to_string(k) + ".jpg"; }

void DeleteSnapshots() {
  for (int k = 1; k <= 4; ++k)
    if (IsFileExists(SnapshotFile(k))) DeleteFileA(SnapshotFile(k));
}

void SetDocumentInfo(pdf::Doc& doc, const std::string& title) {
  const int id = doc.AddObject("<< >>");
  doc.SetInfo(-1, "/Info:Ref", std::to_string(id));
  doc.SetInfo(id, "/Title:Text", title);
  doc.SetInfo(id, "/Author:Text", kReportMaker);
  doc.SetInfo(id, "/Subject:Text", title);
  doc.SetInfo(id, "/Creator:Text", kReportMaker);
  doc.SetInfo(id, "/Producer:Text", kReportMaker);
  doc.SetInfo(id, "/CreationDate:Text", pdf::PdfDateNow());
  doc.SetInfo(id, "/Trapped:Name", "False");
}

void FrameBox(pdf::Doc& doc, const pdf::PdfRect& r) {
  doc.AddLine(r.Left(), r.Top(), r.Right(), r.Top());
  doc.AddLine(r.Left(), r.Bottom(), r.Right(), r.Bottom());
  doc.AddLine(r.Left(), r.Top(), r.Left(), r.Bottom());
  doc.AddLine(r.Right(), r.Top(), r.Right(), r.Bottom());
}

// The rest of a text after the first `placed` characters.
std::string TextAfter(const std::string& text, const std::string& placed) {
  const double n = placed.empty() ? 0 : Val(placed);
  return text.substr(LeftChars(text, n > 0 ? static_cast<size_t>(n) : 0).size());
}

// Draws one row of a table from `top` down to at most `bottom`: as much of each text as fits there;
// `texts` keeps what did not fit. Returns the bottom of the row.
double DrawRow(pdf::Doc& doc, const Weights& weights, std::vector<std::string>& texts, double top, double bottom,
               bool header, const std::string& color) {
  CTable table;
  table.SetCellInset(kCellInset);
  doc.Rect() = pdf::PdfRect(kTableLeft, bottom, kTableWidth, top - bottom);
  table.Focus(doc, 6);
  for (int c = 0; c < 6; ++c) table.Width(c, weights[static_cast<size_t>(c)]);
  table.NextRow();
  if (!color.empty()) doc.SetColor(color);
  for (auto& text : texts) {
    table.NextCell();
    if (text.empty()) continue;
    const int id = table.AddText(text);
    text = TextAfter(text, doc.GetInfo(id, "Characters"));
  }
  if (!color.empty()) doc.SetColor("0 0 0");
  table.SelectRow(table.Row());
  if (header) {
    table.Frame(true, true, true, true);
    table.Fill(kHeaderFill);
  } else {
    table.Frame(false, true, true, true);
  }
  return doc.Rect().Bottom();
}

// The height of a row with all of its texts.
double RowHeight(pdf::Doc& scratch, const Weights& weights, std::vector<std::string> texts, bool header) {
  return kTablesTop - DrawRow(scratch, weights, texts, kTablesTop, kTablesTop - 1e6, header, "");
}

bool AnyText(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); });
}

size_t TextSize(const std::vector<std::string>& texts) {
  return std::accumulate(texts.begin(), texts.end(), size_t{0},
                         [](size_t n, const std::string& t) { return n + t.size(); });
}

TableTexts ReadTable(ado::Recordset& rs, const TableDef& t) {
  TableTexts out;
  for (size_t i = 0; i < rs.FieldCount(); ++i) {
    ado::Field f = rs.Fields(i);
    if (!t.matches(f.Name())) continue;
    out.names.push_back(f.Name());
    const ado::Variant v = f.Value();
    out.values.push_back(v.IsNull() ? std::string() : v.ToText());
  }
  return out;
}

// The title's box reaches beyond the page: its text keeps to the tables' right edge, on one line, set
// smaller when it is too long for that at its size (whole points, at which the font's measures are
// those of the drawn text) and then lowered to end where a title of full size does.
void DrawTitle(pdf::Doc& doc) {
  const std::string title = "PDS-Project " + GetCurrentProjectNo();
  constexpr double kLeft = 200, kRoom = kTableLeft + kTableWidth - kLeft;
  doc.SetFontSize(kTitleSize);
  while (doc.TextWidth(title) > kRoom && doc.FontSize() > 1) doc.SetFontSize(doc.FontSize() - 1);
  doc.Rect() = pdf::PdfRect(kLeft, 735, kRoom, 40 - (kTitleSize - doc.FontSize()));
  doc.AddText(title);
  doc.SetFontSize(kTextSize);
}

// The clash's id on a page whose tables do not begin with the general one.
void DrawClashLine(pdf::Doc& doc, const std::string& text) {
  doc.Rect() = pdf::PdfRect(kTableLeft, kContinuedTablesTop, kTableWidth, kTablesTop - kContinuedTablesTop);
  doc.AddText(text);
}

void DrawFooter(pdf::Doc& doc) {
  doc.Rect() = pdf::PdfRect(30, -65, 500, 100);
  doc.AddText(std::string(kReportMaker) + " Quellmark report created by " + GetCurrentUserName() + " at " +
              GeneralDate(Now()));
}

// The four pictures with their captions from `top` (the upper captions' top) down to the page's
// bottom: at most their full size, square, each centred in its column.
void DrawPictures(pdf::Doc& doc, double top, const std::string& viewerMessage, const std::string& firstCaption) {
  const double side = std::min(kImageSide, (top - kPageBottom - 2 * kCaptionRoom - kImageGap) / 2);
  static const std::array<const char*, 3> kCaptions = {"Top View", "Back View", "Left View"};
  const std::string message(TrimSpaces(viewerMessage));
  doc.SetBold(true);
  for (int k = 1; k <= 4; ++k) {
    const bool right = k % 2 == 0;
    const double captionTop = k <= 2 ? top : top - kCaptionRoom - side - kImageGap;
    const double captionBottom = captionTop - kCaptionHeight;
    const pdf::PdfRect box((right ? 317 : 30) + (kImageSide - side) / 2, captionTop - kCaptionRoom - side, side, side);
    const bool exists = IsFileExists(SnapshotFile(k));
    if (exists) {
      doc.Rect() = box;
      doc.AddImageFile(SnapshotFile(k), k);
      FrameBox(doc, box);
      doc.Rect() = pdf::PdfRect(right ? 440 : 130, captionBottom, kCaptionWidth, kCaptionHeight);
      doc.AddText(k == 1 ? firstCaption : std::string(kCaptions[static_cast<size_t>(k - 2)]));
    }
    if (!message.empty()) {
      doc.Rect() = pdf::PdfRect(right ? 410 : 100, captionBottom, kCaptionWidth, kCaptionHeight);
      doc.AddText(viewerMessage);
    }
  }
  doc.SetBold(false);
}

// The pages of one clash into `doc`, at the recordset's current record.
void DrawClashPages(pdf::Doc& doc, ado::Recordset& rs, const std::vector<TableDef>& tables, const std::string& id,
                    const std::string& viewerMessage, const std::string& firstCaption) {
  DrawTitle(doc);
  const int firstPage = doc.Page();
  pdf::Doc scratch;
  scratch.SetFontSize(kTextSize);
  double y = kTablesTop, bottom = kFirstPageTablesBottom, firstPageEnd = kTablesTop;
  bool further = false;
  auto nextPage = [&] {
    if (!further) firstPageEnd = y;
    doc.SetPage(doc.AddPage());
    DrawTitle(doc);
    DrawClashLine(doc, "clash_id " + id + " (continued)");
    DrawFooter(doc);
    further = true;
    y = kContinuedTablesTop;
    bottom = kPageBottom;
  };
  const double lineHeight = kTextSize + 2 * kCellInset;
  for (size_t i = 0; i < tables.size(); ++i) {
    const TableDef& t = tables[i];
    const Weights& w = *t.weights;
    TableTexts texts = ReadTable(rs, t);
    const double headerHeight = RowHeight(scratch, w, texts.names, true);
    const double height = headerHeight + RowHeight(scratch, w, texts.values, false);
    double at = further ? y : std::min(t.top, y);
    const bool tallerThanAPage = height > kContinuedTablesTop - kPageBottom;
    if (height > at - bottom && (!tallerThanAPage || headerHeight + lineHeight > at - bottom)) {
      if (i == 0) DrawClashLine(doc, "clash_id " + id);
      nextPage();
      at = y;
    }
    std::vector<std::string> names = texts.names;
    y = DrawRow(doc, w, names, at, bottom, true, "");
    y = DrawRow(doc, w, texts.values, y, bottom, false, t.color);
    while (AnyText(texts.values)) {
      const size_t before = TextSize(texts.values);
      nextPage();
      names = texts.names;
      y = DrawRow(doc, w, names, y, bottom, true, "");
      y = DrawRow(doc, w, texts.values, y, bottom, false, t.color);
      if (TextSize(texts.values) == before)
        throw OwnError(kAppTitle, "The texts of clash_id %0% do not fit on a page", {id});
    }
    if (!further) firstPageEnd = y;
  }
  doc.SetPage(firstPage);
  DrawPictures(doc, std::min(kCaptionsTop, firstPageEnd - kTablesGap), viewerMessage, firstCaption);
  DrawFooter(doc);
}

// The text up to and including the last "\" (or "/"), or the whole text without one.
std::string OutputFolderText(const std::string& file) {
  const auto p = file.find_last_of("\\/");
  return p == std::string::npos ? file : file.substr(0, p + 1);
}

std::string ViewerErrorText() {
  std::string text = CurrentError().Description();
  FormatMessageText(text, true, false);
  return text;
}

}  // namespace

int16_t CreatePDFReport(const std::string& outputFile, const std::string& title, ado::RecordsetPtr& clashes,
                        int16_t clashesPerFile) {
  std::string tempFolder;
  std::optional<Error> failure;
  int16_t filesWritten = 0;
  try {
    WriteStatus("Creating PDF-Report (output file: '" + outputFile + "') ...");
    if (!clashes || clashes->State() != ado::adStateOpen) throw OwnError(kAppTitle, "Clash list does not exist");
    const int64_t n = clashes->RecordCount();
    if (n <= 0) throw OwnError(kAppTitle, "No clashes to report found");
    const std::string folderText = OutputFolderText(outputFile);
    if (!IsFileExists(folderText, kExistsFolder))
      throw OwnError(kAppTitle, "Directory for PDF-Report file: '%0%' not existing", {folderText});

    if (clashesPerFile < 1)
      throw OwnError(kAppTitle, "Max clashes per file: '%0%' is not correct", {std::to_string(clashesPerFile)});
    tempFolder = AddBackslash(CreateTempDir(gTempDir));
    const std::string folder = GetFileFolder(outputFile);
    const std::string base = GetFileBaseName(outputFile);
    const std::string ext = GetFileExtension(outputFile);
    const int64_t k = clashesPerFile;
    const int64_t fileCount = (n + k - 1) / k;
    const bool single = n == 1 || k == 1;
    auto pageFile = [&](const std::string& id) {
      if (!single) return tempFolder + "clash_id " + id + "." + ext;
      return fileCount == 1 ? outputFile : folder + base + " (clash_id " + id + ")." + ext;
    };

    // Every file the report replaces is checked before the first page is drawn.
    std::vector<std::string> outputs;
    if (single && fileCount > 1) {
      for (clashes->MoveFirst(); !clashes->Eof(); clashes->MoveNext())
        outputs.push_back(folder + base + " (clash_id " + GetDBvalue(clashes->Fields("clash_id")).ToText() + ")." +
                          ext);
    } else if (!single && k < n) {
      for (int64_t f = 1; f <= fileCount; ++f)
        outputs.push_back(folder + base + " (" + std::to_string(f) + " of " + std::to_string(fileCount) + ")." + ext);
    } else {
      outputs.push_back(outputFile);
    }
    for (size_t i = 0; i < outputs.size(); ++i) CheckOutputFile(outputs[i], i == 0);

    const std::vector<TableDef> tables = {
        {kTablesTop, &kGeneralWeights, IsGeneralField, ""},
        {715, &kComponentWeights, [](const std::string& s) { return IsComponentField(s, 'a'); },
         ColorText(GetCompAColor(""))},
        {685, &kComponentWeights, [](const std::string& s) { return IsComponentField(s, 'b'); },
         ColorText(GetCompBColor(""))},
    };
    const std::string firstCaption = std::string(GetShowClashesInSPR("") ? "Custom" : "Isometric") + " View";
    const ReportViewer& viewer = GetReportViewer();

    ado::Recordset& rs = *clashes;
    rs.MoveFirst();
    while (!rs.Eof()) {
      const std::string id = GetDBvalue(rs.Fields("clash_id")).ToText();
      const std::string file = pageFile(id);
      if (IsFileExists(file)) DeleteFileA(file);
      DeleteSnapshots();
      WriteStatus("Adding to report clash_id: " + id + " ...");
      std::string viewerMessage;
      try {
        auto number = [&](const char* field) { return Val(GetDBvalue(rs.Fields(field)).ToText()); };
        viewer.ShowClashInViewer(static_cast<int32_t>(Val(id)), GetDBvalue(rs.Fields("model_a")).ToText(),
                                 GetDBvalue(rs.Fields("model_b")).ToText(), number("easting"), number("northing"),
                                 number("elevation"));
      } catch (...) {
        viewerMessage = ViewerErrorText();
        WriteStatus(viewerMessage);
      }
      try {
        viewer.CreateSnapShot();
      } catch (...) {
        viewerMessage = ViewerErrorText();
        WriteStatus(viewerMessage);
      }

      {
        pdf::Doc doc;
        DrawClashPages(doc, rs, tables, id, viewerMessage, firstCaption);
        if (single) SetDocumentInfo(doc, title);
        doc.Save(file);
      }
      Pump();
      rs.MoveNext();
    }

    if (!single) {
      pdf::Doc combined;
      SetDocumentInfo(combined, title);
      rs.MoveFirst();
      for (int64_t f = 1; f <= fileCount; ++f) {
        const int64_t last = std::min(f * k, n);
        for (int64_t i = (f - 1) * k + 1; i <= last && !rs.Eof(); ++i) {
          const std::string file = pageFile(GetDBvalue(rs.Fields("clash_id")).ToText());
          if (IsFileExists(file)) {
            pdf::Doc page;
            page.Read(file);
            combined.Append(page);
          }
          // Moves on also past a missing page file, so that clashes and files stay aligned.
          rs.MoveNext();
          Pump();
        }
        const std::string name =
            k < n ? folder + base + " (" + std::to_string(f) + " of " + std::to_string(fileCount) + ")." + ext
                  : outputFile;
        combined.Save(name);
        combined.Clear();
      }
    }
    filesWritten = static_cast<int16_t>(fileCount);
    WriteStatus("PDF-Report created successfully");
  } catch (...) {
    failure = CurrentError();
  }

  try {
    if (clashes && clashes->State() == ado::adStateOpen) clashes->Close();
  } catch (...) {}
  clashes.reset();
  try {
    DeleteSnapshots();
  } catch (...) {}
  try {
    if (!tempFolder.empty()) RemoveRunTempFolder(tempFolder);
  } catch (...) {}
  if (failure) throw failure->Rethrown(kProc);
  return filesWritten;
}

}  // namespace qm
