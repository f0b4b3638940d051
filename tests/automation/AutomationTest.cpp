// The object factory and the automation channel, with servers on threads of the test program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/fs/Site.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm::automation {
namespace {

constexpr const char* kClass = "Quellmark.TestObject";

// A server on its own thread; "Stop" ends its loop.
class ThreadServer {
 public:
  explicit ThreadServer(Handler handler)
      : server_(kClass, [this, handler](const std::string& member, const Args& args) -> Value {
          if (member == "Stop") {
            stop_ = true;
            return Value();
          }
          return handler(member, args);
        }) {
    server_.Publish();
    thread_ = std::thread([this] { server_.Run([this] { return !stop_.load(); }); });
  }
  ~ThreadServer() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    if (!stop_) {
      try {
        Object(kClass, server_.PipeName(), 0).Call("Stop");
      } catch (...) {}
    }
    thread_.join();
    server_.Withdraw();
  }
  Server server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Value Echo(const std::string& member, const Args& args) {
  if (member == "Echo") return args.empty() ? Value() : args[0];
  if (member == "Count") return static_cast<int32_t>(args.size());
  if (member == "Fail") throw Error(1004, "server", "Application-defined or object-defined error");
  throw Error(kErrNoMember, kClass, "Object doesn't support this property or method");
}

TEST(Automation, UnregisteredOrServerlessClassesGive429) {
  Error e = test::Failure([] { CreateObject(kClass); });
  EXPECT_EQ(e.Number(), kErrCannotCreateObject);
  EXPECT_EQ(e.Description(), "ActiveX component can't create object");
  RegisterClass(kClass, "C:\\Programs\\server.exe /Automation");
  EXPECT_EQ(RegisteredServer(kClass), "C:\\Programs\\server.exe /Automation");
  EXPECT_EQ(test::Failure([] { CreateObject(kClass); }).Number(), kErrCannotCreateObject);
  // A name that is no class name never reaches the registry.
  EXPECT_THROW(RegisterClass("bad\\name", "x"), Error);
  EXPECT_EQ(RegisteredServer("..\\x"), "");
}

TEST(Automation, CallsCarryMembersArgumentsValuesAndErrors) {
  RegisterClass(kClass, "server");
  ThreadServer server(Echo);
  auto o = CreateObject(kClass);
  EXPECT_EQ(o->ServerPid(), ::getpid());
  const std::vector<Value> values{Value(),
                                  Value(true),
                                  Value(false),
                                  Value(int32_t{-7}),
                                  Value(2.5),
                                  Value(std::string("käse \"quoted\"\n")),
                                  Value(std::string(60000, 'x'))};
  for (const Value& v : values) EXPECT_EQ(o->Call("Echo", {v}), v);
  EXPECT_EQ(o->Call("Count", {Value(1), Value(std::string("a")), Value()}), Value(int32_t{3}));
  Error e = test::Failure([&] { o->Call("Fail"); });
  EXPECT_EQ(e.Number(), 1004);
  EXPECT_EQ(e.Source(), kClass);
  EXPECT_EQ(e.Description(), "Application-defined or object-defined error");
  EXPECT_EQ(test::Failure([&] { o->Call("Nothing"); }).Number(), kErrNoMember);
  // Too large a request is refused before it is sent.
  EXPECT_EQ(test::Failure([&] { o->Call("Echo", {Value(std::string(70000, 'y'))}); }).Number(), 5);
  // Two objects of one server take turns.
  auto o2 = CreateObject(kClass);
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(o2->Call("Echo", {Value(i)}), Value(int32_t{i}));
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(o->Call("Echo", {Value(-i)}), Value(int32_t{-i}));
  other.join();
}

TEST(Automation, TheNewestLiveServerIsTakenAndAGoneServerGives462) {
  RegisterClass(kClass, "server");
  // A record of an ended process is ignored, however new it claims to be.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  test::WriteFile(site::RunDir() / "automation" / "dead.srv", "progid=" + std::string(kClass) +
                                                                  "\npipe=qmauto.dead\npid=" + std::to_string(child) +
                                                                  "\nseq=9000000000000000000\n");
  ThreadServer first([](const std::string&, const Args&) { return Value(std::string("first")); });
  ThreadServer second([](const std::string&, const Args&) { return Value(std::string("second")); });
  auto o = CreateObject(kClass);
  EXPECT_EQ(o->Call("Who"), Value(std::string("second")));
  second.Stop();
  EXPECT_EQ(test::Failure([&] { o->Call("Who"); }).Number(), kErrServerGone);
  EXPECT_EQ(CreateObject(kClass)->Call("Who"), Value(std::string("first")));
  first.Stop();
  EXPECT_EQ(test::Failure([] { CreateObject(kClass); }).Number(), kErrCannotCreateObject);
}

}  // namespace
}  // namespace qm::automation
