// MicroStation installations and the automation host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "core/RegistryModule.h"
#include "pds/modMSTN.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/process/WindowRecords.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Ticks.h"
#include "standins/microstation/ustation/Journal.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
// Ends with a backslash because the name of the subkey is appended directly.
const std::string kBase = "Software\\Bentley\\MicroStation\\";

// Registers one installation under `key`. The blanks around PathName are deliberate: the tests
// expect the path back without them. An empty `version` leaves the value out altogether, and
// `exists` decides whether an empty file is put at the path.
void Installation(const std::string& key, const std::string& exe, const std::string& version, bool exists) {
  SetRegValue(HKEY_LOCAL_MACHINE, kBase + key, "PathName", std::string_view("  " + exe + " "));
  if (!version.empty()) SetRegValue(HKEY_LOCAL_MACHINE, kBase + key, "Version", std::string_view(version));
  if (exists) {
    sfs::path host = fs::ToHostPath(exe);
    sfs::create_directories(host.parent_path());
    test::WriteFile(host, "");
  }
}

// Picks journals by their first line, which keeps key-in sessions out. With several automation
// hosts the lines of the last one are returned, so a caller that needs a single host checks
// `hosts` too.
std::vector<std::string> AutomationJournal(int* hosts = nullptr) {
  std::vector<std::string> lines;
  int n = 0;
  for (auto& [pid, j] : ustation::ReadJournals())
    if (!j.empty() && j[0] == "start\tautomation") {
      ++n;
      lines = j;
    }
  if (hosts) *hosts = n;
  return lines;
}

// Polls every 20 ms for at most 20 seconds, so a host that hangs gives false instead of blocking
// the test run.
bool Ended(int pid) {
  uint32_t start = TickCount();
  while (TicksSince(start) < 20000) {
    if (process::Poll(pid) == process::State::Ended) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ModMstn : public ::testing::Test {
 protected:
  void TearDown() override {
    // The wait is a global that a test may shorten, so it is put back for the tests that follow.
    gMSTNOpenWaitMs = kMSTNOpenWaitMs;
    // No host outlives its test.
    for (auto& [pid, j] : ustation::ReadJournals())
      if (process::Poll(pid) == process::State::Running) process::Kill(pid, 0);
  }
};

TEST_F(ModMstn, InstallationsAndTheDefaultExecutable) {
  EXPECT_TRUE(GetMSTNInstallations().empty());
  EXPECT_EQ(GetDefaultMSTNPath(), "");
  Installation("A", "C:\\Bentley\\V8\\ustation.exe", "08.05.02", true);
  Installation("B", "C:\\Bentley\\J\\ustation.exe", "07.01.05", true);
  // The registry entry is complete but the file is missing, which is why four entries give a list
  // of three.
  Installation("C", "C:\\Bentley\\Gone\\ustation.exe", "07.00.00", false);
  Installation("D", "C:\\Bentley\\NoVersion\\ustation.exe", "", true);
  auto list = GetMSTNInstallations();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].PathName, "C:\\Bentley\\V8\\ustation.exe");
  EXPECT_EQ(list[0].Version, "08.05.02");
  EXPECT_EQ(list[1].PathName, "C:\\Bentley\\J\\ustation.exe");
  EXPECT_EQ(list[2].Version, "");
  // The first "07." wins; the deleted one can never be the default.
  EXPECT_EQ(GetDefaultMSTNPath(), "C:\\Bentley\\J\\ustation.exe");
  // "7.1" does not begin with "07.", so no listed version matches any more and the default falls
  // back to the first entry, the one with version 08.05.02.
  SetRegValue(HKEY_LOCAL_MACHINE, kBase + "B", "Version", std::string_view("7.1"));
  EXPECT_EQ(GetDefaultMSTNPath(), "C:\\Bentley\\V8\\ustation.exe");
}

TEST_F(ModMstn, MissingExecutablesFailBeforeAnyStart) {
  // No installation is registered here that could stand in for the blank path. In the next test an
  // empty path does start the host, because one is installed.
  Error e = test::Failure([] { MSTNOpen("  "); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "MSTNOpen");
  EXPECT_EQ(e.Description(), "MicroStation EXE-File not defined");
  e = test::Failure([] { MSTNOpen("C:\\nope\\ustation.exe"); });
  EXPECT_EQ(e.Description(), MessageTemplate("MicroStation EXE-File : '%0%' not existing", {"C:\\nope\\ustation.exe"}));
  EXPECT_TRUE(ustation::ReadJournals().empty());
}

TEST_F(ModMstn, StartsTheHostOnceAndSendsKeyinsInOrder) {
  sitetool::InstallMicroStation(site::Root(), test::BinDir());
  auto first = MSTNOpen("");
  // This file does not exist. The call succeeds only because a running host is found before the
  // path matters.
  auto second = MSTNOpen("C:\\not used when MicroStation runs.exe");
  EXPECT_EQ(first->ServerPid(), second->ServerPid());
  int hosts = 0;
  AutomationJournal(&hosts);
  EXPECT_EQ(hosts, 1);
  // The class name is written in lower case here and in mixed case below; the search must not
  // depend on it.
  EXPECT_EQ(process::FindWindowRecordByClass("mstntop").pid, first->ServerPid());

  // The host cannot read this design file and notes a "fail" line in its journal, yet the call
  // itself raises nothing. The second object then reaches the same host, so both key-ins stand in
  // one journal in the order of the calls.
  first->Call("MbeSendCommand", {automation::Value(std::string("newfile C:\\tmp\\a b.dgn"))});
  second->Call("MbeSendCommand", {automation::Value(std::string("UPDATE ALL"))});
  // An unknown member raises 438 but is still noted in the journal as a call.
  Error e = test::Failure([&] { first->Call("Visible"); });
  EXPECT_EQ(e.Number(), 438);
  first->Call("Quit");
  // The journal is compared only after the process has ended, because its last line, "end",
  // belongs to the exit.
  EXPECT_TRUE(Ended(first->ServerPid()));
  EXPECT_EQ(AutomationJournal(),
            (std::vector<std::string>{"start\tautomation", "call\tMbeSendCommand\tnewfile C:\\tmp\\a b.dgn",
                                      "fail\tnewfile C:\\tmp\\a b.dgn\tDesign file '%0%' cannot be read|||" +
                                          fs::ToHostPath("C:\\tmp\\a b.dgn").string(),
                                      "call\tMbeSendCommand\tUPDATE ALL", "call\tVisible", "call\tQuit", "end\t0"}));
  // The window and the server are withdrawn.
  EXPECT_EQ(process::FindWindowRecordByClass("MSTNTop").handle, 0);
  EXPECT_EQ(test::Failure([] { automation::CreateObject("MicroStation.Application"); }).Number(), 429);
}

TEST_F(ModMstn, AWindowWithoutServerGives429AfterTheWait) {
  // Publishes a window of the MicroStation class in the name of the test process, with the process
  // id shifted above the low 24 bits of the handle. A window can thus be found although no
  // automation server is there.
  process::PublishWindow((static_cast<int64_t>(::getpid()) << 24) | 77, "MicroStation", false, "MSTNTop");
  gMSTNOpenWaitMs = 300;
  // The missing path is not what gets reported: the window counts as a running MicroStation, so
  // the call waits for its server and ends with 429.
  Error e = test::Failure([] { MSTNOpen("C:\\missing\\ustation.exe"); });
  EXPECT_EQ(e.Number(), 429);
  EXPECT_EQ(e.Description(), "MicroStation not correctly installed or not found");
  EXPECT_EQ(e.Source().rfind("MSTNOpen", 0), 0u);
  EXPECT_TRUE(ustation::ReadJournals().empty());
}

}  // namespace
}  // namespace qm
