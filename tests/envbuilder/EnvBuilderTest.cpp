// The Envelope Builder jobs on a demo project, through the real queue and the Envelope Builder
// stand-in.
#include <QCoreApplication>
#include <algorithm>

#include "batchcheck/IntChecker.h"
#include "core/FileOperationModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Pump.h"
#include "tests/envbuilder/EnvFixture.h"
#include "tests/support/Raised.h"

namespace qm::envtest {
namespace {

using Lines = std::vector<std::string>;

std::string Env(const test::DemoModel& m) { return fs::ToWindowsPath(m.envelope); }
std::string File(const test::DemoModel& m) { return fs::ToWindowsPath(m.file); }

class EnvBuilderRun : public EnvFixture {
 protected:
  // Runs the step into a new report and returns the report's rows.
  Lines Run(int32_t maxJobs, bool force, int32_t timeOut = 20) {
    NewReport();
    ExpandChecked();
    SnapshotRunFolder();
    EnvBuilder(w, maxJobs, timeOut, force);
    ReportClose(true, true);
    return ReportRows(report);
  }
  // Samples the queue and the node colours whenever the wait pumps.
  void Watch(const std::vector<std::string>& numbers) {
    SetPumpHandler([this, numbers] {
      maxQueued = std::max(maxQueued, QueuedRequests());
      for (const auto& n : numbers)
        if (ui::Node* node = Model(n); node && node->BackColor() == kEnvColorYellow) yellow.insert(n);
      QCoreApplication::processEvents();
    });
  }
  void TearDown() override {
    ui::InstallPump();
    EnvFixture::TearDown();
  }
  size_t maxQueued = 0;
  std::set<std::string> yellow;
};

TEST_F(EnvBuilderRun, UpToDateModelTurnsGreenAtOnceTheOthersAreBuiltThroughTheQueue) {
  MakeUpToDate("PIP0101");
  TickArea("PIP-01");
  Watch({"PIP0101", "PIP0102", "PIP0103"});
  Lines rows = Run(0, false);
  std::sort(rows.begin() + 1, rows.end());  // the jobs' rows come in the order they were judged
  EXPECT_EQ(rows,
            (Lines{"Piping|PIP-01|PIP0101|OK|Envelope file '" + Env(M("PIP0101")) + "' is up to date|NULL",
                   "Piping|PIP-01|PIP0102|OK|Envelope file '" + Env(M("PIP0102")) + "' generated successfully|NULL",
                   "Piping|PIP-01|PIP0103|OK|Envelope file '" + Env(M("PIP0103")) + "' generated successfully|NULL"}))
      << LogText();
  // The up-to-date model kept its envelope and started no MicroStation; the two others each did once.
  EXPECT_EQ(test::ReadFile(M("PIP0101").envelope), "old envelope\n");
  EXPECT_EQ(Sessions(), 2);
  EXPECT_TRUE(Newer(M("PIP0102").envelope, M("PIP0102").file));
  EXPECT_TRUE(Newer(M("PIP0103").envelope, M("PIP0103").file));
  for (const char* n : {"PIP0101", "PIP0102", "PIP0103"}) EXPECT_EQ(Model(n)->BackColor(), kEnvColorGreen) << n;
  EXPECT_EQ(yellow, (std::set<std::string>{"PIP0102", "PIP0103"}));
  EXPECT_EQ(Area("PIP-01")->BackColor(), GetTreeNodeBackColor());

  // The run's lines, the job logs between their banners, the progress.
  const std::string log = LogText();
  for (const char* line :
       {"Generating envelope files ...", "Processing model 'PIP0101' ...", "Generating envelope file ...",
        "Waiting for 2 Envelope Builder batch jobs (timeout 20 "
        "minutes) ...",
        "Generating envelope files done"})
    EXPECT_GE(LogCount(line), 1) << line << "\n" << log;
  EXPECT_EQ(LogCount("Generating envelope file ..."), 2);
  // Each job's log lies between its banners.
  for (const std::string n : {"PIP0102", "PIP0103"}) {
    const size_t begin = log.find("\\" + n + ".blg' file****");
    const size_t written = log.find("Envelope of model " + n + " written", begin);
    const size_t end = log.find("End of '", written);
    EXPECT_NE(begin, std::string::npos) << n << "\n" << log;
    EXPECT_NE(written, std::string::npos) << n;
    EXPECT_EQ(log.find("\\" + n + ".blg' file****", end), log.find("\\" + n + ".blg' file****", written)) << n;
    EXPECT_LT(log.rfind("Begin of '", written), written);
  }
  EXPECT_EQ(statusBar.front(), "Generating envelope files ...");
  EXPECT_NE(std::find(statusBar.begin(), statusBar.end(), "3 of 3 items processed"), statusBar.end());
  EXPECT_EQ(statusBar.back(), "Generating envelope files done");
  EXPECT_EQ(StatusPanelText(), "Generating envelope files done");
  EXPECT_EQ(bar->Max(), 3);
  EXPECT_EQ(bar->Value(), 0);
  // Job folders and control files are gone; the queue output stays.
  EXPECT_TRUE(RunFolderLeftovers().empty()) << ::testing::PrintToString(RunFolderLeftovers());
  EXPECT_TRUE(sfs::exists(runHost / "bldrAtJob.Log"));
  EXPECT_EQ(QueuedRequests(), 0u);
}

TEST_F(EnvBuilderRun, ForceRebuildsUpToDateModelsAndAnEmptyModelGetsAnEmptyEnvelopeWithoutJob) {
  // Discipline 2, area 1: PIP... are discipline 1; the seventh model of the project is empty.
  const test::DemoModel& empty = models[6];
  ASSERT_TRUE(dgn::Read(empty.file).elements.empty());
  const std::string area = "EQU-01";
  test::WriteFile(empty.envelope, "stale envelope\n");
  MakeUpToDate(models[7].number);
  TickArea(area);
  Lines rows = Run(0, true);
  ASSERT_EQ(rows.size(), 3u) << LogText();
  std::sort(rows.begin() + 1, rows.end());  // the jobs' rows come in the order they were judged
  EXPECT_EQ(rows[0],
            "Equipment|" + area + "|" + empty.number + "|Not OK|Model file '" + File(empty) + "' is empty|NULL");
  EXPECT_EQ(rows[1], "Equipment|" + area + "|" + models[7].number + "|OK|Envelope file '" + Env(models[7]) +
                         "' generated successfully|NULL");
  EXPECT_EQ(rows[2].substr(rows[2].find('|', rows[2].find('|') + 1)),
            "|" + models[8].number + "|OK|Envelope file '" + Env(models[8]) + "' generated successfully|NULL");
  EXPECT_EQ(sfs::file_size(empty.envelope), 0u);
  EXPECT_NE(test::ReadFile(models[7].envelope), "old envelope\n");
  EXPECT_EQ(LogCount("Generating envelope file ..."), 2);
  EXPECT_EQ(LogCount("Generating envelope files (force) ..."), 1);
  EXPECT_EQ(Model(empty.number)->BackColor(), kEnvColorRed);
}

TEST_F(EnvBuilderRun, BatchesOfTwoAreWaitedForAfterEverySecondSubmissionAndAtTheEnd) {
  TickArea("PIP-01");
  TickModels("PIP-02", {"PIP0201", "PIP0202"});
  Watch({});
  Lines rows = Run(2, false);
  EXPECT_EQ(rows.size(), 5u);
  for (const auto& r : rows) EXPECT_NE(r.find("|OK|"), std::string::npos) << r;
  EXPECT_EQ(LogCount("Waiting for 2 Envelope Builder batch jobs (timeout 20 minutes) ..."), 2) << LogText();
  EXPECT_EQ(LogCount("Waiting for 1 Envelope Builder batch jobs (timeout 20 minutes) ..."), 1);
  EXPECT_EQ(LogCountStarting("Waiting for "), 3);
  EXPECT_GE(maxQueued, 1u);
  EXPECT_LE(maxQueued, 2u);
  // Every submission of a batch comes before its wait.
  Lines order;
  for (const auto& l : LogLines())
    if (l == "Generating envelope file ..." || l.rfind("Waiting for ", 0) == 0) order.push_back(l.substr(0, 11));
  EXPECT_EQ(order, (Lines{"Generating ", "Generating ", "Waiting for", "Generating ", "Generating ", "Waiting for",
                          "Generating ", "Waiting for"}));

  // Without a limit, through the window itself: one wait for all five.
  NewReport();
  SnapshotRunFolder();
  EnvBuilder(*frm, 0, 0, true);
  ReportClose(true, true);
  rows = ReportRows(report);
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(StatusPanelText(), "Generating envelope files done");
  EXPECT_EQ(LogCount("Waiting for 5 Envelope Builder batch jobs (timeout 0 minutes) ..."), 1);
  EXPECT_EQ(LogCountStarting("Waiting for "), 4);
  EXPECT_TRUE(RunFolderLeftovers().empty());
}

TEST_F(EnvBuilderRun, FailuresOfOneItemBecomeItsRowAndTheRunGoesOn) {
  // PIP0101's job logs an error but writes its envelope; PIP0102 leaves the schema after the tree
  // showed it; PIP0103's design file is gone; PIP0202 is fine. Items decided without a job are
  // reported at once, jobs when their batch is judged.
  Knob("PIP0101.blg", "Error", "Disk full");
  TickArea("PIP-01");
  TickModels("PIP-02", {"PIP0202"});
  ExpandChecked();
  Sql("UPDATE pdtable_113 SET model_no = 'GONE' WHERE model_no = 'PIP0102'");
  sfs::remove(M("PIP0103").file);
  const Lines rows = Run(0, false);
  ASSERT_EQ(rows.size(), 4u) << LogText();
  EXPECT_EQ(rows[0], "Piping|PIP-01|PIP0102|Not OK|Model 'PIP0102' not found in project schema|NULL");
  EXPECT_EQ(rows[1], "Piping|PIP-01|PIP0103|Not OK|Model file '" + File(M("PIP0103")) + "' not exists|NULL");
  // The two jobs in the order they were judged.
  const bool firstIs0101 = rows[2].find("|PIP0101|") != std::string::npos;
  const std::string failed = rows[firstIs0101 ? 2 : 3], built = rows[firstIs0101 ? 3 : 2];
  EXPECT_EQ(failed.substr(0, failed.find("\r\n")),
            "Piping|PIP-01|PIP0101|Not OK|Generating envelope file '" + Env(M("PIP0101")) + "' failed");
  EXPECT_NE(failed.find("\nERROR: Disk full"), std::string::npos) << failed;
  EXPECT_NE(failed.find("Envelope of model PIP0101 written"), std::string::npos) << failed;
  EXPECT_TRUE(Newer(M("PIP0101").envelope, M("PIP0101").file));
  EXPECT_EQ(built.substr(0, 26), "Piping|PIP-02|PIP0202|OK|E") << built;
  EXPECT_EQ(Model("PIP0101")->BackColor(), kEnvColorRed);
  EXPECT_EQ(Model("PIP0102")->BackColor(), kEnvColorRed);
  EXPECT_EQ(Model("PIP0202")->BackColor(), kEnvColorGreen);
  EXPECT_TRUE(RunFolderLeftovers().empty());
}

TEST_F(EnvBuilderRun, AJobWhoseLogStopsChangingIsKilledAfterTheTimeOut) {
  // PIP0101's job hangs with a log last written five minutes ago; PIP0102's job runs normally.
  Knob("PIP0101.blg", "HangAge", "5");
  TickModels("PIP-01", {"PIP0101", "PIP0102"});
  Lines rows = Run(0, true, 1);
  ASSERT_EQ(rows.size(), 2u) << LogText();
  std::sort(rows.begin(), rows.end());
  EXPECT_NE(rows[0].find("|PIP0101|Not OK|"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("has 1 minutes not responded and was killed"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("|PIP0102|OK|"), std::string::npos) << rows[1];
  EXPECT_EQ(Model("PIP0101")->BackColor(), kEnvColorRed);
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_TRUE(RunFolderLeftovers().empty()) << ::testing::PrintToString(RunFolderLeftovers());
}

TEST_F(EnvBuilderRun, ARefusedSubmissionAndAnUnquotableJobNameGiveTheirRows) {
  // The job name of an area named with a tab reaches qsub, which refuses it; one with a double quote
  // never leaves the program.
  TickModels("PIP-01", {"PIP0101"});
  TickModels("PIP-02", {"PIP0201"});
  Area("PIP-01")->SetText("PIP-01\tx - Unit");
  Area("PIP-02")->SetText("PIP-02\"x - Unit");
  const Lines rows = Run(0, true);
  ASSERT_EQ(rows.size(), 2u) << LogText();
  EXPECT_NE(rows[0].find("|PIP0101|Not OK|"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("-r"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("|PIP0201|Not OK|Job name 'PIP-02\"x - PIP0201' cannot be passed to the batch queue"),
            std::string::npos)
      << rows[1];
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_TRUE(RunFolderLeftovers().empty()) << ::testing::PrintToString(RunFolderLeftovers());
}

TEST_F(EnvBuilderRun, AnInterferenceAreaWithoutModelsGivesOneAreaJob) {
  TickArea("IF-01");
  TickModels("PIP-01", {"PIP0101"});
  Lines rows = Run(0, true);
  ASSERT_EQ(rows.size(), 2u) << LogText();
  std::sort(rows.begin(), rows.end());  // in the order the jobs were judged
  EXPECT_EQ(rows[0], "Interference|IF-01|NULL|OK|Generating envelope files for area 'IF-01' complete|NULL");
  EXPECT_EQ(rows[1].substr(0, 26), "Piping|PIP-01|PIP0101|OK|E");
  EXPECT_EQ(LogCount("Processing area 'IF-01' ('Interference') ..."), 1);
  EXPECT_EQ(LogCount("Generating envelope files ..."), 1);
  EXPECT_EQ(Area("IF-01")->BackColor(), kEnvColorGreen);
  // The checked model area got no row of its own.
  EXPECT_EQ(Area("PIP-01")->BackColor(), GetTreeNodeBackColor());
}

TEST_F(EnvBuilderRun, AnAreaJobWhoseLogReportsAnErrorIsNotOkWithItsLog) {
  TickArea("IF-01");
  TickArea("IF-02");
  Lines rows = Run(0, true);
  ASSERT_EQ(rows.size(), 2u) << LogText();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows[0], "Interference|IF-01|NULL|OK|Generating envelope files for area 'IF-01' complete|NULL");
  EXPECT_EQ(rows[1], "Interference|IF-02|NULL|OK|Generating envelope files for area 'IF-02' complete|NULL");

  // Every area job reads every design file; one of them is none.
  const sfs::path broken = M("PIP0101").file;
  const std::string design = test::ReadFile(broken);
  test::WriteFile(broken, "GARBAGE 9" + design.substr(design.find('\n')));
  NewReport();
  const JobCounts counts = EnvBuilder(w, 0, 20, true);
  ReportClose(true, true);
  EXPECT_EQ(counts.jobs, 2);
  EXPECT_EQ(counts.notOk, 2) << LogText();
  rows = ReportRows(report);
  ASSERT_EQ(rows.size(), 2u) << LogText();
  std::sort(rows.begin(), rows.end());
  for (const std::string area : {"IF-01", "IF-02"}) {
    const std::string& row = rows[area == "IF-01" ? 0 : 1];
    const std::string head =
        "Interference|" + area + "|NULL|Not OK|Generating envelope files for area '" + area + "' failed\r\n";
    EXPECT_EQ(row.substr(0, head.size()), head) << row;
    EXPECT_NE(row.find("pdbldsrv started on "), std::string::npos) << "the job log follows: " << row;
    EXPECT_NE(row.find("\nERROR: '" + broken.string() + "' is no design file: "), std::string::npos) << row;
    EXPECT_EQ(Area(area)->BackColor(), kEnvColorRed);
  }
}

TEST_F(EnvBuilderRun, AnAreaJobWhoseServerDiesBeforeItFinishedIsNotOkWithItsLog) {
  // IF-01's server is killed right after it logged its request: no error, no closing line, and the
  // job leaves the queue all the same. IF-02's job runs to its end.
  Knob("IF-01.blg", "DieAfter", "Area request");
  TickArea("IF-01");
  TickArea("IF-02");
  NewReport();
  ExpandChecked();
  SnapshotRunFolder();
  const JobCounts counts = EnvBuilder(w, 0, 20, true);
  ReportClose(true, true);
  EXPECT_EQ(counts.jobs, 2);
  EXPECT_EQ(counts.notOk, 1) << LogText();
  EXPECT_EQ(counts.notOkAreas, (std::set<const ui::Node*>{Area("IF-01")}));
  Lines rows = ReportRows(report);
  ASSERT_EQ(rows.size(), 2u) << LogText();
  std::sort(rows.begin(), rows.end());
  const std::string head = "Interference|IF-01|NULL|Not OK|Generating envelope files for area 'IF-01' failed\r\n";
  EXPECT_EQ(rows[0].substr(0, head.size()), head) << rows[0];
  EXPECT_NE(rows[0].find("\nArea request: area IF-01 ("), std::string::npos) << "the job log follows: " << rows[0];
  EXPECT_EQ(rows[0].find("envelopes built"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[1], "Interference|IF-02|NULL|OK|Generating envelope files for area 'IF-02' complete|NULL");
  EXPECT_EQ(Area("IF-01")->BackColor(), kEnvColorRed);
  EXPECT_EQ(Area("IF-02")->BackColor(), kEnvColorGreen);
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_TRUE(RunFolderLeftovers().empty()) << ::testing::PrintToString(RunFolderLeftovers());
}

TEST_F(EnvBuilderRun, AnInterferenceAreaOutOfInterferenceModeStopsTheRunBeforeAnySubmission) {
  TickModels("PIP-01", {"PIP0101"});
  TickArea("IF-02");
  Sql("UPDATE pdtable_112 SET interference_mode = 0 WHERE area_name = 'IF-02'");
  NewReport();
  ExpandChecked();
  const Error e = test::Failure([&] { EnvBuilder(w, 0, 20, true); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "EnvBuilder");
  EXPECT_EQ(e.Description(), "Interference mode for area: '%0%' ('%1%') not enabled|||IF-02|||Interference");
  EXPECT_EQ(LogCountStarting("Processing "), 0);
  EXPECT_FALSE(sfs::exists(runHost / "bldrAtJob.Log"));
  EXPECT_EQ(statusBar.back(), "");
  EXPECT_EQ(Sessions(), 0);
}

TEST_F(EnvBuilderRun, NothingCheckedStopsWithTheCaptionOfTheSwitch) {
  NewReport();
  const Error e = test::Failure([&] { EnvBuilder(w, 0, 20, false); });
  EXPECT_EQ(e.Source(), "EnvBuilder");
  EXPECT_EQ(e.Description(),
            std::string("No interference areas or models to generate envelope files selected. Please select at least "
                        "one interference area or model or switch off '%0%'|||") +
                kEnvCaption);
}

TEST_F(EnvBuilderRun, AnErrorInTheMiddleOfABatchKillsItsJobsAndRemovesTheirFiles) {
  // Three jobs that run until they are killed, then a model whose number does not fit the control
  // file: building that file stops the run.
  for (const char* n : {"PIP0101", "PIP0102", "PIP0103"}) Knob(std::string(n) + ".blg", "Hang", "1");
  // Its design file is a copy of its own, so no other job's envelope makes it up to date.
  sfs::copy_file(M("PIP0103").file, M("PIP0103").file.parent_path() / "pip01zlong.dgn");
  Sql("INSERT INTO pdtable_113 (discipline_indx_no, area_index_no, model_index_no, model_no, model_file_spec, "
      "network_address, path_name, model_type) SELECT discipline_indx_no, area_index_no, 900, 'PIP01ZLONG99', "
      "'pip01zlong.dgn', network_address, path_name, model_type FROM pdtable_113 WHERE model_no = 'PIP0103'");
  TickArea("PIP-01");
  NewReport();
  ExpandChecked();
  SnapshotRunFolder();
  ASSERT_NE(Model("PIP01ZLONG99"), nullptr);
  const Error e = test::Failure([&] { EnvBuilder(w, 0, 20, false); });
  // No process of a job is left: each ran with its own folder below the run folder as TEMP.
  EXPECT_TRUE(queuetest::WaitUntil([&] { return ProcessesInRunFolder().empty(); }))
      << ::testing::PrintToString(ProcessesInRunFolder());
  EXPECT_EQ(e.Source().substr(0, 10), "EnvBuilder") << e.Source();
  EXPECT_NE(e.Description().find("PIP01ZLONG99"), std::string::npos) << e.Description();
  EXPECT_EQ(LogCountStarting("Killing Envelope Builder batch job (ID: "), 3) << LogText();
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_TRUE(RunFolderLeftovers().empty()) << ::testing::PrintToString(RunFolderLeftovers());
  EXPECT_EQ(bar->Value(), 0);
  EXPECT_EQ(statusBar.back(), "");
  EXPECT_EQ(LogCountStarting("Waiting for "), 0);
  EXPECT_EQ(StatusPanelText(), "");
}

TEST_F(EnvBuilderRun, DisciplineThreeTakesTheEnvelopeFolderFromTheRowsOfAnotherType) {
  // The tree shows the rows of discipline 3 that are not of type 1. STR0102 keeps only rows of
  // type 1: no envelope folder. STR0202's type-1 row names the model file str0201.dgn: the
  // envelope is str0201.env in the folder of its other row, up to date.
  TickModels("STR-01", {"STR0102"});
  TickModels("STR-02", {"STR0202"});
  Sql("UPDATE pdtable_113 SET model_type = 1 WHERE model_no = 'STR0102'");
  Sql("UPDATE pdtable_113 SET model_file_spec = 'str0201.dgn' WHERE model_no = 'STR0202' AND model_type = 1");
  MakeUpToDate("STR0201");
  const Lines rows = Run(0, false);
  const std::string other = fs::ToWindowsPath(M("STR0202").file.parent_path()) + "\\str0201.env";
  EXPECT_EQ(rows, (Lines{"Structural|STR-01|STR0102|Not OK|Model 'STR0102' has no row of a model type other than 1 "
                         "in pdtable_113, which gives the folder of its envelope file|NULL",
                         "Structural|STR-02|STR0202|OK|Envelope file '" + other + "' is up to date|NULL"}))
      << LogText();
  EXPECT_EQ(QueuedRequests(), 0u);
  EXPECT_EQ(Sessions(), 0);
  // Nothing was written into the current folder.
  EXPECT_FALSE(sfs::exists(sfs::current_path() / "str0102.env"));
}

TEST_F(EnvBuilderRun, NoModelsAndNoJobsToWaitForAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string source, description;
  } cases[] = {
      {"areas without models",
       [&] {
         AreaIndexList areas;
         areas.Add(9999);
         ReadAreaModels(GetProjectSchemaName(demo->projectNo), areas);
       },
       "", "No models in PDS-Project: '%0%' found|||" + demo->projectNo},
      {"no envelope jobs",
       [&] {
         std::vector<EnvJob> none;
         Wait4EnvBuilder(w, none, 20);
       },
       "Wait4EnvBuilder", "No batch jobs running"},
      {"no interference jobs",
       [&] {
         std::vector<IntJob> none;
         Wait4IntChecker(w, none, 20);
       },
       "Wait4IntChecker", "No batch jobs running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = test::Failure(c.run);
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), c.source);
    EXPECT_EQ(e.Description(), c.description);
  }
}

TEST(EnvBuilderRequest, TheFiveLinesOfAModelJob) {
  ::setenv("COMPUTERNAME", "WS01", 1);
  SetProjectInfo({"PRJ", "", ""});
  SetProjFileInfo({"SRV1", "D:\\proj\\"});
  gTempDir = "C:\\tmp\\run\\";
  EXPECT_EQ(EnvJobRequest("P100", "A01 - P100", "C:\\tmp\\run\\ab12"),
            "SET IFC_PROD=PDS\r\nSET PROJ_ADDR=SRV1\r\nSET PROJ_FILE=D:\\proj\\\r\nSET PROJ_NO=PRJ\r\n"
            "echo pdsperl -S pdsqsub.cmd 1 pdbldsrv.exe P100.blg 'C:\\tmp\\run\\ab12' 'WS01' | qsub -eo -o "
            "%COMPUTERNAME%:C:\\tmp\\run\\bldrAtJob.Log -r \"A01 - P100\" -x -q PDclash_server");
  // The log name takes the first 8 characters of the item's name.
  EXPECT_NE(EnvJobRequest("AREA-LONGNAME", "AREA-LONGNAME", "x").find("pdbldsrv.exe AREA-LON.blg 'x'"),
            std::string::npos);
}

TEST(EnvBuilderAreaList, NumbersOnceAndTheSqlList) {
  AreaIndexList l;
  EXPECT_TRUE(l.IsBlank());
  EXPECT_TRUE(l.Add(12));
  EXPECT_TRUE(l.Add(1));
  EXPECT_FALSE(l.Add(12));
  EXPECT_TRUE(l.Contains(1));
  EXPECT_FALSE(l.Contains(2));  // "12" holds "2" but not ", 2, "
  EXPECT_EQ(l.SqlList(), "12, 1");
}

}  // namespace
}  // namespace qm::envtest
