/*
 * Builds the three display sets of a clash in the open review session, records the box around its
 * two components, and turns, styles and zooms the main view onto that box. SPRShowClash does the
 * whole job and ends in SPRSetView, which calls SPRSetViewMode first and SPRZoom last; these also
 * run alone on the box, diagonal, scale and queries the last show left in the shared viewer state.
 * Calls to the viewer go through Api(), and their statuses mostly go to SPRCheckResult, which
 * raises on nonzero. Several loops let window messages run, so the session can be closed in the
 * middle; the next Api() call then raises.
 */
#include "viewer/SPRDisplay.h"

#include <cmath>
#include <optional>
#include <vector>

#include "clashstore/OpenProject.h"
#include "clashstore/TableNames.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/automation/Review.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace qm {
namespace {

using automation::DrDisplaySetDbl;
using automation::DrPointDbl;
using automation::DrStringArray;
using automation::DrViewDbl;
using automation::ObjectPtr;

// Two statuses that are not failures here: FindAndDelete takes the first as nothing to delete, and
// CreateSet answers the second by trying the next id.
constexpr int32_t kStatusNoSuchSet = 10;
constexpr int32_t kStatusIdInUse = 15;
constexpr int32_t kErrOverflow = 6;
constexpr int32_t kErrInvalidUseOfNull = 94;
constexpr int32_t kMaxFoundIndex = 32767;  // the element loop counts in 16 bits
// Keeps the half edge of the zoom cube above zero when the scale is 0.
constexpr double kZoomMargin = 0.0001;
constexpr double kZoomDivisor = 15;
constexpr double kViewProjection = 2.0;

// While a display runs: the count of ended sessions it began with. A close since (the toolbar
// closed while the display let messages run) ends the display, also where a later session is open.
std::optional<uint64_t> gDisplaySession;

// False outside a display, where gDisplaySession is empty, so a view change made on its own
// depends only on gReviewApi.
bool DisplayEnded() { return gDisplaySession && *gDisplaySession != ReviewSessionsEnded(); }

// Marks a running display for its lifetime. It notes the session count at the start and puts the
// previous value back on every way out, exceptions included, so a display started from within
// another one's message loop does not disturb the outer one.
class DisplayScope {
 public:
  DisplayScope() : outer_(gDisplaySession) { gDisplaySession = ReviewSessionsEnded(); }
  ~DisplayScope() { gDisplaySession = outer_; }
  DisplayScope(const DisplayScope&) = delete;
  DisplayScope& operator=(const DisplayScope&) = delete;
  bool Ended() const { return DisplayEnded(); }

 private:
  std::optional<uint64_t> outer_;
};

// Fetch the API anew for each call instead of keeping the reference: a close during a message loop
// resets gReviewApi, and a session opened after it must not receive the rest of the old display's
// calls.
automation::DrApi& Api() {
  if (!gReviewApi || DisplayEnded())
    throw OwnError("", "SmartPlant Review is not available");
  return automation::ApiOf(gReviewApi);
}

// The record belongs to the object in `holder`, so the holder has to outlive every use of the
// returned reference. Calling this again with the same holder replaces the object.
template <class T>
T& NewRecord(ObjectPtr& holder, const char* progId) {
  holder = automation::CreateObject(progId);
  return automation::RecordOf<T>(holder);
}

// Every occurrence of `from` replaced, letters compared without case.
std::string ReplaceNoCase(const std::string& text, const std::string& from, const std::string& to) {
  // Positions found in the lowered copy are used to cut the original, which relies on LCase
  // keeping byte lengths. `from` must not be empty, or the search would never advance.
  std::string out;
  const std::string lower = LCase(text), key = LCase(from);
  size_t pos = 0;
  for (size_t hit; (hit = lower.find(key, pos)) != std::string::npos; pos = hit + key.size())
    out += text.substr(pos, hit - pos) + to;
  return out + text.substr(pos);
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx): an accented letter
// stored as C3 A9 counts as 1, not 2.
size_t Characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Gives one part more than there are separators, empty ones included: "a;;b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t p; (p = text.find(at, start)) != std::string::npos; start = p + 1)
    parts.push_back(text.substr(start, p - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The statements that select a component, without "END FIND".
std::vector<std::string> ComponentLines(const std::string& linkage, const std::string& modelFile,
                                        const std::vector<std::string>& expansion) {
  std::vector<std::string> lines{"FIND Linkages " + linkage};
  if (linkage.find("-32768") != std::string::npos)
    for (const std::string& value : expansion) lines.push_back("ADD Linkages " + ReplaceAll(linkage, "-32768", value));
  lines.push_back("KEEP ONLY File " + modelFile);
  return lines;
}

// The form Api().Query takes: one text with line breaks between the statements and none after the
// last. Display sets get the same lines one by one through AddComponent, closed by "END FIND".
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

void AddComponent(DrStringArray& array, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) array.Add(l);
  array.Add("END FIND");
}

// Clears away the set an earlier clash left under this name; a set that does not exist is no
// error.
void FindAndDelete(const std::string& name) {
  int32_t id = 0, status = 0;
  Api().FindDisplaySet(name, id, status);
  if (status == kStatusNoSuchSet) return;
  SPRCheckResult(status);
  WriteStatus("Deleting display set '" + name + "' ...");
  int32_t flags = 0;
  Api().DeleteDisplaySet(name, id, flags, status);
  SPRCheckResult(status);
}

// Creates the set with the first free id from 1 and gives the id.
int32_t CreateSet(const std::string& name, DrStringArray& statements) {
  int32_t id = 1;
  // With ids 1 and 2 taken, two rounds end in kStatusIdInUse and the third creates the set as 3.
  // Any other nonzero status raises through SPRCheckResult, so the loop cannot spin on a real
  // failure.
  for (;;) {
    int32_t reserved = 0, status = 0;
    Api().CreateDisplaySet(name, id, 0, statements, kDisplaySetDescription, reserved, status);
    if (status != kStatusIdInUse) {
      SPRCheckResult(status);
      break;
    }
    ++id;
    DoEventsIfInput();
  }
  WriteStatus("Display set id " + std::to_string(id));
  return id;
}

int32_t ElementCount(const std::string& name, int32_t id) {
  int32_t count = 0, status = 0;
  Api().ElementCount(name, id, 0, count, status);
  SPRCheckResult(status);
  return count;
}

// Reads the settings first so that the fields not set here go back unchanged. The set must already
// exist under this name and id.
void ApplyPalette(const std::string& name, int32_t id, const std::string& palette, ObjectPtr& holder) {
  DrDisplaySetDbl& settings = NewRecord<DrDisplaySetDbl>(holder, automation::kDrDisplaySetDblProgId);
  int32_t status = 0;
  Api().DisplaySetSettingsRead(name, id, settings, status);
  SPRCheckResult(status);
  settings.wireframe = 0;
  settings.transparency = 0;
  settings.paletteOn = 1;
  settings.setName = name;
  settings.paletteFile = palette;
  int32_t reserved = 0;
  Api().DisplaySetSettingsWrite(name, id, settings, reserved, status);
  SPRCheckResult(status);
}

struct Centre {
  double x, y, z;
};
Centre BoxCentre() {
  const ClashBox& b = gSPRClashBox;
  return {(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2, (b.minZ + b.maxZ) / 2};
}

// The switches of a view mode for one set, in the order they are written; false for a mode that
// changes nothing.
bool ApplyMode(int32_t mode, const std::string& name, DrDisplaySetDbl& s) {
  // Sets that are neither a component nor "other" are the session's own; modes 0 and 1 hide them.
  // paletteOn changes only for "other": modes 2 and 3 switch it off and mode 0 switches it on
  // again, while mode 1 leaves it alone because the set is hidden.
  const bool component = name == kCompASetName || name == kCompBSetName, other = name == kOtherSetName;
  switch (mode) {
    case 0:
      if (component) s.wireframe = 0, s.hide = 0;
      else if (other) s.wireframe = 0, s.hide = 0, s.paletteOn = 1;
      else s.hide = 1;
      return true;
    case 1:
      if (component) s.wireframe = 1, s.hide = 0;
      else s.hide = 1;
      return true;
    case 2:
      if (component) s.wireframe = 0, s.hide = 0;
      else if (other) s.wireframe = 1, s.hide = 0, s.paletteOn = 0;
      else s.wireframe = 1, s.hide = 0;
      return true;
    case 3:
      if (other) s.wireframe = 0, s.hide = 0, s.paletteOn = 0;
      else s.wireframe = 0, s.hide = 0;
      return true;
    default: return false;
  }
}

}  // namespace

void SPRShowClash(int32_t clashId, const std::string& modelA, const std::string& modelB, int16_t scale,
                  const std::string& sessionFile, const std::string& clashPalette, const std::string& otherPalette) {
  const std::string id = std::to_string(clashId);
  ado::RecordsetPtr rs;
  ObjectPtr otherArray, compAArray, compBArray, otherSettings, compASettings, compBSettings, low, high;
  std::optional<Error> failure;
  // Stands outside the try block so that the handler below can still ask whether the session was
  // closed meanwhile.
  const DisplayScope display;
  try {
    WriteStatus("Showing clash (clash_id " + id + ") in SmartPlant Review ...");
    const std::vector<std::string> expansion = Split(kLinkageExpansion, ';');
    int32_t countA = 0, countB = 0;
    gCompAQuery.clear(), gCompBQuery.clear();
    gCompAFound = gCompBFound = false;

    // The stored process id can outlast the viewer, so the process itself is looked up as well.
    // With a viewer running, the session file and its database are not checked again.
    if (GetReviewPID() == 0 || !IsProcessExists(GetReviewPID())) {
      if (!IsFileExists(sessionFile)) {
        if (IsBlank(sessionFile)) throw OwnError("", "Design Review configuration file not defined");
        throw OwnError("", "Design Review configuration file : '%0%' not existing", {sessionFile});
      }
      // SPROpen returns false both when it gave up waiting and when a close ended it. If it
      // replaces a viewer showing another file, that does not count as an ended session, so this
      // display carries on.
      if (!SPROpen(sessionFile, true)) throw Error(10, "", "Starting SmartPlant Review failed");
      ado::ConnectionPtr none;
      if (!IsMDBWritable(GetFileFolder(sessionFile) + GetFileBaseName(sessionFile) + ".mdb", none))
        throw OwnError("", "Writing to Design Review access database: '%0%' failed: permission denied",
                       {ReplaceNoCase(sessionFile, ".dri", ".mdb")});
    }

    if (!IsFileExists(clashPalette))
      throw OwnError("", "Palette file '%0%' for display sets '%1%' and '%2%' not existing",
                     {clashPalette, kCompASetName, kCompBSetName});
    if (!IsFileExists(otherPalette))
      throw OwnError("", "Palette file '%0%' for display set '%1%' not existing", {otherPalette, kOtherSetName});
    // Colours are a nicety: if the palette cannot be rewritten, because it is missing or read-only
    // for example, the clash is still shown with the palette as it is.
    try {
      PaletteSetColor();
    } catch (const Error&) {}

    WriteStatus("Getting linkages ...");
    std::string linkageA, linkageB;
    ResetRecordset(rs, true);
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open("SELECT linkage_a, linkage_b FROM [" + GetLinkageTableName() + "] WHERE unique_clash_id = " + id + ";",
             WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    // A missing row or a Null leaves the linkage blank, and a blank linkage makes the later steps
    // skip that component.
    if (!rs->Eof()) {
      const ado::Variant a = rs->Fields("linkage_a").Value(), b = rs->Fields("linkage_b").Value();
      if (!a.IsNull()) linkageA = a.ToText();
      if (!b.IsNull()) linkageB = b.ToText();
    }
    rs->Close();

    std::string fileA, fileB;
    if (!IsBlank(linkageA) || !IsBlank(linkageB)) {
      WriteStatus("Getting model files ...");
      ResetRecordset(rs, true);
      rs->SetCursorLocation(ado::adUseClient);
      rs->Open(
          "SELECT discipline_indx_no, network_address, path_name, model_file_spec, model_no, model_type FROM "
          "pdtable_113 WHERE (LCASE([model_no]) = " +
              SQLString(LCase(modelA)) + " OR LCASE([model_no]) = " + SQLString(LCase(modelB)) + ");",
          WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
      for (; !rs->Eof(); rs->MoveNext()) {
        const ado::Variant discipline = rs->Fields("discipline_indx_no").Value();
        const ado::Variant type = rs->Fields("model_type").Value();
        // Rows with discipline 3 and model type 1 are passed over. A Null in either column keeps
        // the row, since the pair cannot be confirmed.
        if (!discipline.IsNull() && !type.IsNull() && discipline.ToDouble() == 3 && type.ToDouble() == 1) continue;
        const std::string modelNo = LCase(rs->Fields("model_no").Value().ToText());
        // Read only once a row is really taken, so a Null file name in a row that is not needed
        // does not stop the show.
        auto fileSpec = [&rs] {
          const ado::Variant name = rs->Fields("model_file_spec").Value();
          if (name.IsNull()) throw Error(kErrInvalidUseOfNull, std::string(kAppTitle), "Invalid use of Null");
          return name.ToText();
        };
        // The first matching row with a nonempty file name wins. The two tests are independent, so
        // one row serves both components when the clash lies within a single model.
        if (modelNo == LCase(modelA) && fileA.empty()) fileA = fileSpec();
        if (modelNo == LCase(modelB) && fileB.empty()) fileB = fileSpec();
      }
      rs->Close();
      if (IsBlank(fileA) && IsBlank(fileB)) throw OwnError("", "No model files for clash_id " + id + " found");
      // A component without a model file cannot be restricted to its file, so its linkage is
      // dropped and the clash is shown with the other component alone.
      if (IsBlank(fileA)) linkageA.clear();
      if (IsBlank(fileB)) linkageB.clear();
      if (!IsBlank(linkageA)) {
        // The query text is kept beyond this call because SPRZoom runs it again in the wireframe
        // and shaded modes.
        gCompAQuery = JoinLines(ComponentLines(linkageA, fileA, expansion));
        int32_t status = 0;
        Api().Query(gCompAQuery, 0, countA, status);
        SPRCheckResult(status);
      }
      if (!IsBlank(linkageB)) {
        gCompBQuery = JoinLines(ComponentLines(linkageB, fileB, expansion));
        int32_t status = 0;
        Api().Query(gCompBQuery, 0, countB, status);
        SPRCheckResult(status);
      }
    }

    // "other": every session file, less the two components.
    FindAndDelete(kOtherSetName);
    WriteStatus(std::string("Creating display set '") + kOtherSetName + "' ...");
    DrStringArray& others = NewRecord<DrStringArray>(otherArray, automation::kDrStringArrayProgId);
    int32_t files = 0, status = 0;
    Api().FileCount(files, status);
    SPRCheckResult(status);
    std::string list;
    for (int32_t n = 0; n < files; ++n) {
      std::string name;
      Api().FileName(n, name, status);
      SPRCheckResult(status);
      if (!IsBlank(name)) {
        list += (IsBlank(list) ? "" : ", ") + name;
        // The list is closed after the name that takes it past the limit, so names are never cut:
        // 250 characters plus ", " and a name of 10 make 262, and all of it goes into one
        // statement. The first statement closed here opens with FIND, the later ones with ADD.
        if (Characters(list) > kFileListStatementLength) {
          others.Add((others.Count() == 0 ? "FIND" : "ADD") + std::string(" FILE ") + list);
          list.clear();
        }
      }
      DoEventsIfInput();
    }
    if (!IsBlank(list)) others.Add("ADD FILE " + list);
    // Each component is taken out of "other" by the same lines that select it for its own set, so
    // an element is not drawn by both.
    if (!IsBlank(linkageA)) others.Add("THROW AWAY"), AddComponent(others, ComponentLines(linkageA, fileA, expansion));
    if (!IsBlank(linkageB)) others.Add("THROW AWAY"), AddComponent(others, ComponentLines(linkageB, fileB, expansion));
    const int32_t otherId = CreateSet(kOtherSetName, others);
    const int32_t otherCount = ElementCount(kOtherSetName, otherId);

    // Holds references to the locals above, so a linkage cleared for want of a model file is seen
    // as blank here. The order in the array matters: the code below takes index 0 as comp_a and
    // index 1 as comp_b.
    struct Component {
      const char* name;
      const std::string& linkage;
      const std::string& file;
      ObjectPtr& array;
      int32_t id = 0, count = 0;
    };
    Component comps[] = {{kCompASetName, linkageA, fileA, compAArray}, {kCompBSetName, linkageB, fileB, compBArray}};
    for (Component& c : comps) {
      // Deleting comes before the blank test; otherwise the set of an earlier clash would stay in
      // the session when this clash has no such component.
      FindAndDelete(c.name);
      if (IsBlank(c.linkage)) continue;
      WriteStatus(std::string("Creating display set '") + c.name + "' ...");
      DrStringArray& statements = NewRecord<DrStringArray>(c.array, automation::kDrStringArrayProgId);
      AddComponent(statements, ComponentLines(c.linkage, c.file, expansion));
      c.id = CreateSet(c.name, statements);
      c.count = ElementCount(c.name, c.id);
    }

    WriteStatus("Changing display sets settings ...");
    // Whether a component counts as found depends on the elements in its display set, not on
    // countA or countB from the queries, which only serve the final check.
    if (comps[0].count != 0) {
      gCompAFound = true;
      ApplyPalette(kCompASetName, comps[0].id, clashPalette, compASettings);
    }
    if (comps[1].count != 0) {
      gCompBFound = true;
      ApplyPalette(kCompBSetName, comps[1].id, clashPalette, compBSettings);
    }
    if (otherCount != 0) ApplyPalette(kOtherSetName, otherId, otherPalette, otherSettings);

    DrPointDbl& lo = NewRecord<DrPointDbl>(low, automation::kDrPointDblProgId);
    DrPointDbl& hi = NewRecord<DrPointDbl>(high, automation::kDrPointDblProgId);
    ClashBox& box = gSPRClashBox;
    if (comps[0].count != 0) {
      Api().DisplaySetRange(kCompASetName, comps[0].id, lo, hi, status);
      SPRCheckResult(status);
      box = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    }
    if (comps[1].count != 0) {
      Api().DisplaySetRange(kCompBSetName, comps[1].id, lo, hi, status);
      SPRCheckResult(status);
      // With both components present the box grows to enclose them: x from 0 to 4 for one and 3 to
      // 9 for the other gives 0 to 9. With only the second present, its range replaces the box of
      // the previous clash.
      if (comps[0].count != 0) {
        box.minX = std::min(box.minX, lo.x), box.minY = std::min(box.minY, lo.y), box.minZ = std::min(box.minZ, lo.z);
        box.maxX = std::max(box.maxX, hi.x), box.maxY = std::max(box.maxY, hi.y), box.maxZ = std::max(box.maxZ, hi.z);
      } else {
        box = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
      }
    }
    // The space diagonal of the box: sides of 3, 4 and 12 give 13.
    gClashBoxDiagonal =
        std::sqrt((box.maxX - box.minX) * (box.maxX - box.minX) + (box.maxY - box.minY) * (box.maxY - box.minY) +
                  (box.maxZ - box.minZ) * (box.maxZ - box.minZ));
    // Box, diagonal and scale must all be set before SPRSetView, which aims at the box centre and
    // through SPRZoom sizes the view from the other two.
    gScaleFactor = scale;

    SPRSetView(GetView(), GetViewMode());
    // SPRZoom lets messages run after its last element with no further call behind it, so a close
    // at that moment would otherwise pass as a successful show.
    Api();  // still the session it began with

    // Comes after the sets and the view are done, so a clash without elements still leaves the
    // rebuilt sets in the session, though the handler clears the found flags and queries.
    if ((IsBlank(linkageA) && IsBlank(linkageB)) || countA + countB == 0)
      throw OwnError("", "No elements found for clash_id %0%", {id});
  } catch (...) {
    // Kept instead of rethrown at once, so that the recordset is closed first.
    failure = CurrentError();
    // Ended by a close: the state is the close's, or already that of a later display.
    if (!display.Ended()) {
      gCompAFound = gCompBFound = false;
      gCompAQuery.clear(), gCompBQuery.clear();
      gMSTNClashBox = ClashBox{};
      // A zero diagonal makes a later SPRZoom return without touching the view.
      gClashBoxDiagonal = 0;
      gScaleFactor = 0;
    }
  }
  // A failure while closing is swallowed so that it cannot hide the error already kept.
  try {
    if (rs && rs->State() != 0) rs->Close();
  } catch (...) {}
  rs.reset();
  if (failure) throw failure->Rethrown("SPRShowClash");
  WriteStatus("Clash shown successfully");
}

// Works on the box last recorded. The eye keeps its distance from the target when the direction
// changes; for a view outside 1 to 14 the eye stays put and only the target moves to the box
// centre.
void SPRSetView(int32_t view, int32_t viewMode) {
  try {
    if (!gReviewApi) throw OwnError("", "SmartPlant Review is not available");
    SPRSetViewMode(viewMode);
    ObjectPtr recordObject, eyeObject, targetObject;
    DrViewDbl& record = NewRecord<DrViewDbl>(recordObject, automation::kDrViewDblProgId);
    NewRecord<DrPointDbl>(eyeObject, automation::kDrPointDblProgId);
    NewRecord<DrPointDbl>(targetObject, automation::kDrPointDblProgId);
    int32_t status = 0;
    // The current view supplies the eye position the distance is measured from, and the fields not
    // set below are written back as read.
    Api().ViewDblRead(0, record, status);
    SPRCheckResult(status);
    DrPointDbl& target = record.target;
    DrPointDbl& eye = record.eye;
    const Centre c = BoxCentre();
    target.x = c.x, target.z = c.z, target.y = c.y;
    // Measured after the target has moved, so it is the distance from the old eye to the new
    // centre. With the centre at the origin and the eye at (3, 4, 0), d is 5 and view 1 puts the
    // eye at (0, 0, 5).
    const double d = std::sqrt((target.y - eye.y) * (target.y - eye.y) + (target.x - eye.x) * (target.x - eye.x) +
                               (target.z - eye.z) * (target.z - eye.z));
    // A diagonal view steps along three axes at once, so each step is d divided by the square root
    // of 3. For d = 5 that is about 2.887, and three such steps again lie 5 from the target.
    const double k = std::sqrt(3.0) / 3 * d;
    struct Offset {
      double x, y, z;
    };
    // Indexed by view number: 1 to 6 look along one axis, 7 to 14 from a corner, and row 0 only
    // fills the place of the unused number. Reordering rows would change what the stored view
    // numbers mean.
    static constexpr int8_t kSigns[15][3] = {{0, 0, 0},  {0, 0, 1},   {0, -1, 0},   {1, 0, 0},   {0, 0, -1},
                                             {0, 1, 0},  {-1, 0, 0},  {1, -1, 1},   {-1, -1, 1}, {1, 1, 1},
                                             {-1, 1, 1}, {1, -1, -1}, {-1, -1, -1}, {1, 1, -1},  {-1, 1, -1}};
    if (view >= 1 && view <= 14) {
      const double step = view <= 6 ? d : k;
      const Offset o{kSigns[view][0] * step, kSigns[view][1] * step, kSigns[view][2] * step};
      eye.x = target.x + o.x, eye.y = target.y + o.y, eye.z = target.z + o.z;
    }
    record.projection = kViewProjection;
    record.roll = 0.0;
    record.twist = 0.0;
    Api().ViewDblWrite(0, record, status);
    SPRCheckResult(status);
    SPRZoom(viewMode);
  }
  QM_RETHROW("SPRSetView")
}

// Goes through every nonempty set it reaches, not just the three of the clash, because the modes
// also hide or restyle the session's own sets.
void SPRSetViewMode(int32_t viewMode) {
  try {
    if (!gReviewApi) throw OwnError("", "Design Review is not available");
    ObjectPtr holder;
    DrDisplaySetDbl& settings = NewRecord<DrDisplaySetDbl>(holder, automation::kDrDisplaySetDblProgId);
    // There is no count to ask for: a nonzero status from the name lookup is the normal end of the
    // loop and is not raised. The same number then serves as the set's id.
    for (int32_t n = 1;; ++n) {
      std::string name;
      int32_t status = 0;
      Api().DisplaySetName(n, name, status);
      if (status != 0) break;
      Api().DisplaySetSettingsRead(name, n, settings, status);
      SPRCheckResult(status);
      int32_t count = 0;
      Api().ElementCount(name, n, 0, count, status);
      SPRCheckResult(status);
      if (count != 0) {
        ApplyMode(viewMode, name, settings);
        int32_t reserved = 0;
        Api().DisplaySetSettingsWrite(name, n, settings, reserved, status);
        SPRCheckResult(status);
      }
      // The session may be closed here; the Api() call of the next round then raises instead of
      // reaching a viewer that is gone.
      Pump();
    }
  }
  QM_RETHROW("SPRSetViewMode")
}

void SPRZoom(int32_t viewMode) {
  try {
    if (!gReviewApi) throw OwnError("", "SmartPlant Review is not available");
    // No clash is on show, or its box has no extent, so there is nothing to fit.
    if (gClashBoxDiagonal == 0) return;
    // Half the edge of the cube, growing with the scale: a diagonal of 30 at scale 5 gives 5 * 30
    // / 15 = 10, plus the margin 10.0001, so the cube is 20.0002 wide around the centre.
    const double h = kZoomMargin + gScaleFactor * gClashBoxDiagonal / kZoomDivisor;
    const Centre c = BoxCentre();
    ObjectPtr lowObject, highObject;
    DrPointDbl& low = NewRecord<DrPointDbl>(lowObject, automation::kDrPointDblProgId);
    DrPointDbl& high = NewRecord<DrPointDbl>(highObject, automation::kDrPointDblProgId);
    low.x = c.x - h, low.z = c.z - h, low.y = c.y - h;
    high.x = c.x + h, high.z = c.z + h, high.y = c.y + h;
    int32_t status = 0;
    Api().Fit(0, 0, low, high, status);
    SPRCheckResult(status);
    if (viewMode == 0 || viewMode == 1) return;
    // FoundElement takes only an index, so the elements of one query are worked through before the
    // next query runs.
    for (const std::string* query : {&gCompAQuery, &gCompBQuery}) {
      int32_t count = 0;
      Api().Query(*query, 0, count, status);
      SPRCheckResult(status);
      // Checked before the loop so that no element is touched when the index could not reach them
      // all. A count of 32768 still passes, as its last index is 32767.
      if (count - 1 > kMaxFoundIndex) throw Error(kErrOverflow, std::string(kAppTitle), "Overflow");
      for (int16_t index = 0; index < count; ++index) {
        int32_t element = 0;
        Api().FoundElement(element, index, status);
        SPRCheckResult(status);
        Api().ElementOperation(element, 1, 0, status);
        SPRCheckResult(status);
        DoEventsIfInput();
        // Leaves before the increment, which would wrap the 16-bit index to a negative number and
        // keep the loop going.
        if (index == kMaxFoundIndex) break;
      }
    }
  }
  QM_RETHROW("SPRZoom")
}

}  // namespace qm
