// The list control's whole-list selection and check marks: exactly the flagged items, one selection
// change per call and none when nothing changes, in agreement with the per-item calls.
#include <gtest/gtest.h>

#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"

namespace qm::ui {
namespace {

std::vector<bool> Flags(int n, const std::function<bool(int)>& on) {
  std::vector<bool> flags(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) flags[static_cast<size_t>(i)] = on(i);
  return flags;
}

TEST(ListSelection, SelectsAndChecksExactlyTheFlaggedItemsInOneChange) {
  EnsureApplication();
  struct Case {
    std::string name;
    int items;
    std::vector<bool> before, flags;  // flags shorter than the list leave the rest unselected
  };
  const std::vector<Case> cases = {
      {"none", 6, Flags(6, [](int) { return true; }), Flags(6, [](int) { return false; })},
      {"all", 6, Flags(6, [](int i) { return i % 2 == 1; }), Flags(6, [](int) { return true; })},
      {"alternate", 9, Flags(9, [](int) { return true; }), Flags(9, [](int i) { return i % 2 == 0; })},
      {"runs at both ends", 10, Flags(10, [](int i) { return i >= 3 && i < 8; }),
       Flags(10, [](int i) { return i < 3 || i >= 8; })},
      {"a list of one", 1, {false}, {true}},
      {"flags shorter than the list", 5, Flags(5, [](int) { return true; }), {true, false, true}},
      // Scattered before and after: set item by item, this takes minutes.
      {"100,000 items, every third then alternate", 100000, Flags(100000, [](int i) { return i % 3 == 0; }),
       Flags(100000, [](int i) { return i % 2 == 0; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form f("frmList");
    ListBox lst(f, "lstValues");
    ListBox checks(f, "lstChecks");
    lst.SetMultiSelect(true);
    checks.SetCheckBoxStyle(true);
    std::vector<std::string> items;
    for (int i = 0; i < c.items; ++i) items.push_back("v" + std::to_string(i));
    lst.AddItems(items);
    checks.AddItems(items);
    f.show();
    lst.SetSelection(c.before);
    checks.SetCheckMarks(c.before);
    int changes = 0;
    QObject::connect(&lst, &QListWidget::itemSelectionChanged, [&changes] { ++changes; });

    lst.SetSelection(c.flags);
    checks.SetCheckMarks(c.flags);
    std::vector<bool> expected = c.flags;
    expected.resize(static_cast<size_t>(c.items), false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(lst.Selection(), expected);
    EXPECT_EQ(checks.CheckMarks(), expected);
    if (c.items <= 10) {
      for (int i = 0; i < c.items; ++i) {
        EXPECT_EQ(lst.Selected(i), expected[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(checks.Checked(i), expected[static_cast<size_t>(i)]) << i;
      }
    }
    lst.SetSelection(c.flags);  // already so: no change reported
    EXPECT_EQ(changes, 1);
  }
}

}  // namespace
}  // namespace qm::ui
