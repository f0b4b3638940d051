#pragma once
// A demo project loaded into its working database with the main grid's recordset open, a review
// working directory of the test's own, and readers of the session files and status lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/UncPaths.h"
#include "review/ReviewSession.h"
#include "tests/clashstore/OpenDemo.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"

namespace qm::test {

// A model of the working pdtable_113 with its discipline's name.
struct SessionModel {
  std::string discipline, number, fileName;
  int disciplineIndex = 0;
  std::string type;    // "NULL" for Null
  std::string source;  // the project's file, a Windows path
};

class ReviewSessionFixture : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sitetool::DemoOptions o;
    o.clashes = 16;
    o.areas = 2;
    o.models = 2;
    demo_ = &DemoProjectFixture(o);
    OpenDemoProject(*demo_, Win(root_ / "jdoe.ini"));
    ResetReviewSessionRunState();
    work_ = MakeScratchDir("sprwork");
    SetWorkingDirectoryOption(Win(work_));
  }
  void TearDown() override {
    ::chmod(work_.c_str(), 0755);
    if (WorkingMDBConn()) WorkingMDBConn()->SetWillExecute({});
    ResetReviewSessionRunState();
    CloseDemoProject();
    StoreTest::TearDown();
  }

  static void SetWorkingDirectoryOption(const std::string& folder) {
    ASSERT_NE(WriteIniValue(GetUserIniFile(), "Options" + GetCurrentProjectNo(), "SPRWorkingDirectory", folder), 0);
  }
  static void Filter(const std::string& criteria) { ClashRecordset()->SetFilter(criteria); }

  // The routine, with the status lines it wrote kept in `statuses_`.
  std::string Build() {
    const size_t before = LogSize();
    std::string dri = DesignReviewSessionAutoCreate();
    statuses_ = StatusesSince(before);
    return dri;
  }
  Error BuildFails() {
    const size_t before = LogSize();
    Error e = Failure([] { DesignReviewSessionAutoCreate(); });
    statuses_ = StatusesSince(before);
    return e;
  }
  static size_t LogSize() { return RunLogLines(fs::ToHostPath(GetLOGFilePath())).size(); }
  static std::vector<std::string> StatusesSince(size_t before) {
    const auto all = RunLogLines(fs::ToHostPath(GetLOGFilePath()));
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
  bool StatusesHold(const std::string& text) const {
    for (const auto& s : statuses_)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  // Every model of the working database, by model number; of a structural model's rows the one the
  // session takes (type not 1 nor Null) when it has one.
  static std::map<std::string, SessionModel> Models() {
    std::map<std::string, SessionModel> out;
    auto rs = WorkingMDBConn()->Execute(
        "SELECT pdtable_111.discipline_name, pdtable_113.model_no, pdtable_113.model_file_spec, "
        "pdtable_113.discipline_indx_no, pdtable_113.model_type, pdtable_113.network_address, pdtable_113.path_name "
        "FROM pdtable_113 INNER JOIN pdtable_111 ON pdtable_113.discipline_indx_no = pdtable_111.discipline_indx_no");
    for (; !rs->Eof(); rs->MoveNext()) {
      SessionModel m;
      m.discipline = rs->Value(size_t{0}).ToText();
      m.number = rs->Value(size_t{1}).ToText();
      m.fileName = rs->Value(size_t{2}).ToText();
      m.disciplineIndex = static_cast<int>(rs->Value(size_t{3}).ToDouble());
      m.type = rs->Value(size_t{4}).IsNull() ? "NULL" : rs->Value(size_t{4}).ToText();
      m.source = LocalPath2UNC(rs->Value(size_t{5}).ToText(), rs->Value(size_t{6}).ToText(), false) + m.fileName;
      auto [it, fresh] = out.try_emplace(m.number, m);
      if (!fresh && (it->second.type == "1" || it->second.type == "NULL")) it->second = m;
    }
    return out;
  }
  // The first model of a discipline index with a model type ("" any).
  static SessionModel ModelOf(int discipline, const std::string& type = "") {
    for (const auto& [number, m] : Models())
      if (m.disciplineIndex == discipline && (type.empty() || m.type == type)) return m;
    ADD_FAILURE() << "no model of discipline " << discipline << " and type " << type;
    return {};
  }
  // A structural model left with rows of model type 1 only (each has a row of another type as well).
  static SessionModel StructuralOfTypeOne() {
    SessionModel m = ModelOf(3);
    Exec(WorkingMDBConn(), "UPDATE pdtable_113 SET model_type = 1 WHERE model_no = " + SQLString(m.number));
    m.type = "1";
    return m;
  }
  // Makes the clash's side a and side b these models.
  static void SetClashModels(const std::string& clashId, const SessionModel& a, const SessionModel& b) {
    Exec(WorkingMDBConn(), "UPDATE clashes SET discipline_a = " + SQLString(a.discipline) +
                               ", model_a = " + SQLString(a.number) + ", discipline_b = " + SQLString(b.discipline) +
                               ", model_b = " + SQLString(b.number) + " WHERE clash_id = " + clashId);
  }
  // The first clash between these models, alone in the grid's filter.
  static void FilterOneClash(const SessionModel& a, const SessionModel& b) {
    const std::string id = ClashIds().front();
    SetClashModels(id, a, b);
    Filter("clash_id = " + id);
  }
  // The first two clashes, each of one model with itself, the first alone in the filter; their ids.
  static std::vector<std::string> TwoOneModelClashes(const SessionModel& first, const SessionModel& second) {
    const std::vector<std::string> ids = ClashIds();
    SetClashModels(ids[0], first, first);
    SetClashModels(ids[1], second, second);
    Filter("clash_id = " + ids[0]);
    return ids;
  }
  // Clash 1 between a model of discipline 1 and one of discipline 2, clash 2 of a discipline-3 model
  // of type 0 with itself; clash 1 alone in the filter. Their ids.
  static std::vector<std::string> ClashesOfThreeModels() {
    const std::vector<std::string> ids = ClashIds();
    const SessionModel s0 = ModelOf(3, "0");
    SetClashModels(ids[0], ModelOf(1), ModelOf(2));
    SetClashModels(ids[1], s0, s0);
    Filter("clash_id = " + ids[0]);
    return ids;
  }
  // The session's files as the viewer must list them: the control file, then the listed copies.
  std::vector<std::string> SessionFiles(const std::string& dri) const {
    std::vector<std::string> files = {dri};
    for (const std::string& fileName : Listed(dri)) files.push_back(InWork(work_, fileName));
    return files;
  }
  // A filter that passes these clashes.
  static std::string AnyOf(const std::vector<std::string>& ids) {
    std::string f;
    for (const auto& id : ids) f += (f.empty() ? "" : " OR ") + std::string("clash_id = ") + id;
    return f;
  }
  static std::vector<std::string> ClashIds() {
    std::vector<std::string> ids;
    auto rs = WorkingMDBConn()->Execute("SELECT clash_id FROM clashes ORDER BY clash_id");
    for (; !rs->Eof(); rs->MoveNext()) ids.push_back(rs->Value(size_t{0}).ToText());
    return ids;
  }

  // The control file's lines between its first and last; a file of another form fails the test.
  static std::vector<std::string> Listed(const std::string& dri) {
    const std::string text = ReadFile(fs::ToHostPath(dri));
    const std::string head = "DesignReview_Control {\r\n", tail = "}\r\n";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_TRUE(text.size() >= head.size() + tail.size() && text.ends_with(tail)) << text;
    std::vector<std::string> out;
    size_t at = head.size();
    while (at < text.size() - tail.size()) {
      const size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end - at);
      const std::string pre = "\tdgn{ name {", post = "} }";
      EXPECT_TRUE(line.rfind(pre, 0) == 0 && line.ends_with(post)) << line;
      out.push_back(line.substr(pre.size(), line.size() - pre.size() - post.size()));
      at = end + 2;
    }
    return out;
  }
  static std::string InWork(const std::filesystem::path& folder, const std::string& name) {
    return Win(folder) + "\\" + name;
  }
  // The model's copy in the working directory.
  std::string Copy(const SessionModel& m) const { return InWork(work_, m.fileName); }
  // Sets a file's last-write time to now plus `seconds`.
  static void Age(const std::string& windowsPath, int seconds) {
    std::filesystem::last_write_time(fs::ToHostPath(windowsPath),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }

  const sitetool::DemoProject* demo_ = nullptr;
  std::filesystem::path work_;
  std::vector<std::string> statuses_;
};

}  // namespace qm::test
