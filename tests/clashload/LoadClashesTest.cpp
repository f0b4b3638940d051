// Loading the demo project's clash tables from PDS into the working database: the tables and their
// clean-up, the own locks while the tables are copied, the status lines, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/FileOperations.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjectDb.h"
#include "tests/clashload/LoadFixture.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// The order counts: ExpectedLines walks this list to build the import lines, so it has to match
// the order in which the load reports its tables.
const char* const kTables[] = {"pdtable_131", "pdtable_132", "pdtable_133", "pdtable_134",
                               "pdtable_135", "pdtable_111", "pdtable_112", "pdtable_113",
                               "pdtable_116", "pdtable_117", "pdtable_119", "pdtable_101"};

// The status lines of a load, without the index lines of the standard indexes.
std::vector<std::string> LoadLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind("Creating index", 0) != 0 && l != "Index created successfully") out.push_back(l);
  return out;
}

// Builds the log of a successful load: three opening lines, two lines for each table, two closing
// lines.
std::vector<std::string> ExpectedLines(const std::string& schema, bool siteTable) {
  std::vector<std::string> lines = {"Loading clashes from project schema ...",
                                    "Checking if project marker file is locked ...",
                                    "Checking if interference area marker files are locked ..."};
  for (const char* t : kTables) {
    // Without the site table in the schema nothing is imported for it, so both of its lines are
    // missing.
    if (!siteTable && std::string(t) == "pdtable_119") continue;
    lines.push_back("Importing data ('SELECT * FROM " + std::string(t) + ";') from schema '" + schema + "' ...");
    lines.push_back("Data imported successfully");
  }
  lines.push_back("Preparing clash data ...");
  lines.push_back("Clashes loaded successfully");
  return lines;
}

// The comma depends on the text gathered so far, so empty entries at the front leave no trace: "",
// "a" gives "a".
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

class Load : public test::LoadTest {
 protected:
  // Returns the first column only, in the order the query gives. Lists that are compared with rows
  // from PDS therefore need an ORDER BY on both sides.
  std::vector<std::string> Working(const std::string& sql) {
    auto rs = MDBRead(sql, WorkingMDBConn(), ado::adLockOptimistic, true);
    std::vector<std::string> out;
    for (; !rs->Eof(); rs->MoveNext()) out.push_back(rs->Value(size_t{0}).ToText());
    return out;
  }
  // Watches the own locks while each table is copied.
  void WatchLocks() {
    SetStoreStepObserver([this](std::string_view step) {
      // The step name starts with the import mark and ends with the table, so testing the
      // beginning catches the import of each table.
      if (step.rfind(kLoadStepImport, 0) == 0) locksDuringCopy_.insert(ProjectLock() + " " + AreaLocks());
    });
  }
  // A set keeps equal states once. If it holds a single entry after the load, the locks looked the
  // same at every import step.
  std::set<std::string> locksDuringCopy_;
};

TEST_F(Load, CopiesTheTwelveTablesAndCleansThemUnderOwnLocks) {
  // This clash gets status 99 in the schema, and the load must leave it out of the working table.
  const std::string first = PdsRows("SELECT MIN(unique_clash_id) FROM pdtable_132").front();
  PdsSql("UPDATE pdtable_132 SET if_approval_status = 99 WHERE unique_clash_id = " + first);
  // A clash with history rows tied at the top: only the highest system_unique_no of the top stays.
  PdsSql(
      "INSERT INTO pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no) VALUES (990010, 990001, 1);\r\n"
      "INSERT INTO pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no) VALUES (990011, 990001, 2);\r\n"
      "INSERT INTO pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no) VALUES (990012, 990001, 2);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (990010, 990001, 100);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (990012, 990001, 200);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (990011, 990001, 200);\r\n"
      "INSERT INTO pdtable_134 (unique_comp_id, comp_table_number, comp_row_number) VALUES (990001, 0, 5);\r\n"
      "INSERT INTO pdtable_134 (unique_comp_id, comp_table_number, comp_row_number) VALUES (990002, 7, 0);\r\n"
      "INSERT INTO pdtable_134 (unique_comp_id, comp_table_number, comp_row_number) VALUES (990003, 7, 5)");
  Define();
  WatchLocks();
  // Marks the place in the log, so that LinesSince returns the lines of this load alone.
  const size_t before = LogLines().size();
  LoadClashes();

  EXPECT_EQ(Joined(LoadLines(LinesSince(before))), Joined(ExpectedLines(demo_->schema, true)));
  // The text is the project lock followed by the area locks. One entry with the own name and
  // status 1 in both parts means that both were held from the first copy to the last.
  EXPECT_EQ(locksDuringCopy_, std::set<std::string>{Own() + "|1 " + Own() + "|1"});
  // Released locks read as no owner and status 0.
  EXPECT_EQ(ProjectLock(), "NULL|0");
  EXPECT_EQ(AreaLocks(), "NULL|0");
  EXPECT_FALSE(IsReadOnlyMode());
  EXPECT_TRUE(boxes_.empty());

  for (const char* t : kTables) EXPECT_TRUE(IsMDBTableExists(t, "", WorkingMDBConn())) << t;
  // Counts in the PDS schema, which keeps its rows after the load and so serves as the reference.
  auto count = [&](const std::string& t) { return PdsRows("SELECT COUNT(*) FROM " + t).front(); };
  // The four tables not listed, pdtable_132 to pdtable_135, are cleaned after the copy, so their
  // counts may differ from the schema.
  for (const char* t : {"pdtable_131", "pdtable_111", "pdtable_112", "pdtable_113", "pdtable_116", "pdtable_117",
                        "pdtable_119", "pdtable_101"})
    EXPECT_EQ(Working(std::string("SELECT COUNT(*) FROM ") + t), std::vector<std::string>{count(t)}) << t;

  // pdtable_132 without the status-99 clash.
  EXPECT_EQ(Working("SELECT COUNT(*) FROM pdtable_132 WHERE unique_clash_id = " + first),
            std::vector<std::string>{"0"});
  // The total shows that the rows with status 99 went and no others did.
  EXPECT_EQ(Working("SELECT COUNT(*) FROM pdtable_132"),
            PdsRows("SELECT COUNT(*) FROM pdtable_132 WHERE if_approval_status <> 99"));
  // One history row per clash: the latest sequence (review), then the highest system_unique_no.
  const std::string newest133 =
      "SELECT system_unique_no FROM pdtable_133 a WHERE NOT EXISTS (SELECT 1 FROM pdtable_133 b WHERE "
      "b.unique_clash_id = a.unique_clash_id AND (b.unique_sequence_no > a.unique_sequence_no OR "
      "(b.unique_sequence_no = a.unique_sequence_no AND b.system_unique_no > a.system_unique_no))) ORDER BY 1";
  // A row is kept if no other row of its clash beats it, by a later review_date or, on the same
  // date, by a higher system_unique_no. The query for pdtable_133 works alike with
  // unique_sequence_no.
  const std::string newest135 =
      "SELECT system_unique_no FROM pdtable_135 a WHERE NOT EXISTS (SELECT 1 FROM pdtable_135 b WHERE "
      "b.unique_clash_id = a.unique_clash_id AND (b.review_date > a.review_date OR "
      "(b.review_date = a.review_date AND b.system_unique_no > a.system_unique_no))) ORDER BY 1";
  EXPECT_EQ(Working("SELECT system_unique_no FROM pdtable_133 ORDER BY 1"), PdsRows(newest133));
  EXPECT_EQ(Working("SELECT system_unique_no FROM pdtable_135 ORDER BY 1"), PdsRows(newest135));
  // The schema must hold more history rows than may remain, or the comparison above would pass
  // without any clean-up.
  EXPECT_LT(PdsRows(newest133).size(), std::stoul(count("pdtable_133")));
  // The sequence numbers are 1, 2 and 2. Rows 990011 and 990012 tie at 2, and the higher
  // system_unique_no decides.
  EXPECT_EQ(Working("SELECT system_unique_no FROM pdtable_133 WHERE unique_clash_id = 990001"),
            std::vector<std::string>{"990012"});
  // The dates are 100, 200 and 200. Row 990012 wins the tie although it was inserted before
  // 990011, so taking the last row inserted would fail here.
  EXPECT_EQ(Working("SELECT system_unique_no FROM pdtable_135 WHERE unique_clash_id = 990001"),
            std::vector<std::string>{"990012"});
  // The demo's review comments with line breaks load as generated.
  const auto broken = PdsRows(
      "SELECT MIN(system_unique_no) FROM pdtable_135 WHERE review_comment LIKE 'First line%' "
      "AND system_unique_no IN (" +
      newest135 + ")");
  ASSERT_EQ(broken.size(), 1u);
  // MIN over no rows still returns one row holding NULL, so the size check alone wouldn't notice
  // that the demo has no such comment.
  ASSERT_NE(broken.front(), "NULL");
  // The carriage return and line feed inside the field must not split the row or be changed by the
  // import.
  EXPECT_EQ(Working("SELECT review_comment FROM pdtable_135 WHERE system_unique_no = " + broken.front()),
            std::vector<std::string>{"First line\r\nsecond line"});
  // Components of table or row 0 gone.
  EXPECT_EQ(Working("SELECT unique_comp_id FROM pdtable_134 WHERE unique_comp_id >= 990001"),
            std::vector<std::string>{"990003"});
  // Of the three rows added above, 990001 fails on table 0 and 990002 on row 0, while 990003 with
  // 7 and 5 stays. This count extends the check to the demo's own components.
  EXPECT_EQ(Working("SELECT COUNT(*) FROM pdtable_134 WHERE comp_table_number = 0 OR comp_row_number = 0"),
            std::vector<std::string>{"0"});

  // The working database carries the password and the standard indexes.
  EXPECT_ANY_THROW(Connect2MDB(GetWorkingMDBPath(), ""));
  EXPECT_EQ(test::Indexes(WorkingMDBConn())["pdtable_133"].size(), 1u);
}

// Every field of every row with the columns' names and types, in the table's order.
std::vector<std::string> TableText(ado::ConnectionPtr& conn, const std::string& table) {
  auto rs = MDBRead("SELECT * FROM [" + table + "];", conn, ado::adLockReadOnly, true);
  // The first entry is reserved for the column names and types, so a table without rows gives a
  // list of one.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < rs->FieldCount(); ++i)
    out[0] += rs->Fields(i).Name() + ":" + std::to_string(rs->Fields(i).Type()) + " ";
  for (; !rs->Eof(); rs->MoveNext()) {
    std::string row;
    for (size_t i = 0; i < rs->FieldCount(); ++i) {
      const ado::Variant v = rs->Value(i);
      // Values stand in brackets and NULL doesn't, so an empty text "[]" can't be mistaken for
      // NULL.
      row += (v.IsNull() ? std::string("<null>") : "[" + v.ToText() + "]") + " ";
    }
    out.push_back(row);
  }
  return out;
}

// The lookup tables come through one dump of them all; each reads as an import of its own does.
TEST_F(Load, LookupTablesReadAsTheirOwnImports) {
  Define();
  const std::string alone = GetWorkingMDBPath() + "_alone.mdb";
  // A second database takes the separate imports, so the two ways of copying can be compared table
  // by table.
  ASSERT_TRUE(CreateMDB(alone, 5, "", false));
  const char* const lookups[] = {"pdtable_131", "pdtable_111", "pdtable_112", "pdtable_113",
                                 "pdtable_116", "pdtable_117", "pdtable_119", "pdtable_101"};
  // Imported alone while the load holds its locks, as the load's own copies are.
  SetStoreStepObserver([&](std::string_view step) {
    // The load reports many steps; reacting to this one makes the separate imports run once, while
    // the locks are held.
    if (step != std::string(kLoadStepImport) + "pdtable_132") return;
    CRIS other;
    for (const char* t : lookups)
      other.DBImport2Access(demo_->schema, std::string("SELECT * FROM ") + t + ";", alone, "", false);
  });
  LoadClashes();
  // The observer refers to local variables of this test, so it is taken away as soon as the load
  // is over.
  SetStoreStepObserver({});
  ado::ConnectionPtr conn = Connect2MDB(alone, "");
  for (const char* t : lookups) {
    const auto rows = TableText(conn, t);
    // More than one entry means at least one row besides the heading, so two empty tables can't
    // pass as equal.
    EXPECT_GT(rows.size(), 1u) << t;
    // Names, types, values and row order must all agree.
    EXPECT_EQ(TableText(WorkingMDBConn(), t), rows) << t;
  }
  // The connection is closed first, so that the file is no longer in use when it is deleted.
  CloseMDBConnection(conn, false);
  DeleteFileA(alone, false);
}

TEST_F(Load, SchemaWithoutSiteTableGetsAnEmptyOne) {
  // The load has to cope without this table, whereas the missing pdtable_113 in the next test
  // makes it fail.
  PdsSql("DROP TABLE pdtable_119");
  Define();
  const size_t before = LogLines().size();
  LoadClashes();

  EXPECT_EQ(Joined(LoadLines(LinesSince(before))), Joined(ExpectedLines(demo_->schema, false)));
  // The table exists all the same, with its two columns and no rows, so statements that name it
  // still work.
  EXPECT_EQ(GetMDBColumnNames("pdtable_119", "", WorkingMDBConn()),
            (std::vector<std::string>{"model_index_no", "site_id"}));
  EXPECT_EQ(Working("SELECT COUNT(*) FROM pdtable_119"), std::vector<std::string>{"0"});
  EXPECT_EQ(test::Indexes(WorkingMDBConn())["pdtable_119"].size(), 2u);
}

TEST_F(Load, LaterImportFailureLeavesNoProjectAndNoOwnLock) {
  // This table is the eighth in kTables, so the load fails in the middle of its work, with the
  // locks already taken.
  PdsSql("DROP TABLE pdtable_113");
  Define();
  WatchLocks();
  // The path is fetched before the load, because the failure resets it to an empty text and the
  // file could no longer be looked up.
  const std::string workingPath = GetWorkingMDBPath();
  const size_t before = LogLines().size();
  Error e = test::Failure([] { LoadClashes(); });

  // The source lists the callers from the outside in, so the failure can be followed from
  // LoadClashes down to the import.
  EXPECT_EQ(e.Source().rfind("LoadClashes: DBImport2Access: ", 0), 0u) << e.Source();
  EXPECT_EQ(locksDuringCopy_, std::set<std::string>{Own() + "|1 " + Own() + "|1"});
  EXPECT_EQ(ProjectLock(), "NULL|0");
  EXPECT_EQ(AreaLocks(), "NULL|0");
  EXPECT_FALSE(IsFileExists(workingPath));
  EXPECT_EQ(GetWorkingMDBPath(), "");
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
  // Either no connection is left or it is closed, which ADO reports as state 0.
  EXPECT_FALSE(WorkingMDBConn() && WorkingMDBConn()->State() != 0);
  // The start line of the failed copy, and no success line after it.
  auto lines = LoadLines(LinesSince(before));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Importing data ('SELECT * FROM pdtable_113;') from schema '" + demo_->schema + "' ...");
}

TEST_F(Load, LockOfAnotherUserSetDuringTheCopySurvivesTheRelease) {
  // One area is enough: the others keep the own lock, which shows whether the release tells the
  // two owners apart.
  const std::string area = PdsRows("SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1").front();
  Define();
  SetStoreStepObserver([&](std::string_view step) {
    // At this step the own locks are already set. The project and the chosen area are handed to
    // another user behind the load's back.
    if (step == std::string(kLoadStepImport) + "pdtable_133") {
      ProjectLockA(demo_->projectNo, "jsmith");
      PdsSql(
          "UPDATE pdtable_112 SET area_lock_owner = 'jsmith', area_lock_status = 1, area_lock_date = 1 "
          "WHERE interference_mode = 1 AND area_index_no = " +
          area);
    }
  });
  const size_t before = LogLines().size();
  // The load still succeeds; a lock that changed hands is only reported in the log.
  LoadClashes();

  EXPECT_EQ(ProjectLock(), "jsmith|1");
  // The areas still under the own lock are freed, and the one taken over keeps its new owner.
  EXPECT_EQ(AreaLocks(), "NULL|0,jsmith|1");
  std::string owner, date;
  // Fills in the owner and the date, and the date is needed for the exact log line checked below.
  ASSERT_TRUE(IsProjectLocked(demo_->projectNo, owner, date));
  auto lines = LinesSince(before);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Project marker file stays locked by 'jsmith' since " + date), 1);
  // The beginning alone is compared, so the date that ends the line may be anything.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("Some of area marker files stay locked by 'jsmith' since ", 0) == 0;
                          }),
            1);
}

TEST_F(Load, FailedAreaLockReleasesTheProjectLock) {
  Define();
  // Refuses just the statement that sets an own area lock. An update that clears the owner doesn't
  // begin this way and passes, so the release can still run.
  pds::SetProjectDbHook([](pds::DbStatement, const std::string&, const std::string& sql) {
    if (sql.rfind("UPDATE pdtable_112 SET area_lock_owner = 'QM_", 0) == 0) throw OwnError("", "area lock refused");
  });
  Error e = test::Failure([] { LoadClashes(); });
  // The hook is removed before the locks are read again and before other tests use the database.
  pds::SetProjectDbHook({});
  EXPECT_EQ(e.Description(), "area lock refused");
  EXPECT_EQ(ProjectLock(), "NULL|0");
  EXPECT_EQ(AreaLocks(), "NULL|0");
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
}

// The parameter is the name of the load step at which the observer raises an error.
class StoppedLoad : public Load, public ::testing::WithParamInterface<std::string> {};

TEST_P(StoppedLoad, LeavesNoProjectNoFileAndNoOwnLock) {
  Define();
  const std::string workingPath = GetWorkingMDBPath();
  SetStoreStepObserver([&](std::string_view step) {
    // An error thrown by the observer comes out of the load as if the step itself had failed,
    // which gives an exact point of failure.
    if (step == GetParam()) throw OwnError("", "stopped at %0%", {step});
  });
  Error e = test::Failure([] { LoadClashes(); });
  // The step name in the text shows that the load stopped at the step asked for and not earlier
  // for some other reason.
  EXPECT_EQ(e.Description(), MessageTemplate("stopped at %0%", {GetParam()}));
  // The error is raised with an empty source, so LoadClashes stands alone here; a failed import
  // has further names behind it.
  EXPECT_EQ(e.Source(), "LoadClashes");
  EXPECT_EQ(ProjectLock(), "NULL|0");
  EXPECT_EQ(AreaLocks(), "NULL|0");
  EXPECT_FALSE(IsFileExists(workingPath));
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
}

// The steps reach from taking the locks to the clean-up. Some come after the locks are given back,
// and even then the working file must go.
INSTANTIATE_TEST_SUITE_P(Load, StoppedLoad,
                         ::testing::Values(kLoadStepTakeLocks, std::string(kLoadStepImport) + "pdtable_135",
                                           kLoadStepReleaseLocks, kLoadStepPrepare, kLoadStepCheckClashes,
                                           kLoadStepCleanUp),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the part after the last colon is used. Without a colon
                           // rfind gives npos, and adding 1 wraps to 0, which keeps the whole
                           // text.
                           std::string n = i.param.substr(i.param.rfind(':') + 1);
                           return n;
                         });

// One state of the clash table with its outcome: either the error text or the number of rows left.
struct ClashCheck {
  const char* name;
  const char* statements;  // on the schema before the load
  std::string error;       // "" : loads; "%P%" stands for the project number
  const char* rowsAfter;   // rows of pdtable_132 in the working database after a load
};

// GoogleTest finds this function by the type of its argument and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const ClashCheck& c, std::ostream* os) { *os << c.name; }

class ClashChecks : public Load, public ::testing::WithParamInterface<ClashCheck> {};

TEST_P(ClashChecks, RunBeforeTheCleanUp) {
  const ClashCheck& c = GetParam();
  PdsSql(c.statements);
  Define();
  const std::string workingPath = GetWorkingMDBPath();
  // Stays empty if the load succeeds, so the one comparison below serves both outcomes.
  std::string error;
  try {
    LoadClashes();
  } catch (const Error& e) {
    error = e.Description();
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "LoadClashes");
  }
  std::string expected = c.error;
  // Replaces every mark, three characters at a time. The search restarts from the front each time,
  // so the loop ends only if the project number doesn't contain the mark itself.
  for (size_t p; (p = expected.find("%P%")) != std::string::npos;) expected.replace(p, 3, demo_->projectNo);
  EXPECT_EQ(error, expected);
  // The row count is read only after a successful load, since a refused one leaves no working
  // database.
  if (expected.empty()) {
    EXPECT_EQ(Working("SELECT COUNT(*) FROM pdtable_132"), std::vector<std::string>{c.rowsAfter});
  } else {
    EXPECT_FALSE(IsFileExists(workingPath));
    EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
  }
  // The project lock must be free whether the load succeeded or was refused.
  EXPECT_EQ(ProjectLock(), "NULL|0");
}

// AllWithdrawn loads with no rows left, because the test for an empty table counts before status
// 99 is removed. DuplicateWithdrawn fails for the same reason: its second row would vanish in the
// clean-up, but the check sees it first. In that text %0% and %1% stay as they are, with their
// values after the bars.
const ClashCheck kClashChecks[] = {
    {"Empty", "DELETE FROM pdtable_132",
     "No clashes in PDS-Project '%P%' found.\r\nPlease run PDS Interference Checker at first", ""},
    {"AllWithdrawn", "UPDATE pdtable_132 SET if_approval_status = 99", "", "0"},
    {"DuplicateWithdrawn",
     "INSERT INTO pdtable_132 (unique_clash_id, if_approval_status) SELECT unique_clash_id, 99 FROM pdtable_132 "
     "WHERE unique_clash_id = (SELECT MIN(unique_clash_id) FROM pdtable_132)",
     "Double clashes in PDS-Project '%0%' found.%1%Please run PDS Interference Checker again|||%P%|||\r\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Load, ClashChecks, ::testing::ValuesIn(kClashChecks),
                         [](const ::testing::TestParamInfo<ClashCheck>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qm
