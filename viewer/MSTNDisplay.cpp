/*
 * Displays one clash in MicroStation by sending it key-ins as text. MSTNShowClash reads the clash
 * box and the model files from the database, opens a temporary copy of the seed design, attaches
 * the models as references and draws the box. It leaves the application, the design name, the box,
 * its diagonal and the scale in globals, from which MSTNPaintCube, MSTNHighLightClash and MSTNZoom
 * redraw without the database. Key-ins act on whichever design is active, and some delete
 * everything in it, so the active design is compared with the temporary one before such work.
 */
#include "viewer/MSTNDisplay.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "clashstore/OpenProject.h"
#include "clashstore/TableNames.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/RegionalFormat.h"
#include "core/UncPaths.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/modMSTN.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "viewer/modShowClash.h"

namespace qm {

// Set once MicroStation has been told to open the copy. While it is empty no active design matches
// it, so painting is refused.
std::string gMSTNTempDesign;

namespace {

// Deletes every element and detaches every reference of the active design, so send it only after
// checking that this is the temporary one.
constexpr const char* kClearKeyin = "NULL;CHOOSE ALL;DELETE ELEMENT;REFERENCE DETACH ALL;MBE1 CLOSEMODAL OK";
constexpr const char* kCloseModalKeyin = "MBE1 CLOSEMODAL OK";
constexpr const char* kFitKeyin =
    "NULL;FIT ACTIVE;SELVIEW 1;SELVIEW 2;SELVIEW 3;SELVIEW 4;SELVIEW 5;SELVIEW 6;SELVIEW 7;SELVIEW 8;";
constexpr int32_t kErrInvalidUseOfNull = 94;
constexpr int16_t kColourBox = 3;
constexpr int16_t kColourHighlight = 4;
constexpr int kHighlightPasses = 3;

// Needs a live gMSTNApp; callers test it first.
void Keyin(const std::string& text) { gMSTNApp->Call("MbeSendCommand", {automation::Value(text)}); }

std::string Point(double x, double y, double z) {
  return "xy=" + MSTNCoordinate(x) + "," + MSTNCoordinate(y) + "," + MSTNCoordinate(z);
}

// Both paths name the same file as the file system resolves them.
bool SameFile(const std::string& a, const std::string& b) {
  // Blank names match nothing, not even each other, and a path that cannot be resolved counts as
  // different. Doubt therefore leads to refusal, not to drawing in the user's design.
  if (IsBlank(a) || IsBlank(b)) return false;
  std::error_code ec1, ec2;
  const auto pa = std::filesystem::weakly_canonical(fs::ToHostPath(a), ec1);
  const auto pb = std::filesystem::weakly_canonical(fs::ToHostPath(b), ec2);
  return !ec1 && !ec2 && pa == pb;
}

// A file as the file system resolves it, to tell two texts of one file apart from two files.
std::string FileKey(const std::string& path) {
  std::error_code ec;
  const auto resolved = std::filesystem::weakly_canonical(fs::ToHostPath(path), ec);
  return ec ? LCase(path) : resolved.string();
}

// The design MicroStation has active, when it is not the run's temporary design.
std::optional<std::string> ForeignActiveDesign() {
  // An empty result is the good case here: the temporary design is active.
  const std::string active = automation::ValueText(gMSTNApp->Call(kMSTNActiveDesignMember));
  if (SameFile(active, gMSTNTempDesign)) return std::nullopt;
  return active;
}

void RequireTempDesignActive() {
  if (auto active = ForeignActiveDesign())
    throw OwnError("", "Active design file '%0%' is not the clash design file '%1%'; nothing changed",
                   {*active, gMSTNTempDesign});
}

// A model number as a Like pattern that matches only itself (case aside), quoted.
std::string LikeLiteral(const std::string& text) {
  // Wildcards are put in brackets, so "A#1" becomes "A[#]1" and does not also find "A21".
  std::string pattern;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '#' || c == '[') pattern += std::string("[") + c + "]";
    else pattern += c;
  }
  return SQLString(pattern);
}

double Column(const ado::RecordsetPtr& rs, const char* name) {
  // A null must not pass as 0, which would stretch the box to the origin.
  const ado::Variant v = rs->Fields(name).Value();
  if (v.IsNull()) throw OwnError("", std::string("Clash coordinate: ") + name + " not defined");
  return v.ToDouble();
}

std::string Text(const ado::RecordsetPtr& rs, const char* name) {
  const ado::Variant v = rs->Fields(name).Value();
  if (v.IsNull()) throw Error(kErrInvalidUseOfNull, std::string(kAppTitle), "Invalid use of Null");
  return v.ToText();
}

}  // namespace

// The name is appended to gTempDir as it stands, so gTempDir must end with a separator.
// "C:\seeds\a.dgn" gives gTempDir + "a.dgn", and the same seed leads to the same copy on each
// show.
std::string MSTNTempDesign(const std::string& seedFile) {
  const size_t slash = seedFile.find_last_of("\\/");
  return gTempDir + (slash == std::string::npos ? seedFile : seedFile.substr(slash + 1));
}

// Commas separate the coordinates in a key-in, so a decimal comma from the regional settings has
// to go: "1,5" becomes "1.5".
std::string MSTNCoordinate(double value) {
  std::string text = LocaleNumberText(value);
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

void MSTNShowClash(int32_t clashId, const std::string& modelA, const std::string& modelB, int16_t scale,
                   const std::string& seedFile) {
  const std::string id = std::to_string(clashId);
  ado::RecordsetPtr rs;
  // An error is kept here instead of leaving at once, so that the recordset is closed and
  // MicroStation tidied before it is thrown on.
  std::optional<Error> failure;
  try {
    WriteStatus("Showing clash (clash_id " + id + ") in MicroStation (scale factor " + std::to_string(scale) + ") ...");
    if (!IsFileExists(seedFile)) {
      if (seedFile.empty()) throw OwnError("", "DGN seed file not defined");
      throw OwnError("", "DGN seed file : '" + seedFile + "' not existing");
    }
    if (IsBlank(modelA) || IsBlank(modelB)) throw OwnError("", "Model name not defined");

    WriteStatus("Getting clash coordinates ...");
    ResetRecordset(rs, true);
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open("SELECT * FROM [" + GetIntersectionTableName() + "] WHERE (unique_clash_id = " + id + ");",
             WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    if (rs->Eof()) throw OwnError("", "Clash coordinates not found");
    // Refers to the global box, so a null column halfway leaves it partly filled; the failure
    // branch below resets it.
    ClashBox& box = gMSTNClashBox;
    box.minX = Column(rs, "min_x");
    box.maxX = Column(rs, "max_x");
    box.minY = Column(rs, "min_y");
    box.maxY = Column(rs, "max_y");
    box.minZ = Column(rs, "min_z");
    box.maxZ = Column(rs, "max_z");
    // The same recordset object runs the next query, and an open one cannot be opened again.
    rs->Close();

    WriteStatus("Getting model files ...");
    rs->Open(
        "SELECT pdtable_113.network_address, pdtable_113.path_name, pdtable_113.model_file_spec From pdtable_113 "
        "WHERE ((pdtable_113.model_no Like " +
            LikeLiteral(modelA) + " OR pdtable_113.model_no Like " + LikeLiteral(modelB) +
            ") AND pdtable_113.model_file_spec Is Not Null);",
        WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    if (rs->Eof())
      throw OwnError("", "No model files for model_no: '" + modelA + "' or model_no: '" + modelB + "' found");

    WriteStatus("Checking DGN seed file ...");
    const std::string design = MSTNTempDesign(seedFile);
    // The show must not go on to key-ins that would act on whatever design MicroStation has open.
    if (!IsFileExists(design) && !CopyFileA(seedFile, design)) RaiseFileOpError();
    // A copy takes over the read-only attribute of its seed. The error code of the reset is not
    // looked at; the second check decides instead.
    if (IsFileReadOnly(design)) {
      std::error_code ec;
      fs::SetReadOnly(fs::ToHostPath(design), false, ec);
      if (IsFileReadOnly(design)) throw OwnError("", "File: '%0%' is read only", {design});
    }

    const std::string mstnPath = GetMSTNPath();
    WriteStatus("Opening MicroStation " + mstnPath + " ...");
    // Released first, so that a failed open leaves null for the test below and not the object of
    // an earlier show.
    gMSTNApp.reset();
    try {
      gMSTNApp = MSTNOpen(mstnPath);
    } catch (...) {}
    if (!gMSTNApp) throw OwnError("", "MicroStation not found or not correctly installed");

    Keyin("newfile " + design);
    // Must be set before the check, which compares the active design with it. If "newfile" did not
    // take effect, the check throws before the clearing key-in is sent.
    gMSTNTempDesign = design;
    RequireTempDesignActive();
    Keyin(kClearKeyin);
    Keyin(kCloseModalKeyin);

    int attached = 0;
    // A model number may have several rows naming one design file (a structural model's two
    // types): each file is attached once.
    std::set<std::string> files;
    for (; !rs->Eof(); rs->MoveNext()) {
      const std::string fileName = Text(rs, "model_file_spec");
      const std::string server = Text(rs, "network_address");
      const std::string path = Text(rs, "path_name");
      const std::string folder = LocalPath2UNC(server, path, false);
      // Rows without a resolved folder are not recorded as seen, so each of them still reports its
      // failure below.
      if (!folder.empty() && !files.insert(FileKey(folder + fileName)).second) continue;
      WriteStatus("Attaching model file: '" + fileName + "' (network_address: '" + server + "'; path_name: '" + path +
                  "') ...");
      if (folder.empty()) {
        WriteStatus("Attaching model file failed: " + GetFileOpError().ErrDescription);
      } else {
        Keyin("NULL;rf=" + folder + fileName + "," + fileName + ";RESET");
        // An interference file lies beside its model under the same base name: "pump.dgn" goes
        // with "pump.til". It is optional and does not count as an attached model.
        const std::string til = GetFileBaseName(fileName) + ".til";
        if (IsFileExists(folder + til)) {
          WriteStatus("Attaching model interference file: '" + til + "' (network_address: '" + server +
                      "'; path_name: '" + path + "') ...");
          Keyin("NULL;rf=" + folder + til + "," + til + ";RESET");
        }
        WriteStatus("Model file attached successfully");
        ++attached;
      }
      Pump();
    }
    // Rows were found, but the folder of none could be resolved.
    if (attached == 0)
      throw OwnError("", "No model files for model_no: '%0%' or model_no: '%1%' found", {modelA, modelB});

    // Space diagonal of the box: sides of 3, 4 and 12 give 13. MSTNPaintCube takes 0 as "nothing
    // to draw", so the diagonal and the scale must be set before it is called.
    gClashBoxDiagonal =
        std::sqrt((box.maxX - box.minX) * (box.maxX - box.minX) + (box.maxY - box.minY) * (box.maxY - box.minY) +
                  (box.maxZ - box.minZ) * (box.maxZ - box.minZ));
    gScaleFactor = scale;
    MSTNPaintCube(kColourBox, true);
    for (int pass = 0; pass < kHighlightPasses; ++pass) {
      MSTNHighLightClash();
      DoEventsIfInput();
    }
  } catch (...) {
    failure = CurrentError();
  }
  try {
    if (rs && rs->State() != 0) rs->Close();
  } catch (...) {}
  rs.reset();
  if (failure) {
    // Zeroing the diagonal makes later paint and zoom calls return without drawing.
    gMSTNClashBox = ClashBox{};
    gClashBoxDiagonal = 0;
    gScaleFactor = 0;
    if (gMSTNApp) {
      try {
        // Tidies only the temporary design; with another one active nothing is sent. Each key-in
        // has its own catch so that one failure does not stop the next, and none of them replaces
        // the original error.
        if (!ForeignActiveDesign())
          for (const char* k : {kClearKeyin, kCloseModalKeyin, "UPDATE ALL"}) {
            try {
              Keyin(k);
            } catch (...) {}
          }
      } catch (...) {}
    }
    throw failure->Rethrown("MSTNShowClash");
  }
  WriteStatus("Clash shown successfully");
}

// A colour of -1 keeps MicroStation's active colour. With eraseAndFit the old elements are deleted
// first and the views fitted afterwards; without it the new lines are laid over the existing ones.
void MSTNPaintCube(int16_t colour, bool eraseAndFit) {
  try {
    if (!gMSTNApp) throw OwnError("", "MicroStation is not available");
    if (gClashBoxDiagonal == 0) return;
    // Checked on every call, since the user may have switched to another design since the show.
    RequireTempDesignActive();
    const ClashBox& b = gMSTNClashBox;
    Keyin("NULL;ACTIVE LEVEL=1;");
    if (eraseAndFit) {
      Keyin("NULL;CHOOSE ALL;");
      Keyin("DELETE ELEMENT;DX=0;");
    }
    if (colour != -1) Keyin("NULL;ACTIVE COLOR=" + std::to_string(colour) + ";");
    // Each further point continues the line from the one before, so five points with the first
    // repeated draw a closed rectangle.
    auto line = [](std::initializer_list<std::array<double, 3>> points) {
      Keyin("NULL;PLACE LINE");
      for (const auto& p : points) Keyin(Point(p[0], p[1], p[2]));
    };
    const double x0 = b.minX, y0 = b.minY, z0 = b.minZ, x1 = b.maxX, y1 = b.maxY, z1 = b.maxZ;
    // Two rectangles, at the lowest and the highest z, and four uprights make the twelve edges.
    line({{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}});
    line({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}});
    line({{x0, y0, z0}, {x0, y0, z1}});
    line({{x1, y0, z0}, {x1, y0, z1}});
    line({{x1, y1, z0}, {x1, y1, z1}});
    line({{x0, y1, z0}, {x0, y1, z1}});
    // The two points lie outside opposite corners and widen what the fit takes in. Scale 2 with a
    // diagonal of 13 moves them about 8.67 out along each axis; scale 0 puts them on the corners.
    const double k = static_cast<double>(gScaleFactor) * gClashBoxDiagonal / 3;
    Keyin("NULL;PLACE POINT");
    Keyin(Point(x0 - k, y0 - k, z0 - k));
    Keyin("NULL;PLACE POINT");
    Keyin(Point(x1 + k, y1 + k, z1 + k));
    // Has to follow the two points, otherwise the fit would not include them.
    if (eraseAndFit) Keyin(kFitKeyin);
    Keyin("NULL;PLACE LINE");
    // Only a start point is given, so no segment is placed; the line command is left waiting at
    // the clash point.
    Keyin(Point(gClashPoint.x, gClashPoint.y, gClashPoint.z));
  }
  QM_RETHROW("MSTNPaintCube")
}

void MSTNHighLightClash() {
  try {
    if (!gMSTNApp) throw OwnError("", "MicroStation is not available");
    // Draws the box in the highlight colour and then again in its normal one, which looks like a
    // blink. Nothing is erased, so copies pile up until the next call with eraseAndFit.
    MSTNPaintCube(kColourHighlight, false);
    MSTNPaintCube(kColourBox, false);
  }
  QM_RETHROW("MSTNHighLightClash")
}

void MSTNZoom() {
  try {
    // Redraws with the current gScaleFactor, so a new factor has to be stored before this call.
    MSTNPaintCube(-1, true);
  }
  QM_RETHROW("MSTNZoom")
}

}  // namespace qm
