#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Automation objects of other programs: one object factory and one channel for every automation
// class of the system.
//
// A class is registered in the site's registry: HKEY_LOCAL_MACHINE "Software\Classes\<ProgID>",
// sub-key "LocalServer32", default value = the command line of the program that serves it.
// A program serving a class publishes a server record in <site>/run/automation and answers calls
// on a named pipe of the site (same-user peers only, as every pipe). `CreateObject` connects to the
// newest live server of a registered class; it never starts a program.
//
// A call carries the member name and its arguments and returns one value, or an error number and
// description that the client raises as qm::Error (source = the ProgID).
namespace qm::automation {

// Empty, Boolean, Long, Double, String.
using Scalar = std::variant<std::monostate, bool, int32_t, double, std::string>;
// A record or a string array crosses the channel as one list of scalars.
struct List {
  std::vector<Scalar> items;
  bool operator==(const List&) const = default;
};
using Value = std::variant<std::monostate, bool, int32_t, double, std::string, List>;
using Args = std::vector<Value>;

inline constexpr int32_t kErrCannotCreateObject = 429;  // no such class or no live server
inline constexpr int32_t kErrNoMember = 438;            // the object has no such member
inline constexpr int32_t kErrServerGone = 462;          // the server ended

// The longest request or reply that crosses the channel.
inline constexpr uint32_t kMaxMessageBytes = 65536;
// How long a call waits while another client is being served.
inline constexpr uint32_t kBusyWaitMs = 30000;
extern uint32_t gBusyWaitMs;
// How long a server waits for a client to take its reply.
inline constexpr uint32_t kReplyTakenWaitMs = 10000;

// Registers the class for the serving program (replaces an earlier registration).
void RegisterClass(const std::string& progId, const std::string& serverCommandLine);
// The registered command line, "" when the class is not registered.
std::string RegisteredServer(const std::string& progId);

// An object served by another program. Calls block until the server has answered.
class Object {
 public:
  Object(std::string progId, std::string pipeName, int32_t serverPid);
  Value Call(const std::string& member, const Args& args = {});
  // The same with every argument by reference: the server's new values come back into args.
  Value CallByRef(const std::string& member, Args& args);
  const std::string& ProgId() const { return progId_; }
  int32_t ServerPid() const { return serverPid_; }

 private:
  Value Exchange(const std::string& member, const Args& args, Args* byRef);
  std::string progId_, pipeName_;
  int32_t serverPid_;
};

// The object of the newest live server of the class. Raises 429 ("ActiveX component can't create
// object") when the class is not registered or no server of it runs.
std::shared_ptr<Object> CreateObject(const std::string& progId);

// Answers one call; raises qm::Error for a failing one (kErrNoMember for an unknown member).
using Handler = std::function<Value(const std::string& member, const Args& args)>;
// The same for classes with by-reference arguments: what the handler writes into args goes back to
// a caller that passed them by reference.
using RefHandler = std::function<Value(const std::string& member, Args& args)>;
struct ByRefHandler {
  RefHandler handler;
};

// The serving side of one class in this process.
class Server {
 public:
  Server(std::string progId, Handler handler);
  Server(std::string progId, ByRefHandler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the pipe and publishes the server record; raises qm::Error when the pipe cannot be made.
  void Publish();
  // Serves calls one after the other until keepRunning (asked after each call) is false.
  void Run(const std::function<bool()>& keepRunning);
  // Removes the record and closes the pipe; clients then get 462 or 429.
  void Withdraw();
  const std::string& PipeName() const { return pipeName_; }

 private:
  bool ServeOne();
  std::string progId_;
  RefHandler handler_;
  std::string pipeName_;
  std::string recordFile_;
  int32_t handle_ = -1;
};

// Texts of the values for journals and messages.
std::string ValueText(const Value& v);

}  // namespace qm::automation
