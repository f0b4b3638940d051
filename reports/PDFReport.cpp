#include "reports/PDFReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>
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
  double top;  // where the table begins when the tables above it leave room
  const Weights* weights;
  std::function<bool(const std::string&)> matches;
  std::string color;  // the value row's colour; empty for black
};

// The tables span the page's width above the image captions. A row is as tall as its tallest cell;
// a table that does not fit above the captions goes whole to a further page, with the tables
// after it, where they may reach down to the footer.
constexpr double kTableLeft = 30;
constexpr double kTableWidth = 570;
constexpr double kTablesTop = 745;
constexpr double kTablesBottom = 645;
constexpr double kContinuedTablesBottom = 45;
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

struct ImagePlace {
  pdf::PdfRect box;
  double captionX;
  double messageX;
  double captionBottom;
};

constexpr double kCaptionWidth = 585;
constexpr double kCaptionHeight = 50;
const std::array<ImagePlace, 4> kImages = {{
    {pdf::PdfRect(30, 350, 280, 280), 130, 100, 595},
    {pdf::PdfRect(317, 350, 280, 280), 440, 410, 595},
    {pdf::PdfRect(30, 45, 280, 280), 130, 100, 290},
    {pdf::PdfRect(317, 45, 280, 280), 440, 410, 290},
}};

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

// Lays out one table from `top` down to at most `bottom`; returns the bottom of its value row.
double DrawTable(pdf::Doc& doc, ado::Recordset& rs, const TableDef& t, double top, double bottom) {
  CTable table;
  table.SetCellInset(kCellInset);
  doc.Rect() = pdf::PdfRect(kTableLeft, bottom, kTableWidth, top - bottom);
  table.Focus(doc, 6);
  for (int c = 0; c < 6; ++c) table.Width(c, (*t.weights)[static_cast<size_t>(c)]);
  const size_t fieldCount = rs.FieldCount();
  table.NextRow();
  for (size_t i = 0; i < fieldCount; ++i) {
    const std::string& name = rs.Fields(i).Name();
    if (!t.matches(name)) continue;
    table.NextCell();
    table.AddText(name);
  }
  table.SelectRow(table.Row());
  table.Frame(true, true, true, true);
  table.Fill(kHeaderFill);

  table.NextRow();
  if (!t.color.empty()) doc.SetColor(t.color);
  for (size_t i = 0; i < fieldCount; ++i) {
    ado::Field f = rs.Fields(i);
    if (!t.matches(f.Name())) continue;
    table.NextCell();
    const ado::Variant v = f.Value();
    if (!v.IsNull()) table.AddText(v.ToText());
  }
  if (!t.color.empty()) doc.SetColor("0 0 0");
  table.SelectRow(table.Row());
  table.Frame(false, true, true, true);
  return doc.Rect().Bottom();
}

// The height a table takes with its rows as tall as their texts, laid out on a page of its own.
double TableHeight(ado::Recordset& rs, const TableDef& t) {
  pdf::Doc scratch;
  scratch.SetFontSize(kTextSize);
  return kTablesTop - DrawTable(scratch, rs, t, kTablesTop, kTablesTop - 1e6);
}

void DrawFooter(pdf::Doc& doc) {
  doc.Rect() = pdf::PdfRect(30, -65, 500, 100);
  doc.AddText(std::string(kReportMaker) + " Quellmark report created by " + GetCurrentUserName() + " at " +
              GeneralDate(Now()));
}

// One clash page into `doc`, at the recordset's current record; its tables may go on to a further page.
void DrawClashPage(pdf::Doc& doc, ado::Recordset& rs, const std::vector<TableDef>& tables,
                   const std::string& viewerMessage, const std::string& firstCaption) {
  doc.Rect() = pdf::PdfRect(200, 735, 600, 40);
  doc.SetFontSize(kTitleSize);
  doc.SetHPos(0.5);
  doc.AddText("PDS-Project " + GetCurrentProjectNo());
  doc.SetHPos(0);
  doc.SetFontSize(kTextSize);

  doc.SetBold(true);
  const std::string message(TrimSpaces(viewerMessage));
  for (int k = 1; k <= 4; ++k) {
    const ImagePlace& place = kImages[static_cast<size_t>(k - 1)];
    const bool exists = IsFileExists(SnapshotFile(k));
    if (exists) {
      doc.Rect() = place.box;
      doc.AddImageFile(SnapshotFile(k), k);
      FrameBox(doc, place.box);
    }
    if (exists) {
      static const std::array<const char*, 3> kCaptions = {"Top View", "Back View", "Left View"};
      doc.Rect() = pdf::PdfRect(place.captionX, place.captionBottom, kCaptionWidth, kCaptionHeight);
      doc.AddText(k == 1 ? firstCaption : std::string(kCaptions[static_cast<size_t>(k - 2)]));
    }
    if (!message.empty()) {
      doc.Rect() = pdf::PdfRect(place.messageX, place.captionBottom, kCaptionWidth, kCaptionHeight);
      doc.AddText(viewerMessage);
    }
  }
  doc.SetBold(false);
  DrawFooter(doc);

  double top = kTablesTop, bottom = kTablesBottom;
  bool continued = false;
  for (const auto& t : tables) {
    double at = std::min(t.top, top);
    if (!continued && at - TableHeight(rs, t) < bottom) {
      continued = true;
      doc.SetPage(doc.AddPage());
      DrawFooter(doc);
      at = kTablesTop;
      bottom = kContinuedTablesBottom;
    }
    top = DrawTable(doc, rs, t, at, bottom);
  }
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
        outputs.push_back(folder + base + " (clash_id " + GetDBvalue(clashes->Fields("clash_id")).ToText() + ")." + ext);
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
        {685, &kComponentWeights,
         [](const std::string& s) { return IsComponentField(s, 'b'); }, ColorText(GetCompBColor(""))},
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
        DrawClashPage(doc, rs, tables, viewerMessage, firstCaption);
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
