// The merge of the local review state into fresh copies of the PDS clash tables, run on small
// temporary databases built by each test.
#include "clashstore/MergeReviews.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/LOGModule.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

constexpr int64_t kT = 1700000000;  // "$" in the rows below; "$+n" and "$-n" are seconds from it
// The merge raises this text as an error when it has written nothing, so a scenario without
// changes expects it in Result::error. The schema name is the one that Merge() passes.
constexpr const char* kNoChanges = "No changes found between Quellmark database and project schema 'pd_t'";

// "$+n" -> the PDS time stamp kT+n; "@+n" -> the local date of that stamp as a Jet literal.
std::string Expand(const std::string& s) {
  // The marks are replaced from left to right and the rest is copied. With kT = 1700000000, "10,
  // $-50" becomes "10, 1699999950". Dates are local, so the call must run while the fixture's time
  // zone is set.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c != '$' && c != '@') {
      out += s[i++];
      continue;
    }
    ++i;
    int64_t v = kT;
    // A sign belongs to the mark only when a digit follows it. Otherwise the mark stands for kT
    // itself and the sign is copied as ordinary text.
    if (i < s.size() && (s[i] == '+' || s[i] == '-') && i + 1 < s.size() &&
        std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      int sign = s[i] == '-' ? -1 : 1;
      size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      v += sign * std::stoll(s.substr(i + 1, j - i - 1));
      i = j;
    }
    // Both marks share the offset arithmetic and differ only here, so "@+50" in a local row and
    // "$+50" in a PDS row are the same instant and can be compared by the merge.
    out += c == '$' ? std::to_string(v) : Date2SqlLiteral(TimeStamp2Date(static_cast<int32_t>(v)));
  }
  return out;
}

// Gives the rows as "4|10\n5|11", the form of the expected texts. SQL NULL reads "NULL" while an
// empty text reads as nothing between the bars, so the two stay distinct.
std::string Rows(ConnectionPtr& c, const std::string& sql) {
  auto rs = MDBRead(sql, c, ado::adLockOptimistic, true);
  // An empty result returns before GetString, since pop_back needs at least the newline that ends
  // the last row.
  if (rs->Eof()) return "";
  std::string s = rs->GetString(-1, "|", "\n", "NULL");
  s.pop_back();
  return s;
}

// The count of affected rows is dropped: the tests check what the tables hold and what the merge
// logs.
void Exec(ConnectionPtr& c, const std::string& sql) {
  int32_t n = 0;
  MDBWrite(sql, c, n);
}

// Each string is the VALUES list of one row, in the column order of its table in Build(), and may
// hold the "$" and "@" marks. Rows are inserted in the order given, which lets a test list clashes
// out of number order.
struct Tables {
  std::vector<std::string> checks;   // pdtable_131: discipline, area, completion date
  std::vector<std::string> clashes;  // pdtable_132: id, area, area b, approval status, recent review date, discipline
  std::vector<std::string> reviews;  // pdtable_135: all eight columns
  std::vector<std::string> local;    // base_clash_table: id, status, action, comment, review date, action discipline
};

// What one merge gave back, whether it succeeded or raised. The counts start at -1, which no
// COUNT(*) gives, so a count that the merge did not set cannot pass for a real one.
struct Result {
  bool changesFound = false;
  int32_t count132 = -1, count135 = -1;
  std::vector<int32_t> unwritten;
  std::string error;                // description, "" when none
  std::vector<std::string> status;  // the status lines of the call
};

// Each test builds one database file, merges into it by path and then queries it. Build() and
// Query() close their own connection before they return, so the merge meets the file without a
// connection of theirs.
class MergeReviews : public ::testing::Test {
 protected:
  // Also called by hand from tests that run several cases. It must leave a database without
  // tables, because Build() creates them, and a log file that LogLines() can read.
  void SetUp() override {
    dir_ = test::MakeScratchDir("merge");
    path_ = fs::ToWindowsPath(dir_ / "temp.mdb");
    ASSERT_TRUE(CreateMDB(path_, 5, "", false));
    InitLOGFile("", "", fs::ToWindowsPath(dir_ / "run.log"));
  }

  ConnectionPtr Open() { return Connect2MDB(path_, ""); }

  // Creates the PDS copies and the local table in one file, as the merge expects them. The
  // discipline table has fixed rows, 1 'Piping' and 2 'Equipment'; a test that needs more adds
  // them after this call and before Merge().
  void Build(const Tables& t) {
    auto c = Open();
    Exec(c, "CREATE TABLE pdtable_111 (discipline_indx_no SMALLINT, discipline_name VARCHAR(20))");
    Exec(c, "INSERT INTO pdtable_111 VALUES (1, 'Piping')");
    Exec(c, "INSERT INTO pdtable_111 VALUES (2, 'Equipment')");
    Exec(c, "CREATE TABLE pdtable_131 (discipline_indx_no SMALLINT, area_index_no SMALLINT, completion_date INT)");
    Exec(c,
         "CREATE TABLE pdtable_132 (unique_clash_id INT, area_index_no SMALLINT, area_index_no_b SMALLINT, "
         "if_approval_status SMALLINT, recent_review_date INT, action_discipline SMALLINT)");
    Exec(c,
         "CREATE TABLE pdtable_135 (system_unique_no INT, unique_clash_id INT, review_date INT, review_user_no INT, "
         "responsib_user_no INT, action SMALLINT, review_comment VARCHAR(100), approval_method SMALLINT)");
    Exec(c,
         "CREATE TABLE base_clash_table (clash_id INT, status VARCHAR(255), action VARCHAR(255), review_comment "
         "VARCHAR(255), recent_review_date DATETIME, action_discipline VARCHAR(255))");
    for (auto& r : t.checks) Exec(c, "INSERT INTO pdtable_131 VALUES (" + Expand(r) + ")");
    for (auto& r : t.clashes) Exec(c, "INSERT INTO pdtable_132 VALUES (" + Expand(r) + ")");
    for (auto& r : t.reviews) Exec(c, "INSERT INTO pdtable_135 VALUES (" + Expand(r) + ")");
    for (auto& r : t.local) Exec(c, "INSERT INTO base_clash_table VALUES (" + Expand(r) + ")");
    CloseMDBConnection(c, false);
  }

  // Statements the engine runs beside the program's (triggers that stand for a damaged copy).
  void Sqlite(const std::string& sql) {
    // The database file is opened directly through SQLite by its host path. A trigger created here
    // is stored in the file, so it also fires for the statements that the merge later runs through
    // its own connection.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "temp.mdb").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // SQLite sets the message only on failure, and freeing a null pointer does nothing, so no
    // check is needed.
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // Catches the error instead of passing it on, so a test can check the output parameters and the
  // log of a merge that failed halfway. The parameters are references into the result and keep
  // what was set before the throw.
  Result Merge() {
    Result r;
    // The log grows over the whole test. Remembering its length here lets the status hold just the
    // lines that this call wrote.
    size_t before = LogLines().size();
    try {
      MergeReviews2PDSTables(path_, "pd_t", r.changesFound, r.count132, r.count135, r.unwritten);
    } catch (const Error& e) {
      r.error = e.Description();
      error_ = e;
    }
    auto lines = LogLines();
    r.status.assign(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    return r;
  }

  // The statement goes through Expand() too, so it may use "$" and "@", and neither character can
  // stand for itself in it.
  std::string Query(const std::string& sql) {
    auto c = Open();
    std::string s = Rows(c, Expand(sql));
    CloseMDBConnection(c, false);
    return s;
  }

  // The texts of the timestamped log lines.
  std::vector<std::string> LogLines() { return test::RunLogLines(dir_ / "run.log"); }

  // The folder is the host path, used for the log and for direct SQLite access; path_ is the
  // Windows form of the database path, which the program's own functions take.
  std::filesystem::path dir_;
  std::string path_;
  // The last error a merge raised, kept whole because Result holds just its description. A merge
  // that succeeds does not reset it, so read it only after one that failed.
  Error error_{0, "", ""};
  // Local time 5:30 ahead of UTC, so the offset of the time-stamp conversion shows.
  test::ScopedEnv tz_{"TZ", "<+0530>-5:30"};
};

// Compares whole lines, so "1 records updated" is not found in "11 records updated". It ignores
// order and repeats; StatusLinesAndWorkTables checks those.
bool HasLine(const Result& r, const std::string& line) {
  for (auto& s : r.status)
    if (s == line) return true;
  return false;
}

// Starting tables and the state expected after one merge. The expected rows are joined by newlines
// and may use "$", and the three numbers are those of the merge's log lines.
struct Scenario {
  const char* name;
  Tables in;
  const char* want132;  // unique_clash_id|if_approval_status|recent_review_date|action_discipline
  const char* want135;  // all columns by system_unique_no
  int inserted, updated135, updated132;
  std::vector<int32_t> unwritten;
  const char* error;  // "" for a merge that succeeds
};

TEST_F(MergeReviews, Scenarios) {
  // The expected rows fix these codes: 'Approved' is status and approval method 2, 'Unapproved' is
  // 1; 'Unapprove Clash' is action 1, 'Approve Real Clash' 2 and 'Approve False Clash' 3. A new
  // review row gets 0 for both user numbers, while an updated row keeps its own, here 7.
  const std::vector<Scenario> scenarios = {
      {"never reviewed: no time stamp, nothing changes",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 1"},
        {"4, 10, $-50, 7, 7, 1, 'old', 1"},
        {"10, 'Approved', 'Approve Real Clash', 'other', NULL, 'Equipment'"}},
       "10|1|$|1",
       "4|10|$-50|7|7|1|old|1",
       0,
       0,
       0,
       {},
       kNoChanges},
      {"reviewed after the check, no PDS review since: one new row after the highest number",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $-500, 1"},
        {"4, 10, $-50, 7, 7, 1, 'old', 1"},
        {"10, 'Approved', 'Approve Real Clash', 'fine', @+50, 'Equipment'"}},
       "10|2|$|2",
       "4|10|$-50|7|7|1|old|1\n5|10|$+50|0|0|2|fine|2",
       1,
       0,
       1,
       {},
       ""},
      {"reviewed after the check, an older PDS review since: that row is updated",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 1"},
        {"3, 10, $-80, 7, 7, 1, 'first', 1", "4, 10, $+10, 7, 7, 1, 'pds', 1"},
        {"10, 'Approved', 'Approve False Clash', 'mine', @+50, 'Piping'"}},
       "10|2|$|1",
       "3|10|$-80|7|7|1|first|1\n4|10|$+50|7|7|3|mine|2",
       0,
       1,
       1,
       {},
       ""},
      {"a newer PDS review since the check: the local review is not written",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 1"},
        {"4, 10, $+80, 7, 7, 1, 'pds', 1"},
        {"10, 'Approved', 'Approve Real Clash', 'mine', @+50, 'Piping'"}},
       "10|1|$|1",
       "4|10|$+80|7|7|1|pds|1",
       0,
       0,
       0,
       {10},
       kNoChanges},
      {"local review dated as the newest PDS review (as loaded): nothing changes, nothing reported",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 1"},
        {"3, 10, $-90, 7, 7, 3, 'first', 2", "4, 10, $+20, 7, 7, 2, 'pds', 1"},
        {"10, 'Unapproved', 'Unapprove Clash', 'pds', @+20, 'Piping'"}},
       "10|1|$|1",
       "3|10|$-90|7|7|3|first|2\n4|10|$+20|7|7|2|pds|1",
       0,
       0,
       0,
       {},
       kNoChanges},
      {"comments from NULL to text and from text to NULL",
       {{"1, 1, $"},
        {"10, 1, 2, 2, $, 1", "11, 1, 2, 2, $, 1"},
        {"4, 10, $+10, 7, 7, 2, NULL, 2", "5, 11, $+10, 7, 7, 2, 'was', 2"},
        {"10, 'Approved', 'Approve Real Clash', 'now', @+60, 'Piping'",
         "11, 'Approved', 'Approve Real Clash', NULL, @+60, 'Piping'"}},
       "10|2|$|1\n11|2|$|1",
       "4|10|$+60|7|7|2|now|2\n5|11|$+60|7|7|2|NULL|2",
       0,
       2,
       0,
       {},
       ""},
      {"action, status and discipline texts in other letter case",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 1", "11, 1, 2, 1, $, 1"},
        {"4, 10, $+10, 7, 7, 1, 'x', 1", "5, 11, $+10, 7, 7, 1, 'x', 1"},
        {"10, 'APPROVED', 'approve real clash', 'x', @+60, 'PIPING'",
         "11, 'approved', 'APPROVE FALSE CLASH', 'x', @+60, 'equipment'"}},
       "10|2|$|1\n11|2|$|2",
       "4|10|$+60|7|7|2|x|2\n5|11|$+60|7|7|3|x|2",
       0,
       2,
       2,
       {},
       ""},
      {"empty pdtable_135: new rows numbered from 1 in ascending clash order",
       {{"1, 1, $"},
        {"30, 1, 2, 1, $, 1", "20, 1, 2, 1, $, 1", "10, 1, 2, 1, $, 1"},
        {},
        {"30, 'Approved', 'Approve Real Clash', NULL, @+5, 'Piping'",
         "20, 'Unapproved', 'Unapprove Clash', 'look', @+6, 'Piping'",
         "10, 'Approved', 'Approve False Clash', NULL, @+7, 'Piping'"}},
       "10|2|$|1\n20|1|$|1\n30|2|$|1",
       "1|10|$+7|0|0|3|NULL|2\n2|20|$+6|0|0|1|look|1\n3|30|$+5|0|0|2|NULL|2",
       3,
       0,
       2,
       {},
       ""},
      {"tied latest checks stay; a review at the check counts, one a second before does not",
       {{"1, 1, $-900", "1, 1, $", "1, 1, $", "2, 1, $-10"},
        {"10, 1, 2, 1, $-900, 1", "11, 1, 2, 1, $-900, 1"},
        {},
        {"10, 'Approved', 'Approve Real Clash', NULL, @, 'Piping'",
         "11, 'Approved', 'Approve Real Clash', NULL, @-1, 'Piping'"}},
       "10|2|$|1\n11|1|$-900|1",
       "1|10|$|0|0|2|NULL|2",
       1,
       0,
       1,
       {11},
       ""},
      {"several checks through both areas and any discipline: the latest decides",
       {{"1, 1, $", "2, 1, $+120", "2, 2, $+200", "1, 3, $+150"},
        {"10, 1, 2, 1, $-900, 1", "11, 3, 1, 1, $-900, 1"},
        {"4, 10, $-50, 7, 7, 1, NULL, 1"},
        {"10, 'Approved', 'Approve Real Clash', 'a', @+100, 'Piping'",
         "11, 'Approved', 'Approve Real Clash', 'b', @+160, 'Piping'"}},
       "10|2|$+200|1\n11|2|$+150|1",
       "4|10|$+100|7|7|2|a|2\n5|11|$+160|0|0|2|b|2",
       1,
       1,
       2,
       {},
       ""},
      {"areas without a check row: no new row, the PDS check date stays",
       {{"1, 1, $"},
        {"10, 7, 8, 1, $-300, 1", "11, 7, 8, 1, $-300, 1"},
        {"4, 10, $-400, 7, 7, 1, NULL, 1"},
        {"10, 'Approved', 'Approve Real Clash', 'ok', @+10, 'Equipment'",
         "11, 'Approved', 'Approve Real Clash', 'ok', @+10, 'Piping'"}},
       "10|2|$-300|2\n11|1|$-300|1",
       "4|10|$+10|7|7|2|ok|2",
       0,
       1,
       1,
       {11},
       ""},
      {"a discipline name without a match keeps the PDS discipline",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 2"},
        {"4, 10, $+10, 7, 7, 1, NULL, 1"},
        {"10, 'Approved', 'Approve Real Clash', NULL, @+20, 'Civil'"}},
       "10|2|$|2",
       "4|10|$+20|7|7|2|NULL|2",
       0,
       1,
       1,
       {},
       ""},
      {"a cleared discipline becomes 0 where PDS names one; where PDS names none its value stays",
       {{"1, 1, $"},
        {"10, 1, 2, 1, $, 1", "11, 1, 2, 1, $, 2", "12, 1, 2, 1, $, 7", "13, 1, 2, 1, $, 0",
         "14, 1, 2, 1, $, NULL", "15, 1, 2, 1, $, 2"},
        {"4, 10, $+10, 7, 7, 1, NULL, 1", "5, 11, $+10, 7, 7, 1, NULL, 1", "6, 12, $+10, 7, 7, 1, NULL, 1",
         "7, 13, $+10, 7, 7, 1, NULL, 1", "8, 14, $+10, 7, 7, 1, NULL, 1", "9, 15, $+10, 7, 7, 1, NULL, 1"},
        {"10, 'Unapproved', 'Unapprove Clash', NULL, @+20, NULL",
         "11, 'Unapproved', 'Unapprove Clash', NULL, @+20, '  '",
         "12, 'Unapproved', 'Unapprove Clash', NULL, @+20, NULL",
         "13, 'Unapproved', 'Unapprove Clash', NULL, @+20, ''",
         "14, 'Unapproved', 'Unapprove Clash', NULL, @+20, NULL",
         "15, 'Unapproved', 'Unapprove Clash', NULL, @+20, 'Equipment'"}},
       "10|1|$|0\n11|1|$|0\n12|1|$|7\n13|1|$|0\n14|1|$|NULL\n15|1|$|2",
       "4|10|$+10|7|7|1|NULL|1\n5|11|$+10|7|7|1|NULL|1\n6|12|$+10|7|7|1|NULL|1\n7|13|$+10|7|7|1|NULL|1\n"
       "8|14|$+10|7|7|1|NULL|1\n9|15|$+10|7|7|1|NULL|1",
       0,
       0,
       2,
       {},
       ""},
      {"empty PDS check date and discipline take the local values",
       {{"1, 1, $"},
        {"10, 1, 2, 2, NULL, NULL"},
        {"4, 10, $+5, 7, 7, 2, NULL, 2"},
        {"10, 'Approved', 'Approve Real Clash', NULL, @+10, 'Piping'"}},
       "10|2|$|1",
       "4|10|$+5|7|7|2|NULL|2",
       0,
       0,
       1,
       {},
       ""},
  };
  // A review gets a new row when it is not older than the latest check of either area and PDS has
  // no review since that check. Otherwise the newest PDS review is updated if it is older. With
  // checks up to +200, a PDS review at -50 and a local one at +100, row 4 is updated; with a check
  // at +150, no PDS review and a local one at +160, row 5 is added.
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // The fixture has no TearDown of its own and the inherited one does nothing, so it is SetUp
    // that gives each scenario a new database and log.
    TearDown();
    SetUp();
    Build(s.in);
    Result r = Merge();
    // A merge that changes nothing is an error too. The table checks below still run then, and
    // show that the rows stayed as they were.
    EXPECT_EQ(r.error, s.error);
    EXPECT_EQ(
        Query("SELECT unique_clash_id, if_approval_status, recent_review_date, action_discipline FROM pdtable_132 "
              "ORDER BY unique_clash_id"),
        Expand(s.want132));
    // A review whose action and comment equal those in PDS keeps its old date even if the local
    // date is later: with PDS at +10 and the local review at +20, the row still reads $+10.
    EXPECT_EQ(Query("SELECT * FROM pdtable_135 ORDER BY system_unique_no"), Expand(s.want135));
    // The three lines are expected with zeros as well, so the merge must log them before it raises
    // the error for no changes.
    EXPECT_TRUE(HasLine(r, "pdtable_135: " + std::to_string(s.inserted) + " records inserted"));
    EXPECT_TRUE(HasLine(r, "pdtable_135: " + std::to_string(s.updated135) + " records updated"));
    EXPECT_TRUE(HasLine(r, "pdtable_132: " + std::to_string(s.updated132) + " records updated"));
    EXPECT_EQ(r.unwritten, s.unwritten);
    // The sum is taken before the comparison: one written row in either table is enough to set the
    // flag.
    EXPECT_EQ(r.changesFound, s.updated135 + s.inserted + s.updated132 > 0);
    // The counts are compared only after a merge that succeeds; one that raised an error need not
    // have set them.
    if (!r.error.empty()) continue;
    EXPECT_EQ(r.count132, std::stoi(Query("SELECT COUNT(*) FROM pdtable_132")));
    EXPECT_EQ(r.count135, std::stoi(Query("SELECT COUNT(*) FROM pdtable_135")));
  }
}

// The action discipline of reviewed clashes against a discipline table with rows that name nothing
// and names held by two rows. The working table holds the name the load read through PDS's index (a
// row without a name reads empty); a clash whose name is still that of its index was not touched.
TEST_F(MergeReviews, ActionDisciplineIsWrittenOnlyWhereTheUserChangedIt) {
  // One clash per case, all merged in a single run. The values are SQL text, so "NULL" is a
  // database null and a name carries its own quotes.
  struct Case {
    const char* name;
    const char* pds;     // pdtable_132.action_discipline before
    const char* status;  // the local status; "Unapproved" leaves the PDS status as it is
    const char* local;   // base_clash_table.action_discipline
    const char* want;    // pdtable_132.action_discipline after
  };
  // The local name is compared with the name of the PDS index, ignoring letter case and taking
  // blank, empty and NULL as alike. If they match, the index stays, so 5 with 'PIPING' stays 5. If
  // they differ, a blank name gives 0, a known name gives its lowest index and an unknown name
  // leaves the index alone.
  const std::vector<Case> cases = {
      {"untouched, its row's name NULL", "40", "Approved", "NULL", "40"},
      {"untouched, its row's name empty", "41", "Approved", "NULL", "41"},
      {"untouched, its row's name blank, read as NULL", "43", "Approved", "NULL", "43"},
      {"untouched, its row's name blank, read as blank", "43", "Approved", "'   '", "43"},
      {"untouched and not approved, its row's name NULL", "40", "Unapproved", "NULL", "40"},
      {"cleared, NULL", "1", "Approved", "NULL", "0"},
      {"cleared, empty", "2", "Approved", "''", "0"},
      {"cleared, blank", "3", "Approved", "'  '", "0"},
      {"cleared and not approved", "2", "Unapproved", "NULL", "0"},
      {"untouched at the lower of two 'Piping'", "1", "Approved", "'Piping'", "1"},
      {"untouched at the higher of two 'Piping'", "5", "Approved", "'Piping'", "5"},
      {"untouched and not approved at the lower 'Piping'", "1", "Unapproved", "'Piping'", "1"},
      {"untouched and not approved at the higher 'Piping'", "5", "Unapproved", "'Piping'", "5"},
      {"set again in other letter case at the higher 'Piping'", "5", "Approved", "'PIPING'", "5"},
      {"untouched at the higher of two 'Civil' spelt alike but for case", "9", "Approved", "'Civil'", "9"},
      {"changed to 'Piping': the lowest of its rows", "2", "Approved", "'Piping'", "1"},
      {"changed to 'piping' in other letter case", "3", "Approved", "'piping'", "1"},
      {"changed to 'Civil', rows 9 and 4", "2", "Approved", "'Civil'", "4"},
      {"changed from a row without a name", "40", "Approved", "'Equipment'", "2"},
      {"changed from a discipline PDS has no row of", "7", "Approved", "'Piping'", "1"},
      {"changed to a name without a row: PDS's stays", "3", "Approved", "'Valves'", "3"},
      {"changed from PDS's 0", "0", "Approved", "'Structural'", "3"},
      {"NULL in PDS, none locally", "NULL", "Approved", "NULL", "NULL"},
  };
  // Just the check is shared. The loop adds a clash, a PDS review and a local review for each
  // case, with clash numbers from 100 and review numbers from 1.
  Tables t{{"1, 1, $"}, {}, {}, {}};
  int updated132 = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::string id = std::to_string(100 + k);
    const bool approved = std::string(c.status) == "Approved";
    t.clashes.push_back(id + ", 1, 2, 1, $, " + c.pds);
    // The PDS review is later than the check and older than the local one at +20, so no case adds
    // a review row. Approved cases change its action from 1 to 2; unapproved cases match it and
    // leave it as it is.
    t.reviews.push_back(std::to_string(k + 1) + ", " + id + ", $+10, 7, 7, 1, NULL, 1");
    t.local.push_back(id + ", '" + c.status + "', '" + (approved ? "Approve Real Clash" : "Unapprove Clash") +
                      "', NULL, @+20, " + c.local);
    // An approved clash counts because its status goes from 1 to 2, even if its discipline stays.
    // An unapproved one counts only if the discipline changes: 2 cleared to 0 adds one, 40 left at
    // 40 adds none. The comparison is by content, since one side is a std::string.
    updated132 += approved || std::string(c.pds) != c.want;
  }
  Build(t);
  {
    // Added after Build(), which creates the table. Row 9 'Civil' goes in before row 4 'CIVIL', so
    // a lookup that took the first row inserted instead of the lowest index would give 9 where 4
    // is expected.
    auto c = Open();
    for (const char* row :
         {"5, 'Piping'", "3, 'Structural'", "9, 'Civil'", "4, 'CIVIL'", "40, NULL", "41, ''", "43, '   '"})
      Exec(c, std::string("INSERT INTO pdtable_111 VALUES (") + row + ")");
    CloseMDBConnection(c, false);
  }
  Result r = Merge();
  EXPECT_EQ(r.error, "");
  // The exact count also catches a clash that was rewritten with the values it already had, which
  // the table checks below cannot show.
  EXPECT_TRUE(HasLine(r, "pdtable_132: " + std::to_string(updated132) + " records updated"));
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const std::string id = std::to_string(100 + k);
    // Status and discipline are read together, so a case fails as well if keeping the discipline
    // also held back the new status.
    EXPECT_EQ(Query("SELECT if_approval_status, action_discipline FROM pdtable_132 WHERE unique_clash_id = " + id),
              std::string(std::string(cases[k].status) == "Approved" ? "2|" : "1|") + cases[k].want);
  }
}

TEST_F(MergeReviews, StatusLinesAndWorkTables) {
  // Two checks of one discipline and area, an old PDS review and a newer local one: enough for one
  // new review row and for the older check to be dropped.
  Build({{"1, 1, $-900", "1, 1, $"},
         {"10, 1, 2, 1, $-500, 1"},
         {"4, 10, $-50, 7, 7, 1, 'old', 1"},
         {"10, 'Approved', 'Approve Real Clash', 'fine', @+50, 'Equipment'"}});
  Result r = Merge();
  ASSERT_EQ(r.error, "");
  // Each entry holds the table and column with the quotes between them; the outer quotes are added
  // in the loop. The first gives "Creating index on table: 'base_clash_table' column:
  // 'clash_id'...".
  std::vector<std::string> index;
  for (const char* t : {"base_clash_table' column: 'clash_id", "pdtable_132' column: 'unique_clash_id",
                        "pdtable_135' column: 'unique_clash_id", "pdtable_131' column: 'area_index_no"})
    index.push_back(std::string("Creating index on table: '") + t + "'...");
  // The whole list is compared, so an extra line, a lost one or a changed order fails. The index
  // on org_pdtable_135 comes after the check for changes has begun, apart from the four made at
  // the start.
  EXPECT_EQ(r.status, (std::vector<std::string>{
                          index[0],
                          "Index created successfully",
                          index[1],
                          "Index created successfully",
                          index[2],
                          "Index created successfully",
                          index[3],
                          "Index created successfully",
                          "pdtable_132 (schema 'pd_t'): current records count 1",
                          "pdtable_135 (schema 'pd_t'): current records count 1",
                          "Checking for changes ...",
                          "Creating index on table: 'org_pdtable_135' column: 'unique_clash_id'...",
                          "Index created successfully",
                          "pdtable_135: 1 records inserted",
                          "pdtable_135: 0 records updated",
                          "pdtable_132: 1 records updated",
                          "pdtable_132 (Quellmark database): records count 1",
                          "pdtable_135 (Quellmark database): records count 2",
                      }));
  EXPECT_TRUE(r.changesFound);
  EXPECT_EQ(r.count132, 1);
  // One PDS review and the one inserted. pdtable_135 may grow in a merge, whereas pdtable_132 must
  // keep its count.
  EXPECT_EQ(r.count135, 2);
  // What the stage leaves behind: the time stamps, the PDS reviews as they came, the reduced checks.
  EXPECT_EQ(Query("SELECT clash_id, review_timestamp FROM base_clash_table"), Expand("10|$+50"));
  // Still just row 4, although pdtable_135 now has row 5 too: the copy holds none of the merge's
  // inserts.
  EXPECT_EQ(Query("SELECT system_unique_no FROM org_pdtable_135"), "4");
  // Of the checks at -900 and 0 for the same area, only the later one is left.
  EXPECT_EQ(Query("SELECT completion_date FROM pdtable_131"), Expand("$"));
  // The number planned for the new review: the highest in use is 4, so clash 10 gets 5.
  EXPECT_EQ(Query("SELECT ID, unique_clash_id FROM _temp_table"), "5|10");
}

TEST_F(MergeReviews, ReviewTimeStampIsTheNearestSecond) {
  // Local dates a hair off a whole second, as the date arithmetic of the grid leaves them.
  Build({{"1, 1, $"}, {"10, 1, 2, 1, $, 1", "11, 1, 2, 1, $, 1"}, {}, {}});
  // The local rows are inserted by hand because "@" gives the date of a whole second. A plain
  // number keeps the fraction, and 17 significant digits let the double be read back unchanged.
  auto c = Open();
  char below[64], above[64];
  // Dates count days, so 1e-9 is about 0.09 milliseconds. Cutting off the fraction would turn this
  // date into kT-1, one second before the check, and clash 10 would get no review row.
  std::snprintf(below, sizeof below, "%.17g", TimeStamp2Date(static_cast<int32_t>(kT)) - 1e-9);
  // The same distance above a whole second, where rounding up would give kT+8 instead of kT+7.
  std::snprintf(above, sizeof above, "%.17g", TimeStamp2Date(static_cast<int32_t>(kT + 7)) + 1e-9);
  Exec(c, std::string("INSERT INTO base_clash_table VALUES (10, 'Approved', 'Approve Real Clash', NULL, ") + below +
              ", 'Piping')");
  Exec(c, std::string("INSERT INTO base_clash_table VALUES (11, 'Approved', 'Approve Real Clash', NULL, ") + above +
              ", 'Piping')");
  CloseMDBConnection(c, false);
  Result r = Merge();
  ASSERT_EQ(r.error, "");
  // A review at the second of the check is not one second early, so it gets its row.
  EXPECT_EQ(Query("SELECT clash_id, review_timestamp FROM base_clash_table ORDER BY clash_id"), Expand("10|$\n11|$+7"));
  EXPECT_EQ(Query("SELECT unique_clash_id, review_date FROM pdtable_135 ORDER BY system_unique_no"),
            Expand("10|$\n11|$+7"));
}

TEST_F(MergeReviews, UnwrittenReviewsAreNamedInTheStatus) {
  // Clash 5 has a check at 0, a PDS review at -5 and a local one at +1, so it gets a new row.
  // Without this one change the merge would end with the error for no changes.
  Tables t{{"1, 1, $"},
           {"5, 1, 2, 1, $, 1"},
           {"1, 5, $-5, 0, 0, 1, NULL, 1"},
           {"5, 'Approved', 'Approve Real Clash', NULL, @+1, 'Piping'"}};
  // Twelve clashes reviewed locally in areas that were never checked, with no PDS review.
  for (int id = 101; id <= 112; ++id) {
    // Area 9 has no row in pdtable_131, so no new review can be added, and there is no PDS review
    // to update either.
    t.clashes.push_back(std::to_string(id) + ", 9, 9, 1, 0, 1");
    t.local.push_back(std::to_string(id) + ", 'Approved', 'Approve Real Clash', NULL, @+1, 'Piping'");
  }
  // Never reviewed, and reviewed as PDS holds it: not named.
  t.clashes.push_back("200, 9, 9, 1, 0, 1");
  // No local review date means that there is no review to write, so this clash is not reported.
  t.local.push_back("200, 'Unapproved', 'Unapprove Clash', NULL, NULL, 'Piping'");
  t.clashes.push_back("201, 9, 9, 1, 0, 1");
  t.reviews.push_back("2, 201, $-7, 0, 0, 2, 'pds', 2");
  // Action and comment differ from the PDS row, but both are dated -7. The equal date alone makes
  // it count as the review PDS holds, so it is neither written nor named.
  t.local.push_back("201, 'Unapproved', 'Unapprove Clash', NULL, @-7, 'Piping'");
  // Reviewed locally but gone from PDS: named.
  t.local.push_back("300, 'Approved', 'Approve Real Clash', NULL, @+1, 'Piping'");
  Build(t);
  Result r = Merge();
  ASSERT_EQ(r.error, "");
  // The twelve clashes of area 9 and clash 300, in ascending order. The caller gets the full list,
  // while the log line below names the first ten and ends with dots.
  EXPECT_EQ(r.unwritten, (std::vector<int32_t>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 300}));
  EXPECT_TRUE(HasLine(r,
                      "Local reviews that the merge rules leave unwritten: 13 (clash_id 101, 102, 103, 104, 105, "
                      "106, 107, 108, 109, 110, ...)"));
}

TEST_F(MergeReviews, Refusals) {
  {
    SCOPED_TRACE("empty pdtable_132");
    Build({{"1, 1, $"}, {}, {}, {"10, 'Approved', 'Approve Real Clash', NULL, @+5, 'Piping'"}});
    Result r = Merge();
    // The two counts agree here, yet zero rows are refused as well. This error comes in place of
    // the one for no changes.
    EXPECT_EQ(r.error, "Incorrect records count in pdtable_132 (project schema 0, Quellmark database 0 records)");
    EXPECT_EQ(error_.Number(), 1);
    // An error that the merge raises itself has its bare name as source. Errors from the steps it
    // calls carry that name as a prefix, as the last two blocks check.
    EXPECT_EQ(error_.Source(), "MergeReviews2PDSTables");
    EXPECT_FALSE(r.changesFound);
    // The list is filled before the refusal, so a caller that catches the error can still name the
    // review.
    EXPECT_EQ(r.unwritten, std::vector<int32_t>{10});
  }
  // Clash 10 gets a new review row and an update in pdtable_132. Clash 11 has no local review; its
  // two old PDS reviews are there for the trigger on pdtable_135 to delete. Both tables start with
  // two rows.
  const Tables oneNewReview{{"1, 1, $"},
                            {"10, 1, 2, 1, $, 1", "11, 1, 2, 1, $, 1"},
                            {"1, 11, $-9, 0, 0, 1, NULL, 1", "2, 11, $-8, 0, 0, 1, NULL, 1"},
                            {"10, 'Approved', 'Approve Real Clash', NULL, @+5, 'Piping'"}};
  {
    SCOPED_TRACE("pdtable_132 grows after an update");
    TearDown();
    SetUp();
    Build(oneNewReview);
    // The condition lets the trigger add clash 99 once, however many updates run, so the count
    // goes from 2 to exactly 3.
    Sqlite(
        "CREATE TRIGGER grow AFTER UPDATE ON pdtable_132 BEGIN INSERT INTO pdtable_132 (unique_clash_id) "
        "SELECT 99 WHERE NOT EXISTS(SELECT 1 FROM pdtable_132 WHERE unique_clash_id = 99); END");
    Result r = Merge();
    EXPECT_EQ(r.error, "Incorrect records count in pdtable_132 (project schema 2, Quellmark database 3 records)");
    // The update had already been made when the counts were compared, so the flag is set despite
    // the error, and count132 holds the wrong count that was found.
    EXPECT_TRUE(r.changesFound);
    EXPECT_EQ(r.count132, 3);
  }
  {
    SCOPED_TRACE("pdtable_135 loses rows");
    TearDown();
    SetUp();
    Build(oneNewReview);
    // The insert for clash 10 makes three rows and the trigger then deletes the two of clash 11.
    // The one left is fewer than the two PDS had, which is refused, while growth is not.
    Sqlite(
        "CREATE TRIGGER shrink AFTER INSERT ON pdtable_135 BEGIN DELETE FROM pdtable_135 WHERE unique_clash_id = 11; "
        "END");
    Result r = Merge();
    EXPECT_EQ(r.error, "Incorrect records count in pdtable_135 (project schema 2, Quellmark database 1 records)");
    EXPECT_TRUE(r.changesFound);
    EXPECT_EQ(error_.Number(), 1);
  }
  {
    SCOPED_TRACE("a later step fails after an update");
    TearDown();
    SetUp();
    Build(oneNewReview);
    auto c = Open();
    // The discipline names are needed only after a first change has been written, so dropping
    // their table makes the merge fail halfway, with changesFound already set.
    Exec(c, "DROP TABLE pdtable_111");
    CloseMDBConnection(c, false);
    Result r = Merge();
    EXPECT_TRUE(r.changesFound);
    EXPECT_NE(r.error, "");
    EXPECT_EQ(error_.Source().rfind("MergeReviews2PDSTables: ", 0), 0u) << error_.Source();
    // The closing count line must not appear, since it would report a merge that did not reach its
    // end.
    EXPECT_FALSE(HasLine(r, "pdtable_132 (Quellmark database): records count 2"));
  }
  {
    SCOPED_TRACE("a failure before any update");
    TearDown();
    SetUp();
    Build(oneNewReview);
    auto c = Open();
    // The checks are needed before the first write, so here the merge fails with changesFound
    // still false, unlike the block above.
    Exec(c, "DROP TABLE pdtable_131");
    CloseMDBConnection(c, false);
    Result r = Merge();
    EXPECT_FALSE(r.changesFound);
    EXPECT_EQ(error_.Source().rfind("MergeReviews2PDSTables: ", 0), 0u) << error_.Source();
    EXPECT_EQ(error_.Description().find("pdtable_131") != std::string::npos, true) << error_.Description();
  }
}

}  // namespace
}  // namespace qm
