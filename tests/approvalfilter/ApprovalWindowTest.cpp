// The approval filter window on a demo project: filling and restoring its rules, the stored
// sections, a dropped model list and the bulk approval from its buttons.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/INIFileModule.h"
#include "pds/modeltree/modTreeView.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/ui/FormRegistry.h"
#include "tests/approvalfilter/ApprovalFixture.h"
#include "tests/support/ModalDialogs.h"
#include "workspace/frmApprovalFilter.h"
#include "workspace/frmDescription.h"

namespace qm {
namespace {

using test::Exec;
using test::Rows;
using test::Win;

// Drives the approval filter window the way a user would, on the project database that the base
// fixture provides. Component() and Rename() go straight to the working database, so they run
// before Open(), which shows the form and pumps events until its lists are filled. The tests then
// select, move, tick and click, and compare CurrentRules(), the user's INI file, the message boxes
// and the recorded approval calls with what they expect. Open() leaves the form in form_, and
// TearDown() uses it to unload a window that is still up.
class ApprovalWindow : public test::ApprovalDb {
 protected:
  void TearDown() override {
    // The form goes first, while the fixture it works on still stands. The two checks let a test
    // pass through that opened no window or has already unloaded it.
    if (form_ && form_->IsLoaded()) form_->Unload();
    ApprovalDb::TearDown();
  }

  // Loads the window and waits until its first timer tick has filled it.
  frmApprovalFilter& Open() {
    form_ = &ui::FormObjectAs<frmApprovalFilter>("frmApprovalFilter");
    form_->Show();
    QElapsedTimer waited;
    waited.start();
    // An interval of 0 is the sign that the first tick has done its work. The tick is delivered by
    // the event loop, so the wait has to pump events; the limit of 60000 ms turns a hang into a
    // failed expectation.
    while (form_->Timer1.Interval() != 0 && waited.elapsed() < 60000) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // reference. After a timeout the test therefore goes on with a window that is not filled.
    EXPECT_EQ(form_->Timer1.Interval(), 0) << "the window did not load its settings";
    return *form_;
  }

  // The text of a component of the discipline on side a of a clash (first or last by id).
  std::string Component(int discipline, const char* pick = "MIN") {
    // pick goes into the SQL as it stands and must name an aggregate. With discipline 1 and MIN,
    // the inner query finds the lowest comp_a_unique_id among the clashes with discipline_index_a
    // = 1, and the outer one reads that component's text.
    return Rows(WorkingMDBConn(), "SELECT primary_descript FROM pdtable_134 WHERE unique_comp_id = (SELECT " +
                                      std::string(pick) +
                                      "(comp_a_unique_id) FROM pdtable_132 WHERE "
                                      "discipline_index_a = " +
                                      std::to_string(discipline) + ")");
  }
  void Rename(int discipline, const char* pick, const std::string& name) {
    // Picks its row exactly as Component() does. The name passes through SQLString() because the
    // tests use names with a quote in them, such as O'Neil.
    Exec(WorkingMDBConn(), "UPDATE pdtable_134 SET primary_descript = " + SQLString(name) +
                               " WHERE unique_comp_id = (SELECT " + pick +
                               "(comp_a_unique_id) FROM pdtable_132 "
                               "WHERE discipline_index_a = " +
                               std::to_string(discipline) + ")");
  }
  // Selects the first entry that equals the text, blanks included, and leaves other selections as
  // they are. Without a match it changes nothing and returns false, so that callers can stop the
  // test there.
  static bool Select(ui::ListBox& list, const std::string& text) {
    for (int i = 0; i < list.ListCount(); ++i)
      if (list.List(i) == text) {
        list.SetSelected(i, true);
        return true;
      }
    return false;
  }
  static bool Holds(const ui::ListBox& list, const std::string& text) {
    const auto items = ListItems(list);
    return std::find(items.begin(), items.end(), text) != items.end();
  }
  // Works on its own copy. Used where two lists must hold the same items but their order is no
  // part of the rule.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // The empty text for "no box yet" lets the failure messages stream it without a check of their
  // own.
  std::string LastMessage() { return boxes_.empty() ? "" : boxes_.back().prompt; }

  // Null until Open() runs, which is what TearDown() tests for.
  frmApprovalFilter* form_ = nullptr;
};

TEST_F(ApprovalWindow, EveryRuleSurvivesClosingAndReopening) {
  // The quote, equals sign, brackets, semicolon and trailing blank are the characters an SQL
  // literal or an INI line could damage. The same text has to be found again after the round trip.
  Rename(1, "MIN", "O'Neil = [1]; ");
  Rename(2, "MIN", "Ventil \xC3\x89");  // and its twin that differs only in the case of É
  // MIN and MAX must hit two different components for the twin check further down to mean
  // anything, so discipline 2 needs at least two of them on side a.
  Rename(2, "MAX", "Ventil \xC3\xA9");
  Rename(3, "MIN", " \xCE\xA9-valve");  // outside Windows-1252, a leading blank
  frmApprovalFilter& f = Open();
  // Two entries are moved out of this list below, hence more than one.
  ASSERT_GT(f.lstAllComp[0]->ListCount(), 1);
  ASSERT_GT(f.lstDisciplines[0]->ListCount(), 0);
  ASSERT_GT(f.lstClashTypes->ListCount(), 1);

  ui::Node* discipline = nullptr;
  // There is no break, so the last discipline node of the tree is the one that gets ticked.
  for (const auto& n : f.tvwTreeView->Nodes())
    if (IsDisciplineNode(n.get())) discipline = n.get();
  ASSERT_NE(discipline, nullptr);
  discipline->SetChecked(true);
  // The handler is called by hand after the tick is set, as are the lost-focus handlers of the two
  // check lists below.
  f.tvwTreeView->OnNodeCheck(*discipline);
  ASSERT_TRUE(Select(*f.lstAllComp[0], "O'Neil = [1]; "));
  // Adds whatever stands at index 0 to the selection. Two moved components are expected below, so
  // the O'Neil entry must not be at index 0 itself.
  f.lstAllComp[0]->SetSelected(0, true);
  f.MoveComponents(1);
  ASSERT_TRUE(Select(*f.lstAllComp[1], "Ventil \xC3\x89"));
  f.MoveComponents(5);
  ASSERT_TRUE(Select(*f.lstAllComp[2], " \xCE\xA9-valve"));
  // The third pair of lists is moved through its button, where the first two went through
  // MoveComponents().
  f.cmdButton3[1]->click();
  f.lstDisciplines[0]->SetChecked(0, true);
  f.lstDisciplines[0]->OnLostFocus();
  f.chkInsideLine->click();
  f.lstClashTypes->SetChecked(1, true);
  f.lstClashTypes->OnLostFocus();
  // Both snapshots of the rules are taken after this same call, once before closing and once after
  // reopening, so their model lists can be compared.
  NodeExpandAllSelected(GetUserIniFile(), *f.tvwTreeView, "model", 0, NotUsedModelsSection(), true);
  const ApprovalRules before = f.CurrentRules();
  // Guards the comparison after reopening: two empty model lists would be equal as well and prove
  // nothing.
  ASSERT_FALSE(before.models.empty());
  ASSERT_EQ(before.components[0].size(), 2u);
  ASSERT_TRUE(f.Unload());

  // The references taken at the first opening stay valid, because the form object outlives
  // Unload() and is shown again.
  Open();
  NodeExpandAllSelected(GetUserIniFile(), *f.tvwTreeView, "model", 0, NotUsedModelsSection(), true);
  const ApprovalRules after = f.CurrentRules();
  EXPECT_EQ(after.models, before.models);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Sorted(after.components[k]), Sorted(before.components[k])) << k;
  EXPECT_TRUE(Holds(*f.lstNotUsed[0], "O'Neil = [1]; "));
  EXPECT_FALSE(Holds(*f.lstAllComp[0], "O'Neil = [1]; "));
  EXPECT_TRUE(Holds(*f.lstAllComp[1], "Ventil \xC3\xA9"));  // the twin stays where it was
  EXPECT_EQ(ListItems(*f.lstNotUsed[2]), std::vector<std::string>{" \xCE\xA9-valve"});
  EXPECT_EQ(after.sameDiscipline, before.sameDiscipline);
  // This rule was left unset before closing, so reloading must not fill it from a neighbouring
  // one.
  EXPECT_TRUE(after.sameModelAndDiscipline.empty());
  EXPECT_TRUE(after.insideLine);
  EXPECT_FALSE(after.insideEquipment);
  EXPECT_EQ(after.clashTypes, before.clashTypes);
  // The models are kept per project, the other rules per user.
  const std::string project = GetCurrentProjectNo();
  // The project number occurs twice in the section name: project "P1" would give
  // "Check_P1NotUsedModelsP1".
  EXPECT_FALSE(GetIniSection(GetUserIniFile(), "Check_" + project + "NotUsedModels" + project).Entries().empty());
  EXPECT_FALSE(GetIniSection(GetUserIniFile(), "Disciplines").Entries().empty());
}

TEST_F(ApprovalWindow, LoadingMovesStoredComponentsWithoutRewritingTheirSections) {
  const std::string ini = GetUserIniFile();
  const std::string piping = Component(1);
  // "Ghost" stands for a stored name without a component in the project. It cannot show up in a
  // list, but it has to stay in the section.
  WriteItemSection(ini, "NotUsedComponentsPiping", {"Ghost", piping});
  WriteItemSection(ini, "NotUsedComponentsEquipment", {"Ghost 2"});
  WriteIniValue(ini, "ApprovalFilter", "ClashesInsideOneLine", "yes");
  WriteIniValue(ini, "ApprovalFilter", "ClashesInsideOneEquipment", "1");
  // Taken after the last write, so the comparison below covers the whole file as the window found
  // it.
  const std::string stored = test::ReadFile(fs::ToHostPath(ini));

  frmApprovalFilter& f = Open();
  // Only the real component is moved over; the unknown name next to it in the section is passed
  // over.
  EXPECT_EQ(ListItems(*f.lstNotUsed[0]), std::vector<std::string>{piping});
  EXPECT_FALSE(Holds(*f.lstAllComp[0], piping));
  EXPECT_EQ(f.chkInsideLine->Value(), 0);  // neither "0" nor "1": not ticked
  EXPECT_EQ(f.chkInsideEquipment->Value(), 1);
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(ini)), stored);

  // A move on the equipment tab rewrites only its own section.
  ASSERT_GT(f.lstAllComp[1]->ListCount(), 0);
  const std::string equipment = f.lstAllComp[1]->List(0);
  f.cmdButton2[1]->click();
  EXPECT_EQ(ListItems(*f.lstNotUsed[1]), std::vector<std::string>{});  // nothing selected yet
  f.lstAllComp[1]->SetSelected(0, true);
  f.cmdButton2[1]->click();
  // One flag comes back for each name asked. The section is rewritten from the list, and "Ghost 2"
  // was not in the list, so it is gone while the moved component is there: {false, true}.
  EXPECT_EQ(ItemsMarkedInSection(ini, "NotUsedComponentsEquipment", {"Ghost 2", equipment}),
            (std::vector<bool>{false, true}));
  // "Ghost" is still stored here, which shows that the move on the other tab left this section as
  // it was.
  EXPECT_EQ(ItemsMarkedInSection(ini, "NotUsedComponentsPiping", {"Ghost", piping}), (std::vector<bool>{true, true}));

  // The prefix search over a list.
  f.txtAllComp[0]->SetText("*");
  for (int i = 0; i < f.lstAllComp[0]->ListCount(); ++i) EXPECT_TRUE(f.lstAllComp[0]->Selected(i));
  // Blanks count as no search text, so the selection that "*" made is cleared again.
  f.txtAllComp[0]->SetText("  ");
  for (int i = 0; i < f.lstAllComp[0]->ListCount(); ++i) EXPECT_FALSE(f.lstAllComp[0]->Selected(i));

  // The window keeps its size.
  f.resize(800, 300);
  // The resize takes effect through events, so they must run before the size is read. Width and
  // height may then differ from the fixed ones by up to 15.
  QCoreApplication::processEvents();
  EXPECT_NEAR(f.Width(), frmApprovalFilter::kFixedWidth, 15);
  EXPECT_NEAR(f.Height(), frmApprovalFilter::kFixedHeight, 15);
}

// The window object outlives its closing: an opening shows no search text of the last one, and a
// fill that fails shows none of its rules either (the buttons would apply them).
TEST_F(ApprovalWindow, AnOpeningShowsNoSearchTextOrRuleOfTheLastOne) {
  frmApprovalFilter& f = Open();
  ASSERT_GT(f.lstAllComp[0]->ListCount(), 0);
  f.txtAllComp[0]->SetText("*");
  // "*" has selected the whole list, so every entry is moved.
  f.MoveComponents(1);
  f.txtNotUsed[0]->SetText("*");
  f.lstDisciplines[0]->SetChecked(0, true);
  f.chkInsideLine->click();
  f.lstClashTypes->SetChecked(0, true);
  // Makes sure there is a rule that could be carried over; otherwise the checks after the second
  // opening would pass for nothing.
  ASSERT_FALSE(f.CurrentRules().components[0].empty());
  ASSERT_TRUE(f.Unload());

  Exec(WorkingMDBConn(), "DROP TABLE pdtable_111");  // the next fill fails at its first query
  // Cleared so that the count of one below belongs to the failed fill.
  boxes_.clear();
  Open();
  EXPECT_EQ(boxes_.size(), 1u) << LastMessage();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(f.txtAllComp[k]->Text(), "") << k;
    EXPECT_EQ(f.txtNotUsed[k]->Text(), "") << k;
  }
  // Goes through the controls of the form instead of naming the lists, so a list box added later
  // is checked too.
  for (const ui::Control* c : f.Controls())
    if (const auto* list = dynamic_cast<const ui::ListBox*>(c)) EXPECT_EQ(list->ListCount(), 0) << c->Name();
  EXPECT_EQ(f.tvwTreeView->Nodes().Count(), 0);
  EXPECT_EQ(f.chkInsideLine->Value(), 0);
  const ApprovalRules rules = f.CurrentRules();
  EXPECT_TRUE(rules.components[0].empty());
  EXPECT_TRUE(rules.sameDiscipline.empty());
  EXPECT_TRUE(rules.clashTypes.empty());
  EXPECT_FALSE(rules.insideLine);
}

TEST_F(ApprovalWindow, ADroppedListFileTicksItsModelsAndAnotherFileIsRefused) {
  const std::string model = Rows(WorkingMDBConn(), "SELECT MIN(model_a) FROM clashes");
  // Both files have the same content, so it is the name that decides. The accepted one has its
  // extension in capitals.
  test::WriteFile(root_ / "models.TXT", model + "\r\n");
  test::WriteFile(root_ / "models.csv", model + "\r\n");
  frmApprovalFilter& f = Open();

  // Starts at a value that neither answer uses, so the handler has to write it.
  int effect = -1;
  // Dragging accepts a file of the wrong kind as well; it is refused on dropping. A drag without
  // files gets no effect at all.
  f.tvwTreeView->OnOLEDragOver(ui::DataObject{{Win(root_ / "models.csv")}}, effect);
  EXPECT_EQ(effect, ui::kDropEffectCopy);
  f.tvwTreeView->OnOLEDragOver(ui::DataObject{}, effect);
  EXPECT_EQ(effect, ui::kDropEffectNone);

  // Only the first file counts.
  f.DropModelList(ui::DataObject{{Win(root_ / "models.csv"), Win(root_ / "models.TXT")}});
  EXPECT_EQ(LastMessage(), "Incorrect file: '" + Win(root_ / "models.csv") + "'");
  // Nothing is ticked although the second file of the drop would have been accepted.
  for (const auto& n : f.tvwTreeView->Nodes()) EXPECT_FALSE(n->Checked()) << n->Text();

  f.DropModelList(ui::DataObject{{Win(root_ / "models.TXT"), Win(root_ / "models.csv")}});
  EXPECT_EQ(TickedModels(*f.tvwTreeView), std::vector<std::string>{model});
  for (const auto* c : f.Controls()) EXPECT_TRUE(c->Enabled()) << c->Name();
}

TEST_F(ApprovalWindow, TheButtonsApproveEveryRuleWithOneDescriptionDialog) {
  frmApprovalFilter& f = Open();
  int refreshed = 0;
  f.SetStatus = Status();
  f.RefreshMainWindow = [&] { ++refreshed; };
  // One clash type and one same-discipline rule: two rules, and so two approval calls below.
  f.lstClashTypes->SetChecked(0, true);
  f.lstDisciplines[0]->SetChecked(0, true);
  const std::string type = f.lstClashTypes->List(0), discipline = f.lstDisciplines[0]->List(0);
  // The result is a set, so a clash that meets both rules counts once. If, say, 5 clashes met the
  // first, 4 the second and 2 of them both, 7 would be expected.
  std::set<std::string> expected =
      Ids("SELECT clash_id FROM clashes WHERE [type] = " + SQLString(type) +
          " OR (discipline_a = discipline_b AND discipline_a = " + SQLString(discipline) + ")");
  ASSERT_FALSE(expected.empty());
  ResetReviews();
  auto& dialog = ui::FormObjectAs<frmDescription>("frmDescription");
  // Marks the place in the log from which Totals() counts, so earlier lines stay out.
  const size_t before = LogSize();
  // The button's click does not return while the dialog is up, so OK is pressed from inside the
  // wait. The result 1 says that the dialog came up once for both rules.
  EXPECT_EQ(test::WhileUp(
                dialog, [&] { dialog.cmdOK.click(); }, [&] { f.btnChangeStatus[1]->click(); }),
            1);
  ASSERT_EQ(calls_.size(), 2u);
  // The first rule may ask for the description. The second must run without asking, or the user
  // would see a dialog per rule.
  EXPECT_TRUE(calls_[0].allowDialog);
  EXPECT_FALSE(calls_[1].allowDialog);
  EXPECT_EQ(calls_[1].action, 2);
  EXPECT_EQ(Changed("Approve False Clash"), expected);
  // A single line with the size of the union, not one line per rule.
  EXPECT_EQ(Totals(before), std::vector<std::string>{std::to_string(expected.size()) + " total clashes approved"});
  EXPECT_EQ(refreshed, 1);
  EXPECT_FALSE(dialog.IsLoaded());
  EXPECT_TRUE(boxes_.empty()) << LastMessage();

  // Again: nothing left to change.
  test::WhileUp(
      dialog, [&] { dialog.cmdOK.click(); }, [&] { f.btnChangeStatus[1]->click(); });
  EXPECT_EQ(LastMessage(), "No clashes updated");
  // Still 1: the main window is not refreshed when no clash was changed.
  EXPECT_EQ(refreshed, 1);

  // No rule at all: no dialog, nothing changed.
  f.lstClashTypes->SetChecked(0, false);
  f.lstDisciplines[0]->SetChecked(0, false);
  // Emptied so that the check below speaks of the last click alone.
  calls_.clear();
  EXPECT_EQ(test::WhileUp(
                dialog, [&] { dialog.cmdOK.click(); }, [&] { f.btnChangeStatus[0]->click(); }),
            0);
  EXPECT_EQ(LastMessage(), "Approval filter not defined");
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(Changed().empty());
  for (const auto* c : f.Controls()) EXPECT_TRUE(c->Enabled()) << c->Name();
}

}  // namespace
}  // namespace qm
