// The Label-Builder log check and the model list file: where and in which letter case the labels
// and the success word count, and which node a model number marks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "review/LabelBuilder.h"
#include "review/ReviewBuildRecords.h"
#include "tests/labelbuilder/LabelTree.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using labeltest::LabelTree;

// Piping (1) and Equipment (2), one area each; 4711 in both disciplines, P2 unchecked.
struct LogTree : LabelTree {
  // All five pointers refer to nodes owned by the tree; p1, p2 and equip let the tests address a
  // node without searching by text.
  ui::Node *pipe, *equip, *p1, *p2;
  LogTree() {
    Discipline("1", "Piping");
    Area("1", "10", "A10");
    Discipline("2", "Equipment");
    Area("2", "20", "A20");
    pipe = &Model("1", "10", "4711", "4711 - pipe model");
    p1 = &Model("1", "10", "P1", "P1 - first");
    p2 = &Model("1", "10", "P2", "P2 - unchecked", false);
    equip = &Model("2", "20", "4711", "4711 - equipment model");
  }
  // Collects text and tag of the nodes in the failed colour. Comparing the whole map catches a
  // node marked by mistake as well as one that was missed. The text serves as key, so node texts
  // must stay distinct, as "4711 - pipe model" and "4711 - equipment model" are.
  std::map<std::string, std::string> Red() const {
    std::map<std::string, std::string> red;
    for (const auto& n : tvw.Nodes())
      if (n->BackColor() == kNodeFailed) red[n->Text()] = n->Tag();
    return red;
  }
};

// Puts the text unchanged into a file, line ends included, and returns the Windows form of its
// path, which is what the log check takes and repeats in its status lines.
std::string WriteLog(const std::string& text) {
  const auto file = test::MakeScratchDir("joblog") / "labelbld.log";
  test::WriteFile(file, text);
  return fs::ToWindowsPath(file);
}

const std::string kFailed = "Generating DRV file failed: ";

struct LogCase {
  const char* name;
  std::string log;
  std::map<std::string, std::string> red;  // node text -> tag
};

TEST(LabelBuilderLog, MarksTheModelsTheLogReportsAsFailed) {
  // The value starts two characters after the start of the colon, whatever the skipped character
  // is: "Model Number:X4711" gives 4711, and a status of one blank leaves nothing and counts as a
  // timeout. A line that stops at the colon keeps the earlier model number, while one with two
  // blanks replaces it with an empty one, so the failure that follows finds no node.
  const std::vector<LogCase> cases = {
      {"success", "Model Number: 4711\nStatus of Model being Processed: Success\n", {}},
      {"failed",
       "Model Number: 4711\r\nStatus of Model being Processed: Failed\r\n",
       {{"4711 - pipe model", kFailed + "Failed"}}},
      {"status ends at its label",
       "Model Number: 4711\nStatus of Model being Processed:",
       {{"4711 - pipe model", kFailed + "Timeout is reached"}}},
      {"status one character after its label",
       "Model Number: 4711\nStatus of Model being Processed: ",
       {{"4711 - pipe model", kFailed + "Timeout is reached"}}},
      {"labels in any case",
       "model number: P1\nSTATUS OF MODEL BEING PROCESSED: Done\n",
       {{"P1 - first", kFailed + "Done"}}},
      {"success only in its own case",
       "Model Number: P1\nStatus of Model being Processed: success\n",
       {{"P1 - first", kFailed + "success"}}},
      {"success anywhere in the status", "Model Number: P1\nStatus of Model being Processed: Not Successful\n", {}},
      {"labels anywhere in a line",
       "12:00 [x] Model Number: P1\n12:01 job Status of Model being Processed: Bad\n",
       {{"P1 - first", kFailed + "Bad"}}},
      {"the second failing status wins",
       "Model Number: 4711\nStatus of Model being Processed: First\nStatus of Model being Processed: Second\n",
       {{"4711 - pipe model", kFailed + "Second"}}},
      {"a value right after the colon loses its first character",
       "Model Number:X4711\nStatus of Model being Processed:XFailed\n",
       {{"4711 - pipe model", kFailed + "Failed"}}},
      {"an unchecked model is not marked", "Model Number: P2\nStatus of Model being Processed: Failed\n", {}},
      {"a status without a model number", "Status of Model being Processed: Failed\nModel Number: P1\n", {}},
      {"a model number that ends at its label keeps the one before",
       "Model Number: P1\nModel Number:\nStatus of Model being Processed: Failed\n",
       {{"P1 - first", kFailed + "Failed"}}},
      {"an empty model number", "Model Number: P1\nModel Number:  \nStatus of Model being Processed: Failed\n", {}},
      {"an unknown model", "Model Number: 9999\nStatus of Model being Processed: Failed\n", {}},
      {"both on one line: the model number runs to the line's end",
       "Model Number: P1 Status of Model being Processed: Failed\n",
       {}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Colours and tags stay on the nodes, so a tree shared between cases would carry red nodes
    // into the next comparison.
    LogTree tree;
    UncheckErrorModels(WriteLog(c.log), tree.tvw);
    EXPECT_EQ(tree.Red(), c.red);
    // The check marks must come out as they went in: model nodes checked, P2 and the discipline
    // and area nodes not. A failure shows in colour and tag alone.
    for (const auto& n : tree.tvw.Nodes()) EXPECT_EQ(n->Checked(), n.get() != tree.p2 && IsModelNode(n.get()));
  }
}

TEST(LabelBuilderLog, StatusLinesNameModelDisciplineAndArea) {
  LogTree tree;
  const std::string log = WriteLog("Model Number: 4711\nStatus of Model being Processed: Failed\n");
  UncheckErrorModels(log, tree.tvw);
  // The node's tag and the end of the status line carry the same sentence; the line adds the
  // discipline and area, which tell the two models numbered 4711 apart.
  EXPECT_EQ(tree.Take(), (std::vector<std::string>{
                             "Analyzing LOG file: '" + log + "' ...",
                             "Model: '4711 - pipe model' (discipline: Piping; area: A10): " + kFailed + "Failed",
                             "LOG file: '" + log + "' analyzed successfully",
                         }));
  EXPECT_NE(tree.equip->BackColor(), kNodeFailed);  // the same number in a later discipline
}

TEST(LabelBuilderLog, AMissingLogStopsTheCheckWithItsError) {
  LogTree tree;
  // The folder is created but the log is not, so the error comes from the file and not from its
  // folder.
  const std::string missing = fs::ToWindowsPath(test::MakeScratchDir("nolog") / "labelbld.log");
  const Error e = test::Failure([&] { UncheckErrorModels(missing, tree.tvw); });
  EXPECT_EQ(e.Number(), 1);
  // The description keeps its %0% placeholder, and the value for it follows after "|||".
  EXPECT_EQ(e.Description(), "File '%0%' not exists|||" + missing);
  // The source names the outer routine first and the one it called after it; comparing the
  // beginning leaves the rest of the chain open.
  EXPECT_EQ(e.Source().rfind("UncheckErrorModels: ReadFile2Array", 0), 0u) << e.Source();
  // The closing "analyzed successfully" line must not appear once reading has failed.
  EXPECT_EQ(tree.Take(), (std::vector<std::string>{"Analyzing LOG file: '" + missing + "' ..."}));
}

TEST(LabelBuilderRecords, ModelListFiles) {
  struct Row {
    std::string server, path, file;
  };
  // Empty fields keep their separating blanks: server PDSSRV with no path gives two blanks before
  // eqp02.dgn, and a wholly empty row gives a line of two blanks. Text goes out in a single-byte
  // Windows code page, so the two UTF-8 bytes C3 A9 become the one byte E9.
  const std::vector<std::pair<std::vector<Row>, std::string>> cases = {
      {{}, "4\r\nNON_PDS_FILES: : :\r\n"},
      {{{"PDSSRV", "D:\\pds\\models\\", "pip01.dgn"}, {"PDSSRV", "", "eqp02.dgn"}, {"", "", ""}},
       "4\r\nPDSSRV D:\\pds\\models\\ pip01.dgn\r\nPDSSRV  eqp02.dgn\r\n  \r\nNON_PDS_FILES: : :\r\n"},
      {{{"SRV", "D:\\caf\xc3\xa9\\", "m.dgn"}}, "4\r\nSRV D:\\caf\xe9\\ m.dgn\r\nNON_PDS_FILES: : :\r\n"},
  };
  for (const auto& [rows, bytes] : cases) {
    ModelListFile list;
    for (const Row& r : rows) list.Add(r.server, r.path, r.file);
    const auto file = test::MakeScratchDir("list") / "x.lst";
    list.Write(fs::ToWindowsPath(file));
    EXPECT_EQ(test::ReadFile(file), bytes);
  }
}

TEST(LabelBuilderRecords, NodeStatesAreWindowsColours) {
  // The literals pin the values themselves. Windows colours hold red in the lowest byte, so
  // 0x0000FF is red and 0x00FFFF, read back below as 65535, is red plus green, which is yellow.
  // The top bit of 0x8000000E marks a system colour instead of a mix.
  EXPECT_EQ(kNodeNotHandled, 0x8000000EL);
  EXPECT_EQ(kNodeGenerating, 0x00FFFFL);
  EXPECT_EQ(kNodeDone, 0x00FF00L);
  EXPECT_EQ(kNodeFailed, 0x0000FFL);
  LogTree tree;
  SetModelNodeState(*tree.p1, kNodeNotHandled, "");
  EXPECT_EQ(tree.p1->BackColor(), kNodeNotHandled);  // read back as set, system colour included
  SetModelNodeState(*tree.p1, kNodeGenerating, "Generating DRV file ...");
  EXPECT_EQ(tree.p1->BackColor(), 65535);
  EXPECT_EQ(tree.p1->Tag(), "Generating DRV file ...");
}

}  // namespace
}  // namespace qm
