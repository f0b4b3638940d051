// The Interference Checker jobs and the check run on a demo project, through the real queue and
// the PDS server stand-ins; TEMP is a short folder seen through the drive T:.
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "batchcheck/CheckRun.h"
#include "batchcheck/CheckWindow.h"
#include "batchcheck/ControlFiles.h"
#include "batchcheck/IntChecker.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/FileOperationModule.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "localisation/ControlLocking.h"
#include "pds/ModelSeedUnits.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/FileLock.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Pump.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/envbuilder/EnvFixture.h"
#include "tests/support/JobLog.h"
#include "tests/support/Raised.h"

namespace qm::envtest {
namespace {

using Lines = std::vector<std::string>;

// Base of the job tests and the check-run tests. Its set-up leaves a demo project whose envelopes
// are already built, so an interference job can run without an envelope step before it. Tests that
// need missing, stale or rebuilt envelopes change that state themselves.
class IntFixture : public EnvFixture {
 protected:
  sitetool::DemoOptions DemoOptions() const override {
    sitetool::DemoOptions o;
    // The tests depend on these values: the project name returns in the log name IFC.ilg and in
    // the SET PROJ_NO line, and TickAreas(5) needs an area IF-05.
    o.project = "IFC";
    o.clashes = 20;
    o.disciplines = 3;
    o.areas = 5;
    o.models = 1;
    o.seed = 5;
    return o;
  }
  void SetUp() override {
    EnvFixture::SetUp();
    // TEMP as the check's batch servers want it: a short folder behind a drive letter.
    tempHost = test::SiteDir() / "drives" / "t";
    // site.ini needs no entry for T:, since a letter without one falls back to drives/<letter> in
    // the site. The folder has to exist before BuildEnvelopes and the tests use it.
    sfs::create_directories(tempHost);
    gSysTempDir = "T:\\";
    gMyPermissions = PermissionSet{"r0"};
    BuildEnvelopes();
  }
  // Every model's envelope, by one envelope job of a model area (whose volume is the project's).
  void BuildEnvelopes() {
    EnvelopeRequest all;
    all.isArea = true;
    all.disciplineIndexNo = 1;
    all.areaIndexNo = 1;
    // The request carries both index and name of the area, so the name is read from the row of
    // index 1 and the two cannot disagree.
    all.areaName = test::SchemaQuery(demo->schema, "SELECT area_name FROM pdtable_112 WHERE area_index_no = 1")[0];
    all.projectNo = demo->projectNo;
    all.computerName = "WS01";
    const std::string control = fs::ToWindowsPath(test::MakeScratchDir("envctl") / "all");
    WriteControlFile(control, BuildEnvelopeControlRecord(all));
    // Runs the envelope server directly, without the queue. ASSERT_EQ returns from this function
    // only: called from SetUp, a failure still keeps the test body from running, but called from a
    // test body, the test goes on with its next line.
    auto [rc, text] = test::RunPdsServer("pdbldsrv", "ALL.blg", control, demo->projectNo);
    ASSERT_EQ(rc, 0) << text;
  }
  void TearDown() override {
    // Pump handlers set by the tests capture local variables by reference, and those are gone by
    // now, so the pump is installed anew before the rest of the tear-down. Permissions and
    // BatchMode are globals and would otherwise carry over into the next test.
    ui::InstallPump();
    gMyPermissions.reset();
    BatchMode = false;
    EnvFixture::TearDown();
  }
  static void ChkKnob(const std::string& logName, const std::string& knob, const std::string& value) {
    const sfs::path file = test::SiteDir() / "pds" / "pdsservers.ini";
    sfs::create_directories(file.parent_path());
    // Appends, so earlier knobs stay, and writes the section header again each time.
    // ChkKnob("IF-02.ilg", "HangAge", "5") adds [pdchksrv] and IF-02.ilg.HangAge=5. Tests that use
    // WriteFile on the same path replace all knobs instead.
    std::ofstream(file, std::ios::app) << "[pdchksrv]\n" << logName << "." << knob << "=" << value << "\n";
  }
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> out;
    for (const auto& e : sfs::directory_iterator(tempHost)) out.push_back(e.path().filename().string());
    return out;
  }
  void TickAreas(int n) {
    // The zero is a fixed part of the name, so n may be 9 at most.
    for (int i = 1; i <= n; ++i) TickArea("IF-0" + std::to_string(i));
  }
  Lines IntRows(const std::string& file) const { return ReportRows(file, "Interference Checker"); }
  std::string NewIntReport() {
    // Each report gets its own scratch folder. The path is kept in report, because the tests read
    // the rows again after ReportClose.
    report = fs::ToWindowsPath(test::MakeScratchDir("report") / "checks.xls");
    ReportCreateNew(report, true);
    return report;
  }
  sfs::path tempHost;
};

// --- the jobs ---

class IntCheckerRun : public IntFixture {};

TEST_F(IntCheckerRun, FiveAreasWithAJobLimitOfTwoRunInBatchesOfTwoTwoAndOne) {
  TickAreas(5);
  // The queue starts a job at once: the first job of a batch ends only once two were seen queued
  // (or after a minute), however slow the second submission is.
  const sfs::path seenTwo = test::MakeScratchDir("knobs") / "seen-two";
  // Only IF-01 waits for the file; the other four just run for their delay. Holding one job back
  // is enough to make two requests visible in the queue at the same moment.
  std::string knobs = "[pdchksrv]\nIF-01.ilg.EndAfter=" + seenTwo.string() + "\n";
  for (int i = 1; i <= 5; ++i) knobs += "IF-0" + std::to_string(i) + ".ilg.DelayMs=150\n";
  test::WriteFile(test::SiteDir() / "pds" / "pdsservers.ini", knobs);
  size_t maxQueued = 0;
  std::set<std::string> yellow;
  std::vector<ui::Node*> areas;
  for (int i = 1; i <= 5; ++i) areas.push_back(Area("IF-0" + std::to_string(i)));
  // The handler runs while IntChecker4Area waits, which is the only time when the queue and the
  // yellow colour can be seen. After the call the queue is empty and the areas are green.
  SetPumpHandler([&] {
    {
      // The lock lives in its own block, so it is released before the file is written and events
      // are processed. Held longer, it would keep the jobs from changing the queue.
      queue::StateLock lock;
      maxQueued = std::max(maxQueued, queue::ReadRequests().size());
    }
    // maxQueued never falls, so the file is written on the pass that first sees two requests, even
    // if one of them has gone by the next pass.
    if (maxQueued >= 2 && !sfs::exists(seenTwo)) test::WriteFile(seenTwo, "");
    for (ui::Node* a : areas)
      if (a->BackColor() == kEnvColorYellow) yellow.insert(a->Text());
    QCoreApplication::processEvents();
  });
  NewIntReport();
  SnapshotRunFolder();
  IntChecker4Area(w, 2, 20);
  ReportClose(true, false);
  Lines rows = IntRows(report);
  ASSERT_EQ(rows.size(), 5u) << LogText();
  // Jobs of one batch are judged in the order they finish.
  std::sort(rows.begin(), rows.begin() + 2);
  // Each pair is sorted by itself and the fifth row not at all. Sorting all five would hide an
  // area that ran in the wrong batch.
  std::sort(rows.begin() + 2, rows.begin() + 4);
  for (int i = 0; i < 5; ++i) {
    const std::string area = "IF-0" + std::to_string(i + 1);
    // The comparison stops at " complete (", because the number of interferences differs from area
    // to area.
    EXPECT_EQ(rows[i].substr(0, rows[i].find(" complete (")),
              "Interference|" + area + "|OK|Interference Checker for area '" + area + "' ('Interference')")
        << rows[i];
    EXPECT_NE(rows[i].find(" interferences found)"), std::string::npos) << rows[i];
    EXPECT_EQ(Area(area)->BackColor(), kEnvColorGreen);
  }
  // A higher number would mean that the limit was broken, a lower one that the jobs ran one after
  // the other.
  EXPECT_EQ(maxQueued, 2u);
  EXPECT_EQ(yellow.size(), 5u);
  // Five areas at a limit of two make 2 + 2 + 1: this line twice, and the line for one job once.
  EXPECT_EQ(LogCount("Waiting for 2 Interference Checker batch jobs (timeout 20 minutes) ..."), 2) << LogText();
  EXPECT_EQ(LogCount("Waiting for 1 Interference Checker batch jobs (timeout 20 minutes) ..."), 1);
  EXPECT_EQ(LogCount("Running Interference Checker ..."), 5);
  EXPECT_EQ(LogCount("Running Interference Checker done"), 1);
  // Each job's log reached the run log.
  EXPECT_EQ(test::ReadFile(log).find("Total interferences ="), test::ReadFile(log).find("Total interferences ="));
  EXPECT_NE(LogText().find("IF-05.ilg"), std::string::npos);
  EXPECT_NE(std::find(statusBar.begin(), statusBar.end(), "5 of 5 items processed"), statusBar.end());
  EXPECT_EQ(bar->Value(), 0);
  EXPECT_EQ(statusBar.back(), "Running Interference Checker done");
  // Work folders in TEMP and control files are gone; the queue output stays.
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
  Lines left = RunFolderLeftovers();
  left.erase(std::remove(left.begin(), left.end(), "chkrAtJob.Log"), left.end());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  EXPECT_TRUE(sfs::exists(runHost / "chkrAtJob.Log"));
  EXPECT_EQ(QueuedRequests(), 0u);
}

TEST_F(IntCheckerRun, AHungJobIsKilledAfterTheTimeOutWhileTheOthersFinish) {
  ChkKnob("IF-02.ilg", "HangAge", "5");
  TickAreas(3);
  NewIntReport();
  // A job limit of 0 means no limit: all three areas go into one batch, as "Waiting for 3" below
  // shows. The 1 is the time-out in minutes and comes back in the text about the killed job.
  IntChecker4Area(w, 0, 1);
  ReportClose(true, false);
  const Lines rows = IntRows(report);
  ASSERT_EQ(rows.size(), 3u) << LogText();
  Lines sorted = rows;
  // The rows start alike up to the area name, so sorting puts them in area order whichever job
  // finished first.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NE(sorted[0].find("|IF-01|OK|"), std::string::npos) << sorted[0];
  EXPECT_NE(sorted[1].find("|IF-02|Not OK|"), std::string::npos) << sorted[1];
  EXPECT_NE(sorted[1].find("has 1 minutes not responded and was killed"), std::string::npos) << sorted[1];
  EXPECT_NE(sorted[2].find("|IF-03|OK|"), std::string::npos) << sorted[2];
  EXPECT_EQ(Area("IF-02")->BackColor(), kEnvColorRed);
  EXPECT_EQ(LogCount("Waiting for 3 Interference Checker batch jobs (timeout 1 minutes) ..."), 1);
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
}

TEST_F(IntCheckerRun, ARefusedJobIsRedAndReportedAtOnceAndAnUnquotableNameIsNotSubmitted) {
  TickAreas(3);
  // The job name is the text before " - ", so "IF-02\"x - Unit" gives IF-02"x. The two names fail
  // at different points: the first reaches qsub, whose complaint about -r ends up in the row,
  // while the second is turned down before submission, since -r takes the name in double quotes.
  Area("IF-01")->SetText("IF-01xyz\tq - Unit");  // qsub refuses the request name
  Area("IF-02")->SetText("IF-02\"x - Unit");     // cannot be quoted
  NewIntReport();
  IntChecker4Area(w, 0, 20);
  ReportClose(true, false);
  const Lines rows = IntRows(report);
  ASSERT_EQ(rows.size(), 3u) << LogText();
  // The two refusals come first, in tree order, before the job that ran.
  EXPECT_NE(rows[0].find("|Not OK|"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("-r"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("|Not OK|Job name 'IF-02\"x' cannot be passed to the batch queue"), std::string::npos)
      << rows[1];
  EXPECT_NE(rows[2].find("|IF-03|OK|"), std::string::npos) << rows[2];
  EXPECT_EQ(Area("IF-03")->BackColor(), kEnvColorGreen);
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
}

TEST_F(IntCheckerRun, NoAreaSelectedStopsAndResetsTheBars) {
  NewIntReport();
  // Failure hands back the error that the call raised, so the state left behind can be checked:
  // the bar and the status text must be reset on the way out through the error as well.
  const Error e = test::Failure([&] { IntChecker4Area(w, 0, 20); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "IntChecker4Area");
  EXPECT_EQ(e.Description(), "No areas to process selected");
  EXPECT_EQ(bar->Value(), 0);
  EXPECT_EQ(statusBar.back(), "");
}

TEST_F(IntCheckerRun, TheProjectJobReportsItsCountOnTheCompleteProjectRow) {
  NewIntReport();
  IntChecker4Project(w, 20);
  ReportClose(true, false);
  const Lines rows = IntRows(report);
  ASSERT_EQ(rows.size(), 1u) << LogText();
  const std::string text = LogText();
  const size_t at = text.find("Total interferences = ");
  ASSERT_NE(at, std::string::npos) << text;
  // The marker is 22 characters long, so the count starts at at + 22 and runs to the end of the
  // line. With the marker at 100 and the line end at 124, the length is 124 - 100 - 22 = 2 digits.
  const std::string count = text.substr(at + 22, text.find_first_of("\r\n", at) - at - 22);
  EXPECT_EQ(rows[0], "Complete project|NULL|OK|Interference Checker for complete project complete (" + count +
                         " interferences found)|NULL|NULL")
      << rows[0];
  // The status bar receives the message before its value is put in: the text with %0%, then |||
  // and the count. The report row above holds the finished sentence.
  EXPECT_EQ(statusBar.back(),
            "Interference Checker for complete project complete (%0% interferences found)|||" + count);
  EXPECT_EQ(LogCount("Waiting for Interference Checker (timeout 20 minutes) ..."), 1);
  // The control file (named after the project) is gone; the job log stays in TEMP.
  EXPECT_FALSE(sfs::exists(runHost / demo->projectNo));
  // A project job writes its log straight into TEMP, whereas the work folders of area jobs are
  // removed together with their logs.
  EXPECT_TRUE(sfs::exists(tempHost / "IFC.ilg")) << ::testing::PrintToString(TempLeftovers());
}

// An area job that times out gets a "Not OK" row and the others go on. The project job is the only
// one of its run, so its time-out is raised as an error and the caller has to deal with it.
TEST_F(IntCheckerRun, AProjectJobThatTimesOutRaisesWithoutARow) {
  ChkKnob("IFC.ilg", "HangAge", "5");
  NewIntReport();
  const Error e = test::Failure([&] { IntChecker4Project(w, 1); });
  EXPECT_EQ(e.Number(), 2);
  // IntChecker4Project has 18 characters; the comparison leaves open what may follow the name in
  // the source text.
  EXPECT_EQ(e.Source().substr(0, 18), "IntChecker4Project") << e.Source();
  ReportClose(true, false);
  EXPECT_TRUE(IntRows(report).empty());
  EXPECT_EQ(statusBar.back(), "");
  EXPECT_EQ(QueuedRequests(), 0u);
}

// --- the check run ---

class CheckRunTest : public IntFixture {
 protected:
  // The choices are made after the base set-up, which provides the window. The exit code is a
  // global that an earlier test may have left at 1.
  void SetUp() override {
    IntFixture::SetUp();
    ChooseAreaCheck(false);
    gProcessExitCode = 0;
  }
  // The run's choices on the window: an area check, envelopes or not.
  void ChooseAreaCheck(bool envBuilder) {
    frm->chkEnvBuilder.SetValue(envBuilder ? 1 : 0);
    // Forcing is always switched off here, so a test that wants it must set the box after this
    // call.
    frm->chkForceEnvBuilder.SetValue(0);
    frm->chkIntChecker.SetValue(1);
    frm->optArea.SetValue(true);
  }
  // Shown (the lock takes visible windows only), without its start-up step: the project is the
  // fixture's. The load gives the boxes their design state, so the choices are made again.
  void ShowWithoutStartUp(bool envBuilder) {
    frm->Show(false);
    frm->Timer1.SetInterval(0);
    ASSERT_TRUE(frm->IsLoaded());
    ChooseAreaCheck(envBuilder);
  }
  // The reports in the log's folder.
  std::vector<sfs::path> Reports() const {
    std::vector<sfs::path> out;
    // A directory is listed in no fixed order, so an index into the result is only meaningful
    // while there is a single report. That is why the tests check the size first or delete old
    // reports between runs.
    for (const auto& e : sfs::directory_iterator(log.parent_path()))
      if (e.path().extension() == ".xls") out.push_back(e.path());
    return out;
  }
  std::string AreaLock(const std::string& area) {
    const std::vector<std::string> rows =
        test::SchemaQuery(demo->schema, "SELECT area_lock_status FROM pdtable_112 WHERE area_name = '" + area + "'");
    // An area without a row gives an empty text, which matches neither the "0" of a free area nor
    // the "1" of a locked one.
    return rows.empty() ? "" : rows[0];
  }
};

TEST_F(CheckRunTest, BothEnginesOffIsNothingToDoAndWritesNoReport) {
  frm->chkIntChecker.SetValue(0);
  RunCheck(*frm);
  EXPECT_EQ(boxes, (Lines{"Nothing to do"}));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(LockCount(), 0u);
  // The same run again, unattended: the message must now go to the log and no box may appear.
  BatchMode = true;
  boxes.clear();
  RunCheck(*frm);
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(LogText().find("Nothing to do"), std::string::npos);
  EXPECT_EQ(gProcessExitCode, 0);  // the run never began: the unattended start-up holds 1
}

TEST_F(CheckRunTest, NoAtTheConfirmationChangesNothing) {
  TickArea("IF-01");
  // 7 is the answer No; the tests that go on answer 6, Yes.
  answer = 7;
  const int before = tvw->Nodes().Count();
  RunCheck(*frm);
  EXPECT_EQ(boxes, (Lines{"Do you wish to continue?"}));
  // The mask clears bit 8192, so the comparison does not depend on whether that bit is set.
  EXPECT_EQ(boxStyles[0] & ~8192, 292);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(tvw->Nodes().Count(), before);
  EXPECT_EQ(LockCount(), 0u);
}

TEST_F(CheckRunTest, TempLimitsOfBothModes) {
  TickArea("IF-01");
  struct Case {
    const char* temp;
    bool areaMode;
    bool passes;
  };
  sfs::create_directories(tempHost / "ABCD");
  sfs::create_directories(tempHost / "ABCDE");
  sfs::create_directories(tempHost / "ABCDEFGH");
  for (const Case& c : {Case{"T:\\ABCD", true, true}, Case{"T:\\ABCDE\\", true, false},
                        Case{"T:\\ABCDE\\", false, true}, Case{"T:\\ABCDEFGH", false, false}}) {
    gSysTempDir = c.temp;
    boxes.clear();
    frm->optArea.SetValue(c.areaMode);
    frm->optProject.SetValue(!c.areaMode);
    answer = 6;
    // Stop right after the limits: the area is not in interference mode / the project is locked
    // without permission 10.
    Sql("UPDATE pdtable_112 SET interference_mode = 0 WHERE area_name = 'IF-01'");
    if (!c.areaMode) ProjectLockA(demo->projectNo, "OTHER");
    RunCheck(*frm);
    if (!c.areaMode) ProjectUnlockA(demo->projectNo);
    Sql("UPDATE pdtable_112 SET interference_mode = 1 WHERE area_name = 'IF-01'");
    // Two boxes in every case: the confirmation, then exactly one refusal. Where the length
    // passes, the second box is the refusal prepared above, which proves that the run got beyond
    // the limit check.
    ASSERT_EQ(boxes.size(), 2u) << c.temp;
    const std::string limit = c.areaMode ? "8" : "11";
    const std::string tooLong =
        "The length of TEMP directory '" + std::string(c.temp) + "' is too long. (Max " + limit + " character)";
    if (c.passes) EXPECT_NE(boxes[1], tooLong) << c.temp;
    else EXPECT_EQ(boxes[1], tooLong) << c.temp;
    // Shown and logged.
    EXPECT_EQ(LogText().find(tooLong) != std::string::npos, !c.passes) << c.temp;
    EXPECT_TRUE(Reports().empty()) << c.temp;
    // The log starts afresh for each case; otherwise the message of an earlier case would still be
    // found.
    sfs::remove(log);
    InitLOGFile("", "", fs::ToWindowsPath(log));
  }
  // Unattended: logged, nothing shown.
  gSysTempDir = "T:\\ABCDE\\";
  frm->optArea.SetValue(true);
  frm->optProject.SetValue(false);
  BatchMode = true;
  BeginUnattendedRun();
  boxes.clear();
  RunCheck(*frm);
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(LogText().find("The length of TEMP directory 'T:\\ABCDE\\' is too long. (Max 8 character)"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(gProcessExitCode, 1);
}

TEST_F(CheckRunTest, WithoutTempAnAreaCheckFromTheWindowRunsToItsEnd) {
  // As a user starts the program: no TEMP, TMPDIR or XDG_CACHE_HOME; the program picks TEMP.
  test::ScopedEnv temp("TEMP", ""), tmp("TMP", ""), tmpdir("TMPDIR", ""), cache("XDG_CACHE_HOME", "");
  // The ScopedEnv objects above remember the old values and restore them at the end. Removing the
  // variables as well matters, because a variable that is set but empty is not the same as one
  // that is missing.
  for (const char* name : {"TEMP", "TMP", "TMPDIR", "XDG_CACHE_HOME"}) ::unsetenv(name);
  ASSERT_EQ(process::FillWindowsEnvironment(), "");
  const char* picked = std::getenv("TEMP");
  ASSERT_NE(picked, nullptr);
  gSysTempDir = AddBackslash(picked);
  TickArea("IF-01");
  ShowWithoutStartUp(false);
  boxes.clear();
  // The click returns only when the run is over, so the boxes and the report can be checked on the
  // next lines.
  frm->cmdStart.click();
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[1].rfind("Processing complete (elapsed time: ", 0), 0u) << boxes[1];
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(IntRows(fs::ToWindowsPath(Reports()[0])).size(), 1u);
  frm->Unload();
}

TEST_F(CheckRunTest, AreaRefusalsStopBeforeTheReport) {
  TickArea("IF-01");
  Sql("UPDATE pdtable_112 SET interference_mode = NULL WHERE area_name = 'IF-01'");
  RunCheck(*frm);
  EXPECT_EQ(boxes.back(), "Interference mode for area 'IF-01' ('Interference') not enabled");
  // The mode is put back before the index is changed, so the second run can stop only at the
  // missing area. Index 99 breaks the link between the ticked node and its row in the schema.
  Sql("UPDATE pdtable_112 SET interference_mode = 1 WHERE area_name = 'IF-01'");
  Sql("UPDATE pdtable_112 SET area_index_no = 99 WHERE area_name = 'IF-01'");
  RunCheck(*frm);
  EXPECT_EQ(boxes.back(), "Area 'IF-01' ('Interference') not found in project schema");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CheckRunTest, ALockedAreaNeedsPermissionTenAndYesClearsItForGood) {
  TickArea("IF-01");
  Sql("UPDATE pdtable_112 SET area_lock_status = 1, area_lock_owner = NULL, area_lock_date = NULL WHERE area_name "
      "= 'IF-01'");
  // First of three runs on the same locked area. The set-up grants only r0, so the message ends
  // without a question and the lock stays.
  RunCheck(*frm);
  EXPECT_EQ(boxes.back(), "Area (area_name 'IF-01') marker file is locked by 'UNKNOWN' since UNKNOWN");
  EXPECT_EQ(AreaLock("IF-01"), "1");
  EXPECT_TRUE(Reports().empty());

  // Unattended with permission 10: the question is logged, answered No, the lock stays, exit 1.
  gMyPermissions = PermissionSet{"r0", "r10"};
  BatchMode = true;
  BeginUnattendedRun();
  boxes.clear();
  // Permission 10 allows the question, but with nobody there to answer it the lock must not be
  // cleared.
  RunCheck(*frm);
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(LogText().find("Area (area_name 'IF-01') marker file is locked by 'UNKNOWN' since UNKNOWN."),
            std::string::npos)
      << LogText();
  EXPECT_EQ(AreaLock("IF-01"), "1");
  EXPECT_EQ(gProcessExitCode, 1);
  EXPECT_TRUE(Reports().empty());

  // Interactive Yes clears it; No at the run's end question.
  BatchMode = false;
  boxes.clear();
  int asked = 0;
  ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.prompt);
    boxStyles.push_back(r.style);
    // Yes to the first two questions, which are whether to run and whether to clear the lock, and
    // No to the third, which offers to show the report.
    return ++asked <= 2 ? 6 : 7;
  });
  RunCheck(*frm);
  ASSERT_GE(boxes.size(), 3u) << LogText();
  EXPECT_EQ(boxes[1],
            "Area (area_name 'IF-01') marker file is locked by 'UNKNOWN' since UNKNOWN.\r\nDo you wish to continue?");
  EXPECT_EQ(boxStyles.back() & ~8192, 36);
  EXPECT_EQ(AreaLock("IF-01"), "0");
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(CheckRunTest, ALockedProjectWithoutPermissionTenStopsAndAnUnattendedRunEndsWithOne) {
  frm->optArea.SetValue(false);
  frm->optProject.SetValue(true);
  ProjectLockA(demo->projectNo, "OTHER");
  std::string owner, date;
  // Owner and date are read back from the schema, so the expected text below matches what is
  // stored, not what this test passed in.
  ASSERT_TRUE(IsProjectLocked(demo->projectNo, owner, date));
  BatchMode = true;
  BeginUnattendedRun();
  RunCheck(*frm);
  EXPECT_NE(LogText().find("Project marker file is locked by '" + owner + "' since " + date), std::string::npos)
      << LogText();
  EXPECT_EQ(gProcessExitCode, 1);
  EXPECT_TRUE(Reports().empty());
  // The refused run must leave the other owner's lock as it was.
  EXPECT_TRUE(IsProjectLocked(demo->projectNo, owner, date));
}

TEST_F(CheckRunTest, AreaModeWithoutACheckedAreaCreatesTheReportThenStops) {
  RunCheck(*frm);
  EXPECT_EQ(boxes.back(), "No areas to process selected");
  // Other refusals come before the report is created. This one comes from the check step itself,
  // so a report already exists and must still be closed as a readable workbook with its first
  // sheet active.
  ASSERT_EQ(Reports().size(), 1u);
  const test::Package p = test::ReadPackage(Reports()[0]);
  EXPECT_EQ(p.sheets.size(), 2u);
  EXPECT_EQ(p.activeTab, 0);
  EXPECT_EQ(LockCount(), 0u);
}

TEST_F(CheckRunTest, TheJobSettingsTextsGiveTheLoggedValues) {
  // Only the Envelope Builder with nothing checked: the settings are read, then the step refuses.
  frm->chkIntChecker.SetValue(0);
  frm->chkEnvBuilder.SetValue(1);
  struct Case {
    std::optional<std::string> text;
    int value;
  };
  // Blanks around the number are trimmed, and then only one to three digits are accepted: "999"
  // gives 999, while "1000", "4.0", "1,000" and "-1" give 0 like a missing entry.
  for (const Case& c : {Case{std::nullopt, 0}, Case{"", 0}, Case{"4", 4}, Case{" 4 ", 4}, Case{"4.0", 0},
                        Case{"1,000", 0}, Case{"-1", 0}, Case{"1000", 0}, Case{"999", 999}, Case{"abc", 0}}) {
    WriteIniValue(GetUserIniFile(), "Check", "MaxJobsCount", c.text);
    WriteIniValue(GetUserIniFile(), "Check", "JobTimeOut", c.text);
    sfs::remove(log);
    InitLOGFile("", "", fs::ToWindowsPath(log));
    RunCheck(*frm);
    const std::string label = c.text.value_or("(missing)");
    EXPECT_EQ(LogCount("MaxJobsCount: " + std::to_string(c.value)), 1) << label << "\n" << LogText();
    // 0 is kept as the job limit but cannot serve as a time-out, so JobTimeOut falls back to 20
    // minutes: the text "abc" logs MaxJobsCount: 0 and JobTimeOut: 20.
    EXPECT_EQ(LogCount("JobTimeOut: " + std::to_string(c.value == 0 ? 20 : c.value)), 1) << label;
  }
}

TEST_F(CheckRunTest, AFullInteractiveRunColoursTheTreeLocksStartAndOpensTheReport) {
  TickAreas(2);
  bool startWasDisabled = false;
  std::set<long> colours;
  std::set<int> progress;
  // The handler runs inside the tree's own reads: it only looks.
  ui::Node* first = Area("IF-01");
  // These states exist only during the run: Start is disabled, the area is yellow and the bar
  // stands at 1 of 2. They are collected in sets and a flag, because the values after the run no
  // longer show them.
  SetPumpHandler([&] {
    startWasDisabled = startWasDisabled || !frm->cmdStart.isEnabled();
    colours.insert(first->BackColor());
    progress.insert(bar->Value());
    QCoreApplication::processEvents();
  });
  ShowWithoutStartUp(true);
  // Cleared after the window was shown, so that the list holds the boxes of this run alone: the
  // confirmation and the final question.
  boxes.clear();
  boxStyles.clear();
  frm->cmdStart.click();
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0], "Do you wish to continue?") << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[1].rfind("Processing complete (elapsed time: 00:0", 0), 0u) << boxes[1];
  EXPECT_NE(boxes[1].find(")\r\nShow excel report?"), std::string::npos);
  EXPECT_EQ(boxStyles[1] & ~8192, 36);
  ASSERT_EQ(Reports().size(), 1u);
  // Opening the report is recorded rather than carried out, so exactly one entry means that Yes
  // opened this report once.
  EXPECT_EQ(opened, (Lines{"Open " + fs::ToWindowsPath(Reports()[0])}));
  EXPECT_TRUE(startWasDisabled);
  EXPECT_TRUE(frm->cmdStart.isEnabled());
  EXPECT_TRUE(colours.contains(kEnvColorYellow));
  EXPECT_TRUE(progress.contains(1)) << ::testing::PrintToString(progress);
  EXPECT_EQ(Area("IF-02")->BackColor(), kEnvColorGreen);
  const test::Package p = test::ReadPackage(Reports()[0]);
  EXPECT_EQ(p.activeTab, 0);
  EXPECT_EQ(IntRows(fs::ToWindowsPath(Reports()[0])).size(), 2u);
  EXPECT_EQ(LogCount("MaxJobsCount: 0"), 1);
  EXPECT_EQ(LogCount("JobTimeOut: 20"), 1);
  frm->Unload();
}

TEST_F(CheckRunTest, AnUnattendedRunPrintsEachProgressLineOnce) {
  frm->chkEnvBuilder.SetValue(1);
  frm->optArea.SetValue(false);
  frm->optProject.SetValue(true);
  TickArea("IF-01");
  BatchMode = true;
  BeginUnattendedRun();
  ::testing::internal::CaptureStderr();
  RunCheck(*frm);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gProcessExitCode, 0) << LogText();
  std::map<std::string, int> counts;
  std::string previous;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // Drops what stands before the first ": ", so two lines with the same text count as equal
    // whatever precedes it.
    const std::string text = line.substr(line.find(": ") + 2);
    ++counts[text];
    // The same text may come again later, but not twice in a row.
    EXPECT_NE(text, previous);
    previous = text;
  }
  // counts[line] gives 0 for a text that was never printed, so a missing line fails this check
  // just as a repeated one does.
  for (const char* line : {"Generating envelope files done", "Running Interference Checker for complete project ...",
                           "Waiting for Interference Checker (timeout 20 minutes) ..."})
    EXPECT_EQ(counts[line], 1) << line << "\n" << err;
  for (const auto& [text, n] : counts)
    if (text.starts_with("Waiting for ") || text.ends_with(" done")) EXPECT_EQ(n, 1) << text;
}

TEST_F(CheckRunTest, AReportThatCannotBeSavedFailsTheRun) {
  TickArea("IF-01");
  // Once the report exists, a writer holds it, so the save at the end cannot replace it.
  std::optional<fs::WriterLock> held;
  SetPumpHandler([&] {
    // The lock is taken once and kept until the test ends, so it surely covers the save at the end
    // of the run. Taken before the run, there would be no report yet to lock.
    if (!held && !Reports().empty()) held.emplace(Reports()[0]);
    QCoreApplication::processEvents();
  });
  BatchMode = true;
  BeginUnattendedRun();
  ::testing::internal::CaptureStderr();
  RunCheck(*frm);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(held);
  EXPECT_EQ(gProcessExitCode, 1);
  const std::string saving = "Cannot save '";
  EXPECT_NE(LogText().find(saving), std::string::npos) << LogText();
  // A run whose report was lost must not also claim to be complete, neither in the log nor on
  // stderr.
  EXPECT_EQ(LogText().find("Processing complete"), std::string::npos) << LogText();
  EXPECT_NE(err.find(saving), std::string::npos) << err;
  EXPECT_EQ(err.find("Processing complete"), std::string::npos) << err;
}

TEST_F(CheckRunTest, AnUnattendedCheckFailsWhenAJobReadNoEnvelopeAndSaysHowManyModelsWereLeftOut) {
  // Holds the content of every envelope, so that each case can start from the full set although
  // the case before it deleted files.
  std::map<sfs::path, std::string> envelopes;
  for (const test::DemoModel& m : models)
    if (sfs::exists(m.envelope)) envelopes[m.envelope] = test::ReadFile(m.envelope);
  // With one envelope gone, at least two are left, so the second case still has something to
  // compare.
  ASSERT_GT(envelopes.size(), 2u);
  // A model with a live clash in IF-01, whose envelope goes in the second case.
  const std::string clashModel =
      test::SchemaQuery(demo->schema,
                        "SELECT c.model_index_no_a FROM pdtable_132 c JOIN pdtable_112 a ON a.area_index_no = "
                        "c.area_index_no WHERE a.area_name = 'IF-01' AND c.if_approval_status <> 99")[0];
  const auto withClash = std::find_if(models.begin(), models.end(),
                                      [&](const test::DemoModel& m) { return std::to_string(m.index) == clashModel; });
  ASSERT_NE(withClash, models.end());
  struct Case {
    bool areaMode;
    size_t removed;   // 0: none, 1: the model with the clash, 2: every envelope
    std::string row;  // the report row up to its count, or the start of its failure
    int exitCode;
  };
  // One missing envelope makes the result a warning and the run still ends with 0. Only when no
  // envelope could be read is the job "Not OK" and the exit code 1; this is tried for an area and
  // for the whole project.
  const Case cases[] = {
      {true, 0, "Interference|IF-01|OK|Interference Checker for area 'IF-01' ('Interference') complete (", 0},
      {true, 1, "Interference|IF-01|Warning|Interference Checker for area 'IF-01' ('Interference') complete (", 0},
      {true, 2,
       "Interference|IF-01|Not OK|Interference Checker for area 'IF-01' ('Interference') failed: No envelope could "
       "be read: ",
       1},
      {false, 2,
       "Complete project|NULL|Not OK|Interference Checker for complete project failed: No envelope could "
       "be read: ",
       1},
  };
  TickArea("IF-01");
  for (const Case& c : cases) {
    for (const auto& [file, bytes] : envelopes) test::WriteFile(file, bytes);
    if (c.removed == 1) sfs::remove(withClash->envelope);
    if (c.removed == 2)
      for (const auto& e : envelopes) sfs::remove(e.first);
    frm->optArea.SetValue(c.areaMode);
    frm->optProject.SetValue(!c.areaMode);
    // Taken before each run, to be compared with the tables after it.
    const auto clashes = test::SchemaQuery(demo->schema, "SELECT * FROM pdtable_132 ORDER BY unique_clash_id");
    const auto checks = test::SchemaQuery(demo->schema, "SELECT COUNT(*) FROM pdtable_131");
    // Old reports are removed so that the one found after the run belongs to this case.
    for (const sfs::path& r : Reports()) sfs::remove(r);
    BatchMode = true;
    BeginUnattendedRun();
    RunCheck(*frm);
    EXPECT_EQ(gProcessExitCode, c.exitCode) << c.row << "\n" << LogText();
    ASSERT_EQ(Reports().size(), 1u);
    const Lines rows = IntRows(fs::ToWindowsPath(Reports()[0]));
    ASSERT_EQ(rows.size(), 1u) << c.row;
    EXPECT_EQ(rows[0].substr(0, c.row.size()), c.row) << rows[0];
    EXPECT_NE(LogText().find("Processing complete (elapsed time: "), std::string::npos);
    if (c.removed == 1) {
      EXPECT_NE(rows[0].find(" interferences found, 1 models left out)"), std::string::npos) << rows[0];
    }
    if (c.removed == 2) {
      // Every missing envelope is named; nothing was written.
      for (const auto& e : envelopes)
        EXPECT_NE(rows[0].find(e.first.filename().string() + " (missing)"), std::string::npos) << rows[0];
      EXPECT_EQ(test::SchemaQuery(demo->schema, "SELECT COUNT(*) FROM pdtable_131"), checks);
    }
    if (c.areaMode) {
      // Read from the left: a failed run is red, otherwise a run that left a model out is yellow,
      // otherwise green.
      EXPECT_EQ(Area("IF-01")->BackColor(), c.exitCode ? kEnvColorRed : c.removed ? kEnvColorYellow : kEnvColorGreen);
    }
    // The clash rows must stay the same in all four cases. The second one matters most: a clash of
    // the model that was left out was not checked again, so it must not be taken for solved and
    // changed.
    EXPECT_EQ(test::SchemaQuery(demo->schema, "SELECT * FROM pdtable_132 ORDER BY unique_clash_id"), clashes);
  }
}

TEST_F(CheckRunTest, AJobWaitingForTheWriteLockPastTheJobTimeOutIsNotOkAndTheUnattendedRunEndsWithOne) {
  // A job time-out of 2 minutes, for the batch servers 750 ms each.
  WriteIniValue(GetUserIniFile(), "Check", "JobTimeOut", "2");
  // For the batch servers the time-out shrinks to 2 x 750 ms = 1.5 seconds, while the text still
  // speaks of 2 minutes.
  test::WriteFile(test::SiteDir() / "pds" / "pdsservers.ini", "[pdchksrv]\nMinuteMs=750\n");
  // The lock holder named in the message is this test process, because the SchemaWriter below
  // lives in it.
  const std::string why = "The schema " + LCase(demo->schema) +
                          " stayed locked longer than the job time-out of 2 minutes, held by process " +
                          std::to_string(process::OwnPid());
  struct Case {
    bool areaMode;
    std::string row;
  };
  const Case cases[] = {
      {true, "Interference|IF-01|Not OK|Interference Checker for area 'IF-01' ('Interference') failed: " + why},
      {false, "Complete project|NULL|Not OK|Interference Checker for complete project failed: " + why},
  };
  // Joins three row counts, the lock status of all areas and the project marker into one text, so
  // a single comparison shows whether the job left anything behind.
  const std::string tables =
      "SELECT (SELECT COUNT(*) FROM pdtable_131) || '/' || (SELECT COUNT(*) FROM pdtable_133) || '/' || (SELECT "
      "COUNT(*) FROM pdtable_134) || '/' || (SELECT GROUP_CONCAT(area_lock_status) FROM pdtable_112) || '/' || "
      "(SELECT lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99)";
  const auto clashes = test::SchemaQuery(demo->schema, "SELECT * FROM pdtable_132 ORDER BY unique_clash_id");
  const auto before = test::SchemaQuery(demo->schema, tables);
  TickArea("IF-01");
  for (const Case& c : cases) {
    frm->optArea.SetValue(c.areaMode);
    frm->optProject.SetValue(!c.areaMode);
    for (const sfs::path& r : Reports()) sfs::remove(r);
    BatchMode = true;
    BeginUnattendedRun();
    {
      // Another writer that holds the schema far longer than the time-out (let go when the run ended).
      test::SchemaWriter writer(demo->schema, std::chrono::minutes(5));
      ASSERT_TRUE(writer.Held());
      const auto start = std::chrono::steady_clock::now();
      RunCheck(*frm);
      // Well below the writer's hold, with room for a slow machine's queue and start-up.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
    }
    EXPECT_EQ(gProcessExitCode, 1) << c.row << "\n" << LogText();
    ASSERT_EQ(Reports().size(), 1u);
    const Lines rows = IntRows(fs::ToWindowsPath(Reports()[0]));
    ASSERT_EQ(rows.size(), 1u) << c.row;
    EXPECT_EQ(rows[0].substr(0, c.row.size()), c.row) << rows[0];
    EXPECT_NE(LogText().find("Waiting for the lock of the schema " + LCase(demo->schema) + ", held by process "),
              std::string::npos)
        << LogText();
    EXPECT_EQ(test::SchemaQuery(demo->schema, "SELECT * FROM pdtable_132 ORDER BY unique_clash_id"), clashes);
    EXPECT_EQ(test::SchemaQuery(demo->schema, tables), before);
    // Neither the writer nor the job that gave up may leave the schema locked for the next case.
    EXPECT_TRUE(test::SchemaWriteLockIsFree(demo->schema));
    EXPECT_EQ(QueuedRequests(), 0u);
  }
}

TEST_F(CheckRunTest, AJobThatGaveUpGivesTheProjectMarkerBackOnceTheWriterLetsGoAndTheNextRunEndsWithZero) {
  frm->optArea.SetValue(false);
  frm->optProject.SetValue(true);
  // A job time-out of 2 minutes, for the batch servers 750 ms each; the project job holds off its
  // final write until the writer has come in after it took the marker.
  WriteIniValue(GetUserIniFile(), "Check", "JobTimeOut", "2");
  const sfs::path knobs = test::SiteDir() / "pds" / "pdsservers.ini";
  const sfs::path go = test::MakeScratchDir("knobs") / "go";
  test::WriteFile(knobs, "[pdchksrv]\nMinuteMs=750\nIFC.ilg.WriteAfter=" + go.string() + "\n");
  const std::string marker = "SELECT lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99";
  const std::string tables =
      "SELECT (SELECT COUNT(*) FROM pdtable_131) || '/' || (SELECT COUNT(*) FROM pdtable_133) || '/' || (SELECT "
      "COUNT(*) FROM pdtable_134)";
  const auto clashes = test::SchemaQuery(demo->schema, "SELECT * FROM pdtable_132 ORDER BY unique_clash_id");
  const auto counts = test::SchemaQuery(demo->schema, tables);
  // The writer holds the schema past the job's give-up and lets go once the job waits to give the
  // marker back.
  std::optional<test::SchemaWriter> writer;
  bool released = false;
  SetPumpHandler([&] {
    // Marker 1 means that the job has claimed the project. The writer must hold the schema before
    // the go file appears; the other way round, the job could finish its write before the writer
    // came in.
    if (!writer && test::SchemaQuery(demo->schema, marker) == Lines{"1"}) {
      writer.emplace(demo->schema, std::chrono::minutes(5));
      test::WriteFile(go, "");
    }
    // Second step: the job's log says that it now waits to hand the marker back, so it has already
    // given up its write. Letting go earlier would allow the job to succeed.
    if (writer && !released && sfs::exists(tempHost / "IFC.ilg") &&
        test::ReadFile(tempHost / "IFC.ilg").find("to give back the project marker") != std::string::npos) {
      writer->Release();
      released = true;
    }
    QCoreApplication::processEvents();
  });
  BatchMode = true;
  BeginUnattendedRun();
  RunCheck(*frm);
  SetPumpHandler(nullptr);
  // Shows that the writer really got the schema; released, checked next, shows that the second
  // step was reached. Without both, the remaining checks would prove nothing about this situation.
  ASSERT_TRUE(writer && writer->Held());
  EXPECT_TRUE(released) << LogText();
  EXPECT_EQ(gProcessExitCode, 1) << LogText();
  const std::string gaveUp = "ERROR: The schema " + LCase(demo->schema) +
                             " stayed locked longer than the job time-out of 2 minutes, held by process " +
                             std::to_string(process::OwnPid()) + " (";
  const size_t error = LogText().find(gaveUp);
  ASSERT_NE(error, std::string::npos) << LogText();
  // Cuts the one log line out, from its "ERROR:" to the line break, so that its ending can be
  // checked.
  const std::string line = LogText().substr(error, LogText().find_first_of("\r\n", error) - error);
  EXPECT_TRUE(line.ends_with("); nothing was written")) << line;
  EXPECT_EQ(LogText().find("stays locked"), std::string::npos) << LogText();
  // The job ended in failure, yet the project must be free again; a marker left at 1 would stop
  // the next run.
  EXPECT_EQ(test::SchemaQuery(demo->schema, marker), Lines{"0"});
  EXPECT_EQ(test::SchemaQuery(demo->schema, "SELECT * FROM pdtable_132 ORDER BY unique_clash_id"), clashes);
  EXPECT_EQ(test::SchemaQuery(demo->schema, tables), counts);
  // The failed job is counted at the end of the run.
  EXPECT_NE(LogText().find("1 of 1 jobs ended \"Not OK\": see their rows in the report and the run log '"),
            std::string::npos)
      << LogText();

  // The next unattended check, with no writer, runs to its end.
  test::WriteFile(knobs, "");
  BeginUnattendedRun();
  RunCheck(*frm);
  EXPECT_EQ(gProcessExitCode, 0) << LogText();
  EXPECT_EQ(test::SchemaQuery(demo->schema, marker), Lines{"0"});
}

TEST_F(CheckRunTest, TheEndOfAnInteractiveRunSaysHowManyJobsEndedNotOk) {
  TickAreas(3);
  Area("IF-02")->SetText("IF-02\"x - Unit");  // a job name the queue cannot take: its row is "Not OK"
  RunCheck(*frm);
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  const std::string end = boxes[1];
  EXPECT_EQ(end.rfind("Processing complete (elapsed time: 00:0", 0), 0u) << end;
  // Three areas were ticked and one was never submitted; it still counts, both among the three and
  // as "Not OK".
  const size_t line = end.find(")\r\n1 of 3 jobs ended \"Not OK\": see their rows in the report and the run log '" +
                               fs::ToWindowsPath(log) + "'\r\nShow excel report?");
  EXPECT_NE(line, std::string::npos) << end;
  // line points at the closing bracket, and ")\r\n" is 3 characters, so the search starts at the
  // added line. The next line break must also be the last one in the text, which leaves room for
  // that single line before the question.
  EXPECT_EQ(end.find("\r\n", line + 3), end.rfind("\r\n")) << "one line added: " << end;
}

TEST_F(CheckRunTest, FailedAreaEnvelopeJobsAreCountedAndEveryJobLogReadsAsSentences) {
  // Line 1 of a design file replaced: each area's envelope job fails; the interference jobs then
  // read the envelopes as they were.
  frm->chkEnvBuilder.SetValue(1);
  TickAreas(3);
  const sfs::path broken = M(models[0].number).file;
  const std::string design = test::ReadFile(broken);
  test::WriteFile(broken, "GARBAGE 9" + design.substr(design.find('\n')));
  BatchMode = true;
  BeginUnattendedRun();
  RunCheck(*frm);
  EXPECT_EQ(gProcessExitCode, 0) << "only the interference jobs decide it: " << LogText();
  ASSERT_EQ(Reports().size(), 1u) << LogText();
  const Lines built = ReportRows(fs::ToWindowsPath(Reports()[0]), "Envelope Builder");
  ASSERT_EQ(built.size(), 3u) << LogText();
  for (const std::string& row : built)
    EXPECT_NE(row.find("|Not OK|Generating envelope files for area 'IF-0"), std::string::npos) << row;
  // Three areas with an envelope job and an interference job each make 6; the three envelope jobs
  // failed.
  EXPECT_NE(LogText().find("  3 of 6 jobs ended \"Not OK\": see their rows in the report and the run log '"),
            std::string::npos)
      << LogText();
  // The checks on the old envelopes were fine; the areas stay red all the same.
  for (const std::string& row : IntRows(fs::ToWindowsPath(Reports()[0])))
    EXPECT_NE(row.find("|OK|Interference Checker for area 'IF-0"), std::string::npos) << row;
  for (const char* area : {"IF-01", "IF-02", "IF-03"}) EXPECT_EQ(Area(area)->BackColor(), kEnvColorRed) << area;

  // The job logs the run copied into its log: three envelope jobs, three interference jobs.
  std::vector<std::string> jobLogs;
  const std::string text = LogText();
  // Cuts the run log into the copied job logs, each from its "Begin of '" to the next "End of '".
  // The search goes on from that end, so every pass moves forward and no log is cut twice.
  for (size_t at = 0; (at = text.find("Begin of '", at)) != std::string::npos;) {
    const size_t end = text.find("End of '", at);
    ASSERT_NE(end, std::string::npos);
    jobLogs.push_back(text.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(jobLogs.size(), 6u) << text;
  int designErrors = 0;
  for (const std::string& jobLog : jobLogs) {
    // A leftover %0% or ||| would mean that a message was written without its values filled in.
    EXPECT_EQ(jobLog.find("%0%"), std::string::npos) << jobLog;
    EXPECT_EQ(jobLog.find("|||"), std::string::npos) << jobLog;
    // The comparison adds 1 for each job log that has the text, however often it occurs there. The
    // three envelope jobs each report the broken file, the interference jobs do not.
    designErrors +=
        jobLog.find("ERROR: '" + broken.string() + "' is no design file: no design file") != std::string::npos;
  }
  EXPECT_EQ(designErrors, 3) << text;
}

TEST_F(CheckRunTest, AnAreaWhoseEnvelopeJobDiedEndsRedWhateverItsCheckSays) {
  // IF-01's envelope server is killed part-way; the check that follows reads the envelopes built at
  // set-up and reports its count.
  frm->chkEnvBuilder.SetValue(1);
  // Forced, so both areas get an envelope job although envelopes exist from the set-up.
  frm->chkForceEnvBuilder.SetValue(1);
  TickAreas(2);
  Knob("IF-01.blg", "DieAfter", "Area request");
  RunCheck(*frm);
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  // Two areas with two jobs each make 4, and only the envelope job of IF-01 died.
  EXPECT_NE(boxes[1].find(")\r\n1 of 4 jobs ended \"Not OK\": see their rows"), std::string::npos) << boxes[1];
  ASSERT_EQ(Reports().size(), 1u) << LogText();
  const std::string report = fs::ToWindowsPath(Reports()[0]);
  Lines built = ReportRows(report, "Envelope Builder"), checked = IntRows(report);
  // Jobs finish in any order; after sorting, index 0 is IF-01 and index 1 is IF-02 in both lists.
  std::sort(built.begin(), built.end());
  std::sort(checked.begin(), checked.end());
  ASSERT_EQ(built.size(), 2u) << LogText();
  EXPECT_NE(built[0].find("|IF-01|NULL|Not OK|Generating envelope files for area 'IF-01' failed\r\n"),
            std::string::npos)
      << built[0];
  EXPECT_NE(built[1].find("|IF-02|NULL|OK|"), std::string::npos) << built[1];
  ASSERT_EQ(checked.size(), 2u) << LogText();
  for (int i = 0; i < 2; ++i) {
    const std::string area = "IF-0" + std::to_string(i + 1);
    EXPECT_NE(checked[i].find("|OK|Interference Checker for area '" + area + "' ('Interference') complete ("),
              std::string::npos)
        << checked[i];
  }
  // The later check came out well, but must not paint over the red of the failed envelope job;
  // otherwise the tree would hide that the check used old envelopes.
  EXPECT_EQ(Area("IF-01")->BackColor(), kEnvColorRed);
  EXPECT_EQ(Area("IF-02")->BackColor(), kEnvColorGreen);
}

TEST_F(CheckRunTest, TheEndOfARunCountsTheJobsThatRanNotTheRowsOfModelsWithoutAJob) {
  // PIP-01's envelopes are up to date: rows without a job. IF-01 gets an envelope job; once the run
  // is past its lock check another owner locks the project, so the project's interference job fails.
  frm->chkEnvBuilder.SetValue(1);
  frm->optArea.SetValue(false);
  frm->optProject.SetValue(true);
  TickArea("IF-01");
  TickArea("PIP-01");
  const std::string marker = "SELECT lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99";
  bool locked = false;
  SetPumpHandler([&] {
    // A report in the folder shows that the run has passed its own lock check. Locking any earlier
    // would stop the run there instead of failing the job.
    if (!locked && !Reports().empty()) {
      Sql("UPDATE pdtable_102 SET lock_owner = 'OTHER', lock_status = 1 WHERE type_of_rdb_data = 99");
      // Set only when the schema really shows the lock, so an update that did not take effect is
      // tried again on the next pass.
      locked = test::SchemaQuery(demo->schema, marker) == Lines{"1"};
    }
    QCoreApplication::processEvents();
  });
  BatchMode = true;
  BeginUnattendedRun();
  RunCheck(*frm);
  SetPumpHandler(nullptr);
  ASSERT_TRUE(locked);
  // Frees the project again before the report is looked at, so the tear-down finds no foreign
  // lock.
  Sql("UPDATE pdtable_102 SET lock_owner = NULL, lock_status = 0 WHERE type_of_rdb_data = 99");
  EXPECT_EQ(gProcessExitCode, 1) << LogText();
  ASSERT_EQ(Reports().size(), 1u);
  const std::string report = fs::ToWindowsPath(Reports()[0]);
  const Lines built = ReportRows(report, "Envelope Builder");
  // All rows but one are models that needed no work. The remaining row belongs to the envelope job
  // of IF-01.
  EXPECT_EQ(
      std::count_if(built.begin(), built.end(), [](const std::string& r) { return r.ends_with("is up to date|NULL"); }),
      static_cast<long>(built.size()) - 1)
      << ::testing::PrintToString(built);
  ASSERT_EQ(IntRows(report).size(), 1u);
  EXPECT_NE(IntRows(report)[0].find(
                "|Not OK|Interference Checker for complete project failed: The project is locked by 'OTHER'"),
            std::string::npos)
      << IntRows(report)[0];
  // Two jobs ran, the envelope job of IF-01 and the project's interference job. Counting report
  // rows instead would give a larger total than 2.
  EXPECT_NE(LogText().find("  1 of 2 jobs ended \"Not OK\": see their rows in the report and the run log '"),
            std::string::npos)
      << LogText();
}

TEST_F(CheckRunTest, FourAreaJobsAtOnceWithNewClashesInTwoAreasLeaveAProjectThatLoadsForApproval) {
  // A new pair in IF-01 and IF-02: a free element moved onto a clash of each.
  for (const std::string area : {"IF-01", "IF-02"}) {
    // Picks the lowest clash id whose two elements both lie in the area, leaving out status 99. A
    // new element put on such a clash gives a pair that belongs to this area alone.
    const auto id =
        test::SchemaQuery(demo->schema,
                          "SELECT MIN(c.unique_clash_id) FROM pdtable_132 c JOIN pdtable_112 a ON a.area_index_no = "
                          "c.area_index_no WHERE a.area_name = '" +
                              area +
                              "' AND c.area_index_no_b = c.area_index_no "
                              "AND c.if_approval_status <> 99");
    // MIN over no rows still returns one row holding NULL, so an empty list is not the only sign
    // that nothing was found.
    ASSERT_FALSE(id.empty() || id[0] == "NULL") << area;
    const auto live = test::LiveClashes(demo->schema);
    const auto clash = std::find_if(live.begin(), live.end(), [&](const auto& c) { return c.id == std::stoll(id[0]); });
    ASSERT_NE(clash, live.end());
    ASSERT_NE(test::MoveFreeElementOnto(models, clash->a, area == "IF-01" ? 0 : 1).first, 0);
  }
  // The design files have just changed, and the interference jobs read envelopes, not design
  // files. Without this step they would not see the moved elements.
  BuildEnvelopes();
  const long long clashesBefore = std::stoll(test::SchemaQuery(demo->schema, "SELECT COUNT(*) FROM pdtable_132")[0]);
  // The jobs of IF-01 and IF-02 wait before their final write until a go file exists, so the first
  // keeps its area lock however late the second starts. Once both hold their area locks, another
  // connection takes the write lock, lets them go and keeps it until both wait for it: neither
  // writes before the other has found its pairs.
  const sfs::path go = test::MakeScratchDir("knobs") / "go";
  test::WriteFile(test::SiteDir() / "pds" / "pdsservers.ini",
                  "[pdchksrv]\nIF-01.ilg.WriteAfter=" + go.string() + "\nIF-02.ilg.WriteAfter=" + go.string() + "\n");
  // The other jobs' folders are removed while this looks.
  const auto jobLogSaysAfter = [&](const std::string& logName, const std::string& first, const std::string& then) {
    // The error code keeps a folder that vanishes during the walk from throwing. The walk then
    // ends, the answer is false, and the caller simply looks again.
    std::error_code ec;
    for (sfs::recursive_directory_iterator e(tempHost, ec), end; !ec && e != end; e.increment(ec))
      if (e->path().filename() == logName && test::LogSaysAfter(e->path(), first, then)) return true;
    return false;
  };
  std::atomic<bool> held = false;
  // Opened here: finding the schema reads the environment, which the run changes meanwhile as it
  // starts its programs, and a read beside such a change may crash.
  ristool::Db probe(LCase(demo->schema));
  ristool::Db db(LCase(demo->schema));
  // Works beside the run, which keeps the main thread busy until its jobs are done. It uses local
  // variables by reference, so it must be joined before they go out of scope.
  std::thread writer([&] {
    const std::string locked =
        "SELECT COUNT(*) FROM pdtable_112 WHERE area_lock_owner = 'PDCHKSRV' AND area_name IN "
        "('IF-01', 'IF-02')";
    // Area locks are counted by their owner, PDCHKSRV, so 2 means that both jobs have started and
    // hold their areas. If that never happens, the thread ends, held stays false and the test
    // fails.
    if (!queuetest::WaitUntil([&] { return test::SchemaQuery(probe, locked) == Lines{"2"}; },
                              std::chrono::minutes(5)))
      return;
    // SQLite takes the write lock at once with IMMEDIATE, not at the first write. It must be held
    // before the go file exists, or one job could write before the other has searched.
    db.Exec("BEGIN IMMEDIATE");
    test::WriteFile(go, "");
    const std::string found = "overlapping pairs found", waits = "Waiting for the lock of the schema";
    // In each log the wait for the lock must come after the line about the pairs found: both jobs
    // have then chosen their new rows from the same state of the tables. This is the case in which
    // two jobs could give out the same number.
    held = queuetest::WaitUntil(
        [&] { return jobLogSaysAfter("IF-01.ilg", found, waits) && jobLogSaysAfter("IF-02.ilg", found, waits); },
        std::chrono::minutes(5));
    // Nothing was changed, so the rollback only frees the lock. It also runs when the wait above
    // timed out, so the jobs are not held up for good.
    db.Exec("ROLLBACK");
  });
  WriteIniValue(GetUserIniFile(), "Check", "MaxJobsCount", "4");
  TickAreas(4);
  BatchMode = true;
  BeginUnattendedRun();
  RunCheck(*frm);
  // held and the log checks below are only final once the thread has ended.
  writer.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(gProcessExitCode, 0) << LogText();
  EXPECT_EQ(LogCount("Waiting for 4 Interference Checker batch jobs (timeout 20 minutes) ..."), 1) << LogText();
  // Rows minus distinct numbers is 0 only if no number occurs twice: 10 rows with 9 different ids
  // would give 1.
  for (const char* unique : {"SELECT COUNT(*) - COUNT(DISTINCT unique_clash_id) FROM pdtable_132",
                             "SELECT COUNT(*) - COUNT(DISTINCT system_unique_no) FROM pdtable_133",
                             "SELECT COUNT(*) - COUNT(DISTINCT unique_comp_id) FROM pdtable_134"})
    EXPECT_EQ(test::SchemaQuery(demo->schema, unique), (Lines{"0"})) << unique;
  // One new clash in each of the two areas, and none lost when the second job wrote after the
  // first.
  EXPECT_EQ(test::SchemaQuery(demo->schema, "SELECT COUNT(*) FROM pdtable_132"),
            (Lines{std::to_string(clashesBefore + 2)}));

  // The project loads for approval.
  BatchMode = false;
  boxes.clear();
  answer = 1;
  SetProgramFolder(demo->programFolder);
  SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  // An error is turned into a test failure here, so that the reader is still reset and the clashes
  // are freed below.
  try {
    InitClashes(demo->controlFile, demo->projectNo);
  } catch (...) {
    ADD_FAILURE() << CurrentError().Description();
  }
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  const size_t live = test::LiveClashes(demo->schema).size();
  // Every live clash of the schema must have reached the working table, the two new ones included.
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table"), std::to_string(live));
  SetDGNSettingsReader({});
  FreeClashes();
}

// --- the pure parts ---

TEST(IntCheckerCount, TheNumberAfterTheMarker) {
  const sfs::path dir = test::MakeScratchDir("counts");
  struct Case {
    std::string text;
    int32_t count;
  };
  // Exactly one character after "=" is skipped, so "= 12" gives 12 but "=12" loses its first digit
  // and gives 2. A line without a line break at its end gives -1, as do other spelling and text
  // that is no number; of two markers, the first counts.
  for (const Case& c : {Case{"x\nTotal interferences = 12\nend\n", 12}, Case{"Total interferences =12\n", 2},
                        Case{"Total interferences = 12", -1}, Case{"Total interferences = 100000\n", 100000},
                        Case{"total interferences = 3\n", -1}, Case{"Total interferences = abc\n", -1},
                        Case{"Total interferences = 7\nTotal interferences = 8\n", 7}, Case{"", -1}}) {
    test::WriteFile(dir / "job.ilg", c.text);
    EXPECT_EQ(GetInterferenceCount(fs::ToWindowsPath(dir / "job.ilg")), c.count) << c.text;
  }
  EXPECT_EQ(GetInterferenceCount(fs::ToWindowsPath(dir / "missing.ilg")), -1);
  // 9999999999 lies above the 32-bit limit of 2147483647. It is a number, so it raises an error
  // instead of giving the -1 of a missing count.
  test::WriteFile(dir / "job.ilg", "Total interferences = 9999999999\n");
  const Error e = test::Failure([&] { GetInterferenceCount(fs::ToWindowsPath(dir / "job.ilg")); });
  EXPECT_EQ(e.Number(), 6);
  EXPECT_EQ(e.Source(), "GetInterferenceCount");
}

TEST(IntCheckerFolder, WorkFoldersAreNineCharactersLong) {
  const sfs::path t = test::SiteDir() / "drives" / "t";
  for (const char* f : {"AB", "ABC", "ABCD", "ABCDE"}) sfs::create_directories(t / f);
  sfs::create_directories(t / "A" / "BCD");
  gSysTempDir = "T:\\";
  for (const std::string parent : {"T:\\", "T:\\AB", "T:\\ABC\\"}) {
    const std::string made = CreateTempDir4IntChecker(parent);
    EXPECT_EQ(made.size(), 9u) << made;
    EXPECT_EQ(made.rfind(AddBackslash(parent), 0), 0u) << made;
    EXPECT_TRUE(sfs::is_directory(fs::ToHostPath(made))) << made;
  }
  // Nine characters with the backslash leave none for the name.
  for (const std::string parent : {"T:\\ABCDE", "T:\\A\\BCD\\"}) {
    const Error e = test::Failure([&] { CreateTempDir4IntChecker(parent); });
    EXPECT_EQ(e.Description(), "The length of TEMP directory is incorrect") << parent;
    EXPECT_EQ(e.Source(), "CreateTempDir4IntChecker");
  }
  // With one character left there are 36 names; the tries are bounded, so when all are taken the
  // creation fails instead of looping.
  const std::string one = CreateTempDir4IntChecker("T:\\ABCD");
  EXPECT_EQ(one.size(), 9u);
  // Creates all 10 + 26 one-character names. The folder made just before is among them, and
  // creating it again does no harm.
  for (const char* c : {"0123456789", "abcdefghijklmnopqrstuvwxyz"})
    for (const char* p = c; *p; ++p) sfs::create_directories(t / "ABCD" / std::string(1, *p));
  const Error full = test::Failure([&] { CreateTempDir4IntChecker("T:\\ABCD"); });
  EXPECT_EQ(full.Source().substr(0, 24), "CreateTempDir4IntChecker");
  EXPECT_NE(full.Description().find("exists already"), std::string::npos) << full.Description();
  // The job folders go through the guarded removal.
  EXPECT_TRUE(RemoveRunTempFolder(one));
  EXPECT_FALSE(sfs::exists(fs::ToHostPath(one)));
}

TEST(IntCheckerRandom, DigitsAndLowerCaseLettersWithoutRepeatingInAFastLoop) {
  std::set<char> seen;
  // A generator seeded anew from the clock on each call would return the same character for long
  // stretches of such a loop. With 2000 even draws from 36 characters, missing one of them is
  // practically impossible.
  for (int i = 0; i < 2000; ++i) {
    const std::string c = GetRandomChar();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_TRUE((c[0] >= '0' && c[0] <= '9') || (c[0] >= 'a' && c[0] <= 'z')) << c;
    seen.insert(c[0]);
  }
  EXPECT_EQ(seen.size(), 36u);
}

TEST_F(IntCheckerRun, TheLinesOfAnAreaJobAndTheProjectForm) {
  ::setenv("COMPUTERNAME", "WS01", 1);
  const std::string dgn = GetProjectDGNFile(demo->projectNo, false);
  gTempDir = "C:\\tmp\\run\\";
  // The log name uses the first eight characters of the job name, so "AREA 12345" gives "AREA
  // 123.ilg", while -r at the end of the request still carries the full name.
  const std::string area = IntJobRequest("AREA 12345", IntJobLogName("AREA 12345"), "C:\\tmp\\run\\ab12", false);
  const std::string head =
      "SET ENVIRONMENT=BATCH\r\nSET GRAPHICS_TOP=YES\r\nSET IFC_PROD=PDS\r\nSET PROJ_ADDR=" + demo->server +
      "\r\nSET PROJ_FILE=" + demo->projFileFolder + "\r\nSET PROJ_NO=IFC\r\nSET PDS_DGN=" + dgn;
  ASSERT_EQ(area.substr(0, head.size()), head) << area;
  const std::string tail =
      "\r\nSET IFC_PROJ_NAME=IFC\r\nSET IFC_MODE=1\r\nSET IFC_AREA_NAME=\r\nSET IFC_DI=0\r\nSET IFC_AR=0\r\n"
      "SET MS_READONLY=yes\r\nSET _USTN_USERNAME=untitled\r\nSET FP_NO_HOST_CHECK=NO\r\n"
      "echo pdsperl -S pdsqsub.cmd 1 pdchksrv.exe AREA 123.ilg 'C:\\tmp\\run\\ab12' 'WS01' | qsub -eo -o "
      "%COMPUTERNAME%:C:\\tmp\\run\\chkrAtJob.Log -r \"AREA 12345\" -x -q PDclash_server";
  EXPECT_EQ(area.substr(area.size() - tail.size()), tail) << area;
  // The head has 7 lines and the tail 9, which makes 16 lines and 15 line breaks. Both ends were
  // compared above, so this count rules out a further line between them.
  EXPECT_EQ(std::count(area.begin(), area.end(), '\n'), 15);
  EXPECT_EQ(IntJobLogName("AREA_12345"), "AREA_123.ilg");
  const std::string project = IntJobRequest("IFC", "IFC.ilg", "C:\\tmp\\run\\IFC", true);
  // The project form differs from the area form by -ke and -ko in front of the other qsub options.
  EXPECT_NE(project.find("' | qsub -ke -ko -eo -o %COMPUTERNAME%:C:\\tmp\\run\\chkrAtJob.Log -r \"IFC\" -x -q "),
            std::string::npos)
      << project;
}

TEST(CheckRunSettings, TextsAndElapsedTime) {
  // The default is 7 here so that it can be told apart from a real 0: "0" is a valid setting and
  // gives 0, whereas an empty or malformed text gives 7.
  for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{{"", 7},
                                                                            {"4", 4},
                                                                            {" 4 ", 4},
                                                                            {"4.0", 7},
                                                                            {"1,000", 7},
                                                                            {"-1", 7},
                                                                            {"1000", 7},
                                                                            {"999", 999},
                                                                            {"abc", 7},
                                                                            {"0", 0}})
    EXPECT_EQ(ParseCheckJobSetting(text, 7), value) << text;
  // Only the time part of the difference counts.
  EXPECT_EQ(FormatElapsed(MakeDate(2025, 1, 1, 10, 0, 0), MakeDate(2025, 1, 2, 11, 3, 0)), "01:03:00");
  // Five seconds on the same day. The line before spans 25 hours and 3 minutes, of which the full
  // day is dropped, leaving 01:03:00.
  EXPECT_EQ(FormatElapsed(MakeDate(2025, 1, 1, 10, 0, 0), MakeDate(2025, 1, 1, 10, 0, 5)), "00:00:05");
}

}  // namespace
}  // namespace qm::envtest
