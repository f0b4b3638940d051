// ustation: the MicroStation stand-in ("ustation.exe" to the system).
//
//   ustation -wa<app> <design file> -O -P<pipe name>    a key-in session: loads the MDL application
//                                                        "<app>.ma" of the working folder
//   ustation /Automation                                 serves "MicroStation.Application"; with a
//                                                        display its window shows view 1
//
// The automation host's key-in "MACRO <path>" writes the compiled macro "<path without .bas>.ba"
// beside the macro and runs it. A macro (Windows-1252, CR LF) holds "Sub main()", then lines
// `MbeSendCommand "<key-in>"` and `MbeSetAppVariable "<app>", "<variable>", <n>&`, then "End Sub";
// a line it cannot run stops the macro and is journaled (`fail`). What the host carries out of
// them: "MDL SILENTLOAD <app>"; the USERPREF variable savePrefs.extFlags.invertBackground;
// "view iso|top|bottom|front|back|left|right" and "fit active", each applied to the views named by
// the "selview <n>" that follow; "Save Image" with its MGDSHOOK variables
// msDialogState.modalData.saveImage.format (18, JPEG), .compression (the JPEG quality),
// .renderMode (7 solid, 0 wireframe) and .size.x/.size.y, confirmed by "MBE1 CLOSEMODAL OK"; then
// the file list's "MDL COMMAND MGDSHOOK,fileList_setFilterCmd|setDirectoryCmd|setFileNameCmd <text>"
// and a second "MBE1 CLOSEMODAL OK", which writes view 1 (the active design and its references)
// into that folder and file. The background is black, white while the inversion is on (and colour 0
// is then drawn black).
//
// The MDL application file "<app>.ma" (key=value lines, ";" starts a comment):
//   library=keyinpipe.dll          the library, relative to the file's folder
//   command=DGNSettingsRead        the command table, in order (functions known to this host)
#include <QApplication>
#include <QMetaObject>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "keyinpipe/MdlHost.h"
#include "keyinpipe/keyinpipe.h"
#include "platform/automation/Automation.h"
#include "platform/fs/Path.h"
#include "platform/pipe/Pipe.h"
#include "platform/process/ProgramStart.h"
#include "platform/process/WindowRecords.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/ViewerPictures.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "platform/fs/AtomicFile.h"
#include "standins/microstation/ustation/Journal.h"
#include "standins/scene/Scene.h"
#include "standins/scene/view/SceneView.h"

namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Handed to the library's Init and compared again in dlmSystem_callMdlFunction, which refuses
// calls that bring another one.
constexpr int32_t kMdlDescriptor = 17;
constexpr int32_t kExitMode = 1;
constexpr const char* kProgId = "MicroStation.Application";
constexpr const char* kMainWindowClass = "MSTNTop";
constexpr int kLoopSleepMs = 5;
// One less than the read buffer in GreetingServer, whose last byte thus stays NUL.
constexpr uint32_t kCommandBytes = 255;
constexpr int kUnloadDelayMs = 200;
constexpr int32_t kKeyinFailed = -2147352567;  // the automation error of a failing call
constexpr int kViewCount = 8;
constexpr long kJpegFormat = 18;
constexpr long kRenderSolid = 7;
constexpr long kMaxImageSide = 8192;
constexpr const char* kSaveImagePrefix = "msDialogState.modalData.saveImage.";
constexpr const char* kFileListPrefix = "MDL COMMAND MGDSHOOK,fileList_";
constexpr int kWindowWidth = 800, kWindowHeight = 600;

// ---- journal and behaviour --------------------------------------------------------------------

std::mutex g_journalMutex;

// Line breaks and tabs inside a field become blanks, so that one event stays one line and its
// fields can be split at the tabs. The file is opened and closed for each event, which puts the
// line in the file before the function returns; the mutex keeps lines of different threads apart.
void Journal(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    std::string f = fields[i];
    for (char& c : f)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    line += f;
  }
  line += '\n';
  std::lock_guard lock(g_journalMutex);
  std::ofstream out(qm::ustation::JournalOf(static_cast<int>(::getpid())), std::ios::binary | std::ios::app);
  out << line;
}

// Ends the process without destructors or exit handlers, so threads still running cannot hold it
// up. Buffered stdio output is flushed by hand because _Exit need not do it.
[[noreturn]] void End(int code) {
  Journal({"end", std::to_string(code)});
  std::fflush(nullptr);
  std::_Exit(code);
}

std::map<std::string, std::string> g_behaviour;

// Runs first in main, before there are other threads; after that the map is only read, which is
// why it has no lock. A key given twice keeps its last value, and lines without '=' are skipped.
void ReadBehaviour() {
  const char* file = std::getenv(qm::ustation::kBehaviourEnv);
  if (!file || !*file) return;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos) g_behaviour[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

std::optional<std::string> Knob(const std::string& key) {
  auto it = g_behaviour.find(key);
  if (it == g_behaviour.end()) return std::nullopt;
  return it->second;
}

// Falls back when the key is absent, has no number at its start or is out of range. Text after the
// digits is ignored: "5x" gives 5.
long KnobNumber(const std::string& key, long fallback) {
  auto v = Knob(key);
  if (!v) return fallback;
  try {
    return std::stol(*v);
  } catch (...) {
    return fallback;
  }
}

// ---- the open design file and the MDL functions --------------------------------------------------

std::optional<qm::dgn::DesignFile> g_design;
// Why OpenDesign failed; RecordOutcome puts it into the error description.
std::string g_designError;

struct MdlError {
  int16_t code = 0;
  std::string source, description;
} g_lastError;

// Where replies go: keyinpipe's PipeWrite, or the greeting stand-in's own pipe.
std::function<bool(const std::string&)> g_reply;

// The cut comes last, after the reply has been built, so it shortens the answer of any MDL
// function. A cut of 0 sends an empty reply; one longer than the reply changes nothing.
void Reply(std::string bytes) {
  long cut = KnobNumber("cut_reply", -1);
  if (cut >= 0 && static_cast<size_t>(cut) < bytes.size()) bytes.resize(static_cast<size_t>(cut));
  if (g_reply) g_reply(bytes);
}

// Lowest byte first: 1000 in four bytes is E8 03 00 00, and -1 is FF FF FF FF. The cast to
// unsigned gives negative values their two's complement bytes.
void PutLe(std::string& out, int64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
}

// The field is exactly two bytes: "m" is filled up with a NUL, longer names are cut.
void UnitField(std::string& out, const std::string& name) {
  std::string ansi = qm::Utf8ToCp1252(name);
  ansi.resize(2, '\0');
  out += ansi;
}

// The error the two query functions leave for "GetLastMDLError".
void RecordOutcome(const char* function) {
  // Each query starts from a clean error, so an earlier failure does not linger. The knob is
  // applied last and therefore replaces even the error of a missing design.
  g_lastError = MdlError{};
  if (!g_design) g_lastError = MdlError{2, function, "Design file not open: " + g_designError};
  if (long code = KnobNumber("mdl_error", 0))
    g_lastError = MdlError{static_cast<int16_t>(code), Knob("mdl_error_source").value_or(function),
                           Knob("mdl_error_description").value_or("")};
}

// The reply has 12 bytes in either case: two unit names of 2 bytes and two numbers of 4. Without a
// design the names are NUL and both numbers are -1, the same value that a missing unit entry
// gives.
void DGNSettingsRead() {
  Journal({"mdl", "DGNSettingsRead"});
  std::string out;
  if (g_design) {
    UnitField(out, g_design->MasterUnits());
    UnitField(out, g_design->SubUnits());
    PutLe(out, g_design->SubPerMast(), 4);
    PutLe(out, g_design->UorPerSub(), 4);
  } else {
    out.assign(4, '\0');
    PutLe(out, -1, 4);
    PutLe(out, -1, 4);
  }
  RecordOutcome("DGNSettingsRead");
  Reply(out);
}

// Status 0 is followed by the flag, 4 bytes together; any other status stands alone in 2 bytes.
// References do not count as content, so a design that holds nothing else is reported as empty.
void IsDesignFileEmpty() {
  Journal({"mdl", "IsDesignFileEmpty"});
  RecordOutcome("IsDesignFileEmpty");
  std::string out;
  long status = KnobNumber("empty_status", g_design ? 0 : 1);
  PutLe(out, status, 2);
  if (status == 0) PutLe(out, g_design && g_design->elements.empty() && g_design->shapes.empty() ? 1 : 0, 2);
  Reply(out);
}

// Fixed layout of 2 + 1024 + 1024 = 2050 bytes: shorter texts are filled up with NUL, longer ones
// cut. Reading the error does not clear it; only the next query function does.
void GetLastMDLError() {
  Journal({"mdl", "GetLastMDLError"});
  std::string out;
  PutLe(out, g_lastError.code, 2);
  for (const std::string* text : {&g_lastError.source, &g_lastError.description}) {
    std::string field = qm::Utf8ToCp1252(*text);
    field.resize(1024, '\0');
    out += field;
  }
  Reply(out);
}

// The one list of functions that exist here: ReadMdlApplication checks command names against it,
// and RunFunction and GreetingServer dispatch by it. A new function has to be entered here to be
// reachable.
const std::map<std::string, void (*)()>& KnownFunctions() {
  static const std::map<std::string, void (*)()> known{{"DGNSettingsRead", &DGNSettingsRead},
                                                       {"IsDesignFileEmpty", &IsDesignFileEmpty},
                                                       {"GetLastMDLError", &GetLastMDLError}};
  return known;
}

// Filled before the library is loaded and not changed afterwards, so callbacks read it without a
// lock.
std::vector<std::string> g_table;  // function names by MdlFunction - 1

void RunFunction(const std::string& name) {
  auto it = KnownFunctions().find(name);
  if (it != KnownFunctions().end()) it->second();
}

// ---- the host's queue: timers and key-ins in order ------------------------------------------------

struct Task {
  Clock::time_point due;
  // Number in order of queueing, which decides between tasks due at the same moment.
  uint64_t order;
  std::function<void()> run;
};
std::mutex g_queueMutex;
std::deque<Task> g_queue;
uint64_t g_order = 0;

// May be called from any thread; the task itself runs later, on the thread that calls RunDue.
void Queue(Clock::time_point due, std::function<void()> run) {
  std::lock_guard lock(g_queueMutex);
  g_queue.push_back(Task{due, ++g_order, std::move(run)});
}

// Runs the earliest due task, if any; true when one ran.
bool RunDue() {
  Task task;
  {
    std::lock_guard lock(g_queueMutex);
    auto now = Clock::now();
    auto best = g_queue.end();
    // The queue is in order of arrival, not of time, so the whole of it is searched for the
    // earliest due entry.
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
      if (it->due <= now &&
          (best == g_queue.end() || it->due < best->due || (it->due == best->due && it->order < best->order)))
        best = it;
    if (best == g_queue.end()) return false;
    task = std::move(*best);
    g_queue.erase(best);
  }
  // Runs after the lock is released, because a task may queue another one: the unload key-in does,
  // and would otherwise wait for a mutex its own thread holds.
  task.run();
  return true;
}

void* g_library = nullptr;

// Does not return, as End leaves the process.
void StayAliveThenEnd() {
  if (long ms = KnobNumber("stay_alive_ms", 0); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  End(0);
}

void RunKeyin(const std::string& text) {
  Journal({"keyin", text});
  if (qm::EqualsNoCase(text, "exit")) StayAliveThenEnd();
  if (qm::EqualsNoCase(text, "mdl unload keyinpipe") && g_library) {
    // The server's thread sends this key-in as its last act; it is gone shortly after.
    void* lib = g_library;
    // Cleared at once, so a second unload key-in finds nothing to do and the library is closed
    // once. The task keeps its own copy of the handle.
    g_library = nullptr;
    Queue(Clock::now() + std::chrono::milliseconds(kUnloadDelayMs), [lib] { ::dlclose(lib); });
  }
}

}  // namespace

// ---- the MicroStation operations the loaded library calls ---------------------------------------------

extern "C" {
// Only queues the key-in, so the calling thread goes on at once and the key-in runs in the
// session's loop. The text is copied first, since the caller's buffer may be gone by then.
void mdlInput_sendKeyin(const char* keyin, int32_t, int32_t, const char*) {
  std::string text = keyin ? keyin : "";
  Queue(Clock::now(), [text] { RunKeyin(text); });
}
// Ten units are a second: 5 becomes 500 ms, and a negative time counts as 0. The function is
// called once, from the session's loop; handles count up from 1 and are not used again here.
int32_t mdlSystem_setTimerFunction(intptr_t* timerHandle, int32_t tenthsOfSecond, MdlTimerFunction function,
                                   intptr_t argument, int32_t) {
  static std::atomic<intptr_t> handles{0};
  if (timerHandle) *timerHandle = ++handles;
  Queue(Clock::now() + std::chrono::milliseconds(100 * std::max(0, tenthsOfSecond)),
        [function, argument] { function(argument); });
  return 0;
}
// Function numbers start at 1 and index g_table after subtracting 1. The function runs directly on
// the calling thread, so its reply has been handed to g_reply before this returns; a wrong
// descriptor or number gives -1 and runs nothing.
int32_t dlmSystem_callMdlFunction(int32_t mdlDescriptor, int32_t mdlFunction, intptr_t) {
  if (mdlDescriptor != kMdlDescriptor || mdlFunction < 1 || mdlFunction > static_cast<int32_t>(g_table.size()))
    return -1;
  RunFunction(g_table[static_cast<size_t>(mdlFunction - 1)]);
  return 0;
}
// Zeroed memory from the C heap, which dlmSystem_mdlFree gives back; the two must stay a matching
// pair.
void* dlmSystem_mdlCalloc(size_t elementSize, size_t count) { return std::calloc(count, elementSize); }
void dlmSystem_mdlFree(void* block) { std::free(block); }
}

namespace {

// For failures that make the host useless: the message goes to stderr, the journal still gets its
// "end" line, and the exit code is 1.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "ustation: %s\n", message.c_str());
  End(1);
}

// ---- key-in session ----------------------------------------------------------------------------

struct MdlApplication {
  std::string library;
  std::vector<std::string> commands;
};

// Reads the application from the current folder and ends the process on a line it cannot use, so
// callers need not check the result. Keys other than `library` and `command` are passed over; a
// second `library` line replaces the first, while `command` lines add up in order.
MdlApplication ReadMdlApplication(const std::string& app) {
  sfs::path file = sfs::current_path() / (app + ".ma");
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("MDL application '" + file.string() + "' not found");
  MdlApplication ma;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) Fail("MDL application line not understood: " + line);
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "library") {
      // KeyinSession appends this name to the current folder, so anything with a separator in it
      // is refused.
      if (value.find('/') != std::string::npos || value.find('\\') != std::string::npos || value.empty())
        Fail("MDL library must lie beside the application: " + value);
      ma.library = value;
    } else if (key == "command") {
      // Checked while loading, so that g_table holds no name that RunFunction would silently
      // ignore.
      if (!KnownFunctions().count(value)) Fail("MDL function unknown: " + value);
      ma.commands.push_back(value);
    }
  }
  if (ma.library.empty()) Fail("MDL application names no library");
  return ma;
}

// A design that cannot be read does not stop the session: g_design stays empty and the reason is
// kept, which the MDL functions then report to the client.
void OpenDesign(const std::string& design) {
  try {
    g_design = qm::dgn::Read(qm::fs::ToHostPath(design));
  } catch (const qm::Error& e) {
    g_designError = e.Description();
  } catch (const std::exception& e) {
    g_designError = e.what();
  }
}

// An unset and an empty TEMP both lead to /tmp.
std::string LogPath() {
  const char* temp = std::getenv("TEMP");
  sfs::path folder = qm::fs::ToHostPath(temp && *temp ? temp : "/tmp");
  return (folder / "keyinpipe.log").string();
}

// A pipe server of its own that greets as the behaviour file says, then answers like keyinpipe.
[[noreturn]] void GreetingServer(const std::string& name) {
  namespace pipe = qm::pipe;
  pipe::Handle h = pipe::CreateNamedPipeA("\\\\.\\pipe\\" + name, pipe::kPipeAccessDuplex,
                                          pipe::kPipeTypeMessage | pipe::kPipeReadModeMessage, 1, 2048, 2048, 100);
  if (h == pipe::kInvalidHandle) Fail("pipe cannot be created");
  // A client may connect between the creation of the pipe and this call; that is reported as an
  // error but means success.
  if (!pipe::ConnectNamedPipe(h, nullptr) && pipe::GetLastError() != pipe::kErrorPipeConnected) End(1);
  std::string greeting = Knob("greeting").value_or(name);
  if (KnobNumber("greeting_upper", 0)) greeting = qm::UCase(greeting);
  // The write below passes the string's size, so the NUL really is sent.
  if (KnobNumber("greeting_nul", 0)) greeting += '\0';
  uint32_t n = 0;
  g_reply = [h](const std::string& bytes) {
    uint32_t written = 0;
    return pipe::WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
  };
  pipe::WriteFile(h, greeting.data(), static_cast<uint32_t>(greeting.size()), &n, nullptr);
  char buffer[kCommandBytes + 1] = {};
  // The client has to answer the greeting with the pipe name, in any case of letters, before
  // commands are taken. With any other answer the pipe is closed and the "exit" key-in ends the
  // process.
  if (!pipe::ReadFile(h, buffer, kCommandBytes, &n, nullptr) || !qm::EqualsNoCase(buffer, name)) {
    pipe::CloseHandle(h);
    RunKeyin("exit");
  }
  for (;;) {
    // Cleared for each command, otherwise the tail of a longer one would stay behind a shorter
    // one: "exit" read over "GetLastMDLError" would become "exitastMDLError".
    std::memset(buffer, 0, sizeof buffer);
    if (!pipe::ReadFile(h, buffer, kCommandBytes, &n, nullptr)) break;
    std::string command(buffer);
    if (KnownFunctions().count(command)) {
      RunFunction(command);
    } else if (!command.empty()) {
      // Anything but a known function is recorded as a key-in and has no further effect here.
      Journal({"keyin", command});
    }
  }
  pipe::CloseHandle(h);
  RunKeyin("exit");
  // Not reached, since the "exit" key-in ends the process; it lets the compiler see that the
  // function does not return.
  End(0);
}

[[noreturn]] void KeyinSession(const std::string& app, const std::string& design, const std::string& pipeName) {
  Journal({"start", "keyin", design, pipeName});
  // The knob's presence decides, so even a value that is no number ends the session, with code 1.
  if (Knob("exit_before_pipe")) End(static_cast<int>(KnobNumber("exit_before_pipe", 1)));
  if (long ms = KnobNumber("slow_start_ms", 0); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  OpenDesign(design);
  MdlApplication ma = ReadMdlApplication(app);
  // Set before the server starts, because its thread may call back as soon as it runs.
  g_table = ma.commands;
  // Any of the three greeting knobs replaces the library's server altogether: the library is then
  // not loaded, though its application file has still been checked.
  if (Knob("greeting") || KnobNumber("greeting_nul", 0) || KnobNumber("greeting_upper", 0)) GreetingServer(pipeName);

  sfs::path libPath = sfs::current_path() / ma.library;
  // RTLD_NOW makes a function missing from the library's surroundings fail here with a message,
  // not later in the middle of a call.
  g_library = ::dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!g_library) Fail(std::string("MDL library cannot be loaded: ") + ::dlerror());
  auto sym = [](const char* name) {
    void* p = ::dlsym(g_library, name);
    if (!p) Fail(std::string("MDL library lacks ") + name);
    return p;
  };
  auto init = reinterpret_cast<decltype(&::Init)>(sym("Init"));
  auto start = reinterpret_cast<decltype(&::ServerStart)>(sym("ServerStart"));
  auto write = reinterpret_cast<decltype(&::PipeWrite)>(sym("PipeWrite"));
  // PipeWrite reports success as 0, g_reply as true.
  g_reply = [write](const std::string& bytes) { return write(bytes.data(), static_cast<int32_t>(bytes.size())) == 0; };
  // Lives in a function that does not return, so the pointer given to Init stays valid for the
  // whole session.
  std::vector<CommandEntry> table(ma.commands.size());
  for (size_t i = 0; i < ma.commands.size(); ++i) {
    // Zeroed so that the entry's unset bytes are defined; snprintf cuts a name that is too long
    // and still terminates it.
    std::memset(&table[i], 0, sizeof table[i]);
    std::snprintf(table[i].Key, sizeof table[i].Key, "%s", ma.commands[i].c_str());
    // Numbered from 1 in the order of g_table, as dlmSystem_callMdlFunction expects.
    table[i].MdlFunction = static_cast<int32_t>(i + 1);
  }
  if (!init(kMdlDescriptor, pipeName.c_str(), LogPath().c_str(), kExitMode, table.data(),
            static_cast<int32_t>(table.size())))
    Fail("the key-in server refused its settings");
  if (!start()) Fail("the key-in server did not start");
  // Drains due tasks without a pause and sleeps only when none is ready. The loop has no exit of
  // its own: the "exit" key-in ends the process from within a task.
  for (;;) {
    if (!RunDue()) std::this_thread::sleep_for(std::chrono::milliseconds(kLoopSleepMs));
  }
}

// ---- automation ----------------------------------------------------------------------------------

std::string Trimmed(const std::string& s) { return std::string(qm::TrimSpaces(s)); }

// The active design of the automation host and what the key-ins change in it. Every key-in runs
// before MbeSendCommand returns; a design that a key-in changed is written back at once.
struct ActiveDesign {
  std::string path;  // as "newfile" named it
  // Empty until a "newfile" succeeds; key-ins that need a design check it.
  std::optional<qm::dgn::DesignFile> file;
  int level = 0, colour = 0;
  // Set by CHOOSE ALL and used up by DELETE ELEMENT; opening another design clears it too.
  bool chosen = false;
  std::optional<qm::dgn::Shape> placement;  // a PLACE LINE or PLACE POINT waiting for data points
  // The file on disk is behind the design in memory; Send writes it and clears the flag.
  bool changed = false;
  // Why the last key-in text stopped at a reference it could not attach (the caller's error).
  std::optional<std::string> refused;

  // Leaves a journal line only. The caller of MbeSendCommand gets an error only through `refused`.
  void Failed(const std::string& keyin, const std::string& why) { Journal({"fail", keyin, why}); }

  // Turns the collected data points into shapes. A line needs two points and is dropped with
  // fewer; a point placement yields a separate shape for each data point. Run calls this at the
  // next command other than "xy=", so after "PLACE LINE;xy=0,0,0;xy=1,0,0" the line is not in the
  // design until something like RESET follows, possibly in a later Send.
  void EndPlacement() {
    if (!placement) return;
    qm::dgn::Shape s = std::move(*placement);
    placement.reset();
    if (!file) return;
    if (s.kind == qm::dgn::Shape::Kind::Line) {
      if (s.points.size() < 2) return;
      file->shapes.push_back(std::move(s));
    } else {
      for (const auto& p : s.points) file->shapes.push_back({s.kind, s.level, s.colour, {p}});
      if (s.points.empty()) return;
    }
    changed = true;
  }

  // Accepts text only when all of it is a number: " 2.5 " gives 2.5, "12mm" and "" are refused.
  static bool Number(const std::string& text, double& v) {
    std::string t = Trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end && *end == '\0';
  }

  // One command of a key-in text.
  void Run(const std::string& raw) {
    const std::string command = Trimmed(raw);
    if (command.empty()) return;
    const std::string upper = qm::UCase(command);
    // Handled before EndPlacement, as data points must not close the placement they belong to.
    if (qm::StartsWithNoCase(command, "xy=")) {
      const std::string rest = command.substr(3);
      std::vector<double> v;
      size_t start = 0;
      for (;;) {
        // Splits at the commas: "1,2,3" gives three values, while "1,,3" fails on its empty part
        // and "1,2" on the count below.
        size_t comma = rest.find(',', start);
        double d = 0;
        if (!Number(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start), d))
          return Failed(command, "bad data point");
        v.push_back(d);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (v.size() != 3) return Failed(command, "bad data point");
      // Without a waiting placement a well-formed data point is ignored and no failure is
      // journaled.
      if (placement) placement->points.push_back({v[0], v[1], v[2]});
      return;
    }
    EndPlacement();
    if (qm::StartsWithNoCase(command, "newfile ")) {
      const std::string target = Trimmed(command.substr(8));
      try {
        // Read into a local first, so that a failing "newfile" leaves the previous design and its
        // path active. Active level and colour carry over to the new design.
        qm::dgn::DesignFile read = qm::dgn::Read(qm::fs::ToHostPath(target));
        path = target;
        file = std::move(read);
        chosen = false;
      } catch (const qm::Error& e) {
        Failed(command, e.Description());
      }
      return;
    }
    // Returns before the reset below, so several "selview" in a row can use the same waiting view
    // change: "view top;selview 1;selview 2" turns both views.
    if (qm::StartsWithNoCase(command, "SELVIEW ")) return SelectView(command);
    // Any command that gets this far, other than VIEW, drops a view change nobody selected a view
    // for.
    if (!qm::StartsWithNoCase(command, "VIEW ")) pendingView.reset();
    if (qm::StartsWithNoCase(command, "VIEW ")) return ViewKeyin(command);
    if (upper == "FIT ACTIVE") {
      pendingView = ViewChange{true, {}};
      return;
    }
    if (upper == "MBE1 CLOSEMODAL OK") return CloseModal(command);
    if (qm::StartsWithNoCase(command, "MDL SILENTLOAD ")) {
      // Kept in capitals because MacroLine looks for the name in that form.
      loaded.push_back(qm::UCase(Trimmed(command.substr(15))));
      return;
    }
    if (upper == "SAVE IMAGE") {
      // The dialog goes from None to SaveImage here, to FileList at the first CLOSEMODAL OK and
      // back to None at the second.
      dialog = Dialog::SaveImage;
      return;
    }
    if (qm::StartsWithNoCase(command, kFileListPrefix)) return FileListKeyin(command);
    if (qm::StartsWithNoCase(command, "MACRO ")) return Macro(command, Trimmed(command.substr(6)));
    // These do nothing themselves, but EndPlacement has already run, which is how RESET finishes a
    // line.
    if (upper == "NULL" || upper == "RESET" || upper == "UPDATE ALL") return;
    if (upper == "CHOOSE ALL") {
      chosen = true;
      return;
    }
    // From here on a design is needed, so a key-in unknown to this host also counts as failed
    // while none is open.
    if (!file) return Failed(command, "no active design");
    if (upper == "DELETE ELEMENT") {
      // Clears elements and shapes but keeps references. Without CHOOSE ALL before it nothing is
      // deleted, and an empty design is not marked as changed.
      if (chosen && (!file->shapes.empty() || !file->elements.empty())) {
        file->shapes.clear();
        file->elements.clear();
        changed = true;
      }
      chosen = false;
      return;
    }
    if (upper == "DX=0") return;
    if (upper == "REFERENCE DETACH ALL") {
      if (!file->references.empty()) changed = true;
      file->references.clear();
      return;
    }
    if (qm::StartsWithNoCase(command, "rf=")) {
      const std::string rest = command.substr(3);
      // The last comma separates the logical name, so commas inside the path survive. Without a
      // comma the whole text serves as both file and name.
      const size_t comma = rest.rfind(',');
      const std::string target = rest.substr(0, comma);
      const std::string name = comma == std::string::npos ? target : rest.substr(comma + 1);
      const sfs::path host = qm::fs::ToHostPath(target);
      try {
        // Read in full just to learn whether it can be; the content is thrown away and read again
        // for each picture.
        qm::dgn::Read(host);
      } catch (const qm::Error& e) {
        Failed(command, e.Description());
        std::error_code ec;
        // Sorts the cause into three short texts. The middle one depends on the words "no design
        // file" in the error raised by dgn::Read, so the wording there and here must stay in step.
        refused = qm::MessageTemplate("Reference file '%0%' cannot be attached: %1%",
                                      {target, !sfs::exists(host, ec)                                  ? "file not found"
                                               : e.Description().find("no design file") != std::string::npos ? "no design file"
                                                                                                         : "file cannot be read"});
        return;
      }
      file->references.push_back({target, name});
      changed = true;
      return;
    }
    // Both keys begin with the seven characters of "ACTIVE ", so key[7] is 'L' for the level and
    // 'C' for the colour. Decimals are cut off: 3.7 sets 3.
    for (const char* key : {"ACTIVE LEVEL=", "ACTIVE COLOR="}) {
      if (!qm::StartsWithNoCase(command, key)) continue;
      double v = 0;
      if (!Number(command.substr(std::strlen(key)), v)) return Failed(command, "bad value");
      (key[7] == 'L' ? level : colour) = static_cast<int>(v);
      return;
    }
    if (upper == "PLACE LINE" || upper == "PLACE POINT") {
      // Takes the level and colour valid now. Changing them later ends this placement first, so it
      // cannot recolour it.
      placement = qm::dgn::Shape{
          upper == "PLACE LINE" ? qm::dgn::Shape::Kind::Line : qm::dgn::Shape::Kind::Point, level, colour, {}};
      return;
    }
    // any other key-in: journaled only
  }

  // ---- views, pictures and macros ----

  struct View {
    // Direction from the scene towards the viewer; a new view looks down from above.
    qm::scene::Point toEye{0, 0, 1};
    // The box fixed by a "fit active"; while empty, ViewOne frames whatever there is to draw.
    std::optional<std::pair<qm::scene::Point, qm::scene::Point>> frame;
  };
  struct ViewChange {
    bool fit = false;
    qm::scene::Point toEye;
  };
  enum class Dialog { None, SaveImage, FileList };
  View views[kViewCount];
  std::optional<ViewChange> pendingView;  // applied by the "selview" that follow
  std::vector<std::string> loaded;        // MDL applications, upper case
  bool invertBackground = false;
  Dialog dialog = Dialog::None;
  // Not cleared when the dialog closes, so a later Save Image starts from the values set before.
  std::map<std::string, long> saveImage;  // the dialog's variables by name after the prefix
  std::string folder, fileName;
  // Above 0 while a macro runs, so that a MACRO key-in inside one is refused.
  int macroDepth = 0;

  // Only remembers the direction; SelectView applies it. An unknown name also discards a change
  // still waiting.
  void ViewKeyin(const std::string& command) {
    static const std::pair<const char*, qm::scene::Point> directions[] = {
        {"ISO", {1, -1, 1}}, {"TOP", {0, 0, 1}},   {"BOTTOM", {0, 0, -1}}, {"FRONT", {0, -1, 0}},
        {"BACK", {0, 1, 0}}, {"LEFT", {-1, 0, 0}}, {"RIGHT", {1, 0, 0}}};
    const std::string name = qm::UCase(Trimmed(command.substr(5)));
    for (const auto& [n, d] : directions)
      if (name == n) {
        pendingView = ViewChange{false, d};
        return;
      }
    pendingView.reset();
    Failed(command, "unknown view");
  }

  void SelectView(const std::string& command) {
    double n = 0;
    if (!Number(command.substr(8), n) || n < 1 || n > kViewCount) return Failed(command, "no such view");
    if (!pendingView) return;
    // Views are numbered from 1 to 8 for the key-in and from 0 in the array.
    View& v = views[static_cast<int>(n) - 1];
    if (!pendingView->fit) {
      v.toEye = pendingView->toEye;
      return;
    }
    qm::scene::Point lo, hi;
    // The box is measured now and does not follow later changes. The active design counts alone;
    // its references are taken in only if it has no extent itself. If neither has one, the view
    // keeps its former frame.
    if (ActiveScene().Extent(lo, hi) || Picture().Extent(lo, hi)) v.frame = std::make_pair(lo, hi);
  }

  // The elements and shapes of a design in master units; colour 0 black with the inversion on.
  void AddDesign(const qm::dgn::DesignFile& d, qm::scene::Scene& out, bool solid) const {
    // With 1000 sub units per master and 10 units of resolution per sub unit the divisor is 10000,
    // so a range value of 25000 is 2.5 master units. The cast comes before the product, which
    // might not fit into int32. Missing or unusable units are -1 and lead to a divisor of 1.
    const double perMaster =
        d.SubPerMast() > 0 && d.UorPerSub() > 0 ? static_cast<double>(d.SubPerMast()) * d.UorPerSub() : 1.0;
    auto colour = [this](int n) {
      return invertBackground && n == 0 ? qm::scene::Colour{0, 0, 0} : qm::scene::ElementColour(n);
    };
    for (const auto& e : d.elements)
      out.boxes.push_back({{e.range[0] / perMaster, e.range[1] / perMaster, e.range[2] / perMaster},
                           {e.range[3] / perMaster, e.range[4] / perMaster, e.range[5] / perMaster},
                           colour(e.colour),
                           solid});
    // Shapes are stored in master units already and must not be divided. A point becomes a
    // polyline with a single vertex.
    for (const auto& sh : d.shapes) {
      qm::scene::Polyline l;
      l.colour = colour(sh.colour);
      for (const auto& p : sh.points) l.points.push_back({p[0], p[1], p[2]});
      out.lines.push_back(std::move(l));
    }
  }
  qm::scene::Scene ActiveScene(bool solid = true) const {
    qm::scene::Scene out;
    if (file) AddDesign(*file, out, solid);
    return out;
  }
  // The active design and its references.
  qm::scene::Scene Picture(bool solid = true) const {
    qm::scene::Scene out = ActiveScene(solid);
    if (!file) return out;
    for (const auto& r : file->references) {
      try {
        // Read from disk for every picture, so changes to a reference show the next time.
        // AddDesign scales it by its own units, not by those of the active design.
        AddDesign(qm::dgn::Read(qm::fs::ToHostPath(r.file)), out, solid);
      } catch (const qm::Error&) {
        // a reference that cannot be read shows nothing
      }
    }
    return out;
  }

  // View 1 as it shows the active design and its references.
  qm::scene::Frame ViewOne(bool solid = true) const {
    qm::scene::Frame out;
    out.scene = Picture(solid);
    out.camera.toEye = views[0].toEye;
    // A fitted box comes first, then the extent of all that is drawn; with nothing to draw the
    // upper corner is set to 1, 1, 1 so that the frame is still defined by something.
    if (views[0].frame) out.camera.frameLow = views[0].frame->first, out.camera.frameHigh = views[0].frame->second;
    else if (!out.scene.Extent(out.camera.frameLow, out.camera.frameHigh)) out.camera.frameHigh = {1, 1, 1};
    out.background = invertBackground ? qm::scene::Colour{255, 255, 255} : qm::scene::Colour{};
    return out;
  }

  void FileListKeyin(const std::string& command) {
    // The file list opens only with the first CLOSEMODAL OK of Save Image; folder and name sent
    // earlier are refused.
    if (dialog != Dialog::FileList) return Failed(command, "no file dialog open");
    const std::string rest = command.substr(std::strlen(kFileListPrefix));
    const size_t blank = rest.find(' ');
    const std::string name = rest.substr(0, blank),
                      value = blank == std::string::npos ? "" : Trimmed(rest.substr(blank));
    // The filter is accepted without effect, since no list of files is shown.
    if (qm::EqualsNoCase(name, "setFilterCmd")) return;
    if (qm::EqualsNoCase(name, "setDirectoryCmd")) folder = value;
    else if (qm::EqualsNoCase(name, "setFileNameCmd")) fileName = value;
    else Failed(command, "unknown file list command");
  }

  void CloseModal(const std::string& command) {
    // The first OK closes the settings and opens the file list with folder and name emptied;
    // nothing is written before the second OK.
    if (dialog == Dialog::SaveImage) {
      dialog = Dialog::FileList;
      folder.clear(), fileName.clear();
      return;
    }
    if (dialog != Dialog::FileList) return;
    // Closed before the checks below, so after a failed save the whole sequence has to start again
    // with Save Image.
    dialog = Dialog::None;
    auto value = [this](const char* key, long fallback) {
      auto it = saveImage.find(key);
      return it == saveImage.end() ? fallback : it->second;
    };
    // Format has a default but the size has not: left unset it is 0 and fails the check below.
    const long format = value("format", kJpegFormat), width = value("size.x", 0), height = value("size.y", 0);
    if (format != kJpegFormat) return Failed(command, "image format " + std::to_string(format) + " not supported");
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
      return Failed(command, "bad image size");
    if (qm::IsBlank(fileName)) return Failed(command, "no file name");
    if (!file) return Failed(command, "no active design");
    std::string target = folder;
    // A separator is added only where the folder lacks one: "C:\out" and "a.jpg" become
    // "C:\out\a.jpg". An empty folder leaves the file name as it is.
    if (!target.empty() && target.back() != '\\' && target.back() != '/') target += '\\';
    target += fileName;
    const bool solid = value("renderMode", kRenderSolid) == kRenderSolid;
    const qm::scene::Frame view = ViewOne(solid);
    std::string why;
    const QImage image =
        qm::scene::Render(view.scene, view.camera, static_cast<int>(width), static_cast<int>(height), view.background);
    if (!qm::scene::WriteJpeg(image, qm::fs::ToHostPath(target).string(), static_cast<int>(value("compression", 90)),
                              &why))
      return Failed(command, "'" + target + "': " + why);
    Journal({"image", target, std::to_string(width) + "x" + std::to_string(height), solid ? "solid" : "wireframe"});
  }

  // One line of a macro; false when it cannot be run.
  bool MacroLine(const std::string& line) {
    static const std::regex send(R"re(^MbeSendCommand\s+"((?:[^"]|"")*)"$)re", std::regex::icase);
    static const std::regex variable(R"re(^MbeSetAppVariable\s+"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*(-?\d+)&?$)re",
                                     std::regex::icase);
    std::smatch m;
    if (std::regex_match(line, m, send)) {
      std::string keyin = m[1];
      // A quote is doubled inside a macro string. One of each pair is erased and the search goes
      // on behind the one kept, so four quotes become two and not one.
      for (size_t q = 0; (q = keyin.find("\"\"", q)) != std::string::npos; ++q) keyin.erase(q, 1);
      // Runs the text as if it had come by automation, including its own write of a changed
      // design, so each macro line finds the results of the previous one on disk.
      Send(keyin);
      return true;
    }
    if (!std::regex_match(line, m, variable)) return false;
    const std::string app = qm::UCase(m[1].str()), name = m[2];
    const long n = std::stol(m[3].str());
    // The application name may be in any case, the variable name must match exactly. Without an
    // earlier "MDL SILENTLOAD USERPREF" the line cannot be run and stops the macro.
    if (app == "USERPREF" && name == "savePrefs.extFlags.invertBackground" &&
        std::find(loaded.begin(), loaded.end(), "USERPREF") != loaded.end()) {
      invertBackground = n != 0;
      return true;
    }
    if (app == "MGDSHOOK" && dialog == Dialog::SaveImage && qm::StartsWithNoCase(name, kSaveImagePrefix)) {
      // Stored under what follows the prefix, such as "size.x", which is the key CloseModal looks
      // up. Names it does not know are stored without effect.
      saveImage[name.substr(std::strlen(kSaveImagePrefix))] = n;
      return true;
    }
    return false;
  }

  void Macro(const std::string& command, const std::string& windowsPath) {
    if (macroDepth > 0) return Failed(command, "a macro cannot start a macro");
    const sfs::path host = qm::fs::ToHostPath(windowsPath);
    std::ifstream in(host, std::ios::binary);
    if (!in) return Failed(command, "macro not found");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string compiled = windowsPath;
    // "draw.bas" loses its last letter and becomes "draw.ba"; any other name gets ".ba" added.
    if (compiled.size() > 4 && qm::EqualsNoCase(compiled.substr(compiled.size() - 4), ".bas"))
      compiled.resize(compiled.size() - 1);
    else compiled += ".ba";
    // The macro's bytes go in unconverted behind a header line. This happens before its lines are
    // examined, so a macro without Sub main() leaves a compiled file too.
    if (!qm::fs::ReplaceFileAtomically(qm::fs::ToHostPath(compiled), "QMBA 1\r\n" + bytes, 0644))
      return Failed(command, "compiled macro cannot be written");
    Journal({"macro", windowsPath});
    std::vector<std::string> lines;
    // Key-in texts are UTF-8 in this program, so the macro is converted before its lines are used.
    const std::string text = qm::Cp1252ToUtf8(bytes);
    size_t start = 0;
    for (;;) {
      size_t lf = text.find('\n', start);
      std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = Trimmed(line);
      // Blank lines are left out, so "Sub main()" need not be on the very first line of the file.
      if (!line.empty()) lines.push_back(line);
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    if (lines.empty() || !qm::EqualsNoCase(lines.front(), "Sub main()"))
      return Failed(command, "macro has no Sub main()");
    ++macroDepth;
    bool ended = false;
    // Ends at "End Sub" or at the first line that cannot be run; what earlier lines did stays
    // done. Lines after "End Sub" are not looked at.
    for (size_t i = 1; i < lines.size() && !ended; ++i) {
      if (qm::EqualsNoCase(lines[i], "End Sub")) {
        ended = true;
      } else if (!MacroLine(lines[i])) {
        Failed(lines[i], "macro line cannot be run");
        break;
      }
    }
    --macroDepth;
  }

  // Splits the text at each semicolon and runs the parts in order. A reference that cannot be
  // attached stops the rest; other failures are journaled and the next part runs.
  void Send(const std::string& text) {
    size_t start = 0;
    refused.reset();
    for (;;) {
      size_t semi = text.find(';', start);
      Run(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos || refused) break;
      start = semi + 1;
    }
    // One write after all commands, also when a refusal cut them short: what was changed before it
    // is kept.
    if (changed && file) {
      // Cleared before the write, so after a failed write the design is tried again only with the
      // next change.
      changed = false;
      try {
        qm::dgn::Write(qm::fs::ToHostPath(path), *file);
      } catch (const qm::Error& e) {
        Failed(text, e.Description());
      }
    }
  }
};

std::string WindowTitle(const std::string& design) {
  if (design.empty()) return "MicroStation";
  // Accepts both separators: "C:\work\a.dgn" gives "a.dgn - MicroStation".
  const size_t slash = design.find_last_of("\\/");
  return (slash == std::string::npos ? design : design.substr(slash + 1)) + " - MicroStation";
}

// The automation host. With a display its window shows view 1 of the active design and its
// references, drawn anew (off the serving thread) after the key-ins that change them; closing the
// window ends the host.
[[noreturn]] void AutomationHost(int argc, char** argv) {
  Journal({"start", "automation"});
  // Qt picks its platform when the QApplication is constructed, so this has to come first.
  if (!qm::process::HasDisplay()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::mutex designMutex;  // the design is changed by the serving thread and drawn by the window's
  ActiveDesign design;
  // Number of key-in calls carried out so far, guarded by designMutex like the design, so that a
  // picture's version fits the state it shows.
  uint64_t served = 0;
  std::atomic<bool> quit{false};
  std::unique_ptr<qm::scene::SceneView> window;
  if (QApplication::platformName() != QLatin1String("offscreen")) {
    window = std::make_unique<qm::scene::SceneView>(
        [&] {
          ActiveDesign copy;
          uint64_t version = 0;
          {
            std::lock_guard lock(designMutex);
            // Copied under the lock and drawn after it is released, because ViewOne reads the
            // references from disk and key-ins would have to wait for that.
            copy = design;
            version = served;
          }
          qm::scene::Frame frame = copy.ViewOne();
          frame.version = version;
          return frame;
        },
        [](uint64_t version, const QImage& picture) {
          Journal({"paint", "1", std::to_string(version),
                   std::to_string(picture.width()) + "x" + std::to_string(picture.height())});
        });
    window->setWindowTitle(QString::fromStdString(WindowTitle("")));
    window->setWindowIcon(qm::ui::ViewerIcon(qm::ui::ViewerPictureKind::MicroStation));
    window->resize(kWindowWidth, kWindowHeight);
    window->show();
  }
  const std::string failing = Knob("keyin_error").value_or("");
  // The handler is run by server.Run on the serving thread. Each call is journaled before it is
  // examined, so refused and unknown calls appear as well.
  qm::automation::Server server(kProgId, [&](const std::string& member, const qm::automation::Args& args) {
    std::vector<std::string> line{"call", member};
    for (const auto& a : args) line.push_back(qm::automation::ValueText(a));
    Journal(line);
    if (qm::EqualsNoCase(member, "MbeSendCommand") && args.size() == 1) {
      const std::string text = qm::automation::ValueText(args[0]);
      // Thrown before the design is touched and before `served` counts the call.
      if (!failing.empty() && qm::StartsWithNoCase(text, failing))
        throw qm::Error(kKeyinFailed, kProgId, "Key-in failed: " + text);
      std::optional<std::string> refused;
      std::string title;
      {
        std::lock_guard lock(designMutex);
        design.Send(text);
        ++served;
        // Copied while the lock is held, as they are used after it is released.
        refused = design.refused;
        title = WindowTitle(design.file ? design.path : "");
      }
      if (window) {
        window->Changed();
        // Widgets may be used only on the thread of the event loop, so the title is set there by a
        // queued call that carries its own copy of the text.
        QMetaObject::invokeMethod(
            window.get(), [w = window.get(), title] { w->setWindowTitle(QString::fromStdString(title)); },
            Qt::QueuedConnection);
      }
      // Raised only after the window has been told, since the commands before the refused one did
      // take effect.
      if (refused) throw qm::Error(kKeyinFailed, kProgId, *refused);
      return qm::automation::Value();
    }
    if (qm::EqualsNoCase(member, "ActiveDesignFileFullName") && args.empty()) {
      std::lock_guard lock(designMutex);
      return qm::automation::Value(design.file ? design.path : std::string());
    }
    if (qm::EqualsNoCase(member, "Quit") && args.empty()) {
      // Only sets the flag; the serving thread sees it when server.Run next asks whether to go on.
      quit = true;
      return qm::automation::Value();
    }
    throw qm::Error(qm::automation::kErrNoMember, kProgId, "Object doesn't support this property or method");
  });
  // The process id above the low 24 bits keeps handles of different processes apart: process 5
  // gets hexadecimal 5000001.
  const qm::process::WindowHandle handle = (static_cast<qm::process::WindowHandle>(::getpid()) << 24) | 1;
  try {
    // Published before the window record, so that whoever finds the window can already reach the
    // server.
    server.Publish();
  } catch (const qm::Error& e) {
    Fail(e.Description());
  }
  qm::process::PublishWindow(handle, "MicroStation", false, kMainWindowClass);
  std::atomic<bool> finished{false};
  std::thread serving([&] {
    server.Run([&quit] { return !quit; });
    // At once, so that nobody finds a host that no longer answers.
    qm::process::WithdrawWindow(handle);
    server.Withdraw();
    finished = true;
    // Queued to the main thread, so it also works if the serving ends before the event loop has
    // begun.
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  // True after Quit: the thread has done its clean-up and is about to return, so joining is short.
  // Otherwise the window was closed while the server still runs.
  if (finished) {
    serving.join();
  } else {
    // Closed from its frame: the host ends without waiting for a client.
    serving.detach();
    qm::process::WithdrawWindow(handle);
  }
  // Leaves the process without destroying the locals, which a detached serving thread may still be
  // using through its references.
  End(0);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, since both kinds of session look up knobs from the start.
  ReadBehaviour();
  std::string app, design, pipeName;
  bool automation = false;
  // The order of the tests matters: the known switches come before the general '-' case that
  // ignores the others. The first argument that is no switch becomes the design, further ones are
  // dropped.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (qm::EqualsNoCase(a, "/Automation") || qm::EqualsNoCase(a, "-Automation")) {
      automation = true;
    } else if (qm::StartsWithNoCase(a, "-wa")) {
      app = a.substr(3);
    } else if (qm::StartsWithNoCase(a, "-P")) {
      pipeName = a.substr(2);
    } else if (!a.empty() && a[0] == '-') {
      // other switches (-O ...) change nothing here
    } else if (design.empty()) {
      design = a;
    }
  }
  // Does not return, so /Automation takes precedence over all key-in arguments.
  if (automation) AutomationHost(argc, argv);
  // A missing design is not an error here; OpenDesign deals with whatever name it gets. This exit
  // leaves no journal.
  if (app.empty() || pipeName.empty()) {
    std::fprintf(stderr, "usage: ustation -wa<app> <design file> -O -P<pipe name> | ustation /Automation\n");
    return 2;
  }
  KeyinSession(app, design, pipeName);
}
