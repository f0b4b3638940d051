/*
 * Lets programs create objects by ProgID and call their members, either inside the process or in a
 * server process over a named pipe. A server publishes a pipe and a record file; CreateObject
 * reads the registrations and records through a cache and returns an Object bound to a factory's
 * product or to a live server's pipe. A remote call is encoded into one request, sent over a
 * pooled or new connection, decoded and run by Server::Answer, and answered with a length-prefixed
 * reply. Both sides use the same encoding functions and Reader, so a change to the format must
 * reach clients and servers together.
 */
#include "platform/automation/Automation.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/fs/Site.h"
#include "platform/pipe/Pipe.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"

namespace qm::automation {

// These two limits are variables, so they can be changed at run time: the first bounds the retries
// in OpenConnection, the second a server's wait for a further request on an open connection.
uint32_t gBusyWaitMs = kBusyWaitMs;
uint32_t gKeepConnectionMs = kKeepConnectionMs;

namespace {

namespace sfs = std::filesystem;

constexpr const char* kMagic = "QMA1";
// A call whose arguments are by reference: the reply carries their new values after the result.
constexpr const char* kMagicByRef = "QMA2";
constexpr uint32_t kPipeDefaultTimeoutMs = 100;
constexpr uint32_t kConnectRetryMs = 20;
// How long a client waits awake for its reply, and a server for the next request, before sleeping.
constexpr int64_t kAwakeWaitUs = 50;

std::string ClassKey(const std::string& progId) { return "Software\\Classes\\" + progId + "\\LocalServer32"; }
std::string InprocKey(const std::string& progId) { return "Software\\Classes\\" + progId + "\\InprocServer32"; }

// A ProgID is a dotted name; anything else never reaches the registry or a file name.
bool IsProgId(const std::string& progId) {
  if (progId.empty() || progId.size() > 39) return false;
  for (char c : progId)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
  return true;
}

Error CannotCreate(const std::string& progId) {
  return Error(kErrCannotCreateObject, progId.empty() ? std::string(kAppTitle) : progId,
               "ActiveX component can't create object");
}

// ---- encoding -------------------------------------------------------------------------------

void PutU32(std::string& out, uint32_t v) {
  // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutText(std::string& out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}
void PutValue(std::string& out, const Value& v);

void PutScalar(std::string& out, const Scalar& s) {
  // The scalar is wrapped in a Value first, so its tag is the index in Value, which Reader::Val
  // expects, and not the index in Scalar.
  std::visit([&](const auto& x) { PutValue(out, Value(x)); }, s);
}

void PutValue(std::string& out, const Value& v) {
  // The tag is the alternative's index in Value, so the order of Value's alternatives is part of
  // the wire format: reordering them breaks Reader::Val and peers built before the change. An
  // empty value is its tag alone.
  out += static_cast<char>(v.index());
  if (auto l = std::get_if<List>(&v)) {
    PutU32(out, static_cast<uint32_t>(l->items.size()));
    for (const Scalar& s : l->items) PutScalar(out, s);
  }
  if (auto b = std::get_if<bool>(&v)) out += static_cast<char>(*b ? 1 : 0);
  if (auto l = std::get_if<int32_t>(&v)) PutU32(out, static_cast<uint32_t>(*l));
  if (auto d = std::get_if<double>(&v)) {
    uint64_t bits;
    std::memcpy(&bits, d, 8);
    PutU32(out, static_cast<uint32_t>(bits));
    PutU32(out, static_cast<uint32_t>(bits >> 32));
  }
  if (auto s = std::get_if<std::string>(&v)) PutText(out, *s);
}

// Decodes what the Put functions wrote. A failed read clears ok, and no later read sets it again,
// so a caller may read several fields and test ok once at the end. It holds a reference, so the
// text must outlive the reader.
struct Reader {
  const std::string& in;
  size_t pos = 0;
  bool ok = true;
  uint32_t U32() {
    // The position never passes the end of the text, so this subtraction can't wrap. Writing it as
    // pos + 4 > size would bring in a sum that has to be checked for overflow in Text, where the
    // length comes from the peer.
    if (in.size() - pos < 4) return ok = false, 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += 4;
    return v;
  }
  std::string Text() {
    uint32_t n = U32();
    if (!ok || in.size() - pos < n) return ok = false, std::string();
    std::string s = in.substr(pos, n);
    pos += n;
    return s;
  }
  Value Val() {
    if (pos >= in.size()) return ok = false, Value();
    int tag = static_cast<unsigned char>(in[pos++]);
    switch (tag) {
      case 0: return Value();
      case 1:
        if (pos >= in.size()) return ok = false, Value();
        return Value(in[pos++] != 0);
      case 2: return Value(static_cast<int32_t>(U32()));
      case 3: {
        // The two declarators are evaluated in order, so the low half is read first, as PutValue
        // wrote it.
        uint64_t lo = U32(), hi = U32();
        uint64_t bits = lo | (hi << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        return Value(d);
      }
      case 4: return Value(Text());
      case 6: {                                  // a list; objects (5) never cross
        if (nested) return ok = false, Value();  // lists hold scalars only
        uint32_t n = U32();
        // Each item takes at least one byte, so a count beyond the rest is malformed.
        if (!ok || n > in.size() - pos) return ok = false, Value();
        List list;
        // Set while the items are read, so that an item that is itself a list is refused instead
        // of recursing; a message can't drive the recursion deeper than one level.
        nested = true;
        for (uint32_t i = 0; ok && i < n; ++i) {
          Value item = Val();
          std::visit(
              [&](auto&& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, List> || std::is_same_v<T, ObjectPtr>) ok = false;
                else list.items.emplace_back(x);
              },
              item);
        }
        nested = false;
        return ok ? Value(std::move(list)) : Value();
      }
      default: return ok = false, Value();
    }
  }
  bool nested = false;
};

// ---- server records -------------------------------------------------------------------------

sfs::path RecordFolder() {
  sfs::path d = site::RunDir() / "automation";
  std::error_code ec;
  // create_directory returns true when it has made the folder, so the mode is set on a new folder
  // and an existing one keeps its own.
  if (sfs::create_directory(d, ec)) ::chmod(d.c_str(), 0700);
  return d;
}

// An ended process not yet reaped serves no more.
bool Alive(int pid) { return process::Exists(pid); }

// One published server, as Server::Publish writes it in key=value lines. The sequence is the
// publishing time in nanoseconds and serves to put newer servers first.
struct Record {
  std::string progId, pipe;
  int pid = 0;
  long long seq = 0;
};

// Lines without '=' and unknown keys are skipped, so a record may gain fields without upsetting
// older readers. A number that can't be parsed refuses the whole record, as does a missing name,
// pipe or process id; a missing sequence stays 0 and sorts last.
bool ReadRecord(const sfs::path& file, Record& r) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "progid") r.progId = value;
      if (key == "pipe") r.pipe = value;
      if (key == "pid") r.pid = std::stoi(value);
      if (key == "seq") r.seq = std::stoll(value);
    } catch (...) {
      return false;
    }
  }
  return !r.progId.empty() && !r.pipe.empty() && r.pid > 0;
}

long long NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Wall-clock time, because the values are compared between records of different processes.
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// ---- pipe helpers ---------------------------------------------------------------------------

// Runs an overlapped operation to its end, waiting at most limitMs; false on failure or time-out.
bool Finish(pipe::Handle h, pipe::Overlapped& ov, bool started, uint32_t limitMs, uint32_t* bytes) {
  // An operation that completed at once skips the wait but still fetches its byte count below.
  // Otherwise the last error tells a pending operation from a failed one, so no other pipe call
  // may come between starting the operation and calling this.
  if (!started) {
    if (pipe::GetLastError() != pipe::kErrorIoPending) return false;
    if (pipe::WaitForSingleObject(ov.hEvent, limitMs) != pipe::kWaitObject0) {
      // The callers' Overlapped and buffers are local or reused, so a timed-out operation must not
      // stay pending on them.
      pipe::CancelIo(h);
      return false;
    }
  }
  return pipe::GetOverlappedResult(h, &ov, bytes, false);
}

}  // namespace

// Gives a readable form, not one to parse back: a double has six decimals, so 1.5 gives
// "1.500000", and a list of 1 and 2 gives "(1;2)". Empty values and objects give an empty text.
std::string ValueText(const Value& v) {
  if (auto b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (auto l = std::get_if<int32_t>(&v)) return std::to_string(*l);
  if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto l = std::get_if<List>(&v)) {
    std::string out = "(";
    for (size_t i = 0; i < l->items.size(); ++i) {
      if (i) out += ";";
      std::visit([&](const auto& x) { out += ValueText(Value(x)); }, l->items[i]);
    }
    return out + ")";
  }
  return "";
}

namespace {
[[noreturn]] void TypeMismatch() { throw Error(kErrTypeMismatch, std::string(kAppTitle), "Type mismatch"); }
}  // namespace

// True counts as -1, and an empty value as 0. A text must be accepted by ParseNumber; other texts,
// lists and objects raise a type mismatch.
double ToDouble(const Value& v) {
  if (auto b = std::get_if<bool>(&v)) return *b ? -1 : 0;
  if (auto l = std::get_if<int32_t>(&v)) return *l;
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto s = std::get_if<std::string>(&v)) {
    if (auto n = ParseNumber(*s)) return *n;
    TypeMismatch();
  }
  if (std::holds_alternative<std::monostate>(v)) return 0;
  TypeMismatch();
}

int32_t ToLong(const Value& v) { return CLng(ToDouble(v)); }

bool ToBool(const Value& v) {
  if (auto b = std::get_if<bool>(&v)) return *b;
  if (auto s = std::get_if<std::string>(&v)) {
    if (EqualsNoCase(TrimSpaces(*s), "True")) return true;
    if (EqualsNoCase(TrimSpaces(*s), "False")) return false;
  }
  return ToDouble(v) != 0;
}

ObjectPtr ToObject(const Value& v) {
  auto* o = std::get_if<ObjectPtr>(&v);
  if (!o || !*o) throw Error(kErrObjectRequired, std::string(kAppTitle), "Object required");
  return *o;
}

namespace {

void WriteDefaultValue(const std::string& progId, const std::string& key, const std::string& text) {
  // The name becomes part of the key path, where a backslash would reach a different key, so it is
  // checked before the registry is touched. The empty value name below addresses the key's default
  // value.
  if (!IsProgId(progId)) throw OwnError("RegisterClass", "Invalid class name '%0%'", {progId});
  if (registry::CreateKey(registry::kLocalMachine, key, "") != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, key, "", registry::SzValue("", text)) != registry::Status::kOk)
    throw OwnError("RegisterClass", "Registering class '%0%' failed", {progId});
}

// An invalid name, a missing key and an empty registration all give "", which the callers take as
// not registered.
std::string ReadDefaultValue(const std::string& progId, const std::string& key) {
  if (!IsProgId(progId)) return "";
  registry::Value v;
  if (registry::QueryValue(registry::kLocalMachine, key, "", "", v) != registry::Status::kOk) return "";
  std::string text = v.data;
  // Registry texts may carry their terminating NUL in the data; it is cut here so that comparisons
  // and empty() work on the text itself.
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

void RegisterClass(const std::string& progId, const std::string& serverCommandLine) {
  WriteDefaultValue(progId, ClassKey(progId), serverCommandLine);
}

std::string RegisteredServer(const std::string& progId) { return ReadDefaultValue(progId, ClassKey(progId)); }

void RegisterInprocServer(const std::string& progId, const std::string& library) {
  WriteDefaultValue(progId, InprocKey(progId), library);
}

std::string RegisteredInprocServer(const std::string& progId) { return ReadDefaultValue(progId, InprocKey(progId)); }

// ---- client ---------------------------------------------------------------------------------

void Dispatch::Put(const std::string&, const Args&, const Value&) {
  // The default for classes without settable properties. The source is left empty because
  // Object::Put throws the error again with its own ProgID.
  throw Error(kErrNoMember, "", "Object doesn't support this property or method");
}

// Leaves impl_ null, which is how the other methods recognise a remote object. No connection is
// made here; the first call opens one.
Object::Object(std::string progId, std::string pipeName, int32_t serverPid)
    : progId_(std::move(progId)), pipeName_(std::move(pipeName)), serverPid_(serverPid) {}

Object::Object(std::string progId, std::shared_ptr<Dispatch> impl)
    : progId_(std::move(progId)), serverPid_(static_cast<int32_t>(::getpid())), impl_(std::move(impl)) {}

// An in-process object takes all arguments as they are, and its exceptions are thrown again with
// this ProgID as their source. A remote call refuses named arguments and objects before anything
// is sent, because the request format has no place for them.
Value Object::Call(const std::string& member, const Args& args, const NamedArgs& named) {
  if (impl_) {
    try {
      return impl_->Invoke(member, args, named);
    } catch (const Error& e) {
      throw Error(e.Number(), progId_, e.Description());
    } catch (const std::exception& e) {
      throw Error(kErrInvalidCall, progId_, e.what());
    }
  }
  if (!named.empty()) throw Error(kErrNoNamedArgs, progId_, "Object doesn't support named arguments");
  for (const Value& a : args)
    if (std::holds_alternative<ObjectPtr>(a))
      throw Error(kErrInvalidCall, progId_, "Invalid procedure call or argument");
  return CallServer(member, args);
}

// Useful for in-process objects: a remote reply can't carry an object, so there the call runs on
// the server and then ends in an error.
ObjectPtr Object::Get(const std::string& member, const Args& args) {
  Value v = Call(member, args);
  auto* o = std::get_if<ObjectPtr>(&v);
  if (!o || !*o) throw Error(kErrObjectRequired, progId_, "Object required");
  return *o;
}

void Object::Put(const std::string& member, const Value& value, const Args& args) {
  if (!impl_) throw Error(kErrNoMember, progId_, "Object doesn't support this property or method");
  try {
    impl_->Put(member, args, value);
  } catch (const Error& e) {
    throw Error(e.Number(), progId_, e.Description());
  } catch (const std::exception& e) {
    throw Error(kErrInvalidCall, progId_, e.what());
  }
}

// For remote objects alone. The arguments are replaced after a complete and successful reply; when
// the call throws, they keep their old values.
Value Object::CallByRef(const std::string& member, Args& args) {
  if (impl_) throw Error(kErrInvalidCall, progId_, "Invalid procedure call or argument");
  for (const Value& a : args)
    if (std::holds_alternative<ObjectPtr>(a))
      throw Error(kErrInvalidCall, progId_, "Invalid procedure call or argument");
  return CallServer(member, args, &args);
}

namespace {

// Connections a client keeps open between calls, at most one per pipe; a call takes it out while
// it runs, so calls of several threads never share one.
std::mutex& PoolLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, pipe::Handle>& Pool() {
  static auto* pool = new std::map<std::string, pipe::Handle>();  // outlives objects that end with the process
  return *pool;
}

pipe::Handle TakeConnection(const std::string& pipeName) {
  std::lock_guard<std::mutex> lock(PoolLock());
  auto it = Pool().find(pipeName);
  if (it == Pool().end()) return pipe::kInvalidHandle;
  pipe::Handle h = it->second;
  // Removing the entry hands the connection to the caller, who must give it back through
  // KeepConnection or close it.
  Pool().erase(it);
  return h;
}

// Takes over the handle. If another thread has already returned a connection to the same pipe,
// this one is closed, as the pool has room for one per pipe.
void KeepConnection(const std::string& pipeName, pipe::Handle h) {
  std::lock_guard<std::mutex> lock(PoolLock());
  auto& pool = Pool();
  if (pool.count(pipeName)) {
    pipe::CloseHandle(h);
    return;
  }
  // A new server: connections to servers that have let them go are closed.
  for (auto it = pool.begin(); it != pool.end();) {
    // Peeking fails once the other end is gone, and reads nothing from a connection that is still
    // good.
    if (pipe::PeekNamedPipe(it->second, nullptr, 0, nullptr, nullptr, nullptr)) {
      ++it;
      continue;
    }
    pipe::CloseHandle(it->second);
    it = pool.erase(it);
  }
  pool[pipeName] = h;
}

// A connection to the server's pipe, waiting while another client is served.
pipe::Handle OpenConnection(const std::string& pipeName, const std::string& progId) {
  const std::string full = "\\\\.\\pipe\\" + pipeName;
  uint32_t start = TickCount();
  for (;;) {
    pipe::Handle h = pipe::CreateFileA(full);
    if (h != pipe::kInvalidHandle) return h;
    // A busy pipe means that the server exists but serves another client, so it is worth retrying
    // until gBusyWaitMs has passed. Any other error, such as a missing pipe, ends the attempt at
    // once.
    if (pipe::GetLastError() != pipe::kErrorPipeBusy || TicksSince(start) >= gBusyWaitMs)
      throw Error(kErrServerGone, progId, "The remote server machine does not exist or is unavailable");
    pipe::WaitNamedPipeA(full, kConnectRetryMs);
  }
}

// Waits awake, up to `limitUs`, for bytes to arrive: when the peer answers within microseconds, this
// saves falling asleep and being woken, which costs far more on a machine whose processors idle.
void AwaitInput(pipe::Handle h, int64_t limitUs) {
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps the limit right if the system time is set. A broken connection ends the
  // loop too, and the read that follows reports it.
  const Clock::time_point end = Clock::now() + std::chrono::microseconds(limitUs);
  uint32_t avail = 0;
  while (pipe::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail == 0 && Clock::now() < end) {}
}

// The outcomes differ in what the caller may do next: after kNoReply on a kept connection the call
// can be repeated, while kBroken means that a reply had begun, so the server has already dealt
// with the request.
enum class Trip { kDone, kNoReply, kBroken, kTooLong };

// Sends the request and reads the whole reply (its length, then its bytes; the client reads in byte
// mode, so pieces are joined). kNoReply: the request was not sent or the connection ended before
// any byte of a reply.
Trip RoundTrip(pipe::Handle h, const std::string& request, std::string& reply) {
  reply.clear();
  uint32_t n = 0;
  if (!pipe::WriteFile(h, request.data(), static_cast<uint32_t>(request.size()), &n, nullptr)) return Trip::kNoReply;
  AwaitInput(h, kAwakeWaitUs);
  // The target is the total length of the reply so far, not the size of the next piece: with 4
  // bytes read and a body of 20, the second call asks for 24 and reads the missing 20.
  auto readUpTo = [&](size_t want) {
    char buf[4096];
    while (reply.size() < want) {
      uint32_t got = 0;
      uint32_t ask = static_cast<uint32_t>(std::min(sizeof buf, want - reply.size()));
      if (!pipe::ReadFile(h, buf, ask, &got, nullptr) || got == 0) return false;
      reply.append(buf, got);
    }
    return true;
  };
  if (!readUpTo(4)) return reply.empty() ? Trip::kNoReply : Trip::kBroken;
  Reader len{reply};
  uint32_t total = len.U32();
  // Checked before the body is read, so a wrong length can't make the client collect data without
  // bound.
  if (total > kMaxMessageBytes) return Trip::kTooLong;
  if (!readUpTo(4 + total)) return Trip::kBroken;
  return Trip::kDone;
}

}  // namespace

// The request is the magic, the member name, the argument count and the arguments. A reply holds,
// after its length, the error number, the description and the result, and for a by-reference call
// the arguments' new values. An error number other than 0 becomes an exception with this object's
// ProgID.
Value Object::CallServer(const std::string& member, const Args& args, Args* byRef) {
  std::string request = byRef ? kMagicByRef : kMagic;
  PutText(request, member);
  PutU32(request, static_cast<uint32_t>(args.size()));
  for (const Value& a : args) PutValue(request, a);
  // The server reads a request into a buffer of this size, so a larger one is refused before it is
  // sent.
  if (request.size() > kMaxMessageBytes) throw Error(5, progId_, "Invalid procedure call or argument");

  // A kept connection the server has let go meanwhile never took the request: the call is made
  // again on a new connection. A server only lets a connection go while it waits for a request.
  std::string reply;
  // Each repeat has used up a pooled connection, so the loop moves on to a new one; a failure on a
  // new connection is final.
  for (;;) {
    pipe::Handle h = TakeConnection(pipeName_);
    const bool kept = h != pipe::kInvalidHandle;
    if (!kept) h = OpenConnection(pipeName_, progId_);
    const Trip trip = RoundTrip(h, request, reply);
    if (trip == Trip::kDone) {
      KeepConnection(pipeName_, h);
      break;
    }
    pipe::CloseHandle(h);
    if (trip == Trip::kNoReply && kept) continue;
    if (trip == Trip::kTooLong) throw Error(kErrServerGone, progId_, "Automation error");
    throw Error(kErrServerGone, progId_, "The remote server machine does not exist or is unavailable");
  }
  // Starts behind the four length bytes, which RoundTrip has already used.
  Reader r{reply, 4};
  int32_t number = static_cast<int32_t>(r.U32());
  std::string description = r.Text();
  Value result = r.Val();
  if (!r.ok) throw Error(kErrServerGone, progId_, "Automation error");
  // Must come before the by-reference part, because an error reply ends after its result and has
  // no argument values.
  if (number != 0) throw Error(number, progId_, description);
  if (byRef) {
    uint32_t n = r.U32();
    Args back;
    for (uint32_t i = 0; r.ok && i < n; ++i) back.push_back(r.Val());
    // The count is compared before the move, so a short or damaged reply can't leave the caller
    // with fewer arguments than it passed.
    if (!r.ok || back.size() != byRef->size()) throw Error(kErrServerGone, progId_, "Automation error");
    *byRef = std::move(back);
  }
  return result;
}

namespace {

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, ClassFactory>& InprocTable() {
  static auto* table = new std::map<std::string, ClassFactory>();  // outlives objects that end with the process
  return *table;
}

}  // namespace

// Names are stored in upper case, as CreateObject looks them up, so their case doesn't matter. A
// later factory replaces an earlier one, and an empty factory removes the class.
void ProvideInprocClass(const std::string& progId, ClassFactory factory) {
  std::lock_guard<std::mutex> lock(TableLock());
  if (factory) InprocTable()[UCase(progId)] = std::move(factory);
  else InprocTable().erase(UCase(progId));
}

namespace {

// What the factory reads about a class: its registrations and the records of its live servers.
struct ClassLookup {
  std::string inproc, server;
  std::vector<Record> records;  // newest first
};

ClassLookup ReadClassLookup(const std::string& progId) {
  ClassLookup l;
  l.inproc = RegisteredInprocServer(progId);
  l.server = RegisteredServer(progId);
  // Without a registered server CreateObject doesn't use the records, so the folder isn't read.
  if (l.server.empty()) return l;
  std::error_code ec;
  for (const auto& e : sfs::directory_iterator(RecordFolder(), ec)) {
    // Also passes over records still being written: "12.1.srv.tmp" has the extension ".tmp".
    if (e.path().extension() != ".srv") continue;
    Record r;
    if (ReadRecord(e.path(), r) && EqualsNoCase(r.progId, progId)) l.records.push_back(r);
  }
  std::sort(l.records.begin(), l.records.end(),
            [](const Record& x, const Record& y) { return x.seq != y.seq ? x.seq > y.seq : x.pid > y.pid; });
  return l;
}

// Lookups are kept while nothing changes in the folders they were read from (the registry store's,
// the server records', the site's own for site.ini): a watch on the folders tells. Without a watch
// every lookup reads them again.
class LookupCache {
 public:
  ClassLookup Get(const std::string& progId) {
    const std::string store = registry::StorePath("").string();
    const std::string records = (site::RunDir() / "automation").string();
    std::lock_guard<std::mutex> lock(mutex_);
    // The watch is armed before the read below. A change made during the read then leaves an event
    // behind, and the next Get discards what was stored. The lock is held throughout, so one
    // thread can't consume the events that another relies on.
    if (!Valid(store, records)) Arm(store, records);
    const std::string key = UCase(progId);
    if (auto it = lookups_.find(key); it != lookups_.end()) return it->second;
    ClassLookup l = ReadClassLookup(progId);
    // Without a watch a stored lookup could grow stale unnoticed, so nothing is stored.
    if (fd_ >= 0) lookups_[key] = l;
    return l;
  }

 private:
  // The descriptor is non-blocking, so the loop empties the queue and stops when no event is left.
  // Events aren't told apart: any change discards all lookups. Different paths do so as well,
  // because the watch is then on the wrong folders.
  bool Valid(const std::string& store, const std::string& records) {
    if (fd_ < 0 || store != store_ || records != records_) return false;
    alignas(inotify_event) char events[4096];
    bool changed = false;
    while (::read(fd_, events, sizeof events) > 0) changed = true;
    return !changed;
  }
  // Watches the folders before anything is read, so that no change after the read goes unseen.
  void Arm(const std::string& store, const std::string& records) {
    lookups_.clear();
    if (fd_ >= 0) ::close(fd_);
    store_ = store, records_ = records;
    // A watch needs an existing folder, and before the first server is published there may be
    // none.
    RecordFolder();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    // All three folders must be watched. If one watch fails, the descriptor is closed and caching
    // is off, since changes in that folder would be missed; the next Get tries again.
    for (const sfs::path& dir : {site::Root(), sfs::path(store).parent_path(), sfs::path(records)}) {
      if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), kChanges | IN_ONLYDIR) < 0) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::string store_, records_;
  std::map<std::string, ClassLookup> lookups_;
};

ClassLookup LookUpClass(const std::string& progId) {
  static auto* cache = new LookupCache();  // outlives objects that end with the process
  return cache->Get(progId);
}

}  // namespace

// An in-process class goes first, but its registration alone isn't enough: this process must also
// have provided a factory. Otherwise the newest live server is used, provided that a server is
// registered too. No server is started here, so without a live one creation fails.
ObjectPtr CreateObject(const std::string& progId) {
  if (!IsProgId(progId)) throw CannotCreate(progId);
  const ClassLookup lookup = LookUpClass(progId);
  if (!lookup.inproc.empty()) {
    ClassFactory factory;
    {
      std::lock_guard<std::mutex> lock(TableLock());
      auto it = InprocTable().find(UCase(progId));
      // The factory is copied under the lock and called after its release, so a factory may itself
      // create or provide classes without a deadlock.
      if (it != InprocTable().end()) factory = it->second;
    }
    if (factory) {
      ObjectPtr o = factory();
      if (!o) throw CannotCreate(progId);
      return o;
    }
  }
  if (lookup.server.empty()) throw CannotCreate(progId);
  for (const Record& r : lookup.records)
    if (Alive(r.pid)) return std::make_shared<Object>(progId, r.pipe, r.pid);
  throw CannotCreate(progId);
}

ObjectPtr TryCreateObject(const std::string& progId) {
  try {
    return CreateObject(progId);
  } catch (...) {
    return nullptr;
  }
}

// ---- server ---------------------------------------------------------------------------------

Server::Server(std::string progId, Handler handler)
    : progId_(std::move(progId)),
      handler_([h = std::move(handler)](const std::string& member, Args& args) { return h(member, args); }) {}

// Both constructors end in the same handler type, so Answer calls them alike. The request's magic,
// not the constructor, decides whether the arguments travel back.
Server::Server(std::string progId, ByRefHandler handler)
    : progId_(std::move(progId)), handler_(std::move(handler.handler)) {}

Server::~Server() { Withdraw(); }

// The pipe is created before the record appears, so a client that finds the record also finds a
// pipe to connect to.
void Server::Publish() {
  if (!IsProgId(progId_)) throw OwnError("Server", "Invalid class name '%0%'", {progId_});
  static std::atomic<int> counter{0};
  // The process id separates processes and the counter separates servers within one: process 4711
  // uses "4711.1", then "4711.2".
  std::string tag = std::to_string(::getpid()) + "." + std::to_string(++counter);
  pipeName_ = "qmauto." + tag;
  // One instance is allowed, so one client is connected at a time; others get the busy error that
  // OpenConnection waits out.
  handle_ = pipe::CreateNamedPipeA("\\\\.\\pipe\\" + pipeName_, pipe::kPipeAccessDuplex | pipe::kFileFlagOverlapped,
                                   pipe::kPipeTypeMessage | pipe::kPipeReadModeMessage | pipe::kPipeWait, 1,
                                   kMaxMessageBytes, kMaxMessageBytes, kPipeDefaultTimeoutMs);
  if (handle_ == pipe::kInvalidHandle)
    throw Error(static_cast<int32_t>(pipe::GetLastError()), progId_, "Creating the automation channel failed");
  sfs::path file = RecordFolder() / (tag + ".srv");
  // The record is written under another name and then renamed, so a reader sees it whole or not at
  // all.
  sfs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "progid=" << progId_ << "\npipe=" << pipeName_ << "\npid=" << ::getpid() << "\nseq=" << NowNs() << "\n";
  }
  std::error_code ec;
  sfs::rename(tmp, file, ec);
  if (ec) throw Error(kErrOwn, progId_, "Publishing the automation server failed");
  // Set after the rename has succeeded, so Withdraw removes a record that was really published.
  recordFile_ = file.string();
}

// The record goes first, so that new clients stop finding the server before its pipe closes. Both
// parts reset what they release, so a second call, such as the destructor's after an explicit one,
// does nothing.
void Server::Withdraw() {
  if (!recordFile_.empty()) {
    std::error_code ec;
    sfs::remove(recordFile_, ec);
    recordFile_.clear();
  }
  if (handle_ != pipe::kInvalidHandle) {
    pipe::CloseHandle(handle_);
    handle_ = pipe::kInvalidHandle;
  }
}

void Server::Run(const std::function<bool()>& keepRunning) {
  while (handle_ != pipe::kInvalidHandle && keepRunning()) ServeConnection(keepRunning);
}

// Serves the calls of one client: its first request is waited for kReplyTakenWaitMs, each further
// one gKeepConnectionMs; then the client is let go, so that others get their turn.
void Server::ServeConnection(const std::function<bool()>& keepRunning) {
  pipe::Handle ev = pipe::CreateEventA(true, false);
  if (!ev) return;
  struct EventCloser {
    pipe::Handle h;
    ~EventCloser() { pipe::CloseHandle(h); }
  } evCloser{ev};
  pipe::Overlapped ov;
  ov.hEvent = ev;
  uint32_t n = 0;
  // A client may connect between the pipe's creation and this call; the call then reports an error
  // that in fact means connected.
  bool connected = pipe::ConnectNamedPipe(handle_, &ov) || pipe::GetLastError() == pipe::kErrorPipeConnected;
  // This wait has no limit, so Run asks keepRunning again after a client has come and been served,
  // not while none connects.
  if (!connected && !Finish(handle_, ov, false, pipe::kInfinite, &n)) return;

  std::vector<char> buffer(kMaxMessageBytes);
  // The buffer holds the largest request allowed and is reused for each one. The first pass waits
  // kReplyTakenWaitMs; the loop's step then switches to the keep time.
  for (uint32_t wait = kReplyTakenWaitMs;; wait = gKeepConnectionMs) {
    ov = pipe::Overlapped{};
    ov.hEvent = ev;
    bool done = pipe::ReadFile(handle_, buffer.data(), kMaxMessageBytes, &n, &ov);
    if (!Finish(handle_, ov, done, wait, &n)) break;  // unread requests were never taken
    bool replied = Answer(std::string(buffer.data(), n), ev);
    // A client that didn't take its reply is let go, as its stream may hold half a message.
    if (!replied || !keepRunning()) break;
    AwaitInput(handle_, kAwakeWaitUs);
  }
  // Ends this client's connection but keeps the pipe, which the next ServeConnection uses again.
  pipe::DisconnectNamedPipe(handle_);
}

// Runs one request and sends its outcome. Malformed requests and standard exceptions from the
// handler become error replies, so the client gets an answer instead of a broken connection. The
// return value tells whether the reply was sent in time, not whether the call succeeded.
bool Server::Answer(const std::string& request, pipe::Handle ev) {
  int32_t number = 0;
  std::string description;
  Value result;
  Reader r{request};
  const bool byRef = request.compare(0, 4, kMagicByRef) == 0;
  Args args;
  if (request.compare(0, 4, kMagic) != 0 && !byRef) {
    number = 5, description = "Invalid procedure call or argument";
  } else {
    r.pos = 4;
    std::string member = r.Text();
    uint32_t argc = r.U32();
    for (uint32_t i = 0; r.ok && i < argc; ++i) args.push_back(r.Val());
    // Bytes left over mean that the two sides disagree on the format, so the handler isn't run.
    if (r.ok && r.pos != request.size()) r.ok = false;
    if (!r.ok) {
      number = 5, description = "Invalid procedure call or argument";
    } else {
      try {
        result = handler_(member, args);
        // An object lives in its own process only.
        bool object = std::holds_alternative<ObjectPtr>(result);
        // The arguments matter for by-reference calls alone, because otherwise they aren't sent
        // back.
        for (const Value& a : args) object = object || (byRef && std::holds_alternative<ObjectPtr>(a));
        if (object) number = kErrInvalidCall, description = "Invalid procedure call or argument", result = Value();
      } catch (const Error& e) {
        // Number 0 stands for success in the reply, so an error carrying 0 is sent as 5; otherwise
        // the client would take it for a result.
        number = e.Number() ? e.Number() : 5, description = e.Description();
      } catch (const std::exception& e) {
        number = 5, description = e.what();
      }
    }
  }
  std::string body;
  PutU32(body, static_cast<uint32_t>(number));
  PutText(body, description);
  PutValue(body, result);
  // Must match CallServer, which reads these values when the number is 0.
  if (byRef && number == 0) {
    PutU32(body, static_cast<uint32_t>(args.size()));
    for (const Value& a : args) PutValue(body, a);
  }
  std::string reply;
  // The length counts the body without its own four bytes: a body of 20 bytes makes a reply of 24.
  PutU32(reply, static_cast<uint32_t>(body.size()));
  reply += body;
  // The limit covers the length bytes too. The handler has already run by now, so its effects
  // stand although the client receives an error.
  if (reply.size() > kMaxMessageBytes) {
    body.clear();
    PutU32(body, 5);
    PutText(body, "Automation reply too large");
    PutValue(body, Value());
    reply.clear();
    PutU32(reply, static_cast<uint32_t>(body.size()));
    reply += body;
  }
  pipe::Overlapped ov;
  ov.hEvent = ev;
  uint32_t n = 0;
  bool done = pipe::WriteFile(handle_, reply.data(), static_cast<uint32_t>(reply.size()), &n, &ov);
  // Waits a limited time, so a client that stops reading can't hold the server for good.
  return Finish(handle_, ov, done, kReplyTakenWaitMs, &n);
}

}  // namespace qm::automation
