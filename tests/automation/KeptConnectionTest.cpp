// Connections of the automation channel kept between calls: a server serves many calls on one,
// lets an idle one go, and clients open a new one whenever theirs has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/pipe/Pipe.h"
#include "tests/support/Raised.h"

namespace qm::automation {
namespace {

constexpr const char* kClass = "Quellmark.KeptObject";

// A server on its own thread that counts the calls it served; "Stop" ends it.
class CountingServer {
 public:
  explicit CountingServer(const std::string& name = "server")
      : server_(kClass, [this, name](const std::string& member, const Args& args) -> Value {
          ++calls_;
          if (member == "Stop") return stop_ = true, Value();
          if (member == "Who") return Value(name);
          return args.empty() ? Value() : args[0];
        }) {
    server_.Publish();
    thread_ = std::thread([this] { server_.Run([this] { return !stop_.load(); }); });
  }
  ~CountingServer() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    for (int tries = 0; tries < 3 && !stop_; ++tries) {
      try {
        Object(kClass, server_.PipeName(), 0).Call("Stop");
      } catch (...) {}
    }
    if (!stop_) server_.Withdraw();  // a failed test: the closed pipe ends the server's wait
    thread_.join();
    server_.Withdraw();
  }
  std::string Pipe() const { return "\\\\.\\pipe\\" + server_.PipeName(); }

  Server server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> calls_{0};
  std::thread thread_;
};

// Sets how long servers keep an idle connection for one test.
class KeepFor {
 public:
  explicit KeepFor(uint32_t ms) : old_(gKeepConnectionMs) { gKeepConnectionMs = ms; }
  ~KeepFor() { gKeepConnectionMs = old_; }

 private:
  uint32_t old_;
};

std::string Request(const std::string& member, int32_t value) {
  std::string r = "QMA1";
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) r += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<uint32_t>(member.size())), r += member, put(1), r += '\x02', put(static_cast<uint32_t>(value));
  return r;
}

pipe::Handle Connect(const std::string& full) {
  pipe::Handle h = pipe::CreateFileA(full);
  for (int wait = 0; h == pipe::kInvalidHandle && wait < 100; ++wait) {
    pipe::WaitNamedPipeA(full, 20);
    h = pipe::CreateFileA(full);
  }
  return h;
}

// The Long a reply carries (reply: length, number, description, value).
int32_t ReplyValue(pipe::Handle h) {
  char buf[256];
  uint32_t got = 0;
  if (!pipe::ReadFile(h, buf, sizeof buf, &got, nullptr) || got != 4 + 4 + 4 + 1 + 4) return -1;
  int32_t v = 0;
  std::memcpy(&v, buf + 13, 4);
  return v;
}

TEST(KeptConnection, AServerServesManyCallsOnOneConnectionAndLetsAnIdleOneGo) {
  KeepFor keep(300);
  CountingServer server;
  pipe::Handle h = Connect(server.Pipe());
  ASSERT_NE(h, pipe::kInvalidHandle);
  for (int32_t i = 1; i <= 3; ++i) {
    const std::string req = Request("Echo", i);
    uint32_t n = 0;
    ASSERT_TRUE(pipe::WriteFile(h, req.data(), static_cast<uint32_t>(req.size()), &n, nullptr));
    EXPECT_EQ(ReplyValue(h), i);
  }
  // While the connection is kept, no other client gets in; once idle long enough, it is let go.
  EXPECT_FALSE(pipe::WaitNamedPipeA(server.Pipe(), 1));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(pipe::WaitNamedPipeA(server.Pipe(), 5000));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  char buf[16];
  uint32_t got = 0;
  EXPECT_FALSE(pipe::ReadFile(h, buf, sizeof buf, &got, nullptr));
  pipe::CloseHandle(h);
  EXPECT_EQ(server.calls_, 3);
}

TEST(KeptConnection, AClientThatClosesOrEndsMidCallFreesTheServerAtOnce) {
  KeepFor keep(20000);
  CountingServer server;
  auto call = [&](pipe::Handle h, int32_t value) {
    const std::string req = Request("Echo", value);
    uint32_t n = 0;
    return pipe::WriteFile(h, req.data(), static_cast<uint32_t>(req.size()), &n, nullptr);
  };
  // Closed after its reply, and closed with its request unanswered; the next client is served at once.
  for (bool readReply : {true, false}) {
    pipe::Handle h = Connect(server.Pipe());
    ASSERT_NE(h, pipe::kInvalidHandle);
    ASSERT_TRUE(call(h, 5));
    if (readReply) EXPECT_EQ(ReplyValue(h), 5);
    pipe::CloseHandle(h);
    const auto t0 = std::chrono::steady_clock::now();
    pipe::Handle next = Connect(server.Pipe());
    ASSERT_NE(next, pipe::kInvalidHandle);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    ASSERT_TRUE(call(next, 6));
    EXPECT_EQ(ReplyValue(next), 6);
    pipe::CloseHandle(next);
  }
}

// With no idle time at all the server lets every connection go after one call: each later call
// finds its kept connection gone, is made again on a new one, and is served exactly once.
TEST(KeptConnection, CallsOnAConnectionTheServerLetGoAreMadeAgainOnce) {
  KeepFor keep(0);
  RegisterClass(kClass, "server");
  CountingServer server;
  auto a = CreateObject(kClass), b = CreateObject(kClass);
  std::thread other([&] {
    for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(b->Call("Echo", {Value(i)}), Value(i));
  });
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(a->Call("Echo", {Value(-i)}), Value(-i));
  other.join();
  EXPECT_EQ(server.calls_, 60);
}

class InProcess : public Dispatch {
 public:
  Value Invoke(const std::string&, const Args&, const NamedArgs&) override { return Value(std::string("in process")); }
};

TEST(KeptConnection, AServerThatEndedBetweenCallsIsLeftAndTheNewOneFound) {
  RegisterClass(kClass, "server");
  auto first = std::make_unique<CountingServer>("first");
  auto old = CreateObject(kClass);
  EXPECT_EQ(old->Call("Who"), Value(std::string("first")));
  first->Stop();
  CountingServer second("second");
  EXPECT_EQ(CreateObject(kClass)->Call("Who"), Value(std::string("second")));
  // The object of the ended server: its kept connection is gone and so is the server.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(test::Failure([&] { old->Call("Who"); }).Number(), kErrServerGone);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // A class registered in process since the last lookup is made in process.
  RegisterInprocServer(kClass, "qm_automation");
  ProvideInprocClass(kClass, [] { return std::make_shared<Object>(kClass, std::make_shared<InProcess>()); });
  EXPECT_EQ(CreateObject(kClass)->Call("Who"), Value(std::string("in process")));
  ProvideInprocClass(kClass, nullptr);
}

}  // namespace
}  // namespace qm::automation
