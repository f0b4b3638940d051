/*
 * Drives the tip window as a user would and checks the texts seen, the settings stored and the
 * window's position. ShowMe does not return until the window is closed, so the helper Show arms a
 * timer first, and its callback reads the texts, presses the buttons and closes the window from
 * inside ShowMe. The index of the next tip and the start-up switch live in the registry folder of
 * the test site, which is emptied before each test and carries them from one Show to the next.
 */
#include <QTimer>

#include "core/INIFileModule.h"
#include "core/UserSettings.h"
#include "localisation/CMD5.h"
#include "platform/registry/Registry.h"
#include "shell/frmUniTip.h"
#include "tests/shell/ShellTestSupport.h"

using namespace qm;
namespace sfs = std::filesystem;

namespace {

class TipTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // A CurrentTip or ShowTipsAtStartup left by an earlier test would change the first tip or keep
    // the window away.
    sfs::remove_all(test::SiteDir() / "registry");
  }

  frmUniTip& Tip() { return ui::FormObjectAs<frmUniTip>("frmUniTip"); }

  // A tip file of these bytes, as a Windows path.
  static std::string TipFile(const std::string& bytes) {
    // Callers hold several tip files at once, so this relies on a new folder for each call; in a
    // shared one, the later text would replace the earlier.
    const sfs::path dir = test::MakeScratchDir("tips");
    test::WriteFile(dir / "tips.txt", bytes);
    return fs::ToWindowsPath(dir / "tips.txt");
  }

  // Shows the tips; while the window is up, records the tip on screen, presses Next Tip `nexts`
  // times (recording each) and closes the window. The texts seen, empty when no window came.
  std::vector<std::string> Show(const std::string& file, int nexts, ui::Form* owner = nullptr,
                                const std::function<void()>& whileUp = {}) {
    std::vector<std::string> seen;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      // Without a visible window nothing is recorded or pressed, and the empty list tells the
      // caller that no window came.
      if (!Tip().isVisible()) return;
      seen.push_back(Tip().lblTipText.Caption());
      for (int i = 0; i < nexts; ++i) {
        Tip().cmdNextTip.click();
        seen.push_back(Tip().lblTipText.Caption());
      }
      // Runs after the Next Tip presses and before OK, the last moment at which the window's state
      // can be read on screen.
      if (whileUp) whileUp();
      Tip().cmdOK.click();
    });
    // A timer of 0 ms fires as soon as events are processed, which happens once ShowMe waits for
    // the user.
    guard.start(0);
    Tip().ShowMe(owner, file);
    // When ShowMe returns without a window, the timer may still be pending; stopping it keeps the
    // callback from running later.
    guard.stop();
    EXPECT_FALSE(Tip().IsLoaded());
    return seen;
  }

  static std::string Stored(const char* key) { return GetSetting(kSettingsAppName, "Options", key, "<none>"); }
  static void Store(const char* key, const std::string& value) { SaveSetting(kSettingsAppName, "Options", key, value); }
};

using Tips = std::vector<std::string>;

}  // namespace

TEST_F(TipTest, TipsFollowTheFileOrderWrapAndTheNextOneIsRemembered) {
  const std::string file = TipFile("First\r\nSecond\r\nThird");
  // Starting at index 0, three presses go to 1, 2 and back to 0. The index stored on closing is
  // that of the tip after the one on screen, hence 1.
  EXPECT_EQ(Show(file, 3), (Tips{"First", "Second", "Third", "First"}));
  EXPECT_EQ(Stored("CurrentTip"), "1");
  // Closing while tip 1 is on screen stores 2; the next start shows it.
  EXPECT_EQ(Show(file, 0), (Tips{"Second"}));
  EXPECT_EQ(Stored("CurrentTip"), "2");
  // Begins at the stored index 2, so the first tip seen is the third one, and one press wraps to
  // the first.
  EXPECT_EQ(Show(file, 1), (Tips{"Third", "First"}));
  EXPECT_EQ(Stored("CurrentTip"), "1");
  EXPECT_EQ(Tip().objectName(), "frmUniTip");
  EXPECT_EQ(Tip().UniCaption1.Caption(), "Tip of the Day");
  for (const char* name :
       {"UniCaption1", "Picture1", "UniLabel1", "lblTipText", "chkLoadTipsAtStartup", "cmdNextTip", "cmdOK", "Line1"})
    EXPECT_NE(Tip().FindControl(name), nullptr) << name;
  EXPECT_TRUE(Tip().cmdNextTip.IsDefault());
}

TEST_F(TipTest, StoredIndexIsWrappedCountedUpOrReadAsZero) {
  const std::string file = TipFile("T0\nT1\nT2\nT3\nT4\n");
  // A negative index is not wrapped but counted up: from -2 the window shows an empty text at -2
  // and at -1, then T0 at 0, and stores 1. From 4, the last tip, one press wraps to T0.
  struct Case {
    const char* stored;
    int nexts;
    Tips seen;
    const char* storedAfter;
  };
  const Case cases[] = {
      {"7", 0, {"T0"}, "1"},            // past the end: wraps to the first tip
      {"-2", 2, {"", "", "T0"}, "1"},   // counts up until the first tip shows
      {"abc", 0, {"T0"}, "1"},          // not a number: the first tip, no error
      {"99999999999", 0, {"T0"}, "1"},  // beyond 32 bits: likewise
      {"2.5", 0, {"T2"}, "3"},          // rounded to even
      {" 3 ", 0, {"T3"}, "4"},         {"4", 1, {"T4", "T0"}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Store("CurrentTip", c.stored);
    Tips seen;
    // The assignment sits inside the macro so that an exception is reported for its case and the
    // loop goes on.
    EXPECT_NO_THROW(seen = Show(file, c.nexts));
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(Stored("CurrentTip"), c.storedAfter);
  }
}

TEST_F(TipTest, FileRulesLineBreaksAmpersandsAndEmptyTips) {
  // LF line ends, a blank line in the middle, a final line break.
  EXPECT_EQ(Show(TipFile("One.///Two.\n\nPress &Next Tip\n"), 3),
            (Tips{"One.\r\nTwo.", "", "Press Next Tip", "One.\r\nTwo."}));
  // The text splits into four pieces at its line breaks; the empty last one is dropped and the
  // blank line in the middle stays a tip. The list can still be read after the window has closed.
  EXPECT_EQ(Tip().TipList().size(), 3u);
  // Only one final blank piece is dropped.
  Store("CurrentTip", "0");
  // The pieces are "A", "" and "". One blank piece is dropped from the end, which leaves two tips.
  EXPECT_EQ(Show(TipFile("A\r\n\r\n"), 1), (Tips{"A", ""}));
  EXPECT_EQ(Tip().TipList().size(), 2u);
  Store("CurrentTip", "0");
  // A last piece of blanks counts as blank too, so a single tip remains and Next Tip wraps onto
  // itself.
  EXPECT_EQ(Show(TipFile("A\r\n   "), 1), (Tips{"A", "A"}));
  // Windows-1252 text is read as such.
  Store("CurrentTip", "0");
  // The literal is split before the "e" because a hex escape takes in each hex digit that follows,
  // and "e" is one.
  EXPECT_EQ(Show(TipFile("Gr\xFC\xDF"
                         "e"),
                 0),
            (Tips{"Gr\u00FC\u00DF"
                  "e"}));
}

TEST_F(TipTest, NoWindowWithoutTipsOrWithTipsSwitchedOff) {
  const std::string tips = TipFile("A\r\nB\r\n");
  struct Case {
    const char* name;
    std::string file;
    std::string showTips;  // "" -> not stored
    bool window;
  };
  // The switch is read as a number and rounded: 0.4 becomes 0 and keeps the window away, 0.6
  // becomes 1, and 2 counts as on like any other value but 0. Text that is no number counts as
  // off, a missing entry as on.
  const Case cases[] = {
      {"missing file", fs::ToWindowsPath(test::TempRoot() / "none" / "tip.txt"), "", false},
      {"a folder", fs::ToWindowsPath(test::MakeScratchDir("folder")), "", false},
      {"empty file", TipFile(""), "", false},
      {"only a blank line", TipFile("   "), "", false},
      {"switched off", tips, "0", false},
      {"rounds to 0", tips, "0.4", false},
      {"not a number", tips, "off", false},
      {"2 counts as on", tips, "2", true},
      {"rounds to 1", tips, "0.6", true},
      {"not stored", tips, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that a CurrentTip stored by an earlier window cannot pass for one
    // stored by this case.
    sfs::remove_all(test::SiteDir() / "registry");
    if (!c.showTips.empty()) Store("ShowTipsAtStartup", c.showTips);
    EXPECT_EQ(!Show(c.file, 0).empty(), c.window);
    EXPECT_EQ(Stored("CurrentTip"), c.window ? "1" : "<none>");  // only a window stores the index
  }
}

TEST_F(TipTest, DefaultFileIsBesideTheProgram) {
  test::WriteFile(programDir / "tip.txt", "Beside the program\r\n");
  EXPECT_EQ(Show("", 0), (Tips{"Beside the program"}));
}

TEST_F(TipTest, CheckBoxIsStoredAtOnce) {
  const std::string file = TipFile("A\r\nB\r\n");
  std::vector<std::string> during;
  // Nothing is stored at first, so the box starts ticked with value 1. Three clicks store 0, 1 and
  // 0, each read back while the window is still up, and the final 0 keeps the next window away.
  Show(file, 0, nullptr, [&] {
    during.push_back(std::to_string(Tip().chkLoadTipsAtStartup.Value()));
    Tip().chkLoadTipsAtStartup.click();
    during.push_back(Stored("ShowTipsAtStartup"));
    Tip().chkLoadTipsAtStartup.click();
    during.push_back(Stored("ShowTipsAtStartup"));
    Tip().chkLoadTipsAtStartup.click();
    during.push_back(Stored("ShowTipsAtStartup"));
  });
  EXPECT_EQ(during, (std::vector<std::string>{"1", "0", "1", "0"}));
  EXPECT_EQ(Stored("ShowTipsAtStartup"), "0");
  EXPECT_TRUE(Show(file, 0).empty());  // off from the next start
}

TEST_F(TipTest, CentredOverALargerOwnerOnly) {
  const std::string file = TipFile("A\r\n");
  const double screenLeft = (ui::Screen::Width() - Tip().Width()) / 2;
  const double screenTop = (ui::Screen::Height() - Tip().Height()) / 2;
  struct Case {
    const char* name;
    double width, height;
    bool centreLeft, centreTop;
  };
  // Left and top are decided separately: an owner that is larger in one direction centres the
  // window in that direction alone. The sizes work as long as the tip window lies between 3000 and
  // 12000 in width and between 2000 and 9000 in height.
  const Case cases[] = {
      {"larger", 12000, 9000, true, true},
      {"smaller", 3000, 2000, false, false},
      {"wider only", 12000, 2000, true, false},
      {"taller only", 3000, 9000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Form owner("frmOwner");
    owner.Move(1500, 1200, c.width, c.height);
    double left = -1, top = -1;
    Show(file, 0, &owner, [&] {
      // Read while the window is up, since ShowMe has closed it by the time Show returns.
      left = Tip().Left();
      top = Tip().Top();
    });
    EXPECT_NEAR(left, c.centreLeft ? 1500 + (c.width - Tip().Width()) / 2 : screenLeft, 15);
    EXPECT_NEAR(top, c.centreTop ? 1200 + (c.height - Tip().Height()) / 2 : screenTop, 15);
  }
}

TEST_F(TipTest, TipIsTranslatedByItsEnglishTextMarkersIncluded) {
  const sfs::path lang = programDir / "Language";
  sfs::create_directories(lang);
  const std::string english = "Select rows &first.///Then approve.";
  // The key is the digest of the English text as it stands in the tip file, with "&" and "///"
  // still in it. Taking the markers out first would give another key and find no translation.
  const std::string key = CMD5().DigestStrToHexStr(english, false);
  for (const char* file : {"Mnemonic.ini", "English.ini"})
    WriteIniValue(fs::ToWindowsPath(lang / file), "General", key, EncodeLanguageText(english));
  WriteIniValue(fs::ToWindowsPath(lang / "German.ini"), "General", key,
                EncodeLanguageText("Erst Zeilen &w\u00E4hlen.///Dann freigeben."));
  const sfs::path config = appData / "Brelwick" / "Quellmark" / "Config.ini";
  sfs::create_directories(config.parent_path());
  WriteIniValue(fs::ToWindowsPath(config), "Language", "Language", "German");
  // Comes after the language files and Config.ini are written, because InitLanguage is given the
  // INI file that names German.
  EnableTranslation();
  InitLanguage(fs::ToWindowsPath(config));
  EXPECT_EQ(Show(TipFile(english + "\r\nUntranslated &tip\r\n"), 1),
            (Tips{"Erst Zeilen w\u00E4hlen.\r\nDann freigeben.", "Untranslated tip"}));
}
