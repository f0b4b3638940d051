// The queue programs as a user or a script calls them.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/process/ProgramStart.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "standins/queue/common/QueueState.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using queuetest::RunProgram;

namespace {

// Jobs without -x get a fresh logon's PATH: the test program is named by its path.
std::string Job() { return (qm::test::BinDir() / "queuejob").string(); }
// The TEMP of a job with a fresh logon's environment: the site's drive T:, where the test job writes its log.
sfs::path JobTemp() { return qm::fs::ToHostPath(std::string(1, qm::process::kTempDrive) + ":\\"); }

// Each test gets the installed queue site, a scratch folder with a one-line j.bat and the local
// computer name that request ids end in. Requests a test leaves behind, even after a failed
// assertion, are deleted in TearDown, so that their jobs do not take run slots from the next test.
class QueuePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    queuetest::InstallQueueSite();
    dir_ = qm::test::MakeScratchDir("programs");
    qm::test::WriteFile(dir_ / "j.bat", "echo hi\r\n");
    computer_ = qm::registry::LocalComputerName();
  }

  void TearDown() override { queuetest::DeleteAllRequests(); }

  // Submits j.bat (or a given script) and returns the request id.
  std::string Submit(const std::vector<std::string>& args) {
    // Checks the whole reply of qsub, not only its exit code. The checks are EXPECT and not ASSERT
    // because the method returns a value, so a failed submission goes on with an empty id. Listed
    // then finds nothing for it and waits for its end return at once.
    queuetest::Result r = RunProgram("qsub", args);
    std::smatch m;
    // With a computer named HOST, "Request 12.HOST submitted to queue: PDclash_server." and its
    // line end give the id "12.HOST" in the first group. The expression spans the whole output, so
    // an extra line before or after fails as well.
    const std::regex line("^Request (\\d+\\." + computer_ + ") submitted to queue: ([^ ]+)\\.\r\n$");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(std::regex_match(r.output, m, line)) << r.output;
    // A failed regex_match leaves the match empty, with size 0, so the group is read only when
    // there is one.
    return m.size() > 1 ? m[1].str() : "";
  }

  bool Listed(const std::string& queue, const std::string& id) {
    // The text around the id makes the match exact: "Id=" in front keeps 2.HOST from being found
    // within 12.HOST, and the line end keeps a longer id from matching. The exit code of qstat is
    // not looked at.
    return RunProgram("qstat", {"-m", queue}).output.find("Id=" + id + "\r\n") != std::string::npos;
  }

  sfs::path dir_;
  std::string computer_;
};

}  // namespace

// Follows one request from start to end. The flag file "go" is the only thing the job waits for,
// so the test decides when it may finish and can look at the queue before and after.
TEST_F(QueuePrograms, ASubmittedScriptRunsAppendsItsOutputAndLeavesTheQueue) {
  const sfs::path out = dir_ / "j.out";
  // Text already in the output file shows that the job's output is added behind it and does not
  // replace it.
  qm::test::WriteFile(out, "before\r\n");
  // The job waits for a word of the test, so that it is seen listed first.
  qm::test::WriteFile(dir_ / "h.bat", "echo hi\r\n" + Job() + " h.log --wait " + (dir_ / "go").string() + "\r\n");
  const std::string id = Submit({"-eo", "-o", (dir_ / "j.out").string(), "-r", "hi", "-q", "PDclash_server",
                                 qm::fs::ToWindowsPath(dir_ / "h.bat")});
  // The copy runs: the original may go at once.
  sfs::remove(dir_ / "h.bat");
  // This needs no polling: the job cannot end before "go" exists, so the request must be listed
  // whether it is still queued or already running.
  EXPECT_TRUE(Listed("PDclash_server", id));
  qm::test::WriteFile(dir_ / "go", "");
  ASSERT_TRUE(queuetest::WaitUntil([&] { return !Listed("PDclash_server", id); }));
  const std::string text = qm::test::ReadFile(out);
  // rfind with position 0 can match only at the start, so this says that the old text still comes
  // first.
  EXPECT_EQ(text.rfind("before\r\n", 0), 0u) << text;
  // The line end in front of "hi" matters: the interpreter may echo the command as "echo hi",
  // which must not count as the output of the command.
  EXPECT_NE(text.find("\r\nhi\r\n"), std::string::npos) << text;
  // The listing keeps its header and no "Id=" once the queue is empty.
  const queuetest::Result listing = RunProgram("qstat", {"-m", "PDclash_server"});
  EXPECT_EQ(listing.code, 0);
  EXPECT_FALSE(listing.output.empty());
  EXPECT_EQ(listing.output.find("Id="), std::string::npos) << listing.output;
  // Nothing of the request stays in the state.
  for (const auto& e : sfs::directory_iterator(queuetest::QueueFolder() / "requests")) ADD_FAILURE() << e.path();
  // directory_iterator throws when its folder does not exist, so both state folders must still be
  // there, only empty.
  for (const auto& e : sfs::directory_iterator(queuetest::QueueFolder() / "spool")) ADD_FAILURE() << e.path();
}

// A job with a free slot starts as soon as qsub has ended, not at some later whole second: the
// margin is ten times what the start takes on a busy machine.
TEST_F(QueuePrograms, AJobWithAFreeSlotStartsAsSoonAsQsubHasEnded) {
  qm::test::WriteFile(dir_ / "s.bat", Job() + " start.log\r\n");
  for (int i = 0; i < 2; ++i) {
    // The job opens its log by truncating it, which keeps the creation time of a file that already
    // exists. Without the removal the second round would measure the log of the first.
    sfs::remove(JobTemp() / "start.log");
    // The system clock is used because the times are compared with a file's creation time, which a
    // steady clock could not be.
    const auto before = std::chrono::system_clock::now();
    const std::string id = Submit({"-q", "PDclash_server", (dir_ / "s.bat").string()});
    const auto submitted = std::chrono::system_clock::now();
    ASSERT_TRUE(queuetest::WaitUntil([&] { return !Listed("PDclash_server", id); }));
    std::error_code ec;
    const auto created = qm::fs::CreationTime(JobTemp() / "start.log", ec);
    ASSERT_TRUE(created) << ec.message();
    // File times may come from a coarser clock that lags a little behind system_clock, so a log
    // made right after "before" can seem slightly older. The 20 ms allow for that.
    EXPECT_GE(*created, before - std::chrono::milliseconds(20));
    EXPECT_LT(*created, submitted + std::chrono::seconds(1));
  }
}

TEST_F(QueuePrograms, ErrorsWithoutMergeGoToAFileBesideTheOutput) {
  // An output path may carry a computer name in front when it is the local one.
  // RefusalsAreOneLineWithoutRequestAndNonZero has the counterpart with another host.
  const std::string id = Submit({"-o", computer_ + ":" + (dir_ / "j.out").string(), "-r", "split", "-q",
                                 "PDclash_server", (dir_ / "j.bat").string()});
  qm::test::WriteFile(dir_ / "e.bat", "no-such-program.exe\r\n");
  const std::string id2 =
      Submit({"-o", (dir_ / "e.out").string(), "-r", "e", "-q", "PDclash_server", (dir_ / "e.bat").string()});
  ASSERT_TRUE(queuetest::WaitUntil([&] { return !Listed("PDclash_server", id) && !Listed("PDclash_server", id2); }));
  EXPECT_NE(qm::test::ReadFile(dir_ / "j.out").find("hi\r\n"), std::string::npos);
  // The error file takes the request's number without the computer name: for the id 7.HOST the
  // number is "7" and the file is e.e7 in the folder of e.out.
  const std::string number = id2.substr(0, id2.find('.'));
  const std::string errors = qm::test::ReadFile(dir_ / ("e.e" + number));
  EXPECT_NE(errors.find("'no-such-program.exe' is not recognized"), std::string::npos) << errors;
  // The message must be in the error file alone. With -eo, as other tests submit, both streams
  // would share the output file.
  EXPECT_EQ(qm::test::ReadFile(dir_ / "e.out").find("not recognized"), std::string::npos);
}

TEST_F(QueuePrograms, RefusalsAreOneLineWithoutRequestAndNonZero) {
  const std::string script = (dir_ / "j.bat").string();
  // In order: an unknown queue, a script that does not exist, no script, the switch -z, no queue,
  // an output on another host, an output in a folder that does not exist, and a request name with
  // a line break. Apart from its one fault each case is a complete call, so that no other check
  // can cause the refusal.
  const std::vector<std::vector<std::string>> cases = {
      {"-q", "NoSuchQueue", script},
      {"-q", "PDclash_server", (dir_ / "missing.bat").string()},
      {"-q", "PDclash_server"},
      {"-z", "-q", "PDclash_server", script},
      {script},
      {"-o", "OTHERHOST:" + (dir_ / "x.out").string(), "-q", "PDclash_server", script},
      {"-o", (dir_ / "missing" / "x.out").string(), "-q", "PDclash_server", script},
      {"-r", "two\nlines", "-q", "PDclash_server", script},
  };
  for (const auto& args : cases) {
    const queuetest::Result r = RunProgram("qsub", args);
    EXPECT_NE(r.code, 0) << args.front();
    EXPECT_EQ(r.output.find("Request"), std::string::npos) << r.output;
    // Exactly one line end is expected, so both a silent failure and a usage text of several lines
    // fail here.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  EXPECT_EQ(RunProgram("qstat", {"-m", "NoSuchQueue"}).code, 1);
  // The exit codes differ by kind: 1 for a queue that is not defined, 2 for a call that is wrong
  // in itself.
  EXPECT_EQ(RunProgram("qstat", {"-q"}).code, 2);
  const queuetest::Result del = RunProgram("qdel", {"-k", "999." + computer_});
  EXPECT_EQ(del.output, "Request 999." + computer_ + " not found\r\n");
  EXPECT_NE(del.code, 0);
  // Nothing was queued by any of them.
  EXPECT_EQ(RunProgram("qstat", {}).output.find("queued=1"), std::string::npos);
}

TEST_F(QueuePrograms, QstatListsQueuesAttributesAndNamesWithoutASecondId) {
  // The pipe queue is appended to the definitions after the site was installed. Each qstat is a
  // new process, so the next call already lists it.
  queuetest::DefinePipeQueue("PDpipe", "PDlabel_builder");
  const queuetest::Result all = RunProgram("qstat", {});
  EXPECT_NE(all.output.find("\\\\" + computer_ + "\\PDclash_server; type=BATCH; run_limit=4;"), std::string::npos)
      << all.output;
  EXPECT_NE(all.output.find("\\\\" + computer_ + "\\PDlabel_builder; type=BATCH; run_limit=1;"), std::string::npos);
  EXPECT_NE(all.output.find("\\\\" + computer_ + "\\PDpipe; type=PIPE;"), std::string::npos);
  EXPECT_NE(RunProgram("qstat", {"-x", "PDpipe"}).output.find("Destset = {PDlabel_builder};"), std::string::npos);
  // Destset belongs to pipe queues, so a batch queue must not show it.
  EXPECT_EQ(RunProgram("qstat", {"-x", "PDclash_server"}).output.find("Destset"), std::string::npos);

  // A job that waits holds the limit-1 queue; a second request waits behind it.
  qm::test::WriteFile(dir_ / "w.bat", Job() + " w.log --wait " + (dir_ / "go").string() + "\r\n");
  const std::string first = Submit({"-r", "first", "-q", "PDlabel_builder", (dir_ / "w.bat").string()});
  // The request name holds text that looks like an id field. The listing must show it as "x Id_1
  // id_2", since whoever searches a line for "Id=" would otherwise find the name before the real
  // id.
  const std::string second = Submit({"-r", "x Id=1 id=2", "-q", "PDlabel_builder", (dir_ / "j.bat").string()});
  // The job starts on its own after qsub has returned, so the state RUNNING has to be waited for.
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    return RunProgram("qstat", {"-m", "PDlabel_builder"}).output.find("RUNNING") != std::string::npos;
  }));
  const std::string listing = RunProgram("qstat", {"-m", "PDlabel_builder"}).output;
  for (const std::string& id : {first, second}) {
    const size_t at = listing.find("Id=" + id + "\r\n");
    ASSERT_NE(at, std::string::npos) << listing;
    // Cuts out the part of the line before the id. If the id is on the very first line, rfind
    // gives npos, and adding 1 wraps it to 0, the start of the listing.
    const size_t start = listing.rfind('\n', at) + 1;
    const std::string line = listing.substr(start, at - start);
    EXPECT_EQ(line.find("Id="), std::string::npos) << line;  // the only one ends the line
    EXPECT_NE(line.find(id == first ? "RUNNING" : "QUEUED"), std::string::npos) << line;
  }
  EXPECT_NE(listing.find("x Id_1 id_2"), std::string::npos) << listing;
  qm::test::WriteFile(dir_ / "go", "");
  // Waiting for the second request is enough: with a run limit of 1 it can start only after the
  // first has ended.
  EXPECT_TRUE(queuetest::WaitUntil([&] { return !Listed("PDlabel_builder", second); }));
}

TEST_F(QueuePrograms, QdelRemovesAQueuedRequestAndEndsARunningOne) {
  qm::test::WriteFile(dir_ / "w.bat", Job() + " w.log --hang\r\n");
  // The hanging job never ends by itself and fills the only slot of PDlabel_builder. That keeps
  // the next request queued for as long as the test needs it.
  const std::string running =
      Submit({"-eo", "-o", (dir_ / "w.out").string(), "-q", "PDlabel_builder", (dir_ / "w.bat").string()});
  qm::test::WriteFile(dir_ / "n.bat", Job() + " never.log\r\n");
  const std::string queued = Submit({"-q", "PDlabel_builder", (dir_ / "n.bat").string()});
  // The log is the first thing the job writes, so its existence shows that the job itself is
  // running and not merely its request.
  ASSERT_TRUE(queuetest::WaitUntil([&] { return sfs::exists(JobTemp() / "w.log"); }));

  queuetest::Result r = RunProgram("qdel", {queued});
  EXPECT_EQ(r.output, "Request " + queued + " successfully deleted.\r\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(Listed("PDlabel_builder", queued));

  // Without -k a running request stays.
  r = RunProgram("qdel", {running});
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(Listed("PDlabel_builder", running));
  r = RunProgram("qdel", {"-k", running});
  EXPECT_EQ(r.output, "Request " + running + " successfully deleted.\r\n");
  // Checked without waiting: when qdel -k reports success, the request must already be out of the
  // listing.
  EXPECT_FALSE(Listed("PDlabel_builder", running));
  // The killed job's output was handed over; the deleted one never ran.
  EXPECT_NE(qm::test::ReadFile(dir_ / "w.out").find("job output"), std::string::npos);
  EXPECT_FALSE(sfs::exists(JobTemp() / "never.log"));
  EXPECT_EQ(RunProgram("qdel", {"-k", running}).output, "Request " + running + " not found\r\n");
}

// A recorded process id may belong to a different program by the time qdel reads it. The test
// builds that case by hand and expects qdel -k to leave the other process alone and only drop the
// record.
TEST_F(QueuePrograms, QdelSignalsNoProcessButTheRecordedRunner) {
  qm::test::WriteFile(dir_ / "w.bat", Job() + " w.log --wait " + (dir_ / "go").string() + "\r\n");
  const std::string id = Submit({"-q", "PDlabel_builder", (dir_ / "w.bat").string()});
  ASSERT_TRUE(queuetest::WaitUntil([&] { return sfs::exists(JobTemp() / "w.log"); }));

  // The record is pointed at another live process of this user, with its true start time, once the
  // runner has written its last change (the job's process group).
  qm::process::StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--sleep", "30"};
  const qm::process::Pid other = qm::process::Start(info);
  const std::string number = id.substr(0, id.find('.'));
  // The record is named by the number alone: the request 7.HOST is kept in 7.req.
  const sfs::path record = queuetest::QueueFolder() / "requests" / (number + ".req");
  // As long as the line reads job=0 the runner still has a change to write, and that write could
  // undo the edit below.
  ASSERT_TRUE(
      queuetest::WaitUntil([&] { return !std::regex_search(qm::test::ReadFile(record), std::regex("\njob=0\n")); }));
  const auto start = qm::queue::ProcessStartTicks(other);
  ASSERT_TRUE(start);
  std::string runner;
  {
    // The lock covers reading and writing the record as one step. The block ends before qdel is
    // run, so the test does not hold the lock while it waits for a program that works on the same
    // state.
    qm::queue::StateLock lock;
    std::string text = qm::test::ReadFile(record);
    std::smatch m;
    // The real runner's id is kept before it is overwritten, as this is the last place it can be
    // read from.
    if (std::regex_search(text, m, std::regex("\nrunner=(\\d+)\n"))) runner = m[1].str();
    text = std::regex_replace(text, std::regex("\nrunner=\\d+\n"), "\nrunner=" + std::to_string(other) + "\n");
    // With the matching start time, id and time together describe a live process correctly.
    // Comparing these two is therefore not enough for qdel to see that the process is no runner.
    text = std::regex_replace(text, std::regex("\nrunner_start=\\d+\n"),
                              "\nrunner_start=" + std::to_string(*start) + "\n");
    qm::test::WriteFile(record, text);
  }

  const queuetest::Result r = RunProgram("qdel", {"-k", id});
  EXPECT_EQ(r.output, "Request " + id + " not found\r\n");  // no runner: the record is dropped
  EXPECT_EQ(qm::process::Poll(other), qm::process::State::Running);
  qm::process::Kill(other, 0);
  // The real runner, no longer in the state, ends with its job.
  qm::test::WriteFile(dir_ / "go", "");
  // DeleteAllRequests can no longer reach this runner because its record is gone, so the test
  // waits for it here. The exe link is used because it cannot be resolved for a zombie either,
  // while the /proc folder stays until the process is reaped.
  EXPECT_TRUE(queuetest::WaitUntil([&] { return !sfs::exists("/proc/" + runner + "/exe"); }));
}

TEST_F(QueuePrograms, ABatchQueueRunsUpToItsLimitAtOnce) {
  qm::test::WriteFile(dir_ / "w.bat", Job() + " w.log --wait " + (dir_ / "go").string() + "\r\n");
  std::vector<std::string> ids;
  // Six requests against a run limit of 4 must settle at running=4 and queued=2. They are
  // submitted one after the other, so the order of ids is the order of submission.
  for (int i = 0; i < 6; ++i) ids.push_back(Submit({"-q", "PDclash_server", (dir_ / "w.bat").string()}));
  // Gives the rest of the queue's line from its name on, so that the counts of another queue
  // cannot match. Without such a line it returns the whole listing, which then shows up in the
  // failure message.
  auto summary = [&] {
    const std::string all = RunProgram("qstat", {}).output;
    const size_t at = all.find("\\PDclash_server;");
    return at == std::string::npos ? all : all.substr(at, all.find('\n', at) - at);
  };
  ASSERT_TRUE(queuetest::WaitUntil([&] { return summary().find("running=4; queued=2") != std::string::npos; }))
      << summary();
  // A fifth job that starts a little late would be missed by the first match, so the counts must
  // still hold after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(summary().find("running=4; queued=2"), std::string::npos) << summary();
  // The first four came first.
  const std::string listing = RunProgram("qstat", {"-m", "PDclash_server"}).output;
  for (int i = 0; i < 6; ++i) {
    const size_t at = listing.find("Id=" + ids[i] + "\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(listing.substr(listing.rfind('\n', at)).find(i < 4 ? "RUNNING" : "QUEUED"), std::string::npos) << i;
  }
  qm::test::WriteFile(dir_ / "go", "");
  // All six jobs wait for the same flag file, so one write releases the running ones and later
  // lets the queued ones pass straight through.
  EXPECT_TRUE(queuetest::WaitUntil([&] { return summary().find("running=0; queued=0") != std::string::npos; }));
}

TEST_F(QueuePrograms, SubmissionsAtTheSameTimeGetTheirOwnNumbers) {
  // The jobs wait until all are listed.
  qm::test::WriteFile(dir_ / "h.bat", "echo hi\r\n" + Job() + " h.log --wait " + (dir_ / "go").string() + "\r\n");
  std::vector<qm::process::Pid> started;
  // The eight qsub processes are started without waiting in between, so that they compete for the
  // next request number. Their exit codes are collected only after the last has started.
  for (int i = 0; i < 8; ++i) {
    qm::process::StartInfo info;
    info.program = qm::test::BinDir() / "qsub";
    info.args = {"-eo", "-o", (dir_ / "all.out").string(), "-q", "PDclash_server", (dir_ / "h.bat").string()};
    info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
    started.push_back(qm::process::Start(info));
  }
  for (qm::process::Pid pid : started) EXPECT_EQ(qm::process::Wait(pid), 0);
  std::set<std::string> ids;
  const std::string listing = RunProgram("qstat", {"-m", "PDclash_server"}).output;
  // Each hit is cut at the carriage return that ends its line. The set drops duplicates, so two
  // requests with the same number would leave fewer than 8 entries.
  for (size_t at = listing.find("Id="); at != std::string::npos; at = listing.find("Id=", at + 1))
    ids.insert(listing.substr(at, listing.find('\r', at) - at));
  EXPECT_EQ(ids.size(), 8u) << listing;
  qm::test::WriteFile(dir_ / "go", "");
  // The shared output file is read only after the last request has left the queue, when every
  // job's output has been handed over.
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    return RunProgram("qstat", {"-m", "PDclash_server"}).output.find("Id=") == std::string::npos;
  }));
  const std::string out = qm::test::ReadFile(dir_ / "all.out");
  size_t his = 0;
  // The search moves on by one character because neighbouring hits may share a line end: two "hi"
  // lines in a row, with a line end before them, match at offsets 0 and 4 and count as 2.
  for (size_t at = out.find("\r\nhi\r\n"); at != std::string::npos; at = out.find("\r\nhi\r\n", at + 1)) ++his;
  EXPECT_EQ(his, 8u) << out;
}
