// qsub: submits a batch file as a request to a queue of this computer.
//   qsub [-eo] [-ke] [-ko] [-o [host:]path] [-r name] [-x] -q queue script
// The script is copied into the queue's state; a runner left behind waits for a slot, runs the copy
// with the command interpreter and appends the output to the -o file. Paths may be Windows texts or
// host paths. -x hands this program's environment to the job (in memory only); without it the job
// gets the environment of a fresh logon. -ke and -ko keep the files on the execution host, which is
// always this computer.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Site.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Text.h"
#include "standins/queue/common/QueueState.h"
#include "standins/queue/common/Spawn.h"

namespace sfs = std::filesystem;
using namespace qm::queue;

namespace {

constexpr const char* kUsage = "usage: qsub [-eo] [-ke] [-ko] [-o [host:]path] [-r name] [-x] -q queue script";

struct Arguments {
  bool mergeErrors = false, exportEnvironment = false;
  bool hasOutput = false, hasName = false;
  std::string output, name, queue, script;
  std::string options;  // the switches, for the listing
};

class UsageError : public QueueError {
 public:
  using QueueError::QueueError;
};

Arguments Parse(const std::vector<std::string>& args) {
  Arguments a;
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError("option " + args[i] + " needs a value");
    return args[++i];
  };
  auto note = [&](const std::string& text) { a.options += (a.options.empty() ? "" : " ") + text; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "-eo") {
      a.mergeErrors = true;
      note(s);
    } else if (s == "-ke" || s == "-ko") {
      note(s);
    } else if (s == "-x") {
      a.exportEnvironment = true;
      note(s);
    } else if (s == "-o") {
      a.output = value(i);
      a.hasOutput = true;
      note("-o");
    } else if (s == "-r") {
      a.name = value(i);
      a.hasName = true;
    } else if (s == "-q") {
      a.queue = value(i);
    } else if (s.size() > 1 && s[0] == '-') {
      throw UsageError("unknown option " + s);
    } else if (!a.script.empty()) {
      throw UsageError("more than one script given ('" + a.script + "', '" + s + "')");
    } else {
      a.script = s;
    }
  }
  if (a.queue.empty()) throw UsageError("no queue given (-q queue)");
  if (a.script.empty()) throw UsageError("no script given");
  return a;
}

// "[host:]path": a drive letter or a rooted path has no host before it.
sfs::path OutputTarget(const std::string& text) {
  std::string path = text;
  const bool drive = text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
  const size_t colon = text.find(':');
  if (colon != std::string::npos && !drive && text[0] != '/' && text[0] != '\\') {
    const std::string host = text.substr(0, colon);
    if (!qm::EqualsNoCase(host, ComputerName()))
      throw QueueError("output host '" + host + "' is not this computer (" + ComputerName() + ")");
    path = text.substr(colon + 1);
  }
  if (qm::IsBlank(path)) throw QueueError("no output file given after -o");
  return ArgumentPath(path);
}

bool IsControlFree(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A request name as part of a file name.
std::string FileNamePart(const std::string& name) {
  std::string out;
  for (char c : name) out += std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos ? c : '_';
  return out.empty() ? "request" : out;
}

std::string ReadWhole(const sfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw QueueError("script file '" + file.string() + "' cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

sfs::path RunnerProgram() {
  std::error_code ec;
  sfs::path self = sfs::read_symlink("/proc/self/exe", ec);
  sfs::path runner = self.parent_path() / std::string(kRunnerProgram);
  if (ec || ::access(runner.c_str(), X_OK) != 0)
    throw QueueError("the queue runner '" + runner.string() + "' is missing");
  return runner;
}

int Submit(const Arguments& a) {
  if (!IsQueueName(a.queue)) throw QueueError("queue '" + a.queue + "' does not exist on this computer");
  if (a.hasName && (a.name.empty() || a.name.size() > 255 || !IsControlFree(a.name)))
    throw QueueError("the name after -r must be 1 to 255 characters without control characters");
  const sfs::path script = ArgumentPath(a.script);
  std::error_code ec;
  if (!sfs::is_regular_file(script, ec)) throw QueueError("script file '" + a.script + "' not found");
  const std::string text = ReadWhole(script);
  const std::string name = a.hasName ? a.name : script.filename().string();
  sfs::path output = a.hasOutput ? OutputTarget(a.output) : sfs::path();
  if (a.hasOutput && !sfs::is_directory(output.parent_path(), ec))
    throw QueueError("the folder of output file '" + a.output + "' does not exist");
  const sfs::path runner = RunnerProgram();
  const std::string computer = ComputerName();

  StateLock lock;
  const std::vector<QueueDef> queues = ReadQueues();
  if (!FindQueue(queues, a.queue)) throw QueueError("queue '" + a.queue + "' does not exist on this computer");
  Request r;
  r.number = NextNumber();
  r.id = std::to_string(r.number) + "." + computer;
  r.name = name;
  r.queue = a.queue;
  r.owner = UserName();
  r.options = a.options;
  r.mergeErrors = a.mergeErrors;
  r.exportEnvironment = a.exportEnvironment;
  r.script = ScriptCopy(r.number);
  if (!a.hasOutput) output = sfs::current_path() / (FileNamePart(name) + ".o" + std::to_string(r.number));
  r.output = output;
  if (!a.mergeErrors) r.errors = output.parent_path() / (FileNamePart(name) + ".e" + std::to_string(r.number));
  r.arrivedMs = NowMs();
  r.submitted = LocalTimeText();
  try {
    qm::fs::WriteNewFile(r.script, text, 0600, true);
  } catch (const std::exception& e) {
    throw QueueError("the script cannot be copied into the queue: " + std::string(e.what()));
  }

  // The runner reads the end of this pipe when qsub has ended: its start rule counts from then.
  int ended[2];
  if (::pipe2(ended, O_CLOEXEC) != 0) throw QueueError("cannot start the queue runner");
  // The runner belongs to this site, as everything the site starts (its mark in the environment).
  ::setenv("QUELLMARK_SITE", qm::site::ConfiguredRoot().c_str(), 1);
  SpawnOptions o;
  o.program = runner;
  o.args = {qm::site::Root().string(), std::to_string(r.number)};
  o.in = ended[0];
  o.detach = Detach::NewSession;
  o.termBlocked = true;
  try {
    r.runner = Spawn(o);
  } catch (...) {
    ::close(ended[0]);
    ::close(ended[1]);
    RemoveRequest(r);
    throw;
  }
  ::close(ended[0]);
  std::optional<uint64_t> start = ProcessStartTicks(r.runner);
  if (!start) {
    RemoveRequest(r);
    throw QueueError("the queue runner ended at once");
  }
  r.runnerStart = *start;
  try {
    WriteRequest(r);
  } catch (...) {
    RemoveRequest(r);
    throw;
  }
  PrintLine(1, "Request " + r.id + " submitted to queue: " + r.queue + ".");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  try {
    return Submit(Parse(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const UsageError& e) {
    PrintLine(2, std::string("qsub: ") + e.what() + "; " + kUsage);
    return 2;
  } catch (const std::exception& e) {
    PrintLine(2, std::string("qsub: ") + e.what());
    return 1;
  }
}
