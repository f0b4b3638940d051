// The approval filter on a demo project of 100,000 clashes: how long the window takes to fill its
// tree and lists and how long it ever goes without looking for input meanwhile, then a bulk
// approval of all seven rules, checked against one query of all their filters together.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pds/modeltree/modTreeView.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/FormRegistry.h"
#include "tests/approvalfilter/ApprovalFixture.h"
#include "workspace/frmApprovalFilter.h"

namespace qm {
namespace {

class ApprovalBench : public test::ApprovalDb {
 public:
  ApprovalBench() {
    const char* n = std::getenv("QM_BENCH_APPROVAL_CLASHES");
    clashes_ = n ? std::atoi(n) : 100000;
  }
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
  SetPumpHandler([] {}, [&] {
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
  for (int i = 0; i < f.lstAllComp[0]->ListCount(); i += 10) f.lstAllComp[0]->SetSelected(i, true);
  f.MoveComponents(1);
  f.lstDisciplines[0]->SetChecked(0, true);
  f.lstDisciplines[1]->SetChecked(f.lstDisciplines[1]->ListCount() - 1, true);
  f.chkInsideLine->SetValue(1);
  f.chkInsideEquipment->SetValue(1);
  f.lstClashTypes->SetChecked(0, true);
  NodeExpandAllSelected(GetUserIniFile(), *f.tvwTreeView, "model", 0, NotUsedModelsSection(), true);

  ResetReviews();
  std::string any;
  for (const std::string& filter : ApprovalRuleFilters(f.CurrentRules()))
    any += (any.empty() ? "(" : " OR (") + filter + ")";
  const std::string expected = test::Rows(gWorkingMDBConn, "SELECT COUNT(*) FROM clashes WHERE " + any);

  f.SetStatus = Status();
  f.RefreshMainWindow = [] {};
  const size_t before = LogSize();
  const auto approve = std::chrono::steady_clock::now();
  f.ChangeStatus(0);
  std::printf("bulk approval of %zu rules: %.2f s\n", calls_.size(), Seconds(approve));
  EXPECT_EQ(calls_.size(), 7u);
  EXPECT_EQ(Totals(before), std::vector<std::string>{expected + " total clashes approved"});
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.back().prompt);
}

}  // namespace
}  // namespace qm
