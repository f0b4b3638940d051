/*
 * Checks a generated demo project for consistency, first among its database tables and then
 * between those tables and the design files. The tests build the project from the same options and
 * query it with SQL, often by counting the rows that break a rule and expecting none. The design
 * file test collects the boxes of the elements, looks up the two boxes that each clash's latest
 * history record names, and compares these pairs with the ones a separate sweep over the boxes
 * finds. Fixed numbers in the checks, such as 700 clashes, follow from the options and have to
 * change with them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/UncPaths.h"
#include "platform/fs/Path.h"
#include "platform/profile/Profile.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "tests/site/DemoSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using demotest::Rows;
using demotest::Value;

namespace {

// The seed is fixed, so the checks can rely on exact counts. The values 700 and 3 come back below
// as the number of clashes and as the largest number of history records per clash.
qm::sitetool::DemoOptions Options() {
  qm::sitetool::DemoOptions o;
  o.project = "CONS";
  o.clashes = 700;
  o.history = 3;
  o.seed = 11;
  return o;
}

// Wraps the query, so the result is the number of rows it returns. For a query with GROUP BY and
// HAVING that is the number of groups that break the rule, whatever columns it selects.
int Count(const sfs::path& db, const std::string& sql) {
  return std::stoi(Value(db, "SELECT COUNT(*) FROM (" + sql + ")"));
}

// Splits a row at "|" into whole numbers: "12|3" gives 12 and 3. The last field ends at the end of
// the text, after which b lies beyond the size and the loop stops. An empty or textual field makes
// stoll throw, so text columns must not be passed here.
std::vector<long long> Numbers(const std::string& row) {
  std::vector<long long> out;
  size_t b = 0;
  while (b <= row.size()) {
    size_t e = row.find('|', b);
    if (e == std::string::npos) e = row.size();
    out.push_back(std::stoll(row.substr(b, e - b)));
    b = e + 1;
  }
  return out;
}

}  // namespace

TEST(DemoConsistency, LookupTablesDisciplinesAreasAndModels) {
  const auto& p = qm::test::DemoProjectFixture(Options());
  sfs::path db = demotest::SchemaDb(p.schema);
  // Rows joins the columns with "|" and puts text in quotes, while Value gives a single value
  // bare, as the comparison with CONS further down shows.
  EXPECT_EQ(
      Rows(db, "SELECT discipline_indx_no, discipline_name FROM pdtable_111 WHERE discipline_indx_no <= 3 ORDER BY 1"),
      (std::vector<std::string>{"1|'Piping'", "2|'Equipment'", "3|'Structural'"}));
  EXPECT_EQ(Value(db, "SELECT rdb_file_spec FROM pdtable_102 WHERE type_of_rdb_data = 451"),
            std::to_string(p.clashDiscipline));
  EXPECT_EQ(Value(db, "SELECT project_no FROM pdtable_101"), "CONS");
  EXPECT_GE(Count(db, "SELECT 1 FROM pdtable_102 WHERE type_of_rdb_data NOT IN (99, 451)"), 1);
  // Areas: unique indexes; the clash discipline's areas are the interference areas, with volumes.
  EXPECT_EQ(Count(db, "SELECT area_index_no FROM pdtable_112 GROUP BY area_index_no HAVING COUNT(*) > 1"), 0);
  // The two conditions are compared for being unequal, which covers both directions: an
  // interference area of another discipline is counted, and so is an area of the clash discipline
  // that is not an interference area.
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_112 WHERE (interference_mode = 1) <> (discipline_indx_no = " +
                          std::to_string(p.clashDiscipline) + ")"),
            0);
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_112 WHERE interference_mode = 1 AND NOT (volume_low_x < volume_high_x AND "
                  "volume_low_y < volume_high_y AND volume_low_z < volume_high_z)"),
            0);
  // A volume with its low corner below its high one cannot be all zeros, so the interference areas
  // are among these three rows. An area that gained a volume without being one of them would raise
  // the count.
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_112 WHERE (volume_low_x <> 0 OR volume_low_y <> 0 OR volume_low_z <> 0 OR "
                  "volume_high_x <> 0 OR volume_high_y <> 0 OR volume_high_z <> 0)"),
            3);
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_112 WHERE area_lock_status <> 0 OR area_lock_owner IS NOT NULL"), 0);
  // Models lie in areas of their own discipline; sub-projects under structural; model types and sites.
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_113 m LEFT JOIN pdtable_112 a ON a.area_index_no = m.area_index_no AND "
                  "a.discipline_indx_no = m.discipline_indx_no WHERE a.area_index_no IS NULL"),
            0);
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_113 WHERE model_index_no IN (SELECT model_index_no FROM pdtable_113 GROUP BY "
                  "1 HAVING COUNT(*) > 1)"),
            0);
  EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_113 WHERE model_type = 1 AND discipline_indx_no = 3"), 0);
  // A structural model number has one row of model type 1 and one of another type, alike but for the type,
  // the second rows after all others; no other model number has two rows.
  EXPECT_EQ(
      Count(db,
            "SELECT 1 FROM pdtable_113 GROUP BY model_no HAVING COUNT(*) <> CASE WHEN MIN(discipline_indx_no) = 3 "
            "THEN 2 ELSE 1 END OR (MIN(discipline_indx_no) = 3 AND SUM(model_type = 1) <> 1) OR COUNT(DISTINCT "
            "discipline_indx_no || '|' || area_index_no || '|' || model_description || '|' || partition_no || "
            "'|' || model_status || '|' || model_file_spec || '|' || network_address || '|' || path_name) <> 1"),
      0);
  // The subquery finds the highest index among the first rows of the model numbers. The second row
  // of each pair has to lie above it, which places the second rows together at the end of the
  // table.
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_113 GROUP BY model_no HAVING COUNT(*) = 2 AND MAX(model_index_no) <= (SELECT "
                  "MAX(first) FROM (SELECT MIN(model_index_no) AS first FROM pdtable_113 GROUP BY model_no))"),
            0);
  // The join keeps just the rows whose area is structural, so equal counts mean that no row was
  // lost. Area indexes are unique, as checked above, so the join cannot make up a loss by doubling
  // rows.
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_117 s JOIN pdtable_112 a ON a.area_index_no = s.area_index_no WHERE "
                  "a.discipline_indx_no = 3"),
            Count(db, "SELECT 1 FROM pdtable_117"));
  EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_116"), 1);
  EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_119"), 0);
  EXPECT_LT(Count(db, "SELECT 1 FROM pdtable_119"), Count(db, "SELECT 1 FROM pdtable_113"));
  EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_121"), 0);
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_136"), 0);
  // Code tables: every code but one of each has a text in Quellmgr.ini.
  for (auto [section, column] : {std::pair<const char*, const char*>{
                                     "ClashTypesDefinition", "SELECT DISTINCT recent_clash_type FROM pdtable_132"},
                                 {"ModelStatusDefinition", "SELECT DISTINCT model_status FROM pdtable_113"}}) {
    std::vector<std::string> keys = qm::profile::KeyNames(p.quellmgrIniHost, section);
    // There is one code more than there are keys, and each key is found among the codes, so
    // exactly one code is left without a text.
    std::vector<std::string> codes = Rows(db, column);
    EXPECT_EQ(codes.size(), keys.size() + 1) << section;
    for (const std::string& k : keys) EXPECT_NE(std::find(codes.begin(), codes.end(), k), codes.end()) << section << k;
  }
  // The folder is joined without a separator, so programFolder has to end in one.
  EXPECT_EQ(p.programFolder + "Quellmgr.ini", qm::fs::ToWindowsPath(p.quellmgrIniHost));
}

TEST(DemoConsistency, EveryClashJoinsItsComponentsModelsDisciplinesAndAreas) {
  const auto& p = qm::test::DemoProjectFixture(Options());
  sfs::path db = demotest::SchemaDb(p.schema);
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM pdtable_132"), "700");
  EXPECT_EQ(Count(db, "SELECT unique_clash_id FROM pdtable_132 GROUP BY 1 HAVING COUNT(*) > 1"), 0);
  for (const char* side : {"a", "b"}) {
    std::string s = side;
    // The area column of the first side has no suffix, while that of the second ends in "_b". The
    // other columns carry "a" or "b" for both sides.
    std::string ab = s == "a" ? "" : "_b";
    // A left join with a test for NULL counts the clashes whose partner row is absent. The model
    // is part of the join, so a component that exists but belongs to another model counts as
    // absent too.
    EXPECT_EQ(
        Count(db, "SELECT 1 FROM pdtable_132 c LEFT JOIN pdtable_134 k ON k.unique_comp_id = c.comp_" + s +
                      "_unique_id AND k.model_index_no = c.model_index_no_" + s + " WHERE k.unique_comp_id IS NULL"),
        0)
        << s;
    // Joined on the discipline as well, which holds the copy in the clash row to the discipline of
    // the model itself.
    EXPECT_EQ(
        Count(db, "SELECT 1 FROM pdtable_132 c LEFT JOIN pdtable_113 m ON m.model_index_no = c.model_index_no_" + s +
                      " AND m.discipline_indx_no = c.discipline_index_" + s + " WHERE m.model_index_no IS NULL"),
        0)
        << s;
    // The mode stands in the join condition, so an area that exists but is no interference area is
    // reported like one that does not exist.
    EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_132 c LEFT JOIN pdtable_112 a ON a.area_index_no = c.area_index_no" +
                            ab + " AND a.interference_mode = 1 WHERE a.area_index_no IS NULL"),
              0)
        << s;
  }
  // Some clashes must lie in two areas; otherwise code that reads just the first area column would
  // go unnoticed with this data.
  EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_132 WHERE area_index_no_b <> area_index_no"), 0);
  EXPECT_EQ(
      Count(db, "SELECT 1 FROM pdtable_132 WHERE action_discipline NOT IN (0, discipline_index_a, discipline_index_b)"),
      0);
  for (int status : {1, 2, 99})
    EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_132 WHERE if_approval_status = " + std::to_string(status)), 0) << status;
  // Together with the loop before it this fixes the set of statuses: the three values occur, and
  // nothing else does.
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_132 WHERE if_approval_status NOT IN (1, 2, 99)"), 0);
  // Components: piping tables with rows on both sides of 0, the other tables, and a few with table or row 0.
  for (std::string where :
       {"comp_table_number BETWEEN 3 AND 8 AND comp_row_number < 0",
        "comp_table_number BETWEEN 3 AND 8 AND comp_row_number > 0", "comp_table_number = 21", "comp_table_number = 22",
        "comp_table_number = 36", "comp_table_number = 91", "comp_table_number = 92", "comp_table_number = 0",
        "comp_row_number = 0", "primary_descript LIKE '%/%'", "secondary_descript = ''", "secondary_descript IS NULL",
        "primary_descript LIKE '%\"%' OR primary_descript LIKE '%''%'",
        "primary_descript LIKE '%ä%' OR primary_descript LIKE '%Ø%'"})
    EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_134 WHERE " + where), 0) << where;
}

TEST(DemoConsistency, ChecksHistoryAndReviews) {
  const auto& p = qm::test::DemoProjectFixture(Options());
  sfs::path db = demotest::SchemaDb(p.schema);
  const std::string cd = std::to_string(p.clashDiscipline);
  // Checks: several per area, a pair tied at the latest date, one interference area never checked.
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_131 WHERE discipline_indx_no <> " + cd), 0);
  // Groups exist just for areas that have checks, so the area without one is not reported here;
  // the count of unchecked areas below deals with it.
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_131 GROUP BY area_index_no HAVING COUNT(*) < 2"), 0);
  // The inner query finds the latest date of the row's own area. Grouping what is left by area
  // shows where two or more checks share that date, and exactly one area may do so.
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_131 a WHERE completion_date = (SELECT MAX(completion_date) FROM pdtable_131 b "
                  "WHERE b.area_index_no = a.area_index_no) GROUP BY area_index_no HAVING COUNT(*) > 1"),
            1);
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_112 WHERE interference_mode = 1 AND area_index_no NOT IN (SELECT "
                  "area_index_no FROM pdtable_131)"),
            1);
  // History: up to three records per clash, numbers unique, a tie in the sequence.
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_133 GROUP BY system_unique_no HAVING COUNT(*) > 1"), 0);
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_135 GROUP BY system_unique_no HAVING COUNT(*) > 1"), 0);
  // The 3 is the history option. Reaching it proves that some clash has the full number of
  // records, and the maximum shows that none has more.
  EXPECT_EQ(Value(db, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM pdtable_133 GROUP BY unique_clash_id)"), "3");
  EXPECT_EQ(Value(db, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM pdtable_135 GROUP BY unique_clash_id)"), "3");
  // Checked in both directions: each clash has a history record, and the next query finds no
  // record of an unknown clash.
  EXPECT_EQ(
      Count(db, "SELECT 1 FROM pdtable_132 WHERE unique_clash_id NOT IN (SELECT unique_clash_id FROM pdtable_133)"), 0);
  EXPECT_EQ(
      Count(db, "SELECT 1 FROM pdtable_133 WHERE unique_clash_id NOT IN (SELECT unique_clash_id FROM pdtable_132)"), 0);
  // Some clashes have to be without a review, so that the case of a missing review row occurs in
  // the data.
  EXPECT_GT(
      Count(db, "SELECT 1 FROM pdtable_132 WHERE unique_clash_id NOT IN (SELECT unique_clash_id FROM pdtable_135)"), 0);
  // Where two records share the highest sequence number, that number alone cannot pick the latest
  // one. The design file test therefore goes on to the highest system_unique_no.
  EXPECT_GE(
      Count(db,
            "SELECT 1 FROM pdtable_133 a WHERE unique_sequence_no = (SELECT MAX(unique_sequence_no) FROM pdtable_133 b "
            "WHERE b.unique_clash_id = a.unique_clash_id) GROUP BY unique_clash_id HAVING COUNT(*) > 1"),
      1);
  EXPECT_GE(Count(db,
                  "SELECT 1 FROM pdtable_135 a WHERE review_date = (SELECT MAX(review_date) FROM pdtable_135 b "
                  "WHERE b.unique_clash_id = a.unique_clash_id) GROUP BY unique_clash_id HAVING COUNT(*) > 1"),
            1);
  // Reviews: all action codes, the approval method of the clash's status, dates on both sides of the latest check.
  EXPECT_EQ(Rows(db, "SELECT DISTINCT action FROM pdtable_135 ORDER BY 1"), (std::vector<std::string>{"1", "2", "3"}));
  // Status 2 requires method 2. The statuses 1 and 99 both fall to the ELSE branch and require
  // method 1.
  EXPECT_EQ(Count(db,
                  "SELECT 1 FROM pdtable_135 r JOIN pdtable_132 c ON c.unique_clash_id = r.unique_clash_id "
                  "WHERE r.approval_method <> CASE c.if_approval_status WHEN 2 THEN 2 ELSE 1 END"),
            0);
  // A piece of SQL that refers to the alias c, so it works just inside a query that names
  // pdtable_132 so. It gives the latest check of either area of the clash, or NULL when neither
  // was checked; a comparison with NULL is not true, so such reviews count on neither side.
  const std::string lastCheck =
      "(SELECT MAX(completion_date) FROM pdtable_131 k WHERE k.area_index_no IN (c.area_index_no, c.area_index_no_b))";
  EXPECT_GT(Count(db,
                  "SELECT 1 FROM pdtable_135 r JOIN pdtable_132 c ON c.unique_clash_id = r.unique_clash_id WHERE "
                  "r.review_date < " +
                      lastCheck),
            0);
  EXPECT_GT(Count(db,
                  "SELECT 1 FROM pdtable_135 r JOIN pdtable_132 c ON c.unique_clash_id = r.unique_clash_id WHERE "
                  "r.review_date > " +
                      lastCheck),
            0);
  // Comments: quotes and commas, Windows-1252 letters, a line break, one of exactly 100 characters, empty and NULL.
  for (std::string where :
       {"review_comment LIKE '%\"%,%' OR review_comment LIKE '%,%\"%'",
        "review_comment LIKE '%Ü%' OR review_comment LIKE '%é%'", "review_comment LIKE '%' || char(13, 10) || '%'",
        "length(review_comment) = 100", "review_comment = ''", "review_comment IS NULL"})
    EXPECT_GT(Count(db, "SELECT 1 FROM pdtable_135 WHERE " + where), 0) << where;
  // 100 is the upper limit: the loop above asks for a comment of exactly that length, and this one
  // rules out longer ones.
  EXPECT_EQ(Count(db, "SELECT 1 FROM pdtable_135 WHERE length(review_comment) > 100"), 0);
}

// The design files against the clash tables: each clash's latest record holds the ranges of two
// elements of its models, the interference volumes hold the clash box, and a plain sweep over all
// element boxes finds exactly the clash pairs.
TEST(DemoConsistency, DesignFilesHoldTheComponentsAndOnlyLiveClashesOverlap) {
  const auto& p = qm::test::DemoProjectFixture(Options());
  sfs::path db = demotest::SchemaDb(p.schema);
  std::string dir = qm::LocalPath2UNC(p.server, p.projectDir, false);
  qm::dgn::DesignFile seed = qm::dgn::Read(qm::fs::ToHostPath(dir + "mdlsdz.dgn"));
  // Units of resolution per master unit, taken from the seed file. Ranges and volumes are divided
  // by this factor before they are compared.
  const double uor = double(seed.SubPerMast()) * seed.UorPerSub();
  ASSERT_GT(uor, 1);

  // One element of a design file. The range holds the low x, y and z in places 0 to 2 and the high
  // ones in 3 to 5; the sweep and the volume checks below rely on that order.
  struct Box {
    std::array<int32_t, 6> r;
    long long model;
    std::vector<int64_t> linkage;
  };
  std::vector<Box> boxes;
  std::map<long long, int> partition;
  int emptyModels = 0;
  // Each design file once, by its first row (a structural model's two rows name one file).
  for (const std::string& row : Rows(db,
                                     "SELECT model_index_no, partition_no FROM pdtable_113 WHERE model_index_no IN "
                                     "(SELECT MIN(model_index_no) FROM pdtable_113 GROUP BY network_address, "
                                     "path_name, model_file_spec)")) {
    // Two numbers, the model index and the partition. The text columns are fetched one by one
    // afterwards, since Numbers would throw on them.
    auto n = Numbers(row);
    partition[n[0]] = static_cast<int>(n[1]);
    std::string server =
        Value(db, "SELECT network_address FROM pdtable_113 WHERE model_index_no = " + std::to_string(n[0]));
    std::string path = Value(db, "SELECT path_name FROM pdtable_113 WHERE model_index_no = " + std::to_string(n[0]));
    std::string file =
        Value(db, "SELECT model_file_spec FROM pdtable_113 WHERE model_index_no = " + std::to_string(n[0]));
    qm::dgn::DesignFile f = qm::dgn::Read(qm::fs::ToHostPath(qm::LocalPath2UNC(server, path, false) + file));
    // Ties the file to its row by content: the model number stored in the file must be that of the
    // row which led to it.
    EXPECT_EQ(f.ModelNo(),
              Value(db, "SELECT model_no FROM pdtable_113 WHERE model_index_no = " + std::to_string(n[0])));
    // The factor from the seed file is applied to the boxes of each model, so the models have to
    // share its units.
    EXPECT_EQ(f.SubPerMast(), seed.SubPerMast());
    emptyModels += f.elements.empty();
    // The position in boxes serves as the identity of an element from here on; the lookup, the
    // clash pairs and the sweep all use it, so the list must not be reordered later.
    for (const auto& e : f.elements) boxes.push_back({e.range, n[0], e.linkage});
  }
  EXPECT_GT(emptyModels, 0);

  // Latest record per clash: highest sequence, then highest number.
  std::map<std::pair<long long, std::array<int32_t, 6>>, int> byRange;
  for (size_t i = 0; i < boxes.size(); ++i) {
    // The lookup by model and range works only if no two elements of a model have the same box.
    // emplace keeps the first entry on a duplicate and reports it through fresh. The model is the
    // index of the file's first row, so a clash has to name that row to be found.
    auto [it, fresh] = byRange.emplace(std::make_pair(boxes[i].model, boxes[i].r), static_cast<int>(i));
    EXPECT_TRUE(fresh) << "two elements with one range";
  }
  std::set<std::pair<int, int>> clashPairs;
  std::vector<std::string> latest =
      Rows(db,
           "SELECT c.model_index_no_a, c.model_index_no_b, k.comp_table_number, k.comp_row_number, "
           "l.comp_table_number, l.comp_row_number, r.comp_a_range_x_lo, r.comp_a_range_y_lo, r.comp_a_range_z_lo, "
           "r.comp_a_range_x_hi, r.comp_a_range_y_hi, r.comp_a_range_z_hi, r.comp_b_range_x_lo, r.comp_b_range_y_lo, "
           "r.comp_b_range_z_lo, r.comp_b_range_x_hi, r.comp_b_range_y_hi, r.comp_b_range_z_hi, "
           "a.volume_low_x, a.volume_low_y, a.volume_low_z, a.volume_high_x, a.volume_high_y, a.volume_high_z, "
           "b.volume_low_x, b.volume_low_y, b.volume_low_z, b.volume_high_x, b.volume_high_y, b.volume_high_z, "
           "c.if_approval_status FROM pdtable_132 c JOIN pdtable_134 k ON k.unique_comp_id = c.comp_a_unique_id "
           "JOIN pdtable_134 l ON l.unique_comp_id = c.comp_b_unique_id "
           "JOIN pdtable_112 a ON a.area_index_no = c.area_index_no JOIN pdtable_112 b ON b.area_index_no = "
           "c.area_index_no_b "
           "JOIN pdtable_133 r ON r.unique_clash_id = c.unique_clash_id AND r.system_unique_no = (SELECT "
           "MAX(system_unique_no) "
           "FROM pdtable_133 s WHERE s.unique_clash_id = c.unique_clash_id AND s.unique_sequence_no = "
           "(SELECT MAX(unique_sequence_no) FROM pdtable_133 t WHERE t.unique_clash_id = c.unique_clash_id))");
  // The joins drop a clash that lacks a partner row and double one with two partners, so the exact
  // number shows that each join is one to one.
  ASSERT_EQ(latest.size(), 700u);
  int checkedLinkages = 0, retired = 0;
  for (const std::string& row : latest) {
    // The layout of v follows the SELECT: 0 and 1 the models, 2 to 5 table and row of both
    // components, 6 to 11 and 12 to 17 their ranges, 18 to 23 and 24 to 29 the volumes of the two
    // areas, and 30 the status. A new column in the query shifts these places.
    std::vector<double> v;
    size_t b = 0;
    while (b <= row.size()) {
      size_t e = row.find('|', b);
      if (e == std::string::npos) e = row.size();
      std::string f = row.substr(b, e - b);
      // Floating point columns arrive with a leading "f", which stod would not accept, so it is
      // cut off first.
      v.push_back(std::stod(f[0] == 'f' ? f.substr(1) : f));
      b = e + 1;
    }
    std::array<int32_t, 6> ra, rb;
    // Turned back into 32-bit integers because the map compares ranges exactly. A double holds
    // each 32-bit integer without loss, so nothing is rounded on the way.
    for (int i = 0; i < 6; ++i) ra[i] = static_cast<int32_t>(v[6 + i]), rb[i] = static_cast<int32_t>(v[12 + i]);
    auto ia = byRange.find({static_cast<long long>(v[0]), ra});
    auto ib = byRange.find({static_cast<long long>(v[1]), rb});
    // An ASSERT rather than an EXPECT, since the iterator is dereferenced further down.
    ASSERT_NE(ia, byRange.end()) << row;
    if (v[30] == 99) {
      // A retired clash: its second element was moved apart, so no sweep finds it.
      EXPECT_EQ(ib, byRange.end()) << row;
      ++retired;
      // Skips the pair, the linkage and the volume checks: without a second element there is no
      // overlap to compare.
      continue;
    }
    ASSERT_NE(ib, byRange.end()) << row;
    // minmax puts the smaller position first, so a pair is the same whichever side the clash names
    // first. The sweep stores its pairs in the same way, which lets the two sets be compared.
    clashPairs.insert(std::minmax(ia->second, ib->second));
    // The component's linkage as the element carries it (tables 3 to 8 by partition).
    for (auto [it, t, r] : {std::tuple{ia, v[2], v[3]}, std::tuple{ib, v[4], v[5]}}) {
      long long table = static_cast<long long>(t), rowNo = static_cast<long long>(r);
      const Box& box = boxes[it->second];
      // Components of other tables, or with a row number of 0 or less, are left out, as the
      // formula below covers just positive rows of tables 3 to 8.
      if (table >= 3 && table <= 8 && rowNo > 0) {
        long long part = partition[box.model];
        // The row number contains the partition in steps of 524288. For partition 2 and row
        // 1048581 the linkage holds 1048581 - 1048576 = 5 as its third value and 2 * 8 = 16 as its
        // fourth.
        EXPECT_EQ(box.linkage, (std::vector<int64_t>{0, table, rowNo - 524288 * part, part * 8})) << row;
        ++checkedLinkages;
      }
    }
    // Both interference volumes (in units of resolution) hold the clash box.
    for (int area = 0; area < 2; ++area)
      for (int x = 0; x < 3; ++x) {
        // The clash box runs from the larger of the two low values to the smaller of the two high
        // ones. The strict comparison below demands a real overlap, not just touching faces.
        double lo = std::max(ra[x], rb[x]) / uor, hi = std::min(ra[x + 3], rb[x + 3]) / uor;
        EXPECT_LT(lo, hi);
        // The offset is 18 for the lows and 21 for the highs, plus 6 for the second area. For z of
        // the second area that gives 26 and 29, the last low and the last high among the volume
        // columns.
        EXPECT_LE(v[18 + area * 6 + x] / uor, lo) << row;
        EXPECT_GE(v[21 + area * 6 + x] / uor, hi) << row;
      }
  }
  // Guards against a check that passes because the condition on table and row let hardly any
  // component through.
  EXPECT_GT(checkedLinkages, 100);

  // Plain sweep along x.
  std::vector<int> order(boxes.size());
  // The sort moves positions and not the boxes, since those positions are what clashPairs holds.
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].r[0] < boxes[b].r[0]; });
  std::set<std::pair<int, int>> overlapping;
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& a = boxes[order[i]].r;
    // With the boxes in order of their low x, the first one that starts beyond the high x of this
    // box ends the search, as those after it start no earlier. Without the sort the loop could
    // stop too soon and miss pairs.
    for (size_t j = i + 1; j < order.size() && boxes[order[j]].r[0] <= a[3]; ++j) {
      // Overlap in x already follows from the loop, so y and z are what remains to compare.
      // Touching faces count as overlap here, so components that are not meant to clash need a
      // real gap between them.
      const auto& b = boxes[order[j]].r;
      if (a[1] <= b[4] && b[1] <= a[4] && a[2] <= b[5] && b[2] <= a[5])
        overlapping.insert(std::minmax(order[i], order[j]));
    }
  }
  EXPECT_GT(retired, 0);
  // Equal to the number of live clashes. As the set must also equal clashPairs, no two live
  // clashes can share the same pair of elements.
  EXPECT_EQ(overlapping.size(), 700u - retired);
  // Equal sizes alone would hide a missed pair offset by a stray one, so the sets themselves are
  // compared.
  EXPECT_TRUE(overlapping == clashPairs);
}

// The areas' volumes are in units of resolution, as every design coordinate of the project: divided by
// the units factor of the model seed file, each holds in master units every clash of its area, retired
// ones too (their latest boxes), and meets no clash of another area.
TEST(DemoConsistency, InterferenceVolumesInUnitsOfResolutionHoldTheClashesOfTheirAreaAndNoOthers) {
  const auto& p = qm::test::DemoProjectFixture(Options());
  sfs::path db = demotest::SchemaDb(p.schema);
  const qm::dgn::DesignFile seed = qm::dgn::Read(p.projectDirHost / "mdlsdz.dgn");
  const double uor = double(seed.SubPerMast()) * seed.UorPerSub();
  // Fixes the exact factor, where the test above just asks for more than 1. A stored coordinate of
  // 250000 is therefore 25 master units.
  ASSERT_EQ(uor, 10000);
  // Like Numbers, but for fractions as well, since the volume columns may hold floating point
  // values.
  auto numbers = [](const std::string& row) {
    std::vector<double> v;
    for (size_t b = 0, e; b <= row.size(); b = e + 1) {
      // find returns the largest possible value when there is no further "|", so the minimum turns
      // that into the end of the row.
      e = std::min(row.find('|', b), row.size());
      const std::string f = row.substr(b, e - b);
      v.push_back(std::stod(f[0] == 'f' ? f.substr(1) : f));  // a double is marked "f"
    }
    return v;
  };
  std::map<long long, std::array<double, 6>> volumes;
  for (const std::string& row : Rows(db,
                                     "SELECT area_index_no, volume_low_x, volume_low_y, volume_low_z, volume_high_x, "
                                     "volume_high_y, volume_high_z FROM pdtable_112 WHERE interference_mode = 1")) {
    const std::vector<double> v = numbers(row);
    // The first access creates the entry of the area, the other five fill it. The order is low x,
    // y, z and then high x, y, z, now in master units.
    for (int i = 0; i < 6; ++i) volumes[static_cast<long long>(v[0])][i] = v[1 + i] / uor;
  }
  ASSERT_EQ(volumes.size(), 3u);
  // Each clash: its areas and the overlap of its latest boxes.
  const std::vector<std::string> clashes = Rows(
      db,
      "SELECT c.area_index_no, c.area_index_no_b, MAX(comp_a_range_x_lo, comp_b_range_x_lo), MAX(comp_a_range_y_lo, "
      "comp_b_range_y_lo), MAX(comp_a_range_z_lo, comp_b_range_z_lo), MIN(comp_a_range_x_hi, comp_b_range_x_hi), "
      "MIN(comp_a_range_y_hi, comp_b_range_y_hi), MIN(comp_a_range_z_hi, comp_b_range_z_hi) FROM pdtable_132 c JOIN "
      "pdtable_133 r ON r.unique_clash_id = c.unique_clash_id AND r.system_unique_no = (SELECT MAX(system_unique_no) "
      "FROM pdtable_133 s WHERE s.unique_clash_id = c.unique_clash_id)");
  // Each row holds the two areas, then the low and the high corner of the overlap. MAX and MIN
  // with two arguments work within a row in SQLite, so they form the overlap and do not group the
  // clashes together.
  ASSERT_EQ(clashes.size(), 700u);
  std::map<long long, int> held;
  for (const std::string& row : clashes) {
    const std::vector<double> c = numbers(row);
    // Each clash is held against each of the three volumes, not just against its own, because the
    // foreign areas have to be shown free of it.
    for (const auto& [area, v] : volumes) {
      bool inside = true, meets = true;
      for (int x = 0; x < 3; ++x) {
        const double lo = c[2 + x] / uor, hi = c[5 + x] / uor;
        // Inside allows the clash box to touch the faces of the volume. Meeting, in the next line,
        // needs a real overlap, so a box that merely touches a foreign volume does not count as
        // meeting it.
        inside = inside && v[x] <= lo && hi <= v[x + 3];
        meets = meets && lo < v[x + 3] && v[x] < hi;
      }
      // A clash has one or two areas of its own; when both columns hold the same number, just one
      // volume may contain it.
      const bool own = area == static_cast<long long>(c[0]) || area == static_cast<long long>(c[1]);
      // Comparing with own tests both directions at once: an own area must hold the whole box, a
      // foreign one must not. The next check is stricter for foreign areas, as even a partial
      // overlap is wrong there.
      EXPECT_EQ(inside, own) << "area " << area << ": " << row;
      EXPECT_EQ(meets, own) << "area " << area << ": " << row;
      // Adding a false result still creates the entry with 0, so an area without clashes stays in
      // the map and fails the last check instead of being passed over.
      held[area] += inside;
    }
  }
  for (const auto& [area, n] : held) EXPECT_GT(n, 0) << area;
}
