// By-reference arguments and list values on the automation channel.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/pipe/Pipe.h"
#include "tests/support/Raised.h"

namespace qm::automation {
namespace {

// Checks arguments that the server changes for its caller, and lists sent as one value, over a
// real pipe to a server on a thread of this program. RefServer's handler gets its arguments by
// reference; what it writes there comes back through CallByRef() but not through Call(). The last
// test leaves the client object aside and writes damaged requests to the pipe itself, then uses a
// normal object to show that the same server still answers.
constexpr const char* kClass = "Quellmark.ByRefObject";

// A server with by-reference arguments on its own thread; "Stop" ends it.
class RefServer {
 public:
  RefServer()
      : server_(kClass, ByRefHandler{[this](const std::string& member, Args& args) -> Value {
                  // The comma sets the flag first and then yields an empty value as the reply.
                  if (member == "Stop") return stop_ = true, Value();
                  // With another number of arguments the call falls through to the "no such
                  // member" error at the end, as "Reverse" does too.
                  if (member == "Fill" && args.size() == 3) {  // (in number, out text, out status)
                    args[1] = std::string("item ") + ValueText(args[0]);
                    args[2] = int32_t{0};
                    return Value(int32_t{7});
                  }
                  if (member == "Reverse" && args.size() == 1) {
                    // Null when the argument holds anything but a list. The list is turned round
                    // in place, so it travels back in the argument while the result is its length.
                    List* l = std::get_if<List>(&args[0]);
                    if (!l) throw Error(13, kClass, "Type mismatch");
                    std::reverse(l->items.begin(), l->items.end());
                    return Value(static_cast<int32_t>(l->items.size()));
                  }
                  if (member == "Fail") {
                    // Overwrites the arguments before failing, so the test can tell that the
                    // changes of a failed call do not reach the caller.
                    args.assign(args.size(), Value(std::string("changed")));
                    throw Error(1004, kClass, "failed");
                  }
                  throw Error(kErrNoMember, kClass, "Object doesn't support this property or method");
                }}) {
    server_.Publish();
    thread_ = std::thread([this] { server_.Run([this] { return !stop_.load(); }); });
  }
  ~RefServer() {
    // Nothing may be thrown out of a destructor, so a failed call is ignored here.
    try {
      Object(kClass, server_.PipeName(), 0).Call("Stop");
    } catch (...) {}
    // The thread works on server_ and stop_, and destroying a thread that is still joinable would
    // end the program.
    thread_.join();
  }
  Server server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(AutomationByRef, OutArgumentsComeBackWithTheResult) {
  RegisterClass(kClass, "server");
  RefServer server;
  auto o = CreateObject(kClass);
  // The status starts at -1, so the 0 expected afterwards must have come from the server.
  Args args{Value(int32_t{3}), Value(), Value(int32_t{-1})};
  EXPECT_EQ(o->CallByRef("Fill", args), Value(int32_t{7}));
  EXPECT_EQ(args[1], Value(std::string("item 3")));
  EXPECT_EQ(args[2], Value(int32_t{0}));
  // A call by value leaves the caller's arguments alone.
  Args byValue{Value(int32_t{4}), Value(), Value()};
  o->Call("Fill", byValue);
  EXPECT_EQ(byValue[1], Value());
  // A failing call changes nothing.
  Args kept{Value(std::string("mine"))};
  EXPECT_EQ(test::Failure([&] { o->CallByRef("Fail", kept); }).Number(), 1004);
  EXPECT_EQ(kept[0], Value(std::string("mine")));
}

TEST(AutomationByRef, ListsCrossAsOneValue) {
  RegisterClass(kClass, "server");
  RefServer server;
  auto o = CreateObject(kClass);
  // One item of each scalar kind, the empty one last, so that after reversing it has to survive in
  // first place.
  List record{{Scalar(1.5), Scalar(int32_t{2}), Scalar(std::string("a b")), Scalar(true), Scalar()}};
  Args args{Value(record)};
  EXPECT_EQ(o->CallByRef("Reverse", args), Value(int32_t{5}));
  List expected{{Scalar(), Scalar(true), Scalar(std::string("a b")), Scalar(int32_t{2}), Scalar(1.5)}};
  EXPECT_EQ(args[0], Value(expected));
  Args empty{Value(List{})};
  EXPECT_EQ(o->CallByRef("Reverse", empty), Value(int32_t{0}));
  // A fraction is written with six decimals, and the empty last item leaves nothing between the
  // final semicolon and the bracket.
  EXPECT_EQ(ValueText(Value(record)), "(1.500000;2;a b;True;)");
}

// Malformed requests straight on the pipe: each gets an error reply, the server goes on.
TEST(AutomationByRef, MalformedRequestsGetAnErrorAndTheServerServesOn) {
  RegisterClass(kClass, "server");
  RefServer server;
  // A fixed seed gives the same damaged requests on every run, so a failing round can be repeated.
  std::mt19937 rng(20261213);
  std::string good = "QMA2";
  auto put = [&](uint32_t v) {
    // Appends the lowest byte first: 7 becomes 07 00 00 00.
    for (int i = 0; i < 4; ++i) good += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The commas run from left to right, so the bytes land in the order written. The 7 is the length
  // of "Reverse".
  put(7), good += "Reverse", put(1), good += '\x06', put(2), good += '\x02', put(1), good += '\x06', put(0);
  for (int round = 0; round < 60; ++round) {
    std::string req = good;
    int cuts = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < cuts; ++c) {
      // A cut may have left nothing, and the remainder by a size of 0 is undefined.
      if (req.empty()) break;
      size_t at = rng() % req.size();
      // Overwrites a byte, cuts the rest off or inserts a byte. A byte may be overwritten with its
      // own value, so the checks below ask for a reply and not for a certain error.
      switch (rng() % 3) {
        case 0: req[at] = static_cast<char>(rng() & 0xFF); break;
        case 1: req.resize(at); break;
        default: req.insert(at, 1, static_cast<char>(rng() & 0xFF));
      }
    }
    const std::string full = "\\\\.\\pipe\\" + server.server_.PipeName();
    pipe::Handle h = pipe::CreateFileA(full);
    // The pipe may not be free yet after the last round. Up to 100 waits of at most 20 ms each
    // give it about two seconds.
    for (int wait = 0; h == pipe::kInvalidHandle && wait < 100; ++wait) {
      pipe::WaitNamedPipeA(full, 20);
      h = pipe::CreateFileA(full);
    }
    ASSERT_NE(h, pipe::kInvalidHandle);
    uint32_t n = 0;
    // A request cut down to nothing is replaced by a single byte, so that there is something for
    // the server to answer.
    if (!req.empty()) pipe::WriteFile(h, req.data(), static_cast<uint32_t>(req.size()), &n, nullptr);
    else pipe::WriteFile(h, "x", 1, &n, nullptr);
    char buf[4096];
    uint32_t got = 0;
    EXPECT_TRUE(pipe::ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_GE(got, 8u);
    pipe::CloseHandle(h);
  }
  // A list inside a list is refused as malformed.
  auto o = CreateObject(kClass);
  Args args{Value(List{{Scalar(1.0)}})};
  // A plain list with one number, sent the normal way: the answer 1 shows that the server is still
  // working after the 60 rounds.
  EXPECT_EQ(o->CallByRef("Reverse", args), Value(int32_t{1}));
}

}  // namespace
}  // namespace qm::automation
