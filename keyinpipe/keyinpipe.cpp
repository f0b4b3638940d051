/*
 * Serves one named-pipe client from inside the host process and turns each text it sends into a
 * key-in or a call of an MDL function. Init stores the settings and a copy of the command table,
 * then ServerStart runs ServerThread, which creates the pipe, waits for the client, exchanges the
 * pipe name with it and loops over commands. MDL functions run on the host's own thread through a
 * timer, while the server thread waits on a hand-off guarded by a mutex. Init has to finish before
 * ServerStart, because the thread reads the settings without a lock. However the session ends,
 * ServerShutdown releases everything and sends a last key-in.
 */
#include "keyinpipe/keyinpipe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "keyinpipe/MdlHost.h"
#include "platform/fs/Path.h"
#include "platform/pipe/Pipe.h"
#include "platform/runtime/Ticks.h"

extern char** environ;

#define KEYINPIPE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace pipe = qm::pipe;

constexpr uint32_t kConnectLimitMs = 120000;
constexpr uint32_t kMdlLimitMs = 60000;
constexpr uint32_t kIoLimitMs = 120000;
constexpr uint32_t kKeyinPauseMs = 100;
constexpr uint32_t kPollSleepMs = 50;
constexpr size_t kMaxNameChars = 246;
constexpr size_t kMaxLogPathChars = 127;
constexpr uint32_t kCommandBytes = 255;
constexpr size_t kLogLineBytes = 2000;
constexpr uint32_t kPipeBufferBytes = 2048;
constexpr uint32_t kPipeDefaultTimeoutMs = 100;
constexpr const char* kTimeStampFormat = "%Y-%m-%d %H:%M:%S";

// Server state, written by Init before the thread starts.
char g_pipeName[256];
int32_t g_exitMode;
std::atomic<int32_t> g_runFlag{0};
CommandEntry* g_commandTable;
char g_logPath[128];
// Atomic because PipeRead and PipeWrite may load it on a host thread while the server thread
// replaces it. Both 0 and kInvalidHandle mean that there is no pipe.
std::atomic<pipe::Handle> g_pipeHandle{0};
std::atomic<pipe::Handle> g_mdlDoneEvent{0};
int32_t g_mdlDescriptor;
int32_t g_commandCount;
uint32_t g_connectLimitMs = kConnectLimitMs;
uint32_t g_mdlLimitMs = kMdlLimitMs;
uint32_t g_ioLimitMs = kIoLimitMs;

// The hand-off of one MDL function to the host's thread. A generation names each hand-off, so a
// timer of an earlier one neither runs the function again nor releases a later wait.
std::mutex g_handoffMutex;
// All fields are read and written under g_handoffMutex. The callback sets started before it calls
// the function and done after the call returns, so started without done means the function is
// still running.
struct Handoff {
  uint64_t generation = 0;  // 0: none waiting
  int32_t function = 0;
  bool started = false;
  bool done = false;
} g_handoff;
// Incremented before use, so no hand-off gets 0, the value that stands for none waiting.
uint64_t g_lastGeneration = 0;

std::mutex g_envMutex;
// Blocks handed out by DLLGetEnvironmentStrings and not yet given back.
std::set<char*> g_envBlocks;

// ---- the host's operations, looked up in the loading process -------------------------------

template <class F>
F HostOp(const char* name) {
  // Gives null when the process exports no such name, so callers test the pointer before they call
  // it.
  return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

void SendKeyin(const char* text) {
  if (auto f = HostOp<decltype(&mdlInput_sendKeyin)>("mdlInput_sendKeyin")) f(text, 0, -1, nullptr);
}

bool IsValid(pipe::Handle h) { return h != 0 && h != pipe::kInvalidHandle; }

bool EqualsAsciiNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  // True only when both strings ended together: "exit" against "exits" stops with NUL against 's'
  // and is unequal.
  return *a == *b;
}

// ---- log ----------------------------------------------------------------------------------

__attribute__((format(printf, 1, 2))) void WriteServerLog(const char* format, ...) {
  if (!g_logPath[0] || !format || !*format) return;
  std::string path;
  try {
    path = qm::fs::ToHostPath(g_logPath).string();
  } catch (...) {
    // An exception that left the server thread would end the whole host process, so a path that
    // cannot be converted only costs the log line.
    return;
  }
  char message[kLogLineBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, kTimeStampFormat, &local);
  // Time, TAB, message and CR LF fit the line with its NUL; a longer message is cut.
  std::string line = std::string(stamp) + "\t";
  // With a 19-character stamp and the TAB, line holds 20 characters, which leaves 2000 - 1 - 20 -
  // 2 = 1977 for the message.
  size_t room = kLogLineBytes - 1 - line.size() - 2;
  line.append(message, std::min(room, std::strlen(message)));
  line += "\r\n";
  // Opened and closed for each line, so no log descriptor stays open between lines. O_NOFOLLOW
  // makes the open fail when the last part of the path is a symbolic link, and the line is then
  // dropped.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// ---- pipe I/O -----------------------------------------------------------------------------

int32_t GetPipeBytesAvailable(pipe::Handle h) {
  if (!IsValid(h)) return -1;
  uint32_t total = 0;
  // Peeking without a buffer takes nothing out of the pipe; it only asks for the total. A result
  // of 0 means no data yet, while -1 means that the handle or the peek failed.
  if (!pipe::PeekNamedPipe(h, nullptr, 0, nullptr, &total, nullptr)) return -1;
  return static_cast<int32_t>(total);
}

// Owns one event handle for the length of a single read or write. Copying is deleted because two
// owners would close the same handle twice. Get returns 0 when the event could not be created,
// which callers check before starting I/O.
class Event {
 public:
  Event() : h_(pipe::CreateEventA(true, false)) {}
  ~Event() {
    if (h_) pipe::CloseHandle(h_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  pipe::Handle Get() const { return h_; }

 private:
  pipe::Handle h_;
};

// Polls an overlapped operation every kPollSleepMs; `more` also counts as done (reads).
int32_t Complete(pipe::Handle h, pipe::Overlapped& ov, bool more) {
  uint32_t start = qm::TickCount();
  for (;;) {
    uint32_t n = 0;
    // The last argument asks for no waiting, so the loop keeps control and can apply g_ioLimitMs.
    if (pipe::GetOverlappedResult(h, &ov, &n, false)) return 0;
    uint32_t err = pipe::GetLastError();
    // A read smaller than the message has its buffer filled; the rest stays for the next read.
    if (more && err == pipe::kErrorMoreData) return 0;
    if (err != pipe::kErrorIoIncomplete) return -1;
    if (qm::TicksSince(start) >= g_ioLimitMs) {
      // The Overlapped, its event and often the buffer belong to the caller's frame, so the
      // operation is cancelled before returning. The error is set after the cancel so that the
      // caller sees the timeout and not a code left by CancelIo.
      pipe::CancelIo(h);
      pipe::SetLastError(pipe::kErrorSemTimeout);
      return -1;
    }
    pipe::Sleep(kPollSleepMs);
  }
}

// Returns 0 on success and -1 on failure; the number of bytes read is not reported. It first waits
// until data is there, then reads no more than is available.
int32_t ReadPipe(void* buffer, uint32_t maxBytes) {
  pipe::Handle h = g_pipeHandle;
  if (!IsValid(h)) {
    pipe::SetLastError(pipe::kErrorInvalidHandle);
    return -1;
  }
  uint32_t start = qm::TickCount();
  int32_t available = 0;
  for (;;) {
    available = GetPipeBytesAvailable(h);
    if (available < 0) return -1;
    if (available > 0) break;
    const uint32_t spent = qm::TicksSince(start);
    if (spent >= g_ioLimitMs) {
      pipe::SetLastError(pipe::kErrorSemTimeout);
      return -1;
    }
    // Waits only for what is left of the limit. Waking up does not prove that data came, so the
    // loop peeks again.
    pipe::WaitForPipeInput(h, g_ioLimitMs - spent);
  }
  uint32_t count = static_cast<uint32_t>(available);
  // With 300 bytes waiting and maxBytes 255, 255 are read. A maxBytes of 0 sets no bound, so the
  // buffer must then hold everything that is waiting.
  if (maxBytes != 0 && maxBytes < count) count = maxBytes;
  Event ev;
  if (!ev.Get()) return -1;
  pipe::Overlapped ov;
  ov.hEvent = ev.Get();
  uint32_t got = 0;
  if (!pipe::ReadFile(h, buffer, count, &got, &ov)) {
    uint32_t err = pipe::GetLastError();
    if (err != pipe::kErrorIoPending && err != pipe::kErrorMoreData) return -1;
  }
  return Complete(h, ov, true);
}

int32_t WritePipe(const void* buffer, int32_t length) {
  pipe::Handle h = g_pipeHandle;
  // A null buffer is accepted only with length 0, which writes an empty message.
  if (!IsValid(h) || length < 0 || (length > 0 && !buffer)) {
    pipe::SetLastError(IsValid(h) ? pipe::kErrorInvalidParameter : pipe::kErrorInvalidHandle);
    return -1;
  }
  Event ev;
  if (!ev.Get()) return -1;
  pipe::Overlapped ov;
  ov.hEvent = ev.Get();
  uint32_t n = 0;
  if (!pipe::WriteFile(h, buffer, static_cast<uint32_t>(length), &n, &ov) &&
      pipe::GetLastError() != pipe::kErrorIoPending)
    return -1;
  return Complete(h, ov, false);
}

// ---- MDL functions ------------------------------------------------------------------------

void MdlTimerCallback(intptr_t argument) {
  int32_t function = static_cast<int32_t>(argument);
  uint64_t generation = 0;
  {
    std::lock_guard lock(g_handoffMutex);
    // Drops timers that come when nothing waits, after the function has started, or for another
    // function. If a late timer of function 5 fires while a new hand-off of function 5 waits, it
    // runs that one, and the newer timer then finds started set and returns.
    if (!g_handoff.generation || g_handoff.started || g_handoff.function != function) return;
    g_handoff.started = true;
    generation = g_handoff.generation;
  }
  // Called without the mutex, since the function may take long and the waiting server thread needs
  // the lock to check its state.
  if (auto call = HostOp<decltype(&dlmSystem_callMdlFunction)>("dlmSystem_callMdlFunction"))
    call(g_mdlDescriptor, function, 0);
  std::lock_guard lock(g_handoffMutex);
  // The generation differs when the wait was given up or the server shut down during the call;
  // nobody is left to wake then. ServerShutdown clears the hand-off and closes the event under
  // this same lock, so a matching generation also means the event is still open.
  if (g_handoff.generation == generation) {
    g_handoff.done = true;
    pipe::SetEvent(g_mdlDoneEvent);
  }
}

void ArmTimer(int32_t function) {
  if (auto arm = HostOp<decltype(&mdlSystem_setTimerFunction)>("mdlSystem_setTimerFunction")) {
    intptr_t timer = 0;
    // The function number travels as the timer's argument, which lets the callback compare it with
    // the waiting hand-off.
    arm(&timer, 0, &MdlTimerCallback, function, 0);
  }
}

// True once the hand-off `generation` is done; a signal of another one is cleared and ignored.
bool WaitDone(uint64_t generation, uint32_t limitMs) {
  uint32_t start = qm::TickCount();
  for (;;) {
    {
      std::lock_guard lock(g_handoffMutex);
      // The flag decides and the event only wakes the thread, so a function that finished before
      // the wait began is noticed here.
      if (g_handoff.generation == generation && g_handoff.done) return true;
    }
    uint32_t spent = qm::TicksSince(start);
    if (spent >= limitMs) return false;
    if (pipe::WaitForSingleObject(g_mdlDoneEvent, limitMs - spent) == pipe::kWaitObject0) {
      std::lock_guard lock(g_handoffMutex);
      // The event stays signalled until it is reset, so leaving a stale signal would turn this
      // loop into a busy one. The callback sets done and the event under the same lock, so no
      // signal for this generation can be lost.
      if (!(g_handoff.generation == generation && g_handoff.done)) pipe::ResetEvent(g_mdlDoneEvent);
    }
  }
}

// Blocks the server thread until the function has returned or two limits have passed, by default
// 60 + 60 seconds.
void RunMdlFunction(int32_t function) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(g_handoffMutex);
    generation = ++g_lastGeneration;
    // The hand-off must be in place before the timer is armed, because the callback ignores a
    // timer when none is waiting.
    g_handoff = Handoff{generation, function, false, false};
    pipe::ResetEvent(g_mdlDoneEvent);
  }
  ArmTimer(function);
  if (WaitDone(generation, g_mdlLimitMs)) return;
  WriteServerLog("Timeout (%d seconds) is reached. Restart MDL function", static_cast<int>(kMdlLimitMs / 1000));
  bool rearm = false;
  {
    std::lock_guard lock(g_handoffMutex);
    rearm = !g_handoff.started;
    // The function may finish between the end of the wait and this lock; its signal is then kept.
    if (!g_handoff.done) pipe::ResetEvent(g_mdlDoneEvent);
  }
  // A function that has started is never run a second time.
  if (rearm) ArmTimer(function);
  if (WaitDone(generation, g_mdlLimitMs)) return;
  WriteServerLog("Timeout (%d seconds) is reached. MDL function failed", static_cast<int>(2 * kMdlLimitMs / 1000));
  std::lock_guard lock(g_handoffMutex);
  // Forgets the hand-off, so a timer that still fires does nothing and a function still running
  // reports to nobody.
  g_handoff = Handoff{};
}

// ---- the server ---------------------------------------------------------------------------

void ServerShutdown() {
  {
    std::lock_guard lock(g_handoffMutex);
    g_handoff = Handoff{};
    pipe::CloseHandle(g_mdlDoneEvent.exchange(0));
  }
  g_runFlag = 0;
  // The handle is swapped out before it is closed, so a PipeRead or PipeWrite that starts later
  // finds no pipe and fails with an invalid-handle error.
  pipe::Handle h = g_pipeHandle.exchange(pipe::kInvalidHandle);
  if (IsValid(h)) {
    pipe::DisconnectNamedPipe(h);
    pipe::CancelIo(h);
    pipe::CloseHandle(h);
  }
  if (g_commandTable) {
    // The table came from the MDL heap, so it has to go back through the MDL free function.
    if (auto mdlFree = HostOp<decltype(&dlmSystem_mdlFree)>("dlmSystem_mdlFree")) mdlFree(g_commandTable);
    g_commandTable = nullptr;
  }
  // Sent last, after pipe, event and table are released, because this key-in asks the host to exit
  // or to unload the library.
  SendKeyin(g_exitMode ? "exit" : "mdl unload keyinpipe");
}

// Ends the session on a failed command read; logs the cause as the read reports it.
void LogReadFailure(uint32_t err, bool completing) {
  if (err == pipe::kErrorBrokenPipe) {
    WriteServerLog("The pipe has been ended");
  } else if (err == pipe::kErrorMoreData) {
    // a message over the command size ends the session without a line
  } else if (completing) {
    WriteServerLog("GetOverlappedResult failed (error %d)", static_cast<int>(err));
  } else {
    WriteServerLog("Reading from pipe failed (error %d)", static_cast<int>(err));
  }
}

const CommandEntry* FindCommand(const char* command) {
  for (int32_t i = 0; g_commandTable && i < g_commandCount; ++i) {
    const CommandEntry& e = g_commandTable[i];
    // Skips empty keys and keys that fill their field without a NUL, since the comparison would
    // read past the end of those. With duplicate keys the first entry wins.
    if (e.Key[0] && std::memchr(e.Key, 0, sizeof e.Key) && EqualsAsciiNoCase(e.Key, command)) return &e;
  }
  return nullptr;
}

void CommandLoop(pipe::Handle connectEvent) {
  while (g_runFlag && IsValid(g_pipeHandle)) {
    pipe::ResetEvent(connectEvent);
    // Zeroed for every command and one byte longer than the read, so the text always ends in NUL
    // and keeps nothing of an earlier, longer command.
    char command[kCommandBytes + 1] = {};
    WriteServerLog("Waiting for command ...");
    pipe::Overlapped ov;
    ov.hEvent = connectEvent;
    uint32_t got = 0;
    if (!pipe::ReadFile(g_pipeHandle, command, kCommandBytes, &got, &ov)) {
      uint32_t err = pipe::GetLastError();
      if (err != pipe::kErrorIoPending) return LogReadFailure(err, false);
      // Waits without a limit, so a connected client may stay idle between commands for as long as
      // it likes.
      if (!pipe::GetOverlappedResult(g_pipeHandle, &ov, &got, true)) return LogReadFailure(pipe::GetLastError(), true);
    }
    if (!command[0]) continue;
    WriteServerLog("Running command: '%s' ...", command);
    // Tested before the table, so an entry named "exit" or "quit" is never reached.
    if (EqualsAsciiNoCase(command, "exit") || EqualsAsciiNoCase(command, "quit")) return;
    if (const CommandEntry* e = FindCommand(command)) {
      // Returns only when the function is done or given up, so the next command is not read before
      // that. A key-in, in contrast, is only queued and followed by a short pause.
      RunMdlFunction(e->MdlFunction);
      continue;
    }
    SendKeyin(command);
    pipe::Sleep(kKeyinPauseMs);
  }
}

void ServerThread() {
  WriteServerLog("Starting server ...");
  g_runFlag = 1;
  pipe::Handle connectEvent = 0;
  // The lambda lets every failed step return early and still reach the cleanup below it. Even a
  // missing pipe name therefore leads to ServerShutdown and its final key-in.
  [&] {
    if (!g_pipeName[0]) return WriteServerLog("Pipe name not defined");
    g_mdlDoneEvent = pipe::CreateEventA(true, false);
    if (!g_mdlDoneEvent)
      return WriteServerLog("Creating event object (error %d)", static_cast<int>(pipe::GetLastError()));
    char full[sizeof g_pipeName + 16];  // 256 with the longest name Init takes
    std::snprintf(full, sizeof full, "\\\\.\\pipe\\%s", g_pipeName);
    pipe::Handle h = pipe::CreateNamedPipeA(full, pipe::kPipeAccessDuplex | pipe::kFileFlagOverlapped,
                                            pipe::kPipeTypeMessage | pipe::kPipeReadModeMessage | pipe::kPipeWait, 1,
                                            kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs);
    g_pipeHandle = h;
    if (h == pipe::kInvalidHandle)
      return WriteServerLog("Creating new named pipe failed (error %d)", static_cast<int>(pipe::GetLastError()));
    connectEvent = pipe::CreateEventA(true, false);
    if (!connectEvent)
      return WriteServerLog("Creating event object (error %d)", static_cast<int>(pipe::GetLastError()));
    pipe::ResetEvent(connectEvent);
    pipe::Overlapped ov;
    ov.hEvent = connectEvent;
    // A client that came before the connect counts as connected.
    bool connected = pipe::ConnectNamedPipe(h, &ov) || pipe::GetLastError() == pipe::kErrorPipeConnected;
    WriteServerLog("Waiting for client connection ...");
    if (!connected && pipe::WaitForSingleObject(connectEvent, g_connectLimitMs) != pipe::kWaitObject0)
      return WriteServerLog("Timeout (%d seconds) is reached. No client connection",
                            static_cast<int>(kConnectLimitMs / 1000));
    WriteServerLog("Waiting for acknowledge ...");
    // The name goes out without its NUL, and the client has to send the same name back, in upper
    // or lower case, before any command is read.
    if (WritePipe(g_pipeName, static_cast<int32_t>(std::strlen(g_pipeName))) != 0)
      return WriteServerLog("Writing to pipe failed (error %d)", static_cast<int>(pipe::GetLastError()));
    char ack[kCommandBytes + 1] = {};
    if (ReadPipe(ack, kCommandBytes) != 0)
      return WriteServerLog("Reading from pipe failed (error %d)", static_cast<int>(pipe::GetLastError()));
    if (!EqualsAsciiNoCase(ack, g_pipeName)) return WriteServerLog("Acknowledge failed");
    CommandLoop(connectEvent);
  }();
  if (connectEvent) pipe::CloseHandle(connectEvent);
  ServerShutdown();
}

// The limits from KEYINPIPE_LIMIT_ENV: "N" for all three, or "connect,mdl,io" where an empty or
// invalid field keeps its default. A limit is only ever shortened.
void ReadLimits() {
  uint32_t* limits[] = {&g_connectLimitMs, &g_mdlLimitMs, &g_ioLimitMs};
  const uint32_t defaults[] = {kConnectLimitMs, kMdlLimitMs, kIoLimitMs};
  // Starts from the defaults each time, so a second Init does not keep limits that an earlier one
  // shortened.
  for (int i = 0; i < 3; ++i) *limits[i] = defaults[i];
  const char* v = std::getenv(KEYINPIPE_LIMIT_ENV);
  if (!v || !*v) return;
  std::string text(v);
  bool all = text.find(',') == std::string::npos;
  size_t pos = 0;
  for (int i = 0; i < 3 && pos <= text.size(); ++i) {
    // "5000,,200" gives connect 5000, keeps mdl at 60000 for the empty field and sets io to 200.
    // Without a comma each round parses the whole text: "90000" shortens connect and io, but mdl
    // stays at 60000 because 90000 is not below it.
    size_t end = all ? text.size() : std::min(text.find(',', pos), text.size());
    std::string field = text.substr(pos, end - pos);
    char* stop = nullptr;
    unsigned long ms = std::strtoul(field.c_str(), &stop, 10);
    // Text after the digits, as in "10ms", leaves stop on a character other than NUL and so
    // rejects the field.
    if (!field.empty() && !*stop && ms > 0 && ms < defaults[i]) *limits[i] = static_cast<uint32_t>(ms);
    if (!all) pos = end + 1;
  }
}

// Clears the name, so a ServerStart after a refused Init creates no pipe and goes straight to
// shutdown. A table from an earlier Init stays allocated, hidden by the count of 0, until the next
// successful Init or ServerShutdown frees it.
void* Refuse(const char* reason) {
  std::fprintf(stderr, "keyinpipe: %s\n", reason);
  g_pipeName[0] = 0;
  g_logPath[0] = 0;
  g_commandCount = 0;
  return nullptr;
}

}  // namespace

KEYINPIPE_EXPORT int32_t initialize() { return 0; }

// Returns the copied table, or null. Null means refusal when count is positive, but it is also the
// normal result when count is 0 or less. It must not be called while a server runs, because the
// server thread searches the table without a lock.
KEYINPIPE_EXPORT void* Init(int32_t mdlDescriptor, const char* pipeName, const char* logPath, int32_t exitMode,
                            const CommandEntry* table, int32_t count) {
  if (!pipeName) pipeName = "";
  if (!logPath) logPath = "";
  if (std::strlen(pipeName) > kMaxNameChars) return Refuse("pipe name longer than 246 characters");
  if (std::strlen(logPath) > kMaxLogPathChars) return Refuse("log path longer than 127 characters");
  if (count > 0 && !table) return Refuse("no command table given");
  CommandEntry* copy = nullptr;
  if (count > 0) {
    auto calloc = HostOp<decltype(&dlmSystem_mdlCalloc)>("dlmSystem_mdlCalloc");
    // Copied so that the caller's table need not outlive the call. This comes before any setting
    // changes, so a failed allocation leaves the old table in place.
    copy = calloc ? static_cast<CommandEntry*>(calloc(sizeof(CommandEntry), static_cast<size_t>(count))) : nullptr;
    if (!copy) return Refuse("command table could not be allocated");
    std::memcpy(copy, table, sizeof(CommandEntry) * static_cast<size_t>(count));
  }
  if (g_commandTable) {
    if (auto mdlFree = HostOp<decltype(&dlmSystem_mdlFree)>("dlmSystem_mdlFree")) mdlFree(g_commandTable);
  }
  g_mdlDescriptor = mdlDescriptor;
  std::snprintf(g_pipeName, sizeof g_pipeName, "%s", pipeName);
  std::snprintf(g_logPath, sizeof g_logPath, "%s", logPath);
  g_exitMode = exitMode;
  g_commandTable = copy;
  g_commandCount = count > 0 ? count : 0;
  ReadLimits();
  return copy;
}

// A result of 1 only says that the thread was started; failures to create the pipe or to connect
// go to the log. The thread is detached, so nothing can join it.
KEYINPIPE_EXPORT int32_t ServerStart() {
  try {
    std::thread(ServerThread).detach();
    return 1;
  } catch (...) {
    return 0;
  }
}

KEYINPIPE_EXPORT int32_t PipeRead(void* buffer, uint32_t maxBytes) { return ReadPipe(buffer, maxBytes); }

KEYINPIPE_EXPORT int32_t PipeWrite(const void* buffer, int32_t length) { return WritePipe(buffer, length); }

KEYINPIPE_EXPORT int32_t DLLGetLastError() { return static_cast<int32_t>(pipe::GetLastError()); }

// No event carries the pipe's name here: nothing is signalled.
KEYINPIPE_EXPORT int32_t DLLSetEvent() {
  pipe::SetLastError(pipe::kErrorFileNotFound);
  return 0;
}

KEYINPIPE_EXPORT char* DLLGetEnvironmentStrings() {
  std::string block;
  for (char** e = environ; e && *e; ++e) {
    block += *e;
    block += '\0';
  }
  // An empty environment still gives two NULs. With A=1 and B=2 the block is "A=1", NUL, "B=2",
  // NUL and a closing NUL, 9 bytes in all.
  if (block.empty()) block += '\0';
  block += '\0';
  // The caller owns the block and has to give it back through DLLFreeEnvironmentStrings, which
  // matches this new[].
  char* copy = new char[block.size()];
  std::memcpy(copy, block.data(), block.size());
  std::lock_guard lock(g_envMutex);
  g_envBlocks.insert(copy);
  return copy;
}

KEYINPIPE_EXPORT int32_t DLLFreeEnvironmentStrings(char* block) {
  std::lock_guard lock(g_envMutex);
  // Only a pointer found in the set reaches delete[]; any other, null included, is refused with an
  // invalid-parameter error.
  if (!g_envBlocks.erase(block)) {
    pipe::SetLastError(pipe::kErrorInvalidParameter);
    return 0;
  }
  delete[] block;
  return 1;
}
