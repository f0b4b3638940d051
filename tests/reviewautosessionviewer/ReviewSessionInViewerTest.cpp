// The session of the filtered clashes opened by SPROpen in the viewer program: the viewer lists
// exactly the control file's models, and a new attach after a rebuild under the same path reads the
// new list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Options.h"
#include "core/ProcessModule.h"
#include "platform/automation/Review.h"
#include "platform/runtime/Ticks.h"
#include "tests/reviewautosession/SessionFixture.h"
#include "tests/reviewsession/LeftViewers.h"
#include "tools/site/lib/Install.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace qm {
namespace {

class ReviewSessionAutoCreateInViewer : public test::ReviewSessionFixture {
 protected:
  void SetUp() override {
    ReviewSessionFixture::SetUp();
    sitetool::InstallReview(test::SiteDir(), test::BinDir());
    automation::RegisterReviewClasses();
    gSPRStartWaitMs = 200;
    gSPRRetryWaitMs = 40;
  }
  void TearDown() override {
    SPRClose(false);
    gReviewPID = 0;
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    // Viewers left by the launcher became this program's children.
    test::EndLeftViewers();
    ReviewSessionFixture::TearDown();
  }
  // SPROpen of the session with the launcher below the build's program folder ("bin\revlaunch.exe").
  static void Open(const std::string& dri) {
    SetProgramFolder(test::Win(test::BinDir()));
    ASSERT_TRUE(SPROpen(dri, true));
  }
  // The session's files as the viewer lists them: the control file, then the models.
  static std::vector<std::string> ViewerFiles() {
    automation::DrApi& api = automation::ApiOf(gReviewApi);
    int32_t count = 0, status = 0;
    api.FileCount(count, status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> files;
    for (int32_t i = 0; i < count; ++i) {
      std::string folder, name;
      api.FileFolder(i, folder, status);
      api.FileName(i, name, status);
      files.push_back(folder + "\\" + name);
    }
    return files;
  }
};

TEST_F(ReviewSessionAutoCreateInViewer, SPROpenShowsTheListedModelsAndANewAttachTheRebuiltList) {
  const auto ids = ClashesOfThreeModels();
  const std::string dri = Build();
  const std::vector<std::string> first = SessionFiles(dri);
  ASSERT_EQ(first.size(), 3u);
  Open(dri);
  EXPECT_EQ(ViewerFiles(), first);
  const int32_t pid = GetReviewPID();
  SPRClose(false);
  // The viewer ends on its own time; one still ending would be found and asked again.
  const uint32_t start = TickCount();
  while (IsProcessExists(pid) && TicksSince(start) < 10000) SleepA(20);
  ASSERT_FALSE(IsProcessExists(pid));

  Filter(AnyOf({ids[0], ids[1]}));
  EXPECT_EQ(Build(), dri);
  const std::vector<std::string> second = SessionFiles(dri);
  ASSERT_EQ(second.size(), 4u);
  Open(dri);
  EXPECT_EQ(ViewerFiles(), second);
}

}  // namespace
}  // namespace qm
