/*
 * Carries a batch job from its command line to its exit code and gives the job's work its tools.
 * RunServer reads the environment and knobs, opens the JobLog, loads the control file and calls
 * the work function; failures before the log exists go to stderr, later ones into the log. Schema
 * opens the project database and handles waiting for its lock through a busy handler whose give-up
 * state holds for the rest of the job. The model and volume functions read through Schema, while
 * the envelope functions turn design elements into text lines and back.
 */
#include "standins/pds/server/Server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "core/UncPaths.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/ProgramStart.h"
#include "platform/profile/Profile.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Text.h"
#include "standins/ris/common/Tool.h"

namespace sfs = std::filesystem;

namespace qm::pdsserver {
namespace {

// An unset variable and an empty one read alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The name is joined to the job folder, so separators, a drive colon and the two dot names are
// refused to keep the log directly in that folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string ErrorText(const std::exception& e) {
  if (const auto* own = dynamic_cast<const qm::Error*>(&e)) return MessageText(own->Description());
  return e.what();
}

JobEnv ReadJobEnv() {
  JobEnv e;
  e.projectNo = Env("PROJ_NO");
  e.projAddr = Env("PROJ_ADDR");
  e.projFile = Env("PROJ_FILE");
  e.temp = Env("TEMP");
  // TEMP alone is required here, because the log is created in it. An empty PROJ_NO is reported
  // later by RunServer, when there is a log to hold the message.
  if (e.temp.empty()) throw JobError("TEMP is not set");
  e.tempHost = fs::ToHostPath(e.temp);
  return e;
}

sfs::path KnobsFile() { return site::Root() / "pds" / "pdsservers.ini"; }

std::string KnobValue(std::string_view server, const std::string& key) {
  const sfs::path file = KnobsFile();
  // With the error code form a folder that cannot be examined counts as having no knobs instead of
  // ending the job.
  std::error_code ec;
  if (!sfs::exists(file, ec)) return {};
  return profile::ReadValue(file, server, key).value_or("");
}

// Digits at the front are enough: "250ms" gives 250. Text without a leading number, or a number
// too big for int, leaves v at 0.
int KnobNumber(std::string_view server, const std::string& key) {
  int v = 0;
  const std::string text = KnobValue(server, key);
  auto t = TrimSpaces(text);
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

// An age of 5 sets the access and modification times 300 seconds back. The loop has no exit, so
// the process ends by a signal.
void HangUntilKilled(const sfs::path& log, int ageMinutes) {
  if (ageMinutes > 0) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(ageMinutes) * 60;
    times[1] = times[0];
    utimensat(AT_FDCWD, log.c_str(), times, 0);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

LockWait ReadLockWait(std::string_view server) {
  LockWait w;
  const std::string text = Env(process::kJobTimeOutVariable);
  const std::string_view t = TrimSpaces(text);
  int minutes = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), minutes);
  // Stricter than KnobNumber: the whole text must be a number from 1 to 999. "30" gives 30
  // minutes, while "30m", "0" and "1000" leave 0, which means no limit. With MinuteMs at 50, those
  // 30 minutes last 1500 ms.
  if (r.ec == std::errc() && r.ptr == t.data() + t.size() && minutes > 0 && minutes <= 999) w.minutes = minutes;
  const int minuteMs = KnobNumber(server, "MinuteMs");
  if (minuteMs > 0) w.minuteMs = minuteMs;
  return w;
}

Knobs ReadKnobs(std::string_view server, const std::string& logName) {
  Knobs k;
  k.hang = KnobNumber(server, logName + ".Hang") != 0;
  k.hangAgeMinutes = KnobNumber(server, logName + ".HangAge");
  // An age alone is enough to make the server hang.
  k.hang = k.hang || k.hangAgeMinutes > 0;
  k.error = KnobValue(server, logName + ".Error");
  k.delayMs = KnobNumber(server, logName + ".DelayMs");
  k.dieAfter = KnobValue(server, logName + ".DieAfter");
  k.endAfter = KnobValue(server, logName + ".EndAfter");
  k.writeAfter = KnobValue(server, logName + ".WriteAfter");
  return k;
}

void WaitForKnobFile(const std::string& file) {
  if (file.empty()) return;
  std::error_code ec;
  // The steady clock keeps the limit right when the system time is changed. When it runs out the
  // job simply goes on.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndAfterMs);
  while (!sfs::exists(file, ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

JobLog::JobLog(const sfs::path& file, int delayMs, std::string dieAfter)
    : file_(file), delayMs_(delayMs), dieAfter_(std::move(dieAfter)) {
  // Created anew, so its creation time is this job's.
  ::unlink(file.c_str());
  // O_EXCL makes the open fail if the name has come back since the unlink, instead of writing into
  // a file this job did not create.
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) throw JobError("The log '" + file.string() + "' cannot be created: " + std::strerror(errno));
}

JobLog::~JobLog() {
  if (fd_ >= 0) ::close(fd_);
}

void JobLog::Line(const std::string& text) {
  std::string bytes = Utf8ToCp1252(text) + "\n";
  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may take only part of the bytes or be interrupted by a signal, so the loop goes on with
  // what is left. Any other error drops the rest of the line and lets the job continue.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!dieAfter_.empty() && text.starts_with(dieAfter_)) std::raise(SIGKILL);  // a crash: nothing more is written
  if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
}

int RunServer(std::string_view server, int argc, char** argv, const std::function<void(Job&)>& work) {
  if (IsHelpRequest(argc, argv)) {
    std::printf("usage: %s <log name> <control file> <computer name>\n", std::string(server).c_str());
    return 0;
  }
  Job job;
  // Declared outside the try blocks because the error handler and the knobs below still write to
  // it; job.log merely borrows the pointer.
  std::unique_ptr<JobLog> log;
  Knobs knobs;
  try {
    if (argc != 4) throw JobError("usage: " + std::string(server) + " <log name> <control file> <computer name>");
    job.logName = argv[1];
    job.controlFile = argv[2];
    job.computerName = argv[3];
    if (!IsPlainName(job.logName)) throw JobError("The log name '" + job.logName + "' is no file name");
    job.env = ReadJobEnv();
    knobs = ReadKnobs(server, job.logName);
    job.lockWait = ReadLockWait(server);
    log = std::make_unique<JobLog>(job.env.tempHost / job.logName, knobs.delayMs, knobs.dieAfter);
    job.log = log.get();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: ERROR: %s\n", std::string(server).c_str(), ErrorText(e).c_str());
    return 1;
  }
  int rc = 0;
  try {
    log->Line(std::string(server) + " started on " + job.computerName + " for project " + job.env.projectNo);
    log->Line("PROJ_ADDR " + job.env.projAddr + ", PROJ_FILE " + job.env.projFile);
    if (job.env.projectNo.empty()) throw JobError("PROJ_NO is not set");
    std::ifstream in(fs::ToHostPath(job.controlFile), std::ios::binary);
    if (!in) throw JobError("The control file '" + job.controlFile + "' cannot be read");
    job.request.assign(std::istreambuf_iterator<char>(in), {});
    log->Line("Control file " + job.controlFile + ", " + std::to_string(job.request.size()) + " bytes");
    work(job);
  } catch (const std::exception& e) {
    log->Line("ERROR: " + ErrorText(e));
    rc = 1;
  }
  // The knobs act after failed work too. Their order matters: the log's time is set back last,
  // since a later line would make the file look fresh again.
  WaitForKnobFile(knobs.endAfter);
  if (!knobs.error.empty()) {
    log->Line("ERROR: " + knobs.error);
    rc = 1;
  }
  if (knobs.hang) HangUntilKilled(log->File(), knobs.hangAgeMinutes);
  return rc;
}

// ---- the project ----

namespace {

// The lock bytes of SQLite's rollback journal mode: a writer holds the reserved byte from its
// "begin immediate" on, and the pending byte while it commits.
constexpr long long kPendingByte = 0x40000000;
// In decimal, as /proc/locks prints them, the two bytes are 1073741824 (pending) and 1073741825
// (reserved).
constexpr long long kReservedByte = kPendingByte + 1;

// Gives "" when the process has ended in the meantime.
std::string ProcessName(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

// The name is checked as an identifier before it is used to look up or open anything. SQLite keeps
// the pointer to this object for its busy handler, so a Schema must stay where it was built; the
// log is borrowed from the job and has to outlive it.
Schema::Schema(const Job& job) : name_("pd_" + job.env.projectNo), log_(job.log), lockWait_(job.lockWait) {
  if (!ris::IsIdentifier(name_)) throw JobError("The project number '" + job.env.projectNo + "' is not valid");
  if (!ristool::SchemaExists(LCase(name_))) throw JobError("The schema " + LCase(name_) + " does not exist");
  db_ = std::make_unique<ristool::Db>(LCase(name_));
  sqlite3_busy_handler(db_->get(), &Schema::OnBusy, this);
}

Schema::~Schema() = default;

// SQLite calls this each time it meets a lock: 1 means try again, 0 lets the statement fail with
// SQLITE_BUSY. After a give-up it returns 0 at once, so later statements do not each wait out the
// full limit.
int Schema::OnBusy(void* self, int count) {
  Schema& s = *static_cast<Schema*>(self);
  if (s.gaveUp_) return 0;
  const auto now = std::chrono::steady_clock::now();
  // A count of 0 marks a new wait. Setting nextLine_ to now makes the first log line come at once.
  if (count == 0) s.waitBegan_ = s.nextLine_ = now;
  const int64_t limit = s.lockWait_.LimitMs();
  const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.waitBegan_).count();
  if (limit > 0 && waited >= limit) {
    s.gaveUp_ = true;
    // The holder is noted now, because it may have released the lock by the time Failure words the
    // message.
    s.heldBy_ = s.WriteLockHolder();
    return 0;
  }
  if (s.log_ && now >= s.nextLine_) {
    const std::string holder = s.WriteLockHolder();
    s.log_->Line("Waiting for the lock of the schema " + LCase(s.name_) +
                 (holder.empty() ? "" : ", held by " + holder) + s.waitFor_ +
                 (limit > 0 ? " (job time-out " + std::to_string(s.lockWait_.minutes) + " minutes)" : "") + " ...");
    s.nextLine_ = now + std::chrono::milliseconds(s.lockWait_.minuteMs);
  }
  // The last pause is cut to the time left: with a limit of 1500 ms and 1450 waited it sleeps 50
  // ms, not 100. The difference is above 0 here, as the limit check has already returned
  // otherwise.
  const int64_t pause = limit > 0 ? std::min<int64_t>(kLockPollMs, limit - waited) : kLockPollMs;
  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  return 1;
}

// Finds the holder by matching the database file's device and inode against the kernel's lock
// list.
std::string Schema::WriteLockHolder() const {
  const char* file = sqlite3_db_filename(get(), "main");
  struct stat st {};
  if (!file || ::stat(file, &st) != 0) return {};
  std::ostringstream id;
  id << std::hex;
  // The width applies to one output only and is set again for the minor number, while the fill
  // stays. Device 8:17 with inode 1234 becomes "08:11:1234", the form the kernel prints.
  id.width(2);
  id.fill('0');
  id << major(st.st_dev) << ':';
  id.width(2);
  id << minor(st.st_dev) << ':' << std::dec << st.st_ino;
  // "<n>: POSIX ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>"; "<n>: -> ..." is a waiter.
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string n, kind, mode, access, where;
    long pid = 0;
    long long start = 0;
    f >> n >> kind >> mode >> access >> pid >> where >> start;
    // A waiter's line has "->" where the kind is read, so it drops out here.
    if (!f || kind != "POSIX" || access != "WRITE" || where != id.str()) continue;
    // Both starts count because the kernel joins neighbouring locks of one process: a writer that
    // is committing can show a single range beginning at the pending byte. Locks starting
    // elsewhere in the file are not the write lock.
    if (start != kReservedByte && start != kPendingByte) continue;
    const std::string name = ProcessName(pid);
    return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
  }
  return {};
}

std::string Schema::Failure(const std::string& what, int rc, const std::string& detail) const {
  // The mask reduces SQLite's extended codes to the basic one: 261 (busy during recovery) becomes
  // 5, SQLITE_BUSY.
  if (gaveUp_ && (rc & 0xff) == SQLITE_BUSY)
    return "The schema " + LCase(name_) + " stayed locked longer than the job time-out of " +
           std::to_string(lockWait_.minutes) + " minutes" + (heldBy_.empty() ? "" : ", held by " + heldBy_);
  return "The schema " + LCase(name_) + " cannot be " + what + ": " + (detail.empty() ? sqlite3_errmsg(get()) : detail);
}

void Schema::Exec(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(get(), sql.c_str(), nullptr, nullptr, &message);
  // Copied before the free, which comes ahead of the throw so that the message is released on
  // failure too.
  const std::string detail = message ? message : "";
  sqlite3_free(message);
  if (rc != SQLITE_OK) throw JobError(Failure("written", rc, detail));
}

void Schema::Query(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row,
                   const std::vector<std::string>& texts) {
  sqlite3_stmt* st = nullptr;
  const int prepared = sqlite3_prepare_v2(get(), sql.c_str(), -1, &st, nullptr);
  if (prepared != SQLITE_OK) throw JobError(Failure("read", prepared));
  // Finalizes the statement also when `row` throws.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
  for (size_t i = 0; i < texts.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
  int step;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) row(st);
  // Rows may already have been handed to `row` when a later step fails, so a caller must not take
  // what it gathered as complete after an exception.
  if (step != SQLITE_DONE) throw JobError(Failure("read", step));
}

// Loops because SQLite may answer busy without calling the handler, when waiting could end in a
// deadlock. Errors other than busy end the job at once.
void Schema::BeginWrite() {
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    const int rc = sqlite3_exec(get(), "begin immediate", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xff) != SQLITE_BUSY) throw JobError(Failure("written", rc));
    const int64_t limit = lockWait_.LimitMs();
    // Measured from this call's own start: if the handler has not run, waitBegan_ still belongs to
    // an earlier wait or to none.
    if (!gaveUp_ && limit > 0 && std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(limit)) {
      gaveUp_ = true;
      heldBy_ = WriteLockHolder();
    }
    if (gaveUp_) throw JobError(Failure("written", rc) + "; nothing was written");
    // Busy without a wait of the handler: another try after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

void Schema::ExecAfterFailure(const std::string& sql, const std::string& what) {
  // Clearing the flag is what lets OnBusy wait again. If this wait gives up as well, the flag is
  // set anew and later statements fail at once as before.
  gaveUp_ = false;
  heldBy_.clear();
  waitFor_ = " to give back " + what;
  try {
    Exec(sql);
  } catch (...) {
    waitFor_.clear();
    throw;
  }
  waitFor_.clear();
}

// Copies the text, since SQLite's pointer holds only until the statement moves on.
std::string ColumnText(sqlite3_stmt* st, int column) {
  const unsigned char* t = sqlite3_column_text(st, column);
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// A row whose folder or file name is empty is still returned, with its paths left empty, so
// callers have to test `file` or `host` before opening anything.
std::vector<Model> ReadModels(Schema& schema, const std::string& where, const std::vector<std::string>& texts) {
  std::vector<Model> models;
  schema.Query(
      "select model_index_no, discipline_indx_no, area_index_no, partition_no, model_no, network_address, path_name, "
      "model_file_spec from pdtable_113" +
          (where.empty() ? std::string() : " where " + where) + " order by model_index_no",
      [&](sqlite3_stmt* st) {
        Model m;
        m.index = sqlite3_column_int64(st, 0);
        m.discipline = sqlite3_column_int(st, 1);
        m.area = sqlite3_column_int(st, 2);
        m.partition = sqlite3_column_int(st, 3);
        m.number = std::string(TrimSpaces(ColumnText(st, 4)));
        const std::string folder = LocalPath2UNC(ColumnText(st, 5), ColumnText(st, 6), false);
        const std::string fileName(TrimSpaces(ColumnText(st, 7)));
        if (!folder.empty() && !fileName.empty()) {
          m.file = folder + fileName;
          m.host = fs::ToHostPath(m.file);
          const size_t dot = fileName.rfind('.');
          // Only the last extension is replaced: "a.b.dgn" gives "a.b.env", and a name without a
          // dot just gets ".env" added.
          m.envelope = folder + (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".env";
          m.envelopeHost = fs::ToHostPath(m.envelope);
        }
        models.push_back(std::move(m));
      },
      texts);
  return models;
}

std::vector<Model> ReadModelFiles(Schema& schema) {
  std::vector<Model> models = ReadModels(schema);
  std::set<std::filesystem::path> seen;
  // The rows come in model index order, so the one kept is that with the lowest index. Rows
  // without a path are all kept, as empty paths do not mean the same file.
  std::erase_if(models, [&](const Model& m) { return !m.host.empty() && !seen.insert(m.host).second; });
  return models;
}

bool Volume::IsEmpty() const {
  for (double x : v)
    if (x != 0) return false;
  return true;
}

double ProjectUorPerMaster(Schema& schema) {
  std::string folder;
  schema.Query("select network_address, path_name from pdtable_102 where type_of_rdb_data = 99",
               [&](sqlite3_stmt* st) { folder = LocalPath2UNC(ColumnText(st, 0), ColumnText(st, 1), false); });
  if (TrimSpaces(folder).empty()) throw JobError("The project names no project directory (pdtable_102, row 99)");
  const std::string seed = folder + "mdlsdz.dgn";
  const sfs::path host = fs::ToHostPath(seed);
  if (std::error_code ec; !sfs::exists(host, ec))
    throw JobError("The model seed file '" + seed + "', whose units the area volumes are read in, does not exist");
  double uor = 0;
  try {
    const dgn::DesignFile f = dgn::Read(host);
    // 10 sub units per master unit and 100 units of resolution per sub unit give 1000. The product
    // is formed in double, so it cannot overflow an integer.
    uor = double(f.SubPerMast()) * f.UorPerSub();
  } catch (const std::exception& e) {
    throw JobError("The model seed file '" + seed + "' cannot be read: " + ErrorText(e));
  }
  // Written as a negation so that a nan is refused too.
  if (!(uor > 0)) throw JobError("The model seed file '" + seed + "' has no working units");
  return uor;
}

// Changes the volumes in place, so each may be passed once: with 1000 units per master unit, 5000
// becomes 5, and a second pass would make it 0.005.
void VolumesInMasterUnits(Schema& schema, const std::vector<Volume*>& volumes) {
  double uor = 0;
  for (Volume* volume : volumes) {
    if (volume->IsEmpty()) continue;
    // Zero stands for "not read yet". ProjectUorPerMaster returns a value above 0 or throws, so
    // the seed file is read at most once per call.
    if (uor == 0) uor = ProjectUorPerMaster(schema);
    for (double& x : volume->v) x /= uor;
  }
}

// ---- envelopes ----

void AppendEnvelopeLine(std::string& out, const dgn::DesignFile& header, const dgn::ElementLine& line) {
  // An empty buffer is the sign that the head is still due, so a reused one must be cleared
  // between models. A unit of 0 is written as 1, because ParseEnvelope refuses anything not above
  // 0.
  if (out.empty()) {
    const double uor = double(header.SubPerMast()) * header.UorPerSub();
    // Appended, so that a buffer kept from the last model keeps its room.
    out.append("QMENV 1\nmodel_no=").append(Utf8ToCp1252(header.ModelNo()));
    out.append("\nuor=").append(std::to_string(uor > 0 ? static_cast<int64_t>(uor) : 1)).append("\n");
  }
  if (line.canonical) {
    // The numbers as they stand are the envelope's line.
    out.append(line.numbers);
    out += '\n';
    return;
  }
  char buf[6 * 12 + 4 * 21 + 1];  // "-2147483648 " and " -9223372036854775808"
  char* p = buf;
  char* const end = buf + sizeof buf;
  for (size_t i = 0; i < 6; ++i) {
    if (i) *p++ = ' ';
    p = std::to_chars(p, end, line.element.range[i]).ptr;
  }
  for (int64_t n : line.element.linkage) {
    // 22 characters are a blank, the longest 64-bit number (20) and the closing line end. Flushing
    // when fewer are left keeps the buffer in bounds for any number of linkage values.
    if (p + 22 > end) {
      out.append(buf, p);
      p = buf;
    }
    *p++ = ' ';
    p = std::to_chars(p, end, n).ptr;
  }
  *p++ = '\n';
  out.append(buf, p);
}

void WriteEnvelopeFile(const sfs::path& file, std::string_view bytes) {
  int fd = -1;
  sfs::path work;
  try {
    // Created beside the target so that both lie on one file system, which rename needs.
    work = fs::CreateWorkFileBeside(file, fd);
  } catch (const std::exception& e) {
    throw JobError("The envelope '" + file.string() + "' cannot be written: " + e.what());
  }
  int e = fs::WriteAll(fd, bytes);
  // From here on the first error is the one kept and reported, and the descriptor is closed in
  // either case. The old envelope is touched only while no step has failed.
  if (::fchmod(fd, 0644) != 0 && e == 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  // The old one goes first: renaming over it would make the file system flush the new data at once.
  // Meanwhile the envelope is missing, which counts as out of date; a part of one never shows.
  if (e == 0 && ::unlink(file.c_str()) != 0 && errno != ENOENT) e = errno;
  if (e == 0 && ::rename(work.c_str(), file.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(work.c_str());
    throw JobError("The envelope '" + file.string() + "' cannot be written: " + std::strerror(e));
  }
}

std::optional<Envelope> ParseEnvelope(std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Envelope> {
    if (error) *error = why;
    return std::nullopt;
  };
  Envelope env;
  // No bytes at all is a valid envelope of a model without elements, not a damaged file.
  if (bytes.empty()) return env;
  size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    if (pos >= bytes.size()) return false;
    size_t end = bytes.find('\n', pos);
    // A last line without a line end still counts; pos then passes the end and the next call
    // returns false.
    if (end == std::string_view::npos) end = bytes.size();
    line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != "QMENV 1") return fail("no envelope file");
  // The line ends count the head lines as well, so this reserves slightly too much but spares the
  // vector from growing as it fills.
  env.elements.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  int lineNo = 1;
  while (nextLine(line)) {
    ++lineNo;
    if (line.empty()) continue;
    if (line.rfind("model_no=", 0) == 0) {
      env.modelNo = Cp1252ToUtf8(line.substr(9));
      continue;
    }
    if (line.rfind("uor=", 0) == 0) {
      double u = 0;
      auto r = std::from_chars(line.data() + 4, line.data() + line.size(), u);
      // A unit of nan, inf, zero or below would put every element nowhere.
      if (r.ec != std::errc() || !std::isfinite(u) || u <= 0)
        return fail("line " + std::to_string(lineNo) + ": the unit '" + std::string(line.substr(4)) +
                    "' is no positive number");
      env.uorPerMaster = u;
      continue;
    }
    EnvelopeElement e;
    int64_t numbers[10];
    size_t count = 0;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
      while (p < end && *p == ' ') ++p;
      if (p == end) break;
      // Tested before the store, so an eleventh number cannot be written past the array.
      if (count == 10) return fail("line " + std::to_string(lineNo) + " cannot be read");
      auto r = std::from_chars(p, end, numbers[count++]);
      if (r.ec != std::errc()) return fail("line " + std::to_string(lineNo) + " cannot be read");
      p = r.ptr;
    }
    // A line has either the 6 range numbers alone or those and all 4 linkage numbers; 7 to 9 are
    // refused as damaged.
    if (count != 6 && count != 10) return fail("line " + std::to_string(lineNo) + " cannot be read");
    for (size_t i = 0; i < 6; ++i) {
      // Reading into 64 bits first lets a value such as 2147483648 be named in the message instead
      // of failing as unreadable or being cut to a wrong coordinate.
      if (numbers[i] < std::numeric_limits<int32_t>::min() || numbers[i] > std::numeric_limits<int32_t>::max())
        return fail("line " + std::to_string(lineNo) + ": the range number " + std::to_string(numbers[i]) +
                    " is out of range");
      e.range[i] = static_cast<int32_t>(numbers[i]);
    }
    e.hasLinkage = count == 10;
    if (e.hasLinkage) std::copy(numbers + 6, numbers + 10, e.linkage.begin());
    env.elements.push_back(e);
  }
  return env;
}

// Needs a unit other than 0, which ParseEnvelope ensures for the units it returns. With 1000, a
// range value of -2500 becomes -2.5.
std::array<double, 6> InMasterUnits(const std::array<int32_t, 6>& r, double uor) {
  std::array<double, 6> m{};
  for (size_t i = 0; i < 6; ++i) m[i] = r[i] / uor;
  return m;
}

}  // namespace qm::pdsserver
