// SPRShowClash on a demo project: the viewer started through the launcher with a control file of
// the demo's models copied beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <sstream>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/INIFileModule.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "platform/process/Process.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "tests/clashstore/DemoClashes.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/reviewdisplay/DemoFixture.h"
#include "tests/support/DemoProject.h"

namespace qm::test {
namespace {

// Splits a row at each '|'. Two separators in a row give an empty field, but nothing is added
// after a trailing one, so "a||b|" gives three fields, and an empty row gives none. The size check
// in the test below therefore also catches a query that found no clash.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> out;
  std::istringstream in(row);
  for (std::string f; std::getline(in, f, '|');) out.push_back(f);
  return out;
}

// Reads whitespace-separated integers and stops at the first text that is not one, so "1 2 3 4"
// gives {1, 2, 3, 4}. Linkages are then compared as numbers, and the spacing in the database text
// does not matter.
std::vector<int64_t> Numbers(const std::string& text) {
  std::vector<int64_t> out;
  std::istringstream in(text);
  for (int64_t n; in >> n;) out.push_back(n);
  return out;
}

class DemoDisplay : public ReviewDemoTest {
 protected:
  // The elements of a model file with that linkage, and their box in master units.
  int Elements(const std::string& file, const std::string& linkage, ClashBox& box, bool& any) {
    const dgn::DesignFile d = dgn::Read(models_ / file);
    // Ranges are stored in units of resolution. With 1000 sub units per master and 10 units per
    // sub unit, perMaster is 10000 and a range value of 15000 becomes 1.5.
    const double perMaster = static_cast<double>(d.SubPerMast()) * d.UorPerSub();
    int n = 0;
    for (const dgn::Element& e : d.elements) {
      // The whole linkage has to match, in length and order; an element with no linkage or a
      // longer one is skipped.
      if (e.linkage != Numbers(linkage)) continue;
      ++n;
      const ClashBox b{e.range[0] / perMaster, e.range[1] / perMaster, e.range[2] / perMaster,
                       e.range[3] / perMaster, e.range[4] / perMaster, e.range[5] / perMaster};
      // The first match replaces the box, since growing a zeroed box would pull its minimum to the
      // origin. The caller keeps 'any' between calls, so a second call extends the box of the
      // first.
      if (!any) box = b;
      box.minX = std::min(box.minX, b.minX), box.minY = std::min(box.minY, b.minY),
      box.minZ = std::min(box.minZ, b.minZ);
      box.maxX = std::max(box.maxX, b.maxX), box.maxY = std::max(box.maxY, b.maxY),
      box.maxZ = std::max(box.maxZ, b.maxZ);
      any = true;
    }
    // The count covers this file only, while the box covers the calls made so far with the same
    // 'any'.
    return n;
  }
};

// Takes the lowest clash id that meets the conditions, shows it, and compares the viewer's
// journal, sets, box and view with values worked out separately from the database row and the
// model files.
TEST_F(DemoDisplay, AClashAcrossTwoModelsIsShownAsTheThreeSets) {
  // A clash whose components lie in two models that are used as model files.
  const std::string row = Rows(
      WorkingMDBConn(),
      "SELECT TOP 1 l.unique_clash_id, ma.model_no, mb.model_no, ma.model_file_spec, mb.model_file_spec, l.linkage_a, "
      "l.linkage_b, i.min_x, i.min_y, i.min_z, i.max_x, i.max_y, i.max_z FROM (((linkages AS l INNER JOIN clashes AS c "
      "ON c.clash_id = l.unique_clash_id) INNER JOIN pdtable_113 AS ma ON ma.model_no = c.model_a) INNER JOIN "
      "pdtable_113 AS mb ON mb.model_no = c.model_b) INNER JOIN intersection AS i ON i.unique_clash_id = "
      "l.unique_clash_id WHERE ma.model_no <> mb.model_no AND NOT (ma.discipline_indx_no = 3 AND ma.model_type = 1) "
      "AND NOT (mb.discipline_indx_no = 3 AND mb.model_type = 1) AND l.linkage_a IS NOT NULL AND l.linkage_b IS NOT "
      "NULL ORDER BY l.unique_clash_id");
  // Field order follows the SELECT: 0 the clash id, 1 and 2 the model numbers, 3 and 4 the files,
  // 5 and 6 the linkages, 7 to 12 the intersection box, minimum before maximum.
  const std::vector<std::string> f = Fields(row);
  ASSERT_EQ(f.size(), 13u) << row;
  const int32_t clashId = std::stoi(f[0]);
  // This also sets models_, so Elements later reads the same copies that the session's control
  // file names.
  const std::string session = SessionOfAllModels();
  // The view and its mode are read from the user's options of this project, so both must be stored
  // before the display runs.
  ASSERT_NE(WriteIniValue(Win(root_ / "jdoe.ini"), "Options" + demo_->projectNo, "View", "9"), 0);
  ASSERT_NE(WriteIniValue(Win(root_ / "jdoe.ini"), "Options" + demo_->projectNo, "ViewMode", "2"), 0);

  // Taken after the setup, so that only the lines logged by the display itself are compared.
  const size_t before = LogLines().size();
  SPRShowClash(clashId, f[1], f[2], 2, session, GetClashPaletteFile(), GetOtherPaletteFile());
  const std::string id = std::to_string(clashId);
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{
                "Showing clash (clash_id " + id + ") in SmartPlant Review ...", "Getting linkages ...",
                "Getting model files ...", "Creating display set 'other' ...", "Display set id 1",
                "Creating display set 'comp_a' ...", "Display set id 2", "Creating display set 'comp_b' ...",
                "Display set id 3", "Changing display sets settings ...", "Clash shown successfully"}));
  ASSERT_GT(GetReviewPID(), 0);
  const auto calls = ViewerJournal(GetReviewPID());
  // A journal line holds the member's name, then its arguments, and its status last. Keeping
  // status 0 leaves the sets that were really made.
  std::vector<JournalLine> created;
  for (const JournalLine& l : calls)
    if (l[0] == "CreateDisplaySet" && l.back() == "0") created.push_back(l);
  ASSERT_EQ(created.size(), 3u);
  // Each component is searched by linkage and then narrowed to its own model file, because the
  // same linkage numbers may occur in another model.
  const std::string compA = "FIND Linkages " + f[5] + ";KEEP ONLY File " + f[3] + ";END FIND";
  const std::string compB = "FIND Linkages " + f[6] + ";KEEP ONLY File " + f[4] + ";END FIND";
  EXPECT_EQ(created[0][1], "other");
  EXPECT_EQ(created[0][4].substr(0, 21), "(FIND FILE demo.dri, ");  // the list passes 255 characters
  // Only the end of the list is compared, as the file names before it depend on the demo's models.
  // "other" is made of the session's files with both components thrown away.
  EXPECT_NE(created[0][4].find(";THROW AWAY;" + compA + ";THROW AWAY;" + compB + ")"), std::string::npos);
  EXPECT_EQ(created[1][1], "comp_a");
  EXPECT_EQ(created[1][4], "(" + compA + ")");
  EXPECT_EQ(created[2][1], "comp_b");
  EXPECT_EQ(created[2][4], "(" + compB + ")");

  // The component sets hold exactly the elements with those linkages in those files.
  ClashBox box;
  // Shared by both calls below, which makes the box the union of the two components.
  bool any = false;
  const int wantA = Elements(f[3], f[5], box, any), wantB = Elements(f[4], f[6], box, any);
  // Without a match in each file the count comparisons below would prove nothing.
  ASSERT_GT(wantA, 0);
  ASSERT_GT(wantB, 0);
  // Ids 2 and 3 are the ones logged above for the component sets.
  for (const auto& [name, setId, want] : {std::tuple{"comp_a", 2, wantA}, std::tuple{"comp_b", 3, wantB}}) {
    int32_t count = 0, status = 0;
    automation::ApiOf(gReviewApi).ElementCount(name, setId, 0, count, status);
    EXPECT_EQ(count, want) << name;
  }
  EXPECT_TRUE(gCompAFound && gCompBFound);
  // The kept query text joins the statements with line breaks and leaves out the closing END FIND.
  EXPECT_EQ(gCompAQuery, "FIND Linkages " + f[5] + "\r\nKEEP ONLY File " + f[3]);
  EXPECT_EQ(gCompBQuery, "FIND Linkages " + f[6] + "\r\nKEEP ONLY File " + f[4]);
  EXPECT_NEAR(gSPRClashBox.minX, box.minX, 1e-9);
  EXPECT_NEAR(gSPRClashBox.minY, box.minY, 1e-9);
  EXPECT_NEAR(gSPRClashBox.minZ, box.minZ, 1e-9);
  EXPECT_NEAR(gSPRClashBox.maxX, box.maxX, 1e-9);
  EXPECT_NEAR(gSPRClashBox.maxY, box.maxY, 1e-9);
  EXPECT_NEAR(gSPRClashBox.maxZ, box.maxZ, 1e-9);
  // The clash's intersection box lies within it.
  const double in[6] = {std::stod(f[7]),  std::stod(f[8]),  std::stod(f[9]),
                        std::stod(f[10]), std::stod(f[11]), std::stod(f[12])};
  EXPECT_LE(gSPRClashBox.minX, in[0] + 1e-9);
  EXPECT_LE(gSPRClashBox.minY, in[1] + 1e-9);
  EXPECT_LE(gSPRClashBox.minZ, in[2] + 1e-9);
  EXPECT_GE(gSPRClashBox.maxX, in[3] - 1e-9);
  EXPECT_GE(gSPRClashBox.maxY, in[4] - 1e-9);
  EXPECT_GE(gSPRClashBox.maxZ, in[5] - 1e-9);
  // Guards the comparisons above against an intersection box with no extent in X.
  EXPECT_LT(in[0], in[3]);
  const ClashBox& b = gSPRClashBox;
  EXPECT_DOUBLE_EQ(gClashBoxDiagonal,
                   std::sqrt((b.maxX - b.minX) * (b.maxX - b.minX) + (b.maxY - b.minY) * (b.maxY - b.minY) +
                             (b.maxZ - b.minZ) * (b.maxZ - b.minZ)));
  EXPECT_EQ(gScaleFactor, 2);

  // View 9 (Top Back Right) around the box centre, then mode 2's zoom and element operations.
  automation::DrViewDbl v;
  int32_t status = 0;
  automation::ApiOf(gReviewApi).ViewDblRead(0, v, status);
  // The eye lies beyond the target on all three axes, which is what tells this view from the other
  // stored ones.
  EXPECT_NEAR(v.target.x, (b.minX + b.maxX) / 2, 1e-9);
  EXPECT_GT(v.eye.x, v.target.x);
  EXPECT_GT(v.eye.y, v.target.y);
  EXPECT_GT(v.eye.z, v.target.z);
  int ops = 0, fits = 0;
  for (const JournalLine& l : ViewerJournal(GetReviewPID())) ops += l[0] == "ElementOperation", fits += l[0] == "Fit";
  // One operation for each element of the two components; "other" gets none in this mode.
  EXPECT_EQ(ops, wantA + wantB);
  EXPECT_EQ(fits, 1);
  EXPECT_EQ(ViewerOfTest::Settings("other", 1).wireframe, 1);
  EXPECT_EQ(ViewerOfTest::Settings("comp_a", 2).paletteFile, GetClashPaletteFile());
}

}  // namespace
}  // namespace qm::test
