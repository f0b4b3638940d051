// The two main windows loaded a second time in one run (the module switch does so): each window
// object outlives its unload, and what the last load showed must not come back with the next one.
#include <functional>
#include <string>
#include <vector>

#include "batchcheck/frmCheck.h"
#include "tests/workspace/SessionFixture.h"

using namespace qm;

namespace {

class MainWindowReload : public qm::test::SessionFixture {};

TEST_F(MainWindowReload, EachWindowLoadedAgainShowsNoLineOrTickedBoxOfItsLastLoad) {
  auto& check = ui::FormObjectAs<frmCheck>("frmCheck");
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");  // each start asks for its project
  // The check module's boxes, ticked by the settings of the project it loads.
  WriteIniValue(GetUserIniFile(), "Check" + demo->projectNo, "chkForceEnvBuilder", "1");
  struct Case {
    const char* name;
    ui::Form& window;
    ui::ListBox& log;
    std::vector<ui::UniCheck*> boxes;
    std::function<bool()> started;
  } cases[] = {
      {"approval window", *win, win->lstLog, {}, [this] { return win->Timer1.Interval() == 0 && !win->settingUp; }},
      {"check window",
       check,
       check.lstLog,
       {&check.chkEnvBuilder, &check.chkForceEnvBuilder, &check.chkIntChecker},
       [&check] { return check.Timer1.Interval() == 0 && !check.loading; }},
  };
  const std::string earlier = "a line of the earlier load";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    selectProject = demo->projectNo;
    c.window.Show(false);
    ASSERT_TRUE(PumpUntil([&] { return c.started() && GetCurrentProjectNo() == demo->projectNo; })) << BoxesText();
    for (const ui::UniCheck* box : c.boxes) ASSERT_EQ(box->Value(), 1) << box->Name();
    WriteStatus(earlier);
    ASSERT_TRUE(c.window.Unload());
    ASSERT_TRUE(PumpUntil([] { return ui::Forms().empty(); }));  // the shutdown form has run

    selectProject.clear();  // loaded again without a project
    c.window.Show(false);
    ASSERT_TRUE(PumpUntil(c.started));
    PumpUntil([] { return false; }, 50);
    ASSERT_GT(c.log.ListCount(), 0);
    EXPECT_NE(c.log.List(0).find("\tStarting "), std::string::npos) << c.log.List(0);
    for (int i = 0; i < c.log.ListCount(); ++i) {
      EXPECT_EQ(c.log.List(i).find(earlier), std::string::npos) << c.log.List(i);
      EXPECT_EQ(c.log.List(i).find("Bye ..."), std::string::npos) << c.log.List(i);
    }
    for (const ui::UniCheck* box : c.boxes) EXPECT_EQ(box->Value(), 0) << box->Name();
    UnloadAll();
  }
}

}  // namespace
