// The run's own folder and the log across several loads, with the working units read through the
// MicroStation stand-in as in a real run.
#include <cstdlib>
#include <filesystem>

#include "pds/MSTNFuncModule.h"
#include "pds/ModelSeedUnits.h"
#include "platform/fs/Site.h"
#include "tests/workspace/SessionFixture.h"
#include "tools/site/lib/Install.h"

using namespace qm;
namespace sfs = std::filesystem;

namespace {

// Replaces the seed file reader of the base fixture with the design file queries, and gives the
// program folder the MDL files they are run with.
class RunFolderTest : public qm::test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    sitetool::InstallMicroStation(site::Root(), test::BinDir());
    const sfs::path mdl = fs::ToHostPath(demo->programFolder) / "MDL";
    sfs::create_directories(mdl);
    for (const char* f : {"keyinpipe.ma", "keyinpipe.dll"}) {
      std::error_code ec;
      // With the error code a link that already exists does not throw, so the set-up can run again
      // over the same program folder.
      sfs::create_symlink(test::BinDir() / "MDL" / f, mdl / f, ec);
    }
    // Comes after the base set-up, which puts in its own settings reader and would otherwise have
    // the last word.
    InstallDesignFileQueries();
  }
  void TearDown() override {
    SetDGNSettingsReader({});
    SessionFixture::TearDown();
  }
  static std::vector<sfs::path> Entries(const sfs::path& dir) {
    std::vector<sfs::path> out;
    for (const auto& e : sfs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
  }
};

TEST_F(RunFolderTest, TheRunFolderGoesAtTheEndAndTheLogsStayInOnePlace) {
  const std::string tempBefore = std::getenv("TEMP");
  Start();
  const sfs::path run = fs::ToHostPath(gTempDir);
  ASSERT_EQ(run.parent_path().lexically_normal(), temp.lexically_normal());
  const sfs::path firstLog = fs::ToHostPath(GetLOGFilePath()).parent_path();

  // Start did the first load, so these are the second and third in one run.
  for (int load = 2; load <= 3; ++load) {
    SCOPED_TRACE(load);
    win->LoadProject(demo->controlFile, demo->projectNo);
    ASSERT_TRUE(Loaded()) << BoxesText();
    EXPECT_EQ(std::getenv("TEMP"), tempBefore) << "the program's own TEMP stays";
    EXPECT_EQ(fs::ToHostPath(GetLOGFilePath()).parent_path(), firstLog) << GetLOGFilePath();
  }
  EXPECT_EQ(Entries(temp), std::vector<sfs::path>{run.filename()}) << "one run folder in TEMP";

  Item("Menu_File_Exit").Action()->trigger();
  ASSERT_TRUE(PumpUntil([this] { return !win->IsLoaded(); }));
  EXPECT_FALSE(sfs::exists(run));
  EXPECT_TRUE(Entries(temp).empty());
  // The run folder is gone and TEMP is empty, so the log must lie outside both.
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(GetLOGFilePath())));
}

}  // namespace
