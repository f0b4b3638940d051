/*
 * Exercises the recordset's filter, sort and find on a small six-row table, once with a static
 * client-side cursor and once with a keyset server-side one. The fixture builds a fresh database
 * and recordset for each test, and results are read back as a comma-joined list of clash ids. An
 * accepted filter is checked by the rows the recordset then shows and, unless its rendered
 * condition is empty, by running that condition as a WHERE clause on the same connection. Refused
 * filters and sorts must throw and leave the previous setting in force, so a valid one is set
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ado/Filter.h"
#include "platform/runtime/Error.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

// Rows with quotes, "#", "_" and "%" inside values, NULLs, numbers and dates.
ConnectionPtr FilterDatabase() {
  auto c = OpenDatabase(NewDatabase());
  Exec(c,
       "CREATE TABLE clashes (clash_id LONG, status TEXT(255), review_comment TEXT(255), "
       "recent_review_date DATETIME, discipline_a TEXT(255), easting DOUBLE)");
  Exec(c, "INSERT INTO clashes VALUES (1, 'Approved', 'it''s', #1/2/2024 10:00#, 'Piping', 1.5)");
  Exec(c, "INSERT INTO clashes VALUES (2, 'Unapproved', 'a#b', NULL, 'Equipment', 12)");
  // Paired with 'xay' in row 6: if "_" were a one-character wildcard in LIKE, 'x_y' would select 3
  // and 6 instead of 3 alone.
  Exec(c, "INSERT INTO clashes VALUES (3, 'Unapproved', 'x_y', #3/4/2024#, 'Piping', 12.5)");
  Exec(c, "INSERT INTO clashes VALUES (4, 'Unapproved', '50%', NULL, 'Structural', NULL)");
  Exec(c, "INSERT INTO clashes VALUES (5, 'Unapproved', NULL, NULL, 'Pipe rack', 0)");
  Exec(c, "INSERT INTO clashes VALUES (6, 'Approved', 'xay', NULL, 'Piping', -3)");
  return c;
}

// Reads the rows visible under the current filter, in their current order, and leaves the
// recordset at Eof. No rows give an empty string, as for clash_id = #12#.
std::string Ids(Recordset& rs) {
  std::string s;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) s += (s.empty() ? "" : ",") + rs.Value("clash_id").ToText();
  return s;
}

struct FilterCase {
  const char* filter;
  const char* ids;  // the rows it selects
  const char* jet;  // the condition it renders
};

// LIKE patterns are rewritten for Jet: the "%" in '5%' becomes "*", and "#", a digit wildcard
// there, is bracketed. With "=" the same characters stay as they are. The field's type decides how
// #...# is read: a number for easting, a date for recent_review_date.
const FilterCase kCases[] = {
    {"status = 'Unapproved'", "2,3,4,5", "status = 'Unapproved'"},
    {"status='approved'", "1,6", "status = 'approved'"},  // texts compare without case
    {"review_comment = 'it''s'", "1", "review_comment = 'it''s'"},
    {"review_comment LIKE 'a#b'", "2", "review_comment LIKE 'a[#]b'"},
    {"review_comment LIKE 'x_y'", "3", "review_comment LIKE 'x_y'"},
    {"review_comment = 'a#b' OR review_comment = '50%'", "2,4", "review_comment = 'a#b' OR review_comment = '50%'"},
    {"review_comment LIKE '5%'", "4", "review_comment LIKE '5*'"},
    {"review_comment LIKE '*''*'", "1", "review_comment LIKE '*''*'"},
    {"review_comment = NULL", "5", "review_comment IS NULL"},
    {"review_comment <> NULL", "1,2,3,4,6", "review_comment IS NOT NULL"},
    {"easting = #12#", "2", "easting = 12"},
    {"easting = #-3#", "6", "easting = -3"},
    {"easting > 1 AND easting < 13", "1,2,3", "easting > 1 AND easting < 13"},
    {"easting >= 12.5", "3", "easting >= 12.5"},
    {"discipline_a LIKE 'pip*'", "1,3,5,6", "discipline_a LIKE 'pip*'"},
    {"discipline_a like 'Piping' and (easting < 0 or review_comment = null)", "6",
     "discipline_a LIKE 'Piping' AND (easting < 0 OR review_comment IS NULL)"},
    {"[clash_id] <= 2 OR clash_id = 6", "1,2,6", "clash_id <= 2 OR clash_id = 6"},
    {"recent_review_date = #1/2/2024 10:00#", "1", "recent_review_date = #1/2/2024 10:00:00#"},
    {"recent_review_date >= #3/4/2024#", "3", "recent_review_date >= #3/4/2024 0:00:00#"},
    {"status = 'Unapproved' AND review_comment = NULL", "5", "status = 'Unapproved' AND review_comment IS NULL"},
    {"clash_id = #12#", "", "clash_id = 12"},
    {"  ", "1,2,3,4,5,6", ""},
};

const char* const kRefused[] = {
    "status = 'it's'",             // unbalanced quote
    "review_comment LIKE 'a' OR",  // nothing after OR
    "(status = 'Approved'",        // open parenthesis
    "nope = 1",                    // no such field
    "easting = #12%#",             // not a number
    "easting LIKE '1*'",           // LIKE on a number field
    "easting > 'abc'",             // text for a number field
    "recent_review_date = #not a date#",
    "status = 'Approved'; DROP TABLE clashes",
    "status 'Approved'",  // no operator
    "status < NULL",
    "status = Approved",  // a bare word is no value
};

class FilterTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    c = FilterDatabase();
    rs = std::make_shared<Recordset>();
    // The location must be set before Open, since it decides which cursor types are available.
    rs->SetCursorLocation(GetParam() == adOpenKeyset ? adUseServer : adUseClient);
    rs->Open("SELECT * FROM [clashes];", c, GetParam(), adLockOptimistic);
    ASSERT_EQ(rs->IsKeyset(), GetParam() == adOpenKeyset);
  }
  ConnectionPtr c;
  RecordsetPtr rs;
};

TEST_P(FilterTest, EachFilterSelectsItsRowsAndRendersItsCondition) {
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.filter);
    // Each filter replaces the one before without a reset in between; the blank one at the end
    // must bring back all six rows.
    ASSERT_NO_THROW(rs->SetFilter(k.filter));
    EXPECT_EQ(Ids(*rs), k.ids);
    EXPECT_EQ(rs->FilterSql(), k.jet);
    // The rendering reads the same rows through the Jet dialect.
    if (*k.jet) {
      // Rows separates records with line breaks, so "1,6" has to become "1\n6" before comparing.
      std::string lines = k.ids;
      std::replace(lines.begin(), lines.end(), ',', '\n');
      EXPECT_EQ(Rows(c, std::string("SELECT clash_id FROM clashes WHERE ") + k.jet + " ORDER BY clash_id"), lines);
    }
  }
}

TEST_P(FilterTest, MalformedFiltersAreRefusedAndTheOldFilterStays) {
  rs->SetFilter("status = 'Approved'");
  for (const char* bad : kRefused) {
    SCOPED_TRACE(bad);
    try {
      rs->SetFilter(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrArguments);
    }
    EXPECT_EQ(rs->Filter(), "status = 'Approved'");
    EXPECT_EQ(Ids(*rs), "1,6");
  }
  // Counted through the connection, not the recordset: the DROP TABLE text among the refused
  // filters must not have reached the database.
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM clashes"), "6");
}

TEST_P(FilterTest, SortsByFieldsAndRefusesUnknownOnes) {
  // By easting this is 12.5, 12, 1.5, 0, -3 and then the NULL of row 4, which sorts lowest.
  rs->SetSort("easting DESC");
  EXPECT_EQ(Ids(*rs), "3,2,1,5,6,4");
  // DESC belongs to clash_id alone; status stays ascending, so the Approved rows 6 and 1 come
  // first.
  rs->SetSort("[status], clash_id DESC");
  EXPECT_EQ(Ids(*rs), "6,1,5,4,3,2");
  EXPECT_THROW(rs->SetSort("easting; DROP TABLE clashes"), Error);
  EXPECT_THROW(rs->SetSort("easting SIDEWAYS"), Error);
  EXPECT_EQ(rs->Sort(), "[status], clash_id DESC");
  EXPECT_EQ(Ids(*rs), "6,1,5,4,3,2");
}

TEST_P(FilterTest, FindUsesTheSameSyntax) {
  rs->MoveFirst();
  rs->Find("review_comment = 'x_y'");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 3);
  // The search runs forward from the current record, so each one starts again from the first row.
  rs->MoveFirst();
  rs->Find("review_comment = NULL");
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 5);
  EXPECT_THROW(rs->Find("review_comment = 'x"), Error);
}

INSTANTIATE_TEST_SUITE_P(Cursors, FilterTest, ::testing::Values(adOpenStatic, adOpenKeyset));

}  // namespace
}  // namespace qm::ado::test
