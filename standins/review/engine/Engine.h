#pragma once
#include <QImage>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/Automation.h"
#include "platform/automation/Review.h"
#include "standins/journal/Journal.h"
#include "standins/review/engine/Model.h"
#include "standins/review/engine/Session.h"
#include "standins/scene/Scene.h"

// The engine of the review viewer stand-in `spr`: the calls of its automation class, its session,
// options and main view, its journal and its test knobs. The program around it owns the windows.
//
// Journal: one text file per process, <site>/run/spr/<pid>.journal, one LF-ended line per event,
// fields separated by TAB: the time (local, with milliseconds), the operation, its arguments, and
// for calls the status last:
//   <time>	start	<pid>                      the viewer began
//   <time>	ready                              start-up is over, calls are served
//   <time>	<Member>	<argument>...	<status>      a call (by-reference arguments as they came in)
//   <time>	redraw	<view>                     the view was drawn anew
//   <time>	paint	0	<calls>                    with a display: the "Main View" window's picture was
//                                              drawn, showing the state after that many calls
//   <time>	model	<file>	<reason>             a model file of the session has no elements
//   <time>	hold	<window>                   (knob apply_hold_ms) the window layer holds between reading
//                                              a window's record and writing its rectangle back
//   <time>	held	<window>                   (knob apply_hold_ms) that hold is over, the record written
//   <time>	leave                              (knob leave_unserved_ms) it serves no call and is going
//   <time>	end	<exit code>                    the viewer ends
//
// Knobs come from the file that QM_SPR_BEHAVIOUR names (key=value lines):
//   start_delay_ms=<n>        no window for that long; every call answers the start-up status
//   startup_text=unknown      the start-up status reads "unknown error" instead of DR_NO_DR_AVAIL
//   status.<Member>.<n>=<s>   the n-th call (from 1) of that member answers status s and does nothing
//   redraw_delay_ms=<n>       a redraw takes that long
//   refuse_attach=<code>      every attach answers that code
//   process_id=<n>            the process-id query answers n instead of the viewer's id
//   main_view_title=<text>    the title of the main view's window instead of "Main View"
//   apply_hold_ms=<n>         after applying a request to a window, the window layer holds that
//                             long between reading the window's record and writing its rectangle back
//   exit_delay_ms=<n>         after an exit the process stays that long, no longer serving and with
//                             its windows gone, as a viewer that takes its time to shut down
//   exit_windows_ms=<n>       after an exit its windows stay that long before they go
//   leave_unserved_ms=<n>     the first viewer started with this knob file (the one that creates
//                             "<knob file>.left") publishes its class, answers no call and ends after
//                             that long without withdrawing it: a viewer still registered and going
//   answer.<Member>=<text>    a call of that member that succeeds answers <text> in the argument
//                             before the status (a count, id or number) instead of its value
// (status.SnapShot.<n>=<s> fails the n-th snapshot: no picture is written.)
//
// The main view's picture (the snapshot operation and the "Main View" window): the scene renderer
// of standins/scene looking along the main view's direction (eye to target), framed on the volume
// of the last Fit, else on the elements drawn. An element drawn is a box over its range; it belongs
// to the display set of the highest id that holds it, else to none. A set with `hide` set is not
// drawn, a set with `wireframe` set is drawn as edges. A set with its palette on takes a colour of
// its palette file: the sets drawn with the same palette file (names compared without case), in
// the order of their ids, take the file's "color r g b" lines (fractions 0-1, "," or ".") in turn,
// from the first; a line "transparency t" (0 opaque to 1 invisible) draws them translucent.
// Elements of no set, and of a set without a usable palette, take the colour of
// their colour number (scene::ElementColour). The background is the view record's colour.
namespace qm::review {

inline constexpr const char* kBehaviourEnv = "QM_SPR_BEHAVIOUR";
inline constexpr const char* kMainWindowClass = "SmartPlantReviewFrame";
inline constexpr const char* kMainTitlePrefix = "SmartPlant Review - ";
// Window numbers of the window queries.
inline constexpr int32_t kWindowMainView = 0, kWindowPlanView = 1, kWindowElevationView = 2, kWindowTextView = 3,
                         kWindowMdiClient = 4, kWindowMain = 5;

std::filesystem::path JournalFolder();
std::filesystem::path JournalOf(int pid);
// Every journal of the site as its lines, by process id.
std::vector<std::pair<int, std::vector<std::string>>> ReadJournals();

struct Knobs {
  uint32_t startDelayMs = 0;
  bool startupUnknownError = false;
  std::map<std::string, std::map<int, int32_t>> nthStatus;  // member (upper case) -> call -> status
  uint32_t redrawDelayMs = 0;
  int32_t refuseAttach = 0;
  std::optional<int32_t> processId;
  std::string mainViewTitle = "Main View";
  uint32_t applyHoldMs = 0;
  uint32_t exitDelayMs = 0;
  uint32_t exitWindowsMs = 0;
  uint32_t leaveUnservedMs = 0;
  std::map<std::string, std::string> answers;  // member (upper case) -> text answered
  // From the file that QM_SPR_BEHAVIOUR names; defaults without one.
  static Knobs FromEnvironment();
  static Knobs FromText(const std::string& text);
};

// A display set of the open session: what made it, what it holds and how it is drawn.
struct DisplaySet {
  int32_t id = 0;
  std::string name, description;
  std::vector<std::string> statements;
  std::vector<int32_t> elements;  // element numbers of the model, ascending
  automation::DrDisplaySetDbl settings;
};

// What the window layer tells the engine and does for it.
struct WindowLayer {
  std::function<void(const std::string& title)> setTitle;
  // The record of a window by its number; false when there is none.
  std::function<bool(int32_t window, automation::DrWindow& record)> windowRecord;
  // A call changed what the main view shows (called on the serving thread).
  std::function<void()> viewChanged;
};

// The background of a new main view (OLE colour: a dark blue).
inline constexpr int32_t kDefaultBackground = 0x402020;
// The largest picture side the snapshot operation writes.
inline constexpr int32_t kMaxSnapShotSide = 8192;

class Engine {
 public:
  explicit Engine(Knobs knobs, WindowLayer windows = {});

  // Answers one call of the automation class; the last argument is the status.
  automation::Value Call(const std::string& member, automation::Args& args);

  bool Ready() const { return ready_; }
  void SetReady();
  bool ExitRequested() const { return exit_; }
  const Knobs& Behaviour() const { return knobs_; }
  void Journal(const std::vector<std::string>& fields);
  // The open session's model and display sets (for tests and the benchmark in the same process).
  const Model& SessionModel() const { return model_; }
  const std::map<int32_t, DisplaySet>& DisplaySets() const { return sets_; }
  const automation::DrViewDbl& MainView() const { return mainView_; }
  // The main view's picture at that size.
  QImage Picture(int width, int height);
  // What the main view shows, copied under the engine's lock (the drawing needs no lock); its
  // version is the number of calls served so far.
  scene::Frame MainViewFrame();

 private:
  int32_t Serve(const std::string& member, automation::Args& args);
  int32_t Attach(const std::string& file);
  int32_t ServeModel(const std::string& member, automation::Args& args);
  // The set of that name and id; nullptr when there is none.
  DisplaySet* SetOf(const automation::Value& name, const automation::Value& id);
  // Evaluates statements; a bad one gives kDrBadStatement with its text kept for ErrorString.
  int32_t Evaluate(const std::vector<std::string>& statements, std::vector<int32_t>& found);
  std::string StartupText() const;
  int32_t SnapShot(const std::string& windowsPath, const automation::List& settings);
  QImage Draw(int width, int height) const;
  scene::Frame FrameLocked() const;

  Knobs knobs_;
  WindowLayer windows_;
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> exit_{false};
  std::optional<Session> session_;
  std::map<int32_t, double> options_;
  automation::DrViewDbl mainView_;
  automation::DrView viewRecord_;
  std::optional<std::pair<automation::DrPointDbl, automation::DrPointDbl>> fitted_;  // the last Fit
  std::map<std::string, int> callCount_;
  uint64_t served_ = 0;  // calls answered
  std::map<int32_t, std::string> codeText_;  // the last own text of a code (attach, statements)
  Model model_;
  std::map<int32_t, DisplaySet> sets_;  // by id
  std::vector<int32_t> found_;          // the elements of the last query
  standin::JournalFile journal_;
};

}  // namespace qm::review
