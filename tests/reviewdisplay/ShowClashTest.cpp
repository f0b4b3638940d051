// SPRShowClash with the review viewer program on small sessions of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/runtime/Pump.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

// Builds the form in which the journal holds a statement list: "A" and "B" give "(A;B)", and an
// empty list gives "()".
std::string ListText(const std::vector<std::string>& statements) {
  std::string s = "(";
  for (size_t i = 0; i < statements.size(); ++i) s += (i ? ";" : "") + statements[i];
  return s + ")";
}

// Compares whole lines, so a text that is only part of a log line does not count.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

int Count(const std::vector<JournalLine>& calls) { return static_cast<int>(calls.size()); }

// These are the statements for the fixture's clash 1. equip.dgn also has an element with linkage 1
// 2 3 4, lying at the origin, so without the KEEP ONLY statement comp_a would hold three elements
// instead of two and the box would start at 0.
const std::vector<std::string> kCompA{"FIND Linkages 1 2 3 4", "KEEP ONLY File pipe.dgn", "END FIND"};
const std::vector<std::string> kCompB{"FIND Linkages 5 6 7 8", "KEEP ONLY File equip.dgn", "END FIND"};

TEST_F(DisplayTest, ShowsBothComponentsWithTheStatusLinesInOrder) {
  // The viewer has to run before Show, which then uses the one named by gReviewApi instead of
  // starting its own.
  viewer_.Start(session_);
  Option("View", "7");
  Option("ViewMode", "3");
  const size_t before = LogLines().size();
  Show(1);
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"Showing clash (clash_id 1) in SmartPlant Review ...", "Getting linkages ...",
                                      "Getting model files ...", "Creating display set 'other' ...", "Display set id 1",
                                      "Creating display set 'comp_a' ...", "Display set id 2",
                                      "Creating display set 'comp_b' ...", "Display set id 3",
                                      "Changing display sets settings ...", "Clash shown successfully"}));
  EXPECT_EQ(Created("comp_a"), std::vector<std::string>{ListText(kCompA)});
  EXPECT_EQ(Created("comp_b"), std::vector<std::string>{ListText(kCompB)});
  // The file list names the control file itself before its models. Each component's statements
  // follow a THROW AWAY, which takes its elements out of "other".
  std::vector<std::string> other{"ADD FILE clash.dri, pipe.dgn, equip.dgn", "THROW AWAY"};
  other.insert(other.end(), kCompA.begin(), kCompA.end());
  other.push_back("THROW AWAY");
  other.insert(other.end(), kCompB.begin(), kCompB.end());
  EXPECT_EQ(Created("other"), std::vector<std::string>{ListText(other)});
  EXPECT_TRUE(gCompAFound);
  EXPECT_TRUE(gCompBFound);
  EXPECT_EQ(gCompAQuery, "FIND Linkages 1 2 3 4\r\nKEEP ONLY File pipe.dgn");
  EXPECT_EQ(gCompBQuery, "FIND Linkages 5 6 7 8\r\nKEEP ONLY File equip.dgn");
  // comp_a: two elements of pipe.dgn (1.0 .. 2.5, 0.5 .. 2.0, 1.0 .. 2.0); comp_b: one (1.8 .. 3.0).
  EXPECT_DOUBLE_EQ(gSPRClashBox.minX, 1.0);
  // From the second element of pipe.dgn, whose lower Y of 5000 units is 0.5 m; the first one
  // starts at 1.0.
  EXPECT_DOUBLE_EQ(gSPRClashBox.minY, 0.5);
  EXPECT_DOUBLE_EQ(gSPRClashBox.minZ, 1.0);
  EXPECT_DOUBLE_EQ(gSPRClashBox.maxX, 3.0);
  EXPECT_DOUBLE_EQ(gSPRClashBox.maxY, 3.0);
  EXPECT_DOUBLE_EQ(gSPRClashBox.maxZ, 3.0);
  // The sides are 3.0 - 1.0 = 2.0, 3.0 - 0.5 = 2.5 and 3.0 - 1.0 = 2.0, which gives the squares 4,
  // 6.25 and 4.
  EXPECT_DOUBLE_EQ(gClashBoxDiagonal, std::sqrt(4.0 + 6.25 + 4.0));
  EXPECT_EQ(gScaleFactor, 2);
  // The sets' settings, then the stored mode (3: every set solid, "other" without its palette).
  auto a = ViewerOfTest::Settings("comp_a", 2), o = ViewerOfTest::Settings("other", 1);
  EXPECT_EQ(a.paletteFile, ClashPalette());
  EXPECT_EQ(a.paletteOn, 1);
  EXPECT_EQ(a.wireframe, 0);
  EXPECT_EQ(o.paletteFile, OtherPalette());
  EXPECT_EQ(o.paletteOn, 0);
  // The stored view 7 around the box centre, the zoom, and mode 3's element operations (2 + 1).
  EXPECT_EQ(Count(viewer_.Calls("ViewDblWrite")), 1);
  EXPECT_EQ(Count(viewer_.Calls("Fit")), 1);
  EXPECT_EQ(Count(viewer_.Calls("ElementOperation")), 3);
}

// The fixture has a linkages row for clash 1 only, so clash 2 has nothing to search for. The error
// comes at the end, after the sets have been brought up to date and the view set.
TEST_F(DisplayTest, NoLinkageRowRebuildsOtherDeletesTheComponentsAndFindsNothing) {
  viewer_.Start(session_);
  // Stand for the component sets of an earlier display, which must not stay in view for a clash
  // without elements.
  ASSERT_EQ(ViewerOfTest::CreateSet("comp_a", 5, {"FIND Linkages 1 2 3 4"}), 0);
  ASSERT_EQ(ViewerOfTest::CreateSet("comp_b", 6, {"FIND Linkages 5 6 7 8"}), 0);
  // A box from an earlier display, with values that show whether it is overwritten.
  gSPRClashBox = ClashBox{0, 0, 0, 3, 4, 0};
  const size_t before = LogLines().size();
  const Error e = Failure([&] { Show(2); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "SPRShowClash");
  // The description is a template, followed by the value for %0% after "|||".
  EXPECT_EQ(e.Description(), "No elements found for clash_id %0%|||2");
  const auto lines = LinesSince(before);
  // Without linkages the models are not looked up at all.
  EXPECT_FALSE(Has(lines, "Getting model files ..."));
  EXPECT_TRUE(Has(lines, "Deleting display set 'comp_a' ..."));
  EXPECT_TRUE(Has(lines, "Deleting display set 'comp_b' ..."));
  EXPECT_FALSE(Has(lines, "Clash shown successfully"));
  // With no component to take out, "other" is simply every file of the session.
  EXPECT_EQ(Created("other"), std::vector<std::string>{"(ADD FILE clash.dri, pipe.dgn, equip.dgn)"});
  EXPECT_TRUE(Created("comp_a").empty());
  EXPECT_TRUE(Created("comp_b").empty());
  EXPECT_FALSE(gCompAFound || gCompBFound);
  EXPECT_EQ(gSPRClashBox.maxY, 4);                     // kept from before
  EXPECT_EQ(Count(viewer_.Calls("ViewDblWrite")), 1);  // the view was still set
}

// Clash 1 has linkages, but neither model number has a row. The display stops before it asks the
// viewer about sets or queries, so whatever the session showed before stays as it was.
TEST_F(DisplayTest, NeitherModelFoundTouchesNoDisplaySet) {
  viewer_.Start(session_);
  const Error e = Failure([&] { Show(1, "XXX01", "YYY01"); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "No model files for clash_id 1 found");
  for (const char* m : {"FindDisplaySet", "DeleteDisplaySet", "CreateDisplaySet", "Query"})
    EXPECT_EQ(Count(viewer_.Calls(m)), 0) << m;
}

// One missing model does not stop the display: the old comp_a is removed, comp_b is built, and
// "other" leaves out comp_b alone.
TEST_F(DisplayTest, OnlyModelBFoundDropsComponentA) {
  viewer_.Start(session_);
  ASSERT_EQ(ViewerOfTest::CreateSet("comp_a", 7, {"FIND Linkages 1 2 3 4"}), 0);
  Show(1, "NOPE", "EQP01");
  EXPECT_TRUE(Created("comp_a").empty());
  // Only comp_a was there to delete, as the viewer was just started and had no comp_b or "other".
  EXPECT_EQ(Count(viewer_.Calls("DeleteDisplaySet")), 1);
  std::vector<std::string> other{"ADD FILE clash.dri, pipe.dgn, equip.dgn", "THROW AWAY"};
  other.insert(other.end(), kCompB.begin(), kCompB.end());
  EXPECT_EQ(Created("other"), std::vector<std::string>{ListText(other)});
  EXPECT_FALSE(gCompAFound);
  EXPECT_TRUE(gCompBFound);
  EXPECT_TRUE(gCompAQuery.empty());
  // The box now comes from the single element of equip.dgn, 18000 to 30000 units, so 1.8 to 3.0 m.
  EXPECT_DOUBLE_EQ(gSPRClashBox.minX, 1.8);
  EXPECT_DOUBLE_EQ(gSPRClashBox.maxX, 3.0);
}

// PIP01 has only such a row and counts as not found. EQP01 has one besides its usual row, and the
// pipe.dgn it names must not take the place of equip.dgn.
TEST_F(DisplayTest, ModelRowsOfDisciplineThreeWithModelTypeOneAreNeverUsed) {
  Sql("UPDATE pdtable_113 SET discipline_indx_no = 3, model_type = 1 WHERE model_no = 'PIP01'");
  Sql("INSERT INTO pdtable_113 (discipline_indx_no, model_no, model_type, model_file_spec) VALUES "
      "(3, 'EQP01', 1, 'pipe.dgn')");  // before the real row would be no help: it is skipped
  viewer_.Start(session_);
  Show(1);
  EXPECT_FALSE(gCompAFound);
  EXPECT_TRUE(gCompBFound);
  EXPECT_EQ(Created("comp_b"), std::vector<std::string>{ListText(kCompB)});
}

// When a linkage starts with -32768, the search adds the same remaining numbers behind eleven
// other first numbers. equip.dgn has one element with -32768 7 7 7 and one with -29696 7 7 7, so
// the set finds both, where the linkage alone would find one.
TEST_F(DisplayTest, ALinkageOfTable21IsAlsoSoughtWithElevenStandIns) {
  Sql("UPDATE linkages SET linkage_b = '-32768 7 7 7'");
  viewer_.Start(session_);
  Show(1);
  std::vector<std::string> lines{"FIND Linkages -32768 7 7 7"};
  for (const char* v :
       {"0", "-29696", "-29952", "-30464", "-30720", "-30976", "-31488", "-31744", "-32000", "-32256", "-32512"})
    lines.push_back(std::string("ADD Linkages ") + v + " 7 7 7");
  lines.push_back("KEEP ONLY File equip.dgn");
  std::string query;
  // Joined before END FIND is added, because the kept query does not contain it while the created
  // set does.
  for (size_t i = 0; i < lines.size(); ++i) query += (i ? "\r\n" : "") + lines[i];
  EXPECT_EQ(gCompBQuery, query);
  lines.push_back("END FIND");
  EXPECT_EQ(Created("comp_b"), std::vector<std::string>{ListText(lines)});
  const auto counts = viewer_.Calls("ElementCount");
  const auto b = std::find_if(counts.begin(), counts.end(), [](const JournalLine& l) { return l[0] == "comp_b"; });
  ASSERT_NE(b, counts.end());
  EXPECT_EQ((*b)[3], "0");  // journaled as it came in; the set holds the two elements:
  int32_t count = 0, status = 0;
  automation::ApiOf(gReviewApi).ElementCount("comp_b", 3, 0, count, status);
  EXPECT_EQ(count, 2);
}

// Two models fit in one ADD FILE statement. Twelve give a list of 474 characters, which is divided
// between a FIND FILE and a closing ADD FILE.
TEST_F(DisplayTest, FileListsLongerThan255CharactersAreSplit) {
  struct Case {
    int files;
    std::vector<std::string> starts;  // the FILE statements of "other", by their first words
  } cases[] = {{2, {"ADD FILE"}}, {12, {"FIND FILE", "ADD FILE"}}};
  for (const Case& c : cases) {
    std::vector<std::string> names{"pipe.dgn", "equip.dgn"};
    for (int i = 2; i < c.files; ++i) {
      names.push_back("a_rather_long_model_file_name_number_" + std::to_string(i) + ".dgn");
      // The added models have no elements; they only make the list longer, and their names must be
      // ones the session can open.
      Model(names.back(), "X", {});
    }
    session_ = Session(names, "files" + std::to_string(c.files) + ".dri");
    viewer_.Start(session_);
    Show(1);
    // The first set created in a fresh viewer is "other", the one that carries the file list. Its
    // statements are the fourth argument, index 3.
    auto created = viewer_.Calls("CreateDisplaySet");
    ASSERT_FALSE(created.empty());
    const std::string& list = created.front()[3];
    std::vector<std::string> starts;
    std::string all;
    // Walks the statements between the brackets. Position 1 skips the opening one, and the last
    // statement ends before the closing one at size - 1.
    for (size_t p = 1; p < list.size();) {
      size_t end = list.find(';', p);
      if (end == std::string::npos) end = list.size() - 1;
      const std::string s = list.substr(p, end - p);
      // The search is case-sensitive, so the "KEEP ONLY File" statements of the components are
      // passed over.
      if (s.find(" FILE ") != std::string::npos) {
        // Adding 5 keeps the words up to and including FILE, as in "ADD FILE"; adding 6 on the
        // next line starts at the first file name.
        starts.push_back(s.substr(0, s.find(" FILE ") + 5));
        const std::string files = s.substr(s.find(" FILE ") + 6);
        // A list is closed only once it has passed 255 characters, so the first of the two is
        // longer than that, not shorter.
        if (starts.size() == 1) EXPECT_GT(files.size(), c.files > 2 ? 255u : 0u);
        all += (all.empty() ? "" : ", ") + files;
      }
      p = end + 1;
    }
    EXPECT_EQ(starts, c.starts) << c.files;
    // The parts joined again must give the session's order, with the control file first, and the
    // check after this one makes sure the last name was not lost in the split.
    EXPECT_EQ(all.substr(0, all.find(", equip.dgn")), "files" + std::to_string(c.files) + ".dri, pipe.dgn");
    EXPECT_NE(all.find(names.back()), std::string::npos);
    // The next case starts another viewer in the same object, which would overwrite the process id
    // of this one and leave it running.
    viewer_.End();
    ResetViewerState();
  }
}

// Ids 1 and 3 are taken beforehand, so the three sets have to settle on 2, 4 and 5.
TEST_F(DisplayTest, ATakenSetIdGivesTheNextFreeOne) {
  viewer_.Start(session_);
  ASSERT_EQ(ViewerOfTest::CreateSet("mine", 1, {"FIND Linkages 9 9 9 9"}), 0);
  ASSERT_EQ(ViewerOfTest::CreateSet("mine too", 3, {}), 0);
  const size_t before = LogLines().size();
  Show(1);
  const auto lines = LinesSince(before);
  EXPECT_TRUE(Has(lines, "Display set id 2"));  // other
  EXPECT_TRUE(Has(lines, "Display set id 4"));  // comp_a
  EXPECT_TRUE(Has(lines, "Display set id 5"));  // comp_b
  int taken = 0;
  for (const JournalLine& c : viewer_.Calls("CreateDisplaySet")) taken += c.back() == "15";
  // "other" is refused at 1; comp_a at 1, 2 and 3; comp_b at 1, 2, 3 and 4. Each refusal has
  // status 15, eight in all.
  EXPECT_EQ(taken, 1 + 3 + 4);  // each set tries every id from 1
}

TEST_F(DisplayTest, ARunningViewerIsUsedWithoutSessionChecksButPalettesAreChecked) {
  viewer_.Start(session_);
  session_ = "C:\\no such folder\\another.dri";  // the configured session changed meanwhile
  Show(1);
  EXPECT_TRUE(gCompAFound && gCompBFound);
  // A second attach would mean that the display had opened a session although a viewer was already
  // running.
  EXPECT_EQ(Count(viewer_.Calls("SessionAttach")), 1);  // only the test's own

  // The viewer still runs here, so the palette checks do not depend on having to start one. The
  // clash palette serves both component sets and its message names both; the other palette's
  // message names one.
  struct Case {
    bool clash;
    std::string description;
  } cases[] = {
      {true,
       "Palette file '%0%' for display sets '%1%' and '%2%' not existing|||C:\\none\\clash.pal|||comp_a|||comp_b"},
      {false, "Palette file '%0%' for display set '%1%' not existing|||C:\\none\\other.pal|||other"},
  };
  for (const Case& c : cases) {
    const Error e = Failure([&] {
      SPRShowClash(1, "PIP01", "EQP01", 2, session_, c.clash ? "C:\\none\\clash.pal" : ClashPalette(),
                   c.clash ? OtherPalette() : "C:\\none\\other.pal");
    });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), c.description);
  }
}

// No viewer is started, so the session argument is checked first. An undefined file and a missing
// one have different messages, and only the second carries the path.
TEST_F(DisplayTest, SessionChecksWithoutAViewer) {
  automation::RegisterReviewClasses();
  struct Case {
    std::string session;
    std::string description;
  } cases[] = {
      {"", "Design Review configuration file not defined"},
      {"C:\\none\\x.dri", "Design Review configuration file : '%0%' not existing|||C:\\none\\x.dri"},
  };
  for (const Case& c : cases) {
    const Error e = Failure([&] { SPRShowClash(1, "PIP01", "EQP01", 2, c.session, ClashPalette(), OtherPalette()); });
    EXPECT_EQ(e.Number(), 1) << c.session;
    EXPECT_EQ(e.Description(), c.description);
    EXPECT_EQ(e.Source(), "SPRShowClash");
  }
}

TEST_F(DisplayTest, ALauncherThatBringsNoViewerFailsWithTen) {
  // "bin\revlaunch.exe" of the program folder starts and ends without a viewer.
  sfs::create_directories(root_ / "prog" / "Bin");
  // A program that is not the launcher, under the launcher's name: it can be started, but no
  // viewer appears for the display to connect to.
  sfs::copy_file(BinDir() / "printtail", root_ / "prog" / "Bin" / "RevLaunch");
  automation::RegisterReviewClasses();
  sitetool::InstallReview(SiteDir(), BinDir());  // a viewer of another program may be running
  // Short waits let the display give up quickly. They are globals that the fixture does not reset,
  // so they are put back right after the call; otherwise later tests would run with them.
  gSPRStartWaitMs = 20;
  gSPRRetryWaitMs = 10;
  const Error e = Failure([&] { Show(1); });
  gSPRStartWaitMs = kSPRStartWaitMs;
  gSPRRetryWaitMs = kSPRRetryWaitMs;
  EXPECT_EQ(e.Number(), 10);
  EXPECT_EQ(e.Description(), "Starting SmartPlant Review failed");
  EXPECT_EQ(e.Source(), "SPRShowClash");
}

// Each knob makes one numbered call of a viewer member answer with the given status. The error
// takes its number and text from that status, and its source names the chain of routines down to
// the one that made the call.
TEST_F(DisplayTest, AStatusOfOneViewerCallFailsTheDisplayAndKeepsWhatWasBuilt) {
  struct Case {
    std::string knob;
    int32_t number;
    std::string source;
    int createdBefore;  // sets made before the failure
  } cases[] = {
      {"status.DisplaySetRange.1=10", 10, "SPRShowClash", 3},
      {"status.ElementCount.2=4", 4, "SPRShowClash", 2},
      {"status.ViewDblRead.1=24", 24, "SPRShowClash: SPRSetView", 3},
      {"status.DisplaySetSettingsRead.4=22", 22, "SPRShowClash: SPRSetView: SPRSetViewMode", 3},
      {"status.Fit.1=25", 25, "SPRShowClash: SPRSetView: SPRZoom", 3},
  };
  for (const Case& c : cases) {
    viewer_.Start(session_, c.knob);
    // Values other than zero, so that a box cleared by the display can be told from one it left
    // alone.
    gSPRClashBox = ClashBox{9, 9, 9, 9, 9, 9};
    gMSTNClashBox = ClashBox{1, 1, 1, 2, 2, 2};
    const Error e = Failure([&] { Show(1); });
    EXPECT_EQ(e.Number(), c.number) << c.knob;
    EXPECT_EQ(e.Description(), automation::DrStatusText(c.number)) << c.knob;
    EXPECT_EQ(e.Source(), c.source) << c.knob;
    // A failed display leaves no found flags, queries, diagonal or scale behind, so later steps
    // cannot take it for a shown clash.
    EXPECT_FALSE(gCompAFound || gCompBFound) << c.knob;
    EXPECT_TRUE(gCompAQuery.empty() && gCompBQuery.empty());
    EXPECT_EQ(gMSTNClashBox.maxX, 0);
    EXPECT_EQ(gClashBoxDiagonal, 0);
    EXPECT_EQ(gScaleFactor, 0);
    if (c.number == 10) EXPECT_EQ(gSPRClashBox.minX, 9);  // failed before the box was taken
    int made = 0;
    // Counts only the sets really made, not attempts refused because an id was taken.
    for (const JournalLine& l : viewer_.Calls("CreateDisplaySet")) made += l.back() == "0";
    EXPECT_EQ(made, c.createdBefore) << c.knob;
    int32_t id = 0, status = 0;
    automation::ApiOf(gReviewApi).FindDisplaySet("other", id, status);
    EXPECT_EQ(status, 0) << c.knob;  // stays in the session
    viewer_.End();
    ResetViewerState();
  }
}

// A count the viewer answers with no number stops the display with what was asked of which viewer.
TEST_F(DisplayTest, ShowClashNamesACountAnsweredWithNoNumber) {
  // Each knob replaces the answer of one viewer member with "x". For ElementCount the message
  // names 'other' because that set is the first to be counted.
  const std::pair<std::string, std::string> cases[] = {
      {"answer.Query=x", "the number of elements its query found"},
      {"answer.FileCount=x", "the number of session files"},
      {"answer.ElementCount=x", "the number of elements of display set 'other'"},
  };
  for (const auto& [knob, what] : cases) {
    viewer_.Start(session_, knob);
    const Error e = Failure([&] { Show(1); });
    EXPECT_EQ(e.Number(), 13) << knob;
    EXPECT_EQ(e.Description(), "SmartPlant Review answered " + what + " with 'x', which is not a number") << knob;
    // The source ends with the program id of the viewer's interface, which tells a bad answer from
    // an error of the display itself.
    EXPECT_EQ(e.Source(), std::string("SPRShowClash: ") + automation::kDrApiProgId) << knob;
    viewer_.End();
    ResetViewerState();
  }
}

// The session closed while the display lets messages run (the toolbar closed meanwhile): the display
// stops saying the viewer is not there, not with a bare conversion error.
TEST_F(DisplayTest, ShowClashStopsWhenTheSessionIsClosedWhileItRuns) {
  viewer_.Start(session_);
  // The handler runs when the display lets messages through and closes the session in the middle
  // of its work.
  SetPumpHandler([] { SPRClose(true); }, [] { return true; });
  const Error e = Failure([&] { Show(1); });
  // The handler is global; left in place it would close the viewer of a later test.
  SetPumpHandler({}, {});
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "SmartPlant Review is not available");
  EXPECT_EQ(e.Source(), "SPRShowClash");
}

// A model row without a file name is an error, unlike a missing row, which only drops its
// component. It is raised before any set is created.
TEST_F(DisplayTest, ANullModelFileIsAnInvalidUseOfNull) {
  Sql("UPDATE pdtable_113 SET model_file_spec = NULL WHERE model_no = 'EQP01'");
  viewer_.Start(session_);
  const Error e = Failure([&] { Show(1); });
  EXPECT_EQ(e.Number(), 94);
  EXPECT_EQ(e.Description(), "Invalid use of Null");
  EXPECT_EQ(e.Source(), "SPRShowClash");
  EXPECT_EQ(Count(viewer_.Calls("CreateDisplaySet")), 0);
}

TEST_F(DisplayTest, AQuoteInAModelNumberIsOnlyAValue) {
  // The doubled quote is one quote in SQL, so the stored number is PIP'01.
  Sql("UPDATE pdtable_113 SET model_no = 'PIP''01' WHERE model_no = 'PIP01'");
  viewer_.Start(session_);
  // Found in spite of the lower case, so the model number is compared without regard to case.
  Show(1, "pip'01", "EQP01");
  EXPECT_TRUE(gCompAFound && gCompBFound);
  // Pasted into the SQL text, these would make a condition that is true for every row and find
  // some model. Finding none shows that they are compared as plain values.
  const Error e = Failure([&] { Show(1, "x' OR ''='", "y' OR ''='"); });
  EXPECT_EQ(e.Description(), "No model files for clash_id 1 found");
}

}  // namespace
}  // namespace qm::test
