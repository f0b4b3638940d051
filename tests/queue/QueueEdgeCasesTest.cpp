// The job class on outputs the real queue never prints, from a scripted qsub, qstat and qdel put
// first in PATH.
#include <gtest/gtest.h>

#include <fstream>
#include <cmath>
#include <functional>
#include <thread>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/FileOperations.h"
#include "core/TimeModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using qm::CVarizeveroQueue;

namespace {

// The SET line and the text before the pipe go into the job script, while the options after qsub
// become its arguments. Cases that replace the request keep this shape.
constexpr const char* kRequest = "SET A=1\r\necho prog x | qsub -eo -o out.log -r job -x -q Q1";

class ScriptedQueue {
 public:
  ScriptedQueue()
      : dir_(qm::test::MakeScratchDir("scripted")),
        path_("PATH", dir_.string() + ":/usr/bin:/bin"),
        scripted_("QM_SCRIPTED_QUEUE", dir_.string()) {
    for (const char* name : {"qsub", "qstat", "qdel"})
      sfs::create_symlink(qm::test::BinDir() / "scriptedqueue", dir_ / name);
    // Both waits are globals that every construction sets again, so a test wanting another value
    // must assign it after creating the ScriptedQueue.
    qm::gIsFileExistsATimeoutMs = 2000;
    qm::gWaitForJobSleepMs = 10;
    // By default a submit succeeds, the job is listed as running and a kill succeeds. The id
    // 7.HOST has to agree in all three texts, because the listing is searched for the id that qsub
    // reported.
    Print("qsub", "Request 7.HOST submitted to queue: Q1.\r\n");
    // The same text answers both the -x query made while starting and the -m query made while
    // polling. It has no Destset entry, so Q1 counts as an ordinary queue.
    Print("qstat", "Requests on batch queue Q1@HOST: 1 running\r\n  job  user  RUNNING  Id=7.HOST\r\n");
    Print("qdel", "Request 7.HOST successfully deleted.\r\n");
  }

  // What the command prints from now on; nullptr: nothing at all.
  void Print(const std::string& command, const char* text) {
    std::error_code ec;
    // The old text goes first, so that nullptr leaves no .out file behind. That means a silent
    // command, unlike Vanish, where the output file itself is missing.
    sfs::remove(dir_ / (command + ".out"), ec);
    if (text) qm::test::WriteFile(dir_ / (command + ".out"), text);
  }
  // The calls of a command so far, one line each.
  std::string Calls(const std::string& command) {
    std::error_code ec;
    // No .args file means the command was never started. The empty string lets a case prove that
    // nothing was submitted or killed.
    return sfs::exists(dir_ / (command + ".args"), ec) ? qm::test::ReadFile(dir_ / (command + ".args")) : "";
  }
  std::string Script() { return qm::test::ReadFile(dir_ / "qsub.script"); }
  // The command's output file disappears while it runs.
  void Vanish(const std::string& command) { qm::test::WriteFile(dir_ / (command + ".vanish"), ""); }

  // StartJob's error, or none.
  static std::optional<qm::Error> StartError(CVarizeveroQueue& job, const std::string& request, bool kill = false) {
    int32_t pid = 0;
    try {
      job.StartJob(request, "job.log", kill, pid, true);
      // No value means that StartJob returned without raising, so EXPECT_FALSE on the result reads
      // as "the submit succeeded". Exceptions of other types pass through and fail the test.
      return std::nullopt;
    } catch (const qm::Error& e) {
      return e;
    }
  }
  static std::optional<qm::Error> ReadyError(CVarizeveroQueue& job, int32_t timeOut = 0) {
    try {
      // The ready flag is dropped here; cases that need it call IsJobReady directly.
      job.IsJobReady(timeOut);
      return std::nullopt;
    } catch (const qm::Error& e) {
      return e;
    }
  }

 private:
  sfs::path dir_;
  qm::test::ScopedEnv path_;
  qm::test::ScopedEnv scripted_;
};

void WaitForNextSecond(double start) {
  // Times are fractions of a day, so 0.5 becomes second 43200 and the loop ends once Now() rounds
  // to 43201 or later. Rounding keeps a tiny error in the fraction from shifting the second.
  const int64_t second = std::llround(start * 86400.0);
  while (std::llround(qm::Now() * 86400.0) <= second) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

struct Case {
  const char* name;
  // Returns void because the ASSERT macros leave the function with a plain return; a failed one
  // ends only its own case.
  std::function<void(ScriptedQueue&, CVarizeveroQueue&)> run;
};

const Case kCases[] = {
    {"silent qsub: unknown error, the object empty again",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       q.Print("qsub", nullptr);
       auto e = ScriptedQueue::StartError(job, kRequest);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Number(), 1);
       EXPECT_EQ(e->Source(), "StartJob");
       EXPECT_EQ(e->Description(), "Unknown error");
       EXPECT_EQ(job.GetRequestID(), "");
       EXPECT_EQ(job.GetQueueName(), "");
       // A leftover id would make this second start fail with "Job is already running", so its
       // success shows that the failed one was fully undone.
       q.Print("qsub", "Request 7.HOST submitted to queue: Q1.\r\n");
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       EXPECT_EQ(job.GetRequestID(), "7.HOST");
     }},
    {"Request and two blanks: the output text",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       q.Print("qsub", "Request  7.HOST submitted\r\n");
       auto e = ScriptedQueue::StartError(job, kRequest);
       ASSERT_TRUE(e);
       // With two blanks no id is found, and the whole output becomes the message. The carriage
       // return and the line feed each turn into one blank, hence the two at the end.
       EXPECT_EQ(e->Description(), "Request  7.HOST submitted  ");
       EXPECT_EQ(job.GetRequestID(), "");
     }},
    {"Request, the id and more words after other lines",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       // Only the third line yields an id: the first lacks the word and the second has it in lower
       // case.
       q.Print("qsub", "warning: slow\r\nrequest 1.X lower case\r\nRequest 12.HOST submitted to queue: Q1.\r\n");
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       EXPECT_EQ(job.GetRequestID(), "12.HOST");
       EXPECT_GT(job.GetStartTime(), 0);
     }},
    {"an instant job without log did not run; then no job is running",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       // The header is still there but the id is gone, which counts as ended. With no log written,
       // that becomes "did not run" instead of ready.
       q.Print("qstat", "Requests on batch queue Q1@HOST: 0 running\r\n");
       auto e = ScriptedQueue::ReadyError(job);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Number(), 1);
       EXPECT_EQ(e->Source(), "IsJobReady");
       // Placeholders stay unfilled in the text and their values follow after |||. Only the
       // beginning is compared, since the last digit of the elapsed time varies.
       EXPECT_EQ(e->Description().rfind("Queue: Q1; Job: 7.HOST: Job did not run (elapsed time: %0%)|||00:00:0", 0), 0u)
           << e->Description();
       EXPECT_NE(job.GetEndTime(), 0);
       e = ScriptedQueue::ReadyError(job);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Description(), "Queue: Q1; Job: 7.HOST: No job is running");
     }},
    {"an empty listing: job not found",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       // No output at all is an error of its own, unlike a listing with a header and no job, which
       // means that the job has ended.
       q.Print("qstat", nullptr);
       auto e = ScriptedQueue::ReadyError(job);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Source(), "IsJobReady: CVarizeveroQueue::IsRequestIDFound");
       EXPECT_EQ(e->Description(), "Queue: Q1; Job: 7.HOST: Job not found");
     }},
    {"echo in any letter case, also mid-line, leaves the script",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       EXPECT_FALSE(ScriptedQueue::StartError(job, "SET B=echo 2\r\nECHO prog a eChO b echo| qsub -q Q1", false));
       const std::string folder = job.GetTempDirectory();
       // An echo followed by a blank is removed together with that blank, so "SET B=echo 2"
       // becomes "SET B=2". The last echo stands directly before the pipe and stays. The two lines
       // pointing TEMP and TMP to the work folder come first.
       EXPECT_EQ(q.Script(), "SET TEMP=" + folder + "\r\nSET TMP=" + folder + "\r\nSET B=2\r\nprog a b echo\r\n");
       const std::string calls = q.Calls("qsub");
       // The script path is added as the last argument after the request's own options. Its middle
       // part varies, so only the beginning and the end are checked.
       EXPECT_EQ(calls.rfind("[-q][Q1][" + folder + "rad", 0), 0u) << calls;
       EXPECT_TRUE(calls.ends_with(".tmp]\n")) << calls;
     }},
    {"a one-character work folder is the TEMP folder",
     [](ScriptedQueue&, CVarizeveroQueue& job) {
       const std::string temp = std::getenv("TEMP");
       // Setting a real folder first makes sure that the next call has something to change back to
       // TEMP.
       job.SetTempDirectory(qm::fs::ToWindowsPath(qm::test::MakeScratchDir("work")));
       job.SetTempDirectory("/");
       EXPECT_EQ(job.GetTempDirectory(), temp + "\\");
       job.SetTempDirectory("x");
       EXPECT_EQ(job.GetTempDirectory(), temp + "\\");
     }},
    {"queue names from lines beginning \\\\ only",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       q.Print("qstat", "Queues: PDclash; x\r\n  \\\\HOST\\Q2; type=BATCH\r\n");
       EXPECT_TRUE(job.GetAllQueueNames().empty());
       // The name is what follows the last backslash up to the semicolon, without blanks. Q1 and
       // Q3 qualify, the second line has an empty name and the third has no semicolon.
       q.Print("qstat", "\\\\HOST\\Q1 ; type=BATCH\r\n\\\\HOST\\ ; type=PIPE\r\n\\\\HOST\\Q2\r\n\\\\Q3;\r\n");
       EXPECT_EQ(job.GetAllQueueNames(), (std::vector<std::string>{"Q1", "Q3"}));
     }},
    {"killRunning: kills the old job first; a failed kill leaves the object as it was",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       auto e = ScriptedQueue::StartError(job, kRequest, false);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Description(), "Job is already running");
       EXPECT_EQ(job.GetRequestID(), "7.HOST");
       // Output that does not report the deletion counts as a failed kill and becomes the message.
       // StartJob then stops before submitting, so the old job keeps its id and queue.
       q.Print("qdel", "qdel: something odd\r\nsecond line\r\n");
       e = ScriptedQueue::StartError(job, kRequest, true);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Source(), "StartJob: KillJob");
       // The output keeps its last line break as an empty last line.
       EXPECT_EQ(e->Description(), "Queue: Q1; Job: 7.HOST: qdel: something odd\r\nsecond line\r\n");
       EXPECT_EQ(job.GetRequestID(), "7.HOST");
       EXPECT_EQ(job.GetQueueName(), "Q1");
       q.Print("qdel", "Request 7.HOST successfully deleted.\r\n");
       q.Print("qsub", "Request 8.HOST submitted to queue: Q1.\r\n");
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest, true));
       EXPECT_EQ(job.GetRequestID(), "8.HOST");
       // One call comes from the failed kill and one from the successful one; the start refused
       // without the kill flag sent none.
       EXPECT_EQ(q.Calls("qdel"), "[-k][7.HOST]\n[-k][7.HOST]\n");
     }},
    {"Destset without its semicolon: invalid procedure call, nothing submitted",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       q.Print("qstat", "Queue Q1@HOST\r\n  Destset = {Q2}\r\n");
       auto e = ScriptedQueue::StartError(job, kRequest);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Number(), 5);
       EXPECT_EQ(e->Description(), "Invalid procedure call or argument");
       EXPECT_EQ(e->Source(), "StartJob: CVarizeveroQueue::ReadPipeQueueName");
       // The queue is queried before qsub runs, so an error in reading its destinations leaves no
       // job behind.
       EXPECT_EQ(q.Calls("qsub"), "");
     }},
    {"a pipe queue's destination is asked too",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       q.Print("qstat", "Queue Q1@HOST\r\n  Destset = {Q2};\r\n");
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       q.Print("qstat", "header\r\n  job  user  RUNNING  Id=7.HOST\r\n");
       EXPECT_FALSE(job.IsJobReady(0));
       // The -x query during the start finds Q2 as destination, and a single poll then lists both
       // queues. Checking Q1 alone would take a job that was handed on for a finished one.
       EXPECT_EQ(q.Calls("qstat"), "[-x][Q1]\n[-m][Q1]\n[-m][Q2]\n");
     }},
    {"names and ids the interpreter would act on are refused before any command",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       for (const char* request : {"prog | qsub -q Q1&calc", "prog | qsub -q Q1%PATH%", "prog | qsub -q Q1>x"}) {
         auto e = ScriptedQueue::StartError(job, request);
         ASSERT_TRUE(e);
         EXPECT_NE(e->Description().find("is not valid"), std::string::npos) << e->Description();
       }
       // Even qstat has not run, so the name is checked before its first use in a command line.
       EXPECT_EQ(q.Calls("qstat") + q.Calls("qsub"), "");
       // Here the request is fine and the bad name comes from qstat's own output, so destinations
       // are checked as well.
       q.Print("qstat", "Queue Q1@HOST\r\n  Destset = {Q2 & calc};\r\n");
       EXPECT_TRUE(ScriptedQueue::StartError(job, kRequest));
       EXPECT_EQ(q.Calls("qsub"), "");
       q.Print("qstat", "header\r\n");
       // The id is checked after the submit, when qsub has already run. It is refused and not
       // stored, and the last line of the case shows that it never reaches qdel.
       q.Print("qsub", "Request 7.HOST|calc submitted\r\n");
       auto e = ScriptedQueue::StartError(job, kRequest);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Description(), "Request identifier '%0%' is not valid|||7.HOST|calc");
       EXPECT_EQ(job.GetRequestID(), "");
       const sfs::path quoted = qm::test::MakeScratchDir("work") / "a\"b";
       sfs::create_directories(quoted);
       job.SetTempDirectory(qm::fs::ToWindowsPath(quoted));
       e = ScriptedQueue::StartError(job, kRequest);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Description().rfind("Job script path '%0%' is not valid|||", 0), 0u) << e->Description();
       EXPECT_EQ(q.Calls("qdel"), "");
     }},
    {"a time-out of 0 never kills; a job without log is never killed",
     [](ScriptedQueue& q, CVarizeveroQueue& job) {
       EXPECT_FALSE(ScriptedQueue::StartError(job, kRequest));
       EXPECT_FALSE(job.IsJobReady(5));        // no log yet
       WaitForNextSecond(job.GetStartTime());  // only logs created after the start count
       const sfs::path log = qm::fs::ToHostPath(job.GetTempDirectory() + "job.log");
       qm::test::WriteFile(log, "log");
       // The log must first be created after the start to count as this job's; only then is its
       // last change moved back by half an hour.
       sfs::last_write_time(log, sfs::file_time_type::clock::now() - std::chrono::minutes(30));
       EXPECT_FALSE(job.IsJobReady(0));
       EXPECT_FALSE(job.IsJobReady(-1));
       EXPECT_EQ(q.Calls("qdel"), "");
       // Time-outs are in minutes, and a log unchanged for 30 minutes already reaches a limit of
       // 30. Error number 2 marks the time-out, where other failures of the job class carry 1.
       auto e = ScriptedQueue::ReadyError(job, 30);
       ASSERT_TRUE(e);
       EXPECT_EQ(e->Number(), 2);
       EXPECT_EQ(q.Calls("qdel"), "[-k][7.HOST]\n");
     }},
};

// GoogleTest finds this by argument type, so it must stay in the namespace of Case. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class QueueEdgeCases : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(QueueEdgeCases, OnScriptedOutputs) {
  // Declared before the job, so the scripted commands are in PATH before the job is created and
  // stay there until it is destroyed.
  ScriptedQueue queue;
  CVarizeveroQueue job;
  job.SetTempDirectory(queuetest::JobFolder());
  GetParam().run(queue, job);
}

INSTANTIATE_TEST_SUITE_P(Table, QueueEdgeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names come from the position in the table, so a case inserted in
                           // the middle renumbers those after it.
                           return "Case" + std::to_string(info.index);
                         });

TEST(QueueEdgeCasesText, ARequestNameWithBlanksQuotesAndAmpersandReachesQsubAsOneArgument) {
  ScriptedQueue queue;
  CVarizeveroQueue job;
  job.SetTempDirectory(queuetest::JobFolder());
  int32_t pid = 0;
  const std::string name = "A01 - \"P100\" & queuejob MARK.log";
  job.StartJob("echo prog | qsub -r \"" + name + "\" -x -q PDclash_server", "x.log", false, pid, true);
  const std::string calls = queue.Calls("qsub");
  // The inner quotes are dropped, and the blanks and the ampersand stay inside one bracket pair,
  // which stands for one argument.
  EXPECT_EQ(calls.rfind("[-r][A01 - P100 & queuejob MARK.log][-x][-q][PDclash_server][", 0), 0u) << calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1);
  // Had the ampersand split the command line, queuejob would have run as a second command and
  // written this log.
  EXPECT_FALSE(sfs::exists(qm::test::TempDir() / "MARK.log"));
}

TEST(QueueErrors, EachRefusalWithItsSourceAndText) {
  struct Case {
    const char* name;
    std::function<void(ScriptedQueue&, CVarizeveroQueue&)> run;  // what raises
    std::string source, description;
  };
  auto start = [](const std::string& request, const std::string& log = "job.log") {
    // Request and log are captured by value because the returned function runs long after this
    // call has ended.
    return [request, log](ScriptedQueue&, CVarizeveroQueue& job) {
      int32_t pid = 0;
      job.StartJob(request, log, false, pid, true);
    };
  };
  auto started = [](const std::function<void(ScriptedQueue&, CVarizeveroQueue&)>& then) {
    return [then](ScriptedQueue& q, CVarizeveroQueue& job) {
      // If the start fails, the inner step is skipped and nothing is raised, so the loop below
      // also reports "no error".
      ASSERT_FALSE(ScriptedQueue::StartError(job, kRequest));
      then(q, job);
    };
  };
  const std::string temp =
      "TEMP directory not defined or not existing. Please first set operating system environment variable TEMP to "
      "correct folder";
  const Case cases[] = {
      {"blank request", start("   "), "StartJob", "Cannot enqueue empty request"},
      {"no queue after -q", start("prog | qsub -q "), "StartJob", "Queue name not found"},
      {"blank log name", start(kRequest, "  "), "StartJob", "LOG file not defined"},
      {"qsub output missing",
       [start](ScriptedQueue& q, CVarizeveroQueue& job) {
         q.Vanish("qsub");
         start(kRequest)(q, job);
       },
       "StartJob", "Job not queued (output file not found)"},
      {"qstat output missing", started([](ScriptedQueue& q, CVarizeveroQueue& job) {
         // Removed only after the start, because StartJob queries qstat too and would otherwise
         // fail first.
         q.Vanish("qstat");
         job.IsJobReady(0);
       }),
       "IsJobReady: CVarizeveroQueue::IsRequestIDFound", "Queue: Q1; Job: 7.HOST: qstat not found"},
      {"qdel output missing", started([](ScriptedQueue& q, CVarizeveroQueue& job) {
         q.Vanish("qdel");
         job.KillJob();
       }),
       "KillJob", "Queue: Q1; Job: 7.HOST: qdel not found"},
      {"qdel prints nothing", started([](ScriptedQueue& q, CVarizeveroQueue& job) {
         q.Print("qdel", nullptr);
         job.KillJob();
       }),
       "KillJob", "Queue: Q1; Job: 7.HOST: Job not killed"},
      {"TEMP not a folder",
       [](ScriptedQueue&, CVarizeveroQueue& job) {
         // Lives until the lambda is left, also when the expected error leaves it, so the changed
         // TEMP covers just this call.
         qm::test::ScopedEnv noTemp("TEMP", (qm::test::TempDir() / "missing").string());
         job.SetTempDirectory("");
       },
       "CVarizeveroQueue::SetTempDirectory", temp},
      {"TEMP not a folder at the next command",
       [](ScriptedQueue&, CVarizeveroQueue& job) {
         qm::test::ScopedEnv noTemp("TEMP", "");
         job.SetTempDirectory(qm::fs::ToWindowsPath(qm::test::TempDir() / "missing"));
       },
       "CVarizeveroQueue::SetTempDirectory", temp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQueue queue;
    // Has to follow the construction of the queue, which sets 2000.
    qm::gIsFileExistsATimeoutMs = 300;  // the wait for an output that never comes
    CVarizeveroQueue job;
    job.SetTempDirectory(queuetest::JobFolder());
    try {
      c.run(queue, job);
      ADD_FAILURE() << "no error";
    } catch (const qm::Error& e) {
      // Every refusal in this table carries number 1; a case with another number would need its
      // own column.
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Source(), c.source);
      EXPECT_EQ(e.Description(), c.description);
    }
  }
}
