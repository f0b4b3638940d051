/*
 * Fills a tree view through its keyed node collection and checks order, keys, removal and events.
 * Each test starts from the same small tree of a root, two disciplines and a placeholder. Nodes
 * are found by key or by place in the collection, which keeps the order of adding, while the links
 * between nodes follow the order on screen. The second test swaps the placeholder for a real child
 * when its parent is expanded, and separates changes made by code from the user's ticks.
 */
#include "platform/ui/TreeView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"

namespace qm::ui {
namespace {

// A model tree as the program fills it: a root, disciplines with a placeholder child each, and the
// placeholder replaced by the real children when a node is expanded.
struct AppFirst {
  // Runs as a base constructor, before the form and tree members, which need the application.
  AppFirst() { EnsureApplication(); }
};

// D2 is added before D1, and sorting the root's children then puts Equipment (D1) first, so tree
// order and order of adding differ.
struct TreeForm : AppFirst {
  TreeForm() {
    tvw.SetCheckboxes(true);
    Node& root = tvw.Nodes().Add("", kTvwLast, "Models", "Models");
    rootColor = root.BackColor();
    tvw.Nodes().Add("Models", kTvwChild, "D2", "Piping");
    tvw.Nodes().Add("Models", kTvwChild, "D1", "Equipment");
    tvw.Nodes().Add("D2", kTvwChild, "D2A0", "Reading areas ...");
    tvw.Nodes()("Models")->SetSorted(true);
  }
  Form form{"frmTree"};
  TreeView tvw{form, "tvwTreeView"};
  long rootColor = 0;
};

// Direct children only, from the first along the Next links, so in tree order.
std::vector<std::string> ChildTexts(const Node& n) {
  std::vector<std::string> out;
  for (Node* c = n.Child(); c; c = c->Next()) out.push_back(c->Text());
  return out;
}

TEST(TreeViewTest, KeyedNodesInTreeAndCollectionOrder) {
  TreeForm t;
  auto& nodes = t.tvw.Nodes();
  EXPECT_EQ(t.tvw.TypeName(), "TreeView");
  EXPECT_EQ(nodes.Count(), 4);
  Node* models = nodes("models");
  ASSERT_NE(models, nullptr);
  EXPECT_EQ(ChildTexts(*models), (std::vector<std::string>{"Equipment", "Piping"}));  // sorted
  // Item counts from 1: Models is 1 and D2 is 2, though D1 stands before D2 in the tree.
  EXPECT_EQ(nodes.Item(2)->Key(), "D2");  // the collection keeps the order of adding
  EXPECT_EQ(nodes("D2")->Index(), 2);
  EXPECT_EQ(nodes("D2A0")->Parent(), nodes("D2"));
  EXPECT_EQ(nodes("D2A0")->Root(), models);
  EXPECT_EQ(nodes("D2")->Previous(), nodes("D1"));
  EXPECT_EQ(models->Parent(), nullptr);
  EXPECT_EQ(models->BackColor(), kColorWindow);

  // Sorting goes off so that each relation decides the place. Except for kTvwChild the named node
  // is a sibling: Civil goes before Equipment, "first" ahead of all, "after civil" behind Civil
  // and "zzz" behind Equipment.
  models->SetSorted(false);
  nodes.Add("D1", kTvwPrevious, "D0", "Civil");
  nodes.Add("D1", kTvwFirst, "", "first");
  nodes.Add("D0", kTvwNext, "", "after civil");
  nodes.Add("D1", kTvwNext, "D9", "zzz");
  EXPECT_EQ(ChildTexts(*models),
            (std::vector<std::string>{"first", "Civil", "after civil", "Equipment", "zzz", "Piping"}));
  models->SetSorted(true);  // by text, without regard to case
  EXPECT_EQ(ChildTexts(*models),
            (std::vector<std::string>{"after civil", "Civil", "Equipment", "first", "Piping", "zzz"}));

  try {
    nodes.Add("Models", kTvwChild, "d2", "Again");
    FAIL() << "duplicate key";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrKeyNotUnique);
  }
  EXPECT_THROW(nodes.Add("Nowhere", kTvwChild, "X", "X"), Error);
  // The two refused adds left nothing behind: 4 + 4 = 8.
  EXPECT_EQ(nodes.Count(), 8);

  nodes.Remove("D2");  // with its placeholder
  EXPECT_EQ(nodes("D2A0"), nullptr);
  EXPECT_EQ(nodes.Count(), 6);
  EXPECT_THROW(nodes.Remove("D2"), Error);
  nodes.Clear();
  EXPECT_EQ(nodes.Count(), 0);
  EXPECT_EQ(t.tvw.topLevelItemCount(), 0);
}

TEST(TreeViewTest, ExpandFillsLazilyAndOnlyTheUsersTicksRaiseNodeCheck) {
  TreeForm t;
  auto& nodes = t.tvw.Nodes();
  std::vector<std::string> expanded, checked;
  t.tvw.OnExpand = [&](Node& n) {
    expanded.push_back(n.Key());
    // True only while the placeholder is the sole child, so a later expansion does not fill the
    // node again.
    if (n.Children() == 1 && n.Child()->Key() == n.Key() + "A0") {
      // The real child is added before the placeholder goes, so the node is never childless while
      // it expands. It takes over its parent's tick.
      nodes.Add(n.Key(), kTvwChild, n.Key() + "A1", "Area 1").SetChecked(n.Checked());
      nodes.Remove(n.Key() + "A0");
    }
  };
  t.tvw.OnNodeCheck = [&](Node& n) { checked.push_back(n.Key()); };

  Node* piping = nodes("D2");
  piping->SetChecked(true);  // from code: no event
  piping->SetBackColor(kColorButtonFace);
  piping->SetExpanded(true);  // from code: the Expand event runs
  EXPECT_TRUE(piping->Expanded());
  EXPECT_EQ(expanded, std::vector<std::string>{"D2"});
  EXPECT_EQ(ChildTexts(*piping), std::vector<std::string>{"Area 1"});
  EXPECT_TRUE(nodes("D2A1")->Checked());
  EXPECT_EQ(piping->BackColor(), kColorButtonFace);
  EXPECT_TRUE(checked.empty());

  // The user's tick changes the item itself.
  nodes("D1")->Item()->setCheckState(0, Qt::Checked);
  nodes("D1")->SetText("Equipment (3)");
  EXPECT_EQ(checked, std::vector<std::string>{"D1"});
  EXPECT_TRUE(nodes("D1")->Checked());
}

}  // namespace
}  // namespace qm::ui
