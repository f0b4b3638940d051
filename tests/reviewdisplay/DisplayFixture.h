#pragma once
// A working database with the rows a clash display reads, design files and a session control file
// of their own, the palettes in the program folder, and the review viewer program started as this
// test's child with the session open (or not started, for the tests of the session checks).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/INIFileModule.h"
#include "platform/automation/Review.h"
#include "platform/process/Process.h"
#include "standins/review/engine/Engine.h"
#include "tests/clashstore/WorkingTables.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"
#include "viewer/SPRDisplay.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace qm::test {

// The fields of a journal line after its time.
using JournalLine = std::vector<std::string>;

inline std::vector<JournalLine> ViewerJournal(int32_t pid) {
  std::vector<JournalLine> out;
  for (auto& [p, lines] : review::ReadJournals()) {
    if (p != pid) continue;
    for (const std::string& l : lines) {
      JournalLine fields;
      size_t start = 0;
      for (size_t tab; (tab = l.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(l.substr(start, tab - start));
      fields.push_back(l.substr(start));
      fields.erase(fields.begin());  // the time
      out.push_back(fields);
    }
  }
  return out;
}

// The viewer state as a clash display leaves it.
inline void ResetViewerState() {
  gReviewApi.reset();
  gReviewPID = 0;
  gSPRClashBox = gMSTNClashBox = ClashBox{};
  gClashBoxDiagonal = 0;
  gScaleFactor = 0;
  gCompAFound = gCompBFound = false;
  gCompAQuery.clear(), gCompBQuery.clear();
}

// The viewer started for a session, ended again at the end of the test.
class ViewerOfTest {
 public:
  ~ViewerOfTest() { End(); }

  // Starts the viewer with the session open; gReviewApi and gReviewPID name it afterwards.
  void Start(const std::string& session, const std::string& knobs = "") {
    automation::RegisterReviewClasses();
    sitetool::InstallReview(SiteDir(), BinDir());
    if (!knobs.empty()) {
      auto file = MakeScratchDir("knobs") / "spr.knobs";
      WriteFile(file, knobs);
      env_ = std::make_unique<ScopedEnv>(review::kBehaviourEnv, file.string());
    }
    gReviewApi = automation::CreateObject(automation::kDrApiProgId);
    ASSERT_EQ(automation::ApiOf(gReviewApi).SessionAttach(session), 0);
    int32_t status = 0;
    automation::ApiOf(gReviewApi).ProcessId(gReviewPID, status);
    ASSERT_EQ(status, 0);
    pid_ = gReviewPID;
  }

  void End() {
    if (pid_ > 0) {
      process::Kill(pid_, 0);
      if (process::Wait(pid_) < 0) ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    env_.reset();
  }

  int32_t Pid() const { return pid_; }
  std::vector<JournalLine> Journal() const { return ViewerJournal(pid_); }
  // The calls of a member, each as its arguments and status.
  std::vector<JournalLine> Calls(const std::string& member) const {
    std::vector<JournalLine> out;
    for (JournalLine& l : Journal())
      if (!l.empty() && l[0] == member) out.emplace_back(l.begin() + 1, l.end());
    return out;
  }

  // Review calls for setting up a session as a user would have it.
  static int32_t CreateSet(const std::string& name, int32_t id, const std::vector<std::string>& statements) {
    automation::DrStringArray a;
    a.statements = statements;
    int32_t reserved = 0, status = 0;
    automation::ApiOf(gReviewApi).CreateDisplaySet(name, id, 0, a, "mine", reserved, status);
    return status;
  }
  static automation::DrDisplaySetDbl Settings(const std::string& name, int32_t id) {
    automation::DrDisplaySetDbl s;
    int32_t status = 0;
    automation::ApiOf(gReviewApi).DisplaySetSettingsRead(name, id, s, status);
    EXPECT_EQ(status, 0) << name;
    return s;
  }
  static void SetSettings(const std::string& name, int32_t id, automation::DrDisplaySetDbl s) {
    int32_t reserved = 0, status = 0;
    automation::ApiOf(gReviewApi).DisplaySetSettingsWrite(name, id, s, reserved, status);
    EXPECT_EQ(status, 0) << name;
  }
  static automation::DrViewDbl MainView() {
    automation::DrViewDbl v;
    int32_t status = 0;
    automation::ApiOf(gReviewApi).ViewDblRead(0, v, status);
    EXPECT_EQ(status, 0);
    return v;
  }
  static void SetMainView(automation::DrViewDbl v) {
    int32_t status = 0;
    automation::ApiOf(gReviewApi).ViewDblWrite(0, v, status);
    EXPECT_EQ(status, 0);
  }

 private:
  int32_t pid_ = 0;
  std::unique_ptr<ScopedEnv> env_;
};

// Two models in 1 m = 1000 mm = 10000 units of resolution: "pipe.dgn" (PIP01) and "equip.dgn" (EQP01).
class DisplayTest : public WorkingTablesTest {
 protected:
  void SetUp() override {
    WorkingTablesTest::SetUp();
    Sql("CREATE TABLE linkages (unique_clash_id INT, linkage_a VARCHAR(80), linkage_b VARCHAR(80))");
    sfs::create_directories(root_ / "prog" / "Palettes");
    for (const char* p : {"clash.pal", "other.pal"})
      sfs::copy_file(BinDir() / "Palettes" / p, root_ / "prog" / "Palettes" / p);
    SetUserIniFile(Win(root_ / "user.ini"));
    models_ = root_ / "models";
    sfs::create_directories(models_);
    Model("pipe.dgn", "PIP01",
          {"E 1 3 10000 10000 10000 20000 20000 20000 1 2 3 4", "E 1 3 15000 5000 10000 25000 15000 12000 1 2 3 4",
           "E 1 3 0 0 0 1000 1000 1000 9 9 9 9", "E 1 3 0 0 0 1000 1000 1000"});
    Model("equip.dgn", "EQP01",
          {"E 2 4 18000 18000 18000 30000 30000 30000 5 6 7 8", "E 2 4 0 0 0 1000 1000 1000 -29696 7 7 7",
           "E 2 4 0 0 0 2000 2000 2000 -32768 7 7 7", "E 2 4 0 0 0 1000 1000 1000 1 2 3 4"});
    Sql("INSERT INTO pdtable_113 (discipline_indx_no, model_no, model_type, model_file_spec, network_address, "
        "path_name) VALUES (1, 'PIP01', 0, 'pipe.dgn', 'PDSSRV', 'D:\\models\\')");
    Sql("INSERT INTO pdtable_113 (discipline_indx_no, model_no, model_type, model_file_spec, network_address, "
        "path_name) VALUES (2, 'EQP01', 0, 'equip.dgn', 'PDSSRV', 'D:\\models\\')");
    Sql("INSERT INTO linkages VALUES (1, '1 2 3 4', '5 6 7 8')");
    session_ = Session({"pipe.dgn", "equip.dgn"});
  }
  void TearDown() override {
    viewer_.End();
    ResetViewerState();
    WorkingTablesTest::TearDown();
  }

  void Model(const std::string& file, const std::string& modelNo, const std::vector<std::string>& elements) {
    std::string text =
        "QMDGN 1\r\nmodel_no=" + modelNo + "\r\nmaster=m\r\nsub=mm\r\nsubpermast=1000\r\nuorpersub=10\r\n";
    for (const std::string& e : elements) text += e + "\r\n";
    WriteFile(models_ / file, text);
  }
  // A control file of these models beside them.
  std::string Session(const std::vector<std::string>& files, const std::string& name = "clash.dri") {
    std::string text = "DesignReview_Control {\r\n";
    for (const std::string& f : files) text += "\tdgn{ name {" + f + "} }\r\n";
    WriteFile(models_ / name, text + "}\r\n");
    return Win(models_ / name);
  }
  void Option(const char* key, const std::string& value) {
    ASSERT_NE(WriteIniValue(Win(root_ / "user.ini"), "OptionsDEMO", key, value), 0);
  }
  std::string ClashPalette() const { return Win(root_ / "prog" / "Palettes" / "clash.pal"); }
  std::string OtherPalette() const { return Win(root_ / "prog" / "Palettes" / "other.pal"); }
  void Show(int32_t clashId, const std::string& a = "PIP01", const std::string& b = "EQP01", int16_t scale = 2) {
    SPRShowClash(clashId, a, b, scale, session_, ClashPalette(), OtherPalette());
  }
  // The statements each set of that name was created with by the display.
  std::vector<std::string> Created(const std::string& name) const {
    std::vector<std::string> out;
    for (const JournalLine& c : viewer_.Calls("CreateDisplaySet"))
      if (c[0] == name && c[4] == kDisplaySetDescription && c.back() == "0") out.push_back(c[3]);
    return out;
  }

  sfs::path models_;
  std::string session_;
  ViewerOfTest viewer_;
};

}  // namespace qm::test
