// Check boxes of the model tree, the saved state and the expansion of the selected part.
#include <gtest/gtest.h>

#include "core/INIFileModule.h"
#include "tests/modeltree/TreeFixture.h"

namespace qm::treetest {
namespace {

using Lines = std::vector<std::string>;

struct CheckTree : TreeForm {
  CheckTree() {
    test::DemoProjectFixture(Options());
    ini = fs::ToWindowsPath(test::MakeScratchDir("ini") / "Options.ini");
    TreeInit("DEMO", tvw, false);
  }
  void Tick(const std::string& key, bool on) {
    N(key).SetChecked(on);
    NodeCheck(N(key));
  }
  // Keys of the nodes that are checked, expanded or highlighted, in node order.
  Lines Where(const std::function<bool(const ui::Node&)>& pred) {
    Lines out;
    for (const auto& n : tvw.Nodes())
      if (pred(*n)) out.push_back(n->Key());
    return out;
  }
  Lines Checked() {
    return Where([](const ui::Node& n) { return n.Checked(); });
  }
  Lines Expanded() {
    return Where([](const ui::Node& n) { return n.Expanded() && n.Children() > 0; });
  }
  Lines Highlighted() {
    return Where([](const ui::Node& n) { return n.BackColor() == ui::kColorButtonFace; });
  }
  Lines Partial() {
    return Where([](const ui::Node& n) { return n.PartiallyChecked(); });
  }
  std::vector<profile::KeyValue> Section(const std::string& name) { return GetIniSection(ini, name).Entries(); }
};

TEST(TreeCheck, CheckingSpreadsDownAndRecomputesTheAncestors) {
  CheckTree t;
  t.N(D("1")).SetExpanded(true);
  t.N(A("1", "1")).SetExpanded(true);
  t.Tick(D("1"), true);
  EXPECT_EQ(t.Checked(),
            (Lines{"Models", D("1"), A("1", "1"), A("1", "2"), A("1", "2") + c1 + "Model" + c2 + "0", A("1", "3"),
                   A("1", "3") + c1 + "Model" + c2 + "0", M("1", "PIP0101"), M("1", "PIP0102"), M("1", "PIP0103")}));
  EXPECT_EQ(t.Highlighted(), Lines{"Models"});  // other disciplines are unchecked

  // Each parent looks at its own children only: the discipline's areas are all still checked.
  t.Tick(M("1", "PIP0102"), false);
  EXPECT_EQ(t.Highlighted(), (Lines{"Models", A("1", "1")}));
  t.Tick(D("1"), false);
  EXPECT_TRUE(t.Checked().empty());
  EXPECT_TRUE(t.Highlighted().empty());

  // The last checked model of an area: unchecking it clears every ancestor and its colour.
  t.Tick(M("1", "PIP0103"), true);
  EXPECT_EQ(t.Checked(), (Lines{"Models", D("1"), A("1", "1"), M("1", "PIP0103")}));
  EXPECT_EQ(t.Highlighted(), (Lines{"Models", D("1"), A("1", "1")}));
  t.Tick(M("1", "PIP0103"), false);
  EXPECT_TRUE(t.Checked().empty());
  EXPECT_TRUE(t.Highlighted().empty());
  EXPECT_EQ(t.N("Models").BackColor(), GetTreeNodeBackColor());

  // Placeholders do not make a node partly checked.
  t.Tick(A("1", "2"), true);
  EXPECT_TRUE(NodeAllChildrenChecked(t.N(A("1", "2"))));
  t.N(A("1", "2") + c1 + "Model" + c2 + "0").SetChecked(false);
  EXPECT_TRUE(NodeAllChildrenChecked(t.N(A("1", "2"))));
  EXPECT_FALSE(NodeAllChildrenChecked(t.N(D("1"))));
}

TEST(TreeCheck, APartlyTickedParentShowsAPartialBoxUpToTheRoot) {
  CheckTree t;
  t.N(D("1")).SetExpanded(true);
  t.N(A("1", "1")).SetExpanded(true);
  t.Tick(M("1", "PIP0102"), true);
  EXPECT_EQ(t.Partial(), (Lines{"Models", D("1"), A("1", "1")}));
  EXPECT_EQ(t.N(A("1", "1")).Item()->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(t.N(A("1", "1")).Checked()) << "a partly ticked node still counts as checked";
  EXPECT_EQ(t.N(M("1", "PIP0102")).Item()->checkState(0), Qt::Checked);
  // The area complete: its box is full, the discipline's other areas keep it partial.
  t.Tick(M("1", "PIP0101"), true);
  t.Tick(M("1", "PIP0103"), true);
  EXPECT_EQ(t.Partial(), (Lines{"Models", D("1")}));
  t.Tick(M("1", "PIP0101"), false);
  EXPECT_EQ(t.Partial(), (Lines{"Models", D("1"), A("1", "1")}));

  // The same boxes on a tree loaded from the saved state.
  TreeSave2INI(t.ini, t.tvw, t.section);
  CheckTree fresh;
  fresh.ini = t.ini;
  TreeLoad4INI(fresh.ini, fresh.tvw, fresh.section);
  EXPECT_EQ(fresh.Partial(), t.Partial());

  // A click on a partial box ticks the node and everything below it; a click on the full box clears it.
  t.tvw.OnNodeCheck = [](ui::Node& n) { NodeCheck(n); };
  t.N(D("1")).Item()->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(t.N(M("1", "PIP0101")).Checked());
  EXPECT_EQ(t.Partial(), Lines{"Models"});
  t.N(D("1")).Item()->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(t.Checked().empty());
  EXPECT_TRUE(t.Partial().empty());
}

TEST(TreeCheck, SavedStateComesBackOnAFreshTree) {
  CheckTree t;
  for (const std::string& k : {D("3"), SP("3", "1"), A("3", "7"), D("1"), A("1", "1")}) t.N(k).SetExpanded(true);
  t.Tick(M("1", "PIP0102"), true);
  t.Tick(D("2"), true);
  t.Tick(A("3", "9"), true);
  TreeSave2INI(t.ini, t.tvw, t.section);
  const std::string check = "Check_DEMO" + t.section, expand = "Expand_DEMO" + t.section;
  std::vector<std::string> saved;
  for (const auto& kv : t.Section(check)) saved.push_back(kv.key + "=" + kv.value);
  EXPECT_EQ(saved, (Lines{"Models=-1", D("1") + "=-1", D("2") + "=0", D("3") + "=-1", SP("3", "1") + "=-1",
                          A("3", "9") + "=0", A("1", "1") + "=-1", M("1", "PIP0102") + "=0"}));
  Lines expandedKeys;
  for (const auto& kv : t.Section(expand)) expandedKeys.push_back(kv.key);
  EXPECT_EQ(expandedKeys, (Lines{"Models", D("1"), D("3"), SP("3", "1"), A("3", "7"), A("1", "1")}));

  const Lines checked = t.Checked(), expanded = t.Expanded(), highlighted = t.Highlighted();
  CheckTree fresh;
  fresh.ini = t.ini;
  TreeLoad4INI(fresh.ini, fresh.tvw, fresh.section);
  auto sorted = [](Lines v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(fresh.Checked()), sorted(checked));
  EXPECT_EQ(sorted(fresh.Expanded()), sorted(expanded));
  EXPECT_EQ(sorted(fresh.Highlighted()), sorted(highlighted));

  // Expanding a saved "-1" node later reads each child's own entry; a "0" node passes its check on.
  fresh.N(A("3", "9")).SetExpanded(true);
  EXPECT_TRUE(fresh.N(M("3", "STR0302")).Checked());
  fresh.N(D("2")).SetExpanded(true);
  EXPECT_TRUE(fresh.N(A("2", "4")).Checked());

  // An empty tree saves nothing: the sections stay.
  const std::string before = test::ReadFile(fs::ToHostPath(t.ini));
  t.tvw.Nodes().Clear();
  TreeSave2INI(t.ini, t.tvw, t.section);
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(t.ini)), before);
}

TEST(TreeCheck, EverythingCheckedSavesOnlyTheRootAndMissingKeysArePassedOver) {
  CheckTree t;
  t.N(D("1")).SetExpanded(true);
  t.Tick("Models", true);
  TreeSave2INI(t.ini, t.tvw, t.section);
  ASSERT_EQ(t.Section("Check_DEMO" + t.section).size(), 1u);
  EXPECT_EQ(t.Section("Check_DEMO" + t.section)[0].key, "Models");
  // A model that no longer exists in the project.
  WriteIniValue(t.ini, "Check_DEMO" + t.section, M("1", "GONE"), "0");
  WriteIniValue(t.ini, "Expand_DEMO" + t.section, A("1", "99"), "");

  CheckTree fresh;
  fresh.ini = t.ini;
  TreeLoad4INI(t.ini, fresh.tvw, fresh.section);
  EXPECT_EQ(fresh.ChildKeys(D("1")).size(), 3u);
  for (ui::Node* d = fresh.N("Models").Child(); d; d = d->Next()) EXPECT_TRUE(d->Checked()) << d->Text();
  fresh.N(D("1")).SetExpanded(true);  // opened by the load already: nothing new
  fresh.N(A("1", "2")).SetExpanded(true);
  EXPECT_EQ(fresh.ChildKeys(A("1", "2")).size(), 3u);
  for (ui::Node* m = fresh.N(A("1", "2")).Child(); m; m = m->Next()) EXPECT_TRUE(m->Checked());
  EXPECT_TRUE(fresh.Highlighted().empty());
}

TEST(TreeCheck, ExpandAllSelectedHonoursLevelsAndTheDisciplineFilter) {
  CheckTree t;
  t.Tick(D("1"), true);
  t.Tick(D("3"), true);
  NodeExpandAllSelected("", t.tvw, "Area", 0, "", false);
  EXPECT_EQ(t.N(D("1")).Children(), 3);
  EXPECT_EQ(t.ChildTexts(SP("3", "1")), (Lines{"STR-01 - Unit 1, \"north\" rack", "STR-03 - Area 3"}));
  EXPECT_EQ(t.ChildKeys(A("1", "1")), Lines{A("1", "1") + c1 + "Model" + c2 + "0"});  // no models
  EXPECT_EQ(t.ChildKeys(D("2")), Lines{A("2", "0")});                                 // unchecked: never expanded

  NodeExpandAllSelected("", t.tvw, "model,area", 3, "", false);
  EXPECT_EQ(t.ChildKeys(A("1", "1")), Lines{A("1", "1") + c1 + "Model" + c2 + "0"});
  EXPECT_EQ(t.ChildKeys(A("3", "7")), (Lines{M("3", "STR0101"), M("3", "STR0102"), M("3", "STR0103")}));
  EXPECT_TRUE(t.N(M("3", "STR0102")).Checked());
  NodeExpandAllSelected("", t.tvw, "MODEL", 0, "", false);
  EXPECT_EQ(t.N(A("1", "1")).Children(), 3);
  EXPECT_EQ(t.ChildKeys(D("2")), Lines{A("2", "0")});
}

}  // namespace
}  // namespace qm::treetest
