// The queue and the PDS batch entry as qmsite installs them.
#include <gtest/gtest.h>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/ProgramStart.h"
#include "platform/registry/Registry.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;
using queuetest::RunLine;
using queuetest::RunProgram;

namespace {

std::string MachinePath() {
  qm::registry::Value v;
  if (qm::registry::QueryValue(qm::registry::kLocalMachine, qm::process::kMachineEnvironmentKey, "",
                               qm::process::kMachinePathValue, v) != qm::registry::Status::kOk)
    return "<none>";
  return v.data.substr(0, v.data.find('\0'));
}

}  // namespace

// Starts from an empty folder and uses qmsite itself instead of the install functions, then proves
// that the queue commands are found with only system folders on the host PATH.
TEST(QueueSite, InitMakesTheQueueReachableByNameThroughTheMachinePathAlone) {
  const sfs::path site = qm::test::MakeScratchDir("initsite") / "site";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(RunProgram("qmsite", {"init", site.string()}).code, 0);
  qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", site.string());
  // A second init adds no entry twice.
  EXPECT_EQ(MachinePath(), "C:\\Varizevero\\Queue\\bin;C:\\PDS\\bin");
  for (const char* program : {"qsub", "qstat", "qdel", "qrunner"})
    EXPECT_TRUE(sfs::exists(site / "drives/c/Varizevero/Queue/bin" / program)) << program;

  // A program of ours with nothing of the build on its host PATH.
  qm::test::ScopedEnv path("PATH", "/usr/bin:/bin");
  // Comes after both variables are set, because the environment for the batch lines has to be
  // built from this site and this PATH.
  qm::process::FillWindowsEnvironment();
  qm::CVarizeveroQueue queue;
  EXPECT_EQ(queue.GetAllQueueNames(), (std::vector<std::string>{"PDclash_server", "PDlabel_builder"}));
  EXPECT_EQ(RunLine("qsub -h").output.rfind("usage: qsub", 0), 0u);
  EXPECT_EQ(RunLine("qdel -h").output.rfind("usage: qdel", 0), 0u);
  // Perl's qq() stands in for double quotes, so the batch line needs only the outer pair.
  EXPECT_EQ(RunLine("pdsperl -e \"print qq(perl here)\"").output, "perl here");
  EXPECT_NE(RunLine("qstat -x PDlabel_builder").output.find("Run_limit = 1;"), std::string::npos);
}

// A batch line's programs get the machine's folders as host folders in front of the user's PATH, a
// list they search as the system does; the queue and the PDS batch entry are still found through
// the machine PATH.
TEST(QueueSite, ABatchLinesProgramsFindTheUsersFirstPathFolderAndTheBatchEntryItsStandIns) {
  // The two install functions are called directly because InstallQueueSite would also put the
  // build's folder on PATH. Programs could then be found there and the test would prove nothing
  // about the machine PATH.
  qm::sitetool::InstallQueue(qm::test::SiteDir(), qm::test::BinDir());
  qm::sitetool::InstallPdsBatch(qm::test::SiteDir(), qm::test::BinDir());
  const sfs::path pdsBin = qm::site::DriveFolder('C') / "PDS" / "bin";
  // Only this one test program is linked into the batch entry's folder, as the build's folder is
  // not on PATH here.
  sfs::create_symlink(qm::test::BinDir() / "printargv", pdsBin / "printargv");
  const sfs::path first = qm::test::MakeScratchDir("userbin");
  qm::test::WriteFile(first / "qmtool", "#!/bin/sh\necho \"tool $1\"\n");
  // The file is written as plain data, so it needs the execute right before env can start it.
  sfs::permissions(first / "qmtool", sfs::perms::owner_all);
  const std::string userPath = first.string() + ":/usr/bin:/bin";
  qm::test::ScopedEnv path("PATH", userPath);
  qm::process::FillWindowsEnvironment();
  // env looks its program up along PATH as every host program does.
  queuetest::Result r = RunLine("env qmtool one");
  EXPECT_EQ(r.output, "tool one\n");
  EXPECT_EQ(r.code, 0);
  const std::string c = qm::site::DriveFolder('C').string();
  // Shows the exact order: the queue's folder, the PDS folder, then the user's PATH unchanged,
  // with host paths and colons.
  EXPECT_EQ(RunLine("printenv PATH").output, c + "/Varizevero/Queue/bin:" + pdsBin.string() + ":" + userPath + "\n");
  // The log name reaches the batch entry as two words, AREA and 1.blg, and must arrive at the
  // server as the single argument "AREA 1.blg". The quotes around HOST are gone by then.
  r = RunLine("pdsperl -S pdsqsub.cmd 1 printargv.exe AREA 1.blg 'HOST'");
  EXPECT_EQ(r.output, "[AREA 1.blg]\n[HOST]\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(RunLine("qsub -h").output.rfind("usage: qsub", 0), 0u);
}

TEST(QueueSite, InstallKeepsOtherPathEntriesAndDefinedQueues) {
  qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", qm::test::SiteDir().string());
  ASSERT_EQ(qm::registry::CreateKey(qm::registry::kLocalMachine, qm::process::kMachineEnvironmentKey, ""),
            qm::registry::Status::kOk);
  // The queue's folder is already listed, in another case and with a trailing backslash. It must
  // count as present: the entry keeps its spelling and no second one is added.
  ASSERT_EQ(qm::registry::SetValue(qm::registry::kLocalMachine, qm::process::kMachineEnvironmentKey, "",
                                   qm::registry::SzValue("Path", "%SystemRoot%\\system32;c:\\varizevero\\queue\\BIN\\",
                                                         qm::registry::kSz)),
            qm::registry::Status::kOk);
  sfs::create_directories(qm::test::SiteDir() / "queue");
  // PDclash_server is defined with a limit of 2 where a new site gets 4, and PDlabel_builder is
  // missing. The installation must keep the 2 and the pipe queue and add only the missing queue
  // with its limit of 1.
  qm::test::WriteFile(qm::test::SiteDir() / "queue" / "queues.ini",
                      "[PDclash_server]\nType=batch\nRunLimit=2\n[PDpipe]\nType=pipe\nDestination=PDclash_server\n");
  qm::sitetool::InstallQueue(qm::test::SiteDir(), qm::test::BinDir());
  qm::sitetool::InstallPdsBatch(qm::test::SiteDir(), qm::test::BinDir());
  // The second call must not add C:\PDS\bin again, which the exact comparison below would show.
  qm::sitetool::InstallPdsBatch(qm::test::SiteDir(), qm::test::BinDir());
  EXPECT_EQ(MachinePath(), "%SystemRoot%\\system32;c:\\varizevero\\queue\\BIN\\;C:\\PDS\\bin");
  const std::string all = RunProgram("qstat", {}).output;
  EXPECT_NE(all.find("\\PDclash_server; type=BATCH; run_limit=2;"), std::string::npos) << all;
  EXPECT_NE(all.find("\\PDpipe; type=PIPE;"), std::string::npos) << all;
  EXPECT_NE(all.find("\\PDlabel_builder; type=BATCH; run_limit=1;"), std::string::npos) << all;
}

TEST(QueueSite, TheJobLineGivesTheServerItsLogNameAndUnquotedValues) {
  queuetest::InstallQueueSite();
  const sfs::path bin = qm::site::DriveFolder('C') / "PDS" / "bin";
  sfs::create_symlink(qm::test::BinDir() / "printargv", bin / "printargv");
  sfs::create_symlink(qm::test::BinDir() / "queuejob", bin / "queuejob");
  // The line as the job script holds it, split by the interpreter.
  queuetest::Result r = RunLine("pdsperl -S pdsqsub.cmd 1 printargv.exe AREA 1.blg 'C:\\a b\\c' 'HOST'");
  EXPECT_EQ(r.output, "[AREA 1.blg]\n[C:\\a b\\c]\n[HOST]\n");
  EXPECT_EQ(r.code, 0);
  // The server name is given in capitals with its extension and must still find the link
  // printargv. Backslashes and the blank inside the quoted value stay as they are.
  r = RunLine("pdsperl -S pdsqsub.cmd 7 PRINTARGV.EXE labelbld.log 'VM' '\\tmp\\x y\\RevGen'");
  EXPECT_EQ(r.output, "[labelbld.log]\n[VM]\n[\\tmp\\x y\\RevGen]\n");
  // The server's exit code is the job's.
  EXPECT_EQ(RunLine("pdsperl -S pdsqsub.cmd 1 queuejob.exe Q.log '--exit' '3'").code, 3);
  // The first server does not exist. The second would lead out of the folder through "..\" and is
  // refused in the same way: exit code 1 and a single line of output.
  for (const char* line :
       {"pdsperl -S pdsqsub.cmd 1 nosuch.exe A.blg 'x'", "pdsperl -S pdsqsub.cmd 1 ..\\printargv.exe A.blg"}) {
    r = RunLine(line);
    EXPECT_EQ(r.code, 1) << line;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  // Here the script named after -S is missing, so the call fails before any server is looked for.
  r = RunLine("pdsperl -S nosuch.cmd 1");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("'nosuch.cmd' not found along PATH"), std::string::npos) << r.output;
}
