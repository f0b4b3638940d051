// The session of the filtered clashes opened by SPROpen in the viewer program: the viewer lists
// exactly the control file's models, and a new attach after a rebuild under the same path reads the
// new list.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "core/Options.h"
#include "platform/automation/Review.h"
#include "platform/process/Process.h"
#include "tests/reviewautosession/SessionFixture.h"
#include "tools/site/lib/Install.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace qm {
namespace {

using test::SessionModel;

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
    for (const process::Entry& e : process::Snapshot())
      if ((e.exeName == "spr.exe" || e.exeName == "revlaunch.exe") && e.parent == process::OwnPid()) {
        process::Kill(e.pid, 0);
        if (process::Wait(e.pid) < 0) ::waitpid(e.pid, nullptr, 0);
      }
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
  std::vector<std::string> SessionFiles(const std::string& dri) const {
    std::vector<std::string> files = {dri};
    for (const std::string& spec : Listed(dri)) files.push_back(InWork(work_, spec));
    return files;
  }
};

TEST_F(ReviewSessionAutoCreateInViewer, SPROpenShowsTheListedModelsAndANewAttachTheRebuiltList) {
  const auto ids = ClashIds();
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2), s0 = ModelOf(3, "0");
  SetClashModels(ids[0], m1, m2);
  SetClashModels(ids[1], s0, s0);
  Filter("clash_id = " + ids[0]);
  const std::string dri = Build();
  const std::vector<std::string> first = SessionFiles(dri);
  ASSERT_EQ(first.size(), 3u);
  Open(dri);
  EXPECT_EQ(ViewerFiles(), first);
  SPRClose(false);

  Filter(AnyOf({ids[0], ids[1]}));
  EXPECT_EQ(Build(), dri);
  const std::vector<std::string> second = SessionFiles(dri);
  ASSERT_EQ(second.size(), 4u);
  Open(dri);
  EXPECT_EQ(ViewerFiles(), second);
}

}  // namespace
}  // namespace qm
