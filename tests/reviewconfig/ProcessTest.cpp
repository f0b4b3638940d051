// The review configuration build on a demo project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "review/modDesignReview.h"
#include "review/ReviewBuildRecords.h"
#include "tests/reviewconfig/ConfigFixture.h"
#include "tests/support/Raised.h"

namespace qm::configtest {
namespace {

using ReviewConfiguration = ConfigFixture;

// The text expected for one control file entry, without a line break at its end, so callers add
// their own. Cutting four characters presumes a dot and a three-letter extension: b.dgn with a
// label names b.drv.
std::string Block(const std::string& file, bool label) {
  const std::string base = file.substr(0, file.size() - 4);
  return "DesignReview_Control {\r\n\tdgn{ name {" + file + "}" + (label ? " label {" + base + ".drv}" : "") +
         " }\r\n}";
}

// Compares whole lines, so a status line with a longer text is no hit.
bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ReviewConfigurationText, PathsBlocksAndLines) {
  EXPECT_EQ(ReviewTargetFolder("P:\\pds\\DRV\\Plant.dri"), "P:\\pds\\DRV\\");
  // Without a backslash in the path, the trimmed name itself is taken as the folder.
  EXPECT_EQ(ReviewTargetFolder("  plant.dri "), "plant.dri\\");
  EXPECT_EQ(ReviewModelListFile("P:\\PDS\\DRV\\Plant.DRI"), "p:\\pds\\drv\\plant.lst");
  // The extension is replaced wherever it occurs and in either letter case, so the folder A.dri
  // changes along with the file name.
  EXPECT_EQ(ReviewSessionDatabases("C:\\A.dri\\Plant.DRI"), (Lines{"C:\\A.mdb\\Plant.mdb", "C:\\A.mdb2\\Plant.mdb2"}));
  EXPECT_EQ(ReviewControlLines("   "), Lines{""});
  // The blank before a goes, the one after b stays because a line break follows it, and the final
  // break yields an empty last line.
  EXPECT_EQ(ReviewControlLines(" a\r\n\r\nb \r\n"), (Lines{"a", "", "b ", ""}));
  // A run of empty lines shrinks to one. Lines are joined with LF, and a single CRLF ends the
  // text.
  EXPECT_EQ(ReviewControlText({"a", "", "", "", "b", "", "c"}), "a\n\nb\n\nc\r\n");
  Lines lines{"x dgn{ name {a.dgn} }", "y"};
  // The search for an existing entry respects letter case: a.dgn is found and nothing is added,
  // while A.DGN counts as new. The new block goes in front of the first line inside the same
  // element, so the number of elements does not change.
  EXPECT_FALSE(AddReviewControlEntry(lines, "a", "dgn", true));
  EXPECT_TRUE(AddReviewControlEntry(lines, "A", "DGN", false));
  EXPECT_EQ(lines[0], Block("A.DGN", false) + "\r\nx dgn{ name {a.dgn} }");
  // A sole empty line, which is what a blank file yields, is replaced by the block instead of
  // being pushed down.
  Lines empty{""};
  EXPECT_TRUE(AddReviewControlEntry(empty, "b", "dgn", true));
  EXPECT_EQ(empty, Lines{Block("b.dgn", true)});
  EXPECT_EQ(ElapsedTimeText(0), "00:00:00");
  // Hours wrap at a full day: 90061 seconds are 25:01:01 and show as 01:01:01.
  EXPECT_EQ(ElapsedTimeText(25 * 3600 + 61), "01:01:01");
}

TEST_F(ReviewConfiguration, BlankProjectOrNothingCheckedFailsBeforeAnyFileIsTouched) {
  FillTree();
  const std::string target = folder + "new\\Plant.dri";
  struct Case {
    std::string project;
    bool checked;
    std::string message;
  };
  // The first case keeps the models checked, so the blank project alone causes its failure. The
  // second has a valid project and nothing checked.
  for (const Case& c :
       {Case{"  ", true, "PDS-Project not defined"}, Case{p_->projectNo, false, "No models to process selected"}}) {
    // Disciplines stay checked from FillTree. Clearing the model nodes is enough to leave nothing
    // selected.
    for (ui::Node* n : ModelNodes()) n->SetChecked(c.checked);
    const Error e = test::Failure([&] { Process(tvw, c.project, info, target, true, false, false); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "Process");
    EXPECT_EQ(e.Description(), c.message);
    // The target folder did not exist before, so its absence shows that the checks run ahead of
    // any folder creation.
    EXPECT_FALSE(sfs::exists(Host(folder + "new")));
  }
}

TEST_F(ReviewConfiguration, ExpressCopiesModelsAndLabelsAndWritesOneBlockPerModelLastFirst) {
  FillTree();
  const std::vector<DemoRow> models = Models();
  std::vector<DemoRow> used;
  // Type 1 models of discipline 3 are left out of a build. Both conditions must hold.
  for (const DemoRow& m : models)
    if (!(m.discipline == "3" && m.type == "1")) used.push_back(m);
  ASSERT_GE(used.size(), 3u);
  ASSERT_LT(used.size(), models.size()) << "the demo has a structural model of type 1";
  // A label beside the first model; session databases beside the control file.
  const std::string base0 = used[0].file.substr(0, used[0].file.size() - 4);
  // Only this model gets a label at its source, so the blocks expected below differ in their label
  // part.
  test::WriteFile(Host(used[0].folder + base0 + ".drv"), "label");
  test::WriteFile(Host(folder + "Plant.mdb"), "db");
  test::WriteFile(Host(folder + "Plant.mdb2"), "db");

  Process(tvw, p_->projectNo, info, dri, false, true, false);

  const Lines status = Take();
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status[0], "Copying models from PDS-Project: '" + p_->projectNo + "' to directory: '" + folder + "' ...");
  EXPECT_EQ(status[1], "Reading models information ...");
  // The number found counts all rows, including the model that is left out afterwards.
  EXPECT_EQ(status[2], std::to_string(models.size()) + " models found");
  EXPECT_EQ(status.back().rfind("Processing complete (elapsed time: 00:00:", 0), 0u) << status.back();
  EXPECT_TRUE(Has(status, "Model file copied successfully"));
  EXPECT_TRUE(Has(status, "DRV file copied successfully"));
  for (const DemoRow& m : used) EXPECT_TRUE(sfs::exists(Host(folder + m.file))) << m.file;
  EXPECT_EQ(Read(folder + base0 + ".drv"), "label");
  EXPECT_FALSE(sfs::exists(Host(folder + "Plant.mdb")));
  EXPECT_FALSE(sfs::exists(Host(folder + "Plant.mdb2")));

  // One block per model in the tree's order, the last handled first; the label only where it exists.
  std::vector<std::string> expectedBlocks;
  // Inserting at the front reverses the tree order: models A, B, C give the blocks C, B, A.
  // Comparing addresses works because m refers to the element of used itself.
  for (ui::Node* n : ModelNodes())
    for (const DemoRow& m : used)
      if (n->Text().rfind(m.number + " - ", 0) == 0)
        expectedBlocks.insert(expectedBlocks.begin(), Block(m.file, &m == &used[0]));
  std::string expected;
  // Blocks are joined by CRLF with none after the last, and the file adds one at its end.
  for (size_t i = 0; i < expectedBlocks.size(); ++i) expected += (i ? "\r\n" : "") + expectedBlocks[i];
  EXPECT_EQ(Read(dri), expected + "\r\n");

  // The list file is named in lower case.
  const std::string list = Read(folder + "plant.lst");
  EXPECT_EQ(list.rfind("4\r\n", 0), 0u);
  EXPECT_NE(list.find("NON_PDS_FILES: : :\r\n"), std::string::npos);
  // Two lines come on top of one per model: the leading number and the NON_PDS_FILES line.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(used.size() + 2));
  for (ui::Node* n : ModelNodes()) EXPECT_EQ(n->BackColor(), kNodeNotHandled);

  // Built again: everything is up to date and no entry is added twice; the file read back lost its
  // CRs and got an empty last line.
  Process(tvw, p_->projectNo, info, dri, false, false, false);
  // The earlier Take() emptied the lines, so a copy message found here could only come from the
  // second run.
  const Lines again = Take();
  EXPECT_TRUE(Has(again, "Model file: '" + folder + used[1].file + "' is up to date"));
  EXPECT_TRUE(Has(again, "DRV file: '" + folder + base0 + ".drv' is up to date"));
  EXPECT_FALSE(Has(again, "Model file copied successfully"));
  // Reading splits at CRLF and leaves an empty last element. Joining with LF and closing with CRLF
  // turns a final CRLF into LF CRLF.
  std::erase(expected, '\r');
  EXPECT_EQ(Read(dri), expected + "\n\r\n");
}

TEST_F(ReviewConfiguration, RowsWithoutModelsUnreachableFoldersMissingSourcesAndExistingEntries) {
  const std::vector<DemoRow> models = Models();
  const DemoRow* structural = nullptr;
  // These pointers refer into models, which must stay unchanged while they are used. Models of
  // discipline 3 with another type land in neither place.
  std::vector<const DemoRow*> other;
  for (const DemoRow& m : models) {
    if (m.discipline == "3" && m.type == "1") structural = &m;
    else if (m.discipline != "3") other.push_back(&m);
  }
  ASSERT_NE(structural, nullptr);
  ASSERT_GE(other.size(), 4u);
  // The structural model keeps rows of type 1 only; model type 1 outside discipline 3 is handled; an
  // unreachable folder; a missing source.
  test::SchemaQuery(p_->schema, "UPDATE pdtable_113 SET model_type = 1 WHERE model_no = '" + structural->number + "'");
  test::SchemaQuery(p_->schema, "UPDATE pdtable_113 SET model_type = 1 WHERE model_no = '" + other[0]->number + "'");
  // Without a network address no server name can be formed, which gives the status line checked
  // below.
  test::SchemaQuery(p_->schema,
                    "UPDATE pdtable_113 SET network_address = '' WHERE model_no = '" + other[1]->number + "'");
  sfs::remove(Host(other[2]->folder + other[2]->file));
  // The control file names the fourth model already, and the first in other letter case.
  std::string upper = other[0]->file;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  test::WriteFile(Host(dri),
                  "\r\n  keep dgn{ name {" + other[3]->file + "} }\r\n\r\n\r\n\r\nX dgn{ name {" + upper + "}\r\n");
  // A target as new as its source is up to date.
  sfs::copy_file(Host(other[3]->folder + other[3]->file), Host(folder + other[3]->file));
  sfs::last_write_time(Host(folder + other[3]->file), sfs::last_write_time(Host(other[3]->folder + other[3]->file)));
  // The content now differs from the source, so an unwanted copy would show. Writing also changes
  // the file time, which is why it is set to the source's again afterwards.
  test::WriteFile(Host(folder + other[3]->file), "old copy");
  sfs::last_write_time(Host(folder + other[3]->file), sfs::last_write_time(Host(other[3]->folder + other[3]->file)));

  tvw.Nodes().Clear();
  // Parents are added before their children: root, discipline, area, model.
  tvw.Nodes().Add("", ui::kTvwLast, std::string(kRootKey), "Models");
  Discipline("1", "Piping");
  Area("1", "1", "A1");
  Discipline("3", "Structural");
  Area("3", "7", "S1");
  // A checked-in node without a database row must neither reach the list nor stop the build.
  Model("1", "1", "NOROW", "NOROW - no such model");
  Model("3", "7", structural->number, structural->number + " - structural");
  for (int i = 0; i < 4; ++i) {
    const std::string& d = other[i]->discipline;
    // Several of the four models may share a discipline, and discipline 1 exists already, so a key
    // is added once.
    if (!tvw.Nodes()(DisciplineKey(d))) Discipline(d, "D" + d);
    if (!tvw.Nodes()(AreaKey(d, "1"))) Area(d, "1", "A" + d);
    Model(d, "1", other[i]->number, other[i]->number + " - m");
  }
  // Areas are only tree structure here: the discipline keys of the nodes decide the rows.
  Take();

  Process(tvw, p_->projectNo, info, dri, false, false, false);
  const Lines status = Take();
  const std::string list = Read(folder + "plant.lst");
  EXPECT_EQ(list.find("NOROW"), std::string::npos);
  EXPECT_EQ(list.find(structural->file), std::string::npos);
  EXPECT_FALSE(sfs::exists(Host(folder + structural->file)));
  // The list names the selected models, even those whose file could not be copied.
  for (int i = 0; i < 4; ++i) EXPECT_NE(list.find(other[i]->file), std::string::npos) << i;
  EXPECT_TRUE(Has(status, "Server name not defined")) << ::testing::PrintToString(status);
  EXPECT_TRUE(Has(status, "Model file: '" + folder + other[3]->file + "' is up to date"));
  EXPECT_EQ(Read(folder + other[3]->file), "old copy");
  EXPECT_FALSE(sfs::exists(Host(folder + other[1]->file)));
  // Neither this model nor the one without a server gets a control file entry. The file began with
  // an empty line, which the new block replaces, so the kept line follows directly after it.
  EXPECT_FALSE(sfs::exists(Host(folder + other[2]->file)));
  // Only the first model gets an entry (its upper-case line is no hit); the rest stays, empty runs thinned.
  EXPECT_EQ(Read(dri), Block(other[0]->file, false) + "\n  keep dgn{ name {" + other[3]->file + "} }\n\nX dgn{ name {" +
                           upper + "}\n\r\n");
}

TEST_F(ReviewConfiguration, FailuresAreRaisedFromProcessAfterTheCleanUp) {
  FillTree();
  // A folder without write permission.
  const std::string locked = fs::ToWindowsPath(test::MakeScratchDir("locked")) + "\\";
  sfs::permissions(Host(locked), sfs::perms::owner_write, sfs::perm_options::remove);
  Error e = test::Failure([&] { Process(tvw, p_->projectNo, info, locked + "x.dri", false, false, false); });
  // Write permission is restored before the expectations, so the scratch folder stays removable
  // whatever they find.
  sfs::permissions(Host(locked), sfs::perms::owner_write, sfs::perm_options::add);
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "Process");
  EXPECT_EQ(e.Description(), MessageTemplate("Directory '%0%': write permission denied", {locked}));

  // A file name without an extension stops the build; the Label-Builder's clean-up ran.
  const std::string first = Models()[0].number;
  test::SchemaQuery(p_->schema, "UPDATE pdtable_113 SET model_file_spec = 'ab' WHERE model_no = '" + first + "'");
  // This run asks for labels, so the Label-Builder has state to clean up when the bad file name
  // stops it.
  e = test::Failure([&] { Process(tvw, p_->projectNo, info, dri, true, false, false); });
  EXPECT_EQ(e.Source(), "Process");
  EXPECT_EQ(e.Description(), MessageTemplate("Model file name '%0%' has no extension", {"ab"}));
  EXPECT_EQ(LabelBuilderWorkPrefix(), "");
  // The failure comes before the control file is written, so no partial one is left.
  EXPECT_FALSE(sfs::exists(Host(dri)));
}

}  // namespace
}  // namespace qm::configtest
