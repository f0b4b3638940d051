// The approval filter on a demo project of 100,000 clashes: how long the window takes to fill its
// tree and lists and how long it ever goes without looking for input meanwhile, then a bulk
// approval of all seven rules, checked against one query of all their filters together.
// Here (100,000 clashes, about 200,000 components): filled in about 3 s, the longest stretch
// without an input check about 1.6 s (the component query itself), all rules applied in about 1 s.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "pds/modeltree/modTreeView.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "workspace/ClashStatus.h"
#include "workspace/WorkspaceForms.h"
#include "workspace/frmApprovalFilter.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using test::Win;

void Sql(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", err ? err : "", sql.c_str());
    std::exit(1);
  }
}

// The demo project and a working database made from it with plain SQL: the tables the window and
// the rules read, indexed as the project load indexes them, and a grid table of every clash, none
// approved. (The project load itself is the clash store's benchmark.)
class ApprovalBench : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterWorkspaceForms();
    const char* n = std::getenv("QM_BENCH_APPROVAL_CLASHES");
    clashes_ = n ? std::atoi(n) : 100000;
    sitetool::DemoOptions o;
    o.clashes = clashes_;
    o.history = 1;
    const sitetool::DemoProject& demo = test::DemoProjectFixture(o);
    SetProgramFolder(demo.programFolder);
    SetUserIniFile(Win(root_ / "jdoe.ini"));
    const sfs::path file = root_ / "working.mdb";
    ASSERT_TRUE(CreateMDB(Win(file), 0, "", false));
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Sql(db,
        "ATTACH DATABASE '" + (test::SiteDir() / "ris" / "schemas" / (LCase(demo.schema) + ".db")).string() + "' AS s");
    for (const char* t :
         {"pdtable_111", "pdtable_112", "pdtable_113", "pdtable_116", "pdtable_117", "pdtable_132", "pdtable_134"})
      Sql(db, std::string("CREATE TABLE ") + t + " AS SELECT * FROM s." + t);
    for (const char* c : {"unique_clash_id", "comp_a_unique_id", "comp_b_unique_id", "model_index_no_a",
                          "model_index_no_b", "discipline_index_a", "discipline_index_b"})
      Sql(db, std::string("CREATE INDEX ix_132_") + c + " ON pdtable_132 (" + c + ")");
    Sql(db, "CREATE INDEX ix_134 ON pdtable_134 (unique_comp_id)");
    Sql(db,
        "CREATE TABLE clashes AS SELECT c.unique_clash_id AS clash_id, 'Type ' || c.recent_clash_type AS type, "
        "'Unapproved' AS status, 'Unapprove Clash' AS action, CAST(NULL AS TEXT) AS review_comment, "
        "CAST(NULL AS REAL) AS recent_review_date, da.discipline_name AS discipline_a, "
        "db.discipline_name AS discipline_b, aa.area_name AS area_a, ab.area_name AS area_b, "
        "ma.model_no AS model_a, mb.model_no AS model_b FROM s.pdtable_132 c "
        "JOIN s.pdtable_113 ma ON ma.model_index_no = c.model_index_no_a "
        "JOIN s.pdtable_113 mb ON mb.model_index_no = c.model_index_no_b "
        "JOIN s.pdtable_111 da ON da.discipline_indx_no = ma.discipline_indx_no "
        "JOIN s.pdtable_111 db ON db.discipline_indx_no = mb.discipline_indx_no "
        "JOIN s.pdtable_112 aa ON aa.area_index_no = ma.area_index_no "
        "JOIN s.pdtable_112 ab ON ab.area_index_no = mb.area_index_no");
    Sql(db, "CREATE INDEX ix_clashes ON clashes (clash_id)");
    Sql(db, "DETACH DATABASE s");
    sqlite3_close(db);
    SetWorkingMDBPath(Win(file));
    WorkingMDBConn() = Connect2MDB(Win(file), "");
  }
  void TearDown() override {
    CloseMDBConnection(WorkingMDBConn(), false);
    StoreTest::TearDown();
  }
  int clashes_ = 0;
};

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(ApprovalBench, FillAndApproveAllRules) {
  std::printf("clashes: %d\n", clashes_);
  WriteIniValue(GetUserIniFile(), "DescrDialog", "ShowDescrDialog", "0");
  frmApprovalFilter& f = ui::FormObjectAs<frmApprovalFilter>("frmApprovalFilter");

  // The longest stretch without a look for input while the lists fill.
  auto last = std::chrono::steady_clock::now();
  double longest = 0;
  SetPumpHandler([] {},
                 [&] {
                   longest = std::max(longest, Seconds(last));
                   last = std::chrono::steady_clock::now();
                   return false;
                 });
  const auto start = std::chrono::steady_clock::now();
  last = start;
  f.LoadSettings();
  longest = std::max(longest, Seconds(last));
  std::printf("fill: %.2f s, longest stretch without input check: %.2f s\n", Seconds(start), longest);
  std::printf("components: %d / %d / %d, disciplines %d, types %d\n", f.lstAllComp[0]->ListCount(),
              f.lstAllComp[1]->ListCount(), f.lstAllComp[2]->ListCount(), f.lstDisciplines[0]->ListCount(),
              f.lstClashTypes->ListCount());

  for (const auto& n : f.tvwTreeView->Nodes())
    if (IsDisciplineNode(n.get())) {
      n->SetChecked(true);
      NodeCheck(*n);
      break;
    }
  std::vector<bool> everyTenth(static_cast<size_t>(f.lstAllComp[0]->ListCount()));
  for (size_t i = 0; i < everyTenth.size(); i += 10) everyTenth[i] = true;
  f.lstAllComp[0]->SetSelection(everyTenth);
  f.MoveComponents(1);
  f.lstDisciplines[0]->SetChecked(0, true);
  f.lstDisciplines[1]->SetChecked(f.lstDisciplines[1]->ListCount() - 1, true);
  f.chkInsideLine->SetValue(1);
  f.chkInsideEquipment->SetValue(1);
  f.lstClashTypes->SetChecked(0, true);
  NodeExpandAllSelected(GetUserIniFile(), *f.tvwTreeView, "model", 0, NotUsedModelsSection(), true);

  std::string any;
  for (const std::string& filter : ApprovalRuleFilters(f.CurrentRules()))
    any += (any.empty() ? "(" : " OR (") + filter + ")";
  const std::string expected = test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM clashes WHERE " + any);

  int calls = 0;
  f.SetStatus = [&](const std::string& filter, int32_t action, int32_t& count, bool dialog, bool message) {
    ++calls;
    return SetClashStatus(filter, action, count, dialog, message);
  };
  f.RefreshMainWindow = [] {};
  const size_t before = LogLines().size();
  const auto approve = std::chrono::steady_clock::now();
  f.ChangeStatus(0);
  std::printf("bulk approval of %d rules: %.2f s, expected total %s\n", calls, Seconds(approve), expected.c_str());
  EXPECT_EQ(calls, 7);
  std::vector<std::string> totals;
  for (const std::string& l : LinesSince(before))
    if (l.find("total clashes approved") != std::string::npos) totals.push_back(l);
  EXPECT_EQ(totals, std::vector<std::string>{expected + " total clashes approved"});
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.back().prompt);
}

}  // namespace
}  // namespace qm
