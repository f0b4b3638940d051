// The object factory and the automation channel, with servers on threads of the test program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/fs/Site.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm::automation {
namespace {

// Tests creating automation objects by class name and calling them, both over a pipe and inside
// the caller's process. For the pipe, ThreadServer publishes a server and runs its loop on a
// thread, so calls cross the real channel although both ends share one process; the class must be
// registered before CreateObject() can find it. For the in-process way, a factory is handed to
// ProvideInprocClass(), mostly wrapping a Counter in an Object, and the class is registered
// separately. The provided factory outlasts the object it made, so the tests take it back with
// nullptr.
constexpr const char* kClass = "Quellmark.TestObject";

// A server on its own thread; "Stop" ends its loop.
class ThreadServer {
 public:
  explicit ThreadServer(Handler handler)
      : server_(kClass, [this, handler](const std::string& member, const Args& args) -> Value {
          // Caught before the test's own handler, so every handler can be stopped the same way.
          // The flag is set on the server's thread and read by the loop condition, hence atomic.
          if (member == "Stop") {
            stop_ = true;
            return Value();
          }
          return handler(member, args);
        }) {
    // Published before the thread starts, so a CreateObject() right after the constructor already
    // finds the server.
    server_.Publish();
    // Started in the constructor's body, when all members exist. The handler uses stop_, which is
    // declared after server_ and is initialised later.
    thread_ = std::thread([this] { server_.Run([this] { return !stop_.load(); }); });
  }
  ~ThreadServer() { Stop(); }
  void Stop() {
    // After the first stop the thread is no longer joinable, so a test may call Stop() itself and
    // the destructor then does nothing.
    if (!thread_.joinable()) return;
    if (!stop_) {
      // Goes by pipe name to reach this very server; by class name a newer server of the class
      // could answer. Errors are swallowed because this also runs from the destructor, where an
      // exception would end the program.
      try {
        Object(kClass, server_.PipeName(), 0).Call("Stop");
      } catch (...) {}
    }
    // The thread uses the members of this object, so it has to end before they are withdrawn or
    // destroyed.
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
  // The source given here differs from the class on purpose: the caller must see the class name
  // instead.
  if (member == "Fail") throw Error(1004, "server", "Application-defined or object-defined error");
  throw Error(kErrNoMember, kClass, "Object doesn't support this property or method");
}

TEST(Automation, UnregisteredOrServerlessClassesGive429) {
  Error e = test::Failure([] { CreateObject(kClass); });
  EXPECT_EQ(e.Number(), kErrCannotCreateObject);
  EXPECT_EQ(e.Description(), "ActiveX component can't create object");
  RegisterClass(kClass, "C:\\Programs\\server.exe /Automation");
  EXPECT_EQ(RegisteredServer(kClass), "C:\\Programs\\server.exe /Automation");
  // Registered by now, but no server of the class is running, which gives the same number as an
  // unknown class.
  EXPECT_EQ(test::Failure([] { CreateObject(kClass); }).Number(), kErrCannotCreateObject);
  // A name that is no class name never reaches the registry.
  EXPECT_THROW(RegisterClass("bad\\name", "x"), Error);
  // Asking for a malformed name answers with an empty text, where registering one throws.
  EXPECT_EQ(RegisteredServer("..\\x"), "");
}

TEST(Automation, CallsCarryMembersArgumentsValuesAndErrors) {
  RegisterClass(kClass, "server");
  ThreadServer server(Echo);
  auto o = CreateObject(kClass);
  // The server is a thread of this program, so its process is the caller's own.
  EXPECT_EQ(o->ServerPid(), ::getpid());
  // Covers the empty value, both booleans, a negative number, a fraction, and text with a
  // non-ASCII letter, quotes and a line break. The 60000 characters still fit into a request; the
  // 70000 tried further down do not.
  const std::vector<Value> values{Value(),
                                  Value(true),
                                  Value(false),
                                  Value(int32_t{-7}),
                                  Value(2.5),
                                  Value(std::string("käse \"quoted\"\n")),
                                  Value(std::string(60000, 'x'))};
  for (const Value& v : values) EXPECT_EQ(o->Call("Echo", {v}), v);
  // An empty value still takes up its place, so three arguments are counted.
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
  // This thread sends 0 to 19 and the loop below 0 to -19, so a reply handed to the wrong object
  // shows up from 1 on.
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
  // _exit() leaves without running the exit handlers and destructors copied from the test program.
  // Once waited for, the child leaves a real process number that no longer has a process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The sequence number is close to the signed 64-bit maximum of about 9.22e18. Judged by that
  // number alone, this record would beat both servers started below.
  test::WriteFile(site::RunDir() / "automation" / "dead.srv", "progid=" + std::string(kClass) +
                                                                  "\npipe=qmauto.dead\npid=" + std::to_string(child) +
                                                                  "\nseq=9000000000000000000\n");
  ThreadServer first([](const std::string&, const Args&) { return Value(std::string("first")); });
  ThreadServer second([](const std::string&, const Args&) { return Value(std::string("second")); });
  auto o = CreateObject(kClass);
  EXPECT_EQ(o->Call("Who"), Value(std::string("second")));
  second.Stop();
  // The object stays bound to the server it was made with and does not move over to the first one.
  // A new creation does find the first.
  EXPECT_EQ(test::Failure([&] { o->Call("Who"); }).Number(), kErrServerGone);
  EXPECT_EQ(CreateObject(kClass)->Call("Who"), Value(std::string("first")));
  first.Stop();
  EXPECT_EQ(test::Failure([] { CreateObject(kClass); }).Number(), kErrCannotCreateObject);
}

// An in-process object: counts its instances, echoes, raises, hands out a child object.
class Counter : public Dispatch {
 public:
  // The id tells instances apart: the factory in the test numbers them as it makes them.
  explicit Counter(int id) : id_(id) {}
  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    if (member == "Id") return id_;
    if (member == "Echo") return args.empty() ? Value() : args[0];
    if (member == "Named") return named.empty() ? Value() : Value(named[0].name + "=" + ValueText(named[0].value));
    // Ten times its own id, so the child of object 1 answers 10 and cannot be mistaken for its
    // parent.
    if (member == "Child") return std::make_shared<Object>("Quellmark.Inproc", std::make_shared<Counter>(id_ * 10));
    if (member == "Value") return value_;
    // The source is a dummy; the Object around this one replaces it with the class name.
    if (member == "Fail") throw Error(1004, "anywhere", "Application-defined or object-defined error");
    // Not an automation error, to see that a plain C++ exception reaches the caller as
    // kErrInvalidCall.
    if (member == "Throw") throw std::runtime_error("broken");
    throw Error(kErrNoMember, "", "Object doesn't support this property or method");
  }
  void Put(const std::string& member, const Args& args, const Value& value) override {
    // The base class is relied on to throw for other members, as the put to "Id" below shows, so
    // the assignment is reached for "Value".
    if (member != "Value") Dispatch::Put(member, args, value);
    value_ = value;
  }

 private:
  int id_;
  Value value_;
};

constexpr const char* kInproc = "Quellmark.Inproc";

TEST(AutomationInproc, ARegisteredAndProvidedClassIsMadeInTheCallersProcessAnewEachTime) {
  int made = 0;
  // The factory keeps a reference to made, a local of this test, and counts up before each object,
  // so the first gets id 1.
  ProvideInprocClass(kInproc, [&made] { return std::make_shared<Object>(kInproc, std::make_shared<Counter>(++made)); });
  // Provided but not registered in the site: no object.
  EXPECT_EQ(test::Failure([] { CreateObject(kInproc); }).Number(), kErrCannotCreateObject);
  // The registration is checked before the factory is run.
  EXPECT_EQ(made, 0);
  RegisterInprocServer(kInproc, "qm_automation");
  EXPECT_EQ(RegisteredInprocServer(kInproc), "qm_automation");
  EXPECT_EQ(RegisteredServer(kInproc), "");
  // The two are made in the order written, so a gets 1 and b gets 2. The second name differs in
  // case and still finds the class.
  auto a = CreateObject(kInproc), b = CreateObject("quellmark.INPROC");
  EXPECT_EQ(a->Call("Id"), Value(1));
  EXPECT_EQ(b->Call("Id"), Value(2));
  EXPECT_EQ(a->ServerPid(), ::getpid());
  // An in-process object exposes its implementation; for a served one Impl() is null.
  EXPECT_NE(a->Impl(), nullptr);
  // Values, objects and named arguments stay in the process; puts reach the property.
  EXPECT_EQ(a->Get("Child")->Call("Id"), Value(10));
  EXPECT_EQ(a->Call("Echo", {Value(b)}), Value(b));
  EXPECT_EQ(a->Call("Named", {}, {{"After", Value(3)}}), Value(std::string("After=3")));
  a->Put("Value", std::string("x"));
  EXPECT_EQ(a->Call("Value"), Value(std::string("x")));
  // Errors carry the class as their source.
  Error e = test::Failure([&] { a->Call("Fail"); });
  EXPECT_EQ(e.Number(), 1004);
  EXPECT_EQ(e.Source(), kInproc);
  EXPECT_EQ(test::Failure([&] { a->Call("Throw"); }).Number(), kErrInvalidCall);
  EXPECT_EQ(test::Failure([&] { a->Put("Id", 1); }).Number(), kErrNoMember);
  // Get() wants an object as the answer, and "Id" gives a number.
  EXPECT_EQ(test::Failure([&] { a->Get("Id"); }).Number(), kErrObjectRequired);
  // Must be taken back before made goes out of scope, or a later creation would count in a dead
  // variable.
  ProvideInprocClass(kInproc, nullptr);
}

TEST(AutomationInproc, TheSeamMakesACreationYieldNoObject) {
  RegisterInprocServer(kInproc, "qm_automation");
  // A factory that returns null counts as a failed creation: CreateObject() throws,
  // TryCreateObject() returns null.
  ProvideInprocClass(kInproc, [] { return ObjectPtr(); });
  EXPECT_EQ(test::Failure([] { CreateObject(kInproc); }).Number(), kErrCannotCreateObject);
  EXPECT_EQ(TryCreateObject(kInproc), nullptr);
  EXPECT_EQ(TryCreateObject("Not.Registered"), nullptr);
  // Registered in-process but not provided by this program: a server of the class is used.
  ProvideInprocClass(kInproc, nullptr);
  EXPECT_EQ(TryCreateObject(kInproc), nullptr);
  RegisterClass(kInproc, "server");
  Server server(kInproc, [](const std::string&, const Args&) { return Value(std::string("served")); });
  server.Publish();
  std::thread t([&] {
    // The condition is true when calls is 0 and false when it is 1, so the loop goes round once
    // and the thread ends without a "Stop".
    int calls = 0;
    server.Run([&] { return calls++ < 1; });
  });
  auto o = CreateObject(kInproc);
  EXPECT_EQ(o->Impl(), nullptr);
  EXPECT_EQ(o->Call("Who"), Value(std::string("served")));
  t.join();
}

TEST(AutomationInproc, ServedObjectsTakeNoObjectsNamedArgumentsOrPuts) {
  RegisterClass(kClass, "server");
  ThreadServer server([](const std::string& member, const Args&) -> Value {
    // Building the object works on the server's side; it is the reply that cannot carry it. The
    // last call of the test shows that the server goes on afterwards.
    if (member == "Self") return std::make_shared<Object>(kInproc, std::make_shared<Counter>(1));
    return Value(std::string("ok"));
  });
  auto o = CreateObject(kClass);
  auto local = std::make_shared<Object>(kInproc, std::make_shared<Counter>(1));
  // Three refusals with three different numbers: an object as argument, a named argument and a
  // property put.
  EXPECT_EQ(test::Failure([&] { o->Call("Echo", {Value(local)}); }).Number(), kErrInvalidCall);
  EXPECT_EQ(test::Failure([&] { o->Call("Echo", {}, {{"After", Value(1)}}); }).Number(), kErrNoNamedArgs);
  EXPECT_EQ(test::Failure([&] { o->Put("Visible", false); }).Number(), kErrNoMember);
  // An object answer cannot leave the server's process.
  EXPECT_EQ(test::Failure([&] { o->Call("Self"); }).Number(), kErrInvalidCall);
  EXPECT_EQ(o->Call("Other"), Value(std::string("ok")));
}

TEST(AutomationInproc, ValuesConvertAsTheRuntimeConvertsThem) {
  // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  EXPECT_EQ(ToLong(Value(2.5)), 2);
  EXPECT_EQ(ToLong(Value(3.5)), 4);
  EXPECT_EQ(ToLong(Value(std::string(" 12 "))), 12);
  // True is -1 as a number, as in Visual Basic, and the empty value is 0.
  EXPECT_EQ(ToDouble(Value(true)), -1);
  EXPECT_EQ(ToDouble(Value()), 0);
  EXPECT_TRUE(ToBool(Value(std::string("true"))));
  EXPECT_FALSE(ToBool(Value(0)));
  EXPECT_EQ(test::Failure([] { ToDouble(Value(std::string("x"))); }).Number(), kErrTypeMismatch);
  EXPECT_EQ(test::Failure([] { ToObject(Value(1)); }).Number(), kErrObjectRequired);
}

}  // namespace
}  // namespace qm::automation
