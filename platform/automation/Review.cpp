/*
 * Drives the SmartPlant Review viewer over the automation channel. Most DrApi methods pack their
 * arguments into an Args list whose last slot is the status, pass it to Forward and read the
 * results back out of the same list, mostly only when the status is kDrOk. Records travel as flat
 * lists, so each ToList and its FromList must agree on the order of the items. A reply of the
 * wrong shape is raised as an Error, while a failure the viewer reports comes back as a status.
 * SessionAttach can also start the viewer, and it keeps the text of a refused session for
 * ErrorString.
 */
#include "platform/automation/Review.h"

#include <chrono>
#include <thread>

#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Ticks.h"

namespace qm::automation {

// A variable rather than the constant itself, so the limit can be changed at run time;
// SessionAttach reads it on every pass of its loop.
uint32_t gSessionAttachWaitMs = kSessionAttachWaitMs;

namespace {

// Holds the one transport of the process. It is made on first use, so it does not depend on the
// order in which static objects are set up, and it is returned by reference so that
// SetReviewTransport can assign to it.
ReviewTransport& Transport() {
  static ReviewTransport transport;
  return transport;
}

// Pause between two tries of SessionAttach to find a viewer that is ready.
constexpr uint32_t kAttachPollMs = 50;

// The class name becomes the source of the error, which tells the caller which record was
// malformed.
Error BadRecord(const char* cls) { return Error(kDrBadArgument, cls, DrStatusText(kDrBadArgument)); }

// Takes a Long as well as a Double, so a whole number sent as a Long still fits a Double field.
// Empty, Boolean, String and a missing item raise.
double Num(const List& l, size_t i, const char* cls) {
  if (i >= l.items.size()) throw BadRecord(cls);
  const Scalar& s = l.items[i];
  if (auto d = std::get_if<double>(&s)) return *d;
  if (auto n = std::get_if<int32_t>(&s)) return *n;
  throw BadRecord(cls);
}

int32_t Int(const List& l, size_t i, const char* cls) {
  double d = Num(l, i, cls);
  // The range is checked before the cast because casting a double that does not fit is undefined.
  // The negated form also refuses NaN, which fails both comparisons. A fraction is cut off, not
  // rounded: 2.9 gives 2.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw BadRecord(cls);
  return static_cast<int32_t>(d);
}

std::string Str(const List& l, size_t i, const char* cls) {
  if (i >= l.items.size()) throw BadRecord(cls);
  if (auto s = std::get_if<std::string>(&l.items[i])) return *s;
  throw BadRecord(cls);
}

// The count must match exactly; without this a list that is too long would be read as if it were
// right.
void Expect(const List& l, size_t n, const char* cls) {
  if (l.items.size() != n) throw BadRecord(cls);
}

// A slot that holds no Long counts as kDrBadArgument, so a missing status is never taken for
// success.
int32_t StatusOf(const Value& v) {
  if (auto n = std::get_if<int32_t>(&v)) return *n;
  return kDrBadArgument;
}

// Lenient, unlike Str: a value that is not a string gives "" instead of an error.
std::string TextOf(const Value& v) {
  auto s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

List ListOf(const Value& v, const char* cls) {
  auto l = std::get_if<List>(&v);
  if (!l) throw BadRecord(cls);
  return *l;
}

// Removes one pair of quotes around a path, as a command line hands it on.
std::string Unquoted(const std::string& s) {
  // Needs two characters, so a lone quote stays as it is, while a pair with nothing between
  // becomes an empty string.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The viewer's object; nullptr when no viewer listens.
std::shared_ptr<Object> Connect() {
  try {
    return CreateObject(kReviewServerProgId);
  } catch (const Error& e) {
    // Only 429 (class not registered or no live server) means that no viewer is there; other
    // errors go on to the caller.
    if (e.Number() == kErrCannotCreateObject) return nullptr;
    throw;
  }
}

void Put(List& l, double v) { l.items.emplace_back(v); }
void PutPoint(List& l, const DrPointDbl& p) { Put(l, p.x), Put(l, p.y), Put(l, p.z); }
// Reads three items from i on, in the order PutPoint writes them; Num raises if the list ends
// before that.
DrPointDbl PointAt(const List& l, size_t i, const char* cls) {
  return DrPointDbl{Num(l, i, cls), Num(l, i + 1, cls), Num(l, i + 2, cls)};
}

}  // namespace

// The local texts serve the errors raised here, and ErrorString when no viewer can be asked.
std::string DrStatusText(int32_t status) {
  switch (status) {
    case kDrOk: return "DR_SUCCESS: the operation succeeded";
    case kDrNoDrAvail: return "DR_NO_DR_AVAIL: SmartPlant Review is not available";
    case kDrBadArgument: return "DR_BAD_ARGUMENT: an argument is not valid";
    case kDrNoSuchDisplaySet: return "DR_NO_SUCH_DISPLAY_SET: no display set of that name and id";
    case kDrDisplaySetIdInUse: return "DR_DISPLAY_SET_ID_IN_USE: the display set id is in use";
    case kDrNoSession: return "DR_NO_SESSION: no session is open";
    case kDrFileNotFound: return "DR_FILE_NOT_FOUND: the session file does not exist";
    case kDrBadSessionFile: return "DR_BAD_SESSION_FILE: the session file cannot be read";
    case kDrNoSuchFile: return "DR_NO_SUCH_FILE: the session has no file of that number";
    case kDrNoSuchView: return "DR_NO_SUCH_VIEW: no view of that number";
    case kDrNoSuchOption: return "DR_NO_SUCH_OPTION: no option of that number";
    case kDrNoSuchWindow: return "DR_NO_SUCH_WINDOW: no window of that number";
    case kDrAttachRefused: return "DR_ATTACH_REFUSED: the session was refused";
    case kDrNotReady: return "DR_NOT_READY: SmartPlant Review did not become ready";
    case kDrBadStatement: return "DR_BAD_STATEMENT: a statement cannot be understood";
    case kDrNoElements: return "DR_NO_ELEMENTS: the display set holds no element";
    case kDrSnapShotFailed: return "DR_SNAPSHOT_FAILED: the picture could not be written";
    default: return "unknown error";
  }
}

// ---- value classes ----------------------------------------------------------------------------

List DrViewDbl::ToList() const {
  List l;
  // Three points fill items 0 to 8 and the four numbers items 9 to 12, which makes the 13 items
  // that FromList expects. A new field has to change both methods and that count.
  PutPoint(l, target), PutPoint(l, eye), PutPoint(l, up);
  Put(l, fieldOfView), Put(l, projection), Put(l, roll), Put(l, twist);
  return l;
}

DrViewDbl DrViewDbl::FromList(const List& l) {
  Expect(l, 13, kDrViewDblProgId);
  DrViewDbl v;
  v.target = PointAt(l, 0, kDrViewDblProgId), v.eye = PointAt(l, 3, kDrViewDblProgId);
  v.up = PointAt(l, 6, kDrViewDblProgId);
  v.fieldOfView = Num(l, 9, kDrViewDblProgId), v.projection = Num(l, 10, kDrViewDblProgId);
  v.roll = Num(l, 11, kDrViewDblProgId), v.twist = Num(l, 12, kDrViewDblProgId);
  return v;
}

List DrView::ToList() const { return List{{Scalar(backgroundColor), Scalar(renderMode)}}; }

DrView DrView::FromList(const List& l) {
  Expect(l, 2, kDrViewProgId);
  return DrView{Int(l, 0, kDrViewProgId), Num(l, 1, kDrViewProgId)};
}

List DrWindow::ToList() const {
  // Scalar has no 64-bit integer, so the handle goes as a Double, which holds whole numbers
  // exactly up to 2^53.
  return List{
      {Scalar(static_cast<double>(handle)), Scalar(left), Scalar(top), Scalar(width), Scalar(height), Scalar(state)}};
}

DrWindow DrWindow::FromList(const List& l) {
  Expect(l, 6, kDrWindowProgId);
  DrWindow w;
  // Read with Num, not Int, because Int would refuse a handle beyond 32 bits.
  w.handle = static_cast<int64_t>(Num(l, 0, kDrWindowProgId));
  w.left = Int(l, 1, kDrWindowProgId), w.top = Int(l, 2, kDrWindowProgId);
  w.width = Int(l, 3, kDrWindowProgId), w.height = Int(l, 4, kDrWindowProgId), w.state = Int(l, 5, kDrWindowProgId);
  return w;
}

// antiAlias stands between width and height; FromList reads the items in the same order.
List DrSnapShot::ToList() const { return List{{Scalar(width), Scalar(antiAlias), Scalar(height)}}; }

DrSnapShot DrSnapShot::FromList(const List& l) {
  Expect(l, 3, kDrSnapShotProgId);
  DrSnapShot s;
  s.width = Int(l, 0, kDrSnapShotProgId), s.antiAlias = Int(l, 1, kDrSnapShotProgId);
  s.height = Int(l, 2, kDrSnapShotProgId);
  return s;
}

List DrDisplaySetDbl::ToList() const {
  // Four numbers come first, then the two strings, as FromList reads them.
  return List{
      {Scalar(hide), Scalar(wireframe), Scalar(paletteOn), Scalar(transparency), Scalar(paletteFile), Scalar(setName)}};
}

DrDisplaySetDbl DrDisplaySetDbl::FromList(const List& l) {
  const char* c = kDrDisplaySetDblProgId;
  Expect(l, 6, c);
  return DrDisplaySetDbl{Num(l, 0, c), Num(l, 1, c), Num(l, 2, c), Num(l, 3, c), Str(l, 4, c), Str(l, 5, c)};
}

List DrStringArray::ToList() const {
  List l;
  for (const std::string& s : statements) l.items.emplace_back(s);
  return l;
}

// The number of statements is free, so there is no Expect here; an empty list gives an empty
// array, and an item that is not a string raises.
DrStringArray DrStringArray::FromList(const List& l) {
  DrStringArray a;
  for (size_t i = 0; i < l.items.size(); ++i) a.statements.push_back(Str(l, i, kDrStringArrayProgId));
  return a;
}

// ---- the API object -----------------------------------------------------------------------------

DrApi::DrApi() = default;
DrApi::~DrApi() = default;

// Replaces the transport for all DrApi objects in the process; an empty one sends calls to the
// viewer again.
void SetReviewTransport(ReviewTransport transport) { Transport() = std::move(transport); }

// The last element of args must be the status slot, so args must not be empty. The status returned
// is whatever that slot holds after the call, and errors raised on the way pass through to the
// caller.
int32_t DrApi::Forward(const std::string& member, Args& args) {
  if (Transport()) {
    Transport()(member, args);
    return StatusOf(args.back());
  }
  // Connects anew for each call, so a viewer that was started since the last call is found without
  // any reset.
  std::shared_ptr<Object> viewer = Connect();
  if (!viewer) {
    // Fills the slot as well, so that args and the returned status agree; the other slots keep
    // what the caller put in.
    args.back() = Value(kDrNoDrAvail);
    return kDrNoDrAvail;
  }
  viewer->CallByRef(member, args);
  return StatusOf(args.back());
}

namespace {
// These three fix the type of a slot as String, Long or Double, the types by which the reply is
// read back.
Value S(const std::string& s) { return Value(s); }
Value L(int32_t n) { return Value(n); }
Value D(double d) { return Value(d); }
// Lenient, unlike LongAnswer: a slot without a Long reads as 0. The index must lie within args.
int32_t LongAt(const Args& a, size_t i) {
  auto n = std::get_if<int32_t>(&a[i]);
  return n ? *n : 0;
}
// A count, id or number the viewer answered, `what` naming what was asked. Anything else (a viewer
// that broke down, a session that is going) is no answer to go on with.
Error NoNumber(const Value& v, const std::string& what) {
  // An Empty reply to ProcessId, for example, gives "SmartPlant Review answered its process id
  // with '', which is not a number".
  return Error(kErrTypeMismatch, kDrApiProgId,
               "SmartPlant Review answered " + what + " with '" + ValueText(v) + "', which is not a number");
}
// Takes a Long only; even a whole Double such as 3.0 raises.
int32_t LongAnswer(const Args& a, size_t i, const std::string& what) {
  if (auto n = std::get_if<int32_t>(&a[i])) return *n;
  throw NoNumber(a[i], what);
}
double DoubleAnswer(const Args& a, size_t i, const std::string& what) {
  if (auto d = std::get_if<double>(&a[i])) return *d;
  if (auto n = std::get_if<int32_t>(&a[i])) return *n;
  throw NoNumber(a[i], what);
}
std::string OfSet(const std::string& name) { return " of display set '" + name + "'"; }
}  // namespace

void DrApi::Query(const std::string& text, int32_t flags, int32_t& count, int32_t& status) {
  Args a{S(text), L(flags), L(count), L(0)};
  // The pattern of the reading methods: status is assigned before the answer is converted, so it
  // is set even if LongAnswer raises, and on any status but kDrOk the caller's count stays as it
  // was.
  if ((status = Forward("Query", a)) == kDrOk) count = LongAnswer(a, 2, "the number of elements its query found");
}

void DrApi::FoundElement(int32_t& element, int32_t index, int32_t& status) {
  Args a{L(element), L(index), L(0)};
  if ((status = Forward("FoundElement", a)) == kDrOk)
    element = LongAnswer(a, 0, "the found element " + std::to_string(index));
}

void DrApi::ElementOperation(int32_t element, int32_t operation, int32_t flags, int32_t& status) {
  Args a{L(element), L(operation), L(flags), L(0)};
  status = Forward("ElementOperation", a);
}

void DrApi::FileFolder(int32_t fileNumber, std::string& folder, int32_t& status) {
  Args a{L(fileNumber), S(folder), L(0)};
  // A reply that is not a string empties the folder rather than raising.
  if ((status = Forward("FileFolder", a)) == kDrOk) folder = TextOf(a[1]);
}

void DrApi::ExitViewer(int32_t& status) {
  Args a{L(0)};
  status = Forward("Exit", a);
}

void DrApi::DeleteDisplaySet(const std::string& name, int32_t id, int32_t& flags, int32_t& status) {
  Args a{S(name), L(id), L(flags), L(0)};
  status = Forward("DeleteDisplaySet", a);
  // Taken back whatever the status is, unlike the other results. Without a viewer the slot still
  // holds the value sent, so flags does not change.
  flags = LongAt(a, 2);
}

void DrApi::FindDisplaySet(const std::string& name, int32_t& id, int32_t& status) {
  Args a{S(name), L(id), L(0)};
  if ((status = Forward("FindDisplaySet", a)) == kDrOk) id = LongAnswer(a, 1, "the id" + OfSet(name));
}

void DrApi::DisplaySetName(int32_t number, std::string& name, int32_t& status) {
  Args a{L(number), S(name), L(0)};
  if ((status = Forward("DisplaySetName", a)) == kDrOk) name = TextOf(a[1]);
}

void DrApi::FileCount(int32_t& count, int32_t& status) {
  Args a{L(count), L(0)};
  if ((status = Forward("FileCount", a)) == kDrOk) count = LongAnswer(a, 0, "the number of session files");
}

void DrApi::FileName(int32_t fileNumber, std::string& name, int32_t& status) {
  Args a{L(fileNumber), S(name), L(0)};
  if ((status = Forward("FileName", a)) == kDrOk) name = TextOf(a[1]);
}

void DrApi::OptionRead(int32_t option, double& value, int32_t& status) {
  Args a{L(option), D(value), L(0)};
  // DoubleAnswer also takes a Long, so an option answered as a whole number is accepted.
  if ((status = Forward("OptionRead", a)) == kDrOk) value = DoubleAnswer(a, 1, "option " + std::to_string(option));
}

void DrApi::OptionWrite(int32_t option, double value, int32_t& status) {
  Args a{L(option), D(value), L(0)};
  status = Forward("OptionWrite", a);
}

void DrApi::WindowHandle(int32_t window, int64_t& handle, int32_t& status) {
  // The handle crosses as a Double in both directions, as in DrWindow.
  Args a{L(window), D(static_cast<double>(handle)), L(0)};
  if ((status = Forward("WindowHandle", a)) == kDrOk)
    handle = static_cast<int64_t>(DoubleAnswer(a, 1, "the handle of window " + std::to_string(window)));
}

// Looks in three places in turn: the text kept by SessionAttach, the transport or viewer, and the
// local table. It does not use Forward, which would answer kDrNoDrAvail without a viewer where
// this method can still give a text.
int32_t DrApi::ErrorString(int32_t code, std::string& text) {
  // The kept text serves only the code it was fetched for, and an empty one is passed over so that
  // the viewer is asked again.
  if (code == lastCode_ && code != kDrOk && !lastText_.empty()) {
    text = lastText_;
    return kDrOk;
  }
  Args a{L(code), S(""), L(0)};
  if (Transport()) {
    Transport()("ErrorString", a);
    text = TextOf(a[1]);
    return StatusOf(a[2]);
  }
  std::shared_ptr<Object> viewer = Connect();
  if (viewer) {
    viewer->CallByRef("ErrorString", a);
    text = TextOf(a[1]);
    return StatusOf(a[2]);
  }
  // Succeeds for an unknown code too, with the text "unknown error".
  text = DrStatusText(code);
  return kDrOk;
}

void DrApi::WindowRecord(int32_t window, DrWindow& record, int32_t& status) {
  Args a{L(window), Value(record.ToList()), L(0)};
  // The record is replaced only after the whole list has been read, so a malformed reply leaves it
  // unchanged.
  if ((status = Forward("WindowRecord", a)) == kDrOk) record = DrWindow::FromList(ListOf(a[1], kDrWindowProgId));
}

void DrApi::SnapShot(const std::string& path, int32_t flags, DrSnapShot& settings, int32_t reserved, int32_t& status) {
  Args a{S(path), L(flags), Value(settings.ToList()), L(reserved), L(0)};
  // The settings only go out; nothing is read back into them.
  status = Forward("SnapShot", a);
}

void DrApi::ViewRead(int32_t view, DrView& record, int32_t& status) {
  Args a{L(view), Value(record.ToList()), L(0)};
  if ((status = Forward("ViewRead", a)) == kDrOk) record = DrView::FromList(ListOf(a[1], kDrViewProgId));
}

void DrApi::ViewWrite(int32_t view, DrView& record, int32_t& status) {
  Args a{L(view), Value(record.ToList()), L(0)};
  status = Forward("ViewWrite", a);
}

void DrApi::ElementCount(const std::string& name, int32_t id, int32_t flags, int32_t& count, int32_t& status) {
  Args a{S(name), L(id), L(flags), L(count), L(0)};
  if ((status = Forward("ElementCount", a)) == kDrOk) count = LongAnswer(a, 3, "the number of elements" + OfSet(name));
}

void DrApi::CreateDisplaySet(const std::string& name, int32_t id, int32_t flags, DrStringArray& statements,
                             const std::string& description, int32_t& reserved, int32_t& status) {
  Args a{S(name), L(id), L(flags), Value(statements.ToList()), S(description), L(reserved), L(0)};
  // Neither statements nor reserved is read back, although both are passed by reference.
  status = Forward("CreateDisplaySet", a);
}

void DrApi::DisplaySetSettingsRead(const std::string& name, int32_t id, DrDisplaySetDbl& settings, int32_t& status) {
  Args a{S(name), L(id), Value(settings.ToList()), L(0)};
  if ((status = Forward("DisplaySetSettingsRead", a)) == kDrOk)
    settings = DrDisplaySetDbl::FromList(ListOf(a[2], kDrDisplaySetDblProgId));
}

void DrApi::DisplaySetSettingsWrite(const std::string& name, int32_t id, DrDisplaySetDbl& settings, int32_t& reserved,
                                    int32_t& status) {
  Args a{S(name), L(id), Value(settings.ToList()), L(reserved), L(0)};
  status = Forward("DisplaySetSettingsWrite", a);
}

void DrApi::DisplaySetRange(const std::string& name, int32_t id, DrPointDbl& low, DrPointDbl& high, int32_t& status) {
  List lo, hi;
  PutPoint(lo, low), PutPoint(hi, high);
  Args a{S(name), L(id), Value(lo), Value(hi), L(0)};
  if ((status = Forward("DisplaySetRange", a)) == kDrOk) {
    List l = ListOf(a[2], kDrPointDblProgId), h = ListOf(a[3], kDrPointDblProgId);
    // Both lengths are checked before low is assigned, so a list of the wrong length leaves both
    // points as they were. PointAt alone would let a longer list pass.
    Expect(l, 3, kDrPointDblProgId), Expect(h, 3, kDrPointDblProgId);
    low = PointAt(l, 0, kDrPointDblProgId), high = PointAt(h, 0, kDrPointDblProgId);
  }
}

void DrApi::Fit(int32_t view, int32_t flags, DrPointDbl& low, DrPointDbl& high, int32_t& status) {
  List lo, hi;
  PutPoint(lo, low), PutPoint(hi, high);
  Args a{L(view), L(flags), Value(lo), Value(hi), L(0)};
  // Both corners are input only here, whereas DisplaySetRange fills them.
  status = Forward("Fit", a);
}

void DrApi::ViewDblRead(int32_t view, DrViewDbl& record, int32_t& status) {
  Args a{L(view), Value(record.ToList()), L(0)};
  if ((status = Forward("ViewDblRead", a)) == kDrOk) record = DrViewDbl::FromList(ListOf(a[1], kDrViewDblProgId));
}

void DrApi::ViewDblWrite(int32_t view, DrViewDbl& record, int32_t& status) {
  Args a{L(view), Value(record.ToList()), L(0)};
  status = Forward("ViewDblWrite", a);
}

void DrApi::ProcessId(int32_t& pid, int32_t& status) {
  Args a{L(pid), L(0)};
  if ((status = Forward("ProcessId", a)) == kDrOk) pid = LongAnswer(a, 0, "its process id");
}

// Finds a viewer or starts the registered one, waits until it reports ready, then hands it the
// session file. It works on the viewer itself and does not go through the transport.
int32_t DrApi::SessionAttach(const std::string& sessionFile) {
  // Cleared first, so that ErrorString cannot return the text of an earlier attach after this one.
  lastCode_ = kDrOk, lastText_.clear();
  const std::string path = Unquoted(sessionFile);
  std::shared_ptr<Object> viewer = Connect();
  process::Pid child = 0;
  if (!viewer) {
    std::vector<std::string> command = process::SplitCommandLine(RegisteredServer(kReviewServerProgId));
    // Must come before front(), which needs at least one word.
    if (command.empty()) return kDrNoDrAvail;
    process::StartInfo info;
    info.program = fs::ResolveExeView(fs::ToHostPath(command.front()));
    info.args.assign(command.begin() + 1, command.end());
    // The viewer gets null devices, so it neither reads from nor writes to the standard streams of
    // this process.
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    try {
      child = process::Start(info);
    } catch (const Error&) {
      // A program that cannot be started is reported as a status, not raised.
      return kDrNoDrAvail;
    }
  }
  // Taken after the start of the program, so the time that call needs does not count towards the
  // limit.
  const uint32_t start = TickCount();
  for (;;) {
    // Connects again on every pass, since a started viewer can be reached only once it has
    // published its server record, and one found earlier may have ended.
    if ((viewer = Connect())) {
      Args ready{L(0)};
      try {
        viewer->CallByRef("Ready", ready);
        // Any other status means the viewer is not ready yet, and the loop tries again.
        if (StatusOf(ready[0]) == kDrOk) break;
      } catch (const Error& e) {
        // A viewer that ended during the call is no reason to give up, as the next pass may find
        // another; other errors end the attach.
        if (e.Number() != kErrServerGone) throw;
      }
    }
    // child is 0 when a viewer was already running, and then there is no process to watch.
    // Otherwise the end of the started program stops the wait early.
    if (child && process::Poll(child) == process::State::Ended) return kDrNoDrAvail;
    // Checked after a try, so even a limit of 0 gives one. With a limit of 120 and quick calls the
    // tries come at about 0, 50, 100 and 150 ms, and the last one ends the wait.
    if (TicksSince(start) >= gSessionAttachWaitMs) return kDrNotReady;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAttachPollMs));
  }
  // The loop is left by break only, so viewer is set and has reported ready here.
  Args a{S(path), L(0)};
  viewer->CallByRef("SessionAttach", a);
  int32_t code = StatusOf(a[1]);
  if (code != kDrOk) {
    // The text is fetched at once, while the viewer that refused the session is at hand, and kept
    // with its code for a later ErrorString. The early returns above keep no text.
    Args t{L(code), S(""), L(0)};
    viewer->CallByRef("ErrorString", t);
    lastCode_ = code, lastText_ = TextOf(t[1]);
  }
  return code;
}

}  // namespace qm::automation
