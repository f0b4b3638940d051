// The Jet statements the program runs, one after the other on one working database, each
// checked by the rows it leaves.
#include <gtest/gtest.h>

#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

// One statement with what it must report and leave behind. The expected count is 0 for statements
// that change the schema, -1 for a SELECT that returns rows, and the number of rows written or
// removed for the others, SELECT INTO included.
struct Step {
  std::string sql;
  int affected;
  std::string check;     // query run afterwards ("" : none)
  // In the format of Rows: fields joined by "|", rows by "\n", NULL spelled out. An empty text
  // field shows as nothing between its separators, so it stays distinct from NULL.
  std::string expected;  // its rows
};

// Each step works on the tables the earlier ones left, so moving, adding or removing one changes
// the expected rows further down. For example, clash 20 is deleted for its status 99, which is why
// later joins and copies report 3 rows and not 4. The path runs from the copied tables through the
// linkages and the base clash table to the grid table, then back into new review rows, and ends
// with report copies and a permissions table.
TEST(JetStatements, WorkingDatabaseStatementsInOrder) {
  std::string path = NewDatabase();
  // A second database file, which the report steps write into through an IN clause. Its path is
  // spliced into their SQL, so it must exist before the list is built.
  std::string other = NewDatabase();
  auto c = OpenDatabase(path);
  // Worked values: component 1 has row number -5 and partition 1, so its linkage holds -5 +
  // 4294967296 - 524288 = 4294443003, and 1 * 8 = 8 at the end. A review date of 86400 seconds is
  // 86400 / 3600 / 24 = 1 day after 1/1/1970, plus one hour: 1/2/1970 1:00:00 AM; a date of 0
  // becomes NULL. The type is clash_id MOD 2 + 1, so 12 gives 1 (Hard) and 15 and 21 give 2
  // (Soft).
  const std::vector<Step> steps = {
      {"CREATE TABLE pdtable_132 (unique_clash_id LONG, comp_a_unique_id LONG, comp_b_unique_id LONG, "
       "if_approval_status SHORT, area_index_no LONG, area_index_no_b LONG, recent_review_date LONG, action_discipline "
       "LONG);",
       0, "", ""},
      {"CREATE TABLE pdtable_134 (unique_comp_id LONG, comp_table_number LONG, comp_row_number LONG, model_index_no "
       "LONG, "
       "primary_descript TEXT(40), secondary_descript TEXT(40))",
       0, "", ""},
      {"CREATE TABLE pdtable_113 (model_index_no LONG, partition_no LONG)", 0, "", ""},
      {"CREATE TABLE pdtable_135 (system_unique_no LONG, unique_clash_id LONG, review_date LONG, review_user_no LONG, "
       "responsib_user_no LONG, action SHORT, review_comment TEXT(100), approval_method SHORT)",
       0, "", ""},
      {"CREATE TABLE pdtable_131 (discipline_indx_no LONG, area_index_no LONG, completion_date LONG);", 0, "", ""},
      {"INSERT INTO pdtable_132 VALUES (12, 1, 2, 2, 1, 1, 0, 0)", 1, "", ""},
      {"INSERT INTO pdtable_132 VALUES (15, 2, 3, 1, 1, 2, 86400, 0)", 1, "", ""},
      {"INSERT INTO pdtable_132 VALUES (20, 3, 1, 99, 2, 2, 0, 0)", 1, "", ""},
      {"INSERT INTO pdtable_132 VALUES (21, 1, 3, 1, 2, 1, 0, 0);", 1, "SELECT COUNT(*) FROM [pdtable_132];", "4"},
      {"INSERT INTO [pdtable_134] VALUES (1, 3, -5, 10, 'PIPE', \"A1\")", 1, "", ""},
      {"INSERT INTO [pdtable_134] VALUES (2, 21, 7, 11, 'EQP', NULL)", 1, "", ""},
      {"INSERT INTO [pdtable_134] VALUES (3, 36, 9, 12, 'STR', '')", 1, "", ""},
      {"INSERT INTO pdtable_113 (model_index_no, partition_no) VALUES (10, 1)", 1, "", ""},
      {"INSERT INTO pdtable_113 (model_index_no, partition_no) VALUES (11, 2)", 1, "", ""},
      {"INSERT INTO pdtable_135 VALUES (1, 12, 100, 0, 0, 2, 'old', 2)", 1, "", ""},
      {"INSERT INTO pdtable_135 VALUES (2, 12, 200, 0, 0, 2, 'new', 2)", 1, "", ""},
      {"INSERT INTO pdtable_135 VALUES (3, 15, 50, 0, 0, 3, NULL, 1)", 1, "", ""},
      {"INSERT INTO pdtable_131 VALUES (1, 1, 10)", 1, "", ""},
      {"INSERT INTO pdtable_131 VALUES (1, 1, 20)", 1, "", ""},
      {"INSERT INTO pdtable_131 VALUES (1, 2, 5)", 1, "", ""},
      // clean-up of the copied PDS tables
      {"DELETE * FROM pdtable_132 WHERE(if_approval_status = 99);", 1,
       "SELECT unique_clash_id FROM pdtable_132 ORDER BY unique_clash_id", "12\n15\n21"},
      {"DELETE * FROM pdtable_135 WHERE(EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 "
       "WHERE(pdtable_135_1.unique_clash_id = "
       "pdtable_135.unique_clash_id AND pdtable_135_1.review_date > pdtable_135.review_date)));",
       1, "SELECT system_unique_no, review_comment FROM pdtable_135", "2|new\n3|NULL"},
      {"DELETE FROM [pdtable_131] AS a WHERE(EXISTS(SELECT 1 FROM [pdtable_131] AS b WHERE(a.[discipline_indx_no] = "
       "b.[discipline_indx_no] AND a.[area_index_no] = b.[area_index_no] AND b.[completion_date] > "
       "a.[completion_date])));",
       1, "SELECT completion_date FROM pdtable_131 ORDER BY area_index_no", "20\n5"},
      {"SELECT unique_clash_id FROM [pdtable_132] GROUP BY unique_clash_id "
       "HAVING(((Count(pdtable_132.unique_clash_id))>1));",
       -1, "", ""},
      // linkages
      {"ALTER TABLE [pdtable_134] ADD COLUMN [partition_no] INT;", 0, "", ""},
      {"UPDATE [pdtable_134] LEFT JOIN [pdtable_113] ON ([pdtable_134].[model_index_no] = "
       "[pdtable_113].[model_index_no]) "
       "SET [pdtable_134].[partition_no] = [pdtable_113].[partition_no];",
       3, "SELECT unique_comp_id, partition_no FROM pdtable_134 ORDER BY unique_comp_id", "1|1\n2|2\n3|NULL"},
      {"ALTER TABLE [pdtable_134] ADD COLUMN [linkage] VARCHAR(255);", 0, "", ""},
      {"UPDATE [pdtable_134] SET [linkage] = '0 ' & [comp_table_number] & ' ' & ([comp_row_number] + 2 ^ "
       "32)-524288*[partition_no] "
       "& ' ' & [partition_no]*8 WHERE(([comp_table_number] Between 3 And 8) AND ([comp_row_number] < 0));",
       1, "SELECT linkage FROM pdtable_134 WHERE unique_comp_id = 1", "0 3 4294443003 8"},
      {"UPDATE [pdtable_134] SET [linkage] = '0 ' & [comp_table_number] & ' ' & "
       "[comp_row_number]-524288*[partition_no] & ' ' & "
       "[partition_no]*8 WHERE(([comp_table_number] Between 3 And 8) AND ([comp_row_number] > 0));",
       0, "", ""},
      {"UPDATE [pdtable_134] SET [linkage] = IIf([comp_table_number]=21,'-32768 ','0 ') & [comp_table_number] & ' ' & "
       "[comp_row_number] & ' 0' WHERE([comp_table_number]=21 Or [comp_table_number]=22);",
       1, "", ""},
      {"UPDATE [pdtable_134] SET [linkage] = '4171 ' & [comp_table_number] & ' ' & [comp_row_number] & ' 0' "
       "WHERE([comp_table_number]=36 OR [comp_table_number]=91 OR [comp_table_number]=92);",
       1, "SELECT linkage FROM pdtable_134 ORDER BY unique_comp_id", "0 3 4294443003 8\n-32768 21 7 0\n4171 36 9 0"},
      {"SELECT [pdtable_132].[unique_clash_id], [pdtable_134].[linkage] AS [linkage_a], [pdtable_134_1].[linkage] AS "
       "[linkage_b] "
       "INTO [linkages] FROM([pdtable_132] LEFT JOIN [pdtable_134] ON [pdtable_132].[comp_a_unique_id] = "
       "[pdtable_134].[unique_comp_id]) LEFT JOIN [pdtable_134] AS pdtable_134_1 ON [pdtable_132].[comp_b_unique_id] = "
       "[pdtable_134_1].[unique_comp_id];",
       3, "SELECT unique_clash_id, linkage_b FROM linkages ORDER BY unique_clash_id",
       "12|-32768 21 7 0\n15|4171 36 9 0\n21|4171 36 9 0"},
      {"SELECT unique_clash_id, IIF(comp_a_unique_id <= comp_b_unique_id And comp_b_unique_id <= 3, comp_b_unique_id / "
       "4, NULL) "
       "AS min_x FROM pdtable_132 ORDER BY unique_clash_id",
       -1, "", ""},
      // the base clash table
      {"SELECT pdtable_132.unique_clash_id AS clash_id, IIf([if_approval_status] = 2, 'Approved', 'Unapproved') AS "
       "status, "
       "pdtable_134!primary_descript & IIf(pdtable_134!secondary_descript<>'' And Not pdtable_134!secondary_descript "
       "Is Null,'-' & "
       "pdtable_134!secondary_descript,'') AS comp_a, pdtable_132.recent_review_date INTO [base_clash_table] FROM "
       "pdtable_132 "
       "LEFT JOIN pdtable_134 ON pdtable_132.comp_b_unique_id = pdtable_134.unique_comp_id ORDER BY "
       "pdtable_132.unique_clash_id;",
       3, "SELECT clash_id, status, comp_a FROM base_clash_table",
       "12|Approved|EQP\n15|Unapproved|STR\n21|Unapproved|STR"},
      {"ALTER TABLE [base_clash_table] ADD PRIMARY KEY (clash_id);", 0, "", ""},
      {"ALTER TABLE [base_clash_table] ALTER COLUMN [recent_review_date] DOUBLE;", 0, "", ""},
      {"UPDATE [base_clash_table] SET [recent_review_date]=IIF([recent_review_date]<>0, [recent_review_date] / 3600 / "
       "24 + "
       "#1/1/1970# + #1:0:00#, NULL) WHERE ([base_clash_table].[recent_review_date] IS NOT NULL);",
       3, "", ""},
      {"ALTER TABLE [base_clash_table] ALTER COLUMN [recent_review_date] TIMESTAMP;", 0,
       "SELECT clash_id, recent_review_date FROM base_clash_table", "12|NULL\n15|1/2/1970 1:00:00 AM\n21|NULL"},
      {"ALTER TABLE [base_clash_table] ADD COLUMN [type] LONG", 0, "", ""},
      {"UPDATE [base_clash_table] SET [type] = clash_id MOD 2 + 1", 3, "", ""},
      {"ALTER TABLE [base_clash_table] ALTER COLUMN [type] VARCHAR(255);", 0, "", ""},
      {"UPDATE [base_clash_table] SET [type] = SWITCH([type] = '1', 'Hard', [type] = '2', 'Soft');", 3,
       "SELECT clash_id, type FROM base_clash_table", "12|Hard\n15|Soft\n21|Soft"},
      {"ALTER TABLE [base_clash_table] ADD COLUMN [action] VARCHAR(255);", 0, "", ""},
      {"UPDATE [base_clash_table] LEFT JOIN pdtable_135 ON [base_clash_table].clash_id = pdtable_135.unique_clash_id "
       "SET "
       "[base_clash_table].[action] = IIF([pdtable_135].[action] = 2, 'Approve Real', IIF([pdtable_135].[action] = 3, "
       "'Approve False', 'Unapprove')) & ' Clash';",
       3, "SELECT action FROM base_clash_table", "Approve Real Clash\nApprove False Clash\nUnapprove Clash"},
      // the grid table and a status update
      {"CREATE TABLE [clashes] (clash_id INT, status VARCHAR(255), [action] VARCHAR(255), review_comment VARCHAR(255), "
       "recent_review_date TIMESTAMP);",
       0, "", ""},
      {"ALTER TABLE [clashes] ADD PRIMARY KEY (clash_id);", 0, "", ""},
      {"INSERT INTO [clashes] SELECT clash_id, status, action, recent_review_date FROM [base_clash_table] ORDER BY "
       "[clash_id];",
       3, "SELECT clash_id, review_comment FROM clashes", "12|NULL\n15|NULL\n21|NULL"},
      {"UPDATE [clashes] SET [status] = 'Approved', [action] = 'Approve Real Clash', [review_comment] = 'ok', "
       "[recent_review_date] = #3/3/2004 2:05:09 PM# WHERE(LCASE([action]) <> 'approve real clash' AND (clash_id IN "
       "(12, 15)));",
       1, "SELECT clash_id, status, recent_review_date FROM clashes WHERE clash_id = 15",
       "15|Approved|3/3/2004 2:05:09 PM"},
      {"SELECT COUNT(*) FROM [clashes] WHERE(LCASE([status]) = 'approved');", -1,
       "SELECT COUNT(*) FROM [clashes] WHERE(LCASE([status]) = 'approved');", "2"},
      {"DELETE * FROM [clashes] WHERE(clash_id = 12);", 1,
       "SELECT COUNT(*) FROM (SELECT clash_id FROM [base_clash_table] AS a WHERE(LCASE([status]) = 'approved' AND NOT "
       "EXISTS(SELECT 1 FROM [clashes] AS b WHERE(a.clash_id = b.clash_id)))UNION ALL SELECT clash_id FROM [clashes] "
       "WHERE(LCASE([status]) = 'approved'));",
       "2"},
      {"ALTER TABLE [base_clash_table] ADD COLUMN [review_comment] VARCHAR(255);", 0, "", ""},
      {"UPDATE [clashes] INNER JOIN [base_clash_table] ON ([clashes].[clash_id] = [base_clash_table].[clash_id]) SET "
       "[base_clash_table].[status] = [clashes].[status], [base_clash_table].[review_comment] = "
       "[clashes].[review_comment];",
       2, "SELECT clash_id, status, review_comment FROM base_clash_table",
       "12|Approved|NULL\n15|Approved|ok\n21|Unapproved|NULL"},
      {"DELETE * FROM [clashes] WHERE NOT(clash_id >= 16 AND TRUE AND TRUE);", 1, "SELECT clash_id FROM clashes", "21"},
      // new review rows numbered by an AutoNumber column
      {"SELECT * INTO [_temp_table2] FROM [pdtable_135] WHERE(1 = 0);", 0, "", ""},
      {"INSERT INTO [_temp_table2] SELECT [base_clash_table].[clash_id] AS [unique_clash_id], 0 AS [review_date], 0 AS "
       "[review_user_no], 0 AS [responsib_user_no], 0 AS [action], NULL AS [review_comment], 0 AS [approval_method] "
       "FROM "
       "[base_clash_table] WHERE([base_clash_table].[status] = 'approved');",
       2, "", ""},
      {"SELECT * INTO [_temp_table] FROM [pdtable_135] WHERE(1 = 0);", 0, "", ""},
      {"ALTER TABLE [_temp_table] ADD COLUMN [ID] COUNTER;", 0, "", ""},
      {"INSERT INTO [_temp_table] SELECT * FROM [_temp_table2];", 2, "SELECT ID, unique_clash_id FROM _temp_table",
       "1|12\n2|15"},
      {"INSERT INTO [pdtable_135] SELECT [ID] AS [system_unique_no], [unique_clash_id], [review_date], "
       "[review_user_no], "
       "[responsib_user_no], [action], [review_comment], [approval_method] FROM [_temp_table];",
       2, "SELECT COUNT(*) FROM [pdtable_135];", "4"},
      // per-table index names
      {"CREATE INDEX status ON clashes (status);", 0, "", ""},
      {"CREATE INDEX status ON base_clash_table (status);", 0, "", ""},
      {"DROP INDEX status ON clashes;", 0, "", ""},
      // report copies into another database file
      {"SELECT * INTO [P1_clashes] IN '" + other + "' FROM [base_clash_table] ORDER BY [clash_id];", 3, "", ""},
      {"INSERT INTO [P1_clashes] IN '" + other +
           "' SELECT * FROM [base_clash_table] WHERE (clash_id = 15) ORDER BY [clash_id];",
       1, "", ""},
      // the permissions database
      {"CREATE TABLE [user] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT, [r1] BIT, CONSTRAINT ID PRIMARY "
       "KEY([domain], [name]));",
       0, "", ""},
      {"INSERT INTO [user] ([domain], [name]) VALUES('CORP', 'Piping Leads');", 1, "SELECT r0, r1 FROM [user]",
       "False|False"},
      {"INSERT INTO [user] ([domain], [name]) VALUES('CORP', 'jdoe');", 1, "", ""},
      {"UPDATE [user] SET [r1] = TRUE WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) = 'piping leads');", 1,
       "SELECT [name] FROM [user] WHERE [name] Like 'pip*' AND [r1] = True", "Piping Leads"},
      {"DELETE * FROM [user] WHERE(NOT([r0] = TRUE OR [r1] = TRUE));", 1, "SELECT [name] FROM [user]", "Piping Leads"},
      {"ALTER TABLE [user] ADD COLUMN [r2] BIT;", 0, "SELECT r2 FROM [user]", "False"},
      {"CREATE TABLE [upgrade] (id COUNTER);", 0, "", ""},
      {"ALTER TABLE [upgrade] ADD COLUMN [v] LONG;", 0, "", ""},
      {"INSERT INTO [upgrade] ([v]) VALUES (7);", 1, "SELECT id, v FROM upgrade", "1|7"},
      {"ALTER TABLE [upgrade] DROP COLUMN [id];", 0, "SELECT * FROM upgrade", "7"},
      {"SELECT DISTINCT '*' & UCASE(status) & '*' FROM [base_clash_table] ORDER BY 1", -1,
       "SELECT DISTINCT '*' & UCASE(status) & '*' FROM [base_clash_table] ORDER BY 1", "*APPROVED*\n*UNAPPROVED*"},
  };
  int n = 0;
  // Some steps depend on how Jet pairs columns. The INSERT into clashes has no column list and
  // selects four of its five columns; they are matched by name, so review_comment, the fourth
  // column of the table, stays NULL. In the same way the rows copied into _temp_table leave ID to
  // the counter, which numbers them 1 and 2.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.sql);
    // Reset for each step, so that a count from the statement before cannot satisfy this one.
    int32_t affected = 0;
    // A throwing statement ends the test here, because the steps after it would run on tables in
    // the wrong state.
    ASSERT_NO_THROW(c->Execute(s.sql, &affected)) << s.sql;
    // The count also shows which rows a condition let through. The status update names clashes 12
    // and 15 but reports 1, as clash 12 already has the action 'Approve Real Clash' and its LCASE
    // comparison leaves it out.
    EXPECT_EQ(affected, s.affected);
    if (!s.check.empty()) {
      // Several checks have no ORDER BY, so they compare the order of the rows as well as their
      // values.
      EXPECT_EQ(Rows(c, s.check), s.expected);
    }
    ++n;
  }
  // A lower bound on the steps executed, so that a list cut short by mistake does not pass
  // unnoticed.
  EXPECT_GE(n, 30);
  // The same SELECT ran as a step that checked only its count; here its values are compared.
  // Dividing two whole numbers must keep the fraction: component b is 2 for clash 12, giving 2 / 4
  // = 0.5, and 3 for clashes 15 and 21, giving 0.75.
  EXPECT_EQ(Rows(c,
                 "SELECT unique_clash_id, IIF(comp_a_unique_id <= comp_b_unique_id And comp_b_unique_id <= 3, "
                 "comp_b_unique_id / 4, NULL) AS min_x FROM pdtable_132 ORDER BY unique_clash_id"),
            "12|0.5\n15|0.75\n21|0.75");
  auto o = OpenDatabase(other);
  // The first copy brought 12, 15 and 21, and the INSERT added 15 once more. The duplicate is
  // accepted because SELECT INTO does not carry over the primary key that base_clash_table has on
  // clash_id.
  EXPECT_EQ(Rows(o, "SELECT clash_id, status FROM P1_clashes ORDER BY clash_id"),
            "12|Approved\n15|Approved\n15|Approved\n21|Unapproved");
}

// A right join gives every row of its right side, matched or not, whatever form it takes; a "*"
// keeps the columns in the order of the FROM clause.
TEST(JetStatements, RightJoinsKeepEveryRowOfTheRightSide) {
  // Ids 1 and 4 are in a, 1 to 3 in b, and 2 in d. So b has one row with a partner in a and two
  // without, while row 4 of a has no partner in b and must not show up in any right join.
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE a (id LONG, x TEXT(10))");
  Exec(c, "CREATE TABLE b (id LONG, y TEXT(10))");
  Exec(c, "CREATE TABLE d (id LONG, z TEXT(10))");
  Exec(c, "CREATE INDEX id ON a (id)");
  for (const char* sql :
       {"INSERT INTO a VALUES (1, 'a1')", "INSERT INTO a VALUES (4, 'a4')", "INSERT INTO b VALUES (1, 'b1')",
        "INSERT INTO b VALUES (2, 'b2')", "INSERT INTO b VALUES (3, 'b3')", "INSERT INTO d VALUES (2, 'd2')"})
    Exec(c, sql);
  struct Case {
    const char* sql;
    const char* rows;
  };
  // The forms differ in where the right join stands: alone, around a nested left join, under an
  // alias with a WHERE, and inside a left join. In the "*" case the columns of a come first
  // although b is the side kept whole, so unmatched rows begin with two NULLs.
  const Case cases[] = {
      {"SELECT b.id, a.x FROM a RIGHT JOIN b ON a.id = b.id ORDER BY b.id", "1|a1\n2|NULL\n3|NULL"},
      {"SELECT b.id, a.x, d.z FROM (a RIGHT JOIN (b LEFT JOIN d ON b.id = d.id) ON a.id = b.id) ORDER BY b.id",
       "1|a1|NULL\n2|NULL|d2\n3|NULL|NULL"},
      {"SELECT b.id, t.x FROM a AS t RIGHT OUTER JOIN b ON t.id = b.id WHERE b.id < 3 ORDER BY b.id", "1|a1\n2|NULL"},
      {"SELECT b.id, a.x, d.z FROM (a RIGHT JOIN b ON a.id = b.id) LEFT JOIN d ON d.id = b.id ORDER BY b.id",
       "1|a1|NULL\n2|NULL|d2\n3|NULL|NULL"},
      {"SELECT * FROM a RIGHT JOIN b ON a.id = b.id ORDER BY b.id", "1|a1|1|b1\nNULL|NULL|2|b2\nNULL|NULL|3|b3"},
      {"SELECT COUNT(*) FROM a RIGHT JOIN b ON a.id = b.id", "3"},
  };
  for (const Case& k : cases) EXPECT_EQ(Rows(c, k.sql), k.rows) << k.sql;
  // SELECT INTO takes the same join and creates j from it; the INSERT further down appends to this
  // table.
  Exec(c, "SELECT b.id, a.x INTO j FROM a RIGHT JOIN b ON a.id = b.id ORDER BY b.id");
  EXPECT_EQ(Rows(c, "SELECT id, x FROM j"), "1|a1\n2|NULL\n3|NULL");
  // The SELECT of an INSERT is turned too: the right side looks the left one up.
  std::vector<std::string> prepared;
  // Collects the text of the statements as they are run. The observer receives a view, so each
  // text is copied into a string of its own.
  SetStatementObserver([&](std::string_view sql) { prepared.emplace_back(sql); });
  Exec(c, "INSERT INTO j SELECT b.id, a.x FROM a RIGHT JOIN b ON a.id = b.id WHERE b.id > 1 ORDER BY b.id");
  // Cleared before the next query, so the list holds just what the INSERT caused, and before the
  // vector that the lambda refers to goes out of scope.
  SetStatementObserver({});
  // The three rows from SELECT INTO come first, then the two that pass b.id > 1. Both are
  // unmatched in a, so their x is NULL.
  EXPECT_EQ(Rows(c, "SELECT id, x FROM j"), "1|a1\n2|NULL\n3|NULL\n2|NULL\n3|NULL");
  // The search is for upper-case "RIGHT", the spelling in the INSERT above; a join passed on
  // unturned would still contain it.
  for (const std::string& sql : prepared) EXPECT_EQ(sql.find("RIGHT"), std::string::npos) << sql;
}

// A whole-number column rounds what is set into it; once the column or its table changes, the new
// type decides.
TEST(JetStatements, WholeNumberColumnsFollowTheirCurrentType) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE w (id LONG, n LONG)");
  Exec(c, "INSERT INTO w VALUES (1, 0)");
  // 2.6 is stored as 3 because n is a LONG at this point.
  Exec(c, "UPDATE w SET n = 2.6 WHERE id = 1");
  EXPECT_EQ(Rows(c, "SELECT n FROM w"), "3");
  Exec(c, "ALTER TABLE w ALTER COLUMN n DOUBLE");
  // Exactly the SQL text used before the ALTER. If the rounding chosen for that text were kept
  // from its first run, this would store 3 again instead of 2.6.
  Exec(c, "UPDATE w SET n = 2.6 WHERE id = 1");
  EXPECT_EQ(Rows(c, "SELECT n FROM w"), "2.6");
  Exec(c, "DROP TABLE w");
  // The same table name with n as a whole number again, now SHORT. What was known of the dropped
  // table's DOUBLE column must not apply, so the same UPDATE gives 3 once more.
  Exec(c, "CREATE TABLE w (id LONG, n SHORT)");
  Exec(c, "INSERT INTO w VALUES (1, 0)");
  Exec(c, "UPDATE w SET n = 2.6 WHERE id = 1");
  EXPECT_EQ(Rows(c, "SELECT n FROM w"), "3");
}

// A joined UPDATE whose count nobody asks for leaves out the rows that would get what they hold
// already; the tables end the same as with the count asked, which still counts every joined row.
TEST(JetStatements, JoinedUpdateWithoutItsCountEndsWithTheSameRows) {
  // The values go from u to t. The code column is a LONG in u and TEXT in t, so the number is
  // turned into text on the way, and whether a row already holds its new value has to be judged on
  // that text.
  const std::string update =
      "UPDATE [u] INNER JOIN [t] ON ([u].[id] = [t].[id]) SET [t].[s] = [u].[s], [t].[n] = [u].[n], "
      "[t].[code] = [u].[code];";
  // Filled in the order of the loop below: index 0 is the run that asks for the count, index 1 the
  // one that does not.
  std::vector<std::string> after;
  for (bool counted : {true, false}) {
    SCOPED_TRACE(counted);
    // A new database for each run, as the first UPDATE has already changed the rows the second one
    // must start from.
    auto c = OpenDatabase(NewDatabase());
    Exec(c, "CREATE TABLE t (id LONG, s TEXT(10), n DOUBLE, code TEXT(10))");
    Exec(c, "CREATE TABLE u (id LONG, s TEXT(10), n DOUBLE, code LONG)");
    struct Row {
      const char *t, *u;  // values of s, n, code
    };
    // The position in this list becomes the id in both tables. The rows are picked to catch a
    // comparison that skips too much: a plain "<>" finds 'abc' and 'ABC' equal and is not true
    // when one side is NULL, so rows 1 to 3 would wrongly keep their old values. Row 4 would be
    // missed if the codes were compared as numbers.
    const std::vector<Row> rows = {
        {"'same', 1.5, '7'", "'same', 1.5, 7"},  // equal: code '7' reads back as 7
        {"'abc', 1, '1'", "'ABC', 1, 1"},        // a change of case only (texts compare without case)
        {"NULL, NULL, NULL", "'x', 0, 0"},       // NULL to values
        {"'y', 2, '2'", "NULL, NULL, NULL"},     // values to NULL
        {"'z', 3, '007'", "'z', 3, 7"},          // '007' is 7 as a number but not as the text stored
        {"'w', 4, '4'", "'w', 4.5, 4"},          // one number changes
    };
    for (size_t i = 0; i < rows.size(); ++i) {
      Exec(c, "INSERT INTO t VALUES (" + std::to_string(i) + ", " + rows[i].t + ")");
      Exec(c, "INSERT INTO u VALUES (" + std::to_string(i) + ", " + rows[i].u + ")");
    }
    Exec(c, "INSERT INTO t VALUES (99, 'alone', 9, '9')");  // no partner: never touched
    if (counted) {
      // Exec passes a pointer for the count, so all six joined rows are reported, including row 0,
      // where nothing changes. The row with id 99 has no partner and is not counted.
      EXPECT_EQ(Exec(c, update), static_cast<int32_t>(rows.size()));
    } else {
      // Called without the count argument, unlike Exec; this is what allows unchanged rows to be
      // left out.
      c->Execute(update);
    }
    after.push_back(Rows(c, "SELECT id, s, n, code FROM t ORDER BY id"));
  }
  // Row 1 has taken the upper-case text, row 3 has lost its values to NULL, and '007' in row 4 has
  // become '7'.
  EXPECT_EQ(after[0], "0|same|1.5|7\n1|ABC|1|1\n2|x|0|0\n3|NULL|NULL|NULL\n4|z|3|7\n5|w|4.5|4\n99|alone|9|9");
  // Compared with the other run as well as with fixed text, so a difference between the two ways
  // of running the UPDATE shows directly.
  EXPECT_EQ(after[1], after[0]);
}

// The part function behind the grid's one-statement component split.
TEST(JetStatements, SplitPartCutsAtEveryExactMatch) {
  // Exactly one row goes into s, so each SELECT below returns a single value. For the cases with a
  // literal text the table merely supplies that row; the last two read its column t.
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE s (t TEXT(80))");
  Exec(c, "INSERT INTO s VALUES ('a--b---c')");
  // The text and separator are SQL expressions, put into the statement as they stand: literals
  // bring their own quotes, while NULL and the column name t have none. Parts count from 0. A part
  // that exists but is empty gives "", whereas an index below 0 or past the last part gives NULL.
  const struct {
    std::string text, sep;
    int part;
    std::string expected;
  } cases[] = {
      {"'A/B/C'", "'/'", 0, "A"},
      {"'A/B/C'", "'/'", 2, "C"},
      {"'A/B/C'", "'/'", 3, "NULL"},
      {"'A/B/C'", "'/'", -1, "NULL"},
      {"'/A//'", "'/'", 0, ""},  // empty parts at both ends and between two separators
      {"'/A//'", "'/'", 2, ""},
      {"'/A//'", "'/'", 3, ""},
      {"'/A//'", "'/'", 4, "NULL"},
      {"''", "'/'", 0, ""},
      {"''", "'/'", 1, "NULL"},
      {"NULL", "'/'", 0, "NULL"},
      {"'ab'", "''", 0, "ab"},  // no separator: the whole text is the one part
      {"'ab'", "''", 1, "NULL"},
      {"'Abc'", "'b'", 1, "c"},
      {"'ABC'", "'b'", 0, "ABC"},  // exact letter case
      {"'x\xC2\xB0y\xC2\xB0\xC2\xB0z'", "'\xC2\xB0'", 3, "z"},
      {"t", "'--'", 1, "b"},  // "---": the first match is cut, the rest starts the next part
      {"t", "'--'", 2, "-c"},
  };
  // Tracing the column value 'a--b---c' with '--': the first cut leaves "a" as part 0; the next
  // match starts at the first of the three dashes, so part 1 is "b" and the remaining dash stays
  // with part 2, "-c". In the case with a two-byte separator, the two separators in a row enclose
  // an empty part 2, which makes "z" part 3.
  for (const auto& k : cases)
    EXPECT_EQ(Rows(c, "SELECT qm_splitpart(" + k.text + ", " + k.sep + ", " + std::to_string(k.part) + ") FROM s"),
              k.expected)
        << k.text << " " << k.sep << " " << k.part;
}

}  // namespace
}  // namespace qm::ado::test
