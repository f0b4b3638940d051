// The job class against the real queue: jobs run, write their logs, leave their queues, time out.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/FileOperationModule.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/support/JobLog.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using qm::CVarizeveroQueue;
using queuetest::Request;

namespace {

class QueueJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    queuetest::InstallQueueSite();
    dir_ = qm::test::MakeScratchDir("jobs");
    out_ = qm::fs::ToWindowsPath(dir_ / "AtJob.Log");
  }

  void TearDown() override { queuetest::DeleteAllRequests(); }

  // A request of the form the check run sends: SET lines, the job line, the submit part.
  std::string JobRequest(const std::string& jobLine, const std::string& name, const std::string& queue) {
    return "SET IFC_PROD=PDS\r\n" +
           Request(jobLine, "-eo -o %COMPUTERNAME%:" + out_ + " -r " + qm::AddQuotes(name) + " -x -q " + queue);
  }

  std::unique_ptr<CVarizeveroQueue> Start(const std::string& jobLine, const std::string& log,
                                          const std::string& queue = "PDclash_server") {
    auto job = std::make_unique<CVarizeveroQueue>();
    job->SetTempDirectory(queuetest::JobFolder());
    int32_t pid = 0;
    EXPECT_TRUE(job->StartJob(JobRequest(jobLine, log, queue), log, false, pid, true));
    EXPECT_GT(pid, 0);
    return job;
  }

  bool Listed(const std::string& queue, const std::string& id) {
    return queuetest::RunLine("qstat -m " + queue).output.find("Id=" + id) != std::string::npos;
  }

  sfs::path dir_;
  std::string out_;
};

}  // namespace

TEST_F(QueueJobs, TwentyJobsInARowEachFindItsLogAndOutput) {
  const std::regex idForm("\\d+\\." + qm::registry::LocalComputerName());
  std::vector<std::unique_ptr<CVarizeveroQueue>> jobs;
  for (int i = 0; i < 20; ++i) {
    std::string log = "J";
    log += std::to_string(i) + ".blg";
    jobs.push_back(Start("queuejob " + log + " --say output-" + std::to_string(i), log));
    EXPECT_TRUE(std::regex_match(jobs.back()->GetRequestID(), idForm)) << jobs.back()->GetRequestID();
    EXPECT_EQ(jobs.back()->GetQueueName(), "PDclash_server");
  }
  for (int i = 0; i < 20; ++i) {
    int32_t timeOut = 20;
    try {
      jobs[i]->WaitForJob(timeOut);
    } catch (const qm::Error& e) {
      ADD_FAILURE() << "job " << i << ": " << e.Description();
      continue;
    }
    EXPECT_EQ(jobs[i]->GetLOGFile(), jobs[i]->GetTempDirectory() + "J" + std::to_string(i) + ".blg");
    EXPECT_NE(jobs[i]->GetEndTime(), 0);
  }
  const std::string output = qm::test::ReadFile(dir_ / "AtJob.Log");
  for (int i = 0; i < 20; ++i) EXPECT_NE(output.find("\r\noutput-" + std::to_string(i) + "\n"), std::string::npos) << i;
  // Command output files and job scripts are gone from the work folders.
  for (const auto& job : jobs)
    for (const auto& e : sfs::directory_iterator(qm::fs::ToHostPath(job->GetTempDirectory())))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(QueueJobs, RunLimitOneKeepsTheSecondJobQueuedUntilTheFirstEnded) {
  const sfs::path go = dir_ / "go";
  auto first = Start("queuejob A.log --wait " + go.string(), "A.log", "PDlabel_builder");
  auto second = Start("queuejob B.log", "B.log", "PDlabel_builder");
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    first->IsJobReady(0);
    return !first->GetLOGFile().empty();
  }));
  // While the first runs, the second stays queued and writes nothing.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(second->IsJobReady(0));
    const std::string listing = queuetest::RunLine("qstat -m PDlabel_builder").output;
    const size_t at = listing.find("Id=" + second->GetRequestID());
    ASSERT_NE(at, std::string::npos) << listing;
    EXPECT_NE(listing.substr(listing.rfind('\n', at)).find("QUEUED"), std::string::npos) << listing;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(second->GetLOGFile().empty());
  qm::test::WriteFile(go, "");
  const auto released = sfs::last_write_time(go);
  int32_t timeOut = 0;
  first->WaitForJob(timeOut);
  second->WaitForJob(timeOut);
  ASSERT_FALSE(second->GetLOGFile().empty());
  EXPECT_GE(sfs::last_write_time(qm::fs::ToHostPath(second->GetLOGFile())), released);
}

TEST_F(QueueJobs, APipeJobIsReadyOnlyOnceItHasLeftBothQueues) {
  queuetest::DefinePipeQueue("PDpipe", "PDlabel_builder");
  const sfs::path go = dir_ / "go";
  auto job = Start("queuejob P.log --wait " + go.string(), "P.log", "PDpipe");
  const std::string id = job->GetRequestID();
  EXPECT_EQ(job->GetQueueName(), "PDpipe");
  // A free destination takes it at once: by the time qstat runs it may have been handed on.
  EXPECT_TRUE(Listed("PDpipe", id) || Listed("PDlabel_builder", id));
  EXPECT_FALSE(job->IsJobReady(0));
  // Handed on: gone from the pipe queue, still not ready while it runs in the destination.
  ASSERT_TRUE(queuetest::WaitUntil([&] { return !Listed("PDpipe", id) && Listed("PDlabel_builder", id); }));
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    EXPECT_FALSE(job->IsJobReady(0));
    return !job->GetLOGFile().empty();
  }));
  EXPECT_FALSE(job->IsJobReady(0));
  qm::test::WriteFile(go, "");
  int32_t timeOut = 0;
  job->WaitForJob(timeOut);
  EXPECT_FALSE(Listed("PDlabel_builder", id));
}

TEST_F(QueueJobs, AJobWhoseLogStopsChangingIsKilledWithItsProcessesOnly) {
  // A process of the same program started outside the queue.
  qm::process::StartInfo info;
  info.program = qm::test::BinDir() / "queuejob";
  info.args = {"outside.log", "--hang"};
  info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
  const qm::process::Pid outside = qm::process::Start(info);

  auto job = Start("queuejob T.blg --hang", "T.blg");
  const std::string id = job->GetRequestID();
  int32_t timeOut = 1;
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    EXPECT_FALSE(job->IsJobReady(0));  // 1 would kill it once a minute boundary passes
    return !job->GetLOGFile().empty();
  }));
  // The log's first line names the job's process once it is written.
  std::string log;
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    log = qm::test::ReadFile(qm::fs::ToHostPath(job->GetLOGFile()));
    return log.find('\n') != std::string::npos;
  }));
  const std::string jobPid = log.substr(4, log.find('\n') - 4);
  ASSERT_TRUE(sfs::exists("/proc/" + jobPid));

  ASSERT_TRUE(qm::test::AgeJobLog(*job, 2));
  try {
    job->IsJobReady(timeOut);
    FAIL() << "no time-out";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 2);
    EXPECT_EQ(e.Source(), "IsJobReady");
    EXPECT_EQ(e.Description(), "Queue: PDclash_server; Job: " + id +
                                   ": Job: %0% has %1% minutes not responded and was killed|||" + id + "|||1");
  }
  EXPECT_EQ(job->GetRequestID(), "");
  EXPECT_EQ(job->GetQueueName(), "");
  EXPECT_NE(job->GetEndTime(), 0);
  EXPECT_TRUE(queuetest::WaitUntil([&] { return !sfs::exists("/proc/" + jobPid); }, std::chrono::seconds(3)));
  EXPECT_FALSE(Listed("PDclash_server", id));
  EXPECT_EQ(qm::process::Poll(outside), qm::process::State::Running);
  qm::process::Kill(outside, 0);
  // The killed job's output was handed over all the same.
  EXPECT_NE(qm::test::ReadFile(dir_ / "AtJob.Log").find("job output"), std::string::npos);
}

TEST_F(QueueJobs, TheExportedEnvironmentReachesTheJobButNoFileOfTheQueue) {
  const std::string secret = "value-" + std::to_string(::getpid()) + "-marker";
  qm::test::ScopedEnv mark("QM_QUEUE_MARK", secret);
  const sfs::path go = dir_ / "go";
  auto exported = Start("queuejob X.log --env QM_QUEUE_MARK --wait " + go.string(), "X.log");
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    exported->IsJobReady(0);
    return !exported->GetLOGFile().empty();
  }));
  for (const auto& e : sfs::recursive_directory_iterator(queuetest::QueueFolder())) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(qm::test::ReadFile(e.path()).find(secret), std::string::npos) << e.path();
  }
  qm::test::WriteFile(go, "");
  int32_t timeOut = 0;
  exported->WaitForJob(timeOut);
  EXPECT_NE(qm::test::ReadFile(dir_ / "AtJob.Log").find("QM_QUEUE_MARK=" + secret), std::string::npos);

  // Without -x the job gets a fresh logon's environment: the site's machine PATH, TEMP, no marker.
  auto plain = std::make_unique<CVarizeveroQueue>();
  plain->SetTempDirectory(queuetest::JobFolder());
  int32_t pid = 0;
  const std::string job = (qm::test::BinDir() / "queuejob").string();
  plain->StartJob(Request(job + " Y.log --env QM_QUEUE_MARK", "-eo -o " + out_ + " -q PDclash_server"), "Y.log", false,
                  pid, true);
  plain->WaitForJob(timeOut);
  EXPECT_NE(qm::test::ReadFile(dir_ / "AtJob.Log").find("QM_QUEUE_MARK unset"), std::string::npos);
}

TEST_F(QueueJobs, ARequestNameWithBlanksQuotesAndAmpersandIsOneArgument) {
  auto named = std::make_unique<CVarizeveroQueue>();
  named->SetTempDirectory(queuetest::JobFolder());
  int32_t pid = 0;
  const std::string name = "A01 - \"P\" & queuejob MARK.log";
  const sfs::path go = dir_ / "go";
  ASSERT_TRUE(named->StartJob(JobRequest("queuejob N2.log --wait " + go.string(), name, "PDclash_server"), "N2.log",
                              false, pid, true));
  const std::string listing = queuetest::RunLine("qstat -m PDclash_server").output;
  EXPECT_NE(listing.find("A01 - P & queuejob MARK.log"), std::string::npos) << listing;
  qm::test::WriteFile(go, "");
  int32_t timeOut = 0;
  named->WaitForJob(timeOut);
  EXPECT_FALSE(sfs::exists(qm::test::TempDir() / "MARK.log"));
}

// The wait follows the queue: with a pause far longer than the test, a finished job is still seen
// at once. The delay is counted from the moment the queue took the request out (the time its
// requests folder last changed), so a slow machine delays the job, not the measure.
TEST_F(QueueJobs, AFinishedJobIsSeenWithinATenthOfASecondOfLeavingTheQueue) {
  struct LongPause {
    int32_t was = qm::gWaitForJobSleepMs;
    LongPause() { qm::gWaitForJobSleepMs = 60000; }
    ~LongPause() { qm::gWaitForJobSleepMs = was; }
  } longPause;
  const sfs::path requests = queuetest::QueueFolder() / "requests";
  auto sinceLeft = [&] {
    const auto seen = sfs::file_time_type::clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(seen - sfs::last_write_time(requests));
  };
  auto release = [](const sfs::path& go) {
    return std::thread([go] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      qm::test::WriteFile(go, "");
    });
  };
  for (const char* name : {"S1.log", "S2.log"}) {
    const sfs::path go = dir_ / (std::string(name) + ".go");
    auto job = Start(std::string("queuejob ") + name + " --wait " + go.string(), name);
    // A job that starts at once still finds its log.
    ASSERT_TRUE(queuetest::WaitUntil([&] {
      EXPECT_FALSE(job->IsJobReady(0));
      return !job->GetLOGFile().empty();
    }));
    std::thread goes = release(go);
    if (name[1] == '1') {
      // The rest itself ends on the removal.
      qm::QueueWatch watch;
      const auto before = std::chrono::steady_clock::now();
      EXPECT_TRUE(watch.Rest(60000));
      const auto delay = sinceLeft();
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
      EXPECT_LT(delay, std::chrono::milliseconds(100)) << delay.count() << " ms";
      int32_t timeOut = 0;
      EXPECT_TRUE(job->IsJobReady(timeOut));
    } else {
      // So does the wait for the job, a poll of the queue included.
      int32_t timeOut = 0;
      job->WaitForJob(timeOut);
      const auto delay = sinceLeft();
      // One poll (two programs started) runs after the wake; on a busy machine that alone may take
      // most of a second, so the bound here only shows the wait did not sleep out its pause.
      EXPECT_LT(delay, std::chrono::seconds(10)) << delay.count() << " ms";
    }
    goes.join();
    EXPECT_EQ(job->GetLOGFile(), job->GetTempDirectory() + name);
  }
}
