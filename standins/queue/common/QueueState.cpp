/*
 * Keeps the batch queue as small text files: queue definitions parsed from an ini text, one
 * key=value record per request, and a counter for request numbers. The state paths start at
 * QueueFolder, which makes the folders on each call, so even asking for a path touches the disk.
 * ReadRequests doubles as the cleanup: it checks a record's runner against /proc and drops the
 * request when that runner is gone. These functions do not lock; the caller holds a StateLock from
 * reading the state until its change is written.
 */
#include "standins/queue/common/QueueState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/identity/Identity.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm::queue {
namespace {

constexpr const char* kDefaultQueues =
    "; Queues of this computer's batch queue: one section per queue.\n"
    "; Type=batch takes RunLimit (requests running at once); Type=pipe takes Destination (a batch queue).\n"
    "[PDclash_server]\n"
    "Type=batch\n"
    "RunLimit=4\n"
    "\n"
    "[PDlabel_builder]\n"
    "Type=batch\n"
    "RunLimit=1\n";

std::string ReadText(const sfs::path& file, bool& found) {
  std::ifstream in(file, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  return s.str();
}

// Blank lines are kept, so that ReadQueues can count line numbers, while a final newline adds no
// extra line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The whole text must be a decimal number: "12" passes, while "", " 12", "+12" and "12x" fail. A
// failure can still change out: "12x" leaves 12 in it.
bool ParseInt(std::string_view text, int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string Trimmed(std::string_view s) { return std::string(TrimChars(s, " \t\r\n")); }

void MakePrivateFolder(const sfs::path& dir) {
  if (!fs::MakeOwnPrivateFolder(dir)) throw QueueError("the queue folder '" + dir.string() + "' cannot be used");
}

std::string Field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key) {
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return {};
}

// Reads back what FormatRecord writes. Only a positive number and a known state are required;
// another key that is absent leaves its field empty, false or zero.
std::optional<Request> ParseRecord(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const std::string& line : Lines(text)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so a value may hold more of them: "options=a=b" gives the
    // value "a=b".
    fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  Request r;
  int64_t n = 0;
  if (!ParseInt(Field(fields, "number"), r.number) || r.number <= 0) return std::nullopt;
  r.id = Field(fields, "id");
  r.name = Field(fields, "name");
  r.queue = Field(fields, "queue");
  std::string state = Field(fields, "state");
  if (state == "queued") r.state = RequestState::Queued;
  else if (state == "running") r.state = RequestState::Running;
  else return std::nullopt;
  r.owner = Field(fields, "owner");
  r.options = Field(fields, "options");
  r.mergeErrors = Field(fields, "merge_errors") == "1";
  r.exportEnvironment = Field(fields, "export_environment") == "1";
  r.script = Field(fields, "script");
  r.output = Field(fields, "output");
  r.errors = Field(fields, "errors");
  // n is copied only after a successful parse. A record without a usable runner keeps 0 here,
  // which RunnerLives refuses, so ReadRequests drops the request.
  if (ParseInt(Field(fields, "runner"), n)) r.runner = static_cast<pid_t>(n);
  if (ParseInt(Field(fields, "runner_start"), n)) r.runnerStart = static_cast<uint64_t>(n);
  if (ParseInt(Field(fields, "job"), n)) r.job = static_cast<pid_t>(n);
  ParseInt(Field(fields, "arrived_ms"), r.arrivedMs);
  r.submitted = Field(fields, "submitted");
  r.started = Field(fields, "started");
  return r;
}

std::string FormatRecord(const Request& r) {
  std::ostringstream s;
  s << "number=" << r.number << "\n"
    << "id=" << r.id << "\n"
    << "name=" << r.name << "\n"
    << "queue=" << r.queue << "\n"
    << "state=" << (r.state == RequestState::Running ? "running" : "queued") << "\n"
    << "owner=" << r.owner << "\n"
    << "options=" << r.options << "\n"
    << "merge_errors=" << (r.mergeErrors ? 1 : 0) << "\n"
    << "export_environment=" << (r.exportEnvironment ? 1 : 0) << "\n"
    << "script=" << r.script.string() << "\n"
    << "output=" << r.output.string() << "\n"
    << "errors=" << r.errors.string() << "\n"
    << "runner=" << r.runner << "\n"
    << "runner_start=" << r.runnerStart << "\n"
    << "job=" << r.job << "\n"
    << "arrived_ms=" << r.arrivedMs << "\n"
    << "submitted=" << r.submitted << "\n"
    << "started=" << r.started << "\n";
  return s.str();
}

// The fields of /proc/<pid>/stat after the command name; empty when the process is gone.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return {};
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the end of it: "7 (a) b) S 1" leaves "S" and "1".
  size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  std::string field;
  while (rest >> field) fields.push_back(field);
  return fields;
}

}  // namespace

sfs::path QueueFolder() {
  site::Root();
  sfs::path dir = site::QueueDir();
  MakePrivateFolder(dir);
  for (const char* sub : {"requests", "spool", "undelivered"}) MakePrivateFolder(dir / sub);
  return dir;
}

sfs::path DefinitionsFile() { return QueueFolder() / "queues.ini"; }
sfs::path RecordFile(int64_t number) { return QueueFolder() / "requests" / (std::to_string(number) + ".req"); }
sfs::path ScriptCopy(int64_t number) { return QueueFolder() / "requests" / (std::to_string(number) + ".bat"); }
sfs::path SpoolFile(int64_t number, std::string_view kind) {
  return QueueFolder() / "spool" / (std::to_string(number) + "." + std::string(kind));
}

StateLock::StateLock() : lock_(QueueFolder() / "lock") {}

bool IsQueueName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// Works in two passes, so a pipe queue may name a batch queue that is defined further down. The
// first mistake throws, so a caller never gets part of the definitions.
std::vector<QueueDef> ReadQueues() {
  bool found = false;
  const sfs::path file = DefinitionsFile();
  const std::string text = ReadText(file, found);
  if (!found) throw QueueError("no queues are defined on this computer (" + file.string() + " is missing)");
  std::vector<QueueDef> queues;
  int lineNo = 0;
  auto bad = [&](const std::string& what) {
    return QueueError(file.string() + ", line " + std::to_string(lineNo) + ": " + what);
  };
  for (const std::string& raw : Lines(text)) {
    ++lineNo;
    std::string line = Trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') throw bad("a section name lacks its ']'");
      QueueDef q;
      q.name = Trimmed(std::string_view(line).substr(1, line.size() - 2));
      if (!IsQueueName(q.name)) throw bad("'" + q.name + "' is no queue name");
      if (FindQueue(queues, q.name)) throw bad("queue '" + q.name + "' is defined twice");
      queues.push_back(q);
      continue;
    }
    size_t eq = line.find('=');
    if (queues.empty() || eq == std::string::npos) throw bad("expected [queue] or key=value");
    QueueDef& q = queues.back();
    std::string key = Trimmed(std::string_view(line).substr(0, eq));
    std::string value = Trimmed(std::string_view(line).substr(eq + 1));
    int64_t n = 0;
    if (EqualsNoCase(key, "Type")) {
      if (EqualsNoCase(value, "batch")) q.pipe = false;
      else if (EqualsNoCase(value, "pipe")) q.pipe = true;
      else throw bad("type '" + value + "' is neither batch nor pipe");
    } else if (EqualsNoCase(key, "RunLimit")) {
      if (!ParseInt(value, n) || n < 1 || n > 1000) throw bad("run limit '" + value + "' is not 1 to 1000");
      q.runLimit = static_cast<int>(n);
    } else if (EqualsNoCase(key, "Destination")) {
      q.destination = value;
    } else {
      throw bad("unknown key '" + key + "'");
    }
  }
  // A pipe queue must lead straight to a batch queue, so a request is handed on in one step. A
  // missing Destination is caught too, because no queue can have an empty name.
  for (const QueueDef& q : queues) {
    if (!q.pipe) continue;
    const QueueDef* d = FindQueue(queues, q.destination);
    if (!d || d->pipe)
      throw QueueError(file.string() + ": the destination of pipe queue '" + q.name + "' is no batch queue");
  }
  return queues;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
// Case counts in names, unlike in the keys of ReadQueues.
const QueueDef* FindQueue(const std::vector<QueueDef>& queues, std::string_view name) {
  for (const QueueDef& q : queues)
    if (q.name == name) return &q;
  return nullptr;
}

// Existing text is kept and only whole sections are added: a text with just [PDclash_server] gains
// [PDlabel_builder] with its two lines, while a changed RunLimit in the first stays.
std::string WithDefaultQueues(std::string_view text) {
  if (IsBlank(text)) return kDefaultQueues;
  std::string out(text);
  if (out.back() != '\n') out += '\n';
  // Sections of the defaults that the text lacks are added with their lines.
  std::string section;
  std::vector<std::string> have;
  for (const std::string& raw : Lines(text)) {
    std::string line = Trimmed(raw);
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      have.push_back(Trimmed(std::string_view(line).substr(1, line.size() - 2)));
  }
  // Set at each section header for the lines below it. It starts false, so the comment lines
  // heading the defaults are not copied into an existing text.
  bool copy = false;
  for (const std::string& raw : Lines(kDefaultQueues)) {
    std::string line = Trimmed(raw);
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      copy = std::find(have.begin(), have.end(), name) == have.end();
      if (copy) out += "\n";
    }
    if (copy && !line.empty()) out += line + "\n";
  }
  return out;
}

std::vector<Request> ReadRequests() {
  std::vector<Request> out;
  std::error_code ec;
  for (const auto& entry : sfs::directory_iterator(QueueFolder() / "requests", ec)) {
    if (entry.path().extension() != ".req") continue;
    bool found = false;
    std::string text = ReadText(entry.path(), found);
    if (!found) continue;
    std::optional<Request> r = ParseRecord(text);
    if (!r) continue;  // a damaged record stays for a look; it takes no slot
    // Queued requests are dropped here too, so a record has to carry its runner's pid and start
    // time from the moment another program can read it. Output already spooled is moved aside.
    if (!RunnerLives(r->runner, r->runnerStart)) {
      RemoveRequest(*r);
      KeepUndelivered(r->number);
      continue;
    }
    out.push_back(std::move(*r));
  }
  // Equal arrival times are settled by the number, the same rule by which a waiting runner decides
  // whether another request is ahead of it.
  std::sort(out.begin(), out.end(), [](const Request& a, const Request& b) {
    return a.arrivedMs != b.arrivedMs ? a.arrivedMs < b.arrivedMs : a.number < b.number;
  });
  return out;
}

void WriteRequest(const Request& request) {
  if (!fs::ReplaceFileAtomically(RecordFile(request.number), FormatRecord(request), 0600))
    throw QueueError("the record of request " + request.id + " cannot be written");
}

void RemoveRequest(const Request& request) {
  std::error_code ec;
  sfs::remove(RecordFile(request.number), ec);
  sfs::remove(ScriptCopy(request.number), ec);
}

void KeepUndelivered(int64_t number) {
  for (const char* kind : {"out", "err"}) {
    const sfs::path spool = SpoolFile(number, kind);
    std::error_code ec;
    if (!sfs::exists(spool, ec)) continue;
    sfs::rename(spool, QueueFolder() / "undelivered" / spool.filename(), ec);
  }
}

// The following number is stored before this one is returned, so a caller that fails later leaves
// a gap. With no usable file the call returns 1 and the file then holds 2. Reading and replacing
// are two steps, which is why the lock is needed.
int64_t NextNumber() {
  const sfs::path file = QueueFolder() / "sequence";
  bool found = false;
  int64_t n = 0;
  if (!ParseInt(Trimmed(ReadText(file, found)), n) || n < 1) n = 1;
  if (!fs::ReplaceFileAtomically(file, std::to_string(n + 1) + "\n", 0600))
    throw QueueError("the request numbers cannot be written (" + file.string() + ")");
  return n;
}

// A zombie still has its /proc entry, so states Z and X count as gone; otherwise a dead runner
// that nobody has reaped would keep its slot.
std::optional<uint64_t> ProcessStartTicks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::vector<std::string> f = StatFields(pid);
  // After the name: state (0), ppid, ... starttime is field 22 of the whole line, index 19 here.
  if (f.size() < 20 || f[0] == "Z" || f[0] == "X") return std::nullopt;
  int64_t ticks = 0;
  if (!ParseInt(f[19], ticks)) return std::nullopt;
  return static_cast<uint64_t>(ticks);
}

// A pid alone proves nothing, because the system hands it out again after a process ends; the
// start time tells the two apart.
bool RunnerLives(pid_t pid, uint64_t startTicks) {
  std::optional<uint64_t> start = ProcessStartTicks(pid);
  if (!start || *start != startTicks) return false;
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  std::error_code ec;
  sfs::path exe = sfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  std::string name = exe.filename().string();
  // Linux adds this to the link of a program whose file was removed while it runs. Cutting it off
  // keeps "qrunner (deleted)" a living runner, so installing a new one does not drop its request.
  const std::string deleted = " (deleted)";
  if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
  return name == kRunnerProgram;
}

std::string ComputerName() { return registry::LocalComputerName(); }

std::string UserName() {
  try {
    return identity::Source().UserName();
  } catch (const std::exception&) {
    return std::to_string(::geteuid());
  }
}

std::string LocalTimeText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Text that starts with '/' is taken as a host path, all other text goes through ToHostPath. The
// cleanup works on the text alone, so the file need not exist: "/a/b/../c" becomes "/a/c".
sfs::path ArgumentPath(const std::string& text) {
  sfs::path p = !text.empty() && text[0] == '/' ? sfs::path(text) : fs::ToHostPath(text);
  std::error_code ec;
  sfs::path absolute = sfs::absolute(p, ec);
  return ec ? p : absolute.lexically_normal();
}

// The choice is made for each descriptor, so with stdout sent to a file and stderr on a terminal
// the two get different encodings and line ends.
void PrintLine(int fd, std::string_view text) {
  // Into files and pipes as a Windows console program writes them.
  std::string bytes = ::isatty(fd) ? std::string(text) + "\n" : Utf8ToCp1252(text) + "\r\n";
  fs::WriteAll(fd, bytes);
}

}  // namespace qm::queue
