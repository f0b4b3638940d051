// A load that fails leaves the window as with no project: an empty grid that paints, no counts,
// the menus of the project-less window, and the next load works.
#include <QImage>
#include <QTableView>
#include <filesystem>

#include "platform/fs/Path.h"
#include "tests/workspace/SessionFixture.h"

using namespace qm;
namespace sfs = std::filesystem;

namespace {

class FailedLoadTest : public qm::test::SessionFixture {
 protected:
  // The share of pure black pixels in the grid's rows area as the window paints it.
  double BlackShare() {
    // The condition never holds, so this call only keeps the event loop running until the wait
    // ends, which lets pending repaints finish before the grab.
    PumpUntil([] { return false; }, 30);
    QTableView* view = win->TDBGrid.View();
    const QImage image = view->viewport()->grab().toImage();
    // An image without pixels counts as fully black, so the callers' limit of 0.05 fails instead
    // of passing on a grid that painted nothing; it also keeps the division below away from zero.
    if (image.isNull() || image.width() == 0) return 1.0;
    int64_t black = 0;
    // The mask drops the alpha byte of the ARGB value, so opaque black, 0xFF000000, becomes 0 and
    // is counted.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == 0) ++black;
    return static_cast<double>(black) / (static_cast<double>(image.width()) * image.height());
  }
  // The failed load's error text is expected in the grid's grouping area, so each caller passes
  // the exact message, file path included.
  void ExpectEmptyState(const std::string& description) {
    EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
    // Either no recordset at all or one that is not open is accepted; the null test comes first so
    // that State() is not called on a missing one.
    EXPECT_FALSE(ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen);
    EXPECT_EQ(win->TDBGrid.View()->model()->rowCount(), 0);
    EXPECT_EQ(win->TDBGrid.ColumnCount(), 0);
    EXPECT_TRUE(win->TDBGrid.View()->updatesEnabled()) << "the grid keeps painting";
    EXPECT_LT(BlackShare(), 0.05);
    EXPECT_EQ(win->TDBGrid.Caption(), "") << "no counts";
    EXPECT_FALSE(win->TDBGrid.FilterBar());
    EXPECT_EQ(win->TDBGrid.GroupByCaption(), description);
    for (const char* key : {"Menu_File_LoadClashes4PDS", "Menu_File_LoadClashes4File", "Menu_File_Exit"})
      EXPECT_TRUE(Item(key).Enabled()) << key;
    for (const char* key : {"Menu_File_Save", "Menu_Clash_ApproveReal", "Menu_Tools_ApprovalFilter"})
      EXPECT_FALSE(Item(key).Enabled()) << key;
    EXPECT_FALSE(win->Toolbar.Buttons("Approve Real Clash")->Enabled());
    EXPECT_EQ(Caption().find(demo->projectNo), std::string::npos) << Caption();
  }
  // Only an Error counts as the expected failure; another exception type leaves this helper and
  // fails the test. The state the failed load left behind is for the caller to check.
  void LoadFails(const std::string& file, const std::string& project) {
    try {
      win->LoadProject(file, project);
      ADD_FAILURE() << "the load did not fail";
    } catch (const Error&) {}
  }
};

TEST_F(FailedLoadTest, AMissingControlFileLeavesTheEmptyWindow) {
  selectFile.clear();
  selectProject.clear();
  Start(false);
  EXPECT_LT(BlackShare(), 0.05) << "the grid area before any project";
  const std::string missing = "C:\\nowhere\\gone.cmd";
  LoadFails(missing, demo->projectNo);
  ExpectEmptyState("Control file '" + missing + "' not exists");

  // The same window object loads again after the failure, so whatever the failed load switched
  // off, painting included, has to be back on.
  win->LoadProject(demo->controlFile, demo->projectNo);
  EXPECT_TRUE(Loaded());
  EXPECT_GT(win->TDBGrid.View()->model()->rowCount(), 0);
  EXPECT_TRUE(win->TDBGrid.View()->updatesEnabled());
}

TEST_F(FailedLoadTest, ACorruptDatabaseAfterAProjectLeavesTheEmptyWindow) {
  Start();
  // Rows must be present first; otherwise the later check for zero rows would not prove that the
  // failed load cleared the earlier project.
  ASSERT_GT(win->TDBGrid.View()->model()->rowCount(), 0);
  const sfs::path bad = qm::test::MakeScratchDir("corrupt") / "broken.mdb";
  // The file exists but holds 4096 letters 'x', so the load fails on its content and reports an
  // invalid database, not a missing file as in the test above.
  qm::test::WriteFile(bad, std::string(4096, 'x'));
  const std::string file = fs::ToWindowsPath(bad);
  LoadFails(file, "");
  ExpectEmptyState("Invalid Quellmark access database '" + file + "'");
  // The caption line is gone, so nothing covers the grouping area.
  EXPECT_FALSE(win->TDBGrid.findChild<QWidget*>("caption")->isVisible());

  win->LoadProject(demo->controlFile, demo->projectNo);
  EXPECT_TRUE(Loaded());
  EXPECT_GT(win->TDBGrid.View()->model()->rowCount(), 0);
  EXPECT_NE(win->TDBGrid.Caption(), "");
}

}  // namespace
