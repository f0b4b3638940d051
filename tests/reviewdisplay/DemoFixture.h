#pragma once
// A demo project loaded as the main window loads it, the review viewer's launcher in the program's
// "Bin" and the viewer registered; the viewer started by a test is ended afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "clashstore/ProjectLoad.h"
#include "platform/process/Process.h"
#include "tests/clashstore/DemoClashes.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/support/DemoProject.h"

namespace qm::test {

class ReviewDemoTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    demo_ = &LoadDemoClashes(40, Win(root_ / "jdoe.ini"));
    InitLOGFile("", "", Win(root_ / "run.log"));  // the load opened the project's log
    // The launcher in the program's "Bin", the viewer registered.
    const sfs::path bin = fs::ToHostPath(demo_->programFolder) / "Bin";
    sfs::create_directories(bin);
    if (!sfs::exists(bin / "Revlaunch")) sfs::create_symlink(BinDir() / "Bin" / "Revlaunch", bin / "Revlaunch");
    automation::RegisterReviewClasses();
    sitetool::InstallReview(SiteDir(), BinDir());
    gSPRStartWaitMs = 200;
    gSPRRetryWaitMs = 40;
    gSPRRetryLimitMs = 20000;
  }
  void TearDown() override {
    SPRClose(true);
    for (const process::Entry& e : process::Snapshot())
      if ((e.exeName == "spr.exe" || e.exeName == "revlaunch.exe") && e.parent == process::OwnPid()) {
        process::Kill(e.pid, 0);
        if (process::Wait(e.pid) < 0) ::waitpid(e.pid, nullptr, 0);
      }
    ResetViewerState();
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    gSPRRetryLimitMs = kSPRRetryLimitMs;
    UnloadDemoClashes();
    StoreTest::TearDown();
  }

  // Every model of the demo copied into one folder with a control file of them.
  std::string SessionOfAllModels() {
    const sfs::path dir = MakeScratchDir("demo session") / "Review";
    sfs::create_directories(dir);
    std::string text = "DesignReview_Control {\r\n";
    for (const auto& entry : sfs::recursive_directory_iterator(demo_->projectDirHost / "models")) {
      if (entry.path().extension() != ".dgn") continue;
      sfs::copy_file(entry.path(), dir / entry.path().filename());
      text += "\tdgn{ name {" + entry.path().filename().string() + "} }\r\n";
    }
    WriteFile(dir / "demo.dri", text + "}\r\n");
    models_ = dir;
    return Win(dir / "demo.dri");
  }

  const sitetool::DemoProject* demo_ = nullptr;
  sfs::path models_;
};

}  // namespace qm::test
