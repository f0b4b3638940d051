// The MicroStation route of the clash pictures: the macro it writes, its failures, and the pictures
// the MicroStation stand-in takes of a demo clash.
#include <memory>
#include <sstream>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "tests/clashstore/DemoClashes.h"
#include "tests/mstndisplay/MSTNFixture.h"
#include "tests/snapshots/Pictures.h"
#include "tests/support/Raised.h"
#include "viewer/SnapShot.h"
#include "viewer/modMSTN_Macro.h"

namespace qm::test {
namespace {

std::string keyin(const std::string& k) { return "MbeSendCommand \"" + k + "\""; }
std::string variable(const std::string& app, const std::string& name, const std::string& value) {
  return "MbeSetAppVariable \"" + app + "\", \"" + name + "\", " + value + "&";
}

// The macro as its tables give it, line by line.
std::vector<std::string> TableMacro(const std::string& tempDir) {
  const std::string invert = "savePrefs.extFlags.invertBackground", image = "msDialogState.modalData.saveImage.";
  std::vector<std::string> lines{"Sub main()", keyin("MDL SILENTLOAD USERPREF"), variable("USERPREF", invert, "1"),
                                 keyin("MBE1 CLOSEMODAL OK")};
  const struct {
    const char* view;
    const char* renderMode;
  } blocks[] = {{"view iso", "7"}, {"view top", "0"}, {"view back", "0"}, {"view left", "0"}};
  int k = 0;
  for (const auto& b : blocks) {
    ++k;
    const std::vector<std::string> block{
        keyin(b.view),
        keyin("selview 1"),
        keyin("fit active"),
        keyin("selview 1"),
        keyin("Save Image"),
        variable("MGDSHOOK", image + "format", "18"),
        variable("MGDSHOOK", image + "compression", "90"),
        variable("MGDSHOOK", image + "colorMode", "1"),
        variable("MGDSHOOK", image + "renderMode", b.renderMode),
        variable("MGDSHOOK", image + "size.x", "1000"),
        variable("MGDSHOOK", image + "size.y", "1000"),
        keyin("MBE1 CLOSEMODAL OK"),
        keyin("MDL COMMAND MGDSHOOK,fileList_setFilterCmd *.jpg"),
        keyin("MDL COMMAND MGDSHOOK,fileList_setDirectoryCmd " + tempDir),
        keyin("MDL COMMAND MGDSHOOK,fileList_setFileNameCmd Image" + std::to_string(k) + ".jpg"),
        keyin("MBE1 CLOSEMODAL OK")};
    lines.insert(lines.end(), block.begin(), block.end());
  }
  lines.insert(lines.end(), {keyin("MDL SILENTLOAD USERPREF"), variable("USERPREF", invert, "0"),
                             keyin("MBE1 CLOSEMODAL OK"), "End Sub"});
  return lines;
}

// MicroStation in this process: records the key-ins.
class RecordingMicroStation : public automation::Dispatch {
 public:
  std::vector<std::string> keyins;
  automation::Value Invoke(const std::string& member, const automation::Args& args,
                           const automation::NamedArgs&) override {
    if (member != "MbeSendCommand") throw Error(438, "MicroStation.Application", "Object doesn't support this");
    keyins.push_back(automation::ValueText(args.at(0)));
    return {};
  }
};

class ClashSnapshotsMacro : public MSTNTest {
 protected:
  void SetUp() override {
    MSTNTest::SetUp();
    ASSERT_NE(WriteIniValue(Win(root_ / "user.ini"), "OptionsDEMO", "ShowClashesInSPR", "0"), 0);
  }
};

TEST_F(ClashSnapshotsMacro, TheMacroIsTheLinesOfItsTablesInWindowsText) {
  const std::string file = gTempDir + "macro.bas";
  EXPECT_TRUE(CreateSaveImageMacro(file));
  const std::vector<std::string> want = TableMacro(gTempDir);
  ASSERT_EQ(want.size(), 72u);
  EXPECT_EQ(want[2], "MbeSetAppVariable \"USERPREF\", \"savePrefs.extFlags.invertBackground\", 1&");
  EXPECT_EQ(want[4 + 13], "MbeSendCommand \"MDL COMMAND MGDSHOOK,fileList_setDirectoryCmd " + gTempDir + "\"");
  EXPECT_EQ(gTempDir.back(), '\\');
  std::string text;
  for (const std::string& l : want) text += l + "\r\n";
  EXPECT_EQ(ReadFile(root_ / "runtmp" / "macro.bas"), text);
  // Written again, it replaces the file.
  EXPECT_TRUE(CreateSaveImageMacro(file));
  EXPECT_EQ(ReadFile(root_ / "runtmp" / "macro.bas"), text);
}

TEST_F(ClashSnapshotsMacro, AMissingFolderFailsBeforeAnythingIsSent) {
  auto fake = std::make_shared<RecordingMicroStation>();
  gMSTNApp = std::make_shared<automation::Object>("MicroStation.Application", fake);
  gTempDir = Win(root_ / "gone") + "\\";
  const size_t before = LogLines().size();
  const Error e = Failure([] { CreateSnapShot(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "MSTNCreateSnapShot: CreateSaveImageMacro");
  EXPECT_EQ(e.Description(),
            "Quellmark: " + MessageTemplate("Directory for SaveImage macro file: '%0%' not existing", {gTempDir}));
  EXPECT_TRUE(fake->keyins.empty());
  EXPECT_EQ(LinesSince(before), std::vector<std::string>{"Creating snapshots with MicroStation ..."});
}

TEST_F(ClashSnapshotsMacro, WithoutMicroStationNothingIsWritten) {
  const Error e = Failure([] { CreateSnapShot(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "MSTNCreateSnapShot");
  EXPECT_EQ(e.Description(), "MicroStation is not available");
  EXPECT_TRUE(FilesIn(root_ / "runtmp").empty());
}

TEST_F(ClashSnapshotsMacro, TheStandInStopsAMacroAtALineItCannotRun) {
  Box(7, "0, 0, 0, 1, 1, 1");
  Show(7);
  ASSERT_TRUE(gMSTNApp);
  const std::string image = "msDialogState.modalData.saveImage.";
  auto picture = [&](const std::string& file, const std::vector<std::string>& before) {
    std::vector<std::string> l{keyin("Save Image"), variable("MGDSHOOK", image + "size.x", "64"),
                               variable("MGDSHOOK", image + "size.y", "48"), keyin("MBE1 CLOSEMODAL OK")};
    l.insert(l.end(), before.begin(), before.end());
    l.insert(l.end(), {keyin("MDL COMMAND MGDSHOOK,fileList_setDirectoryCmd " + gTempDir),
                       keyin("MDL COMMAND MGDSHOOK,fileList_setFileNameCmd " + file), keyin("MBE1 CLOSEMODAL OK")});
    return l;
  };
  std::vector<std::string> lines{"Sub main()", keyin("view top"), keyin("selview 1")};
  for (const std::string& l : picture("First.jpg", {})) lines.push_back(l);
  for (const std::string& l : picture("Second.jpg", {"Dim x"})) lines.push_back(l);
  lines.push_back("End Sub");
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  WriteFile(root_ / "runtmp" / "test.bas", text);

  gMSTNApp->Call("MbeSendCommand", {automation::Value("MACRO " + gTempDir + "test.bas")});
  EXPECT_EQ(ReadPicture(root_ / "runtmp" / "First.jpg").size(), QSize(64, 48));
  EXPECT_FALSE(sfs::exists(root_ / "runtmp" / "Second.jpg"));
  EXPECT_TRUE(sfs::exists(root_ / "runtmp" / "test.ba"));
  EXPECT_EQ(FailedKeyins(), std::vector<std::string>{"fail\tDim x\tmacro line cannot be run"});
}

// A clash of the demo shown in the MicroStation stand-in, then its pictures.
class ClashSnapshotsMicroStationDemo : public MSTNDemoTest {
 protected:
  void ShowFirstClash() {
    const std::string row =
        Rows(WorkingMDBConn(),
             "SELECT TOP 1 clash_id, model_a, model_b, easting, northing, elevation FROM clashes WHERE model_a <> "
             "model_b ORDER BY clash_id");
    const std::vector<std::string> f = RowFields(row);
    ASSERT_EQ(f.size(), 6u) << row;
    ShowClashInViewer(std::stoi(f[0]), f[1], f[2], std::stod(f[3]), std::stod(f[4]), std::stod(f[5]));
    ASSERT_TRUE(gMSTNApp);
  }
  void Knobs(const std::string& text) {
    const auto file = MakeScratchDir("knobs") / "ustation.knobs";
    WriteFile(file, text);
    knobs_ = std::make_unique<ScopedEnv>(ustation::kBehaviourEnv, file.string());
  }
  // The pictures and macro files in the temporary folder.
  std::vector<std::string> Left() const {
    std::vector<std::string> out;
    for (const std::string& f : FilesIn(root_ / "runtmp")) {
      const std::string ext = LCase(sfs::path(f).extension().string());
      if (ext == ".jpg" || ext == ".bas" || ext == ".ba") out.push_back(f);
    }
    return out;
  }
  std::unique_ptr<ScopedEnv> knobs_;
};

TEST_F(ClashSnapshotsMicroStationDemo, FourDifferentPicturesAndNoMacroLeft) {
  ShowFirstClash();
  const size_t before = LogLines().size();
  CreateSnapShot();
  EXPECT_EQ(LinesSince(before),
            (std::vector<std::string>{"Creating snapshots with MicroStation ...", "Snapshots created successfully"}));
  EXPECT_EQ(Left(), (std::vector<std::string>{"Image1.jpg", "Image2.jpg", "Image3.jpg", "Image4.jpg"}));
  EXPECT_TRUE(FailedKeyins().empty());
  std::vector<QImage> pictures;
  for (const char* f : kSnapShotFiles) {
    pictures.push_back(ReadPicture(root_ / "runtmp" / f));
    EXPECT_EQ(pictures.back().size(), QSize(1000, 1000)) << f;
    // The inverted background: white.
    EXPECT_GT(qGray(pictures.back().pixel(2, 2)), 245) << f;
  }
  for (size_t i = 0; i < pictures.size(); ++i)
    for (size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  // The macro's key-in, with the macro named after a temporary name.
  const std::vector<std::string> keyins = Keyins();
  ASSERT_FALSE(keyins.empty());
  const std::string head = "NULL;RESET;MACRO " + gTempDir;
  ASSERT_EQ(keyins.back().substr(0, head.size()), head);
  EXPECT_EQ(keyins.back().substr(keyins.back().size() - 4), ".bas");
}

TEST_F(ClashSnapshotsMicroStationDemo, AFailingMacroKeyinLeavesNoMacroAndRaisesItsError) {
  Knobs("keyin_error=NULL;RESET;MACRO\n");
  ShowFirstClash();
  const size_t before = LogLines().size();
  const Error e = Failure([] { CreateSnapShot(); });
  EXPECT_EQ(e.Number(), -2147352567);
  EXPECT_EQ(e.Source(), "MSTNCreateSnapShot: MicroStation.Application");
  EXPECT_EQ(e.Description().substr(0, 15), "Key-in failed: ");
  EXPECT_EQ(LinesSince(before), std::vector<std::string>{"Creating snapshots with MicroStation ..."});
  EXPECT_TRUE(Left().empty());
}

}  // namespace
}  // namespace qm::test
