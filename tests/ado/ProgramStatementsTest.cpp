// The program's own statements, exactly as its modules compose them (with sample values put in
// where they join texts), run on a small project: the permissions database, the working project
// database from the copied PDS tables to the write-back of reviews, and the report copies.
#include <gtest/gtest.h>

#include "platform/runtime/Error.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

// Runs SQL texts against newly made databases and compares the count reported by Execute, and the
// rows found afterwards, with fixed expectations. A statement and its expectations form one Step,
// and RunSteps works through a list of them on one connection. The steps build on each other:
// tables and values made early are read by later ones, so their order is part of the test. One
// test begins with no tables and builds up user and group rights. The other begins with the rows
// from LoadProject and ends by reading a second database that was filled through IN clauses.
struct Step {
  std::string sql;
  // The count that Execute should report. In these lists, creating or altering tables and indexes
  // expects 0. INSERT, UPDATE, DELETE and SELECT INTO expect the number of rows they touch, and a
  // SELECT that returns rows expects -1. So 0 and -1 are real expectations, and only -2 turns the
  // comparison off. SELECT INTO with WHERE(1 = 0) expects 0 as well, although it does create a
  // table: it copies the columns and no rows.
  int affected;          // -2: not checked
  // Runs on the same connection after the statement, so it sees what the statement did. For many
  // SELECT steps it repeats the statement itself, because the first run yields only a count here
  // and the rows have to be fetched by a second one. A query that should find nothing must still
  // be given: the search for duplicate clash ids has its query here and an empty expected text,
  // which asserts that there are no rows. An empty query asserts nothing.
  std::string check;     // query run afterwards ("" : none)
  // Written as Rows prints a result: a bar between columns, a line break between rows, the word
  // NULL for a null, and True or False for a BIT. The text for the clash centres, for example, is
  // two rows of three columns, 12|2.5|5 and 15|NULL|NULL. The whole text is compared, so the order
  // of the rows counts too. A new check that returns several rows should have an ORDER BY.
  std::string expected;  // its rows
};

// Executes the steps in list order and reports through assertions that do not end the test, so one
// run can show several broken statements. The caller gets no sign of whether a step failed and
// carries on either way. Since later steps rely on earlier ones, the first failure reported is the
// one to look at. If the CREATE of pdtable_132 failed, for example, its INSERTs and the later
// joins would be reported as well.
void RunSteps(const ConnectionPtr& c, const std::vector<Step>& steps) {
  // The steps share one database and nothing here puts it back between them, so inserting, moving
  // or removing a step can change the counts that later ones expect. Clash 20, for example, has
  // approval status 99 and is deleted from pdtable_132 during the clean-up. Only then do the steps
  // that build [linkages] and [base_clash_table] give 2 rows. With clash 20 still present they
  // would give 3.
  for (const Step& s : steps) {
    // Attaches the statement's text to a failure raised during this pass. Without it a wrong count
    // would show two numbers and a place in this loop, and that place is the same for every step.
    // The trace lasts until the end of the loop body, so it covers the check query as well and
    // does not carry over to the next step.
    SCOPED_TRACE(s.sql);
    // Declared inside the loop so that a count from the previous statement cannot pass for this
    // one's, and outside the try so that the comparison further down can still read it. Execute
    // gets its address and reports the count through it.
    int32_t affected = 0;
    // Only the statement itself is guarded. An Error it raises becomes a failure with the error's
    // description, and the walk goes on with the next step. The check query further down is
    // outside this block, so an Error that came out of Rows would not be handled here and would
    // end the walk through the list.
    try {
      // The text is passed on exactly as listed, including spacing such as FROM [user]WHERE or the
      // double space before a WHERE. Tidying the lists would therefore change what is being
      // tested. Values are part of the text, so a single quote inside one is written twice:
      // 'O''Neil' is stored as O'Neil and 'Tom''s call' as Tom's call.
      c->Execute(s.sql, &affected);
    } catch (const Error& e) {
      // ADD_FAILURE marks the test as failed but, unlike FAIL, does not return from the function.
      // That leaves it to the continue that follows to decide how the loop proceeds.
      ADD_FAILURE() << e.Description();
      // Skips both comparisons for this step. After an Error the count may still be its starting
      // 0, which would match the 0 expected of a CREATE TABLE and say nothing. The check query
      // would often fail only because the statement before it had done nothing, and would add
      // noise to the real error.
      continue;
    }
    // Two steps use -2. One is the SELECT that gives the rights readable column titles. The other
    // is the last UPDATE of pdtable_132, where clashes 12 and 15 both join two pdtable_131 rows,
    // one for area 1 and one for area 2. That UPDATE still has a check query for the approval
    // status, so leaving the count open does not leave the result untested. An Error is reported
    // for these steps too.
    if (s.affected != -2) {
      // Catches statements that run without an error but reach the wrong rows. The count is of
      // rows matched, not of values that really changed. The lock steps show this: area 1 is
      // released by its number, and the next UPDATE releases the areas with interference mode 1,
      // which is area 1 again. It still expects 1, although the columns already hold NULL and 0.
      EXPECT_EQ(affected, s.affected);
    }
    // Reached even when the count was wrong, because EXPECT_EQ lets the function go on. A step can
    // therefore report both a wrong count and wrong rows, and the rows usually show which record
    // was hit by mistake. Steps with no query rely on the count alone or on a later step that
    // reads their result. The release of the project lock, for example, is covered by its count
    // only.
    if (!s.check.empty()) {
      // The query is added to the message because the trace names only the statement, and the two
      // often differ. After an UPDATE the query reads selected columns of the changed table, and
      // at times it covers several steps at once. The linkage texts, for example, are read once,
      // after the last of the four UPDATEs that write them.
      EXPECT_EQ(Rows(c, s.check), s.expected) << s.check;
    }
  }
}

// The PDS tables as the working database receives them, with a few rows.
void LoadProject(const ConnectionPtr& c) {
  // The rows give later steps both a match and a row to leave alone. Clash 12 has two pdtable_133
  // rows and two reviews, and the clean-up keeps sequence 2 and the review dated 120. Clash 20 has
  // status 99 and component 4 has table number 0, so both are deleted. Area 1 has two completion
  // dates, of which 150 stays and 100 goes. Area 2 has interference mode 0 and a volume of zeros,
  // so the lock and the volume query pass it by. A changed row here shifts expectations far down
  // the other list.
  RunSteps(
      c,
      {
          {"CREATE TABLE pdtable_101 (project_no VARCHAR(20))", 0, "", ""},
          {"CREATE TABLE pdtable_102 (type_of_rdb_data SMALLINT, rdb_file_spec VARCHAR(60), network_address "
           "VARCHAR(26), "
           "path_name VARCHAR(50), lock_owner VARCHAR(30), lock_date INT, lock_status SMALLINT)",
           0, "", ""},
          {"CREATE TABLE pdtable_111 (discipline_indx_no SMALLINT, discipline_name VARCHAR(20))", 0, "", ""},
          {"CREATE TABLE pdtable_112 (area_index_no SMALLINT, discipline_indx_no SMALLINT, area_name VARCHAR(20), "
           "area_description VARCHAR(40), interference_mode SMALLINT, area_lock_owner VARCHAR(30), area_lock_status "
           "SMALLINT, "
           "area_lock_date INT, volume_low_x DOUBLE, volume_low_y DOUBLE, volume_low_z DOUBLE, volume_high_x DOUBLE, "
           "volume_high_y DOUBLE, volume_high_z DOUBLE)",
           0, "", ""},
          {"CREATE TABLE pdtable_113 (model_index_no INT, discipline_indx_no SMALLINT, area_index_no SMALLINT, "
           "model_no VARCHAR(20), "
           "model_description VARCHAR(40), partition_no SMALLINT, model_type SMALLINT, model_status SMALLINT, "
           "network_address VARCHAR(26), path_name VARCHAR(50), model_file_spec VARCHAR(14))",
           0, "", ""},
          {"CREATE TABLE pdtable_116 (sub_project_ndx_no SMALLINT, sub_project_no VARCHAR(20), sub_project_name "
           "VARCHAR(40))",
           0, "", ""},
          {"CREATE TABLE pdtable_117 (sub_project_ndx_no SMALLINT, area_index_no SMALLINT)", 0, "", ""},
          {"CREATE TABLE pdtable_119 (model_index_no INT, site_id VARCHAR(255));", 0, "", ""},
          {"CREATE TABLE pdtable_121 (drawing_no VARCHAR(20), drawing_title VARCHAR(40), drawing_type SMALLINT)", 0, "",
           ""},
          {"CREATE TABLE pdtable_131 (discipline_indx_no SMALLINT, area_index_no SMALLINT, completion_date INT)", 0, "",
           ""},
          {"CREATE TABLE pdtable_132 (unique_clash_id INT, comp_a_unique_id INT, comp_b_unique_id INT, "
           "model_index_no_a INT, "
           "model_index_no_b INT, discipline_index_a SMALLINT, discipline_index_b SMALLINT, if_approval_status "
           "SMALLINT, "
           "area_index_no SMALLINT, area_index_no_b SMALLINT, recent_review_date INT, recent_clash_type SMALLINT, "
           "action_discipline SMALLINT)",
           0, "", ""},
          {"CREATE TABLE pdtable_133 (unique_clash_id INT, unique_sequence_no INT, system_unique_no INT, "
           "comp_a_range_x_lo DOUBLE, comp_a_range_x_hi DOUBLE, comp_b_range_x_lo DOUBLE, comp_b_range_x_hi DOUBLE, "
           "comp_a_range_y_lo DOUBLE, comp_a_range_y_hi DOUBLE, comp_b_range_y_lo DOUBLE, comp_b_range_y_hi DOUBLE, "
           "comp_a_range_z_lo DOUBLE, comp_a_range_z_hi DOUBLE, comp_b_range_z_lo DOUBLE, comp_b_range_z_hi DOUBLE)",
           0, "", ""},
          {"CREATE TABLE pdtable_134 (unique_comp_id INT, comp_table_number SMALLINT, comp_row_number INT, "
           "model_index_no INT, "
           "primary_descript VARCHAR(40), secondary_descript VARCHAR(40))",
           0, "", ""},
          {"CREATE TABLE pdtable_135 (system_unique_no INT, unique_clash_id INT, review_date INT, review_user_no INT, "
           "responsib_user_no INT, action SMALLINT, review_comment VARCHAR(100), approval_method SMALLINT)",
           0, "", ""},
          {"INSERT INTO pdtable_101 VALUES ('P100')", 1, "", ""},
          {"INSERT INTO pdtable_102 VALUES (451, '7', NULL, NULL, NULL, 0, 0)", 1, "", ""},
          {"INSERT INTO pdtable_102 VALUES (99, 'proj.rdb', 'srv1', '/proj/p100', NULL, 0, 0)", 1, "", ""},
          {"INSERT INTO pdtable_111 VALUES (1, 'Piping')", 1, "", ""},
          {"INSERT INTO pdtable_111 VALUES (2, 'Equipment')", 1, "", ""},
          {"INSERT INTO pdtable_112 VALUES (1, 1, 'A1', 'Area one', 1, NULL, 0, 0, 0, 0, 0, 10, 10, 10)", 1, "", ""},
          {"INSERT INTO pdtable_112 VALUES (2, 2, 'B1', 'Area two', 0, NULL, 0, 0, 0, 0, 0, 0, 0, 0)", 1, "", ""},
          {"INSERT INTO pdtable_113 VALUES (10, 1, 1, 'P1', 'pipes', 1, 1, 1, 'srv1', '/proj/m', 'p1.dgn')", 1, "", ""},
          {"INSERT INTO pdtable_113 VALUES (11, 2, 2, 'E1', 'equipment', 2, 1, 2, 'srv1', '/proj/m', 'e1.dgn')", 1, "",
           ""},
          {"INSERT INTO pdtable_116 VALUES (1, 'SP1', 'Sub one')", 1, "", ""},
          {"INSERT INTO pdtable_117 VALUES (1, 1)", 1, "", ""},
          {"INSERT INTO pdtable_119 VALUES (10, 'S1')", 1, "", ""},
          {"INSERT INTO pdtable_121 VALUES ('D1', 'Plan', 1)", 1, "", ""},
          {"INSERT INTO pdtable_131 VALUES (1, 1, 100)", 1, "", ""},
          {"INSERT INTO pdtable_131 VALUES (1, 1, 150)", 1, "", ""},
          {"INSERT INTO pdtable_131 VALUES (2, 2, 20)", 1, "", ""},
          {"INSERT INTO pdtable_132 VALUES (12, 1, 2, 10, 11, 1, 2, 2, 1, 2, 86400, 1, 1)", 1, "", ""},
          {"INSERT INTO pdtable_132 VALUES (15, 2, 3, 11, 10, 2, 1, 1, 2, 1, 0, 2, 2)", 1, "", ""},
          {"INSERT INTO pdtable_132 VALUES (20, 3, 1, 10, 10, 1, 1, 99, 1, 1, 0, 1, 1)", 1, "", ""},
          {"INSERT INTO pdtable_133 VALUES (12, 1, 1, 0, 20, 10, 30, 0, 20, 10, 30, 0, 20, 10, 30)", 1, "", ""},
          {"INSERT INTO pdtable_133 VALUES (12, 2, 2, 0, 40, 20, 60, 0, 40, 20, 60, 0, 40, 20, 60)", 1, "", ""},
          {"INSERT INTO pdtable_133 VALUES (15, 1, 3, 0, 10, 50, 60, 0, 10, 50, 60, 0, 10, 50, 60)", 1, "", ""},
          {"INSERT INTO pdtable_134 VALUES (1, 3, -5, 10, 'PIPE', 'A1')", 1, "", ""},
          {"INSERT INTO pdtable_134 VALUES (2, 21, 7, 11, 'EQP', NULL)", 1, "", ""},
          {"INSERT INTO pdtable_134 VALUES (3, 36, 9, 10, 'STR', '')", 1, "", ""},
          {"INSERT INTO pdtable_134 VALUES (4, 0, 9, 10, 'GONE', '')", 1, "", ""},
          {"INSERT INTO pdtable_135 VALUES (1, 12, 100, 0, 0, 2, 'old', 2)", 1, "", ""},
          {"INSERT INTO pdtable_135 VALUES (2, 12, 120, 0, 0, 2, 'new', 2)", 1, "", ""},
          {"INSERT INTO pdtable_135 VALUES (3, 15, 50, 0, 0, 3, NULL, 1)", 1, "", ""},
      });
}

// Users and groups are kept in two tables with the same right columns, and domain plus name is the
// key of each. Names are stored as typed but compared through LCASE with lower-case literals, so
// CORP and O'Neil are found by 'corp' and 'o''neil'. A literal with a capital letter would rely on
// the engine's own way of comparing text. Answers that cover both tables use UNION ALL, which
// keeps equal rows: one user and one group give the value 1 twice, where UNION would give it once.
TEST(ProgramStatements, PermissionsDatabase) {
  // The database must hold none of these tables yet, because the list opens with CREATE TABLE,
  // which fails when the name is taken. Both step lists in this test use this connection. The
  // second list works on its own table, [old], and does not depend on the rights set in the first.
  auto c = OpenDatabase(NewDatabase());
  // The insert names only domain and name, and [r3] then reads False. After the UPDATEs the user
  // holds r2, and the group holds r0 and r1. The query for r1 or r2 therefore returns False|True
  // for the user and True|False for the group: one row per source, with nothing merged in SQL. The
  // listing by r2 shows only the user. The DELETE of users without rights expects 0, because
  // O'Neil still has r2. [r3] has to be added before the steps that name it.
  RunSteps(
      c,
      {
          {"CREATE TABLE [user] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT, [r1] BIT, [r2] BIT, CONSTRAINT "
           "ID "
           "PRIMARY KEY([domain], [name]));",
           0, "", ""},
          {"CREATE TABLE [group] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT, [r1] BIT, [r2] BIT, CONSTRAINT "
           "ID "
           "PRIMARY KEY([domain], [name]));",
           0, "", ""},
          {"ALTER TABLE [user] ADD COLUMN [r3] BIT;", 0, "", ""},
          {"CREATE TABLE [upgrade] (id COUNTER);", 0, "", ""},
          {"SELECT 1 FROM [user]  WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) = 'o''neil');", -1, "", ""},
          {"INSERT INTO [user] ([domain], [name]) VALUES('CORP', 'O''Neil');", 1,
           "SELECT [domain], [name], [r3] FROM [user]", "CORP|O'Neil|False"},
          {"INSERT INTO [group] ([domain], [name]) VALUES('CORP', 'Piping Leads');", 1, "", ""},
          {"UPDATE [user] SET [r2] = TRUE WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) = 'o''neil');", 1, "", ""},
          {"UPDATE [group] SET [r0] = TRUE, [r1] = TRUE, [r2] = FALSE WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) "
           "= "
           "'piping leads');",
           1, "", ""},
          {"SELECT 1 FROM [user] UNION ALL SELECT 1 FROM [group];", -1,
           "SELECT 1 FROM [user] UNION ALL SELECT 1 FROM [group];", "1\n1"},
          {"SELECT [r1], [r2] FROM [user] WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) = 'o''neil' AND ([r1] = "
           "TRUE OR "
           "[r2] = TRUE)) UNION ALL SELECT [r1], [r2] FROM [group] WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) IN "
           "('piping leads','admins') AND ([r1] = TRUE OR [r2] = TRUE));",
           -1,
           "SELECT [r1], [r2] FROM [user] WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) = 'o''neil' AND ([r1] = "
           "TRUE OR "
           "[r2] = TRUE)) UNION ALL SELECT [r1], [r2] FROM [group] WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) IN "
           "('piping leads','admins') AND ([r1] = TRUE OR [r2] = TRUE));",
           "False|True\nTrue|False"},
          {"SELECT [r0] AS [All permissions], [r0] AS [Envelope Builder and Interference Checker], [r1] AS [Load "
           "settings from "
           "file], [r3] AS [Change clash status (approve/unapprove)] FROM [user] WHERE(LCASE([domain]) = 'corp' AND "
           "LCASE([name]) = 'o''neil');",
           -2, "", ""},
          {"SELECT 'user' AS [object_type], [domain], [name] FROM [user] WHERE([r2] = TRUE) UNION ALL SELECT 'group' "
           "AS "
           "[object_type], [domain], [name] FROM [group] WHERE([r2] = TRUE);",
           -1,
           "SELECT 'user' AS [object_type], [domain], [name] FROM [user] WHERE([r2] = TRUE) UNION ALL SELECT 'group' "
           "AS "
           "[object_type], [domain], [name] FROM [group] WHERE([r2] = TRUE);",
           "user|CORP|O'Neil"},
          {"SELECT * FROM (SELECT 'user' AS [object_type], [domain], [name] FROM [user]WHERE(LCASE([domain]) = 'corp') "
           "UNION "
           "ALL SELECT 'group' AS [object_type], [domain], [name] FROM [group]WHERE(LCASE([domain]) = 'corp')) ORDER "
           "BY "
           "[domain], [name];",
           -1,
           "SELECT * FROM (SELECT 'user' AS [object_type], [domain], [name] FROM [user]WHERE(LCASE([domain]) = 'corp') "
           "UNION "
           "ALL SELECT 'group' AS [object_type], [domain], [name] FROM [group]WHERE(LCASE([domain]) = 'corp')) ORDER "
           "BY "
           "[domain], [name];",
           "user|CORP|O'Neil\ngroup|CORP|Piping Leads"},
          {"SELECT 'group' AS [object_type], [domain], [name] FROM [group] ORDER BY [domain], [name];", -1, "", ""},
          {"DELETE * FROM [user] WHERE(NOT([r0] = TRUE OR [r1] = TRUE OR [r2] = TRUE OR [r3] = TRUE));", 0, "", ""},
          {"DELETE * FROM [group]  WHERE(LCASE([domain]) = 'corp' AND LCASE([name]) = 'piping leads');", 1,
           "SELECT COUNT(*) FROM [group]", "0"},
      });
  // The upgrade of an old table: its indexes go, then its id column, then the new key.
  RunSteps(c,
           {
               {"CREATE TABLE [old] ([id] COUNTER, [domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT)", 0, "", ""},
               {"INSERT INTO [old] ([domain], [name], [r0]) VALUES ('CORP', 'jdoe', TRUE)", 1, "", ""},
               {"ALTER TABLE [old] DROP COLUMN [id];", 0, "", ""},
               {"ALTER TABLE [old] ADD PRIMARY KEY ([domain], [name]);", 0, "SELECT * FROM [old]", "CORP|jdoe|True"},
           });
}

// Takes one small project through a single chain: settings, locks, clean-up, clash centres,
// linkages, base clash table, grid table, a review and its write-back. Each derived table needs
// the one before it. [intersection] expects a single pdtable_133 row per clash, [base_clash_table]
// joins [intersection], and [clashes] is filled from [base_clash_table]. The review changes
// [clashes] first and must be copied back to [base_clash_table] before the write-back, which reads
// from there. Clash 12 is the one reviewed. Clash 15 has no centre and no new review.
TEST(ProgramStatements, WorkingDatabaseFromCopyToWriteBack) {
  // Copied and derived tables share this database because the write-back joins them.
  // [org_pdtable_135] is a snapshot taken before new reviews are inserted, and the last UPDATE
  // uses it to find clashes whose review is newer or had no row before. Taken later, it would
  // contain the new rows and hide them. The UPDATE of pdtable_135 writes to the highest
  // system_unique_no of a clash. For clash 12 the rows are 1, inserted from the counter, and 2,
  // the old one, so row 2 receives the date, the action and the comment.
  std::string path = NewDatabase();
  // Target of the IN clauses. It has to exist before the list runs, because SELECT INTO with IN
  // creates a table inside a database and not the database itself. The path is joined into the SQL
  // while the list is being built, so it must be known before the RunSteps call. It stands between
  // single quotes and is not escaped, so the path must not contain a single quote.
  std::string copy = NewDatabase();
  // Nulls decide several results on this connection. Adding to a null gives null, so easting +
  // 100.5 is 104.25 for clash 12, whose easting is 3.75, and NULL for clash 15. Joining text with
  // & treats a null as empty, but the dash would remain, so the IIf adds it only when there is a
  // second description: PIPE and A1 give PIPE-A1, while EQP stays EQP. The structure columns put
  // the greater name first, so Piping against Equipment and Equipment against Piping both become
  // Piping - Equipment.
  auto c = OpenDatabase(path);
  // The expected numbers come from these rows. In clash 12, component A spans 0 to 40 and B spans
  // 20 to 60 on each axis. The overlap is 20 to 40, divided by 8 it is 2.5 to 5, and the centre is
  // 3.75. In clash 15 the spans 0 to 10 and 50 to 60 do not meet, so its limits are NULL.
  // Component 1 has row number -5 and partition 1, so its linkage number is -5 + 4294967296 -
  // 524288 = 4294443003, followed by 1 * 8 = 8.
  LoadProject(c);
  // Review dates turn from seconds into dates and back, with one hour added and later taken off.
  // 120 seconds becomes 1:02:00 AM on 1/1/1970, and 3/3/2004 2:05:09 PM becomes 1078319109. The
  // column is made DOUBLE before the sum because an INT cannot hold part of a day, and TIMESTAMP
  // only afterwards. A new review row needs a timestamp no earlier than the latest completion date
  // of the clash's two areas. That is 150 for both clashes, so clash 12 gets a row and clash 15,
  // with 50, does not.
  RunSteps(
      c,
      {
          // settings tables
          {"CREATE TABLE [dgn_settings] (master_units VARCHAR(2), sub_units VARCHAR(2), sub_per_mast INT, uor_per_sub "
           "INT);",
           0, "", ""},
          {"CREATE TABLE [proj_file_settings] (proj_addr VARCHAR(255), proj_file VARCHAR(255));", 0, "", ""},
          {"DELETE * FROM [dgn_settings];", 0, "", ""},
          {"INSERT INTO [dgn_settings] VALUES ('m', 'mm', 1000, 80);", 1, "SELECT [sub_per_mast] FROM [dgn_settings];",
           "1000"},
          {"DELETE * FROM [proj_file_settings];", 0, "", ""},
          {"INSERT INTO [proj_file_settings] VALUES ('srv1', '/proj/p100');", 1,
           "SELECT [proj_addr], [proj_file] FROM [proj_file_settings];", "srv1|/proj/p100"},
          // project reads and locks
          {"SELECT project_no FROM pdtable_101;", -1, "SELECT project_no FROM pdtable_101;", "P100"},
          {"SELECT rdb_file_spec FROM pdtable_102 WHERE (type_of_rdb_data = 451);", -1,
           "SELECT rdb_file_spec FROM pdtable_102 WHERE (type_of_rdb_data = 451);", "7"},
          {"UPDATE pdtable_102 SET lock_owner = 'jdoe@ws1', lock_date = 1079000000, lock_status = 1 "
           "WHERE(type_of_rdb_data = 99);",
           1, "SELECT lock_owner, lock_date FROM pdtable_102 WHERE(type_of_rdb_data = 99 AND lock_status = 1);",
           "jdoe@ws1|1079000000"},
          {"UPDATE pdtable_112 SET area_lock_owner = 'jdoe@ws1', area_lock_status = 1, area_lock_date = 1079000000 "
           "WHERE(interference_mode = 1);",
           1,
           "SELECT area_index_no, area_lock_owner, area_lock_date FROM pdtable_112 WHERE(interference_mode = 1 AND "
           "area_lock_status = 1);",
           "1|jdoe@ws1|1079000000"},
          {"UPDATE pdtable_112 SET area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 WHERE "
           "(area_index_no = 1);",
           1, "", ""},
          {"UPDATE pdtable_112 SET area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 "
           "WHERE(interference_mode = 1);",
           1, "", ""},
          {"UPDATE pdtable_102 SET lock_owner = NULL, lock_date = 0, lock_status = 0 WHERE(type_of_rdb_data = 99);", 1,
           "", ""},
          // the model tree
          {"SELECT sub_project_ndx_no, sub_project_no, sub_project_name FROM pdtable_116 GROUP BY sub_project_ndx_no, "
           "sub_project_no, "
           "sub_project_name;",
           -1, "", ""},
          {"SELECT discipline_indx_no, area_index_no, area_name, area_description, interference_mode FROM pdtable_112 "
           "WHERE(discipline_indx_no = 1 AND area_index_no IN(1, 2)) GROUP BY discipline_indx_no, area_index_no, "
           "area_name, "
           "area_description, interference_mode;",
           -1, "", ""},
          {"SELECT discipline_indx_no, area_index_no, model_no, model_description, partition_no, model_type FROM "
           "pdtable_113 "
           "WHERE(area_index_no = 1) GROUP BY discipline_indx_no, area_index_no, model_no, model_description, "
           "partition_no, model_type;",
           -1, "", ""},
          {"SELECT drawing_no, drawing_title, drawing_type FROM pdtable_121 WHERE(drawing_type = 1) GROUP BY "
           "drawing_no, "
           "drawing_title, drawing_type;",
           -1, "", ""},
          {"SELECT area_index_no FROM pdtable_117 WHERE(sub_project_ndx_no = 1) GROUP BY area_index_no;", -1, "", ""},
          {"SELECT network_address, path_name, discipline_indx_no, model_no, model_file_spec, model_type FROM "
           "pdtable_113 "
           "WHERE(area_index_no IN (1, 2)) GROUP BY network_address, path_name, discipline_indx_no, model_no, "
           "model_file_spec, "
           "model_type;",
           -1, "", ""},
          {"SELECT area_index_no FROM pdtable_112 WHERE(volume_low_x <> 0 OR volume_low_y <> 0 OR volume_low_z <> 0 OR "
           "volume_high_x <> 0 OR volume_high_y <> 0 OR volume_high_z <> 0);",
           -1,
           "SELECT area_index_no FROM pdtable_112 WHERE(volume_low_x <> 0 OR volume_low_y <> 0 OR volume_low_z <> 0 OR "
           "volume_high_x <> 0 OR volume_high_y <> 0 OR volume_high_z <> 0);",
           "1"},
          // clean-up of the copied tables
          {"SELECT COUNT(*) FROM [pdtable_132];", -1, "SELECT COUNT(*) FROM [pdtable_132];", "3"},
          {"SELECT unique_clash_id FROM [pdtable_132] GROUP BY unique_clash_id "
           "HAVING(((Count(pdtable_132.unique_clash_id))>1));",
           -1,
           "SELECT unique_clash_id FROM [pdtable_132] GROUP BY unique_clash_id "
           "HAVING(((Count(pdtable_132.unique_clash_id))>1));",
           ""},
          {"DELETE * FROM pdtable_132 WHERE(if_approval_status = 99);", 1, "", ""},
          {"DELETE * FROM pdtable_133 AS a WHERE(EXISTS(SELECT 1 FROM pdtable_133 AS b WHERE(a.unique_clash_id = "
           "b.unique_clash_id "
           "AND b.unique_sequence_no > a.unique_sequence_no)));",
           1, "", ""},
          {"DELETE * FROM pdtable_133 WHERE(EXISTS(SELECT 1 FROM pdtable_133 AS pdtable_133_1 "
           "WHERE(pdtable_133_1.unique_clash_id = "
           "pdtable_133.unique_clash_id AND pdtable_133_1.system_unique_no > pdtable_133.system_unique_no)));",
           0, "SELECT unique_clash_id, unique_sequence_no FROM pdtable_133 ORDER BY unique_clash_id", "12|2\n15|1"},
          {"DELETE * FROM pdtable_134 WHERE(comp_table_number = 0 OR comp_row_number = 0);", 1, "", ""},
          {"DELETE * FROM pdtable_135 WHERE(EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 "
           "WHERE(pdtable_135_1.unique_clash_id = "
           "pdtable_135.unique_clash_id AND pdtable_135_1.review_date > pdtable_135.review_date)));",
           1, "", ""},
          {"DELETE * FROM pdtable_135 WHERE(EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 "
           "WHERE(pdtable_135_1.unique_clash_id = "
           "pdtable_135.unique_clash_id AND pdtable_135_1.system_unique_no > pdtable_135.system_unique_no)));",
           0, "", ""},
          {"DELETE FROM [pdtable_131] AS a WHERE(EXISTS(SELECT 1 FROM [pdtable_131] AS b WHERE(a.[discipline_indx_no] "
           "= "
           "b.[discipline_indx_no] AND a.[area_index_no] = b.[area_index_no] AND b.[completion_date] > "
           "a.[completion_date])));",
           1, "", ""},
          // the clash centres
          {"CREATE TABLE [intersection] ([unique_clash_id] INT, [min_x] DOUBLE, [max_x] DOUBLE, [min_y] DOUBLE, "
           "[max_y] DOUBLE, "
           "[min_z] DOUBLE, [max_z] DOUBLE);",
           0, "", ""},
          {"INSERT INTO [intersection] SELECT unique_clash_id, IIF(comp_a_range_x_lo <= comp_b_range_x_lo And "
           "comp_b_range_x_lo <= "
           "comp_a_range_x_hi, comp_b_range_x_lo / 8, IIF(comp_b_range_x_lo <= comp_a_range_x_lo And comp_a_range_x_lo "
           "<= "
           "comp_b_range_x_hi, comp_a_range_x_lo / 8, NULL)) AS min_x, IIf(comp_a_range_x_lo <= comp_b_range_x_hi And "
           "comp_b_range_x_hi <= comp_a_range_x_hi, comp_b_range_x_hi / 8, IIF(comp_b_range_x_lo <= comp_a_range_x_hi "
           "And "
           "comp_a_range_x_hi <= comp_b_range_x_hi, comp_a_range_x_hi / 8, NULL)) AS max_x, IIf(comp_a_range_y_lo <= "
           "comp_b_range_y_lo And comp_b_range_y_lo <= comp_a_range_y_hi, comp_b_range_y_lo / 8, IIf(comp_b_range_y_lo "
           "<= "
           "comp_a_range_y_lo And comp_a_range_y_lo <= comp_b_range_y_hi, comp_a_range_y_lo / 8, NULL)) AS min_y, "
           "IIf(comp_a_range_y_lo <= comp_b_range_y_hi And comp_b_range_y_hi <= comp_a_range_y_hi, comp_b_range_y_hi / "
           "8, "
           "IIf(comp_b_range_y_lo <= comp_a_range_y_hi And comp_a_range_y_hi <= comp_b_range_y_hi, comp_a_range_y_hi / "
           "8, NULL)) "
           "AS max_y, IIf(comp_a_range_z_lo <= comp_b_range_z_lo And comp_b_range_z_lo <= comp_a_range_z_hi, "
           "comp_b_range_z_lo / "
           "8, IIf(comp_b_range_z_lo <= comp_a_range_z_lo And comp_a_range_z_lo <= comp_b_range_z_hi, "
           "comp_a_range_z_lo / 8, "
           "NULL)) AS min_z, IIf(comp_a_range_z_lo <= comp_b_range_z_hi And comp_b_range_z_hi <= comp_a_range_z_hi, "
           "comp_b_range_z_hi / 8, IIf(comp_b_range_z_lo <= comp_a_range_z_hi And comp_a_range_z_hi <= "
           "comp_b_range_z_hi, "
           "comp_a_range_z_hi / 8, NULL)) as max_z FROM pdtable_133;",
           2, "SELECT unique_clash_id, min_x, max_x FROM [intersection] ORDER BY unique_clash_id",
           "12|2.5|5\n15|NULL|NULL"},
          // linkages
          {"ALTER TABLE [pdtable_134] ADD COLUMN [partition_no] INT;", 0, "", ""},
          {"UPDATE [pdtable_134] LEFT JOIN [pdtable_113] ON ([pdtable_134].[model_index_no] = "
           "[pdtable_113].[model_index_no]) SET "
           "[pdtable_134].[partition_no] = [pdtable_113].[partition_no];",
           3, "", ""},
          {"ALTER TABLE [pdtable_134] ADD COLUMN [linkage] VARCHAR(255);", 0, "", ""},
          {"UPDATE [pdtable_134] SET [linkage] = '0 ' & [comp_table_number] & ' ' & ([comp_row_number] + 2 ^ "
           "32)-524288*[partition_no] "
           "& ' ' & [partition_no]*8 WHERE(([comp_table_number] Between 3 And 8) AND ([comp_row_number] < 0));",
           1, "", ""},
          {"UPDATE [pdtable_134] SET [linkage] = '0 ' & [comp_table_number] & ' ' & "
           "[comp_row_number]-524288*[partition_no] & ' ' & "
           "[partition_no]*8 WHERE(([comp_table_number] Between 3 And 8) AND ([comp_row_number] > 0));",
           0, "", ""},
          {"UPDATE [pdtable_134] SET [linkage] = IIf([comp_table_number]=21,'-32768 ','0 ') & [comp_table_number] & ' "
           "' & "
           "[comp_row_number] & ' 0' WHERE([comp_table_number]=21 Or [comp_table_number]=22);",
           1, "", ""},
          {"UPDATE [pdtable_134] SET [linkage] = '4171 ' & [comp_table_number] & ' ' & [comp_row_number] & ' 0' "
           "WHERE([comp_table_number]=36 OR [comp_table_number]=91 OR [comp_table_number]=92);",
           1, "SELECT linkage FROM pdtable_134 ORDER BY unique_comp_id",
           "0 3 4294443003 8\n-32768 21 7 0\n4171 36 9 0"},
          {"SELECT [pdtable_132].[unique_clash_id], [pdtable_134].[linkage] AS [linkage_a], [pdtable_134_1].[linkage] "
           "AS "
           "[linkage_b] INTO [linkages] FROM([pdtable_132] LEFT JOIN [pdtable_134] ON [pdtable_132].[comp_a_unique_id] "
           "= "
           "[pdtable_134].[unique_comp_id]) LEFT JOIN [pdtable_134] AS pdtable_134_1 ON "
           "[pdtable_132].[comp_b_unique_id] = "
           "[pdtable_134_1].[unique_comp_id];",
           2, "", ""},
          {"SELECT [primary_descript] & IIf([secondary_descript]<>'' And Not [secondary_descript] Is Null,'-' & "
           "[secondary_descript],'') From pdtable_134 GROUP BY [primary_descript] & IIf([secondary_descript]<>'' And "
           "Not "
           "[secondary_descript] Is Null,'-' & [secondary_descript],'');",
           -1,
           "SELECT [primary_descript] & IIf([secondary_descript]<>'' And Not [secondary_descript] Is Null,'-' & "
           "[secondary_descript],'') From pdtable_134 GROUP BY [primary_descript] & IIf([secondary_descript]<>'' And "
           "Not "
           "[secondary_descript] Is Null,'-' & [secondary_descript],'');",
           "EQP\nPIPE-A1\nSTR"},
          // the base clash table, exactly as it is built
          {"SELECT [pdtable_132].[unique_clash_id] AS [clash_id], recent_clash_type AS [type], "
           "IIf([if_approval_status] = 2, "
           "'Approved', 'Unapproved') AS status, IIF([if_approval_status] = 2 AND [pdtable_135].[action] = 2, 'Approve "
           "Real', "
           "IIF([if_approval_status] = 2 AND [pdtable_135].[action] = 3, 'Approve False', 'Unapprove')) & ' Clash' AS "
           "[action], "
           "pdtable_135.review_comment, pdtable_135.review_date as recent_review_date, IIf([pdtable_119].[site_id] Is "
           "Null, "
           "'No SiteID',[pdtable_119].[site_id]) AS site_id_a, pdtable_111.discipline_name AS discipline_a, "
           "pdtable_112_2.area_name AS area_a, pdtable_113.model_no AS model_a, pdtable_113.model_status AS "
           "model_status_a, "
           "pdtable_134!primary_descript & IIf(pdtable_134!secondary_descript<>'' And Not "
           "pdtable_134!secondary_descript Is "
           "Null,'-' & pdtable_134!secondary_descript,'') AS comp_a, IIf([pdtable_119_1].[site_id] Is Null,'No "
           "SiteID', "
           "[pdtable_119_1].[site_id]) AS site_id_b, pdtable_111_1.discipline_name AS discipline_b, "
           "pdtable_112_3.area_name AS "
           "area_b, pdtable_113_1.model_no AS model_b, pdtable_113_1.model_status AS model_status_b, "
           "pdtable_134_1!primary_descript & IIf(pdtable_134_1!secondary_descript<>'' And Not "
           "pdtable_134_1!secondary_descript "
           "Is Null,'-' & pdtable_134_1!secondary_descript,'') AS comp_b, pdtable_111_2.discipline_name AS "
           "action_discipline, "
           "IIf(IsNull(pdtable_112.area_name),'Project',pdtable_112.area_name) AS action_area_a, "
           "IIf(IsNull(pdtable_112_1.area_name),'Project',pdtable_112_1.area_name) AS action_area_b, IIf(Not min_x Is "
           "Null And "
           "Not max_x Is Null,Format((max_x+min_x)/2*(10^4),'0')/(10^4),Null) AS easting, IIf(Not min_y Is Null And "
           "Not max_y "
           "Is Null,Format((max_y+min_y)/2*(10^4),'0')/(10^4),Null) AS northing, IIf(Not min_z Is Null And Not max_z "
           "Is "
           "Null,Format((max_z+min_z)/2*(10^4),'0')/(10^4),Null) AS elevation INTO [base_clash_table] FROM "
           "(((((((([intersection] "
           "RIGHT JOIN ((((((pdtable_132 LEFT JOIN pdtable_134 ON pdtable_132.comp_a_unique_id = "
           "pdtable_134.unique_comp_id AND "
           "pdtable_132.model_index_no_a = pdtable_134.model_index_no) LEFT JOIN pdtable_134 AS pdtable_134_1 ON "
           "pdtable_132.comp_b_unique_id = pdtable_134_1.unique_comp_id AND pdtable_132.model_index_no_b = "
           "pdtable_134_1.model_index_no) LEFT JOIN pdtable_111 ON pdtable_132.discipline_index_a = "
           "pdtable_111.discipline_indx_no) "
           "LEFT JOIN pdtable_111 AS pdtable_111_1 ON pdtable_132.discipline_index_b = "
           "pdtable_111_1.discipline_indx_no) LEFT JOIN "
           "pdtable_113 ON (pdtable_132.discipline_index_a = pdtable_113.discipline_indx_no) AND "
           "(pdtable_132.model_index_no_a = "
           "pdtable_113.model_index_no)) LEFT JOIN pdtable_113 AS pdtable_113_1 ON (pdtable_132.discipline_index_b = "
           "pdtable_113_1.discipline_indx_no) AND (pdtable_132.model_index_no_b = pdtable_113_1.model_index_no)) ON "
           "[intersection].unique_clash_id = pdtable_132.unique_clash_id) LEFT JOIN pdtable_112 ON "
           "pdtable_132.area_index_no = "
           "pdtable_112.area_index_no) LEFT JOIN pdtable_112 AS pdtable_112_1 ON pdtable_132.area_index_no_b = "
           "pdtable_112_1.area_index_no) LEFT JOIN pdtable_111 AS pdtable_111_2 ON pdtable_132.action_discipline = "
           "pdtable_111_2.discipline_indx_no) LEFT JOIN pdtable_135 ON pdtable_132.unique_clash_id = "
           "pdtable_135.unique_clash_id) "
           "LEFT JOIN pdtable_112 AS pdtable_112_2 ON (pdtable_113.area_index_no = pdtable_112_2.area_index_no) AND "
           "(pdtable_113.discipline_indx_no = pdtable_112_2.discipline_indx_no)) LEFT JOIN pdtable_112 AS "
           "pdtable_112_3 ON "
           "(pdtable_113_1.area_index_no = pdtable_112_3.area_index_no) AND (pdtable_113_1.discipline_indx_no = "
           "pdtable_112_3.discipline_indx_no)) LEFT JOIN pdtable_119 ON pdtable_113.model_index_no = "
           "pdtable_119.model_index_no) "
           "LEFT JOIN pdtable_119 AS pdtable_119_1 ON pdtable_113_1.model_index_no = pdtable_119_1.model_index_no "
           "ORDER BY "
           "pdtable_132.unique_clash_id;",
           2,
           "SELECT clash_id, type, status, action, review_comment, site_id_a, site_id_b, discipline_a, area_a, "
           "model_b, comp_a, "
           "comp_b, action_area_b, easting FROM base_clash_table ORDER BY clash_id",
           "12|1|Approved|Approve Real Clash|new|S1|No SiteID|Piping|A1|E1|PIPE-A1|EQP|B1|3.75\n"
           "15|2|Unapproved|Unapprove Clash|NULL|No SiteID|S1|Equipment|B1|P1|EQP|STR|A1|NULL"},
          {"ALTER TABLE [base_clash_table] ADD PRIMARY KEY (clash_id);", 0, "", ""},
          {"SELECT discipline_indx_no, discipline_name FROM pdtable_111 WHERE(EXISTS(SELECT 1 FROM [base_clash_table] "
           "AS a "
           "WHERE((pdtable_111.discipline_name = a.discipline_a OR pdtable_111.discipline_name = a.discipline_b)))) "
           "GROUP BY discipline_indx_no, discipline_name;",
           -1,
           "SELECT discipline_indx_no, discipline_name FROM pdtable_111 WHERE(EXISTS(SELECT 1 FROM [base_clash_table] "
           "AS a "
           "WHERE((pdtable_111.discipline_name = a.discipline_a OR pdtable_111.discipline_name = a.discipline_b)))) "
           "GROUP BY discipline_indx_no, discipline_name;",
           "1|Piping\n2|Equipment"},
          {"ALTER TABLE [base_clash_table] ALTER COLUMN [recent_review_date] DOUBLE;", 0, "", ""},
          {"UPDATE [base_clash_table] SET [recent_review_date]=IIF([recent_review_date]<>0, [recent_review_date] / "
           "3600 / 24 + "
           "#1/1/1970# + #1:0:00#, NULL) WHERE ([base_clash_table].[recent_review_date] IS NOT NULL);",
           2, "", ""},
          {"ALTER TABLE [base_clash_table] ALTER COLUMN [recent_review_date] TIMESTAMP;", 0,
           "SELECT clash_id, recent_review_date FROM base_clash_table",
           "12|1/1/1970 1:02:00 AM\n15|1/1/1970 1:00:50 AM"},
          {"ALTER TABLE [base_clash_table] ALTER COLUMN [type] VARCHAR(255);", 0, "", ""},
          {"UPDATE [base_clash_table] SET [type] = SWITCH([type] = '1', 'Hard', [type] = '2', 'Soft');", 2, "", ""},
          {"ALTER TABLE [base_clash_table] ALTER COLUMN [model_status_a] VARCHAR(255);", 0, "", ""},
          {"UPDATE [base_clash_table] SET [model_status_a] = 'Working' WHERE([model_status_a] = '1');", 1, "", ""},
          {"ALTER TABLE [base_clash_table] ALTER COLUMN [model_status_b] VARCHAR(255);", 0, "", ""},
          {"UPDATE [base_clash_table] SET [model_status_b] = 'Approved' WHERE([model_status_b] = '2');", 1,
           "SELECT type, model_status_a, model_status_b FROM base_clash_table ORDER BY clash_id",
           "Hard|Working|Approved\nSoft|2|1"},
          {"ALTER TABLE [base_clash_table] ADD COLUMN [discipline_structure] VARCHAR(255);", 0, "", ""},
          {"UPDATE [base_clash_table] SET [discipline_structure] = IIF([discipline_a] > [discipline_b], [discipline_a] "
           "& ' - ' & "
           "[discipline_b], [discipline_b] & ' - ' & [discipline_a]);",
           2, "SELECT discipline_structure FROM base_clash_table ORDER BY clash_id",
           "Piping - Equipment\nPiping - Equipment"},
          {"ALTER TABLE [base_clash_table] ADD COLUMN [model_structure] VARCHAR(255);", 0, "", ""},
          {"UPDATE [base_clash_table] SET [model_structure] = IIF([model_a] > [model_b], [model_a] & ' - ' & "
           "[model_b], [model_b] "
           "& ' - ' & [model_a]);",
           2, "", ""},
          {"ALTER TABLE [base_clash_table] ADD COLUMN [site_id_structure] VARCHAR(255);", 0, "", ""},
          {"UPDATE [base_clash_table] SET [site_id_structure] = IIF([site_id_a] > [site_id_b], [site_id_a] & ' - ' & "
           "[site_id_b], "
           "[site_id_b] & ' - ' & [site_id_a]);",
           2, "", ""},
          // the filter tables and the grid table
          {"CREATE TABLE [filter_discipline] ([name] VARCHAR(255));", 0, "", ""},
          {"DELETE FROM [filter_discipline];", 0, "", ""},
          {"INSERT INTO [filter_discipline] VALUES ('Equipment');", 1, "SELECT Name FROM [filter_discipline]",
           "Equipment"},
          {"CREATE TABLE [clashes] (clash_id INT, type VARCHAR(255), status VARCHAR(255), [action] VARCHAR(255), "
           "review_comment "
           "VARCHAR(255), recent_review_date TIMESTAMP, discipline_structure VARCHAR(255), model_structure "
           "VARCHAR(255), "
           "site_id_structure VARCHAR(255), site_id_a VARCHAR(255), discipline_a VARCHAR(255), area_a VARCHAR(255), "
           "model_a "
           "VARCHAR(255), model_status_a VARCHAR(255), comp_a_0 VARCHAR(255), comp_a_1 VARCHAR(255), action_area_a "
           "VARCHAR(255), "
           "site_id_b VARCHAR(255), discipline_b VARCHAR(255), area_b VARCHAR(255), model_b VARCHAR(255), "
           "model_status_b "
           "VARCHAR(255), comp_b_0 VARCHAR(255), comp_b_1 VARCHAR(255), action_area_b VARCHAR(255), action_discipline "
           "VARCHAR(255), easting DOUBLE, northing DOUBLE, elevation DOUBLE, easting_dvcs DOUBLE, northing_dvcs "
           "DOUBLE, "
           "elevation_dvcs DOUBLE);",
           0, "", ""},
          {"ALTER TABLE [clashes] ADD PRIMARY KEY (clash_id);", 0, "", ""},
          {"INSERT INTO [clashes] SELECT clash_id, type, status, action, review_comment, recent_review_date, "
           "discipline_structure, "
           "model_structure, site_id_structure, site_id_a, discipline_a, area_a, model_a, model_status_a, comp_a AS "
           "comp_a_0, "
           "action_area_a, site_id_b, discipline_b, area_b, model_b, model_status_b, comp_b AS comp_b_0, "
           "action_area_b, "
           "action_discipline, easting, northing, elevation, (easting + 100.5) AS easting_dvcs, (northing + 0) AS "
           "northing_dvcs, "
           "(elevation + 0) AS elevation_dvcs FROM [base_clash_table] WHERE(NOT [discipline_a] IN('Structure') OR NOT "
           "[discipline_b] IN('Structure') OR ([discipline_a] IS NULL OR [discipline_b] IS NULL)) ORDER BY [clash_id];",
           2, "SELECT clash_id, comp_a_0, comp_a_1, easting_dvcs FROM clashes ORDER BY clash_id",
           "12|PIPE-A1|NULL|104.25\n15|EQP|NULL|NULL"},
          {"SELECT comp_a_0, comp_b_0, comp_a_1, comp_b_1 FROM [clashes];", -1, "", ""},
          {"DELETE * FROM [clashes] WHERE(LCASE([action_area_a]) <> 'zz' AND LCASE([action_area_b]) <> 'zz');", 2, "",
           ""},
          {"DROP TABLE [clashes];", 0, "", ""},
          {"SELECT clash_id, type, status, action, review_comment, recent_review_date, discipline_structure, "
           "model_structure, "
           "site_id_structure, site_id_a, discipline_a, area_a, model_a, model_status_a, comp_a, action_area_a, "
           "site_id_b, "
           "discipline_b, area_b, model_b, model_status_b, comp_b, action_area_b, action_discipline, easting, "
           "northing, elevation "
           "INTO [clashes] FROM [base_clash_table] ORDER BY [clash_id];",
           2, "", ""},
          // a clash without a centre is not deleted: NOT of NULL is NULL
          {"DELETE * FROM [clashes] WHERE NOT(easting >= -2.5 AND easting <= 6 AND TRUE AND TRUE AND TRUE AND TRUE);",
           0, "SELECT clash_id FROM clashes", "12\n15"},
          // counts and the review of the grid
          {"SELECT COUNT(*) FROM [base_clash_table];", -1, "", ""},
          {"SELECT COUNT(*) FROM [clashes] WHERE([discipline_a] = 'Piping');", -1, "", ""},
          {"SELECT COUNT(*) FROM [clashes] WHERE(LCASE([status]) = 'approved' AND [discipline_a] = 'Piping');", -1,
           "SELECT COUNT(*) FROM [clashes] WHERE(LCASE([status]) = 'approved' AND [discipline_a] = 'Piping');", "1"},
          {"SELECT MAX(easting) AS x_max, MIN(easting) AS x_min, MAX(northing) AS y_max, MIN(northing) AS y_min, "
           "MAX(elevation) AS "
           "z_max, MIN(elevation) AS z_min FROM [base_clash_table];",
           -1, "SELECT MAX(easting) AS x_max, MIN(easting) AS x_min FROM [base_clash_table];", "3.75|3.75"},
          {"UPDATE [clashes] SET [status] = 'Unapproved', [action] = 'Unapprove Clash', [review_comment] = 'Tom''s "
           "call', "
           "[recent_review_date] = #3/3/2004 2:05:09 PM# WHERE(LCASE([action]) <> 'unapprove clash' AND "
           "([discipline_a] = 'Piping'));",
           1, "SELECT status, review_comment, recent_review_date FROM clashes ORDER BY clash_id",
           "Unapproved|Tom's call|3/3/2004 2:05:09 PM\nUnapproved|NULL|1/1/1970 1:00:50 AM"},
          {"SELECT COUNT(*) FROM (SELECT clash_id FROM [base_clash_table] AS a WHERE(LCASE([status]) = 'approved' AND "
           "NOT "
           "EXISTS(SELECT 1 FROM [clashes] AS b WHERE(a.clash_id = b.clash_id)))UNION ALL SELECT clash_id FROM "
           "[clashes] "
           "WHERE(LCASE([status]) = 'approved'));",
           -1, "", ""},
          {"UPDATE [clashes] INNER JOIN [base_clash_table] ON ([clashes].[clash_id] = [base_clash_table].[clash_id]) "
           "SET "
           "[base_clash_table].[status] = [clashes].[status], [base_clash_table].[action] = [clashes].[action], "
           "[base_clash_table].[review_comment] = [clashes].[review_comment], [base_clash_table].[recent_review_date] "
           "= "
           "[clashes].[recent_review_date], [base_clash_table].[action_discipline] = [clashes].[action_discipline];",
           2, "SELECT clash_id, status, review_comment FROM base_clash_table ORDER BY clash_id",
           "12|Unapproved|Tom's call\n15|Unapproved|NULL"},
          {"SELECT discipline_a AS discipline, area_a AS area, status, Count(clash_id) AS clash_count FROM [clashes] "
           "GROUP BY "
           "discipline_a, area_a, status;",
           -1, "", ""},
          // copies into another database
          {"SELECT * INTO [base_clash_table] IN '" + copy + "' FROM [base_clash_table];", 2, "", ""},
          {"SELECT * INTO [pdtable_111] IN '" + copy + "' FROM [pdtable_111];", 2, "", ""},
          {"SELECT * INTO [P100_clashes] IN '" + copy +
               "' FROM [clashes] WHERE([discipline_a] = 'Piping') ORDER BY [clash_id];",
           1, "", ""},
          {"INSERT INTO [P100_clashes] IN '" + copy +
               "' SELECT * FROM [clashes] WHERE([discipline_a] = 'Piping') ORDER BY [clash_id];",
           1, "", ""},
          // the review write-back
          {"ALTER TABLE [base_clash_table] ADD COLUMN [review_timestamp] INT;", 0, "", ""},
          {"UPDATE [base_clash_table] SET [review_timestamp] = ([recent_review_date] - #1/1/1970# - #1:0:00#) * 3600 * "
           "24 "
           "WHERE(NOT [recent_review_date] IS NULL);",
           2, "SELECT clash_id, review_timestamp FROM base_clash_table ORDER BY clash_id", "12|1078319109\n15|50"},
          {"SELECT * INTO [org_pdtable_135] FROM [pdtable_135];", 2, "", ""},
          {"SELECT * INTO [_temp_table2] FROM [pdtable_135] WHERE(1 = 0);", 0, "", ""},
          {"INSERT INTO [_temp_table2] SELECT [base_clash_table].[clash_id] AS [unique_clash_id], 0 AS [review_date], "
           "0 AS "
           "[review_user_no], 0 AS [responsib_user_no], 0 AS [action], NULL AS [review_comment], 0 AS "
           "[approval_method] FROM "
           "[base_clash_table], [pdtable_132] WHERE([pdtable_132].[unique_clash_id] = [base_clash_table].[clash_id] "
           "AND "
           "[base_clash_table].[review_timestamp] >= (SELECT MAX([completion_date]) FROM [pdtable_131] "
           "WHERE([pdtable_131].[area_index_no] = [pdtable_132].[area_index_no] OR [pdtable_131].[area_index_no] = "
           "[pdtable_132].[area_index_no_b])));",
           1, "", ""},
          {"DELETE * FROM [_temp_table2] AS a WHERE(EXISTS(SELECT 1 FROM [pdtable_132], [pdtable_135] AS b "
           "WHERE(a.[unique_clash_id] = b.[unique_clash_id] AND [pdtable_132].[unique_clash_id] = "
           "[b].[unique_clash_id] AND "
           "b.[review_date] >= (SELECT MAX([completion_date]) FROM [pdtable_131] WHERE([pdtable_131].[area_index_no] = "
           "[pdtable_132].[area_index_no] OR [pdtable_131].[area_index_no] = [pdtable_132].[area_index_no_b])))));",
           0, "SELECT unique_clash_id FROM [_temp_table2]", "12"},
          {"SELECT * INTO [_temp_table] FROM [pdtable_135] WHERE(1 = 0);", 0, "", ""},
          {"ALTER TABLE [_temp_table] ADD COLUMN [ID] COUNTER;", 0, "", ""},
          {"SELECT MAX([system_unique_no]) FROM [pdtable_135];", -1,
           "SELECT MAX([system_unique_no]) FROM [pdtable_135];", "3"},
          {"INSERT INTO [_temp_table] SELECT * FROM [_temp_table2];", 1, "SELECT ID FROM [_temp_table]", "1"},
          {"INSERT INTO [pdtable_135] SELECT [ID] AS [system_unique_no], [unique_clash_id], [review_date], "
           "[review_user_no], "
           "[responsib_user_no], [action], [review_comment], [approval_method] FROM [_temp_table];",
           1, "", ""},
          {"UPDATE [pdtable_135] INNER JOIN [base_clash_table] ON ([pdtable_135].[unique_clash_id] = "
           "[base_clash_table].[clash_id]) "
           "SET [pdtable_135].[review_date] = [base_clash_table].[review_timestamp], [pdtable_135].[action] = "
           "IIF(LCASE([base_clash_table].[action]) = 'approve real clash', 2, IIF(LCASE([base_clash_table].[action]) = "
           "'approve "
           "false clash', 3, 1)), [pdtable_135].[review_comment] = [base_clash_table].[review_comment], "
           "[pdtable_135].[approval_method] = IIF(LCASE([base_clash_table].[status]) = 'approved', 2, 1) "
           "WHERE([pdtable_135].[system_unique_no] = (SELECT MAX([pdtable_135_1].[system_unique_no]) FROM "
           "[pdtable_135] AS "
           "[pdtable_135_1] WHERE([pdtable_135].[unique_clash_id] = [pdtable_135_1].[unique_clash_id])) AND "
           "[pdtable_135].[review_date] < [base_clash_table].[review_timestamp] AND ([pdtable_135].[action] <> "
           "IIF(LCASE([base_clash_table].[action]) = 'approve real clash', 2, IIF(LCASE([base_clash_table].[action]) = "
           "'approve "
           "false clash', 3, 1)) OR [pdtable_135].[review_comment] <> [base_clash_table].[review_comment] OR "
           "([pdtable_135].[review_comment] IS NULL AND NOT [base_clash_table].[review_comment] IS NULL) OR (NOT "
           "[pdtable_135].[review_comment] IS NULL AND [base_clash_table].[review_comment] IS NULL)));",
           1,
           "SELECT system_unique_no, unique_clash_id, review_date, action, review_comment FROM pdtable_135 ORDER BY "
           "system_unique_no",
           "1|12|0|0|NULL\n2|12|1078319109|1|Tom's call\n3|15|50|3|NULL"},
          {"UPDATE (([pdtable_132] INNER JOIN [base_clash_table] ON ([pdtable_132].[unique_clash_id] = "
           "[base_clash_table].[clash_id])) "
           "LEFT JOIN [pdtable_111] ON ([base_clash_table].[action_discipline] = [pdtable_111].[discipline_name])) "
           "LEFT JOIN "
           "[pdtable_131] ON ([pdtable_131].[area_index_no] = [pdtable_132].[area_index_no] OR "
           "[pdtable_131].[area_index_no] = "
           "[pdtable_132].[area_index_no_b]) SET [pdtable_132].[if_approval_status] = "
           "IIF(LCASE([base_clash_table].[status]) = "
           "'approved', 2, 1), [pdtable_132].[recent_review_date] = [pdtable_131].[completion_date], "
           "[pdtable_132].[action_discipline] = [pdtable_111].[discipline_indx_no] "
           "WHERE(([pdtable_132].[if_approval_status] <> "
           "IIF(LCASE([base_clash_table].[status]) = 'approved', 2, 1) OR [pdtable_132].[recent_review_date] <> "
           "[pdtable_131].[completion_date] OR [pdtable_132].[action_discipline] <> "
           "[pdtable_111].[discipline_indx_no]) AND "
           "([base_clash_table].[review_timestamp] > (SELECT MAX([review_date]) FROM [org_pdtable_135] "
           "WHERE([pdtable_132].[unique_clash_id] = [org_pdtable_135].[unique_clash_id])) OR EXISTS(SELECT 1 FROM "
           "[pdtable_135] "
           "WHERE([pdtable_132].[unique_clash_id] = [pdtable_135].[unique_clash_id] AND NOT EXISTS(SELECT 1 FROM "
           "[org_pdtable_135] "
           "WHERE([pdtable_135].[unique_clash_id] = [org_pdtable_135].[unique_clash_id]))))));",
           -2, "SELECT unique_clash_id, if_approval_status FROM pdtable_132 ORDER BY unique_clash_id", "12|1\n15|1"},
          // indexes of the working database
          {"CREATE INDEX [unique_clash_id] ON [pdtable_132] ([unique_clash_id]);", 0, "", ""},
          {"CREATE INDEX [unique_clash_id] ON [pdtable_135] ([unique_clash_id]);", 0, "", ""},
          {"DROP INDEX unique_clash_id ON pdtable_132;", 0, "", ""},
      });
  // A separate connection is needed to show that the tables arrived in the other database.
  // [base_clash_table] exists under the same name in both, so the same query on the first
  // connection would read the working table and prove nothing about the copy. It is opened after
  // the whole list has run, when the four copying statements are done.
  auto o = OpenDatabase(copy);
  // Clash 12 is there twice because SELECT INTO created the table with that one row and INSERT
  // INTO then added the same row again. The second row is accepted since a table made by SELECT
  // INTO has no primary key. Clash 15 is left out by the filter, as its discipline_a is Equipment.
  // The status reads Unapproved because the copies are made after the review; copied earlier,
  // clash 12 would still be Approved.
  EXPECT_EQ(Rows(o, "SELECT clash_id, status FROM [P100_clashes]"), "12|Unapproved\n12|Unapproved");
  // This copy has no filter, so both clashes 12 and 15 are expected. It was made before
  // [review_timestamp] was added to the working table, and later changes there do not reach it.
  // Moving the copying step further down the list would leave the count at 2 but bring the extra
  // column along.
  EXPECT_EQ(Rows(o, "SELECT COUNT(*) FROM [base_clash_table]"), "2");
}

}  // namespace
}  // namespace qm::ado::test
