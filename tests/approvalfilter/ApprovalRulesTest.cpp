// The approval filter's work without its window: the rule filters on a demo project's working
// database, the bulk loop, the stored sections, the list moves and the prefix search.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "clashstore/ClashQueries.h"
#include "core/INIFileModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Form.h"
#include "tests/approvalfilter/ApprovalFixture.h"
#include "tests/support/Raised.h"
#include "workspace/ApprovalFilter.h"
#include "workspace/frmApprovalFilter.h"

namespace qm {
namespace {

using test::Exec;
using test::Rows;
using test::Win;

// Runs f through test::Failure and keeps the description alone, so the tests below compare message
// text without caring about the error's source.
std::string Description(const std::function<void()>& f) { return test::Failure(f).Description(); }

// ---- the bulk loop with a scripted status change ----

class ApprovalLoop : public test::StoreTest {
 protected:
  // Three kinds of rule are set here, so a full run asks for three status changes. That is why the
  // scripts below list three counts.
  void SetUp() override {
    StoreTest::SetUp();
    rules_.models = {"M-1"};
    rules_.insideLine = true;
    rules_.clashTypes = {"Hard"};
  }
  // A status change that reports the counts given, one per call, and records the calls.
  ClashStatusCall Script(std::vector<int32_t> counts, int failAt = -1, int cancelAt = -1) {
    // counts is captured by value because the returned call outlives the temporary vector it was
    // made from; calls_ is reached through this and so belongs to the running test.
    return [this, counts, failAt, cancelAt](const std::string& filter, int32_t action, int32_t& count, bool allowDialog,
                                            bool showMessage) {
      // The position in the script is the number of calls recorded so far, so clearing calls_ also
      // rewinds the script to its first count.
      const int n = static_cast<int>(calls_.size());
      // Recorded before the failure and cancel checks, so a call that throws or returns false
      // still shows up in calls_.
      calls_.push_back({filter, action, allowDialog, showMessage});
      if (n == failAt) throw OwnError("SetClashStatus", "disk full");
      // A cancelled call leaves count untouched, so the number scripted for that position is never
      // handed out.
      if (n == cancelAt) return false;
      // at() throws when the loop makes more calls than the script has counts, so an unexpected
      // extra call fails the test instead of reading past the end.
      count = counts.at(static_cast<size_t>(n));
      return true;
    };
  }
  std::vector<std::string> Totals(size_t before) {
    std::vector<std::string> out;
    for (const auto& l : LinesSince(before))
      if (l.find("total clashes approved") != std::string::npos) out.push_back(l);
    return out;
  }
  ApprovalRules rules_;
  std::vector<test::StatusCallSeen> calls_;
  int refreshed_ = 0;
  // Counts refreshes, so a test can tell one refresh at the end of a run from one per rule, or
  // from none after a failure.
  std::function<void()> refresh_ = [this] { ++refreshed_; };
};

TEST_F(ApprovalLoop, DialogOnlyForTheFirstRuleThenTotalAndRefresh) {
  const size_t before = LogLines().size();
  // 3 + 0 + 4 = 7: a rule that changes nothing in the middle neither stops the loop nor spoils the
  // total.
  EXPECT_EQ(ApplyApprovalRules(rules_, 2, true, Script({3, 0, 4}), refresh_), 7);
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].filter, "model_a IN ('M-1') OR model_b IN ('M-1')");
  EXPECT_EQ(calls_[2].filter, "type IN ('Hard')");
  for (size_t i = 0; i < calls_.size(); ++i) {
    EXPECT_EQ(calls_[i].allowDialog, i == 0) << i;
    EXPECT_FALSE(calls_[i].showMessage);
    EXPECT_EQ(calls_[i].action, 2);
  }
  EXPECT_EQ(Totals(before), std::vector<std::string>{"7 total clashes approved"});
  // One refresh for three rules: it belongs to the run as a whole and not to each rule.
  EXPECT_EQ(refreshed_, 1);

  // Needed before the next script is used: with three calls still recorded, the first lookup would
  // be counts.at(3) and throw.
  calls_.clear();
  ApplyApprovalRules(rules_, 1, false, Script({1, 1, 1}), refresh_);
  for (const auto& c : calls_) EXPECT_FALSE(c.allowDialog);
}

TEST_F(ApprovalLoop, NothingDefinedNothingChangedAndFailuresReportNoTotal) {
  // Taken once, ahead of all three failing runs, so the check for totals at the end covers every
  // one of them.
  const size_t before = LogLines().size();
  EXPECT_EQ(Description([&] { ApplyApprovalRules({}, 1, true, Script({}), refresh_); }), "Approval filter not defined");
  EXPECT_TRUE(calls_.empty());

  EXPECT_EQ(Description([&] {
              ApplyApprovalRules(rules_, 1, true, Script({0, 0, 0}), refresh_);
            }),
            "No clashes updated");
  // The "No clashes updated" error comes after all three rules have been tried, not at the first
  // zero.
  EXPECT_EQ(calls_.size(), 3u);

  // A failing rule ends the run: the later rules are not applied.
  calls_.clear();
  // failAt 1 makes the second call throw. The first had already reported 5, yet the run ends with
  // the error and neither logs that 5 nor refreshes.
  EXPECT_EQ(Description([&] { ApplyApprovalRules(rules_, 1, true, Script({5, 5, 5}, 1), refresh_); }), "disk full");
  EXPECT_EQ(calls_.size(), 2u);

  EXPECT_TRUE(Totals(before).empty());
  EXPECT_EQ(refreshed_, 0);
}

TEST_F(ApprovalLoop, CancelledDialogOnTheFirstRuleLeavesItWithoutEffect) {
  // The cancel at call 0 means 99 is never reported, and the remaining rules give 2 + 3 = 5. The
  // -1 for failAt matches no call number, so nothing throws.
  EXPECT_EQ(ApplyApprovalRules(rules_, 1, true, Script({99, 2, 3}, -1, 0), refresh_), 5);
  ASSERT_EQ(calls_.size(), 3u);
  // Cancelling the first dialog does not pass the permission on: the second rule still runs
  // without one.
  EXPECT_FALSE(calls_[1].allowDialog);
}

// Filters come out in a fixed order, whatever order the fields were filled in: here clashTypes is
// set first but its filter is last. Slots 0 and 2 of components share one filter, with slot 0's
// values first, which leaves three filters in all.
TEST(ApprovalFilters, DefinedRulesInOrderWithValuesQuoted) {
  ApprovalRules r;
  EXPECT_TRUE(ApprovalRuleFilters(r).empty());
  r.clashTypes = {"it's"};
  r.components[2] = {"B'1"};
  r.components[0] = {"A"};
  r.sameModelAndDiscipline = {"Piping", "Equipment"};
  const auto f = ApprovalRuleFilters(r);
  ASSERT_EQ(f.size(), 3u);
  // Looks for a fragment only, as the rest of the component filter is not pinned down here. B'1
  // must appear as B''1, since a lone quote would end the SQL literal early.
  EXPECT_NE(f[0].find("primary_descript IN ('A','B''1') OR pdtable_134_1.primary_descript IN ('A','B''1')"),
            std::string::npos);
  EXPECT_EQ(f[1], "discipline_a IN ('Piping', 'Equipment') AND discipline_a = discipline_b AND model_a = model_b");
  EXPECT_EQ(f[2], "type IN ('it''s')");
}

// ---- stored sections ----

class ApprovalSections : public test::StoreTest {
 protected:
  std::string Ini() { return Win(root_ / "user.ini"); }
};

TEST_F(ApprovalSections, EveryTextSurvivesARewriteAndIsMatchedExactly) {
  const std::vector<std::string> names = {"O'Brien", "a=b",     "[first", ";semi",    " outer ",
                                          "tab\tin", "Ω valve", "~~~41",  "Ventil É", "Ventil é",
                                          "abc",     "ABC",     "plain",  "",         "a;b"};
  // The names include pairs that differ only in case, an empty text, outer blanks and characters
  // with a meaning of their own in an ini file, so they cannot all be kept apart as plain keys.
  WriteItemSection(Ini(), "NotUsedComponentsPiping", names);
  // The list of a later opening: other order, plus texts never stored.
  std::vector<std::string> items = names;
  // Reversing the list shows that marks follow the text and not the position it was stored at.
  std::reverse(items.begin(), items.end());
  items.insert(items.begin() + 3, {"Ventil e", "outer", "Abc "});
  const std::vector<bool> marked = ItemsMarkedInSection(Ini(), "NotUsedComponentsPiping", items);
  for (size_t i = 0; i < items.size(); ++i) {
    // The expectation is a plain exact comparison: "outer" must stay unmarked although " outer "
    // is stored, and "Abc " although "abc" and "ABC" are.
    const bool stored = std::find(names.begin(), names.end(), items[i]) != names.end();
    EXPECT_EQ(marked[i], stored) << "'" << items[i] << "'";
  }

  // A rewrite drops what the list no longer holds; an empty list leaves no section.
  WriteItemSection(Ini(), "NotUsedComponentsPiping", {"abc"});
  // Both spellings are asked for in one list, and just the one still stored is marked; O'Brien
  // went with the rewrite.
  EXPECT_EQ(ItemsMarkedInSection(Ini(), "NotUsedComponentsPiping", {"abc", "ABC", "O'Brien"}),
            (std::vector<bool>{true, false, false}));
  WriteItemSection(Ini(), "NotUsedComponentsPiping", {});
  // The section's name itself must be absent, which is stricter than finding no marked items in
  // it.
  EXPECT_EQ(GetIniValue(Ini(), std::nullopt, std::nullopt, std::nullopt, false).find("NotUsedComponentsPiping"),
            std::string::npos);
}

TEST_F(ApprovalSections, PlainKeysOfOlderFilesReadAsBefore) {
  // Written by hand: a key that differs from the item only in case, values other than "1".
  test::WriteFile(root_ / "user.ini", "[ClashTypes]\r\nHARD=1\r\nSoft=0\r\nTouch=yes\r\n");
  // Hard is marked through HARD=1 because no item in this list is spelled HARD. Soft and Touch
  // have keys, but their values are not "1", and Clearance has no key.
  EXPECT_EQ(ItemsMarkedInSection(Ini(), "ClashTypes", {"Hard", "Soft", "Touch", "Clearance"}),
            (std::vector<bool>{true, false, false, false}));
  // An item that has its own key exactly is not matched through another's.
  test::WriteFile(root_ / "user.ini", "[ClashTypes]\r\nHARD=1\r\n");
  // With both spellings in the list, the key goes to the exact one, so Hard loses the match it had
  // above.
  EXPECT_EQ(ItemsMarkedInSection(Ini(), "ClashTypes", {"Hard", "HARD"}), (std::vector<bool>{false, true}));
}

// ---- list moves and the prefix search ----

struct Lists : ::testing::Test {
  // Members are constructed in declaration order, so app has to stay ahead of form and the lists:
  // the application must exist before any widget is made.
  struct App {
    App() { ui::EnsureApplication(); }
  } app;
  ui::Form form{"frmListTest"};
  ui::ListBox a{form, "lstAllComp", 0}, n{form, "lstNotUsed", 0};
  // Adds to the selection and never clears it, so rows selected earlier stay selected.
  void Select(ui::ListBox& l, std::vector<int> rows) {
    for (int r : rows) l.SetSelected(r, true);
  }
};

TEST_F(Lists, MovesKeepTheOrderOfBothLists) {
  // Without multiple selection the two rows picked below could not be selected together.
  a.SetMultiSelect(true);
  n.SetMultiSelect(true);
  a.AddItems({"p1", "p2", "p3", "p4", "p5"});
  // Rows count from zero, so 1 and 3 are p2 and p4. They are not adjacent, which shows that
  // removing one does not shift the other out of the move.
  Select(a, {1, 3});
  MoveListItems(a, n, false);
  EXPECT_EQ(ListItems(a), (std::vector<std::string>{"p1", "p3", "p5"}));
  EXPECT_EQ(ListItems(n), (std::vector<std::string>{"p2", "p4"}));
  MoveListItems(a, n, false);  // nothing selected: nothing moves
  EXPECT_EQ(ListItems(n).size(), 2u);
  // With true the selection does not matter: the three remaining items all move, and they are
  // appended behind p2 and p4 instead of being sorted in.
  MoveListItems(a, n, true);
  EXPECT_EQ(ListItems(a).size(), 0u);
  EXPECT_EQ(ListItems(n), (std::vector<std::string>{"p2", "p4", "p1", "p3", "p5"}));
  Select(n, {0});
  MoveListItems(n, a, false);
  EXPECT_EQ(ListItems(a), std::vector<std::string>{"p2"});
  MoveListItems(n, a, true);
  EXPECT_EQ(ListItems(a).size(), 5u);
  EXPECT_EQ(ListItems(n).size(), 0u);
}

TEST(TypedPrefixSearch, SelectsWhatBeginsWithTheTypedText) {
  const std::vector<std::string> items = {"Pipe 6\"", "PIPING", "pump", "xpipe", "[old]", "Ölwanne", "P1", "P12"};
  // selected runs parallel to items, one flag per item in the same order, so adding an item means
  // adding a flag to every case.
  struct Case {
    std::string typed;
    std::vector<bool> selected;
  } cases[] = {
      {"pi", {true, true, false, false, false, false, false, false}},
      {"", {false, false, false, false, false, false, false, false}},
      {"   ", {false, false, false, false, false, false, false, false}},
      {"*", {true, true, true, true, true, true, true, true}},
      {"p#", {false, false, false, false, false, false, true, true}},
      {"p?m", {false, false, true, false, false, false, false, false}},
      {"öl", {false, false, false, false, false, true, false, false}},
      {"[[]o", {false, false, false, false, true, false, false, false}},
      {"[ol", {false, false, false, false, true, false, false, false}},  // no valid pattern: a plain prefix
      {"[", {false, false, false, false, true, false, false, false}},
  };
  // One TypedPrefix serves all items of a case. The cases show that letter case is ignored, that #
  // takes one digit and ? one character, and that the text after the pattern is free: "p#" finds
  // P12 as well as P1. Blank input selects nothing, while "*" selects everything.
  for (const auto& c : cases) {
    TypedPrefix prefix(c.typed);
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(prefix.Matches(items[i]), c.selected[i]) << c.typed << " / " << items[i];
  }
}

// ---- the rules on a demo project ----

class ApprovalRulesOnDemo : public test::ApprovalDb {
 protected:
  void SetUp() override {
    // Has to come first: it opens the demo project, and the queries and updates below run on its
    // working database.
    ApprovalDb::SetUp();
    // Of the first eight clashes with both component rows: the first three lie inside one pipe
    // line of one model, the fourth in one model between two lines; the next three inside one
    // piece of equipment, the eighth between two.
    const std::set<std::string> ids =
        Ids("SELECT DISTINCT k.clash_id FROM clashes k, pdtable_132 c, pdtable_134 a, pdtable_134 b "
            "WHERE c.unique_clash_id = k.clash_id AND a.unique_comp_id = c.comp_a_unique_id "
            "AND b.unique_comp_id = c.comp_b_unique_id");
    // Ids returns texts, which a set orders as text, with "10" ahead of "2". They are turned into
    // numbers and sorted so that the first eight are the lowest ids.
    std::vector<int> first;
    for (const std::string& id : ids) first.push_back(std::stoi(id));
    std::sort(first.begin(), first.end());
    // The code below reads up to first[7]. A fatal failure here leaves SetUp before that, and the
    // test body is then not run.
    ASSERT_GE(first.size(), 8u);
    // The range excludes its end: list(0, 4) names the first four clashes and list(4, 8) the next
    // four.
    auto list = [&](size_t from, size_t to) {
      std::string l;
      for (size_t i = from; i < to; ++i) l += (l.empty() ? "" : ", ") + std::to_string(first[i]);
      return l;
    };
    // Selects the components on either side of the given clashes, so both sides receive the same
    // name.
    auto components = [&](size_t from, size_t to) {
      return "unique_comp_id IN (SELECT comp_a_unique_id FROM pdtable_132 WHERE unique_clash_id IN (" + list(from, to) +
             ")) OR unique_comp_id IN (SELECT comp_b_unique_id FROM pdtable_132 WHERE " + "unique_clash_id IN (" +
             list(from, to) + "))";
    };
    // Four clashes get the same model and discipline index on both sides, but the next update
    // gives only three of them a shared line name. The fourth is a near miss that the insideLine
    // rule must leave alone.
    Exec(WorkingMDBConn(),
         "UPDATE pdtable_132 SET discipline_index_a = 1, discipline_index_b = 1, model_index_no_b = model_index_no_a "
         "WHERE unique_clash_id IN (" +
             list(0, 4) + ")");
    Exec(WorkingMDBConn(), "UPDATE pdtable_134 SET secondary_descript = 'Line ''7''' WHERE " + components(0, 3));
    // The same arrangement for equipment: four clashes get index 2, three get the shared name, and
    // the last is the near miss.
    Exec(WorkingMDBConn(),
         "UPDATE pdtable_132 SET discipline_index_a = 2, discipline_index_b = 2, model_index_no_b = model_index_no_a "
         "WHERE unique_clash_id IN (" +
             list(4, 8) + ")");
    Exec(WorkingMDBConn(), "UPDATE pdtable_134 SET primary_descript = 'Pump ''P-1'' = [x];' WHERE " + components(4, 7));
    // Keeps first[0] to first[2] and first[4] to first[6]; the near misses first[3] and first[7]
    // are left out on purpose.
    for (size_t i = 0; i < 3; ++i) {
      inLine_.insert(std::to_string(first[i]));
      inEquipment_.insert(std::to_string(first[4 + i]));
    }
  }
  std::set<std::string> inLine_, inEquipment_;
  // The clashes whose two component rows meet a condition (a: side a, b: side b, c: the record).
  std::set<std::string> ByComponents(const std::string& where) {
    // The parentheses around where are needed: callers pass conditions with OR, which binds more
    // loosely than AND and would otherwise bypass the join conditions.
    return Ids(
        "SELECT DISTINCT k.clash_id FROM clashes k, pdtable_132 c, pdtable_134 a, pdtable_134 b "
        "WHERE c.unique_clash_id = k.clash_id AND a.unique_comp_id = c.comp_a_unique_id "
        "AND b.unique_comp_id = c.comp_b_unique_id AND (" +
        where + ")");
  }
  std::string First(const std::string& sql) {
    // Rows are separated by line breaks. With a single row find returns npos, and substr then
    // gives the whole text.
    const std::string rows = Rows(WorkingMDBConn(), sql);
    return rows.substr(0, rows.find('\n'));
  }

  // Each rule alone, with what a plain query of its meaning finds.
  std::vector<std::pair<ApprovalRules, std::set<std::string>>> EachRule() {
    std::vector<std::pair<ApprovalRules, std::set<std::string>>> out;
    // One r is reused and reset with r = {} after each push_back, which copies it, so every pair
    // holds a single kind of rule.
    ApprovalRules r;
    const std::string m1 = First("SELECT model_a FROM clashes ORDER BY clash_id");
    const std::string m2 =
        First("SELECT model_b FROM clashes WHERE model_b <> " + SQLString(m1) + " ORDER BY clash_id");
    r.models = {m1, m2};
    out.push_back({r, Ids("SELECT clash_id FROM clashes WHERE model_a IN (" + SQLString(m1) + ", " + SQLString(m2) +
                          ") OR model_b IN (" + SQLString(m1) + ", " + SQLString(m2) + ")")});
    r = {};
    const std::string c20 = First("SELECT primary_descript FROM pdtable_134 WHERE unique_comp_id = 40");
    // Slot 1 stays empty, so the rule has to join values from separate slots. The first value is
    // the equipment name written in SetUp, full of characters that need care in SQL and ini text.
    r.components[0] = {"Pump 'P-1' = [x];"};
    r.components[2] = {c20};
    out.push_back({r, ByComponents("a.primary_descript IN ('Pump ''P-1'' = [x];', " + SQLString(c20) +
                                   ") OR b.primary_descript IN ('Pump ''P-1'' = [x];', " + SQLString(c20) + ")")});
    r = {};
    // Taken from a clash whose two sides share a discipline, so the rule built from it has at
    // least that clash to find.
    const std::string d = First("SELECT discipline_a FROM clashes WHERE discipline_a = discipline_b ORDER BY clash_id");
    r.sameDiscipline = {d};
    out.push_back(
        {r, Ids("SELECT clash_id FROM clashes WHERE discipline_a = discipline_b AND discipline_a = " + SQLString(d))});
    r = {};
    r.sameModelAndDiscipline = {d};
    out.push_back({r, Ids("SELECT clash_id FROM clashes WHERE discipline_a = discipline_b AND model_a = model_b "
                          "AND discipline_a = " +
                          SQLString(d))});
    r = {};
    r.insideLine = true;
    out.push_back({r, ByComponents("c.model_index_no_a = c.model_index_no_b AND c.discipline_index_a = 1 AND "
                                   "c.discipline_index_b = 1 AND a.secondary_descript = b.secondary_descript")});
    r = {};
    r.insideEquipment = true;
    out.push_back({r, ByComponents("c.model_index_no_a = c.model_index_no_b AND c.discipline_index_a = 2 AND "
                                   "c.discipline_index_b = 2 AND a.primary_descript = b.primary_descript")});
    r = {};
    const std::string t = First("SELECT [type] FROM clashes ORDER BY clash_id");
    r.clashTypes = {t};
    out.push_back({r, Ids("SELECT clash_id FROM clashes WHERE [type] = " + SQLString(t))});
    return out;
  }
  int refreshed_ = 0;
  std::function<void()> refresh_ = [this] { ++refreshed_; };
};

TEST_F(ApprovalRulesOnDemo, EachRuleChangesExactlyWhatItsMeaningFinds) {
  const auto rules = EachRule();
  for (size_t i = 0; i < rules.size(); ++i) {
    const auto& [rule, expected] = rules[i];
    // An empty expectation would prove nothing about the rule, so the test stops there.
    ASSERT_FALSE(expected.empty()) << "rule " << i + 1;
    // With 60 clashes the limit is 57, so a rule may find 56 at most. At least four clashes must
    // stay untouched, or a filter that matched everything could pass.
    ASSERT_LT(expected.size(), static_cast<size_t>(clashes_) - 3) << "rule " << i + 1;
    // Puts every action back, so that Changed() sees the current rule's work alone and clashes
    // approved by an earlier rule can be counted again.
    ResetReviews();
    EXPECT_EQ(ApplyApprovalRules(rule, 1, false, Status(), refresh_), static_cast<int32_t>(expected.size()))
        << "rule " << i + 1;
    EXPECT_EQ(Changed(), expected) << "rule " << i + 1;
  }
  // The fixed join rules find exactly the prepared clashes.
  EXPECT_EQ(rules[4].second, inLine_);
  // The expected sets come from queries; comparing them with the ids prepared in SetUp guards
  // against a query that is wrong in the same way as the rule.
  EXPECT_EQ(rules[5].second, inEquipment_);
}

TEST_F(ApprovalRulesOnDemo, AllRulesTogetherCountEachClashOnceAlsoBehindTheGridFilter) {
  ApprovalRules all;
  std::set<std::string> expected;
  for (const auto& [rule, ids] : EachRule()) {
    // Each pair fills one kind of rule, so copying just the non-empty fields merges them all
    // without a later pair wiping an earlier one.
    if (!rule.models.empty()) all.models = rule.models;
    for (int k = 0; k < 3; ++k)
      if (!rule.components[k].empty()) all.components[k] = rule.components[k];
    if (!rule.sameDiscipline.empty()) all.sameDiscipline = rule.sameDiscipline;
    if (!rule.sameModelAndDiscipline.empty()) all.sameModelAndDiscipline = rule.sameModelAndDiscipline;
    all.insideLine = all.insideLine || rule.insideLine;
    all.insideEquipment = all.insideEquipment || rule.insideEquipment;
    if (!rule.clashTypes.empty()) all.clashTypes = rule.clashTypes;
    // A set union, so a clash that several rules find is expected once.
    expected.insert(ids.begin(), ids.end());
  }
  ClashRecordset() = GetClashes();
  ClashRecordset()->SetFilter("clash_id = 1");  // what the grid shows does not limit the rules
  ResetReviews();
  // Read just before the run, so totals logged earlier are not mistaken for this one's.
  const size_t before = LogSize();
  // The rules overlap for certain: clashes of the same model and discipline are also of the same
  // discipline. The total equals the union only if a later rule skips what an earlier one has
  // already changed.
  EXPECT_EQ(ApplyApprovalRules(all, 2, false, Status(), refresh_), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Changed("Approve False Clash"), expected);
  EXPECT_EQ(Totals(before), std::vector<std::string>{std::to_string(expected.size()) + " total clashes approved"});
  EXPECT_TRUE(IsClashDataModified());
  EXPECT_EQ(refreshed_, 1);

  // Again with nothing left to change.
  EXPECT_EQ(Description([&] { ApplyApprovalRules(all, 2, false, Status(), refresh_); }), "No clashes updated");
  // Still 1 from the first run: a run that ends in "No clashes updated" does not refresh.
  EXPECT_EQ(refreshed_, 1);
}

TEST_F(ApprovalRulesOnDemo, AwkwardNamesAreMatchedExactly) {
  // Components that differ only in the case of a letter the database compares exactly, and names
  // with quotes, "=", "[", ";" and outer blanks.
  const std::vector<std::string> names = {"Ventil É", "Ventil é", "O'Neil = [1]; ", " Ω-valve"};
  // The four names go to components 41, 43, 45 and 47, which belong to clashes 21 to 24.
  for (size_t i = 0; i < names.size(); ++i)
    Exec(WorkingMDBConn(), "UPDATE pdtable_134 SET primary_descript = " + SQLString(names[i]) +
                               " WHERE unique_comp_id = " + std::to_string(41 + 2 * i));  // side a of clash 21 + i
  for (size_t i = 0; i < names.size(); ++i) {
    ApprovalRules r;
    r.components[1] = {names[i]};
    ResetReviews();
    ApplyApprovalRules(r, 1, false, Status(), refresh_);
    EXPECT_EQ(Changed(), ByComponents("a.primary_descript = " + SQLString(names[i]) +
                                      " OR b.primary_descript = " + SQLString(names[i])))
        << names[i];
    // Checks the known clash by its id as well, so the test does not rest on the comparison query
    // alone.
    EXPECT_TRUE(Changed().contains(std::to_string(21 + i))) << names[i];
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The window's own handlers that need no project.
class ApprovalWindowAlone : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Set before the window is built, so that the sections its handlers write go to a file in the
    // test's own folder.
    SetUserIniFile(test::Win(root_ / "user.ini"));
    form_ = std::make_unique<frmApprovalFilter>();
  }
  std::unique_ptr<frmApprovalFilter> form_;
};

TEST_F(ApprovalWindowAlone, LoadingWithoutAWorkingDatabaseIsReportedAndLeavesTheWindowUsable) {
  frmApprovalFilter& f = *form_;
  const Error e = test::Failure([&] { f.LoadSettings(); });
  // rfind with position 0 can match at the start only, so this asks whether the source begins with
  // LoadSettings.
  EXPECT_EQ(e.Source().rfind("LoadSettings", 0), 0u) << e.Source();
  // The window is shown after the direct call above has already failed. The loop below then
  // handles events until Timer1's interval is zero; a timer that never got there would keep the
  // test waiting.
  f.Show();
  while (f.Timer1.Interval() != 0) QCoreApplication::processEvents();
  // Exactly one box: the direct call passed its error to the caller, and showing the window
  // reported the failure once.
  ASSERT_EQ(boxes_.size(), 1u);
  // Comparing with 48 requires both bits of the mask to be set; a plain non-zero test would accept
  // either one.
  EXPECT_EQ(boxes_[0].style & 48, 48);
  for (const auto* c : f.Controls()) EXPECT_TRUE(c->Enabled()) << c->Name();
  // The moves still work, and rewrite their tab's section.
  f.lstAllComp[2]->AddItems({"b'1", "b2"});
  // No row was selected, yet both items are stored afterwards, so this button moves the whole
  // list.
  f.cmdButton3[0]->click();
  EXPECT_EQ(ItemsMarkedInSection(GetUserIniFile(), "NotUsedComponentsStructural", {"b'1", "b2"}),
            (std::vector<bool>{true, true}));
  EXPECT_TRUE(f.Unload());
}

TEST_F(ApprovalWindowAlone, CollapsingANodeCollapsesTheChildrenOfEveryNodeOfItsText) {
  ui::TreeView& t = *form_->tvwTreeView;
  auto& nodes = t.Nodes();
  nodes.Add("", ui::kTvwLast, "R", "Models");
  for (const char* d : {"1", "2"}) {
    // For d = "1" the keys are D1, D1A and D1M, followed by D1MX and D1MXY. Keys differ between
    // the two branches while the texts from "Area 1" down are the same.
    const std::string D = std::string("D") + d, A = D + "A", M = D + "M";
    nodes.Add("R", ui::kTvwChild, D, D);
    nodes.Add(D, ui::kTvwChild, A, "Area 1");  // the same text under both disciplines
    nodes.Add(A, ui::kTvwChild, M, "Model");
    nodes.Add(M, ui::kTvwChild, M + "X", "Drawing");
    nodes.Add(M + "X", ui::kTvwChild, M + "XY", "Sheet");
  }
  // Everything starts expanded, so any node found collapsed later was collapsed by the window's
  // handler or by the call below.
  for (const auto& n : nodes) n->SetExpanded(true);
  // D1A and D2A share the text "Area 1", so both their children, D1M and D2M, collapse. D2A itself
  // stays expanded, and so do the grandchildren D1MX and D2MX: the effect reaches one level down
  // and no further.
  nodes("D1A")->SetExpanded(false);
  for (const char* key : {"D1M", "D2M"}) EXPECT_FALSE(nodes(key)->Expanded()) << key;
  for (const char* key : {"R", "D1", "D2", "D2A", "D1MX", "D2MX"}) EXPECT_TRUE(nodes(key)->Expanded()) << key;
}

}  // namespace
}  // namespace qm
