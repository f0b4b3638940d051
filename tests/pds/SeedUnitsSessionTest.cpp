// The working units of the demo project's model seed file, read by the MicroStation stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "pds/MSTNFuncModule.h"
#include "pds/ModelSeedUnits.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "standins/microstation/ustation/Journal.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

class SeedUnitsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    sitetool::DemoOptions o;
    o.clashes = 20;
    demo_ = &test::DemoProjectFixture(o);
    sitetool::InstallMicroStation(site::Root(), test::BinDir());
    SetProgramFolder(fs::ToWindowsPath(test::BinDir()));
    gTempDir = fs::ToWindowsPath(test::MakeScratchDir("run")) + "\\";
    InitLOGFile("seed units test", "seedunits", "");
    InstallDesignFileQueries();
    // Units kept from an earlier test would answer the getters without a session, and the counts
    // below would be wrong.
    ResetModelDGNSettingsCache();
  }
  void TearDown() override {
    SetProgramFolder("");
    SetDGNSettingsReader({});
  }
  // A session is a journal whose first line begins with "start", a tab and "keyin"; empty journals
  // and other starts are left out.
  static int Sessions() {
    int n = 0;
    for (const auto& [pid, lines] : ustation::ReadJournals())
      if (!lines.empty() && StartsWithNoCase(lines[0], "start\tkeyin")) ++n;
    return n;
  }
  const sitetool::DemoProject* demo_ = nullptr;
};

TEST_F(SeedUnitsSession, TheFourGettersAndAnyLetterCaseStartMicroStationOnce) {
  const std::string p = demo_->projectNo;
  EXPECT_EQ(GetModelDGNMasterUnits(p), "m");
  // The lower-case spelling must hit the entry made by the call before; a second entry would mean
  // a second session.
  EXPECT_EQ(GetModelDGNSubUnits(LCase(p)), "mm");
  EXPECT_EQ(GetModelDGNSubPerMast(p), 1000);
  EXPECT_EQ(GetModelDGNUorPerSub(LCase(p)), 10);
  EXPECT_EQ(Sessions(), 1);
  std::string log = test::ReadFile(fs::ToHostPath(GetLOGFilePath()));
  size_t at = 0;
  for (std::string line : {std::string("Reading settings from design file '"), std::string("mdlsdz.dgn'..."),
                           std::string("Master units: 'm'"), std::string("Sub units: 'mm'"),
                           std::string("SubPerMast: 1000"), std::string("UorPerSub: 10")}) {
    // Each search starts at the previous hit, so the texts must appear in this order. The first
    // two are parts of one message with the folder between them.
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

TEST_F(SeedUnitsSession, AFailingProjectIsTriedAgain) {
  sfs::path knobs = test::MakeScratchDir("knobs") / "ustation";
  test::WriteFile(knobs, "exit_before_pipe=1\n");
  {
    test::ScopedEnv env(ustation::kBehaviourEnv, knobs.string());
    Error e = test::Failure([&] { GetModelDGNSubPerMast(demo_->projectNo); });
    EXPECT_EQ(e.Description(), "Starting MicroStation failed");
    EXPECT_EQ(e.Source().rfind("GetModelDGNSettings: DGNSettingsRead: MstnOpenPipe", 0), 0u) << e.Source();
  }
  EXPECT_EQ(GetModelDGNSubPerMast(demo_->projectNo), 1000);
  EXPECT_EQ(GetModelDGNMasterUnits(demo_->projectNo), "m");
  // The failed start and the one good start; the last getter is answered from the cache.
  EXPECT_EQ(Sessions(), 2);
}

}  // namespace
}  // namespace qm
