// A status line of several megabytes: the event windows show it cut and repaint as fast as with a
// short one; the run log keeps it whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "localisation/LanguageModule.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnv.h"

namespace {

namespace sfs = std::filesystem;

std::string Win(const sfs::path& p) { return qm::fs::ToWindowsPath(p); }

// WriteStatus receives only the text, so it can reach these windows only by the names of form and
// control. Changing a name would take the window out of the test.
struct EventWindow : qm::ui::Form {
  explicit EventWindow(const std::string& name) : Form(name) {}
  qm::ui::ListBox lstLog{*this, "lstLog"};
};
// The label's name is a parameter because the two windows that use this type name theirs
// differently.
struct LabelWindow : qm::ui::Form {
  LabelWindow(const std::string& name, const std::string& label) : Form(name), lbl(*this, label) {}
  qm::ui::Label lbl;
};

class StatusLog : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::ui::EnsureApplication();
    root_ = qm::test::MakeScratchDir("statuslog");
    sfs::create_directories(root_ / "prog");
    appData_ = std::make_unique<qm::test::ScopedEnv>("APPDATA", Win(root_ / "appdata"));
    qm::ResetLocalisationForTests(Win(root_ / "prog"));
    qm::InitLOGFile("", "", Win(root_ / "run.log"));
    // A real message box would wait for a click and hang the run, so any box is turned into a test
    // failure.
    qm::ui::SetMessageBoxHandler([](const qm::ui::MessageBoxRequest& r) -> int {
      ADD_FAILURE() << "box shown: " << r.prompt;
      return 0;
    });
  }
  // The handler applies to the whole process and would otherwise stay active in later tests.
  void TearDown() override { qm::ui::SetMessageBoxHandler({}); }

  sfs::path root_;
  std::unique_ptr<qm::test::ScopedEnv> appData_;
};

// Milliseconds that `count` immediate repaints of the list take.
double RepaintMs(qm::ui::ListBox& list, int count) {
  const auto t0 = std::chrono::steady_clock::now();
  // repaint() paints before it returns; update() would only queue and merge requests, and the
  // clock would measure almost nothing.
  for (int i = 0; i < count; ++i) list.viewport()->repaint();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(StatusLog, ALongLineIsShownCutAndLoggedWhole) {
  EventWindow main("frmQuellmgr"), check("frmCheck");
  LabelWindow splash("frmSplash", "lblText"), wizard("frmDRVWizard3", "lblStatus");
  for (EventWindow* w : {&main, &check}) {
    w->Load();
    w->resize(900, 300);
    w->lstLog.Move(0, 0, 13000, 4000);
    w->Show(false);
  }
  splash.Load();
  wizard.Load();

  std::string values;
  while (values.size() < 4'000'000) values += (values.empty() ? "" : ",") + std::string("'PIPE-\xC3\xA4-00042'");
  // The loop stops at 250,001 items: 16 bytes each with the comma, less the first comma, make
  // 4,000,015 bytes. The "ä" takes two bytes in UTF-8 and one in the log.
  const std::string line = "Advanced filter: '(NOT [comp_a] IN(" + values + "))'";
  qm::WriteStatus("Short status line");
  // Must be measured before the long line enters the lists. The faster of the two windows sets the
  // baseline.
  const double shortMs = std::min(RepaintMs(main.lstLog, 20), RepaintMs(check.lstLog, 20));
  qm::WriteStatus(line);

  for (EventWindow* w : {&main, &check}) {
    SCOPED_TRACE(w->Name());
    const std::string shown = w->lstLog.List(w->lstLog.ListCount() - 1);
    EXPECT_LT(shown.size(), 20'000u);
    EXPECT_NE(shown.find("\tAdvanced filter: '(NOT [comp_a] IN('PIPE-\xC3\xA4-00042',"), std::string::npos);
    EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6")) << shown.substr(shown.size() - 20);  // "…"
    // Limits the row's width too, since an uncut line would make the list enormously wide.
    EXPECT_LT(w->lstLog.sizeHintForColumn(0), 100'000);
    // Repainting with the long line costs what it costs with short ones.
    const double longMs = RepaintMs(w->lstLog, 20);
    // The fixed 100 ms absorbs timer noise when the baseline is tiny: 5 ms for short lines allows
    // 120 ms here.
    EXPECT_LT(longMs, 4 * shortMs + 100) << "short " << shortMs << " ms";
  }
  for (LabelWindow* w : {&splash, &wizard}) {
    EXPECT_LT(w->lbl.Caption().size(), 20'000u) << w->Name();
    EXPECT_TRUE(w->lbl.Caption().ends_with("\xE2\x80\xA6")) << w->Name();
  }
  EXPECT_EQ(qm::LastStatusLine(), line);
  const std::string log = qm::test::ReadFile(root_ / "run.log");  // ANSI
  // The log is Windows-1252, so the line is converted before the search. Matching through to the
  // line break proves that nothing was cut.
  EXPECT_NE(log.find("  " + qm::Utf8ToCp1252(line) + "\r\n"), std::string::npos);

  // A line that fits is shown as it is.
  qm::WriteStatus("Clash table loaded successfully (42 clashes)");
  // A list row has a prefix and a tab before the text, hence ends_with; the label shows the text
  // alone.
  EXPECT_TRUE(main.lstLog.List(main.lstLog.ListCount() - 1).ends_with("\tClash table loaded successfully (42 clashes)"));
  EXPECT_EQ(splash.lbl.Caption(), "Clash table loaded successfully (42 clashes)");
  for (qm::ui::Form* f : std::initializer_list<qm::ui::Form*>{&main, &check, &splash, &wizard}) f->Unload();
}

}  // namespace
