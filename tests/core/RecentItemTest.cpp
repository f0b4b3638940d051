/*
 * Exercises a most-recently-used list kept in an INI section, checking both what the list returns
 * and what lands in the file. The fixture binds a ten-entry list to the RecentProjects section of
 * a scratch Config.ini before each test. Its Key and Set helpers reach the same file without going
 * through the list, so a test can compare the raw entries or plant its own. Calls that must be
 * refused are checked for the error they throw and for leaving the file and the list as they were.
 */
#include "core/CRecentItem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/INIFileModule.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace stdfs = std::filesystem;
using Items = std::vector<std::string>;

namespace {

class RecentItem : public ::testing::Test {
 protected:
  void SetUp() override {
    file = (qm::test::MakeScratchDir("recent") / "Config.ini").string();
    list.Initialize(file, "RecentProjects", 10, false);
  }
  // Numbering starts at item0, the newest entry. An absent key reads as an empty string, which is
  // how the tests see that an entry is gone.
  std::string Key(int i) { return qm::GetIniValue(file, "RecentProjects", "item" + std::to_string(i), std::nullopt); }
  void Set(int i, const std::string& v) { qm::WriteIniValue(file, "RecentProjects", "item" + std::to_string(i), v); }

  std::string file;
  qm::CRecentItem list;
};

}  // namespace

TEST_F(RecentItem, PushesNewestFirstAndMovesAnEqualItemToTheFront) {
  for (const char* p : {"A", "B", "C"}) EXPECT_FALSE(list.PushRecentItem(p));
  EXPECT_EQ(list.GetRecentItems(), (Items{"C", "B", "A"}));
  EXPECT_EQ(Key(0), "C");
  EXPECT_EQ(Key(2), "A");
  // Matching ignores case and outer blanks, but the new spelling wins: "B" leaves the list and "b"
  // is stored in front.
  list.PushRecentItem("  b ");
  EXPECT_EQ(list.GetRecentItems(), (Items{"b", "C", "A"}));
  EXPECT_EQ(Key(3), "");
}

TEST_F(RecentItem, AFullListDropsItsOldest) {
  // Eleven pushes into ten places: P1 falls off, P11 ends up in item0 and P2 in item9.
  for (int i = 1; i <= 11; ++i) list.PushRecentItem("P" + std::to_string(i));
  Items items = list.GetRecentItems();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), "P11");
  EXPECT_EQ(items.back(), "P2");
  EXPECT_EQ(Key(10), "");
}

TEST_F(RecentItem, RemoveClosesTheGap) {
  for (const char* p : {"C", "B", "A"}) list.PushRecentItem(p);
  list.RemoveRecentItem("b");
  EXPECT_EQ(list.GetRecentItems(), (Items{"A", "C"}));
  EXPECT_EQ(Key(2), "");
  // Without a key name the call yields the section's key names, which shows that item2 was deleted
  // and not just blanked.
  EXPECT_EQ(qm::GetIniValue(file, "RecentProjects", std::nullopt, std::nullopt, false), "item0;item1");
  list.RemoveRecentItem("Z");
  EXPECT_EQ(list.GetRecentItems(), (Items{"A", "C"}));
}

TEST_F(RecentItem, AGapEndsTheListAndMissingFilesAreLeftOutWhenAsked) {
  stdfs::path dir = qm::test::MakeScratchDir("projects");
  qm::test::WriteFile(dir / "one.cmd", "x");
  Set(0, (dir / "one.cmd").string());
  Set(1, (dir / "gone.cmd").string());
  // item2 stays unwritten, so reading stops there and item3 is not reached.
  Set(3, "after-gap");
  EXPECT_EQ(list.GetRecentItems().size(), 2u);
  qm::CRecentItem checked;
  checked.Initialize(file, "RecentProjects", 10, true);
  EXPECT_EQ(checked.GetRecentItems(), Items{(dir / "one.cmd").string()});
  EXPECT_EQ(Key(1), (dir / "gone.cmd").string());  // stays in the file
}

TEST_F(RecentItem, ReadOnlyFileAndBlankItemsAreRefused) {
  list.PushRecentItem("A");
  const std::string before = qm::test::ReadFile(file);
  stdfs::permissions(file, stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
                     stdfs::perm_options::remove);
  // The unary plus turns each captureless lambda into a function pointer, giving the braced list a
  // single element type to deduce.
  for (auto op :
       {+[](qm::CRecentItem& l) { l.PushRecentItem("B"); }, +[](qm::CRecentItem& l) { l.RemoveRecentItem("A"); }}) {
    try {
      op(list);
      ADD_FAILURE() << "no error";
    } catch (const qm::Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), "File '" + file + "': write permission denied");
      EXPECT_TRUE(e.Source() == "PushRecentItem" || e.Source() == "RemoveRecentItem") << e.Source();
    }
  }
  EXPECT_EQ(qm::test::ReadFile(file), before);

  // Write permission has to come back first, or the blank item's error could stem from the
  // read-only file.
  stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::add);
  EXPECT_THROW(list.PushRecentItem("   "), qm::Error);
  EXPECT_EQ(list.GetRecentItems(), Items{"A"});
}

TEST_F(RecentItem, AnItemTheFileCannotHoldIsRefusedAndTheListStays) {
  for (const char* p : {"A", "B"}) list.PushRecentItem(p);
  const std::string before = qm::test::ReadFile(file);
  // The explicit length 3 keeps the NUL inside the last string; built from the bare literal it
  // would end after "x".
  for (std::string bad : {std::string("x\r\ny"), std::string("x\ny"), std::string("x\ry"), std::string("x\0y", 3)}) {
    try {
      list.PushRecentItem(bad);
      ADD_FAILURE() << "no error";
    } catch (const qm::Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), "Recent item must not hold a line break");
      EXPECT_EQ(e.Source(), "PushRecentItem");
    }
    EXPECT_EQ(list.GetRecentItems(), (Items{"B", "A"}));
    EXPECT_EQ(qm::test::ReadFile(file), before);
  }
}
