/*
 * Answers named automation calls on a viewer of 3D models and draws what the viewer would show.
 * Call finds the member, lets readiness and the scripted knobs decide the status, and otherwise
 * passes the arguments to Serve, which hands model queries to ServeModel once a session is
 * attached. Results go into the out-arguments, the status goes into the last argument, and known
 * calls are journaled. Attach loads the model and drops found elements, display sets and the
 * fitted box, because these belong to the previous model. FrameLocked turns the same state into a
 * scene for the window and for snapshots. Call and MainViewFrame take the mutex; the functions
 * they use expect it to be held.
 */
#include "standins/review/engine/Engine.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/fs/Site.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/fs/Path.h"
#include "standins/journal/Journal.h"
#include "standins/scene/Scene.h"

namespace qm::review {
namespace {

namespace sfs = std::filesystem;
using automation::Args;
using automation::List;
using automation::Scalar;
using automation::Value;

// The highest option number accepted; both 0 and 99 are valid.
constexpr int32_t kMaxOption = 99;
constexpr int32_t kNotModel = -1;  // ServeModel: not one of its members
// Keeps the eye apart from the target when the fitted volume is a single point. With distance 0
// the viewing direction would be lost.
constexpr double kMinFitDistance = 0.0001;
constexpr int kJpegQuality = 90;

std::string Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  char ms[8];
  // tv_nsec stays below one second, so the quotient is 0 to 999; the zero padding turns 7 ms into
  // ".007".
  std::snprintf(ms, sizeof ms, ".%03ld", ts.tv_nsec / 1000000);
  return std::string(buf) + ms;
}

// The kinds an argument may have: L a number that is whole, D any number, S a text, R a list,
// * anything (out-arguments).
bool Shape(const Args& args, const char* kinds) {
  // The kinds leave out the trailing status slot, so "L*" asks for three arguments: a whole
  // number, an out-argument and the status.
  size_t n = std::char_traits<char>::length(kinds);
  if (args.size() != n + 1) return false;  // + the status
  for (size_t i = 0; i < n; ++i) {
    const Value& v = args[i];
    switch (kinds[i]) {
      // A double is refused even when its value is whole, because Long reads the int32_t
      // alternative directly.
      case 'L':
        if (!std::holds_alternative<int32_t>(v)) return false;
        break;
      // Whole numbers may arrive as int32_t, so both alternatives pass here and Number converts
      // them.
      case 'D':
        if (!std::holds_alternative<int32_t>(v) && !std::holds_alternative<double>(v)) return false;
        break;
      case 'S':
        if (!std::holds_alternative<std::string>(v)) return false;
        break;
      case 'R':
        if (!std::holds_alternative<List>(v)) return false;
        break;
      default: break;
    }
  }
  return true;
}

// Throws std::bad_variant_access for another kind, so call it only after Shape has accepted an L
// in that place.
int32_t Long(const Value& v) { return std::get<int32_t>(v); }
double Number(const Value& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  return std::get<int32_t>(v);
}

// The spelling here is the one that Serve and ServeModel compare with exactly. A new member needs
// an entry here as well as a branch there, or Call rejects it as unknown.
const char* const kKnownMembers[] = {"Ready",
                                     "SessionAttach",
                                     "FileCount",
                                     "FileName",
                                     "FileFolder",
                                     "OptionRead",
                                     "OptionWrite",
                                     "ProcessId",
                                     "Exit",
                                     "ViewDblRead",
                                     "ViewDblWrite",
                                     "ErrorString",
                                     "WindowHandle",
                                     "WindowRecord",
                                     "Query",
                                     "FoundElement",
                                     "ElementOperation",
                                     "DeleteDisplaySet",
                                     "FindDisplaySet",
                                     "DisplaySetName",
                                     "ElementCount",
                                     "CreateDisplaySet",
                                     "DisplaySetSettingsRead",
                                     "DisplaySetSettingsWrite",
                                     "DisplaySetRange",
                                     "Fit",
                                     "ViewRead",
                                     "ViewWrite",
                                     "SnapShot"};

// Turns any letter case into the table's spelling, "fit" into "Fit". An empty result means
// unknown, which Call reports as an exception and not as a status.
std::string KnownMember(const std::string& member) {
  for (const char* m : kKnownMembers)
    if (EqualsNoCase(member, m)) return m;
  return "";
}

// Takes exactly three coordinates, whole numbers and doubles mixed freely. Anything else throws,
// and the Fit branch turns that into a bad-argument status.
automation::DrPointDbl PointOf(const List& l) {
  if (l.items.size() != 3) throw Error(automation::kDrBadArgument, "", "");
  double c[3];
  for (size_t i = 0; i < 3; ++i) {
    if (auto d = std::get_if<double>(&l.items[i])) c[i] = *d;
    else if (auto n = std::get_if<int32_t>(&l.items[i])) c[i] = *n;
    else throw Error(automation::kDrBadArgument, "", "");
  }
  return {c[0], c[1], c[2]};
}

List ListOfPoint(double x, double y, double z) { return List{{Scalar(x), Scalar(y), Scalar(z)}}; }

// The main view looks at the centre of the volume from where it looked before, just far enough for
// the whole volume to fit its field of view.
void FitMainView(automation::DrViewDbl& v, const automation::DrPointDbl& lo, const automation::DrPointDbl& hi) {
  const double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2, cz = (lo.z + hi.z) / 2;
  double dx = v.eye.x - v.target.x, dy = v.eye.y - v.target.y, dz = v.eye.z - v.target.z;
  double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  // An eye that sits on the target gives no direction, and dividing by its length would fail. The
  // substitute direction (1, -1, 1) has the length sqrt(3).
  if (len == 0) dx = 1, dy = -1, dz = 1, len = std::sqrt(3.0);
  // Half the diagonal is the radius of the sphere around the box, so the distance does not depend
  // on the viewing direction.
  const double radius =
      std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) + (hi.z - lo.z) * (hi.z - lo.z)) / 2;
  // At 0 or 180 degrees and beyond, the tangent of the half angle gives no usable distance, so 60
  // degrees stands in.
  const double fov = v.fieldOfView > 0 && v.fieldOfView < 180 ? v.fieldOfView : 60;
  // fov * pi / 360 is half the angle in radians. A cube from 0 to 10 has the radius 8.66; at 60
  // degrees that is divided by tan(30°) = 0.577, which puts the eye 15 away from the centre.
  const double distance = std::max(kMinFitDistance, radius / std::tan(fov * M_PI / 360));
  v.target = {cx, cy, cz};
  v.eye = {cx + dx / len * distance, cy + dy / len * distance, cz + dz / len * distance};
}

}  // namespace

sfs::path JournalFolder() { return standin::JournalFolder("spr"); }

// One journal per process: process 42 writes "42.journal".
sfs::path JournalOf(int pid) { return JournalFolder() / (std::to_string(pid) + ".journal"); }

std::vector<std::pair<int, std::vector<std::string>>> ReadJournals() { return standin::ReadJournals(JournalFolder()); }

// Reads one key=value per line. Lines without "=" and unknown keys are ignored, and a repeated key
// takes its last value. Keys are compared exactly, so a blank before the "=" makes a key unknown.
Knobs Knobs::FromText(const std::string& text) {
  Knobs k;
  std::istringstream in(text);
  std::string line;
  // std::stol throws when there is no number or it does not fit, and the fallback is used then. It
  // stops at the first character that is not a digit, so "250ms" gives 250.
  auto number = [](const std::string& v, long fallback) {
    try {
      return std::stol(v);
    } catch (...) {
      return fallback;
    }
  };
  while (std::getline(in, line)) {
    // Files with Windows line ends leave a carriage return here. It would end up in the window
    // title and make "unknown" fail its comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Negative values are raised to 0 before the cast; -1 would otherwise become a delay of
    // 4294967295 ms.
    if (key == "start_delay_ms") k.startDelayMs = static_cast<uint32_t>(std::max(0L, number(value, 0)));
    if (key == "startup_text") k.startupUnknownError = value == "unknown";
    if (key == "redraw_delay_ms") k.redrawDelayMs = static_cast<uint32_t>(std::max(0L, number(value, 0)));
    if (key == "refuse_attach") k.refuseAttach = static_cast<int32_t>(number(value, 0));
    // Once this key is present its number replaces the real process id, even when it is 0 or could
    // not be read as a number.
    if (key == "process_id") k.processId = static_cast<int32_t>(number(value, 0));
    if (key == "main_view_title") k.mainViewTitle = value;
    if (key == "apply_hold_ms") k.applyHoldMs = static_cast<uint32_t>(std::max(0L, number(value, 0)));
    if (key == "exit_delay_ms") k.exitDelayMs = static_cast<uint32_t>(std::max(0L, number(value, 0)));
    if (key == "exit_windows_ms") k.exitWindowsMs = static_cast<uint32_t>(std::max(0L, number(value, 0)));
    if (key == "leave_unserved_ms") k.leaveUnservedMs = static_cast<uint32_t>(std::max(0L, number(value, 0)));
    if (key.rfind("answer.", 0) == 0 && key.size() > 7) k.answers[UCase(key.substr(7))] = value;
    if (key.rfind("status.", 0) == 0) {
      // The last dot separates the member from the call number: in "status.Fit.2" it is at 10,
      // giving "Fit" and 2. In "status.Fit" the last dot is at 6, so the line is skipped, as is
      // one with an empty member name.
      size_t dot = key.rfind('.');
      if (dot <= 7) continue;
      long n = number(key.substr(dot + 1), 0);
      // Call counts from 1, so a call number of 0, which is also what unreadable text gives, could
      // not match.
      if (n > 0)
        k.nthStatus[UCase(key.substr(7, dot - 7))][static_cast<int>(n)] = static_cast<int32_t>(number(value, 0));
    }
  }
  return k;
}

// Without the variable, or with a file that cannot be opened, the result is the default knobs.
Knobs Knobs::FromEnvironment() {
  const char* file = std::getenv(kBehaviourEnv);
  if (!file || !*file) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return FromText(text.str());
}

Engine::Engine(Knobs knobs, WindowLayer windows) : knobs_(std::move(knobs)), windows_(std::move(windows)) {
  mainView_.eye = automation::DrPointDbl{100, -100, 100};
  viewRecord_.backgroundColor = kDefaultBackground;
  Journal({"start", std::to_string(::getpid())});
}

// A record is one line with tabs between its fields, so tabs and line breaks inside a value become
// blanks. Without that a file name or text could split a record.
void Engine::Journal(const std::vector<std::string>& fields) {
  std::string line = Now();
  for (std::string f : fields) {
    for (char& c : f)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    line += '\t' + f;
  }
  line += '\n';
  journal_.Append([] { return JournalOf(static_cast<int>(::getpid())); }, line);
}

void Engine::SetReady() {
  // Set before the journal line is written, so whoever waits for "ready" in the journal does not
  // call too early.
  ready_ = true;
  Journal({"ready"});
}

// Used both for calls made before the engine is ready and for a later question about the same
// code, so the two answers agree.
std::string Engine::StartupText() const {
  return knobs_.startupUnknownError ? "unknown error" : automation::DrStatusText(automation::kDrNoDrAvail);
}

Value Engine::Call(const std::string& member, Args& args) {
  // Held until the call returns, including the redraw delays, so MainViewFrame waits for a slow
  // call to finish.
  std::lock_guard lock(mutex_);
  const std::string known = KnownMember(member);
  if (known.empty())
    throw Error(automation::kErrNoMember, automation::kReviewServerProgId,
                "Object doesn't support this property or method");
  std::vector<std::string> line{known};
  // The arguments are noted before the call is served, so the journal shows what the caller passed
  // and not the results. The status slot is left out here and its final value added at the end.
  for (size_t i = 0; i + 1 < args.size(); ++i) line.push_back(automation::ValueText(args[i]));
  int32_t status;
  if (args.empty()) {
    status = automation::kDrBadArgument;
  } else if (!ready_) {
    status = automation::kDrNoDrAvail;
    // The status still says not available, but the text is filled in so that a waiting caller can
    // learn why.
    if (known == "ErrorString" && args.size() == 3) args[1] = Value(StartupText());
  } else {
    // Calls refused before the engine was ready are not counted, so scripted call numbers start
    // with the first call after that.
    int n = ++callCount_[UCase(known)];
    auto forMember = knobs_.nthStatus.find(UCase(known));
    // For a member without scripted statuses this is an empty iterator that must not be compared;
    // the first half of the condition below keeps it from being touched.
    auto forCall =
        forMember == knobs_.nthStatus.end() ? decltype(forMember->second.end()){} : forMember->second.find(n);
    // A scripted status replaces the whole work of the call: no state changes and Serve fills no
    // out-argument. With "status.Fit.2=5" the first and third Fit are served and the second just
    // returns 5.
    if (forMember != knobs_.nthStatus.end() && forCall != forMember->second.end()) status = forCall->second;
    else status = Serve(known, args);
    // A scripted answer replaces the argument just before the status, as text, and only when the
    // status is OK.
    auto answer = knobs_.answers.find(UCase(known));
    if (status == automation::kDrOk && answer != knobs_.answers.end() && args.size() >= 2)
      args[args.size() - 2] = Value(answer->second);
  }
  if (!args.empty()) args.back() = Value(status);
  line.push_back(std::to_string(status));
  Journal(line);
  // Refused and failed calls count too. FrameLocked uses the number as the frame's version, so it
  // must grow before viewChanged lets a window ask for a new frame.
  ++served_;
  // The members whose success can change what FrameLocked builds. A new member that alters the
  // view, the model or a display set belongs here, or the window is not told to redraw.
  static const std::set<std::string> redrawn{
      "SessionAttach",    "ViewDblWrite",           "ViewWrite", "Fit", "CreateDisplaySet",
      "DeleteDisplaySet", "DisplaySetSettingsWrite"};
  // Runs with the mutex still held, so the callback must not wait for a thread that is inside
  // MainViewFrame.
  if (status == automation::kDrOk && windows_.viewChanged && redrawn.count(known)) windows_.viewChanged();
  return Value();
}

// Members that work without a session come first; those after the session check need an attached
// one. Each branch checks the argument kinds before reading them, because Long and std::get throw
// on a wrong kind.
int32_t Engine::Serve(const std::string& m, Args& a) {
  using namespace automation;
  if (m == "Ready") return Shape(a, "") ? kDrOk : kDrBadArgument;
  if (m == "SessionAttach") return Shape(a, "S") ? Attach(std::get<std::string>(a[0])) : kDrBadArgument;
  if (m == "ErrorString") {
    if (!Shape(a, "L*")) return kDrBadArgument;
    int32_t code = Long(a[0]);
    auto it = codeText_.find(code);
    // Attach, Evaluate and SnapShot leave a detailed text for the code they return. It stays until
    // the same code fails again; other codes get their general text.
    a[1] = Value(code == kDrNoDrAvail ? StartupText() : it != codeText_.end() ? it->second : DrStatusText(code));
    return kDrOk;
  }
  if (m == "ProcessId") {
    if (!Shape(a, "*")) return kDrBadArgument;
    a[0] = Value(knobs_.processId.value_or(static_cast<int32_t>(::getpid())));
    return kDrOk;
  }
  if (m == "Exit") {
    if (!Shape(a, "")) return kDrBadArgument;
    // Only a flag is raised here, so the caller still receives its status.
    exit_ = true;
    return kDrOk;
  }
  if (m == "OptionRead" || m == "OptionWrite") {
    if (!Shape(a, m == "OptionRead" ? "L*" : "LD")) return kDrBadArgument;
    int32_t option = Long(a[0]);
    if (option < 0 || option > kMaxOption) return kDrNoSuchOption;
    // An option that was never written reads as 0.0; testing with count first keeps a read from
    // adding an entry.
    if (m == "OptionRead") a[1] = Value(options_.count(option) ? options_[option] : 0.0);
    else options_[option] = Number(a[1]);
    return kDrOk;
  }
  if (m == "WindowHandle" || m == "WindowRecord") {
    if (!Shape(a, "L*")) return kDrBadArgument;
    DrWindow w;
    if (!windows_.windowRecord || !windows_.windowRecord(Long(a[0]), w)) return kDrNoSuchWindow;
    a[1] = m == "WindowHandle" ? Value(static_cast<double>(w.handle)) : Value(w.ToList());
    return kDrOk;
  }
  const bool viewDbl = m == "ViewDblRead" || m == "ViewDblWrite";
  if (viewDbl || m == "ViewRead" || m == "ViewWrite") {
    const bool read = m == "ViewDblRead" || m == "ViewRead";
    if (!Shape(a, read ? "L*" : "LR")) return kDrBadArgument;
    if (Long(a[0]) != 0) return kDrNoSuchView;
    if (read) {
      a[1] = Value(viewDbl ? mainView_.ToList() : viewRecord_.ToList());
      return kDrOk;
    }
    try {
      // FromList throws before the assignment takes place, so a malformed list leaves the current
      // view as it was.
      if (viewDbl) mainView_ = DrViewDbl::FromList(std::get<List>(a[1]));
      else viewRecord_ = DrView::FromList(std::get<List>(a[1]));
    } catch (const Error&) {
      return kDrBadArgument;
    }
    if (knobs_.redrawDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(knobs_.redrawDelayMs));
    Journal({"redraw", "0"});
    return kDrOk;
  }
  if (m == "SnapShot") {
    if (!Shape(a, "SLRL")) return kDrBadArgument;
    return SnapShot(std::get<std::string>(a[0]), std::get<List>(a[2]));
  }
  if (m == "Fit") {
    if (!Shape(a, "LLRR")) return kDrBadArgument;
    if (Long(a[0]) != 0) return kDrNoSuchView;
    DrPointDbl lo, hi;
    try {
      // Both corners are read before anything changes, so a bad second corner does not leave a
      // half-fitted view.
      lo = PointOf(std::get<List>(a[2])), hi = PointOf(std::get<List>(a[3]));
    } catch (const Error&) {
      return kDrBadArgument;
    }
    FitMainView(mainView_, lo, hi);
    // FrameLocked frames this box in place of the extent of the visible elements until another Fit
    // or Attach.
    fitted_ = std::make_pair(lo, hi);
    if (knobs_.redrawDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(knobs_.redrawDelayMs));
    Journal({"redraw", "0"});
    return kDrOk;
  }
  // The session queries.
  if (!session_) return kDrNoSession;
  // The sentinel lets the members below have their turn; any other value, errors included, is the
  // final status.
  if (int32_t status = ServeModel(m, a); status != kNotModel) return status;
  const Session& s = *session_;
  if (m == "FileCount") {
    if (!Shape(a, "*")) return kDrBadArgument;
    a[0] = Value(static_cast<int32_t>(s.files.size()));
    return kDrOk;
  }
  if (m == "FileName" || m == "FileFolder") {
    if (!Shape(a, "L*")) return kDrBadArgument;
    int32_t n = Long(a[0]);
    // File numbers count from 0. The negative test comes first because the cast would turn -1 into
    // a huge index.
    if (n < 0 || static_cast<size_t>(n) >= s.files.size()) return kDrNoSuchFile;
    a[1] = Value(m == "FileName" ? NameOf(s.files[n]) : FolderOf(s.files[n]));
    return kDrOk;
  }
  // Reached when a name stands in kKnownMembers but has no branch.
  return kDrBadArgument;
}

// Id and name must both fit, the name with its letter case; otherwise the answer is null. The
// pointer is into sets_ and ends with the set's deletion or the next Attach.
DisplaySet* Engine::SetOf(const Value& name, const Value& id) {
  auto it = sets_.find(Long(id));
  if (it == sets_.end() || it->second.name != std::get<std::string>(name)) return nullptr;
  return &it->second;
}

// When a statement is wrong, found keeps its contents and the reason is stored for ErrorString.
int32_t Engine::Evaluate(const std::vector<std::string>& statements, std::vector<int32_t>& found) {
  try {
    found = model_.Evaluate(statements);
    return automation::kDrOk;
  } catch (const StatementError& e) {
    codeText_[automation::kDrBadStatement] = automation::DrStatusText(automation::kDrBadStatement) + ": " + e.what();
    return automation::kDrBadStatement;
  }
}

int32_t Engine::ServeModel(const std::string& m, Args& a) {
  using namespace automation;
  if (m == "Query") {
    if (!Shape(a, "SL*")) return kDrBadArgument;
    std::vector<int32_t> found;
    int32_t status = Evaluate(Model::Lines(std::get<std::string>(a[0])), found);
    if (status != kDrOk) return status;
    // Replaced only after success, so a failed query leaves the earlier result available to
    // FoundElement.
    found_ = std::move(found);
    a[2] = Value(static_cast<int32_t>(found_.size()));
    return kDrOk;
  }
  if (m == "FoundElement") {
    if (!Shape(a, "*L")) return kDrBadArgument;
    const int32_t index = Long(a[1]);
    if (index < 0 || static_cast<size_t>(index) >= found_.size()) return kDrBadArgument;
    // The index into the found list counts from 0, but handles count from 1: element 4 of the
    // model is handed out as 5.
    a[0] = Value(found_[static_cast<size_t>(index)] + 1);  // handles count from 1
    return kDrOk;
  }
  if (m == "ElementOperation") {
    if (!Shape(a, "LLL")) return kDrBadArgument;
    const int32_t handle = Long(a[0]);
    // Handles run from 1 to the number of elements; with three elements, 0 and 4 are refused.
    return handle >= 1 && static_cast<size_t>(handle) <= model_.Elements().size() ? kDrOk : kDrBadArgument;
  }
  if (m == "FindDisplaySet") {
    if (!Shape(a, "S*")) return kDrBadArgument;
    // Several sets may share a name, since CreateDisplaySet checks only the id; the first match in
    // the order of sets_ is returned.
    for (const auto& [id, set] : sets_)
      if (set.name == std::get<std::string>(a[0])) {
        a[1] = Value(id);
        return kDrOk;
      }
    return kDrNoSuchDisplaySet;
  }
  if (m == "DeleteDisplaySet") {
    if (!Shape(a, "SL*")) return kDrBadArgument;
    if (!SetOf(a[0], a[1])) return kDrNoSuchDisplaySet;
    sets_.erase(Long(a[1]));
    return kDrOk;
  }
  if (m == "CreateDisplaySet") {
    if (!Shape(a, "SLLRS*")) return kDrBadArgument;
    const int32_t id = Long(a[1]);
    if (id <= 0 || std::get<std::string>(a[0]).empty()) return kDrBadArgument;
    if (sets_.count(id)) return kDrDisplaySetIdInUse;
    // The set is built completely before it enters sets_, so bad statements leave nothing behind
    // and the id stays free.
    DisplaySet set;
    try {
      set.statements = DrStringArray::FromList(std::get<List>(a[3])).statements;
    } catch (const Error&) {
      return kDrBadArgument;
    }
    if (int32_t status = Evaluate(set.statements, set.elements); status != kDrOk) return status;
    set.id = id, set.name = std::get<std::string>(a[0]), set.description = std::get<std::string>(a[4]);
    set.settings.setName = set.name;
    sets_.emplace(id, std::move(set));
    return kDrOk;
  }
  if (m == "DisplaySetName") {
    if (!Shape(a, "L*")) return kDrBadArgument;
    auto it = sets_.find(Long(a[0]));
    if (it == sets_.end()) return kDrNoSuchDisplaySet;
    a[1] = Value(it->second.name);
    return kDrOk;
  }
  if (m == "ElementCount") {
    if (!Shape(a, "SLL*")) return kDrBadArgument;
    const DisplaySet* set = SetOf(a[0], a[1]);
    if (!set) return kDrNoSuchDisplaySet;
    a[3] = Value(static_cast<int32_t>(set->elements.size()));
    return kDrOk;
  }
  if (m == "DisplaySetSettingsRead" || m == "DisplaySetSettingsWrite") {
    const bool read = m == "DisplaySetSettingsRead";
    if (!Shape(a, read ? "SL*" : "SLR*")) return kDrBadArgument;
    DisplaySet* set = SetOf(a[0], a[1]);
    if (!set) return kDrNoSuchDisplaySet;
    if (read) {
      a[2] = Value(set->settings.ToList());
      return kDrOk;
    }
    try {
      set->settings = DrDisplaySetDbl::FromList(std::get<List>(a[2]));
    } catch (const Error&) {
      return kDrBadArgument;
    }
    return kDrOk;
  }
  if (m == "DisplaySetRange") {
    if (!Shape(a, "SL**")) return kDrBadArgument;
    const DisplaySet* set = SetOf(a[0], a[1]);
    if (!set) return kDrNoSuchDisplaySet;
    // Must come before front(), which is undefined on an empty list.
    if (set->elements.empty()) return kDrNoElements;
    // A range holds the low corner in 0 to 2 and the high corner in 3 to 5. Starting from the
    // first element, not from zeros, keeps the origin out of the result: x ranges 2 to 4 and 3 to
    // 9 give 2 to 9.
    std::array<double, 6> box = model_.Elements()[static_cast<size_t>(set->elements.front())].range;
    for (int32_t i : set->elements) {
      const auto& r = model_.Elements()[static_cast<size_t>(i)].range;
      for (size_t k = 0; k < 3; ++k) box[k] = std::min(box[k], r[k]), box[k + 3] = std::max(box[k + 3], r[k + 3]);
    }
    a[2] = Value(ListOfPoint(box[0], box[1], box[2]));
    a[3] = Value(ListOfPoint(box[3], box[4], box[5]));
    return kDrOk;
  }
  return kNotModel;
}

int32_t Engine::Attach(const std::string& file) {
  if (knobs_.refuseAttach) {
    codeText_[knobs_.refuseAttach] = automation::DrStatusText(knobs_.refuseAttach) + ": '" + file + "'";
    return knobs_.refuseAttach;
  }
  try {
    // Opened into a local first, so when OpenSession throws, the previous session, model and sets
    // stay in use.
    Session s = OpenSession(file);
    session_ = std::move(s);
    model_.Load(session_->files, [this](const std::string& f, const std::string& why) { Journal({"model", f, why}); });
    // Sets and found lists hold element indexes of the previous model, which would point at wrong
    // or absent elements in the new one.
    sets_.clear(), found_.clear(), fitted_.reset();
    if (windows_.setTitle) windows_.setTitle(kMainTitlePrefix + NameOf(session_->controlFile));
    return automation::kDrOk;
  } catch (const SessionError& e) {
    codeText_[e.Code()] = e.what();
    return e.Code();
  }
}

namespace {

struct Palette {
  std::vector<scene::Colour> colours;
  double opacity = 1;
};

// The "color" and "transparency" lines of a palette file; no colours when it cannot be read.
Palette ReadPalette(const std::string& windowsPath) {
  Palette out;
  if (IsBlank(windowsPath)) return out;
  std::ifstream in(fs::ToHostPath(windowsPath), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Accepts a decimal comma, so "0,5" reads as 0.5. The three parts of a colour must therefore
    // be separated by blanks.
    std::replace(line.begin(), line.end(), ',', '.');
    std::istringstream words(line);
    std::string word;
    double f[3];
    if (!(words >> word)) continue;
    // Transparency is turned into opacity: 0.3 gives 0.7. Values outside 0 to 1 are clamped first.
    if (EqualsNoCase(word, "transparency") && words >> f[0]) out.opacity = 1 - std::clamp(f[0], 0.0, 1.0);
    if (!EqualsNoCase(word, "color") || !(words >> f[0] >> f[1] >> f[2])) continue;
    // Maps 0 to 1 onto 0 to 255 with rounding, so 0.5 becomes 128; clamping keeps the cast within
    // a byte.
    auto part = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    out.colours.push_back({part(f[0]), part(f[1]), part(f[2])});
  }
  return out;
}

}  // namespace

QImage Engine::Picture(int width, int height) {
  // The mutex is free again once the frame is built, so rendering here does not hold up calls.
  scene::Frame frame = MainViewFrame();
  return scene::Render(frame.scene, frame.camera, width, height, frame.background);
}

scene::Frame Engine::MainViewFrame() {
  std::lock_guard lock(mutex_);
  return FrameLocked();
}

// For SnapShot, which runs inside Call with the mutex held; going through MainViewFrame would lock
// it a second time.
QImage Engine::Draw(int width, int height) const {
  const scene::Frame frame = FrameLocked();
  return scene::Render(frame.scene, frame.camera, width, height, frame.background);
}

scene::Frame Engine::FrameLocked() const {
  const auto& elements = model_.Elements();
  // The set that owns each element. When an element is in several sets, the last one in the order
  // of sets_ wins and alone decides hiding, colour and wireframe.
  std::vector<const DisplaySet*> owner(elements.size(), nullptr);
  for (const auto& [id, set] : sets_)
    for (int32_t e : set.elements)
      if (e >= 0 && static_cast<size_t>(e) < owner.size()) owner[static_cast<size_t>(e)] = &set;
  // The colour and opacity of each set drawn with a palette.
  std::map<const DisplaySet*, std::pair<scene::Colour, double>> setColour;
  std::map<std::string, std::pair<Palette, size_t>> palettes;  // by lower-case file, with its use
  for (const auto& [id, set] : sets_) {
    if (set.settings.paletteOn == 0 || IsBlank(set.settings.paletteFile)) continue;
    // Sets that name the same file take its colours in turn: with two colours, three sets get the
    // first, the second and the first again. The file is read once per frame.
    auto [at, fresh] = palettes.try_emplace(LCase(set.settings.paletteFile));
    auto& [palette, used] = at->second;
    if (fresh) palette = ReadPalette(set.settings.paletteFile);
    // A palette without colours is passed over, which also avoids a remainder by zero; its sets
    // keep the colours of their elements.
    if (!palette.colours.empty()) setColour[&set] = {palette.colours[used % palette.colours.size()], palette.opacity};
    ++used;
  }
  scene::Frame frame;
  frame.version = served_;
  scene::Scene& picture = frame.scene;
  picture.boxes.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    const ModelElement& e = elements[i];
    const DisplaySet* set = owner[i];
    // Hidden elements get no box, so they do not widen the extent used for framing below either.
    if (set && set->settings.hide != 0) continue;
    scene::Box box;
    box.low = {e.range[0], e.range[1], e.range[2]};
    box.high = {e.range[3], e.range[4], e.range[5]};
    auto coloured = set ? setColour.find(set) : setColour.end();
    box.colour = coloured != setColour.end() ? coloured->second.first : scene::ElementColour(e.colour);
    box.opacity = coloured != setColour.end() ? coloured->second.second : 1;
    box.solid = !(set && set->settings.wireframe != 0);
    picture.boxes.push_back(box);
  }
  scene::Camera& camera = frame.camera;
  const automation::DrPointDbl& eye = mainView_.eye;
  const automation::DrPointDbl& target = mainView_.target;
  camera.toEye = {eye.x - target.x, eye.y - target.y, eye.z - target.z};
  // The box of the last Fit has priority. Without one the boxes in the picture set the frame, and
  // if they give no extent the high corner becomes (1, 1, 1).
  if (fitted_) {
    camera.frameLow = {fitted_->first.x, fitted_->first.y, fitted_->first.z};
    camera.frameHigh = {fitted_->second.x, fitted_->second.y, fitted_->second.z};
  } else if (!picture.Extent(camera.frameLow, camera.frameHigh)) {
    camera.frameHigh = {1, 1, 1};
  }
  frame.background = scene::FromOle(viewRecord_.backgroundColor);
  return frame;
}

int32_t Engine::SnapShot(const std::string& windowsPath, const List& settings) {
  automation::DrSnapShot s;
  try {
    s = automation::DrSnapShot::FromList(settings);
  } catch (const Error&) {
    return automation::kDrBadArgument;
  }
  // Checked before drawing, so the requested size cannot ask for an image beyond kMaxSnapShotSide
  // on either side.
  if (s.width <= 0 || s.height <= 0 || s.width > kMaxSnapShotSide || s.height > kMaxSnapShotSide ||
      IsBlank(windowsPath))
    return automation::kDrBadArgument;
  std::string why;
  // The writer's reason goes into the text for this code, together with the path as the caller
  // gave it, for a later ErrorString.
  if (!scene::WriteJpeg(Draw(s.width, s.height), fs::ToHostPath(windowsPath).string(), kJpegQuality, &why)) {
    codeText_[automation::kDrSnapShotFailed] =
        automation::DrStatusText(automation::kDrSnapShotFailed) + ": '" + windowsPath + "': " + why;
    return automation::kDrSnapShotFailed;
  }
  return automation::kDrOk;
}

}  // namespace qm::review
