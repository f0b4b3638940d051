// The viewer's front end: scale reading, zoom steps, closing, highlighting and the choice of viewer.
#include <functional>
#include <memory>

#include "core/INIFileModule.h"
#include "platform/automation/Review.h"
#include "viewer/SPRSession.h"
#include "tests/mstndisplay/MSTNFixture.h"

namespace qm::test {
namespace {

// MicroStation in this process: records the key-ins and answers the active design.
class FakeMicroStation : public automation::Dispatch {
 public:
  std::vector<std::string> keyins;
  int quits = 0;
  bool failQuit = false;
  std::string active;
  std::function<void()> onKeyin;

  automation::Value Invoke(const std::string& member, const automation::Args& args,
                           const automation::NamedArgs&) override {
    if (member == "MbeSendCommand") {
      keyins.push_back(automation::ValueText(args.at(0)));
      // The hook runs after the key-in is recorded, so a call made from it already finds that
      // key-in in the list.
      if (onKeyin) onKeyin();
      return {};
    }
    if (member == kMSTNActiveDesignMember) return automation::Value(active);
    if (member == "Quit") {
      // Counted before the failure is thrown, so quits holds the attempts, failed ones included.
      ++quits;
      if (failQuit) throw Error(462, "MicroStation.Application", "The remote server machine does not exist");
      return {};
    }
    throw Error(438, "MicroStation.Application", "Object doesn't support this property or method");
  }
};

class ViewerFrontEnd : public MSTNTest {
 protected:
  void SetUp() override {
    MSTNTest::SetUp();
    fake_ = std::make_shared<FakeMicroStation>();
    // With 0 the viewer shows clashes in MicroStation; tests of the review display write 1
    // themselves.
    Option("ShowClashesInSPR", "0");
  }
  // The waits and the process id are globals that outlive a test, so a shortened wait would
  // otherwise carry over into the next one.
  void TearDown() override {
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    gSPRRetryLimitMs = kSPRRetryLimitMs;
    gReviewPID = 0;
    MSTNTest::TearDown();
  }
  void Option(const char* key, const std::string& value) {
    ASSERT_NE(WriteIniValue(Win(root_ / "user.ini"), "OptionsDEMO", key, value), 0);
  }
  // A diagonal of 0 stands for no box to draw. The fake's active design is set to the same path as
  // the viewer's temporary design, so the two agree whenever the viewer compares them.
  void UseFake(double diagonal) {
    gMSTNApp = std::make_shared<automation::Object>("MicroStation.Application", fake_);
    fake_->active = gMSTNTempDesign = Design();
    gMSTNClashBox = {0, 0, 0, 1, 2, 2};
    gClashBoxDiagonal = diagonal;
  }
  std::shared_ptr<FakeMicroStation> fake_;
};

TEST_F(ViewerFrontEnd, TheScaleFactorIsReadAsStoredOrTwo) {
  struct Case {
    std::optional<std::string> stored;
    // Missing, empty and non-numeric values give 2. Halves go to the even neighbour, so 2.5
    // becomes 2 and 3.5 becomes 4, and a negative factor is kept.
    std::string shown;
  } cases[] = {{std::nullopt, "2"}, {"", "2"}, {"abc", "2"}, {"2.5", "2"}, {"3.5", "4"}, {"-4", "-4"}, {"7", "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    // All cases write to the same user.ini, so the missing key has to be the first case: after any
    // write the key exists.
    if (c.stored) ASSERT_NE(WriteIniValue(Win(root_ / "user.ini"), "ShowClash", "ScaleFactor", *c.stored), 0);
    const size_t before = LogLines().size();
    // The program folder holds no seed design: the show stops after its first status line.
    Error e = Failure([] { ShowClashInViewer(12, "PIP01", "EQP01", 1.5, -2, 3); });
    EXPECT_EQ(e.Description(), "DGN seed file : '" + GetDGNSeedFile(GetUserIniFile()) + "' not existing");
    EXPECT_EQ(LinesSince(before).at(0),
              "Showing clash (clash_id 12) in MicroStation (scale factor " + c.shown + ") ...");
    // The clash point is stored although the show fails later on.
    EXPECT_EQ(gClashPoint.x, 1.5);
    EXPECT_EQ(gClashPoint.y, -2);
    EXPECT_EQ(gClashPoint.z, 3);
  }
  // 40000 lies beyond the 16-bit limit of 32767. The overflow, error 6, comes before the first
  // status line, so the log does not grow.
  ASSERT_NE(WriteIniValue(Win(root_ / "user.ini"), "ShowClash", "ScaleFactor", "40000"), 0);
  const size_t before = LogLines().size();
  EXPECT_EQ(Failure([] { ShowClashInViewer(12, "PIP01", "EQP01", 0, 0, 0); }).Number(), 6);
  EXPECT_EQ(LogLines().size(), before);
}

TEST_F(ViewerFrontEnd, ZoomStepsAndTheirLimits) {
  UseFake(0);  // nothing to draw: each zoom sends no key-in
  gScaleFactor = 2;
  EXPECT_EQ(ViewerZoomIn(), 0);
  std::vector<int16_t> out;
  for (int i = 0; i < 6; ++i) out.push_back(ViewerZoomOut());
  // Zooming out doubles the factor and stops at 20: 16 would give 32 and becomes 20. The start
  // value is 0, because zooming in from 2 gives 0 and not 1.
  EXPECT_EQ(out, (std::vector<int16_t>{2, 4, 8, 16, 20, 20}));
  struct Case {
    int16_t from, in, out;
  } cases[] = {{20, 10, 20}, {7, 4, 14}, {5, 2, 10}, {3, 2, 6}, {1, 0, 2}, {0, 0, 2}, {-4, 0, 2}};
  for (const Case& c : cases) {
    gScaleFactor = c.from;
    EXPECT_EQ(ViewerZoomIn(), c.in) << c.from;
    gScaleFactor = c.from;
    EXPECT_EQ(ViewerZoomOut(), c.out) << c.from;
  }
  // The doubling must fit into 16 bits before the limit of 20 applies: 2 * 16384 = 32768
  // overflows, while 2 * 16383 = 32766 fits and is then cut to 20.
  gScaleFactor = 16384;
  EXPECT_EQ(Failure([] { ViewerZoomOut(); }).Number(), 6);
  gScaleFactor = 16383;
  EXPECT_EQ(ViewerZoomOut(), 20);
  EXPECT_TRUE(fake_->keyins.empty());
  // With a box the zoom redraws it in MicroStation.
  UseFake(3);
  gScaleFactor = 8;
  EXPECT_EQ(ViewerZoomIn(), 4);
  EXPECT_EQ(fake_->keyins, PaintKeyins(gMSTNClashBox, 3, 4, gClashPoint, -1, true));
}

TEST_F(ViewerFrontEnd, CloseViewerTwiceInEitherMode) {
  UseFake(1);
  CloseViewer();
  EXPECT_EQ(fake_->quits, 1);
  EXPECT_FALSE(gMSTNApp);
  // The first close released gMSTNApp, so the second finds nothing to quit and the count stays at
  // 1.
  CloseViewer();
  EXPECT_EQ(fake_->quits, 1);
  // A MicroStation that has gone is released all the same.
  UseFake(1);
  fake_->failQuit = true;
  CloseViewer();
  EXPECT_FALSE(gMSTNApp);

  Option("ShowClashesInSPR", "1");
  UseFake(1);
  // In review mode closing sets the process id to -1, and closing again leaves it there.
  gReviewPID = 0;
  CloseViewer();
  EXPECT_EQ(gReviewPID, -1);
  CloseViewer();
  EXPECT_EQ(gReviewPID, -1);
  EXPECT_TRUE(gMSTNApp);  // the review mode leaves MicroStation alone
}

TEST_F(ViewerFrontEnd, HighlightFollowsTheModeAndWaitsForAShowOrZoom) {
  UseFake(3);
  gScaleFactor = 2;
  gClashPoint = {0.5, 1, 1};
  // With the user's decimal comma, the key-ins still use points.
  SetRegValue(HKEY_CURRENT_USER, kInternationalKey, "sDecimal", std::string_view(","));
  ViewerHighLightClash();
  std::vector<std::string> expected = PaintKeyins(gMSTNClashBox, 3, 2, gClashPoint, 4, false);
  // One highlight paints the box twice. The two passes differ only in the fifth argument, 4 and
  // then 3, and the last key-in is the clash point.
  const auto second = PaintKeyins(gMSTNClashBox, 3, 2, gClashPoint, 3, false);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(fake_->keyins, expected);
  EXPECT_EQ(fake_->keyins.back(), "xy=0.5,1,1");

  // The toolbar's timer firing inside a zoom's key-ins does nothing.
  fake_->keyins.clear();
  // Each key-in of the zoom calls the highlight again. Were it not held back, its own key-ins
  // would appear among the expected ones. The factor goes from 2 to 0.
  fake_->onKeyin = [] { ViewerHighLightClash(); };
  ViewerZoomIn();
  EXPECT_EQ(fake_->keyins, PaintKeyins(gMSTNClashBox, 3, 0, gClashPoint, -1, true));
  fake_->onKeyin = nullptr;

  Option("ShowClashesInSPR", "1");
  fake_->keyins.clear();
  ViewerHighLightClash();
  EXPECT_TRUE(fake_->keyins.empty());
  // The zoom follows the option too: the review display has no session.
  Error e = Failure([] { ViewerZoomOut(); });
  // rfind with position 0 finds the text only at the very start, so this checks that the source
  // begins with SPRZoom.
  EXPECT_EQ(e.Source().rfind("SPRZoom", 0), 0u) << e.Source();
  EXPECT_TRUE(fake_->keyins.empty());
  Option("ShowClashesInSPR", "0");
  // The failed zoom must not block the next one once the option is back at 0.
  ViewerZoomOut();
  EXPECT_FALSE(fake_->keyins.empty());
}

TEST_F(ViewerFrontEnd, AReviewViewerThatCannotStartGivesErrorTen) {
  Option("ShowClashesInSPR", "1");
  const sfs::path session = root_ / "clash.dri";
  WriteFile(session, "DesignReview_Control {\r\n}\r\n");
  Option("DRIFile", Win(session));
  // A launcher that starts no viewer.
  sfs::create_directories(root_ / "prog" / "Bin");
  // /bin/true ends at once with success, so the launch itself works but no viewer ever appears.
  sfs::create_symlink("/bin/true", root_ / "prog" / "Bin" / "revlaunch");
  automation::RegisterReviewClasses();
  sitetool::InstallReview(SiteDir(), BinDir());  // a viewer of another program may be running
  // Short waits let the retries run out within a fraction of a second instead of the normal
  // limits.
  gSPRStartWaitMs = 10;
  gSPRRetryWaitMs = 10;
  gSPRRetryLimitMs = 200;
  Error e = Failure([] { ShowClashInViewer(1, "PIP01", "EQP01", 0, 0, 0); });
  EXPECT_EQ(e.Number(), 10) << e.Source() << ": " << e.Description();
  EXPECT_EQ(e.Source().rfind("SPRShowClash", 0), 0u) << e.Source();
}

}  // namespace
}  // namespace qm::test
