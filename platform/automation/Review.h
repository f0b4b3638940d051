#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Automation.h"
#include "platform/runtime/Error.h"

// The review viewer's automation classes. `DrApi` ("DrApi.DrApi.1") lives in the caller's process
// and reaches the viewer program over the automation channel: the viewer serves the class
// kReviewServerProgId, registered with its program. Every operation ends with a status
// out-argument: 0 success, else a code whose text `ErrorString` gives. With no viewer listening,
// operations answer kDrNoDrAvail; a viewer that ends in the middle of a call raises 462 at once.
namespace qm::automation {

inline constexpr const char* kDrApiProgId = "DrApi.DrApi.1";
inline constexpr const char* kDrStringArrayProgId = "DrStringArray.DrStringArray.1";
inline constexpr const char* kDrDisplaySetDblProgId = "DrDisplaySetDbl.DrDisplaySetDbl.1";
inline constexpr const char* kDrPointDblProgId = "DrPointDbl.DrPointDbl.1";
inline constexpr const char* kDrViewDblProgId = "DrViewDbl.DrViewDbl.1";
inline constexpr const char* kDrViewProgId = "DrView.DrView.1";
inline constexpr const char* kDrWindowProgId = "DrWindow.DrWindow.1";
inline constexpr const char* kDrSnapShotProgId = "DrSnapShot.DrSnapShot.1";
inline constexpr const char* kReviewClassProgIds[] = {kDrApiProgId,      kDrStringArrayProgId, kDrDisplaySetDblProgId,
                                                      kDrPointDblProgId, kDrViewDblProgId,     kDrViewProgId,
                                                      kDrWindowProgId,   kDrSnapShotProgId};
// The class the viewer program serves.
inline constexpr const char* kReviewServerProgId = "SmartPlantReview.Server";

// Statuses.
inline constexpr int32_t kDrOk = 0;
inline constexpr int32_t kDrNoDrAvail = 3;    // no viewer, or the viewer is still starting
inline constexpr int32_t kDrBadArgument = 4;  // an argument of the wrong kind or out of range
inline constexpr int32_t kDrNoSuchDisplaySet = 10;
inline constexpr int32_t kDrDisplaySetIdInUse = 15;
inline constexpr int32_t kDrNoSession = 20;       // no session is open
inline constexpr int32_t kDrFileNotFound = 21;    // the session file does not exist
inline constexpr int32_t kDrBadSessionFile = 22;  // the session file cannot be read
inline constexpr int32_t kDrNoSuchFile = 23;      // no file of that number in the session
inline constexpr int32_t kDrNoSuchView = 24;
inline constexpr int32_t kDrNoSuchOption = 25;
inline constexpr int32_t kDrNoSuchWindow = 26;
inline constexpr int32_t kDrAttachRefused = 27;   // the viewer refused the session
inline constexpr int32_t kDrNotReady = 28;        // the viewer did not become ready in time
inline constexpr int32_t kDrBadStatement = 29;    // a query or display-set statement it does not know
inline constexpr int32_t kDrNoElements = 30;      // the display set holds no element
inline constexpr int32_t kDrSnapShotFailed = 31;  // the picture could not be written

// The viewer's text for a status ("unknown error" for codes it does not know).
std::string DrStatusText(int32_t status);

// How long SessionAttach waits for a viewer it started to become ready.
inline constexpr uint32_t kSessionAttachWaitMs = 60000;
extern uint32_t gSessionAttachWaitMs;

// ---- value classes ----------------------------------------------------------------------------

struct DrPointDbl {
  double x = 0, y = 0, z = 0;
};

struct DrViewDbl {
  DrPointDbl target, eye, up{0, 0, 1};
  double fieldOfView = 60;  // degrees
  double projection = 0;    // 0 parallel, 2 perspective
  double roll = 0;
  double twist = 0;
  List ToList() const;
  static DrViewDbl FromList(const List& l);  // raises kDrBadArgument's error when malformed
};

struct DrView {
  int32_t backgroundColor = 0;  // OLE colour
  double renderMode = 0;
  List ToList() const;
  static DrView FromList(const List& l);
};

struct DrWindow {
  int64_t handle = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t state = 0;  // 0 normal, 1 minimised, 2 maximised
  List ToList() const;
  static DrWindow FromList(const List& l);
};

// The picture's width and height in pixels, with the anti-aliasing level between them (the order of
// the API's declaration).
struct DrSnapShot {
  int32_t width = 0;
  int32_t antiAlias = 0;
  int32_t height = 0;
  List ToList() const;
  static DrSnapShot FromList(const List& l);
};

struct DrDisplaySetDbl {
  double hide = 0, wireframe = 0, paletteOn = 0;
  double transparency = 0;
  std::string paletteFile, setName;
  List ToList() const;
  static DrDisplaySetDbl FromList(const List& l);
};

struct DrStringArray {
  std::vector<std::string> statements;
  int32_t Count() const { return static_cast<int32_t>(statements.size()); }
  void Add(const std::string& statement) { statements.push_back(statement); }
  List ToList() const;
  static DrStringArray FromList(const List& l);
};

// The in-process object of a value class holds its record; early-bound callers reach it through
// RecordOf, late-bound ones by property name (x, y, z; TargetX ... EyeX ...; BackgroundColor ...).
template <class T>
class RecordDispatch : public Dispatch {
 public:
  T record;
};

// The record of an object of a value class; 13 "Type mismatch" when the object holds none.
template <class T>
T& RecordOf(const ObjectPtr& object) {
  auto* r = object ? dynamic_cast<RecordDispatch<T>*>(object->Impl().get()) : nullptr;
  if (!r) throw Error(13, object ? object->ProgId() : std::string(), "Type mismatch");
  return r->record;
}

// Puts the review classes into the in-process table (main() calls it at start).
void RegisterReviewClasses();
// Registers them in the site's registry as in-process classes (qmsite install-review).
void RegisterReviewInprocServers();

// ---- the API object -----------------------------------------------------------------------------

// Where DrApi's operations go: by default over the channel to the viewer program. A benchmark puts
// a viewer engine of its own process here to run the same calls without the channel; an empty
// function restores the channel.
using ReviewTransport = std::function<Value(const std::string& member, Args& args)>;
void SetReviewTransport(ReviewTransport transport);

// One method per operation, in the order of the interface's slots; the status is the last
// argument. Element handles are 32-bit numbers. A count, id or number the viewer answers with
// anything else raises 13 naming what was asked, what came and the viewer. Late bound it offers
// SessionAttach(file) -> code and ErrorString(code) -> text.
class DrApi : public Dispatch {
 public:
  DrApi();
  ~DrApi() override;
  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override;

  void Query(const std::string& text, int32_t flags, int32_t& count, int32_t& status);
  void FoundElement(int32_t& element, int32_t index, int32_t& status);
  void ElementOperation(int32_t element, int32_t operation, int32_t flags, int32_t& status);
  void FileFolder(int32_t fileNumber, std::string& folder, int32_t& status);
  void ExitViewer(int32_t& status);
  void DeleteDisplaySet(const std::string& name, int32_t id, int32_t& flags, int32_t& status);
  void FindDisplaySet(const std::string& name, int32_t& id, int32_t& status);
  void DisplaySetName(int32_t number, std::string& name, int32_t& status);
  void FileCount(int32_t& count, int32_t& status);
  void FileName(int32_t fileNumber, std::string& name, int32_t& status);
  void OptionRead(int32_t option, double& value, int32_t& status);
  void OptionWrite(int32_t option, double value, int32_t& status);
  void WindowHandle(int32_t window, int64_t& handle, int32_t& status);
  // The text of a status; returns the status of the call itself.
  int32_t ErrorString(int32_t code, std::string& text);
  void WindowRecord(int32_t window, DrWindow& record, int32_t& status);
  void SnapShot(const std::string& path, int32_t flags, DrSnapShot& settings, int32_t reserved, int32_t& status);
  void ViewRead(int32_t view, DrView& record, int32_t& status);
  void ViewWrite(int32_t view, DrView& record, int32_t& status);
  void ElementCount(const std::string& name, int32_t id, int32_t flags, int32_t& count, int32_t& status);
  void CreateDisplaySet(const std::string& name, int32_t id, int32_t flags, DrStringArray& statements,
                        const std::string& description, int32_t& reserved, int32_t& status);
  void DisplaySetSettingsRead(const std::string& name, int32_t id, DrDisplaySetDbl& settings, int32_t& status);
  void DisplaySetSettingsWrite(const std::string& name, int32_t id, DrDisplaySetDbl& settings, int32_t& reserved,
                               int32_t& status);
  void DisplaySetRange(const std::string& name, int32_t id, DrPointDbl& low, DrPointDbl& high, int32_t& status);
  void Fit(int32_t view, int32_t flags, DrPointDbl& low, DrPointDbl& high, int32_t& status);
  void ViewDblRead(int32_t view, DrViewDbl& record, int32_t& status);
  void ViewDblWrite(int32_t view, DrViewDbl& record, int32_t& status);
  void ProcessId(int32_t& pid, int32_t& status);

  // Has the viewer open the session file, starting the registered viewer as this process's child
  // when none listens and waiting until it is ready; 0 or the viewer's code.
  int32_t SessionAttach(const std::string& sessionFile);

 private:
  // Sends the call with its arguments by reference (the last one the status) and returns the status.
  int32_t Forward(const std::string& member, Args& args);
  std::string lastText_;  // the viewer's text for the last attach code
  int32_t lastCode_ = 0;
};

// The interface of an object made by "DrApi.DrApi.1"; 13 "Type mismatch" for any other object.
DrApi& ApiOf(const ObjectPtr& object);

}  // namespace qm::automation
