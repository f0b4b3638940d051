// SPRSetView, SPRSetViewMode and SPRZoom with the review viewer program.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

using automation::DrDisplaySetDbl;

// The three numbers of a journaled point "(x;y;z)".
std::array<double, 3> Point(const std::string& text) {
  std::array<double, 3> p{};
  // Position 1 skips the opening bracket. Each number runs up to the next ";" or ")": in
  // "(1;2.5;3)" the ends are 2, 6 and 8, and the next search begins one past the end just found.
  size_t pos = 1;
  for (double& c : p) {
    size_t end = text.find_first_of(";)", pos);
    c = std::stod(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return p;
}

// Tests begin with a running viewer and a clash box from (0, 0, 0) to (2, 2, 2), so its centre is
// (1, 1, 1). The diagonal is not set here; a test that needs a zoom sets gClashBoxDiagonal itself.
class Views : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    viewer_.Start(session_);
    gSPRClashBox = ClashBox{0, 0, 0, 2, 2, 2};
  }
};

TEST_F(Views, EveryViewNumberAgainstTheOffsetTable) {
  // An eye 30 units away on a slanted view has equal parts k on the three axes: 3 * k * k = 900,
  // so k is about 17.32. View 7 thus expects the eye at (18.32, -16.32, 18.32).
  const double k = std::sqrt(3.0) / 3 * 30;
  struct Case {
    int32_t view;
    double x, y, z;  // eye - box centre
  } cases[] = {{0, 30, 0, 0},    {1, 0, 0, 30},  {2, 0, -30, 0},  {3, 30, 0, 0},  {4, 0, 0, -30}, {5, 0, 30, 0},
               {6, -30, 0, 0},   {7, k, -k, k},  {8, -k, -k, k},  {9, k, k, k},   {10, -k, k, k}, {11, k, -k, -k},
               {12, -k, -k, -k}, {13, k, k, -k}, {14, -k, k, -k}, {15, 30, 0, 0}, {-1, 30, 0, 0}};
  for (const Case& c : cases) {
    automation::DrViewDbl start;
    // The old target is far from the box, so the expected target (1, 1, 1) has to come from the
    // box, and the kept distance of 30 is the one from the eye to the box centre.
    start.target = {50, 50, 50}, start.eye = {31, 1, 1};  // 30 units east of the box centre (1, 1, 1)
    ViewerOfTest::SetMainView(start);
    SPRSetView(c.view, 0);
    const automation::DrViewDbl v = ViewerOfTest::MainView();
    EXPECT_DOUBLE_EQ(v.target.x, 1) << c.view;
    EXPECT_DOUBLE_EQ(v.target.y, 1);
    EXPECT_DOUBLE_EQ(v.target.z, 1);
    EXPECT_NEAR(v.eye.x - 1, c.x, 1e-9) << c.view;
    EXPECT_NEAR(v.eye.y - 1, c.y, 1e-9) << c.view;
    EXPECT_NEAR(v.eye.z - 1, c.z, 1e-9) << c.view;
    EXPECT_EQ(v.projection, 2.0);
    EXPECT_EQ(v.roll, 0.0);
    EXPECT_EQ(v.twist, 0.0);
  }
  EXPECT_NEAR(k, 17.32, 0.001);
  // An eye on the box centre: every view puts it on the target.
  for (int32_t view : {1, 7, 14}) {
    // The distance from eye to box centre is 0 here, so a view's offset shrinks to nothing
    // whatever its direction; one straight view and two slanted ones are tried.
    automation::DrViewDbl start;
    start.eye = {1, 1, 1};
    ViewerOfTest::SetMainView(start);
    SPRSetView(view, 0);
    const automation::DrViewDbl v = ViewerOfTest::MainView();
    EXPECT_DOUBLE_EQ(v.eye.x, 1) << view;
    EXPECT_DOUBLE_EQ(v.eye.y, 1);
    EXPECT_DOUBLE_EQ(v.eye.z, 1);
  }
  EXPECT_EQ(viewer_.Calls("Fit").size(), 0u);  // no box diagonal, no zoom
}

TEST_F(Views, EveryModeAgainstTheSettingsTable) {
  ASSERT_EQ(ViewerOfTest::CreateSet("comp_a", 1, {"FIND Linkages 1 2 3 4"}), 0);
  ASSERT_EQ(ViewerOfTest::CreateSet("comp_b", 2, {"FIND Linkages 5 6 7 8"}), 0);
  ASSERT_EQ(ViewerOfTest::CreateSet("other", 3, {"FIND FILE pipe.dgn"}), 0);
  ASSERT_EQ(ViewerOfTest::CreateSet("Comp_A", 4, {"FIND Linkages 9 9 9 9"}), 0);  // the user's own
  ASSERT_EQ(ViewerOfTest::CreateSet("empty", 5, {}), 0);
  const char* names[] = {"comp_a", "comp_b", "other", "Comp_A", "empty"};
  // A switch that a mode sets becomes 0 or 1, so one that still reads 0.5 was left alone.
  constexpr double U = 0.5;  // unchanged
  struct Switches {
    double hide, wireframe, palette;
  };
  struct Case {
    int32_t mode;
    Switches component, other, foreign;
  } cases[] = {
      {0, {0, 0, U}, {0, 0, 1}, {1, U, U}}, {1, {0, 1, U}, {1, U, U}, {1, U, U}}, {2, {0, 0, U}, {0, 1, 0}, {0, 1, U}},
      {3, {0, 0, U}, {0, 0, 0}, {0, 0, U}}, {7, {U, U, U}, {U, U, U}, {U, U, U}},
  };
  for (const Case& c : cases) {
    for (int32_t id = 1; id <= 5; ++id) {
      // Puts the five sets back to 0.5 before the mode runs, so a switch left by the previous mode
      // cannot pass for one set now.
      DrDisplaySetDbl s;
      s.hide = s.wireframe = s.paletteOn = U, s.setName = names[id - 1];
      ViewerOfTest::SetSettings(names[id - 1], id, s);
    }
    SPRSetViewMode(c.mode);
    for (int32_t id = 1; id <= 5; ++id) {
      const DrDisplaySetDbl s = ViewerOfTest::Settings(names[id - 1], id);
      // Ids 1 and 2 are the component sets and 3 is "other". Id 4 differs from "comp_a" in case
      // alone and has to count as foreign; id 5 has no elements and keeps 0.5 in each mode.
      const Switches want = id <= 2 ? c.component : id == 3 ? c.other : id == 4 ? c.foreign : Switches{U, U, U};
      EXPECT_EQ(s.hide, want.hide) << c.mode << " " << names[id - 1];
      EXPECT_EQ(s.wireframe, want.wireframe) << c.mode << " " << names[id - 1];
      EXPECT_EQ(s.paletteOn, want.palette) << c.mode << " " << names[id - 1];
    }
  }
  // Sets with elements are written back in every mode, the empty one never.
  int emptyWrites = 0, writes = 0;
  for (const JournalLine& l : viewer_.Calls("DisplaySetSettingsWrite")) {
    emptyWrites += l[0] == "empty";
    writes += l[0] != "empty";
  }
  EXPECT_EQ(emptyWrites, 5);         // the test's own resets
  // Five modes times four filled sets give 20 writes from the resets and 20 from the walk. Mode 7
  // counts as well, although it changes no switch.
  EXPECT_EQ(writes, 5 * 4 + 5 * 4);  // resets and the walk
}

TEST_F(Views, TheWalkStopsAtTheFirstMissingSetNumber) {
  for (int32_t id : {1, 2, 4})
    ASSERT_EQ(ViewerOfTest::CreateSet("mine" + std::to_string(id), id, {"FIND FILE pipe.dgn"}), 0);
  SPRSetViewMode(1);
  EXPECT_EQ(ViewerOfTest::Settings("mine1", 1).hide, 1);
  EXPECT_EQ(ViewerOfTest::Settings("mine2", 2).hide, 1);
  EXPECT_EQ(ViewerOfTest::Settings("mine4", 4).hide, 0);
  std::vector<std::string> asked;
  for (const JournalLine& l : viewer_.Calls("DisplaySetName")) asked.push_back(l[0]);
  // Number 3 is asked for and found missing, which ends the walk, so set 4 is not reached and its
  // hide stays 0.
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(Views, TheZoomCubeFollowsTheScaleFactor) {
  gSPRClashBox = ClashBox{0, 0, 0, 2, 4, 6};
  gClashBoxDiagonal = std::sqrt(56.0);
  for (int16_t scale : {2, 0}) {
    gScaleFactor = scale;
    SPRZoom(1);
    const JournalLine fit = viewer_.Calls("Fit").back();
    // Half the cube's edge, the same on the three axes although the box measures 2 by 4 by 6.
    // Scale 2 gives 0.0001 + 2 * 7.4833 / 15, about 0.9979; scale 0 leaves 0.0001, so the cube
    // still has a size.
    const double h = 0.0001 + scale * std::sqrt(56.0) / 15;
    const auto lo = Point(fit[2]), hi = Point(fit[3]);
    EXPECT_NEAR(lo[0], 1 - h, 1e-6) << scale;
    EXPECT_NEAR(lo[1], 2 - h, 1e-6);
    EXPECT_NEAR(lo[2], 3 - h, 1e-6);
    EXPECT_NEAR(hi[0], 1 + h, 1e-6);
    EXPECT_NEAR(hi[1], 2 + h, 1e-6);
    EXPECT_NEAR(hi[2], 3 + h, 1e-6);
  }
  // With a diagonal of 0 the zoom is skipped, so the count stays at the two fits made in the loop.
  gClashBoxDiagonal = 0;
  SPRZoom(3);
  EXPECT_EQ(viewer_.Calls("Fit").size(), 2u);
}

TEST_F(Views, ElementOperationsInModesTwoAndThreeOnePerFoundElement) {
  gClashBoxDiagonal = 1;
  gCompAQuery = "FIND Linkages 1 2 3 4\r\nKEEP ONLY File pipe.dgn";
  gCompBQuery = "FIND Linkages 5 6 7 8";
  // Modes 0 and 1 send no query. Modes 2 and 3 each run both component queries, hence 4 queries
  // and 2 * (2 + 1) = 6 element operations.
  for (int32_t mode : {0, 1, 2, 3}) SPRZoom(mode);
  const auto ops = viewer_.Calls("ElementOperation");
  ASSERT_EQ(ops.size(), 6u);  // two of A and one of B, twice
  const auto found = viewer_.Calls("FoundElement");
  ASSERT_EQ(found.size(), 6u);
  for (const JournalLine& op : ops) {
    EXPECT_EQ(op[1], "1");
    EXPECT_EQ(op[2], "0");
  }
  EXPECT_EQ(viewer_.Calls("Query").size(), 4u);
}

TEST_F(Views, AnEmptyQueryTextIsHandedOnAndABadStatusRaises) {
  gClashBoxDiagonal = 1;
  gCompBQuery = "FIND Linkages 5 6 7 8";
  SPRZoom(2);
  const auto queries = viewer_.Calls("Query");
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0][0], "");
  EXPECT_EQ(viewer_.Calls("ElementOperation").size(), 1u);

  gCompAQuery = "NOT A STATEMENT";
  const Error e = Failure([] { SPRZoom(3); });
  EXPECT_EQ(e.Number(), automation::kDrBadStatement);
  EXPECT_EQ(e.Description(), "DR_BAD_STATEMENT: a statement cannot be understood: unknown statement 'NOT A STATEMENT'");
  EXPECT_EQ(e.Source(), "SPRZoom");
}

TEST_F(Views, MoreThan32768FoundElementsOverflowTheCounter) {
  // The last zero-based index of 32769 elements is 32768, one more than a signed 16-bit number can
  // hold.
  std::vector<std::string> many(32769, "E 1 1 0 0 0 1 1 1 3 3 3 3");
  Model("many.dgn", "MANY", many);
  // SetUp has already started a viewer on the fixture's session, so it is ended before one with
  // the large model is started.
  viewer_.End();
  viewer_.Start(Session({"many.dgn"}, "many.dri"));
  gClashBoxDiagonal = 1;
  gCompAQuery = "FIND Linkages 3 3 3 3";
  const Error e = Failure([] { SPRZoom(3); });
  EXPECT_EQ(e.Number(), 6);
  EXPECT_EQ(e.Description(), "Overflow");
  EXPECT_EQ(e.Source(), "SPRZoom");
  // The overflow comes before the first element is fetched, not part way through them.
  EXPECT_TRUE(viewer_.Calls("FoundElement").empty());
}

TEST(ViewsWithoutViewer, EachOperationNamesTheMissingViewer) {
  // Clears the viewer state first, since this test has no fixture to do so. The expected product
  // name differs: SPRSetViewMode says "Design Review", the other two "SmartPlant Review".
  ResetViewerState();
  struct Case {
    std::function<void()> call;
    std::string source, description;
  } cases[] = {
      {[] { SPRSetView(1, 0); }, "SPRSetView", "SmartPlant Review is not available"},
      {[] { SPRSetViewMode(0); }, "SPRSetViewMode", "Design Review is not available"},
      {[] { SPRZoom(3); }, "SPRZoom", "SmartPlant Review is not available"},
  };
  for (const Case& c : cases) {
    const Error e = Failure(c.call);
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), c.source);
    EXPECT_EQ(e.Description(), c.description);
  }
}

}  // namespace
}  // namespace qm::test
