// The viewer state's queries, the clash palette and the review calls that need no viewer.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/INIFileModule.h"
#include "core/RegistryModule.h"
#include "platform/fs/FileInfo.h"
#include "platform/process/WindowRecords.h"
#include "tests/review/DialogFixture.h"
#include "tests/support/Raised.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

class SPRSessionTest : public qm::test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    palette = programDir / "Palettes" / "clash.pal";
  }
  void TearDown() override {
    gReviewPID = 0;
    DialogFixture::TearDown();
  }
  static void Option(const std::string& section, const char* key, const char* value) {
    WriteIniValue(GetUserIniFile(), section, key, value);
  }
  // The palette after PaletteSetColor, or the error's description with the file unchanged.
  std::string Rewritten(const std::string& input) {
    test::WriteFile(palette, input);
    try {
      PaletteSetColor();
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Source(), "PaletteSetColor");
      EXPECT_EQ(test::ReadFile(palette), input) << "a refused palette is left as it was";
      return "error: " + e.Description();
    }
    return test::ReadFile(palette);
  }

  sfs::path palette;
};

TEST_F(SPRSessionTest, PaletteColourLinesTakeTheComponentColoursAndTheTextEndsAtTheLastEnd) {
  const std::string file = GetClashPaletteFile();
  EXPECT_EQ(file, fs::ToWindowsPath(programDir) + "\\Palettes\\clash.pal");
  const std::string incorrect = "error: Incorrect pallette file: '%0%'|||" + file;
  struct Case {
    std::string input, expected;
  } cases[] = {
      // A blank and a tab before the word; default colours red and green.
      {"palette\r\n color 9 9 9\r\n\tcolor 8 8 8\r\nend\r\n", "palette\r\n color 1 0 0\r\n color 0 1 0\r\nend\r\n"},
      // The word first, or two blanks before it: no colour lines.
      {"color 1 1 1\r\n  color 2 2 2\r\n xcolor\r\n color\r\nend", incorrect},
      {"color 1 1 1\r\n  color 2 2 2\r\n.color\r\n color\r\nend",
       "color 1 1 1\r\n  color 2 2 2\r\n color 1 0 0\r\n color 0 1 0\r\nend\r\n"},
      // Three colour lines, one, none; an empty file.
      {" color\r\n color\r\n color\r\nend\r\n", incorrect},
      {" color\r\nend\r\n", incorrect},
      {"", incorrect},
      // Blank lines and text after the last "end" go; lone LFs are read, CR LF written.
      {" color\n color\nend\n\n\n", " color 1 0 0\r\n color 0 1 0\r\nend\r\n"},
      {" color\r\nend\r\n color\r\nthe end of it\r\n", " color 1 0 0\r\nend\r\n color 0 1 0\r\nthe end\r\n"},
      // The word is case-sensitive, and so is "end"; without one the text stays whole.
      {" Color\r\n color\r\n color\r\nEND", " Color\r\n color 1 0 0\r\n color 0 1 0\r\nEND\r\n"},
      {" color\r\n color\r\n", " color 1 0 0\r\n color 0 1 0\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rewritten(c.input), c.expected) << c.input;
}

TEST_F(SPRSessionTest, PaletteFractionsAreSinglePrecisionTextsInTheUsersNumberFormat) {
  Option("Options", "CompAColor", "128");       // dark red
  Option("Options", "CompBColor", "16744448");  // 0x FF 80 00: blue 255, green 128, red 0
  EXPECT_EQ(Rewritten(" color\r\n color\r\nend"), " color 0.501961 0 0\r\n color 0 0.501961 1\r\nend\r\n");
  ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, "Control Panel\\International", "sDecimal", ","));
  EXPECT_EQ(Rewritten(" color\r\n color\r\nend"), " color 0,501961 0 0\r\n color 0 0,501961 1\r\nend\r\n");
}

TEST_F(SPRSessionTest, PaletteMissingOrReadOnly) {
  const std::string file = GetClashPaletteFile();
  Error missing = test::Failure([] { PaletteSetColor(); });
  EXPECT_EQ(missing.Number(), 1);
  EXPECT_EQ(missing.Source(), "PaletteSetColor");
  EXPECT_EQ(missing.Description(), "File: '%0%' not exists|||" + file);
  // Read-only that can be cleared: cleared and written.
  test::WriteFile(palette, " color\r\n color\r\nend\r\n");
  std::error_code ec;
  fs::SetReadOnly(palette, true, ec);
  ASSERT_TRUE(fs::IsReadOnly(palette));
  PaletteSetColor();
  EXPECT_FALSE(fs::IsReadOnly(palette));
  EXPECT_EQ(test::ReadFile(palette), " color 1 0 0\r\n color 0 1 0\r\nend\r\n");
}

TEST_F(SPRSessionTest, ReviewCallsWithoutAnApiObjectAreRefused) {
  ASSERT_FALSE(gReviewApi);
  Error check = test::Failure([] { SPRCheckResult(0); });
  EXPECT_EQ(check.Number(), 1);
  EXPECT_EQ(check.Source(), "");
  EXPECT_EQ(check.Description(), "SmartPlant Review not found or not correct installed");
  Error redraw = test::Failure([] { SPRRedraw(); });
  EXPECT_EQ(redraw.Number(), 1);
  EXPECT_EQ(redraw.Description(), "SmartPlant Review is not available");
  gReviewPID = 1234;
  SPRClose(false);  // nothing to end; the state is reset all the same
  EXPECT_EQ(GetReviewPID(), -1);
}

TEST_F(SPRSessionTest, ViewerIsActiveOnlyWithTheToolbarLoadedAndTheViewerOfTheCurrentMode) {
  EXPECT_EQ(GetReviewPID(), 0);
  const std::string section = "Options" + GetCurrentProjectNo();
  ui::Form toolbar("frmClashToolBar");
  for (int32_t pid : {static_cast<int32_t>(::getpid()), 0, -1}) {
    gReviewPID = pid;
    EXPECT_FALSE(IsViewerActive()) << pid;  // no toolbar
  }
  toolbar.Load();
  gReviewPID = static_cast<int32_t>(::getpid());
  EXPECT_TRUE(IsViewerActive());
  gReviewPID = -1;
  EXPECT_FALSE(IsViewerActive());
  gReviewPID = 0;
  EXPECT_FALSE(IsViewerActive());

  // Switched to MicroStation: a window of class "MSTNTop" counts, the process id no longer.
  Option(section, "ShowClashesInSPR", "0");
  gReviewPID = static_cast<int32_t>(::getpid());
  EXPECT_FALSE(IsViewerActive());
  const process::WindowHandle mstn = process::NewWindowHandle();
  process::PublishWindow(mstn, "MicroStation V8", false, "MSTNTop");
  EXPECT_TRUE(IsViewerActive());
  toolbar.Unload();
  EXPECT_FALSE(IsViewerActive());
  toolbar.Load();
  Option(section, "ShowClashesInSPR", "1");
  gReviewPID = -1;
  EXPECT_FALSE(IsViewerActive());  // the MicroStation window no longer counts
  process::WithdrawWindow(mstn);
  toolbar.Unload();
}

TEST_F(SPRSessionTest, ComponentFlagsAreReadBack) {
  EXPECT_FALSE(IsCompAFound());
  EXPECT_FALSE(IsCompBFound());
  gCompAFound = true;
  EXPECT_TRUE(IsCompAFound());
  EXPECT_FALSE(IsCompBFound());
  gCompAFound = false;
}

}  // namespace
