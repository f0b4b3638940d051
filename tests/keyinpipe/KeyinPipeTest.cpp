// keyinpipe.dll loaded into this program, which plays a small MicroStation host: it exports the
// MicroStation operations, runs timer callbacks on its main thread (whenever a wait pumps) and
// records key-ins. The tests talk to the server through CPipe.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "keyinpipe/MdlHost.h"
#include "keyinpipe/keyinpipe.h"
#include "pds/CPipe.h"
#include "platform/runtime/Pump.h"
#include "tests/support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the host operations record and what the tests script. The library's server thread writes
// here while the main thread runs timers and checks results, so the lists and counters are used
// under m.
struct FakeHost {
  std::mutex m;
  // Armed timers are one-shot: RunTimers takes them out of the list, so a server that still waits
  // for its function has to arm a new one.
  std::vector<std::pair<MdlTimerFunction, intptr_t>> timers;
  std::vector<std::string> keyins;
  std::vector<Clock::time_point> keyinTimes;
  std::map<int32_t, std::function<void()>> functions;
  std::map<int32_t, int> calls;
  std::vector<std::thread::id> callThreads;
  int32_t descriptor = 0;
  int frees = 0;
  bool failCalloc = false;
  // Timers armed since SetUp, not those still pending: RunTimers does not lower it. The late-timer
  // tests read from it whether the server armed a second time.
  int armed = 0;
};
FakeHost g_host;
std::thread::id g_mainThread;

// Runs the armed timers on the calling (main) thread.
void RunTimers() {
  std::vector<std::pair<MdlTimerFunction, intptr_t>> due;
  {
    std::lock_guard lock(g_host.m);
    // The list is swapped out and the callbacks run without the lock. A callback ends up in
    // dlmSystem_callMdlFunction, which locks m itself, and std::mutex is not recursive, so calling
    // it under the lock would hang. A timer armed meanwhile goes to the emptied list and waits for
    // the next run.
    due.swap(g_host.timers);
  }
  for (auto& [f, arg] : due) f(arg);
}

}  // namespace

extern "C" {
void mdlInput_sendKeyin(const char* keyin, int32_t, int32_t, const char*) {
  std::lock_guard lock(g_host.m);
  // Text and time are added under one lock, so the same index in both lists means the same key-in.
  g_host.keyins.emplace_back(keyin);
  g_host.keyinTimes.push_back(Clock::now());
}
// Only the callback and its argument are kept. The unnamed arguments are ignored, so a timer is
// due at the next RunTimers, whatever delay was asked for.
int32_t mdlSystem_setTimerFunction(intptr_t* timerHandle, int32_t, MdlTimerFunction f, intptr_t arg, int32_t) {
  std::lock_guard lock(g_host.m);
  g_host.timers.emplace_back(f, arg);
  ++g_host.armed;
  if (timerHandle) *timerHandle = g_host.armed;
  return 0;
}
int32_t dlmSystem_callMdlFunction(int32_t descriptor, int32_t function, intptr_t) {
  std::function<void()> f;
  {
    std::lock_guard lock(g_host.m);
    g_host.descriptor = descriptor;
    ++g_host.calls[function];
    g_host.callThreads.push_back(std::this_thread::get_id());
    // The function is copied under the lock and called after it is released, since a test's
    // function may block for seconds while other threads need m. An ID without a function yields
    // an empty std::function, which is skipped; the call is still counted.
    f = g_host.functions[function];
  }
  if (f) f();
  return 0;
}
void* dlmSystem_mdlCalloc(size_t size, size_t count) {
  // A null result plays a host out of memory, which Init has to report.
  if (g_host.failCalloc) return nullptr;
  return std::calloc(count, size);
}
void dlmSystem_mdlFree(void* block) {
  std::lock_guard lock(g_host.m);
  ++g_host.frees;
  std::free(block);
}
}

namespace {

// Pointer types are taken from the header's declarations, so the casts in Dll() follow a changed
// signature without edits here.
struct Api {
  decltype(&::initialize) initialize;
  decltype(&::Init) init;
  decltype(&::ServerStart) serverStart;
  decltype(&::PipeRead) pipeRead;
  decltype(&::PipeWrite) pipeWrite;
  decltype(&::DLLGetLastError) lastError;
  decltype(&::DLLSetEvent) setEvent;
  decltype(&::DLLGetEnvironmentStrings) getEnv;
  decltype(&::DLLFreeEnvironmentStrings) freeEnv;
};

const Api& Dll() {
  // The library is loaded on the first call and stays loaded for the whole run, so what it keeps
  // between calls passes from one test to the next. If the lambda throws, the static stays unset
  // and the next call tries again.
  static Api api = [] {
    std::string path = (qm::test::BinDir() / "MDL" / "keyinpipe.dll").string();
    // RTLD_NOW binds the library's functions at load: a host operation that this program does not
    // export fails here, with its name in dlerror, and not in the middle of a session.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error(std::string("cannot load keyinpipe.dll: ") + ::dlerror());
    auto sym = [&](const char* n) {
      void* p = ::dlsym(h, n);
      if (!p) throw std::runtime_error(std::string("missing export ") + n);
      return p;
    };
    Api a;
    a.initialize = reinterpret_cast<decltype(a.initialize)>(sym("initialize"));
    a.init = reinterpret_cast<decltype(a.init)>(sym("Init"));
    a.serverStart = reinterpret_cast<decltype(a.serverStart)>(sym("ServerStart"));
    a.pipeRead = reinterpret_cast<decltype(a.pipeRead)>(sym("PipeRead"));
    a.pipeWrite = reinterpret_cast<decltype(a.pipeWrite)>(sym("PipeWrite"));
    a.lastError = reinterpret_cast<decltype(a.lastError)>(sym("DLLGetLastError"));
    a.setEvent = reinterpret_cast<decltype(a.setEvent)>(sym("DLLSetEvent"));
    a.getEnv = reinterpret_cast<decltype(a.getEnv)>(sym("DLLGetEnvironmentStrings"));
    a.freeEnv = reinterpret_cast<decltype(a.freeEnv)>(sym("DLLFreeEnvironmentStrings"));
    return a;
  }();
  return api;
}

CommandEntry Entry(const std::string& key, int32_t function) {
  CommandEntry e{};
  // At most one byte less than the field is copied into a zeroed entry, so the key stays
  // NUL-terminated and a longer one is cut.
  std::memcpy(e.Key, key.data(), std::min(key.size(), sizeof e.Key - 1));
  e.MdlFunction = function;
  return e;
}

std::string LogPath() { return (qm::test::TempDir() / "keyinpipe.log").string(); }

// Log messages without their time stamps; every line must have the stamp, a TAB and CR LF.
std::vector<std::string> LogMessages() {
  std::vector<std::string> out;
  if (!std::filesystem::exists(LogPath())) return out;
  std::string all = qm::test::ReadFile(LogPath());
  // getline strips the LF, so the pattern asks for the CR that is left at the end. An LF missing
  // after the last line is caught by the check on the whole text below.
  static const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t([^\r\n]*)\r$)");
  std::istringstream in(all);
  std::string l;
  while (std::getline(in, l)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << "log line: " << l;
    // After a failed match m is empty and the raw line is kept, so the comparison in the test
    // shows it too.
    out.push_back(m.size() > 1 ? m[1].str() : l);
  }
  EXPECT_TRUE(all.empty() || all.substr(all.size() - 2) == "\r\n");
  return out;
}

// A raw look at the log while the server may still write it.
bool LogHas(const std::string& text) {
  // The line format is not checked, as a half-written line would fail it. The error_code form of
  // exists reports a failure as false and does not throw.
  std::error_code ec;
  if (!std::filesystem::exists(LogPath(), ec)) return false;
  return qm::test::ReadFile(LogPath()).find(text) != std::string::npos;
}

std::vector<std::string> Keyins() {
  std::lock_guard lock(g_host.m);
  return g_host.keyins;
}

// Pumps until the server has sent its shutdown key-in.
bool AwaitShutdown(const std::string& keyin) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    // Timers run here as well, since the server may still be waiting for an MDL function before it
    // can reach its end.
    RunTimers();
    auto k = Keyins();
    // Only the last key-in counts: those served earlier in the session stay in front of it.
    if (!k.empty() && k.back() == keyin) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class KeyinPipe : public ::testing::Test {
 protected:
  // Some tests call this again in mid-test to begin a second session. It clears the records and
  // the log but leaves the client alone, so the test closes that itself where it connects again.
  void SetUp() override {
    g_mainThread = std::this_thread::get_id();
    {
      std::lock_guard lock(g_host.m);
      g_host.timers.clear();
      g_host.keyins.clear();
      g_host.keyinTimes.clear();
      g_host.functions.clear();
      g_host.calls.clear();
      g_host.callThreads.clear();
      g_host.frees = 0;
      g_host.armed = 0;
      g_host.failCalloc = false;
    }
    std::filesystem::remove(LogPath());
    // An MDL function runs only when its timer is run on this thread. With this handler, a client
    // read that waits for the function's reply runs the timers as it pumps; without it the two
    // would wait for each other.
    qm::SetPumpHandler(RunTimers);
  }
  void TearDown() override { qm::SetPumpHandler({}); }

  // Starts a server and connects a client to it; the greeting is checked and answered with `ack`.
  void Start(const std::string& name, std::vector<CommandEntry> table, int32_t exitMode = 1,
             const std::string& log = LogPath()) {
    // Init returns null for an empty table as well as for a refusal, so the expected result
    // depends on the table. The table is a local of this call; the server works from the copy that
    // Init makes.
    ASSERT_EQ(
        Dll().init(7, name.c_str(), log.c_str(), exitMode, table.data(), static_cast<int32_t>(table.size())) == nullptr,
        table.empty());
    ASSERT_NE(Dll().serverStart(), 0);
    auto until = Clock::now() + std::chrono::seconds(30);
    // The pipe is created by the server after ServerStart has returned, so its name may not be
    // there yet at the first look.
    while (!client.IsPipeAvailable(name, ".")) {
      ASSERT_LT(Clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    client.PipeConnect(name, "");
  }
  // Second half of the handshake, called after Start: the server speaks first with the pipe's name
  // and serves commands only once the answer has matched it.
  void Greet(const std::string& name, const std::string& ack) {
    std::vector<uint8_t> greeting = client.PipeRead(0);
    EXPECT_EQ(std::string(greeting.begin(), greeting.end()), name);  // no NUL
    client.PipeWriteText(ack);
  }
  // Sends the bytes as they are, while PipeWriteText adds a NUL.
  void Send(const std::string& bytes) {
    client.PipeWrite(std::vector<uint8_t>(bytes.begin(), bytes.end()), static_cast<int32_t>(bytes.size()));
  }

  qm::CPipe client;
};

}  // namespace

TEST_F(KeyinPipe, SessionServesCommandsKeyinsAndEndsWhenTheClientCloses) {
  // Reply of a registered command, written by the host's function through the library.
  g_host.functions[11] = [] {
    char extra[4] = {};
    // Of the message "abcd" this takes "ab". A return of 0 is success, -1 a failure.
    int32_t r = Dll().pipeRead(extra, 2);  // smaller than the message: the rest stays
    std::string reply = "R:" + std::string(extra, 2);
    Dll().pipeWrite(reply.data(), static_cast<int32_t>(reply.size()));
    char rest[8] = {};
    // A size of 0 asks for whatever is left of the message, here "cd".
    r += Dll().pipeRead(rest, 0);
    Dll().pipeWrite(rest, 2);
    if (r != 0) Dll().pipeWrite("bad", 3);
  };
  g_host.functions[12] = [] { Dll().pipeWrite("second", 6); };
  Start("kpSession", {Entry("", 10), Entry("DGNSettingsRead", 11), Entry("dgnsettingsREAD", 12)});
  // The answer differs from the name in case only and is accepted.
  Greet("kpSession", "KPSESSION");

  client.PipeWriteText("dgnsettingsread");
  // Sent without waiting for the function to start: the message stays in the pipe until the
  // function's own pipeRead takes it, so the server does not see it as a command.
  Send("abcd");  // the function's own input
  std::vector<uint8_t> reply = client.PipeRead(4);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "R:ab");
  reply = client.PipeRead(2);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "cd");
  {
    std::lock_guard lock(g_host.m);
    EXPECT_EQ(g_host.calls[11], 1);
    EXPECT_EQ(g_host.calls[12], 0);  // the first of two keys that differ in case serves
    EXPECT_EQ(g_host.calls[10], 0);  // an empty key never matches
    ASSERT_EQ(g_host.callThreads.size(), 1u);
    // The server runs on a thread of its own, but MDL functions have to be called on the host's
    // main thread; the timer is what carries the call across.
    EXPECT_EQ(g_host.callThreads[0], g_mainThread);
    EXPECT_EQ(g_host.descriptor, 7);
  }

  client.PipeWriteText("place line");
  Send(std::string(1, '\0'));  // ignored
  std::string longest(254, 'k');
  client.PipeWriteText(longest);  // 254 characters and the NUL are served
  Send("no nul");                 // the whole message is the command
  // No timers run in this wait and none are needed: a text that matches no key is sent as a key-in
  // straight from the server's thread.
  auto until = Clock::now() + std::chrono::seconds(30);
  while (Keyins().size() < 3 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  client.PipeClose();
  // Exit mode 1 ends with the key-in "exit", mode 0 with "mdl unload keyinpipe".
  ASSERT_TRUE(AwaitShutdown("exit"));
  EXPECT_EQ(Keyins(), (std::vector<std::string>{"place line", longest, "no nul", "exit"}));
  {
    std::lock_guard lock(g_host.m);
    // Each key-in is followed by the pause before the next command is read.
    EXPECT_GE(g_host.keyinTimes[1] - g_host.keyinTimes[0], std::chrono::milliseconds(100));
    EXPECT_GE(g_host.keyinTimes[2] - g_host.keyinTimes[1], std::chrono::milliseconds(100));
    EXPECT_EQ(g_host.frees, 1);  // the table's copy
  }
  // The two "Waiting for command" lines in a row come from the message of a single NUL: it is
  // read, but neither logged as a command nor sent as a key-in.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "Starting server ...",
                               "Waiting for client connection ...",
                               "Waiting for acknowledge ...",
                               "Waiting for command ...",
                               "Running command: 'dgnsettingsread' ...",
                               "Waiting for command ...",
                               "Running command: 'place line' ...",
                               "Waiting for command ...",
                               "Waiting for command ...",
                               "Running command: '" + longest + "' ...",
                               "Waiting for command ...",
                               "Running command: 'no nul' ...",
                               "Waiting for command ...",
                               "The pipe has been ended",
                           }));
  EXPECT_EQ(Dll().pipeWrite("x", 1), -1);  // the server has shut down
  EXPECT_NE(Dll().lastError(), 0);
}

TEST_F(KeyinPipe, ExitAndQuitInAnyCaseEndTheSession) {
  for (std::string word : {"EXIT", "Quit"}) {
    // Each word needs a session of its own, so the records of the round before are cleared first.
    SetUp();
    std::string name = "kpEnd" + word;
    Start(name, {Entry("Other", 3)}, 0);
    Greet(name, name);
    client.PipeWriteText(word);
    ASSERT_TRUE(AwaitShutdown("mdl unload keyinpipe"));
    EXPECT_EQ(Keyins(), std::vector<std::string>{"mdl unload keyinpipe"});
    auto log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "Running command: '" + word + "' ...");
    // The server has closed its end, and the client notices without having closed its own.
    EXPECT_FALSE(client.IsPipeOpen());
    client.PipeClose();
  }
}

TEST_F(KeyinPipe, AnyOtherAcknowledgementEndsTheSession) {
  Start("kpAck", {});
  // The name with one more character is refused: the whole answer is compared, not just its start.
  Greet("kpAck", "kpAckX");
  ASSERT_TRUE(AwaitShutdown("exit"));
  EXPECT_EQ(LogMessages().back(), "Acknowledge failed");
  EXPECT_EQ(Keyins(), std::vector<std::string>{"exit"});
}

TEST_F(KeyinPipe, AMessageOverTheCommandSizeEndsTheSessionWithoutALine) {
  Start("kpLong", {});
  Greet("kpLong", "kpLong");
  // One byte over the limit: 254 characters and the NUL, 255 bytes, are still served in the
  // session test.
  client.PipeWriteText(std::string(255, 'x'));  // 256 bytes with the NUL
  ASSERT_TRUE(AwaitShutdown("exit"));
  EXPECT_EQ(LogMessages().back(), "Waiting for command ...");
}

TEST_F(KeyinPipe, NoClientWithinTheLimit) {
  // The variable holds up to three limits in milliseconds, separated by commas: the wait for a
  // client, for an MDL function, and for data in a read. An empty field leaves that limit as it
  // is, so ",300," changes only the second.
  qm::test::ScopedEnv limit(KEYINPIPE_LIMIT_ENV, "200");
  Dll().init(1, "kpLonely", LogPath().c_str(), 1, nullptr, 0);
  ASSERT_NE(Dll().serverStart(), 0);
  ASSERT_TRUE(AwaitShutdown("exit"));
  // The log names 120 seconds although the limit was 200 ms: the text is fixed and does not follow
  // the variable.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Starting server ...", "Waiting for client connection ...",
                                                     "Timeout (120 seconds) is reached. No client connection"}));
  EXPECT_FALSE(client.IsPipeAvailable("kpLonely", "."));
}

TEST_F(KeyinPipe, EmptyNameEndsAtOnceAndAnEmptyLogPathWritesNothing) {
  Dll().init(1, "", LogPath().c_str(), 0, nullptr, 0);
  Dll().serverStart();
  ASSERT_TRUE(AwaitShutdown("mdl unload keyinpipe"));
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Starting server ...", "Pipe name not defined"}));

  SetUp();
  Start("kpNoLog", {}, 1, "");
  Greet("kpNoLog", "kpNoLog");
  client.PipeWriteText("update all");
  // Closing right after the write does not lose the command: the server still reads it before it
  // finds the pipe ended.
  client.PipeClose();
  ASSERT_TRUE(AwaitShutdown("exit"));
  EXPECT_EQ(Keyins(), (std::vector<std::string>{"update all", "exit"}));
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(KeyinPipe, InitRefusesWhatDoesNotFit) {
  CommandEntry e = Entry("A", 1);
  struct Case {
    std::string name, log;
    bool failAlloc;
    std::string reason;
  } cases[] = {
      {std::string(247, 'n'), "", false, "pipe name longer than 246 characters"},
      {"ok", std::string(128, 'l'), false, "log path longer than 127 characters"},
      {"ok", "", true, "command table could not be allocated"},
  };
  // Each case breaks one rule and keeps the others, so the reason on stderr shows which check
  // refused it: 247 characters against 246 for the name, 128 against 127 for the log path.
  for (const auto& c : cases) {
    g_host.failCalloc = c.failAlloc;
    ::testing::internal::CaptureStderr();
    // A table with one entry is passed because without one Init returns null even when it
    // succeeds.
    EXPECT_EQ(Dll().init(1, c.name.c_str(), c.log.c_str(), 1, &e, 1), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.reason), std::string::npos) << c.reason;
  }
  g_host.failCalloc = false;
  // Both lengths exactly at their limits are accepted.
  EXPECT_NE(Dll().init(1, std::string(246, 'n').c_str(), std::string(127, 'l').c_str(), 1, &e, 1), nullptr);
  // The library stays loaded for later tests, so it is given an empty name and no table in place
  // of the long ones.
  Dll().init(1, "", "", 0, nullptr, 0);
}

TEST_F(KeyinPipe, AnMdlFunctionRunsOnceWhenItsTimerIsLate) {
  qm::test::ScopedEnv limit(KEYINPIPE_LIMIT_ENV, ",300,");
  g_host.functions[5] = [] { Dll().pipeWrite("once", 4); };
  Start("kpLate", {Entry("Late", 5)});
  Greet("kpLate", "kpLate");
  // Has to come before the command is sent, or a wait that pumps could run the timer in time.
  qm::SetPumpHandler({});  // the host is busy: its timers do not run
  client.PipeWriteText("late");
  auto until = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    {
      std::lock_guard lock(g_host.m);
      // SetUp set the count to 0. The first arming is for the command, the second comes when 300
      // ms have passed without the function starting.
      if (g_host.armed == 2) break;  // armed again after the first limit
    }
    ASSERT_LT(Clock::now(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Both callbacks are run, but the second finds the function already started and does not call it
  // again.
  RunTimers();  // both timers come due; the function runs once
  EXPECT_EQ(client.PipeReadText(0), "once");
  qm::SetPumpHandler(RunTimers);
  client.PipeClose();
  ASSERT_TRUE(AwaitShutdown("exit"));
  {
    std::lock_guard lock(g_host.m);
    EXPECT_EQ(g_host.calls[5], 1);
  }
  auto log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Timeout (60 seconds) is reached. Restart MDL function"), log.end());
}

TEST_F(KeyinPipe, AnMdlFunctionThatTakesTooLongIsNotRunAgainAndTheLoopGoesOn) {
  qm::test::ScopedEnv limit(KEYINPIPE_LIMIT_ENV, ",200,");
  std::atomic<bool> release{false};
  // Runs on the main thread, inside RunTimers, and blocks it. The captured flag is a local of the
  // test, which does not return before the function has.
  g_host.functions[6] = [&] {
    // Holds the host's thread until the server has given up on it.
    auto until = Clock::now() + std::chrono::seconds(30);
    while (!release && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Dll().pipeWrite("late", 4);
  };
  Start("kpSlow", {Entry("Slow", 6)});
  Greet("kpSlow", "kpSlow");
  client.PipeWriteText("slow");
  // Another thread has to watch the log, because the main thread is held inside the function until
  // release is set.
  std::thread watcher([&] {
    auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      if (LogHas("MDL function failed")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Also set when the log line never came, so the test then fails on its checks and does not
    // hang.
    release = true;
  });
  auto until = Clock::now() + std::chrono::seconds(30);
  // RunTimers returns only after the function has finished, so by the time a call is seen here the
  // server has already given up on it.
  for (bool called = false; !called && Clock::now() < until;) {
    RunTimers();
    std::lock_guard lock(g_host.m);
    called = !g_host.calls.empty();
  }
  watcher.join();
  // The reply written after the server gave up still reaches the client.
  EXPECT_EQ(client.PipeReadText(0), "late");
  client.PipeWriteText("after");  // the loop goes on
  client.PipeClose();
  ASSERT_TRUE(AwaitShutdown("exit"));
  std::lock_guard lock(g_host.m);
  EXPECT_EQ(g_host.calls[6], 1);
  EXPECT_EQ(g_host.armed, 1);  // started, so never armed again
  EXPECT_EQ(g_host.keyins, (std::vector<std::string>{"after", "exit"}));
}

TEST_F(KeyinPipe, OperatingSystemWrappers) {
  EXPECT_EQ(Dll().initialize(), 0);
  EXPECT_EQ(Dll().setEvent(), 0);
  // The value holds a "=" of its own, so the entry must come back whole and not cut at the second
  // one.
  qm::test::ScopedEnv v("KEYINPIPE_PROBE", "v=1");
  char* block = Dll().getEnv();
  ASSERT_NE(block, nullptr);
  bool found = false;
  const char* p = block;
  // The block is a row of NUL-terminated strings closed by an empty one: p steps over each string
  // and its NUL, and stops where a string starts with NUL.
  for (; *p; p += std::strlen(p) + 1) found = found || std::string(p) == "KEYINPIPE_PROBE=v=1";
  EXPECT_TRUE(found);
  EXPECT_EQ(*p, '\0');
  EXPECT_NE(Dll().freeEnv(block), 0);
  char other[2] = {};
  // A pointer that did not come from the library is refused with 0.
  EXPECT_EQ(Dll().freeEnv(other), 0);
}

TEST_F(KeyinPipe, APipeNameInUseEndsTheServerAndReadsWithoutDataFail) {
  qm::CPipe other;
  // This pipe takes the name first, so the server fails to create its own and ends without waiting
  // for a client.
  other.PipeCreate("kpTaken");
  Dll().init(1, "kpTaken", LogPath().c_str(), 1, nullptr, 0);
  Dll().serverStart();
  ASSERT_TRUE(AwaitShutdown("exit"));
  EXPECT_EQ(LogMessages().back(), "Creating new named pipe failed (error 231)");
  other.PipeClose();

  SetUp();
  qm::test::ScopedEnv limit(KEYINPIPE_LIMIT_ENV, ",,1000");
  g_host.functions[4] = [] {
    char buf[8];
    // The items of a braced list are evaluated from left to right, so the error is read after the
    // pipeRead that sets it.
    int32_t result[2] = {Dll().pipeRead(buf, 0), Dll().lastError()};
    // Two 32-bit values make the 8 bytes that the client reads below.
    Dll().pipeWrite(result, sizeof result);
  };
  Start("kpNoData", {Entry("Ask", 4)});
  Greet("kpNoData", "kpNoData");
  client.PipeWriteText("ask");
  std::vector<uint8_t> reply = client.PipeRead(8);
  ASSERT_EQ(reply.size(), 8u);
  int32_t result[2];
  std::memcpy(result, reply.data(), sizeof result);
  EXPECT_EQ(result[0], -1);
  EXPECT_NE(result[1], 0);
  client.PipeClose();
  ASSERT_TRUE(AwaitShutdown("exit"));
}

// An MDL function's read waits on the socket: a wait of 600 ms for data that never comes costs no
// processor time.
TEST_F(KeyinPipe, AReadWaitingForDataCostsNoProcessorTime) {
  qm::test::ScopedEnv limit(KEYINPIPE_LIMIT_ENV, ",,600");
  g_host.functions[4] = [] {
    char buf[8];
    int32_t result = Dll().pipeRead(buf, 0);
    Dll().pipeWrite(&result, sizeof result);
  };
  Start("kpIdle", {Entry("Ask", 4)});
  Greet("kpIdle", "kpIdle");
  // Processor time of the whole process, so the server's thread counts as well as this one. For
  // example, 1 s and 500,000,000 ns give 1500 ms.
  auto cpuMs = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  const double before = cpuMs();
  // Taken before the command is sent, so the measured span covers the function's whole wait.
  const auto start = Clock::now();
  client.PipeWriteText("ask");
  std::vector<uint8_t> reply = client.PipeRead(4);
  const double spent = cpuMs() - before;
  ASSERT_EQ(reply.size(), 4u);
  int32_t result = 0;
  std::memcpy(&result, reply.data(), sizeof result);
  EXPECT_EQ(result, -1);
  // Proves that the read did wait and did not fail at once; 500 leaves some room under the limit
  // of 600 ms.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
  // A loop that polled without sleeping would use about as much processor time as the wait lasts,
  // some 600 ms, and go well over this bound.
  EXPECT_LT(spent, 200) << "processor time of a 600 ms wait";
  client.PipeClose();
  ASSERT_TRUE(AwaitShutdown("exit"));
}
