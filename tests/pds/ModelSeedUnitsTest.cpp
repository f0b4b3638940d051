// The working units of the model seed file: one design-file query per project and run.
#include "pds/ModelSeedUnits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/CRIS.h"
#include "pds/PDSProjectModule.h"
#include "tests/pds/PdsFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

// Project T1 on SRV with its model seed file, and a design-file query that counts its runs.
class ModelSeedUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    gIsFileExistsATimeoutMs = 1000;
    pdsfix::ProjectServer();
    pdsfix::ProjectSchema(admin_, "T1");
    test::WriteFile(pdsfix::ServerFolder("T1") / "mdlsdz.dgn", "QMDGN 1\r\n");
    // The reader captures this fixture, so TearDown has to take it out again before the object is
    // destroyed.
    SetDGNSettingsReader([this](std::string& m, std::string& s, int32_t& spm, int32_t& ups, const std::string& file) {
      files_.push_back(file);
      if (fail_) {
        // Cleared before the throw, so exactly one read fails and the next one succeeds.
        fail_ = false;
        throw Error(7, "DGNSettingsRead: MDL", "session failed");
      }
      // The leading blank is deliberate; the getters are expected to return "m".
      m = " m";
      s = "mm";
      spm = 1000;
      // A negative value must come through unchanged and not be taken for the -1 of a failed read.
      ups = -80;
    });
  }
  void TearDown() override { SetDGNSettingsReader({}); }

  CRIS admin_;
  // One entry for each run of the query, noted before a possible failure, so its size counts
  // failed reads too.
  std::vector<std::string> files_;
  bool fail_ = false;
};

// Four getters with alternating letter case leave one entry in files_: the first call reads all
// four values and the others use the kept ones. The path shows the project directory D:\pds\T1
// reached through the share of SRV.
TEST_F(ModelSeedUnits, OneQueryPerProjectWhateverTheLetterCase) {
  EXPECT_EQ(GetModelDGNMasterUnits("T1"), "m");
  EXPECT_EQ(GetModelDGNSubUnits("t1"), "mm");
  EXPECT_EQ(GetModelDGNSubPerMast("T1"), 1000);
  EXPECT_EQ(GetModelDGNUorPerSub("t1"), -80);
  EXPECT_EQ(files_, std::vector<std::string>{"\\\\SRV\\pds\\T1\\mdlsdz.dgn"});
}

TEST_F(ModelSeedUnits, AFailedReadIsNotKept) {
  fail_ = true;
  std::string m = "x", s = "y";
  int32_t spm = 5, ups = 5;
  Error e = test::Failure([&] { GetModelDGNSettings("T1", m, s, spm, ups); });
  EXPECT_EQ(e.Number(), 7);
  EXPECT_EQ(e.Source(), "GetModelDGNSettings: DGNSettingsRead: MDL");
  EXPECT_EQ(e.Description(), "session failed");
  // The outputs went in as x, y, 5 and 5, so a failed call must reset them rather than leave the
  // caller's old values.
  EXPECT_EQ(m + "|" + s + "|" + std::to_string(spm) + "|" + std::to_string(ups), "||-1|-1");
  // The getters add nothing to the error; the next call reads again.
  EXPECT_EQ(GetModelDGNSubPerMast("T1"), 1000);
  // One failed and one successful read. Had the failure been kept, the count would have stayed at
  // 1.
  EXPECT_EQ(files_.size(), 2u);
}

TEST_F(ModelSeedUnits, FailuresBeforeTheQuery) {
  Error blank = test::Failure([] { GetModelDGNMasterUnits("  "); });
  EXPECT_EQ(blank.Description(), "Project number not defined");
  EXPECT_EQ(blank.Source(), "GetModelDGNSettings");

  // Only the file goes, its folder stays. The check comes before the query, which is why files_ is
  // empty at the end.
  std::filesystem::remove(pdsfix::ServerFolder("T1") / "mdlsdz.dgn");
  Error missing = test::Failure([] { GetModelDGNUorPerSub("T1"); });
  // The description carries the unfilled template, then "|||", then the value for its placeholder.
  EXPECT_EQ(missing.Description(), "Model seed file: '%0%' doesn't exist|||\\\\SRV\\pds\\T1\\mdlsdz.dgn");
  EXPECT_EQ(missing.Source().rfind("GetModelDGNSettings: GetModelSeedFile", 0), 0u);
  EXPECT_TRUE(files_.empty());
}

TEST_F(ModelSeedUnits, WithoutTheMicroStationLinkTheQueryIsNotAvailable) {
  // An empty function removes the reader that SetUp installed.
  SetDGNSettingsReader({});
  Error e = test::Failure([] { GetModelDGNSubUnits("T1"); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "MicroStation design-file query not available");
  EXPECT_EQ(e.Source(), "GetModelDGNSettings: DGNSettingsRead");
}

}  // namespace
}  // namespace qm
