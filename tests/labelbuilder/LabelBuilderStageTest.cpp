// The Label-Builder stage against the queue and the Label-Builder stand-ins on a demo project.
#include <gtest/gtest.h>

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
  void SetUp() override {
    p_ = &test::DemoProjectFixture(Options());
    sitetool::InstallQueue(test::SiteDir(), test::BinDir());
    sitetool::InstallPdsBatch(test::SiteDir(), test::BinDir());
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (test::BinDir().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    process::FillWindowsEnvironment();
    gIsFileExistsATimeoutMs = 5000;
    gWaitForJobSleepMs = 20;
    gLabelBuilderPollPauseMs = 20;
    savedSys_ = gSysTempDir;
    savedRun_ = gTempDir;
    UseTemp(test::MakeScratchDir("systemp"));
    target_ = fs::ToWindowsPath(test::MakeScratchDir("target")) + "\\";
    control_ = fs::ToWindowsPath(test::MakeScratchDir("config")) + "\\QLBL.dri";
    test::WriteFile(fs::ToHostPath(control_), "OLD\r\n");
    knobs_ = test::SiteDir() / "pds" / "pdsservers.ini";
    sfs::create_directories(knobs_.parent_path());
    test::WriteFile(knobs_, "[pdbldtag]\n");
    info_.ProjAddr = p_->server;
    info_.ProjFile = p_->projFileFolder;
  }
  void TearDown() override {
    SetPumpHandler({});
    LabelBuilderCleanUp(p_->projectNo, false);
    for (const std::string& id : RunningRequests()) Run("qdel", {"-k", id});
    ReleaseCRIS();
    gSysTempDir = savedSys_;
    gTempDir = savedRun_;
  }

  void UseTemp(const sfs::path& temp) {
    sfs::create_directories(temp);
    gSysTempDir = fs::ToWindowsPath(temp) + "\\";
    gTempDir = gSysTempDir;
  }

  static std::vector<std::string> RunningRequests() {
    std::vector<std::string> ids;
    for (const auto& e : sfs::directory_iterator(test::SiteDir() / "queue" / "requests"))
      if (e.path().extension() == ".req") {
        for (const std::string& line : Split(test::ReadFile(e.path())))
          if (line.rfind("id=", 0) == 0) ids.push_back(line.substr(3));
      }
    return ids;
  }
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
  static void Run(const std::string& program, const std::vector<std::string>& args) {
    std::string line = (test::BinDir() / program).string();
    for (const auto& a : args) line += " '" + a + "'";
    (void)std::system((line + " >/dev/null 2>&1").c_str());
  }

  void Knob(const std::string& model, const std::string& knob, const std::string& value) {
    std::string text = test::ReadFile(knobs_);
    text += model + "." + knob + "=" + value + "\n";
    test::WriteFile(knobs_, text);
  }

  // One record per model of the demo project (first `count`), each with its node under its
  // discipline and area, in the state the build's start gives them.
  void AddRecords(size_t count) {
    const Lines rows = test::SchemaQuery(p_->schema,
                                         "SELECT m.model_no, m.discipline_indx_no, m.area_index_no, m.partition_no, "
                                         "m.network_address, m.path_name, m.model_file_spec, d.discipline_name, "
                                         "a.area_name FROM pdtable_113 m JOIN pdtable_111 d ON d.discipline_indx_no = "
                                         "m.discipline_indx_no JOIN pdtable_112 a ON a.area_index_no = m.area_index_no "
                                         "ORDER BY m.model_index_no");
    for (size_t i = 0; i < rows.size() && records.size() < count; ++i) {
      std::vector<std::string> f;
      size_t b = 0;
      for (size_t e; (e = rows[i].find('|', b)) != std::string::npos; b = e + 1) f.push_back(rows[i].substr(b, e - b));
      f.push_back(rows[i].substr(b));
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
      r.BaseName = f[6].substr(0, f[6].size() - 4);
      r.Extension = f[6].substr(f[6].size() - 3);
      r.SourcePath = r.ModelFolder + r.ModelFileSpec;
      r.SourceDate = GetFileLastModifiedDate(r.SourcePath);
      records.push_back(r);
    }
    ASSERT_EQ(records.size(), count);
  }
  void ReadTargetDates() {
    for (ReviewModelInfo& r : records) r.TargetDRVDate = GetFileLastModifiedDate(target_ + r.BaseName + ".drv");
  }
  sfs::path Host(const std::string& windows) const { return fs::ToHostPath(windows); }
  std::string Label(const ReviewModelInfo& r) const { return target_ + r.BaseName + ".drv"; }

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

  const sitetool::DemoProject* p_ = nullptr;
  std::string savedSys_, savedRun_, target_, control_;
  sfs::path knobs_;
  ProjFileInfo info_;
  std::vector<ReviewModelInfo> records;
};

std::string Place(const ReviewModelInfo& r) { return ModelNodePlace(*r.Node); }

TEST_F(LabelBuilderStage, GeneratesCopiesAndAppendsWhatIsMissingOrOutdated) {
  AddRecords(4);
  // The first is up to date, the second's label lies beside its model (the Label-Builder writes none).
  test::WriteFile(Host(Label(records[0])), "up to date");
  test::WriteFile(Host(records[1].ModelFolder + records[1].BaseName + ".drv"), "beside the model");
  Knob(records[1].ModelNo, "NoLabel", "1");
  Knob(records[3].ModelNo, "LateMs", "300");
  Knob(records[3].ModelNo, "AfterMs", "1500");  // the job still runs when the last label has been found
  ReadTargetDates();
  std::string prefix;
  Lines seenRegistration;
  SetPumpHandler([&] {
    if (seenRegistration.empty() && LabelBuilderJob) seenRegistration = Registration();
  });
  Generate(true);
  SetPumpHandler({});
  prefix = LabelBuilderWorkPrefix();
  ASSERT_FALSE(prefix.empty());
  const std::string computer = std::getenv("COMPUTERNAME");

  EXPECT_EQ(seenRegistration,
            Lines{"RevGen|RevGen|1|RevGen.dri|" + prefix + "|" + computer + "|RevGen.tag|" + prefix + "|" + computer});
  std::string request = test::ReadFile(Host(prefix + "RevGen"));
  EXPECT_EQ(request, std::string("QLBL") + std::string(17, '\0') + "RevGen" + std::string(19, '\0') +
                         std::string("\x01\x00\x01\x00", 4));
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
  for (int i : {2, 3}) {
    const std::string label = test::ReadFile(Host(Label(records[i])));
    EXPECT_EQ(label.rfind("QMDRV 1\r\nmodel_no=" + records[i].ModelNo + "\r\ndesign_file=" + records[i].ModelFileSpec +
                              "\r\nweld_graphics=1\r\n",
                          0),
              0u)
        << label;
    EXPECT_FALSE(sfs::exists(Host(prefix + records[i].BaseName + ".drv")));  // deleted under the prefix
  }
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
  want.push_back(job);
  // The labels come in the order the passes find them; the last one comes late.
  ASSERT_GT(statuses.size(), want.size() + 2);
  Lines copies(statuses.begin() + static_cast<std::ptrdiff_t>(want.size()), statuses.end() - 2);
  want.insert(want.end(), copies.begin(), copies.end());
  want.push_back("Analyzing LOG file: '" + log + "' ...");
  want.push_back("LOG file: '" + log + "' analyzed successfully");
  EXPECT_EQ(statuses, want);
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
  EXPECT_EQ(copies[6].find("Copying DRV file: '" + prefix + records[3].BaseName), 0u);  // the late one comes last

  // The clean-up: the registration goes, the work folder goes, the files beside it stay.
  EXPECT_TRUE(sfs::is_directory(Host(prefix)));
  LabelBuilderCleanUp(p_->projectNo, false);
  EXPECT_TRUE(Registration().empty());
  EXPECT_FALSE(sfs::exists(Host(prefix)));
  for (const char* beside : {"RevGen", "RevGen.lst", "RevGen.dri"}) EXPECT_TRUE(sfs::exists(Host(prefix + beside)));
  EXPECT_EQ(test::ReadFile(Host(control_)), fragment);
}

}  // namespace
}  // namespace qm
