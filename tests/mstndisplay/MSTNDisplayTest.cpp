// MSTNShowClash and the box drawings with the MicroStation stand-in.
#include <sys/stat.h>

#include <algorithm>

#include "tests/mstndisplay/MSTNFixture.h"

namespace qm::test {
namespace {

using MicroStationDisplay = MSTNTest;

// The comparison counts as 1 or 0 when added.
int Count(const dgn::DesignFile& f, dgn::Shape::Kind kind) {
  int n = 0;
  for (const auto& s : f.shapes) n += s.kind == kind;
  return n;
}

TEST_F(MicroStationDisplay, ShowSendsThePrescribedKeyinsAndDrawsSevenCopies) {
  // The user's decimal comma changes no key-in.
  SetRegValue(HKEY_CURRENT_USER, kInternationalKey, "sDecimal", std::string_view(","));
  // Only pipe.dgn gets an interference file, so equip.dgn must come through with a single
  // reference.
  WriteFile(models_ / "pipe.til", "QMDGN 1\r\n");
  Row("EQP01", "gone.dgn", "SRV", "E:\\gone");  // no share holds E:
  Row("EQP01", "nofile.dgn", "SRV", "NULL");
  // This row now has neither a file name nor a folder. A Null folder would fail the show with
  // error 94, so the row has to be dropped before its folder is read.
  Sql("UPDATE pdtable_113 SET model_file_spec = NULL WHERE model_file_spec = 'nofile.dgn'");
  // The sides are 1, 1.5 and 1.875 long, all different, so mixed-up axes would show in the
  // key-ins.
  Box(7, "1.5, 2.25, -3, 2.5, 3.75, -1.125");
  gClashPoint = {2, 3, -2.5};
  const size_t before = LogLines().size();
  Show(7, 2);

  const ClashBox box{1.5, 2.25, -3, 2.5, 3.75, -1.125};
  // References come in table order, with the interference file right after its model. The
  // unreachable gone.dgn adds no key-in and does not stop the show, because other models were
  // attached.
  EXPECT_EQ(Keyins(),
            ShowKeyins(Design(), {Ref("pipe.dgn"), "NULL;rf=" + Folder() + "pipe.til,pipe.til;RESET", Ref("equip.dgn")},
                       box, 2, gClashPoint));
  EXPECT_TRUE(FailedKeyins().empty());
  // A model and its interference file share one success line, logged after both are attached.
  const auto lines = LinesSince(before);
  const std::vector<std::string> expected{
      "Showing clash (clash_id 7) in MicroStation (scale factor 2) ...",
      "Getting clash coordinates ...",
      "Getting model files ...",
      "Checking DGN seed file ...",
      "Opening MicroStation " + GetMSTNPath() + " ...",
      "Attaching model file: 'pipe.dgn' (network_address: 'SRV'; path_name: 'models') ...",
      "Attaching model interference file: 'pipe.til' (network_address: 'SRV'; path_name: 'models') ...",
      "Model file attached successfully",
      "Attaching model file: 'equip.dgn' (network_address: 'SRV'; path_name: 'models') ...",
      "Model file attached successfully",
      "Attaching model file: 'gone.dgn' (network_address: 'SRV'; path_name: 'E:\\gone') ...",
      "Attaching model file failed: Directory 'E:\\gone\\' on server 'SRV' not existing or not accessible",
      "Clash shown successfully"};
  EXPECT_EQ(lines, expected);
  // The square root of 1 + 2.25 + 3.515625 is about 2.601.
  EXPECT_DOUBLE_EQ(gClashBoxDiagonal, std::sqrt(1 + 1.5 * 1.5 + 1.875 * 1.875));
  EXPECT_EQ(gScaleFactor, 2);

  // Seven copies of six lines and two points; the last drawn in colour 3 on level 1.
  dgn::DesignFile d = dgn::Read(DesignHost());
  EXPECT_EQ(Count(d, dgn::Shape::Kind::Line), 42);
  EXPECT_EQ(Count(d, dgn::Shape::Kind::Point), 14);
  ASSERT_EQ(d.references.size(), 3u);
  EXPECT_EQ(d.references[2].name, "equip.dgn");
  EXPECT_EQ(d.shapes.back().colour, 3);
  EXPECT_EQ(d.shapes.back().level, 1);
  // Shapes 0 to 7 are the first copy, so index 8 is the first line of the second one.
  EXPECT_EQ(d.shapes[8].colour, 4);  // the first highlight
  EXPECT_DOUBLE_EQ(d.shapes[0].points[1][2], -3);
  // The margin is the scale times a third of the diagonal, 2 * 2.601 / 3 or about 1.734. Shape 6,
  // the first point after six lines, therefore has x at about -0.234.
  const double k = 2 * gClashBoxDiagonal / 3;
  EXPECT_NEAR(d.shapes[6].points[0][0], 1.5 - k, 1e-12);  // 15 digits in the key-in

  // A second show keeps the temporary design (the seed is not copied again), makes it writable,
  // and starts from a cleared design.
  WriteFile(seed_, "QMDGN 1\r\nmarker=seed changed\r\n");
  // A read-only design would refuse the clearing and the new drawing unless the show lifts the
  // attribute first.
  ASSERT_EQ(::chmod(DesignHost().c_str(), 0444), 0);
  Show(7, 0);
  d = dgn::Read(DesignHost());
  // The marker exists only in the changed seed, so finding it here would mean that the seed had
  // been copied over the design again.
  EXPECT_EQ(d.Get("marker"), "");
  EXPECT_EQ(d.Get("subpermast"), "1000");
  // Without the clearing there would be 84 lines, 42 from each show.
  EXPECT_EQ(Count(d, dgn::Shape::Kind::Line), 42);
  EXPECT_EQ(d.references.size(), 3u);
  // Scale 0: the margin points lie on the corners.
  EXPECT_DOUBLE_EQ(d.shapes[6].points[0][0], 1.5);
}

// A failed show must leave the display and the globals as if nothing had been shown, so that later
// zoom and highlight calls have no old box to draw.
TEST_F(MicroStationDisplay, AFailedShowClearsTheDisplayAndLeavesNothingToDraw) {
  Box(1, "0, 0, 0, 1, 1, 1");
  Show(1);
  const size_t sent = Keyins().size();
  // Clash 2 has no row in the intersection table.
  Error e = Failure([&] { Show(2); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "Clash coordinates not found");
  EXPECT_EQ(e.Source(), "MSTNShowClash");
  auto k = Keyins();
  // No newfile is among them: the coordinates are looked up before a design is opened, so only the
  // clean-up of the first show's drawing is sent.
  EXPECT_EQ(std::vector<std::string>(k.begin() + static_cast<long>(sent), k.end()),
            (std::vector<std::string>{kClear, "MBE1 CLOSEMODAL OK", "UPDATE ALL"}));
  EXPECT_EQ(gClashBoxDiagonal, 0);
  EXPECT_EQ(gScaleFactor, 0);
  // A diagonal of 0 means that no clash is shown. Both calls then return without a key-in and
  // without an error.
  MSTNZoom();
  MSTNHighLightClash();
  EXPECT_EQ(Keyins().size(), k.size());
  dgn::DesignFile d = dgn::Read(DesignHost());
  EXPECT_TRUE(d.shapes.empty());
  EXPECT_TRUE(d.references.empty());

  // A box without extent draws nothing and the show still succeeds.
  Box(3, "5, 5, 5, 5, 5, 5");
  const size_t before = LogLines().size();
  Show(3);
  k = Keyins();
  // The list ends with the references, so nothing was painted after them.
  EXPECT_EQ(std::vector<std::string>(k.end() - 5, k.end()),
            (std::vector<std::string>{"newfile " + Design(), kClear, "MBE1 CLOSEMODAL OK", Ref("pipe.dgn"),
                                      Ref("equip.dgn")}));
  EXPECT_EQ(LogLines().back(), "Clash shown successfully");
  EXPECT_GT(LogLines().size(), before);

  // Zoom redraws the box alone with the colour kept.
  Box(4, "0, 0, 0, 3, 4, 0");
  // Sides of 3, 4 and 0 give a diagonal of exactly 5, the value expected below.
  Show(4);
  // Zoom takes its scale from this global. With 4 the margin points lie 4 * 5 / 3, about 6.67,
  // outside the corners.
  gScaleFactor = 4;
  const size_t z = Keyins().size();
  MSTNZoom();
  k = Keyins();
  // Colour -1 leaves out the colour key-in, and the erase flag removes the seven copies of the
  // show before the one new box is drawn.
  EXPECT_EQ(std::vector<std::string>(k.begin() + static_cast<long>(z), k.end()),
            PaintKeyins(gMSTNClashBox, 5, 4, gClashPoint, -1, true));
  EXPECT_EQ(Count(dgn::Read(DesignHost()), dgn::Shape::Kind::Line), 6);
}

// The cases run in order on one database, and each coordinate case first restores the column that
// the one before it set to Null. Moving or removing one of them changes what the next case meets.
TEST_F(MicroStationDisplay, FailuresRaiseBeforeMicroStationIsTouchedWhereTheyComeFirst) {
  Box(1, "0, 0, 0, 1, 1, 1");
  Sql("INSERT INTO intersection VALUES (2, 0, 0, 0, 1, 1, 1)");
  // The only row of this model names a folder that no share holds, so the model is found but can
  // never be attached.
  Row("ONLY", "x.dgn", "SRV", "E:\\gone");
  struct Case {
    std::string name;
    // An empty function means that nothing has to be prepared; it tests as false in the loop.
    std::function<void()> setup;
    int32_t id;
    // The word "seed" stands for the fixture's seed file. Other values, the empty one included,
    // are passed on unchanged.
    std::string a, b, seed, description;
  } cases[] = {
      {"empty seed", {}, 1, "PIP01", "EQP01", "", "DGN seed file not defined"},
      {"missing seed", {}, 1, "PIP01", "EQP01", "C:\\no\\seed.dgn", "DGN seed file : 'C:\\no\\seed.dgn' not existing"},
      {"blank model", {}, 1, "   ", "EQP01", "seed", "Model name not defined"},
      {"no row", {}, 9, "PIP01", "EQP01", "seed", "Clash coordinates not found"},
      {"min_x", [this] { Sql("UPDATE intersection SET min_x = NULL WHERE unique_clash_id = 2"); }, 2, "PIP01", "EQP01",
       "seed", "Clash coordinate: min_x not defined"},
      {"max_x", [this] { Sql("UPDATE intersection SET min_x = 0, max_x = NULL WHERE unique_clash_id = 2"); }, 2,
       "PIP01", "EQP01", "seed", "Clash coordinate: max_x not defined"},
      {"min_y", [this] { Sql("UPDATE intersection SET max_x = 1, min_y = NULL WHERE unique_clash_id = 2"); }, 2,
       "PIP01", "EQP01", "seed", "Clash coordinate: min_y not defined"},
      {"max_y", [this] { Sql("UPDATE intersection SET min_y = 0, max_y = NULL WHERE unique_clash_id = 2"); }, 2,
       "PIP01", "EQP01", "seed", "Clash coordinate: max_y not defined"},
      {"min_z", [this] { Sql("UPDATE intersection SET max_y = 1, min_z = NULL WHERE unique_clash_id = 2"); }, 2,
       "PIP01", "EQP01", "seed", "Clash coordinate: min_z not defined"},
      {"max_z", [this] { Sql("UPDATE intersection SET min_z = 0, max_z = NULL WHERE unique_clash_id = 2"); }, 2,
       "PIP01", "EQP01", "seed", "Clash coordinate: max_z not defined"},
      {"no model row", {}, 1, "X1", "X2", "seed", "No model files for model_no: 'X1' or model_no: 'X2' found"},
      // Pattern characters and quotes match only themselves.
      {"pattern", {}, 1, "PIP*", "?QP01", "seed", "No model files for model_no: 'PIP*' or model_no: '?QP01' found"},
      {"quote", {}, 1, "P'IP", "#", "seed", "No model files for model_no: 'P'IP' or model_no: '#' found"},
      {"unreachable",
       {},
       1,
       "ONLY",
       "only",
       "seed",
       "No model files for model_no: '%0%' or model_no: '%1%' found|||ONLY|||only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup) c.setup();
    // Non-zero values are set before each case, so the zeros checked below prove that the failing
    // show itself cleared them.
    gMSTNClashBox = {1, 1, 1, 2, 2, 2};
    gClashBoxDiagonal = 1;
    gScaleFactor = 5;
    Error e = Failure([&] { MSTNShowClash(c.id, c.a, c.b, 2, c.seed == "seed" ? Seed() : c.seed); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), c.description);
    EXPECT_EQ(e.Source(), "MSTNShowClash");
    EXPECT_EQ(gClashBoxDiagonal, 0);
    EXPECT_EQ(gScaleFactor, 0);
    EXPECT_EQ(gMSTNClashBox.maxX, 0);
    // Whether a folder can be reached is found out only while attaching, when MicroStation is
    // already running. This case must stay last, because its journal would break the check for the
    // cases after it.
    if (c.name != "unreachable") {
      EXPECT_TRUE(ustation::ReadJournals().empty());
    }
  }
  // The model numbers matched without regard to case.
  Show(1, 2, "pip01", "EQP01");
  // A Null folder of a selected row fails the show.
  Sql("UPDATE pdtable_113 SET path_name = NULL WHERE model_no = 'EQP01'");
  // 94 is the Visual Basic error number for an invalid use of Null.
  EXPECT_EQ(Failure([&] { Show(1); }).Number(), 94);
  // Without MicroStation.
  gMSTNApp.reset();
  for (auto* f : {&MSTNZoom, &MSTNHighLightClash}) {
    Error e = Failure(f);
    EXPECT_EQ(e.Description(), "MicroStation is not available");
    // The source lists the procedures from the outside in. The zoom fails inside the painting, the
    // highlight under its own name.
    EXPECT_TRUE(e.Source().rfind(f == &MSTNZoom ? "MSTNZoom: MSTNPaintCube" : "MSTNHighLightClash", 0) == 0)
        << e.Source();
  }
}

// The user may open another design in the same MicroStation. Drawing and clearing both start by
// deleting all elements, so they must first make sure that the clash design is the active one.
TEST_F(MicroStationDisplay, AnotherActiveDesignIsNeverTouched) {
  Box(1, "0, 0, 0, 1, 1, 1");
  Show(1);
  const sfs::path mine = root_ / "mine.dgn";
  WriteFile(mine, "QMDGN 1\r\nmaster=m\r\nE 1 3 0 0 0 1 1 1\r\n");
  // Sent past the display code, as if the user had switched designs by hand.
  gMSTNApp->Call("MbeSendCommand", {automation::Value("newfile " + Win(mine))});
  const std::string bytes = ReadFile(mine);
  const size_t sent = Keyins().size();
  Error e = Failure(&MSTNZoom);
  EXPECT_EQ(e.Number(), 1);
  // The description carries the message template followed by its arguments, first the active
  // design and then the clash design.
  EXPECT_EQ(e.Description(), "Active design file '%0%' is not the clash design file '%1%'; nothing changed|||" +
                                 Win(mine) + "|||" + Design());
  EXPECT_EQ(Failure(&MSTNHighLightClash).Number(), 1);
  // A failing show skips the clean-up quietly.
  EXPECT_EQ(Failure([&] { Show(5); }).Description(), "Clash coordinates not found");
  // Even the clean-up key-ins are held back, as they would have emptied the user's file.
  EXPECT_EQ(Keyins().size(), sent);
  EXPECT_EQ(ReadFile(mine), bytes);
}

TEST_F(MicroStationDisplay, AFailingKeyinFailsTheShowWithItsOwnNumber) {
  const sfs::path knobs = root_ / "ustation.knobs";
  // The refused key-in is the first one of each box drawing, so the design is open and the models
  // are attached when the show fails.
  WriteFile(knobs, "keyin_error=NULL;ACTIVE LEVEL\n");
  // The variable has to be set before the show, which starts the host process.
  ScopedEnv env(ustation::kBehaviourEnv, knobs.string());
  Box(1, "0, 0, 0, 1, 1, 1");
  Error e = Failure([&] { Show(1); });
  // This is 0x80020009, the automation code for an exception raised by the called object.
  EXPECT_EQ(e.Number(), -2147352567);
  EXPECT_EQ(e.Source().rfind("MSTNShowClash: MSTNPaintCube", 0), 0u) << e.Source();
  auto k = Keyins();
  // The clean-up still runs after the failure and ends the journal.
  EXPECT_EQ(std::vector<std::string>(k.end() - 3, k.end()),
            (std::vector<std::string>{kClear, "MBE1 CLOSEMODAL OK", "UPDATE ALL"}));
}

TEST_F(MicroStationDisplay, AnAttachMicroStationRefusesFailsTheShowWithItsReason) {
  Box(1, "0, 0, 0, 1, 1, 1");
  struct Case {
    std::string name, file, bytes, reason;
  } cases[] = {
      {"model no design", "pipe.dgn", "not a design\r\n", "no design file"},
      {"interference file no design", "pipe.til", "; tag index list\r\n", "no design file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This writes a good pipe.dgn again, so the second case fails on its interference file and not
    // on what the first case left.
    Model("pipe.dgn", "PIP01");
    WriteFile(models_ / c.file, c.bytes);
    const size_t before = LogLines().size();
    Error e = Failure([&] { Show(1); });
    EXPECT_EQ(e.Number(), -2147352567);
    EXPECT_EQ(e.Source().rfind("MSTNShowClash", 0), 0u) << e.Source();
    EXPECT_EQ(e.Description(), MessageTemplate("Reference file '%0%' cannot be attached: %1%",
                                               {Folder() + c.file, c.reason}));
    const auto lines = LinesSince(before);
    // In the second case the model itself was attached, yet no success is logged, because the line
    // waits for the interference file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Model file attached successfully"), 0);
    // The display is cleared as after any failure; the key-ins after the refused one were not run.
    const auto k = Keyins();
    EXPECT_EQ(std::vector<std::string>(k.end() - 4, k.end()),
              (std::vector<std::string>{"NULL;rf=" + Folder() + c.file + "," + c.file + ";RESET", kClear,
                                        "MBE1 CLOSEMODAL OK", "UPDATE ALL"}));
    // The clean-up also detaches the model that went through before its interference file was
    // refused.
    EXPECT_TRUE(dgn::Read(DesignHost()).references.empty());
    EXPECT_EQ(gClashBoxDiagonal, 0);
    // Removing a file that is not there is no error, so this also suits the first case.
    sfs::remove(models_ / "pipe.til");
  }
}

TEST_F(MicroStationDisplay, EachModelFileIsAttachedOnce) {
  // A structural model's second row names the same file; the same folder written otherwise too.
  Row("PIP01", "pipe.dgn", "SRV", "models");
  // Only letter case and a trailing backslash differ, so this names the same file as the row
  // before.
  Row("PIP01", "PIPE.DGN", "srv", "MODELS\\");
  Box(1, "0, 0, 0, 1, 1, 1");
  const size_t before = LogLines().size();
  Show(1);
  const auto k = Keyins();
  // Indexes 0 to 2 hold the newfile and the two opening key-ins, so the references start at 3.
  EXPECT_EQ(std::vector<std::string>(k.begin() + 3, k.begin() + 5), (std::vector<std::string>{Ref("pipe.dgn"), Ref("equip.dgn")}));
  // The slice above cannot show a repeat sent later, so the whole journal is counted too.
  EXPECT_EQ(std::count_if(k.begin(), k.end(), [](const std::string& s) { return s.find("rf=") != std::string::npos; }), 2);
  const auto lines = LinesSince(before);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Model file attached successfully"), 2);
  EXPECT_EQ(dgn::Read(DesignHost()).references.size(), 2u);
}

}  // namespace
}  // namespace qm::test
