// A clash of a demo project shown in the MicroStation stand-in through the viewer's front end.
#include <sstream>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/UncPaths.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "tests/clashstore/DemoClashes.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/mstndisplay/MSTNFixture.h"
#include "tests/support/DemoProject.h"

namespace qm::test {
namespace {

// Empty text gives no fields, and a separator at the very end adds none: "a||b|" becomes "a", ""
// and "b".
std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string f; std::getline(in, f, at);) out.push_back(f);
  return out;
}

using MicroStationDisplayDemo = MSTNDemoTest;

// The expected key-ins are worked out here from the tables and the disk, not taken from the
// display code, and then compared with what the host journalled.
TEST_F(MicroStationDisplayDemo, TheJournalIsThePrescribedSequence) {
  // The inner join leaves out clashes without a box. The order of the twelve columns matters,
  // because they are read by position below.
  const std::string rows =
      Rows(WorkingMDBConn(),
           "SELECT c.clash_id, c.model_a, c.model_b, c.easting, c.northing, c.elevation, i.min_x, "
           "i.min_y, i.min_z, i.max_x, i.max_y, i.max_z FROM clashes AS c INNER JOIN intersection "
           "AS i ON i.unique_clash_id = c.clash_id WHERE c.model_a <> c.model_b ORDER BY c.clash_id");
  ASSERT_FALSE(rows.empty());
  // The references of a clash as the rules give them: each model row in table order, its ".til" when one lies beside.
  auto references = [](const std::string& a, const std::string& b, bool& til) {
    std::vector<std::string> refs;
    const std::string models =
        Rows(WorkingMDBConn(),
             "SELECT model_no, network_address, path_name, model_file_spec FROM pdtable_113 WHERE "
             "model_file_spec IS NOT NULL");
    for (const std::string& row : Split(models, '\n')) {
      const auto f = Split(row, '|');
      // Model numbers match without regard to case, as they do in the display itself.
      if (LCase(f[0]) != LCase(a) && LCase(f[0]) != LCase(b)) continue;
      const std::string folder = LocalPath2UNC(f[1], f[2], false);
      EXPECT_FALSE(folder.empty()) << row;
      refs.push_back("NULL;rf=" + folder + f[3] + "," + f[3] + ";RESET");
      // The interference file follows its model directly in the list, since the journal is
      // compared in order.
      const std::string t = GetFileBaseName(f[3]) + ".til";
      if (IsFileExists(folder + t)) {
        refs.push_back("NULL;rf=" + folder + t + "," + t + ";RESET");
        til = true;
      }
    }
    return refs;
  };
  // A clash whose models carry an interference file, else the first.
  std::vector<std::string> pick;
  // The first row is kept as a fallback and replaced by the first row that has an interference
  // file, where the search stops.
  for (const std::string& row : Split(rows, '\n')) {
    const auto f = Split(row, '|');
    bool til = false;
    references(f[1], f[2], til);
    if (pick.empty() || til) pick = f;
    if (til) break;
  }
  ASSERT_EQ(pick.size(), 12u);
  bool til = false;
  const auto refs = references(pick[1], pick[2], til);
  // The fallback row fails here, so the test cannot pass without covering the ".til" branch.
  EXPECT_TRUE(til);
  const ClashPoint c{std::stod(pick[3]), std::stod(pick[4]), std::stod(pick[5])};
  const ClashBox box{std::stod(pick[6]), std::stod(pick[7]),  std::stod(pick[8]),
                     std::stod(pick[9]), std::stod(pick[10]), std::stod(pick[11])};

  ShowClashInViewer(std::stoi(pick[0]), pick[1], pick[2], c.x, c.y, c.z);
  const std::string design = gTempDir + "Seed.dgn";
  EXPECT_EQ(GetDGNSeedFile(GetUserIniFile()), AddBackslash(demo_->programFolder) + "Seed\\Seed.dgn");
  // Scale factor 2 is what the front end has to pass on, as the call above names none.
  EXPECT_EQ(Keyins(), ShowKeyins(design, refs, box, 2, c));
  EXPECT_EQ(LogLines().back(), "Clash shown successfully");
  const dgn::DesignFile d = dgn::Read(fs::ToHostPath(design));
  // One drawing and three highlights of two drawings each make 1 + 3 * 2 = 7 copies, each of six
  // lines and two points.
  EXPECT_EQ(d.shapes.size(), 7u * 8u);
  // Each highlight ends by drawing in colour 3 again, so the box does not stay in the highlight
  // colour 4.
  EXPECT_EQ(d.shapes.back().colour, 3);
  CloseViewer();
  EXPECT_FALSE(gMSTNApp);
}

}  // namespace
}  // namespace qm::test
