#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Automation objects: one object factory and one channel for every automation class of the system.
//
// A class is served by another program or made in the caller's process, by its registration in the
// site's registry under HKEY_LOCAL_MACHINE "Software\Classes\<ProgID>":
// - "InprocServer32" (default value: the implementing library): made in this process by the
//   factory that the library put into the in-process table (`ProvideInprocClass`, called from
//   main() at start as forms are registered). Such objects can hand out further objects.
// - "LocalServer32" (default value: the serving program's command line): a program serving the class
//   publishes a server record in <site>/run/automation and answers calls on a named pipe of the
//   site (same-user peers only, as every pipe). `CreateObject` connects to the newest live server;
//   it never starts a program.
// A call carries the member name and its arguments and returns one value, or an error number and
// description raised as qm::Error (source = the ProgID).
namespace qm::automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// Empty, Boolean, Long, Double, String.
using Scalar = std::variant<std::monostate, bool, int32_t, double, std::string>;
// A record or a string array crosses the channel as one list of scalars.
struct List {
  std::vector<Scalar> items;
  bool operator==(const List&) const = default;
};
// The scalars, an object (in-process only: no object crosses the channel) and a list.
using Value = std::variant<std::monostate, bool, int32_t, double, std::string, ObjectPtr, List>;
using Args = std::vector<Value>;
// Arguments by name ("After:=sheet"), after the positional ones.
struct NamedArg {
  std::string name;
  Value value;
};
using NamedArgs = std::vector<NamedArg>;

inline constexpr int32_t kErrCannotCreateObject = 429;  // no such class or no live server
inline constexpr int32_t kErrNoMember = 438;            // the object has no such member
inline constexpr int32_t kErrServerGone = 462;          // the server ended
inline constexpr int32_t kErrInvalidCall = 5;           // invalid procedure call or argument
inline constexpr int32_t kErrTypeMismatch = 13;
inline constexpr int32_t kErrObjectRequired = 424;
inline constexpr int32_t kErrNoNamedArgs = 446;  // the object takes no named arguments
inline constexpr int32_t kErrNamedArgNotFound = 448;

// The longest request or reply that crosses the channel.
inline constexpr uint32_t kMaxMessageBytes = 65536;
// How long a call waits while another client is being served.
inline constexpr uint32_t kBusyWaitMs = 30000;
extern uint32_t gBusyWaitMs;
// How long a server waits for a client to take its reply.
inline constexpr uint32_t kReplyTakenWaitMs = 10000;
// How long a server keeps a client's connection open for its next call; a client keeps its
// connection between calls and opens a new one when the server has let it go.
inline constexpr uint32_t kKeepConnectionMs = 20;
extern uint32_t gKeepConnectionMs;

// Registers the class for the serving program (replaces an earlier registration).
void RegisterClass(const std::string& progId, const std::string& serverCommandLine);
// The registered command line, "" when the class is not registered.
std::string RegisteredServer(const std::string& progId);

// The implementation of an in-process object.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  // A method call or a property read; raises qm::Error (kErrNoMember for an unknown member).
  virtual Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) = 0;
  // A property write of `value` (args index the property); by default no property can be written.
  virtual void Put(const std::string& member, const Args& args, const Value& value);
};

// An automation object: served by another program, or made in this process. Member names compare
// without case, as late binding finds them.
class Object {
 public:
  // Served by another program; calls block until the server has answered.
  Object(std::string progId, std::string pipeName, int32_t serverPid);
  // Made in this process.
  Object(std::string progId, std::shared_ptr<Dispatch> impl);

  // A method call or property read.
  Value Call(const std::string& member, const Args& args = {}, const NamedArgs& named = {});
  // A method call with every argument by reference: the new values come back into args (served
  // objects only; an in-process object's methods are reached through its interface).
  Value CallByRef(const std::string& member, Args& args);
  // The same where the result must be an object (424 "Object required" otherwise).
  ObjectPtr Get(const std::string& member, const Args& args = {});
  // A property write. Served objects take method calls only (438).
  void Put(const std::string& member, const Value& value, const Args& args = {});

  const std::string& ProgId() const { return progId_; }
  int32_t ServerPid() const { return serverPid_; }
  // The implementation of an in-process object; nullptr for a served one.
  const std::shared_ptr<Dispatch>& Impl() const { return impl_; }

 private:
  Value CallServer(const std::string& member, const Args& args, Args* byRef = nullptr);
  std::string progId_, pipeName_;
  int32_t serverPid_;
  std::shared_ptr<Dispatch> impl_;
};

// Makes a new object of an in-process class; nullptr when it yields none.
using ClassFactory = std::function<ObjectPtr()>;

// The in-process table: puts the class's factory in (replacing one before); an empty factory takes
// it out. A test makes creations yield no object by providing a factory that returns nullptr.
void ProvideInprocClass(const std::string& progId, ClassFactory factory);
// Registers the class as in-process in the site's registry, implemented by `library`.
void RegisterInprocServer(const std::string& progId, const std::string& library);
// The registered library of an in-process class, "" when it is not registered so.
std::string RegisteredInprocServer(const std::string& progId);

// A new object of an in-process class that is registered and provided, else the object of the
// newest live server of the class. Raises 429 ("ActiveX component can't create object") when the
// class is not registered, its creation yields no object or no server of it runs.
ObjectPtr CreateObject(const std::string& progId);
// The same with every failure ignored: nullptr when there is no object.
ObjectPtr TryCreateObject(const std::string& progId);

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
  void ServeConnection(const std::function<bool()>& keepRunning);
  bool Answer(const std::string& request, int32_t event);
  std::string progId_;
  RefHandler handler_;
  std::string pipeName_;
  std::string recordFile_;
  int32_t handle_ = -1;
};

// Texts of the values for journals and messages ("" for Empty and objects).
std::string ValueText(const Value& v);

// Values as the runtime converts them; 13 "Type mismatch" when they cannot be.
double ToDouble(const Value& v);
int32_t ToLong(const Value& v);  // rounded half to even; 6 "Overflow" out of range
bool ToBool(const Value& v);
// The object in a value; 424 "Object required" when there is none.
ObjectPtr ToObject(const Value& v);

}  // namespace qm::automation
