// The common start and end of both maintenance commands (question, refusals, marker locks), and
// DeleteAllClashes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "clashstore/StoreSteps.h"
#include "pds/PDSProjectModule.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashmaint/MaintenanceFixture.h"

namespace qm {
namespace {

// Runs CleanClashHistory and DeleteAllClashes against a demo project and checks the boxes, log
// lines, marker locks and tables they leave. A test queues the replies in answers_, calls the
// command, then reads boxes_, the log and the locks. A store step observer reaches into the middle
// of a run, to read locks during the write or to break a table just before the end step. The
// DeleteAll tests follow single deletions, while CommandStart crosses both commands with a table
// of refusals after which nothing may have changed.
constexpr int kYes = 6, kNo = 7;

class DeleteAll : public test::MaintenanceTest {};

TEST_F(DeleteAll, EmptiesTheSixClashTables) {
  std::optional<std::string> projectDuring;
  // The lock is gone again when the command returns, so it has to be read at the write step. If
  // that step is not reported, the optional stays empty and the comparison below fails.
  SetStoreStepObserver([&](std::string_view step) {
    if (step == kDeleteStepWrite) projectDuring = ProjectLock();
  });
  answers_ = {kYes};
  const size_t before = LogLines().size();

  DeleteAllClashes();

  for (const char* t : kClashTables) {
    // A table that was empty from the start would pass the next check without any deletion.
    EXPECT_FALSE(before_[t].empty()) << t;
    EXPECT_TRUE(test::ReadTable(demo_->schema, t).empty()) << t;
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].prompt, "Do you really want to delete all clashes from PDS?");
  // Bit 0x2000 is cleared before comparing, so the box passes with or without it.
  EXPECT_EQ(boxes_[0].style & ~0x2000, 292);
  auto lines = LinesSince(before);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Deleting all clashes from PDS by user '" + GetCurrentUserName() + "' ...");
  EXPECT_EQ(lines.back(), "All clashes deleted successfully");
  EXPECT_EQ(projectDuring, Own() + "|1");
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(BackupFiles().empty());
  EXPECT_EQ(LockCount(), 0u);
}

// The last of the six statements fails (statement 7 of the RIS run, after its schema line): the
// write is one transaction, so the five before it change nothing either.
TEST_F(DeleteAll, AFailingStatementLeavesAllSixTables) {
  // The schema line is statement 1 and the six deletions are 2 to 7, so failing 7 leaves the most
  // work to undo.
  test::WriteFile(site::Root() / "ris" / "faults", "risbatch fail-statement 7\n");
  answers_ = {kYes};
  const size_t before = LogLines().size();

  DeleteAllClashes();

  // Only boxes of style 48 are counted here, which leaves out the opening question.
  auto errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Statement 7 failed as the test's fault file asks"), std::string::npos) << errors[0];
  // Compares the content of the rows with the snapshot from SetUp, not just their number.
  EXPECT_TRUE(Unchanged());
  EXPECT_FALSE(Logged("All clashes deleted successfully", before));
  EXPECT_TRUE(LocksFree());
}

// A release that fails in the end step is shown; the windows are unlocked all the same.
TEST_F(DeleteAll, AFailureOfTheEndStepIsShownAndTheWindowsAreUnlocked) {
  SetStoreStepObserver([&](std::string_view step) {
    // Renaming waits for the end step, so that taking the locks and writing still find the table
    // and only the release fails.
    if (step == kDeleteStepEnd) PdsSql("ALTER TABLE pdtable_102 RENAME TO pdtable_102_moved;");
  });
  answers_ = {kYes};
  const size_t before = LogLines().size();

  DeleteAllClashes();

  SetStoreStepObserver({});
  EXPECT_EQ(ErrorBoxes().size(), 1u) << ::testing::PrintToString(ErrorBoxes());
  EXPECT_FALSE(Logged("All clashes deleted successfully", before));
  EXPECT_EQ(LockCount(), 0u);
  EXPECT_EQ(AreaLocks(), "NULL|0");
  // The deletion was complete before the release failed, so the rows are gone although no success
  // line was logged.
  EXPECT_TRUE(test::ReadTable(demo_->schema, "pdtable_132").empty());
}

// Permission 10 and Yes to both warnings: the other user's locks are overwritten, and cleared
// (not restored) at the end.
TEST_F(DeleteAll, LocksOfAnotherUserAreOverwrittenAfterTheWarnings) {
  ProjectLockA(demo_->projectNo, "jsmith");
  IntAreaLock(demo_->projectNo, "jsmith");
  std::string owner, projectDate, areaDate;
  // Both dates are read back before the run, because the warnings quote them and the overwriting
  // replaces the locks.
  ASSERT_TRUE(IsProjectLocked(demo_->projectNo, owner, projectDate));
  ASSERT_TRUE(IsIntAreaLocked(demo_->projectNo, owner, areaDate));
  // r6 is enough to start the deletion, as the last test shows; r10 is what turns a foreign lock
  // from a refusal into a warning.
  gMyPermissions = PermissionSet{"r6", "r10"};
  std::optional<std::string> areasDuring;
  SetStoreStepObserver([&](std::string_view step) {
    if (step == kDeleteStepWrite) areasDuring = AreaLocks();
  });
  // One Yes each for the question, the project warning and the area warning, in that order.
  answers_ = {kYes, kYes, kYes};

  DeleteAllClashes();

  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[1].prompt, "Project marker file is locked by 'jsmith' since " + projectDate +
                                  ".\r\nOverwriting lock may cause data loss. Do you wish to continue?");
  EXPECT_EQ(boxes_[1].style & ~0x2000, 276);
  EXPECT_EQ(boxes_[2].prompt, "Some of area marker files are locked by 'jsmith' since " + areaDate +
                                  ".\r\nOverwriting lock may cause data loss. Do you wish to continue?");
  EXPECT_EQ(areasDuring, Own() + "|1");
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(test::ReadTable(demo_->schema, "pdtable_135").empty());
}

// Runs before the command; sets up the case.
struct StartCase {
  // Forms the second half of the test name, so it must be unique among the cases and hold only
  // characters GoogleTest accepts in names.
  const char* name;
  // May be unset; the test checks for that, since calling an empty std::function throws.
  std::function<void(test::MaintenanceTest&)> arrange;
  std::vector<std::string> permissions;  // empty: all granted
  // Replies to the question and the warnings in order; the closing refusal of style 48 gets no
  // entry.
  std::vector<int> answers;
  // expected, after the question (which comes first when `asked`)
  bool asked;
  std::vector<int> styles;  // of the boxes after the question
  // %D stands for the date of the lock, read before the run. An empty text leaves the last box
  // unchecked.
  std::string box;          // the last box; %C: the command's no-permission text
  bool lockChecked;         // the status line of the project marker check was written
  std::string projectAfter, areasAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Callable with the fixture, so it can serve as StartCase::arrange. The project number is looked
// up at the call, because the case table is built before any test has its project.
struct Lock {
  bool project, areas;
  std::string owner;
  void operator()(test::MaintenanceTest&) const {
    const std::string project = GetCurrentProjectNo();
    // The local string hides the member of the same name, hence this->.
    if (this->project) ProjectLockA(project, owner);
    if (areas) IntAreaLock(project, owner);
  }
};

// These strings must stay above kStartCases, which copies them: objects of one file are
// initialised in the order of their definition.
const std::string kFree = "NULL|0";
const std::string kJsmith = "jsmith|1";

// NoPermission holds r10 but neither r5 nor r6, so permission 10 alone starts neither command. The
// cases without permission 10 hold both r5 and r6, which lets either command get as far as the
// lock check.
const StartCase kStartCases[] = {
    {"NoToTheQuestion", {}, {}, {kNo}, true, {}, "", false, kFree, kFree},
    {"NoProject",
     [](test::MaintenanceTest&) { SetProjectInfo({}); },
     {},
     {},
     false,
     {48},
     "Project number not defined",
     false,
     kFree,
     kFree},
    {"NoSchema",
     [](test::MaintenanceTest&) { SetProjectSchemaExists(false); },
     {},
     {},
     false,
     {48},
     "Project schema not exists",
     false,
     kFree,
     kFree},
    {"NoPermission", {}, {"r0", "r10"}, {}, false, {48}, "%C", false, kFree, kFree},
    {"ProjectLockedWithoutPermission10",
     Lock{true, true, "jsmith"},
     {"r5", "r6"},
     {kYes},
     true,
     {48},
     "Project marker file is locked by 'jsmith' since %D",
     true,
     kJsmith,
     kJsmith},
    {"ProjectWarningAnsweredNo",
     Lock{true, false, "jsmith"},
     {},
     {kYes, kNo},
     true,
     {276, 48},
     "Project marker file is locked",
     true,
     kJsmith,
     kFree},
    {"AreasWarningAnsweredNo",
     Lock{false, true, "jsmith"},
     {},
     {kYes, kNo},
     true,
     {276, 48},
     "Some of area marker files are locked",
     true,
     kFree,
     kJsmith},
    {"AreasLockedWithoutPermission10",
     Lock{false, true, "jsmith"},
     {"r5", "r6"},
     {kYes},
     true,
     {48},
     "Some of area marker files are locked by 'jsmith' since %D",
     true,
     kFree,
     kJsmith},
};

// Holds what differs between the two commands, so that one test body and one case table serve
// both.
struct Commands {
  const char* name;
  void (*run)();
  const char* question;
  const char* noPermission;
};

const Commands kCommands[] = {
    {"Clean", CleanClashHistory, "Do you really want to clean history of all clashes in PDS?",
     "No permission to clean history of all clashes in PDS"},
    {"Delete", DeleteAllClashes, "Do you really want to delete all clashes from PDS?",
     "No permission to delete all clashes from PDS"},
};

class CommandStart : public test::MaintenanceTest,
                     public ::testing::WithParamInterface<std::tuple<Commands, StartCase>> {};

TEST_P(CommandStart, RefusesBeforeWritingAndLeavesNoOwnLock) {
  const Commands& cmd = std::get<0>(GetParam());
  const StartCase& c = std::get<1>(GetParam());
  if (c.arrange) c.arrange(*this);
  std::string owner, date;
  // Fetches the date the refusal will quote. With both markers locked the project's date is the
  // right one, because the project is refused first.
  if (c.projectAfter == kJsmith) IsProjectLocked(demo_->projectNo, owner, date);
  if (c.projectAfter != kJsmith && c.areasAfter == kJsmith) IsIntAreaLocked(demo_->projectNo, owner, date);
  if (!c.permissions.empty()) gMyPermissions = PermissionSet(c.permissions.begin(), c.permissions.end());
  bool locksTaken = false;
  // The |= keeps the flag set once either command has reported its lock step; a plain assignment
  // would clear it at the next step.
  SetStoreStepObserver(
      [&](std::string_view step) { locksTaken |= step == kCleanStepTakeLocks || step == kDeleteStepTakeLocks; });
  answers_.assign(c.answers.begin(), c.answers.end());
  const size_t before = LogLines().size();

  cmd.run();

  // The observer refers to a local variable, so it is removed before any ASSERT can leave the
  // function.
  SetStoreStepObserver({});
  size_t next = 0;
  if (c.asked) {
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_[0].prompt, cmd.question);
    next = 1;
  }
  // Must stop the test on a mismatch, as the lines below index boxes_. ProjectWarningAnsweredNo
  // expects 1 + 2 = 3 boxes.
  ASSERT_EQ(boxes_.size(), next + c.styles.size());
  for (size_t i = 0; i < c.styles.size(); ++i) EXPECT_EQ(boxes_[next + i].style & ~0x2000, c.styles[i]) << i;
  if (!c.box.empty()) {
    std::string box = c.box == "%C" ? cmd.noPermission : c.box;
    if (auto at = box.find("%D"); at != std::string::npos) box.replace(at, 2, date);
    EXPECT_EQ(boxes_.back().prompt, box);
  }
  auto lines = LinesSince(before);
  ASSERT_FALSE(lines.empty());
  // The opening line is logged even when the command is refused before the question. Only its
  // common ending is compared, since the beginning differs by command.
  EXPECT_NE(lines.front().find(" by user '" + GetCurrentUserName() + "' ..."), std::string::npos) << lines.front();
  EXPECT_EQ(Logged("Checking if project marker file is locked ...", before), c.lockChecked);
  // A refused project marker leaves the areas unread.
  if (c.projectAfter == kJsmith && c.box.find("Project") == 0)
    EXPECT_FALSE(Logged("Checking if interference area marker files are locked ...", before));
  // The final lock state could not tell a lock never taken from one taken and released; the flag
  // can.
  EXPECT_FALSE(locksTaken);
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(ProjectLock(), c.projectAfter);
  EXPECT_EQ(AreaLocks(), c.areasAfter);
  EXPECT_TRUE(BackupFiles().empty());
  EXPECT_EQ(LockCount(), 0u);
}

// Two commands times eight cases give 16 tests, with names such as CleanNoProject and
// DeleteNoSchema.
INSTANTIATE_TEST_SUITE_P(Cases, CommandStart,
                         ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::ValuesIn(kStartCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Commands, StartCase>>& i) {
                           return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name;
                         });

// Our own lock left by an earlier run warns like any other.
TEST_F(DeleteAll, AnOwnLockLeftByAnEarlierRunIsRefusedWithoutPermission10) {
  const std::string earlier = GetLockOwnerText("QM_" + GetCurrentUserName());
  ProjectLockA(demo_->projectNo, earlier);
  gMyPermissions = PermissionSet{"r6"};
  answers_ = {kYes};
  DeleteAllClashes();
  auto errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  // Compares the beginning only, because the date that follows is not known here.
  EXPECT_EQ(errors[0].rfind("Project marker file is locked by '" + earlier + "' since ", 0), 0u) << errors[0];
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(ProjectLock(), earlier + "|1");
}

}  // namespace
}  // namespace qm
