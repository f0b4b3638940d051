// The marker locks of a load from PDS: another user's project and area locks, permission 10, each
// answer, the option AllowOpenLockedProject and batch mode.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/FileOperations.h"
#include "core/Globals.h"
#include "pds/PDSProjectModule.h"
#include "tests/clashload/LoadFixture.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// These are the codes the scripted box handler returns to the load. With an empty script it
// returns 0, which is none of the three.
constexpr int kYes = 6, kNo = 7, kCancel = 2;

// One message box the load is expected to show; its text is built by PromptText and not kept here.
struct Prompt {
  char marker;  // 'P' project, 'A' areas
  int style;
};

// One row of the matrix: the state before the load, the answers given, and what must hold
// afterwards.
struct LockCase {
  const char* name;
  bool projectLocked, areasLocked, permission10;
  // One answer per expected prompt, in the order the boxes appear; the project marker is asked
  // about before the areas.
  std::vector<int> answers;
  const char* allowOpen;  // the option's text
  bool batch;
  // expected
  std::vector<Prompt> prompts;
  // Expected when a foreign lock was passed while the option is "0"; a refused load expects false.
  bool readOnly;
  bool ownLocks;             // the own locks were held while the tables were copied
  std::string projectAfter;  // "free" or "other" (the other user's lock)
  std::string areasAfter;
  std::string error;  // "" : loaded
};

// The meaning of an answer depends on permission 10. With it (style 0x213) Yes unlocks, No goes on
// beside the foreign lock and Cancel refuses; without it (0x114) Yes goes on and No refuses.
// ProjectCancelled locks both markers but expects one box, because the first refusal ends the
// load. In batch mode no box appears and a foreign lock refuses the load, even with the option at
// "1".
const LockCase kCases[] = {
    {"NoLock", false, false, true, {}, "0", false, {}, false, true, "free", "free", ""},
    {"ProjectUnlocked", true, false, true, {kYes}, "0", false, {{'P', 0x213}}, false, true, "free", "free", ""},
    {"ProjectPassedReadOnly", true, false, true, {kNo}, "0", false, {{'P', 0x213}}, true, false, "other", "free", ""},
    {"ProjectPassedAllowed", true, false, true, {kNo}, "1", false, {{'P', 0x213}}, false, false, "other", "free", ""},
    {"ProjectCancelled",
     true,
     true,
     true,
     {kCancel},
     "0",
     false,
     {{'P', 0x213}},
     false,
     false,
     "other",
     "other",
     "Project marker file is locked"},
    {"ProjectPassedWithoutPermission",
     true,
     false,
     false,
     {kYes},
     "0",
     false,
     {{'P', 0x114}},
     true,
     false,
     "other",
     "free",
     ""},
    {"ProjectRefusedWithoutPermission",
     true,
     false,
     false,
     {kNo},
     "1",
     false,
     {{'P', 0x114}},
     false,
     false,
     "other",
     "free",
     "Project marker file is locked"},
    {"AreasUnlocked", false, true, true, {kYes}, "0", false, {{'A', 0x213}}, false, true, "free", "free", ""},
    {"AreasCancelled",
     false,
     true,
     true,
     {kCancel},
     "0",
     false,
     {{'A', 0x213}},
     false,
     false,
     "free",
     "other",
     "Some of area marker files are locked"},
    {"AreasRefusedWithoutPermission",
     false,
     true,
     false,
     {kNo},
     "0",
     false,
     {{'A', 0x114}},
     false,
     false,
     "free",
     "other",
     "Some of area marker files are locked"},
    {"ProjectUnlockedAreasPassed",
     true,
     true,
     true,
     {kYes, kNo},
     "0",
     false,
     {{'P', 0x213}, {'A', 0x213}},
     true,
     false,
     "free",
     "other",
     ""},
    {"BothUnlocked",
     true,
     true,
     true,
     {kYes, kYes},
     "1",
     false,
     {{'P', 0x213}, {'A', 0x213}},
     false,
     true,
     "free",
     "free",
     ""},
    {"BatchProject",
     true,
     false,
     true,
     {},
     "1",
     true,
     {},
     false,
     false,
     "other",
     "free",
     "Project marker file is locked"},
    {"BatchAreasWithoutPermission",
     false,
     true,
     false,
     {},
     "1",
     true,
     {},
     false,
     false,
     "free",
     "other",
     "Some of area marker files are locked"},
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// The prompt texts of a load, with their arguments filled in.
std::string PromptText(char marker, bool permission10, const std::string& owner, const std::string& date,
                       bool allowOpen) {
  const std::string head = std::string(marker == 'P' ? "Project marker file is" : "Some of area marker files are") +
                           " locked by '" + owner + "' since " + date + ".\r\n";
  // Both variants begin and end with a blank, so the sentence joins up: with "1" it reads
  // "Continue anyway without unlocking?", with "0" "Continue anyway (read only mode) without
  // unlocking?".
  const std::string tail = allowOpen ? " " : " (read only mode) ";
  if (permission10)
    return head + "To unlock press 'Yes'.\r\nTo continue anyway" + tail + "without unlocking press 'No'";
  return head + "Continue anyway" + tail + "without unlocking?";
}

class LockMatrix : public test::LoadTest, public ::testing::WithParamInterface<LockCase> {
 protected:
  void TearDown() override {
    // The flag is global, so it is reset here as well, for a test body left early by an exception
    // while batch mode was on.
    BatchMode = false;
    LoadTest::TearDown();
  }
};

TEST_P(LockMatrix, PromptsLocksAndReadOnlyMode) {
  const LockCase& c = GetParam();
  const std::string other = "jsmith|1", free = "NULL|0";
  std::string projectDate, areaDate, owner;
  if (c.projectLocked) {
    ProjectLockA(demo_->projectNo, "jsmith");
    // The date is read back from the marker, because the expected prompt must quote exactly what
    // was stored.
    ASSERT_TRUE(IsProjectLocked(demo_->projectNo, owner, projectDate));
  }
  if (c.areasLocked) {
    IntAreaLock(demo_->projectNo, "jsmith");
    ASSERT_TRUE(IsIntAreaLocked(demo_->projectNo, owner, areaDate));
  }
  SetAllowOpenLocked(c.allowOpen);
  if (c.permission10) gMyPermissions = PermissionSet{"r10"};
  else gMyPermissions = PermissionSet{"r0", "r9"};
  answers_.assign(c.answers.begin(), c.answers.end());
  Define();
  // Taken before the load, because a refusal leaves GetWorkingMDBPath empty and the check for a
  // leftover file still needs the path.
  const std::string workingPath = GetWorkingMDBPath();

  // These stay empty unless the import step is reached, which tells a refused load from one that
  // copied tables.
  std::optional<std::string> projectDuring, areasDuring;
  // The lambda refers to locals of this test; TearDown removes the observer before anything else
  // there can reach a step.
  SetStoreStepObserver([&](std::string_view step) {
    if (step == std::string(kLoadStepImport) + "pdtable_132") {
      projectDuring = ProjectLock();
      areasDuring = AreaLocks();
    }
  });
  BatchMode = c.batch;

  // An empty text stands for a load that raised nothing, as in the table's error column.
  std::string error;
  try {
    LoadClashes();
  } catch (const Error& e) {
    error = e.Description();
    EXPECT_EQ(e.Source().rfind("LoadClashes", 0), 0u) << e.Source();
  }
  BatchMode = false;

  EXPECT_EQ(error, c.error);
  // Must be an ASSERT, since the loop indexes boxes_ by the expected prompts.
  ASSERT_EQ(boxes_.size(), c.prompts.size());
  for (size_t i = 0; i < c.prompts.size(); ++i) {
    const Prompt& p = c.prompts[i];
    EXPECT_EQ(boxes_[i].prompt, PromptText(p.marker, c.permission10, "jsmith", p.marker == 'P' ? projectDate : areaDate,
                                           std::string(c.allowOpen) == "1"));
    EXPECT_EQ(boxes_[i].style & ~0x2000, p.style) << "task-modal aside";
  }
  EXPECT_EQ(IsReadOnlyMode(), c.readOnly);
  EXPECT_EQ(ProjectLock(), c.projectAfter == "free" ? free : other);
  EXPECT_EQ(AreaLocks(), c.areasAfter == "free" ? free : other);
  if (c.error.empty()) {
    ASSERT_TRUE(projectDuring && areasDuring);
    const std::string own = test::LoadTest::Own() + "|1";
    // Own locks are taken on both markers or on neither. Without them each marker already shows
    // its final state during the copy: in ProjectUnlockedAreasPassed the project reads "NULL|0"
    // and the areas still "jsmith|1".
    EXPECT_EQ(*projectDuring, c.ownLocks ? own : c.projectAfter == "free" ? free : other);
    EXPECT_EQ(*areasDuring, c.ownLocks ? own : c.areasAfter == "free" ? free : other);
    EXPECT_EQ(GetCurrentProjectNo(), demo_->projectNo);
  } else {
    EXPECT_FALSE(projectDuring) << "no table is copied after a refusal";
    EXPECT_FALSE(IsFileExists(workingPath));
    EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
    EXPECT_EQ(GetWorkingMDBPath(), "");
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Load, LockMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qm
