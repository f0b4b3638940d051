// Selecting models from a list file and marking models missing from a review control file.
#include <gtest/gtest.h>

#include "pds/modeltree/modTools.h"
#include "tests/modeltree/TreeFixture.h"
#include "tests/support/Raised.h"

namespace qm::treetest {
namespace {

using Lines = std::vector<std::string>;

// The base class sets up the application and the tree events first, then the demo project is made,
// and only then can the constructor body load it with TreeInit. The closing Take() throws away the
// status lines of that load, so a test's first Take() starts with its own calls.
struct ImportTree : TreeForm {
  const sitetool::DemoProject& demo = test::DemoProjectFixture(Options("IMP", 20));
  std::filesystem::path dir = test::MakeScratchDir("lists");
  ImportTree() {
    section = "CheckIMP";
    TreeInit("IMP", tvw, false);
    Take();
  }
  // Writes the bytes unchanged, so a test decides the line ends itself, and returns the path in
  // the Windows form that ImportFile is given.
  std::string List(const std::string& bytes, const std::string& name = "list.txt") {
    test::WriteFile(dir / name, bytes);
    return fs::ToWindowsPath(dir / name);
  }
  // Gives the model numbers in node order, cut at the first " - "; a text without one stays whole.
  // A checked placeholder under an unopened area would show up too, as its key also counts as a
  // model key.
  Lines CheckedModels() {
    Lines out;
    for (const auto& n : tvw.Nodes())
      if (n->Checked() && IsModelNode(n.get())) out.push_back(n->Text().substr(0, n->Text().find(" - ")));
    return out;
  }
};

TEST(ImportList, ChecksExactlyTheMatchingModelsAndReportsEachLine) {
  ImportTree t;
  // The doubled apostrophe is SQL quoting: the stored number is Q'1, which the list names below.
  GetCRIS().DBWrite(t.demo.schema,
                    "INSERT INTO pdtable_113 (discipline_indx_no, area_index_no, model_index_no, model_no, "
                    "model_description, partition_no, model_type) VALUES (1, 2, 900, 'Q''1', 'quoted', 1, 0);");
  // Turns all rows of STR0101 into type 1. The tree shows models of discipline 3 only by rows of
  // another type, so this one loses its node.
  GetCRIS().DBWrite(t.demo.schema, "UPDATE pdtable_113 SET model_type = 1 WHERE model_no = 'STR0101';");
  t.N(D("4")).SetChecked(true);  // cleared by the import
  NodeCheck(t.N(D("4")));
  // Nine lines, of which the empty one and the one of blanks are passed over without a status
  // line. Q'*' finds nothing because the apostrophe after the star must match as well, and Q'1
  // ends in 1.
  const std::string list = t.List("PIP0101\r\n\r\n   \r\nEQU01*\r\nNOPE\r\nSTR0102\r\nSTR0101\r\nQ'1\r\nQ'*'\r\n");
  ImportFile("IMP", list, t.tvw);
  // The expansions on the way write their own lines.
  EXPECT_EQ(
      t.Take(),
      (Lines{"Importing file '" + list + "' ...", "Reading models ...", "Processing 'PIP0101' ...",
             "Reading areas from discipline: 'Piping' (discipline_indx_no: 1) ...", "3 areas found",
             "Reading models from area: 'PIP-01' (area_index_no: 1) ...", "3 models found", "Model: 'PIP0101' found",
             "1 models found", "Processing 'EQU01*' ...",
             "Reading areas from discipline: 'Equipment' (discipline_indx_no: 2) ...", "3 areas found",
             "Reading models from area: 'EQU-01' (area_index_no: 4) ...", "3 models found", "Model: 'EQU0101' found",
             "Model: 'EQU0102' found", "Model: 'EQU0103' found", "3 models found", "Processing 'NOPE' ...",
             "Model 'NOPE' not found", "Processing 'STR0102' ...", "Reading sub-projects (discipline_indx_no: 3) ...",
             "2 sub-projects found", "Reading areas from sub-project: 'SP-01' (sub_project_ndx_no: 1) ...",
             "2 areas found", "Reading models from area: 'STR-01' (area_index_no: 7) ...", "5 models found",
             // each of a structural model's two rows finds its node
             "Model: 'STR0102' found", "Model: 'STR0102' found", "2 models found",
             // a model of discipline 3 with rows of type 1 only has no node
             "Processing 'STR0101' ...", "Model 'STR0101' not found", "Processing 'Q'1' ...",
             "Reading models from area: 'PIP-02' (area_index_no: 2) ...", "4 models found", "Model: 'Q'1' found",
             "1 models found", "Processing 'Q'*'' ...", "Model 'Q'*'' not found", "File imported successfully"}));
  // Nodes are listed in the order they were added, which depends on the areas the import opened
  // first, so the comparison sorts them.
  auto sorted = [](Lines v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(t.CheckedModels()), (Lines{"EQU0101", "EQU0102", "EQU0103", "PIP0101", "Q'1", "STR0102"}));
  EXPECT_FALSE(t.N(D("4")).Checked());
  // Discipline 3 was opened through its sub-project; only what the models need was opened.
  EXPECT_TRUE(t.N(SP("3", "1")).Expanded());
  // The lone placeholder with index 0 shows that the second sub-project was never read.
  EXPECT_EQ(t.ChildKeys(SP("3", "2")), Lines{SP("3", "2") + c1 + "Area" + c2 + "0"});
  // One of the area's three models is checked: the area counts as checked and carries the
  // highlight of a partly checked node.
  EXPECT_TRUE(t.N(A("1", "1")).Checked());
  EXPECT_EQ(t.N(A("1", "1")).BackColor(), ui::kColorButtonFace);

  // Again with line feeds only: the same tree.
  const Lines before = t.CheckedModels();
  // Q'*' can be left out because it matched nothing. The levels are open already, so the node
  // order stays and the lists compare unsorted.
  ImportFile("IMP", t.List("PIP0101\nEQU01*\nNOPE\nSTR0102\nSTR0101\nQ'1\n", "lf.txt"), t.tvw);
  EXPECT_EQ(t.CheckedModels(), before);
}

TEST(ImportList, EmptyFilesBlankProjectsAndMissingFiles) {
  ImportTree t;
  const std::string empty = t.List("", "empty.txt");
  Error e = test::Failure([&] { ImportFile("IMP", empty, t.tvw); });
  // The description keeps the template with its %0% mark, and the argument follows behind "|||".
  EXPECT_EQ(e.Description(), "File '%0%' is empty|||" + empty);
  EXPECT_EQ(e.Source(), "ImportFile");
  // The file is the empty one again, yet the project number is reported: it is checked before the
  // content.
  e = test::Failure([&] { ImportFile("  ", empty, t.tvw); });
  EXPECT_EQ(e.Description(), "Project number not defined");
  // Two equal lines, one for each failed call above, so the line is written before either check
  // fails.
  EXPECT_EQ(t.Take(), (Lines{"Importing file '" + empty + "' ...", "Importing file '" + empty + "' ..."}));
  // With the extra "x" the path names a file that was not written.
  e = test::Failure([&] { ImportFile("IMP", empty + "x", t.tvw); });
  EXPECT_EQ(e.Source().substr(0, 10), "ImportFile");
  EXPECT_NE(e.Description().find("not exists"), std::string::npos);

  // One line feed is not empty: the tree is cleared and the import ends normally.
  t.N(D("1")).SetChecked(true);
  NodeCheck(t.N(D("1")));
  ImportFile("IMP", t.List("\n", "lf.txt"), t.tvw);
  EXPECT_EQ(t.Take().back(), "File imported successfully");
  EXPECT_FALSE(t.N("Models").Checked());
}

TEST(ImportList, FortyThousandLinesComplete) {
  ImportTree t;
  std::string bytes;
  // Gives 20000 empty lines, 19999 that match nothing and, at index 39999, the only model that
  // exists. An import that stopped early would leave the tree without a check.
  for (int i = 0; i < 40000; ++i) bytes += i == 39999 ? "PIP0203\r\n" : (i % 2 ? "NOPE\r\n" : "\r\n");
  ImportFile("IMP", t.List(bytes), t.tvw);
  EXPECT_EQ(t.Take().back(), "File imported successfully");
  EXPECT_EQ(t.CheckedModels(), Lines{"PIP0203"});
}

TEST(ReviewFileCheck, MarksModelsWhoseFileTheReviewFileDoesNotName) {
  ImportTree t;
  EXPECT_EQ(test::Failure([&] { CheckTVWModelNotInDRI(t.tvw, ""); }).Description(), "Dri file is empty");
  const std::string missing = fs::ToWindowsPath(t.dir / "none.dri");
  Error e = test::Failure([&] { CheckTVWModelNotInDRI(t.tvw, missing); });
  EXPECT_EQ(e.Description(), "File '%0%' does not exist|||" + missing);
  EXPECT_EQ(e.Source(), "CheckTVWModelNotInDRI");

  // Both levels are opened first so that the three models of the area exist as nodes.
  t.N(D("1")).SetExpanded(true);
  t.N(A("1", "1")).SetExpanded(true);
  const std::string dri = t.List("MODEL D:\\pds\\models\\pip\\PIP0101.DGN\r\n", "review.dri");
  CheckTVWModelNotInDRI(t.tvw, dri);
  // PIP0101 is named in the file by its full path and extension. The placeholders of the unopened
  // areas also count as model nodes but stay unmarked.
  EXPECT_EQ(t.CheckedModels(), (Lines{"PIP0102", "PIP0103"}));
  EXPECT_FALSE(t.N(A("1", "1")).Checked());  // parents stay as they were
}

}  // namespace
}  // namespace qm::treetest
