/*
 * Checks how message templates of the form "text|||argument|||argument" are split, translated and
 * filled, and how the finished text reaches message boxes, the run log and status windows. The two
 * MessageTemplate tests work on strings alone. The others use the Messages fixture, which prepares
 * a scratch program folder, a log file and batch mode, all of it process-wide state. A test then
 * calls ShowMessageBox, ShowMessage or WriteStatus and reads the result back from the log or from
 * small forms. Tests that need a translation must write it to German.ini, choose the language and
 * switch translation on before formatting.
 */
#include "localisation/MessageModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "localisation/CMD5.h"
#include "localisation/LanguageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnv.h"

namespace {

namespace sfs = std::filesystem;
using qm::test::ReadFile;

std::string Win(const sfs::path& p) { return qm::fs::ToWindowsPath(p); }

// The argument is read and written: the call returns the arguments and cuts msg down to the text
// before the first separator.
TEST(MessageTemplate, SplitMessageParams) {
  struct Case {
    std::string msg, text;
    std::vector<std::string> args;
  };
  // Two separators in a row enclose an empty argument, and a trailing one adds another, so
  // "a||||||b|||" gives "", "b", "". Two bars alone are ordinary text.
  const Case cases[] = {
      {"plain %0%", "plain %0%", {}}, {"a %0%|||x", "a %0%", {"x"}},       {"a|||", "a", {""}},  {"|||", "", {""}},
      {"a|||b|||c", "a", {"b", "c"}}, {"a||||||b|||", "a", {"", "b", ""}}, {"a||b", "a||b", {}},
  };
  for (const auto& c : cases) {
    std::string msg = c.msg;
    EXPECT_EQ(qm::SplitMessageParams(msg), c.args) << c.msg;
    EXPECT_EQ(msg, c.text) << c.msg;
  }
}

// One call gives two texts. The returned one can lose its ampersands, while msg is overwritten
// with the filled text that still has them, so a path such as C:\a&b survives there.
TEST(MessageTemplate, FormatMessageText) {
  struct Case {
    std::string msg;
    bool removeAmpersand;
    std::string result, filled;
  };
  // Without a separator there are no arguments and %0% stays; with an empty argument it vanishes.
  // In "a %0% b|||%1%|||x" the first step gives "a %1% b" and the second "a x b". The last row
  // guards against %1% matching inside %10%.
  const Case cases[] = {
      {"File '%0%' not found|||C:\\a&b\\x.txt", false, "File 'C:\\a&b\\x.txt' not found",
       "File 'C:\\a&b\\x.txt' not found"},
      {"File '%0%' not found|||C:\\a&b\\x.txt", true, "File 'C:\\ab\\x.txt' not found",
       "File 'C:\\a&b\\x.txt' not found"},
      {"a %0% b|||x", false, "a x b", "a x b"},
      {"Value %0% missing|||", false, "Value  missing", "Value  missing"},
      {"Keep %0%", false, "Keep %0%", "Keep %0%"},
      {"a %0% b|||%1%|||x", false, "a x b", "a x b"},  // an argument's placeholder is filled later
      {"%1%-%10%-%0%|||a0|||a1|||a2|||a3|||a4|||a5|||a6|||a7|||a8|||a9|||a10", false, "a1-a10-a0", "a1-a10-a0"},
  };
  for (const auto& c : cases) {
    std::string msg = c.msg;
    EXPECT_EQ(qm::FormatMessageText(msg, false, c.removeAmpersand), c.result) << c.msg;
    EXPECT_EQ(msg, c.filled) << c.msg;
  }
}

// Forms that stand for the windows the status sink writes to, until those windows exist.
struct MainWindowDouble : qm::ui::Form {
  explicit MainWindowDouble(const std::string& name) : Form(name) {}
  qm::ui::ListBox lstLog{*this, "lstLog"};
};
// The label's name is a parameter because the splash form uses lblText and the wizard form
// lblStatus.
struct LabelWindowDouble : qm::ui::Form {
  LabelWindowDouble(const std::string& name, const std::string& label) : Form(name), lbl(*this, label) {}
  qm::ui::Label lbl;
};

// Each test gets a fresh log and localisation state, but BatchMode and the box handler belong to
// the process, so TearDown must put both back for the tests that follow.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::ui::EnsureApplication();
    root_ = qm::test::MakeScratchDir("msg");
    sfs::create_directories(root_ / "prog");
    appData_ = std::make_unique<qm::test::ScopedEnv>("APPDATA", Win(root_ / "appdata"));
    qm::ResetLocalisationForTests(Win(root_ / "prog"));
    qm::InitLOGFile("", "", Win(root_ / "run.log"));
    qm::BatchMode = true;
    // In batch mode no box may appear, so this handler turns one into a test failure. A test that
    // expects a box installs its own handler.
    qm::ui::SetMessageBoxHandler([](const qm::ui::MessageBoxRequest& r) -> int {
      ADD_FAILURE() << "box shown: " << r.prompt;
      return 0;
    });
  }
  void TearDown() override {
    qm::BatchMode = false;
    qm::ui::SetMessageBoxHandler({});
  }
  std::string Log() const { return ReadFile(root_ / "run.log"); }
  // The ini key is the digest of the exact English template, placeholders included, so the wording
  // here must match the message character for character. A failed ASSERT leaves this helper only;
  // the calling test goes on.
  void Translate(const std::string& english, const std::string& german) {
    ASSERT_NE(qm::WriteIniValue(Win(root_ / "prog" / "Language" / "German.ini"), "General",
                                qm::CMD5().DigestStrToHexStr(english, false), german),
              0);
  }

  sfs::path root_;
  std::unique_ptr<qm::test::ScopedEnv> appData_;
};

TEST_F(Messages, TemplatesAreTranslatedByTheirEnglishWording) {
  sfs::create_directories(root_ / "prog" / "Language");
  // The literal is split because f is a hex digit: written in one piece, the escape \xB6 would
  // swallow the following letters.
  Translate("Project '%0%' opened",
            "Projekt '%0%' ge\xC3\xB6"
            "ffnet");
  Translate("Missing %0%", "Fehlt");
  Translate("Blank %0%", "   ");
  qm::SetLanguage("German");

  std::string msg = "Project '%0%' opened|||P&1";
  EXPECT_EQ(qm::FormatMessageText(msg, true, true), "Project 'P1' opened");  // translation still off
  qm::EnableTranslation();
  // The call above replaced msg with its filled text, which no longer equals the template, so the
  // template has to be set again before each lookup.
  msg = "Project '%0%' opened|||P&1";
  EXPECT_EQ(qm::FormatMessageText(msg, true, true),
            "Projekt 'P1' ge\xC3\xB6"
            "ffnet");
  // The caller's string gets the English filling with its ampersand, although the returned text is
  // German and without it.
  EXPECT_EQ(msg, "Project 'P&1' opened");
  msg = "Missing %0%|||x";
  // A translation without a placeholder simply drops the argument.
  EXPECT_EQ(qm::FormatMessageText(msg, true, false), "Fehlt");
  msg = "Blank %0%|||x";
  // A translation made of spaces counts as none, so the English template is filled.
  EXPECT_EQ(qm::FormatMessageText(msg, true, false), "Blank x");
  msg = "Project '%0%' opened|||P1";
  // Passing false for the second parameter keeps the English text even while German is active.
  EXPECT_EQ(qm::FormatMessageText(msg, false, false), "Project 'P1' opened");
}

TEST_F(Messages, BatchModeLogsTheBoxAndAnswersTheDefaultButton) {
  // No handler is asked in batch mode; the answer follows from the style value: 48 gives 1 here, 4
  // + 256 gives 7 and 3 + 512 gives 2.
  EXPECT_EQ(qm::ShowMessageBox(qm::Error(1, "CRIS::Open", "File '%0%' not found|||x.txt"), 48), 1);
  EXPECT_NE(Log().find("  CRIS::Open:File 'x.txt' not found\r\n"), std::string::npos);

  EXPECT_EQ(qm::ShowMessageBox(qm::Error(5, "Quellmark", "Invalid call"), 4 + 256), 7);
  EXPECT_NE(Log().find("  Invalid call\r\n"), std::string::npos);
  // The source "Quellmark" is left out of the log line, unlike "CRIS::Open" above.
  EXPECT_EQ(Log().find("Quellmark:Invalid"), std::string::npos);

  qm::ShowMessageBox(qm::Error(1, "Src", "Line 1\r\nLine 2"), 0);
  // Text of several lines starts on a line of its own after the source, so its first line is not
  // joined to the prefix.
  EXPECT_NE(Log().find("  Src:\r\nLine 1\r\nLine 2\r\n"), std::string::npos);
  qm::ShowMessageBox(qm::Error(1, "Src", "At line"), 0, 12);
  // The optional third argument, a line number, is put before the source.
  EXPECT_NE(Log().find("  12:Src:At line\r\n"), std::string::npos);
  EXPECT_EQ(qm::ShowMessageBox("   ", 1), 1);
  // A blank message is replaced rather than logged as an empty line.
  EXPECT_NE(Log().find("  Unknown error.\r\n"), std::string::npos);
  EXPECT_EQ(qm::ShowMessage("Save &as '%0%'?|||a&b.txt", 3 + 512), 2);
  EXPECT_NE(Log().find("  Save as 'ab.txt'?\r\n"), std::string::npos);
  EXPECT_EQ(Log().find("Brelwick"), std::string::npos);  // the title is not logged
}

TEST_F(Messages, BoxIsShownWithTopmostWindowsLowered) {
  qm::ui::Form top("frmTop");
  top.Load();
  top.Show();
  top.SetTopMost(true);
  // Makes sure the window really is topmost first; otherwise the lowering checked below would
  // prove nothing.
  ASSERT_TRUE(qm::IsWindowTopMost(top.hWnd()));

  qm::BatchMode = false;
  std::optional<qm::ui::MessageBoxRequest> asked;
  // Starts as true so that the check below can pass only if the handler ran and found the window
  // lowered.
  bool topMostWhileUp = true;
  qm::ui::SetMessageBoxHandler([&](const qm::ui::MessageBoxRequest& r) {
    asked = r;
    topMostWhileUp = top.TopMost();
    return 6;
  });
  EXPECT_EQ(qm::ShowMessage(qm::Error(1, "frmTop::Delete", "Delete '%0%'?|||a&b"), 4), 6);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->prompt, "Delete 'ab'?");
  EXPECT_EQ(asked->title, "Brelwick Quellmark");
  // Only the low four bits are compared, so other style bits may be added to the 4 that was
  // passed.
  EXPECT_EQ(asked->style & 0xF, 4);
  EXPECT_FALSE(topMostWhileUp);
  EXPECT_TRUE(top.TopMost());
  // The text is logged even when a box is shown, again without the ampersand.
  EXPECT_NE(Log().find("  frmTop::Delete:Delete 'ab'?\r\n"), std::string::npos);
  top.Unload();
}

TEST_F(Messages, StatusSinkFillsEveryLoadedWindow) {
  MainWindowDouble main("frmQuellmgr"), check("frmCheck");
  LabelWindowDouble splash("frmSplash", "lblText"), wizard("frmDRVWizard3", "lblStatus");
  for (qm::ui::Form* f : std::initializer_list<qm::ui::Form*>{&main, &check, &splash, &wizard}) f->Load();
  qm::EnableTranslation();

  // Six messages go to lists that keep five entries, so "Step 1" is dropped from the top and index
  // 0 holds "Step 2". The ampersand stays, since status texts are not stripped of it.
  for (int i = 1; i <= 6; ++i) qm::WriteStatus("Step %0% of 6 &|||" + std::to_string(i));
  for (MainWindowDouble* w : {&main, &check}) {
    ASSERT_EQ(w->lstLog.ListCount(), 5) << w->Name();
    EXPECT_TRUE(w->lstLog.List(0).ends_with("\tStep 2 of 6 &")) << w->lstLog.List(0);
    EXPECT_TRUE(w->lstLog.List(4).ends_with("\tStep 6 of 6 &"));
  }
  EXPECT_EQ(splash.lbl.Caption(), "Step 6 of 6 &");
  EXPECT_EQ(wizard.lbl.Caption(), "Step 6 of 6 &");
  EXPECT_NE(Log().find("  Step 6 of 6 &\r\n"), std::string::npos);

  splash.Unload();
  qm::WriteStatus("Line 1\r\nLine 2");
  // A line break becomes one space in the list, the label and the log alike, so a status message
  // stays on one line.
  EXPECT_TRUE(main.lstLog.List(4).ends_with("\tLine 1 Line 2"));
  EXPECT_EQ(wizard.lbl.Caption(), "Line 1 Line 2");
  EXPECT_EQ(splash.lbl.Caption(), "Step 6 of 6 &");  // not loaded: left alone
  EXPECT_NE(Log().find("  Line 1 Line 2\r\n"), std::string::npos);
  for (qm::ui::Form* f : std::initializer_list<qm::ui::Form*>{&main, &check, &wizard}) f->Unload();
}

TEST_F(Messages, StatusSinkShowsItsOwnFailure) {
  qm::ui::Form broken("frmQuellmgr");  // a main window without its output list
  LabelWindowDouble splash("frmSplash", "lblText");
  broken.Load();
  splash.Load();
  // The error from the missing list does not leave WriteStatus; it ends up in the log instead.
  qm::WriteStatus("Loading");
  const std::string log = Log();
  const auto line = log.find("  Loading\r\n");
  ASSERT_NE(line, std::string::npos);
  // The search starts at the status line, which proves that the message was logged before the
  // failure.
  EXPECT_NE(log.find("frmQuellmgr.lstLog:Object doesn't support this property or method", line), std::string::npos);
  EXPECT_EQ(splash.lbl.Caption(), "");  // the failure stopped the remaining steps
  broken.Unload();
  splash.Unload();
}

}  // namespace
