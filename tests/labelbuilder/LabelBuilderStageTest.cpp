// The Label-Builder stage against the queue and the Label-Builder stand-ins on a demo project.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/UncPaths.h"
#include "database/GlobalCRIS.h"
#include "platform/fs/Path.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "review/LabelBuilder.h"
#include "tests/labelbuilder/LabelSite.h"
#include "tests/labelbuilder/LabelTree.h"
#include "tests/support/DemoEdits.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using Lines = std::vector<std::string>;

// The tests depend on these values: "QLBL" is spelled out in the expected request bytes and error
// texts, and the project must hold at least the four models that the largest AddRecords call asks
// for.
sitetool::DemoOptions Options() {
  sitetool::DemoOptions o;
  o.project = "QLBL";
  o.clashes = 20;
  o.disciplines = 3;
  o.areas = 2;
  o.models = 1;
  o.history = 1;
  o.seed = 7;
  return o;
}

class LabelBuilderStage : public ::testing::Test, public labeltest::LabelTree {
 protected:
  // Gives every test its own target folder and control file. The control file starts as "OLD" so
  // that a test can tell whether it was left alone, deleted, replaced or brought back.
  void SetUp() override {
    p_ = &test::DemoProjectFixture(Options());
    site_.Install();
    // The trailing backslash is needed because label paths are made by appending the file name
    // directly.
    target_ = fs::ToWindowsPath(test::MakeScratchDir("target")) + "\\";
    control_ = fs::ToWindowsPath(test::MakeScratchDir("config")) + "\\QLBL.dri";
    test::WriteFile(fs::ToHostPath(control_), "OLD\r\n");
    knobs_ = site_.knobs;
    info_.ProjAddr = p_->server;
    info_.ProjFile = p_->projFileFolder;
  }
  // Runs after a failed assertion too, so it must cope with a job still in the queue. The pump
  // handler goes first because the tests' handlers refer to local variables that no longer exist
  // here; the site is restored last, after the steps that still use its queue and database.
  void TearDown() override {
    SetPumpHandler({});
    // With false the control file stays as it is; true, as in the test of the failed job start,
    // brings the previous one back.
    LabelBuilderCleanUp(p_->projectNo, false);
    for (const std::string& id : RunningRequests()) Run("qdel", {"-k", id});
    ReleaseCRIS();
    site_.Restore();
  }

  static void UseTemp(const sfs::path& temp) { labeltest::LabelSite::UseTemp(temp); }

  // Reads the ids straight from the queue's request files, so it also finds jobs the stage has
  // lost track of. A line "id=17" yields "17".
  static std::vector<std::string> RunningRequests() {
    std::vector<std::string> ids;
    for (const auto& e : sfs::directory_iterator(test::SiteDir() / "queue" / "requests"))
      if (e.path().extension() == ".req") {
        for (const std::string& line : Split(test::ReadFile(e.path())))
          if (line.rfind("id=", 0) == 0) ids.push_back(line.substr(3));
      }
    return ids;
  }
  // Accepts both line ends. Empty lines in the middle are kept, a last line without a line end
  // counts, and a closing line end adds no empty entry: "a\r\n\r\nb\n" gives "a", "" and "b".
  static Lines Split(const std::string& text) {
    Lines out;
    size_t b = 0;
    for (size_t e; (e = text.find('\n', b)) != std::string::npos; b = e + 1) {
      std::string l = text.substr(b, e - b);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out.push_back(l);
    }
    if (b < text.size()) out.push_back(text.substr(b));
    return out;
  }
  // The single quotes keep the shell from splitting an argument at a blank. Output and exit code
  // are dropped, since a request may have ended by itself before it is killed.
  static void Run(const std::string& program, const std::vector<std::string>& args) {
    std::string line = (test::BinDir() / program).string();
    for (const auto& a : args) line += " '" + a + "'";
    (void)std::system((line + " >/dev/null 2>&1").c_str());
  }

  // Appends a line such as "4711.NoLabel=1" and keeps the earlier ones, so several knobs can be
  // set for one model. Knobs must be set before Generate starts the job.
  void Knob(const std::string& model, const std::string& knob, const std::string& value) {
    std::string text = test::ReadFile(knobs_);
    text += model + "." + knob + "=" + value + "\n";
    test::WriteFile(knobs_, text);
  }

  // One record per model of the demo project (first `count`), each with its node under its
  // discipline and area, in the state the build's start gives them.
  void AddRecords(size_t count) {
    // The column order is a contract with the indexes below: f[0] is the model number, f[1] and
    // f[2] discipline and area, f[3] the partition, f[4] to f[6] server, path and file, f[7] and
    // f[8] the two names. The ORDER BY fixes which model becomes records[0], records[1] and so on.
    const Lines rows = test::SchemaQuery(p_->schema,
                                         "SELECT m.model_no, m.discipline_indx_no, m.area_index_no, m.partition_no, "
                                         "m.network_address, m.path_name, m.model_file_spec, d.discipline_name, "
                                         "a.area_name FROM pdtable_113 m JOIN pdtable_111 d ON d.discipline_indx_no = "
                                         "m.discipline_indx_no JOIN pdtable_112 a ON a.area_index_no = m.area_index_no "
                                         "ORDER BY m.model_index_no");
    for (size_t i = 0; i < rows.size() && records.size() < count; ++i) {
      std::vector<std::string> f;
      size_t b = 0;
      // Takes the fields that end in a bar; the one after the last bar is added below. Empty
      // fields are kept, as dropping one would shift every later index.
      for (size_t e; (e = rows[i].find('|', b)) != std::string::npos; b = e + 1) f.push_back(rows[i].substr(b, e - b));
      f.push_back(rows[i].substr(b));
      // Models of one area share their parents, so a discipline or area node is made only when its
      // key is not in the tree yet. Both must exist before the model node is put under them.
      if (!tvw.Nodes()(DisciplineKey(f[1]))) Discipline(f[1], f[7]);
      if (!tvw.Nodes()(AreaKey(f[1], f[2]))) Area(f[1], f[2], f[8]);
      ReviewModelInfo r;
      r.Node = &Model(f[1], f[2], f[0], f[0] + " - model " + f[0]);
      r.Node->SetBackColor(kNodeNotHandled);
      r.DisciplineIndxNo = static_cast<int16_t>(std::stoi(f[1]));
      r.ModelNo = f[0];
      r.PartitionNo = std::stoi(f[3]);
      r.NetworkAddress = f[4];
      r.PathName = f[5];
      r.ModelFileSpec = f[6];
      r.ModelFolder = LocalPath2UNC(f[4], f[5], false);
      // Relies on a dot and three letters at the end of the file name: "pip01.dgn" gives "pip01"
      // here and "dgn" in the next line.
      r.BaseName = f[6].substr(0, f[6].size() - 4);
      r.Extension = f[6].substr(f[6].size() - 3);
      r.SourcePath = r.ModelFolder + r.ModelFileSpec;
      r.SourceDate = GetFileLastModifiedDate(r.SourcePath);
      records.push_back(r);
    }
    // Fails the test if the demo project has fewer models than asked for; the tests index the
    // records without further checks.
    ASSERT_EQ(records.size(), count);
  }
  // To be called after a test has written its labels and before Generate. The stage judges by the
  // dates in the records, so a label written without this call is not seen as up to date through
  // its record.
  void ReadTargetDates() {
    for (ReviewModelInfo& r : records) r.TargetDRVDate = GetFileLastModifiedDate(target_ + r.BaseName + ".drv");
  }
  sfs::path Host(const std::string& windows) const { return fs::ToHostPath(windows); }
  std::string Label(const ReviewModelInfo& r) const { return target_ + r.BaseName + ".drv"; }

  // Passes control_ and target_ as they are at the moment of the call, so a test may point them
  // elsewhere first.
  void Generate(bool weld = false, bool force = false) {
    GenerateDRVFiles(records, tvw, p_->projectNo, info_, control_, target_, weld, force);
  }

  // The registration rows, fields joined by "|".
  Lines Registration() const {
    return test::SchemaQuery(p_->schema,
                             "SELECT review_no, review_title, review_type, control_file_spec, control_path_name, "
                             "control_node, tag_file_spec, tag_path_name, tag_node FROM pdtable_151 WHERE review_title "
                             "= 'RevGen'");
  }
  // Status lines with the request ids made "<id>".
  Lines Statuses() {
    Lines lines = Take();
    for (std::string& l : lines) {
      const size_t at = l.find("(ID: ");
      if (at != std::string::npos) l = l.substr(0, at) + "(ID: <id>) ...";
    }
    return lines;
  }

  // Borrowed from the shared project fixture, not owned here.
  const sitetool::DemoProject* p_ = nullptr;
  labeltest::LabelSite site_;
  std::string target_, control_;
  sfs::path knobs_;
  ProjFileInfo info_;
  // The Node pointers in the records lead into the tree that this same object inherits, so both
  // live equally long.
  std::vector<ReviewModelInfo> records;
};

// Needs a record with a node, so it must not be given the empty first record that one test
// inserts.
std::string Place(const ReviewModelInfo& r) { return ModelNodePlace(*r.Node); }

// Each model takes another path: the first is skipped, the second is copied from beside its model,
// the third comes from the job, and the fourth comes from the job but late.
TEST_F(LabelBuilderStage, GeneratesCopiesAndAppendsWhatIsMissingOrOutdated) {
  AddRecords(4);
  // The first is up to date, the second's label lies beside its model (the Label-Builder writes none).
  test::WriteFile(Host(Label(records[0])), "up to date");
  // NoLabel keeps the job from writing this label, so the copy in the target folder can only come
  // from the model's own folder.
  test::WriteFile(Host(records[1].ModelFolder + records[1].BaseName + ".drv"), "beside the model");
  Knob(records[1].ModelNo, "NoLabel", "1");
  Knob(records[3].ModelNo, "LateMs", "300");
  Knob(records[3].ModelNo, "AfterMs", "1500");  // the job still runs when the last label has been found
  ReadTargetDates();
  std::string prefix;
  Lines seenRegistration;
  // The handler runs while the stage waits and keeps the first registration seen once a job
  // exists. This shows that the row is there while the job needs it, and not just at the end.
  SetPumpHandler([&] {
    if (seenRegistration.empty() && LabelBuilderJob) seenRegistration = Registration();
  });
  Generate(true);
  // Removed before the results are read, so that no later pumping reaches the captured variable.
  SetPumpHandler({});
  // The prefix is the path of the work folder without a closing backslash. prefix + "RevGen"
  // therefore names a file beside the folder, while prefix + "\\labelbld.log" names one inside it.
  prefix = LabelBuilderWorkPrefix();
  ASSERT_FALSE(prefix.empty());
  const std::string computer = std::getenv("COMPUTERNAME");

  EXPECT_EQ(seenRegistration,
            Lines{"RevGen|RevGen|1|RevGen.dri|" + prefix + "|" + computer + "|RevGen.tag|" + prefix + "|" + computer});
  // The request has 50 bytes: 4 + 17 for the project number padded to 21, 6 + 19 for the review
  // name padded to 25, and 4 at the end. The third of those is 1 here because weld is true, and 0
  // in the tests that pass false. The explicit length 4 is needed, as the string would otherwise
  // end at its first zero byte.
  std::string request = test::ReadFile(Host(prefix + "RevGen"));
  EXPECT_EQ(request, std::string("QLBL") + std::string(17, '\0') + "RevGen" + std::string(19, '\0') +
                         std::string("\x01\x00\x01\x00", 4));
  // Model 0 is up to date and not listed. Model 1 is listed although a label lies beside it,
  // because it is the target folder that lacks one.
  EXPECT_EQ(test::ReadFile(Host(prefix + "RevGen.lst")),
            "4\r\n" + records[1].NetworkAddress + " " + records[1].PathName + " " + records[1].ModelFileSpec + "\r\n" +
                records[2].NetworkAddress + " " + records[2].PathName + " " + records[2].ModelFileSpec + "\r\n" +
                records[3].NetworkAddress + " " + records[3].PathName + " " + records[3].ModelFileSpec +
                "\r\nNON_PDS_FILES: : :\r\n");

  for (const ReviewModelInfo& r : records) EXPECT_EQ(r.Node->BackColor(), kNodeDone) << r.ModelNo << r.Node->Tag();
  EXPECT_EQ(records[0].Node->Tag(), "DRV file: '" + Label(records[0]) + "' is up to date");
  EXPECT_EQ(records[2].Node->Tag(), "DRV file generated successfully");
  EXPECT_EQ(test::ReadFile(Host(Label(records[0]))), "up to date");
  EXPECT_EQ(test::ReadFile(Host(Label(records[1]))), "beside the model");
  EXPECT_TRUE(sfs::exists(Host(records[1].ModelFolder + records[1].BaseName + ".drv")));  // kept beside the model
  // These two labels were written by the job, so their header shows that the weld flag travelled
  // from Generate through the request into the label.
  for (int i : {2, 3}) {
    const std::string label = test::ReadFile(Host(Label(records[i])));
    EXPECT_EQ(label.rfind("QMDRV 1\r\nmodel_no=" + records[i].ModelNo + "\r\ndesign_file=" + records[i].ModelFileSpec +
                              "\r\nweld_graphics=1\r\n",
                          0),
              0u)
        << label;
    EXPECT_FALSE(sfs::exists(Host(prefix + records[i].BaseName + ".drv")));  // deleted under the prefix
  }
  // Holds the blocks of models 2 and 3 alone: the job made no label for model 1, and the label
  // copied from beside that model adds nothing here. The old content of the control file must be
  // gone.
  const std::string fragment = "DesignReview_Control {\r\n\tdgn{ name {" + records[2].ModelFileSpec + "} label {" +
                               records[2].BaseName + ".drv} }\r\n}\r\nDesignReview_Control {\r\n\tdgn{ name {" +
                               records[3].ModelFileSpec + "} label {" + records[3].BaseName + ".drv} }\r\n}\r\n";
  EXPECT_EQ(test::ReadFile(Host(control_)), fragment);

  const std::string job = "Waiting for Label-Builder batch job (ID: <id>) ...";
  const Lines statuses = Statuses();
  const std::string log = prefix + "\\labelbld.log";
  Lines want = {
      "Preparing to start Label-Builder batch job ...",
      "Creating LST file ...",
      "Processing model (generate DRV file): " + Place(records[0]) + " ...",
      "DRV file: '" + Label(records[0]) + "' is up to date",
  };
  for (int i : {1, 2, 3}) {
    want.push_back("Processing model (generate DRV file): " + Place(records[i]) + " ...");
    want.push_back("Generating DRV file ...");
  }
  want.push_back("Starting Label-Builder batch job ...");
  // Also guards the iterators below: with fewer lines, the range from the end of the known head to
  // the two closing log lines would run backwards.
  want.push_back(job);
  // The labels come in the order the passes find them; the last one comes late.
  ASSERT_GT(statuses.size(), want.size() + 2);
  Lines copies(statuses.begin() + static_cast<std::ptrdiff_t>(want.size()), statuses.end() - 2);
  // The middle part is put into the expectation as found, so the comparison checks the fixed head
  // and tail; the loop below then checks the middle without demanding an order between the first
  // labels.
  want.insert(want.end(), copies.begin(), copies.end());
  want.push_back("Analyzing LOG file: '" + log + "' ...");
  want.push_back("LOG file: '" + log + "' analyzed successfully");
  EXPECT_EQ(statuses, want);
  // Three copied labels with three lines each: copying, copied, generated.
  ASSERT_EQ(copies.size(), 9u);
  for (int i : {1, 2, 3}) {
    const std::string found =
        i == 1 ? records[1].ModelFolder + records[1].BaseName + ".drv" : prefix + records[i].BaseName + ".drv";
    const auto at = std::find(copies.begin(), copies.end(),
                              "Copying DRV file: '" + found + "' to: '" + Label(records[i]) + "' ...");
    ASSERT_NE(at, copies.end()) << found;
    EXPECT_EQ(*(at + 1), "DRV file copied successfully");
    EXPECT_EQ(*(at + 2), "Model: " + Place(records[i]) + ": DRV file generated successfully");
  }
  // Index 6 starts the third group of three lines, so the delayed model 3 must fill it.
  EXPECT_EQ(copies[6].find("Copying DRV file: '" + prefix + records[3].BaseName), 0u);  // the late one comes last

  // The clean-up: the registration goes, the work folder goes, the files beside it stay.
  EXPECT_TRUE(sfs::is_directory(Host(prefix)));
  // GenerateDRVFiles leaves registration and work folder in place, and this separate call removes
  // them. With false as the last argument the freshly built control file is kept.
  LabelBuilderCleanUp(p_->projectNo, false);
  EXPECT_TRUE(Registration().empty());
  EXPECT_FALSE(sfs::exists(Host(prefix)));
  for (const char* beside : {"RevGen", "RevGen.lst", "RevGen.dri"}) EXPECT_TRUE(sfs::exists(Host(prefix + beside)));
  EXPECT_EQ(test::ReadFile(Host(control_)), fragment);
}

size_t Count(const Lines& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}
// Returns lines.size() when the line is absent. A chain such as first < second < giveUp < size
// therefore proves that all three lines were found, and in that order.
size_t IndexOf(const Lines& lines, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

// One model fails with a sentence in the log, the other just never gets a label. The log failure
// is final after the first job; the missing label is retried until the restarts are used up.
TEST_F(LabelBuilderStage, LabelsThatNeverComeRestartUpToTheLimitAndEndRed) {
  AddRecords(2);
  Knob(records[0].ModelNo, "Fail", "broken model");
  Knob(records[1].ModelNo, "NoLabel", "1");
  Generate();
  const std::string prefix = LabelBuilderWorkPrefix();
  const Lines statuses = Statuses();
  const std::string failedInLog = "Model: " + Place(records[0]) + ": Generating DRV file failed: Failed: broken model";
  const std::string notFound = "Model: " + Place(records[1]) + ": Generating DRV file failed: DRV file not found";
  // One first start plus two restarts. The limit stays at 2 although a single model is left after
  // the first job; the next test, with one record, has a limit of 1.
  EXPECT_EQ(Count(statuses, "Starting Label-Builder batch job ..."), 3u);
  const size_t first =
      IndexOf(statuses, "Not all DRV files created ... Restarting Label-Builder batch job (Restarts 1 of 2) ...");
  const size_t second =
      IndexOf(statuses, "Not all DRV files created ... Restarting Label-Builder batch job (Restarts 2 of 2) ...");
  const size_t giveUp = IndexOf(statuses, "Max restarts count (2) reached. Giving up. Sorry :-( ...");
  EXPECT_LT(first, second);
  EXPECT_LT(second, giveUp);
  ASSERT_LT(giveUp, statuses.size());
  EXPECT_EQ(Count(statuses, "Max restarts count (2) reached. Giving up. Sorry :-( ..."), 1u);
  // Failed in the first job's log: red before the second job run, never listed again.
  EXPECT_EQ(Count(statuses, failedInLog), 1u);
  // The search starts at the first restart message, so it finds the list made for the second job.
  // The red mark must come before it, since it is what keeps the failed model off that list.
  EXPECT_LT(IndexOf(statuses, failedInLog), IndexOf(statuses, "Creating LST file ...", first));
  EXPECT_EQ(Count(statuses, "Processing model (generate DRV file): " + Place(records[0]) + " ..."), 1u);
  EXPECT_EQ(Count(statuses, "Processing model (generate DRV file): " + Place(records[1]) + " ..."), 3u);
  EXPECT_EQ(statuses.back(), notFound);
  EXPECT_EQ(records[0].Node->BackColor(), kNodeFailed);
  EXPECT_EQ(records[0].Node->Tag(), "Generating DRV file failed: Failed: broken model");
  EXPECT_EQ(records[1].Node->BackColor(), kNodeFailed);
  EXPECT_EQ(records[1].Node->Tag(), "Generating DRV file failed: DRV file not found");
  // The list is rewritten for a restart, so the one left at the end names just the model that was
  // still open.
  EXPECT_EQ(test::ReadFile(Host(prefix + "RevGen.lst")), "4\r\n" + records[1].NetworkAddress + " " +
                                                             records[1].PathName + " " + records[1].ModelFileSpec +
                                                             "\r\nNON_PDS_FILES: : :\r\n");
  EXPECT_FALSE(sfs::exists(Host(control_)));  // no job output: deleted, to be rebuilt by the build
}

// Both jobs hang and are killed, but the two kills report differently: the first announces a
// restart, the second has none left and gives up.
TEST_F(LabelBuilderStage, AJobWithoutProgressIsKilledAndRestartedWhileRestartsAreLeft) {
  AddRecords(1);
  Knob(records[0].ModelNo, "NoLabel", "1");
  Knob(records[0].ModelNo, "HangAge", "10");
  Generate();
  const Lines statuses = Statuses();
  std::vector<size_t> killed;
  for (size_t i = 0; i < statuses.size(); ++i)
    if (statuses[i].find("minutes not responded and was killed") != std::string::npos) killed.push_back(i);
  // The sentence about the kill belongs to the restart message, so it appears once although two
  // jobs were killed.
  ASSERT_EQ(killed.size(), 1u) << ::testing::PrintToString(statuses);
  const std::string& restart = statuses[killed[0]];
  EXPECT_EQ(restart.rfind("Queue: PDlabel_builder; Job: ", 0), 0u) << restart;
  EXPECT_NE(restart.find(" has 5 minutes not responded and was killed ... Restarting Label-Builder batch job "
                         "(Restarts 1 of 1) ..."),
            std::string::npos)
      << restart;
  // The second job is killed with no restart left: the line of the kill's turn, then the line of the
  // finished job.
  const std::string giveUp = "Max restarts count (1) reached. Giving up. Sorry :-( ...";
  const size_t second = IndexOf(statuses, "Waiting for Label-Builder batch job (ID: <id>) ...", killed[0]);
  // Both lines after the second waiting line are read next, so they must exist.
  ASSERT_LT(second + 2, statuses.size());
  EXPECT_EQ(statuses[second + 1], giveUp);
  EXPECT_EQ(statuses[second + 2], giveUp);
  EXPECT_EQ(Count(statuses, "Starting Label-Builder batch job ..."), 2u);
  EXPECT_EQ(statuses.back(), "Model: " + Place(records[0]) + ": Generating DRV file failed: DRV file not found");
  // Checked before TearDown kills what is left, so an empty queue here shows that the stage itself
  // removed its hanging jobs.
  EXPECT_TRUE(RunningRequests().empty());
}

// The work path passes through the job's command line, the registration row and the removal of the
// folder, and has to arrive unchanged in each.
TEST_F(LabelBuilderStage, ATempPathWithBlanksAQuoteAndAPercentSignIsUsedExactly) {
  const sfs::path parent = test::MakeScratchDir("odd");
  // Set before Generate, because the work prefix is built on the temp folder, as the check on
  // gSysTempDir below confirms.
  UseTemp(parent / "te mp o'q 5%");
  // What an unquoted "rmdir /S /Q" of the work folder would have taken.
  test::WriteFile(parent / "te" / "keep.txt", "kept");
  control_ = fs::ToWindowsPath(test::MakeScratchDir("config")) + "\\dri o'q 5%.dri";
  test::WriteFile(Host(control_), "OLD\r\n");
  AddRecords(1);
  Knob(records[0].ModelNo, "AfterMs", "1500");  // found while the job runs: one job, one output
  Lines seenRegistration;
  SetPumpHandler([&] {
    if (seenRegistration.empty() && LabelBuilderJob) seenRegistration = Registration();
  });
  Generate();
  SetPumpHandler({});
  const std::string prefix = LabelBuilderWorkPrefix();
  ASSERT_EQ(prefix.rfind(gSysTempDir, 0), 0u);
  ASSERT_EQ(seenRegistration.size(), 1u);
  // Cut before the tag columns; the part compared holds the path with its quote and percent sign
  // exactly as it went in.
  EXPECT_EQ(seenRegistration[0].substr(0, seenRegistration[0].find("|RevGen.tag")),
            "RevGen|RevGen|1|RevGen.dri|" + prefix + "|" + std::getenv("COMPUTERNAME"));
  EXPECT_EQ(records[0].Node->BackColor(), kNodeDone) << records[0].Node->Tag();
  EXPECT_EQ(test::ReadFile(Host(control_)), "DesignReview_Control {\r\n\tdgn{ name {" + records[0].ModelFileSpec +
                                                "} label {" + records[0].BaseName + ".drv} }\r\n}\r\n");
  LabelBuilderCleanUp(p_->projectNo, false);
  EXPECT_FALSE(sfs::exists(Host(prefix)));
  EXPECT_TRUE(sfs::exists(Host(prefix + "RevGen")));
  EXPECT_EQ(test::ReadFile(parent / "te" / "keep.txt"), "kept");
  // The clean-up must stop at the work folder and leave the temp folder around it.
  EXPECT_TRUE(sfs::is_directory(parent / "te mp o'q 5%"));
}

TEST_F(LabelBuilderStage, AFailedJobStartLeavesThePreviousControlFile) {
  AddRecords(1);
  // A queue that refuses the job: PDlabel_builder is not defined.
  const sfs::path queues = test::SiteDir() / "queue" / "queues.ini";
  std::string defs = test::ReadFile(queues);
  const size_t at = defs.find("[PDlabel_builder]");
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of "[PDlabel_builder]" with its brackets, so exactly the section header is
  // exchanged and its settings stay under the other name.
  defs.replace(at, 17, "[PDother_queue]");
  test::WriteFile(queues, defs);
  const Error e = test::Failure([&] { Generate(); });
  EXPECT_EQ(e.Source().rfind("GenerateDRVFiles: ", 0), 0u) << e.Source();
  EXPECT_NE(e.Description().find("PDlabel_builder"), std::string::npos) << e.Description();
  const std::string prefix = LabelBuilderWorkPrefix();
  EXPECT_FALSE(sfs::exists(Host(control_)));  // deleted by the stage, as the build goes on without it
  // True brings back the control file that the stage had deleted: absent before this call, "OLD"
  // after it. Registration and work folder go in the same call, although no job ever ran.
  LabelBuilderCleanUp(p_->projectNo, true);
  EXPECT_EQ(test::ReadFile(Host(control_)), "OLD\r\n");
  EXPECT_TRUE(Registration().empty());
  EXPECT_FALSE(sfs::exists(Host(prefix)));
}

TEST_F(LabelBuilderStage, AReadOnlyControlFileIsReplacedByTheBuildsOwn) {
  AddRecords(1);
  // Readable for all, writable for nobody, so opening the old file for writing is refused to an
  // ordinary user and the file has to be replaced as a whole.
  sfs::permissions(Host(control_), sfs::perms::owner_read | sfs::perms::group_read | sfs::perms::others_read);
  Generate();
  EXPECT_EQ(records[0].Node->BackColor(), kNodeDone) << records[0].Node->Tag();
  EXPECT_EQ(test::ReadFile(Host(Label(records[0]))).rfind("QMDRV 1\r\n", 0), 0u);
  EXPECT_EQ(test::ReadFile(Host(control_)), "DesignReview_Control {\r\n\tdgn{ name {" + records[0].ModelFileSpec +
                                                "} label {" + records[0].BaseName + ".drv} }\r\n}\r\n");
}

TEST_F(LabelBuilderStage, NothingToGenerateSubmitsNoJob) {
  AddRecords(2);
  for (const ReviewModelInfo& r : records) test::WriteFile(Host(Label(r)), "current");
  ReadTargetDates();
  // Stands before the real records and has no model, so the stage must pass over it; the colour
  // check below starts at index 1 for the same reason.
  records.insert(records.begin(), ReviewModelInfo{});  // the build's first, empty record
  Generate();
  EXPECT_FALSE(LabelBuilderJob);
  const std::string prefix = LabelBuilderWorkPrefix();
  const Lines statuses = Statuses();
  EXPECT_EQ(statuses.back(), "No models to generate DRV files found");
  EXPECT_EQ(Count(statuses, "Starting Label-Builder batch job ..."), 0u);
  for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].Node->BackColor(), kNodeDone);
  // List and request are written even when there is nothing to do, the list with just its first
  // and closing lines. The old control file is deleted as well.
  EXPECT_EQ(test::ReadFile(Host(prefix + "RevGen.lst")), "4\r\nNON_PDS_FILES: : :\r\n");
  EXPECT_EQ(test::ReadFile(Host(prefix + "RevGen")), std::string("QLBL") + std::string(17, '\0') + "RevGen" +
                                                         std::string(19, '\0') + std::string("\x01\x00\x00\x00", 4));
  EXPECT_FALSE(sfs::exists(Host(control_)));
  LabelBuilderCleanUp(p_->projectNo, false);

  // No record at all: the same.
  records.clear();
  Take();
  Generate();
  EXPECT_EQ(Statuses().back(), "No models to generate DRV files found");
  EXPECT_FALSE(LabelBuilderJob);
}

// Both checks have to come before the first side effect: the control file, the entries in the temp
// folder, the registration and the status lines are all compared with the state before the calls.
TEST_F(LabelBuilderStage, BadProjectNumbersAndControlPathsAreRefusedBeforeAnythingIsWritten) {
  AddRecords(1);
  const auto before = std::distance(sfs::directory_iterator(Host(gSysTempDir)), sfs::directory_iterator());
  // One character more than the 21 bytes that the request file has for the project number.
  const std::string longNo(22, 'P');
  Error e = test::Failure([&] { GenerateDRVFiles(records, tvw, longNo, info_, control_, target_, false, false); });
  EXPECT_EQ(e.Description(), "Project number '%0%' is longer than 21 characters|||" + longNo);
  EXPECT_EQ(e.Source(), "GenerateDRVFiles");
  // The path is only passed on and no such file is created, so the refusal depends on its text
  // alone.
  const std::string quoted = fs::ToWindowsPath(test::MakeScratchDir("cfg")) + "\\a\"b.dri";
  e = test::Failure([&] { GenerateDRVFiles(records, tvw, p_->projectNo, info_, quoted, target_, false, false); });
  EXPECT_EQ(e.Description(), "Control file '%0%' holds a double quote or a line break|||" + quoted);
  EXPECT_EQ(test::ReadFile(Host(control_)), "OLD\r\n");
  EXPECT_EQ(std::distance(sfs::directory_iterator(Host(gSysTempDir)), sfs::directory_iterator()), before);
  EXPECT_TRUE(Registration().empty());
  EXPECT_TRUE(Take().empty());
  // 21 characters fit.
  EXPECT_EQ(std::string(21, 'P').size(), kLabelProjectNoBytes);
}

TEST_F(LabelBuilderStage, WithForceNoModelCountsAsUpToDate) {
  AddRecords(1);
  test::WriteFile(Host(Label(records[0])), "current");
  ReadTargetDates();
  // Makes the forced run visible: the node can only get this sentence if the job really worked on
  // a model whose label was current. The failure also shows that the existing label is not
  // touched.
  Knob(records[0].ModelNo, "Fail", "not needed");
  Generate(false, true);
  const Lines statuses = Statuses();
  EXPECT_EQ(Count(statuses, "DRV file: '" + Label(records[0]) + "' is up to date"), 0u);
  EXPECT_EQ(Count(statuses, "Generating DRV file ..."), 1u);
  EXPECT_EQ(records[0].Node->Tag(), "Generating DRV file failed: Failed: not needed");
  EXPECT_EQ(test::ReadFile(Host(Label(records[0]))), "current");
}

TEST_F(LabelBuilderStage, AModelThatIsNoDesignFileFailsWithTheSentenceInTheLog) {
  AddRecords(1);
  const sfs::path design = Host(records[0].SourcePath);
  const std::string bytes = test::ReadFile(design);
  // Exchanges the first line and keeps everything from its line end on, so the design file differs
  // in its header alone.
  test::WriteFile(design, "GARBAGE 9" + bytes.substr(bytes.find('\n')));
  Generate();
  EXPECT_EQ(records[0].Node->BackColor(), kNodeFailed);
  // The path is in host form because the sentence is taken over from the job's log word for word,
  // with the status "Failed" in front.
  EXPECT_EQ(records[0].Node->Tag(), "Generating DRV file failed: Failed: '" + design.string() +
                                        "' is no design file: no design file (first line is not \"QMDGN 1\")");
}

TEST_F(LabelBuilderStage, EachLabelAndTheFragmentAppearWholeUnderTheirNames) {
  // The stage takes a label as soon as its name exists unlocked: the name must come with the whole
  // file, never be made first and filled later.
  AddRecords(2);
  const sfs::path dir = test::MakeScratchDir("labels");
  const std::string prefix = fs::ToWindowsPath(dir) + "\\";
  // Clears a row left under this title, so that the insert below gives exactly one registration.
  // This test does the stage's part by hand: registration, request and list.
  test::SchemaQuery(p_->schema, "DELETE FROM pdtable_151 WHERE review_title = 'RevGen'");
  test::SchemaQuery(p_->schema,
                    "INSERT INTO pdtable_151 (review_no, review_title, review_type, control_file_spec, "
                    "control_path_name) VALUES ('RevGen', 'RevGen', 1, 'RevGen.dri', '" + prefix + "')");
  test::WriteFile(dir / "RevGen", std::string("QLBL") + std::string(17, '\0') + "RevGen" + std::string(19, '\0') +
                                      std::string("\x01\x00\x00\x00", 4));
  ModelListFile list;
  for (const ReviewModelInfo& r : records) list.Add(r.NetworkAddress, r.PathName, r.ModelFileSpec);
  list.Write(prefix + "RevGen.lst");

  // Nonblocking, so that the read loop below ends with an error return once the queued events are
  // used up instead of waiting for more.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added after request and list are in place, so those two do not show up among the arrivals.
  // IN_CREATE reports a name made by opening a new file, IN_MOVED_TO one that appears by renaming.
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  // The events queue up in the kernel while the program runs and are read after it has ended.
  const auto [rc, log] = test::RunPdsServer("pdbldtag", "labelbld.log", "WS01", p_->projectNo, prefix + "RevGen");
  std::map<std::string, std::string> arrivals;  // name -> "created" / "moved", in order
  // The events are read in place through a pointer to inotify_event, so the buffer needs that
  // type's alignment.
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + n;) {
      // Events vary in length: a fixed header, then len bytes of padded name. The step to the next
      // one must add both.
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      // Appends instead of overwriting, so a file that is first created and later replaced gives
      // "created;moved;" and fails the comparison with "moved;".
      if (e->len) arrivals[e->name] += (e->mask & IN_CREATE) ? "created;" : "moved;";
      at += sizeof(inotify_event) + e->len;
    }
  ::close(watch);
  ASSERT_EQ(rc, 0) << log;
  for (const ReviewModelInfo& r : records) {
    EXPECT_EQ(arrivals[r.BaseName + ".drv"], "moved;") << r.BaseName;
    EXPECT_EQ(test::ReadFile(dir / (r.BaseName + ".drv")).rfind("QMDRV 1\r\n", 0), 0u);
  }
  EXPECT_EQ(arrivals["RevGen.dri"], "moved;");
}

// Runs the Label-Builder directly with three request files and checks that each ends in its own
// message.
TEST_F(LabelBuilderStage, TheLabelBuilderRefusesRequestsItCannotServe) {
  const sfs::path dir = test::MakeScratchDir("requests");
  auto run = [&](const std::string& bytes) {
    test::WriteFile(dir / "RevGen", bytes);
    // Its job line names the computer before the request.
    return test::RunPdsServer("pdbldtag", "labelbld.log", "WS01", p_->projectNo, fs::ToWindowsPath(dir / "RevGen"));
  };
  // Five bytes against the fixed 50 = 21 + 25 + 4.
  auto [rc, log] = run("short");
  EXPECT_EQ(rc, 1);
  EXPECT_NE(log.find("ERROR: The request file holds 5 bytes, not 50\n"), std::string::npos) << log;
  // Well formed this time, so the run gets as far as the registration, which this test never
  // makes.
  std::string request = std::string("QLBL") + std::string(17, '\0') + "RevGen" + std::string(19, '\0') +
                        std::string("\x01\x00\x00\x00", 4);
  std::tie(rc, log) = run(request);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(log.find("ERROR: The review 'RevGen' is not registered in pdtable_151\n"), std::string::npos) << log;
  // Turns "QLBL" into "XLBL" and leaves the length at 50, so the project comparison is what
  // answers.
  request[0] = 'X';
  std::tie(rc, log) = run(request);
  EXPECT_NE(log.find("ERROR: The request is for project 'XLBL', not for 'QLBL'\n"), std::string::npos) << log;
  // A refused request must not name a model: the stage's log check looks for this label, and a
  // line with it could mark a node.
  EXPECT_EQ(log.find("Model Number:"), std::string::npos);
}

}  // namespace
}  // namespace qm
