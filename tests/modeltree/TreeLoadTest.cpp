// Filling the model tree from the demo project's schema and from a working database.
#include <gtest/gtest.h>

#include <set>

#include "tests/modeltree/TreeFixture.h"
#include "tests/support/Raised.h"

namespace qm::treetest {
namespace {

using Lines = std::vector<std::string>;

// Opens the tree level by level and compares the status lines, the keys, the texts and the number
// of statements sent to the project database after the steps. Each Take() returns only the lines
// since the one before, so the order of the checks matters.
TEST(TreeLoad, DisciplinesSortedWithPlaceholdersThenDisciplineThreeDownToModels) {
  test::DemoProjectFixture(Options());
  TreeForm f;
  TreeInit("DEMO", f.tvw, false);
  EXPECT_EQ(f.Take(), (Lines{"Read project data ...", "Read disciplines ...", "4 disciplines found"}));
  // The Tag keeps the project number, from which NodeExpand later knows where to read.
  EXPECT_EQ(f.tvw.Tag(), "DEMO");
  ui::Node& root = f.N("Models");
  EXPECT_EQ(GetTreeNodeBackColor(), root.BackColor());
  EXPECT_EQ(f.ChildTexts("Models"), (Lines{"Equipment", "Interference", "Piping", "Structural"}));
  // Discipline 3 has a sub-project level above its areas, so its placeholder is of that type; the
  // other disciplines wait with an area placeholder.
  EXPECT_EQ(f.ChildKeys(D("3")), Lines{SP("3", "0")});
  EXPECT_EQ(f.ChildTexts(D("3")), Lines{"Reading sub-projects ..."});
  EXPECT_EQ(f.ChildKeys(D("1")), Lines{A("1", "0")});
  EXPECT_EQ(f.ChildTexts(D("4")), Lines{"Reading areas ..."});
  EXPECT_EQ(f.reads, 1);

  // Setting the property runs the fixture's OnExpand handler, which calls NodeExpand.
  f.N(D("3")).SetExpanded(true);  // the Expand event reads the level
  EXPECT_EQ(f.Take(), (Lines{"Reading sub-projects (discipline_indx_no: 3) ...", "2 sub-projects found"}));
  EXPECT_EQ(f.ChildTexts(D("3")), (Lines{"SP-01 - Main structure", "SP-02 - Pipe racks, 'east'"}));
  // The placeholder key contains the sub-project, unlike the keys of the real areas that replace
  // it.
  EXPECT_EQ(f.ChildKeys(SP("3", "1")), Lines{SP("3", "1") + c1 + "Area" + c2 + "0"});

  f.N(SP("3", "1")).SetExpanded(true);
  EXPECT_EQ(f.Take(), (Lines{"Reading areas from sub-project: 'SP-01' (sub_project_ndx_no: 1) ...", "2 areas found"}));
  // Areas hang below the sub-project, but their keys name only the discipline and the area.
  EXPECT_EQ(f.ChildKeys(SP("3", "1")), (Lines{A("3", "7"), A("3", "9")}));
  EXPECT_EQ(f.ChildTexts(SP("3", "1")), (Lines{"STR-01 - Unit 1, \"north\" rack", "STR-03 - Area 3"}));
  EXPECT_EQ(f.ChildKeys(A("3", "7")), Lines{A("3", "7") + c1 + "Model" + c2 + "0"});

  // Discipline 3 shows a model by its row whose type is not 1; the count is the rows read (each
  // structural model has a row of type 1 as well).
  f.N(A("3", "7")).SetExpanded(true);
  // Six rows were read for three nodes, two for each model.
  EXPECT_EQ(f.Take(), (Lines{"Reading models from area: 'STR-01' (area_index_no: 7) ...", "6 models found"}));
  EXPECT_EQ(f.ChildKeys(A("3", "7")), (Lines{M("3", "STR0101"), M("3", "STR0102"), M("3", "STR0103")}));
  // One statement for the disciplines and four for the three expansions since.
  EXPECT_EQ(f.reads, 5);

  // Areas of another discipline hang under it directly; models carry their partition in Tag.
  f.N(D("1")).SetExpanded(true);
  f.N(A("1", "1")).SetExpanded(true);
  EXPECT_EQ(f.Take(), (Lines{"Reading areas from discipline: 'Piping' (discipline_indx_no: 1) ...", "3 areas found",
                             "Reading models from area: 'PIP-01' (area_index_no: 1) ...", "3 models found"}));
  EXPECT_EQ(f.ChildTexts(A("1", "1")),
            (Lines{"PIP0101 - Modell PIP0101 (Größe 1)", "PIP0102 - Modell PIP0102 (Größe 1)",
                   "PIP0103 - Modell PIP0103 (Größe 1)"}));
  ui::Node& model = f.N(M("1", "PIP0102"));
  EXPECT_EQ(model.Tag(), "2");
  // Models get no placeholder, as there is no level below them to read.
  EXPECT_EQ(model.Children(), 0);
  const int reads = f.reads;

  // Expanded once, a node reads nothing again; models and the root never read.
  for (const std::string& key : {D("3"), SP("3", "1"), A("3", "7"), M("1", "PIP0102"), std::string("Models")}) {
    // Closing and opening fires the event again, and the direct call comes on top, so both ways
    // into NodeExpand are tried on nodes that have nothing left to read.
    f.N(key).SetExpanded(false);
    f.N(key).SetExpanded(true);
    NodeExpand(f.N(key), f.tvw, "", "", false);
  }
  EXPECT_EQ(f.reads, reads);
  EXPECT_TRUE(f.Take().empty());
}

TEST(TreeLoad, DuplicateRowsWarnAndTheLoadGoesOnEmptyLevelsAndNoDisciplines) {
  const auto& demo = test::DemoProjectFixture(Options("DUP", 20));
  // Prepares three cases at once: a second row for discipline 1, an area with the placeholder's
  // index 0, and a sub-project without areas.
  GetCRIS().DBWrite(demo.schema,
                    "INSERT INTO pdtable_111 VALUES (1, 'Piping twice');\r\n"
                    "INSERT INTO pdtable_112 (discipline_indx_no, area_index_no, area_name) VALUES (2, 0, 'ZERO');\r\n"
                    "DELETE FROM pdtable_117 WHERE sub_project_ndx_no = 2;");
  TreeForm f;
  TreeInit("DUP", f.tvw, false);
  Lines lines = f.Take();
  // Two opening lines, one warning and the count.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "Warning: Discipline: 'Piping twice' (discipline_indx_no: 1) cannot be shown. Reason: "
            "discipline_indx_no not unique");
  // The count is of rows read, the refused one included: four disciplines and the duplicate.
  EXPECT_EQ(lines[3], "5 disciplines found");
  EXPECT_EQ(f.ChildTexts("Models"), (Lines{"Equipment", "Interference", "Piping", "Structural"}));

  // An area with index 0 collides with the placeholder, which goes only after the loop.
  f.N(D("2")).SetExpanded(true);
  lines = f.Take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Warning: Area: 'ZERO' (area_index_no: 0) cannot be shown. Reason: area_index_no not unique");
  EXPECT_EQ(lines[2], "4 areas found");
  // Four rows less the refused one leave three areas; the placeholder is gone by now.
  EXPECT_EQ(f.N(D("2")).Children(), 3);

  // A sub-project without pdtable_117 rows reads the list "-1": no areas, the placeholder goes.
  f.N(D("3")).SetExpanded(true);
  f.N(SP("3", "2")).SetExpanded(true);
  lines = f.Take();
  EXPECT_EQ(lines.back(), "0 areas found");
  EXPECT_EQ(f.N(SP("3", "2")).Children(), 0);

  GetCRIS().DBWrite(demo.schema, "DELETE FROM pdtable_111;");
  TreeInit("DUP", f.tvw, false);
  EXPECT_EQ(f.Take(), (Lines{"Read project data ...", "Read disciplines ...", "0 disciplines found"}));
  // Without disciplines even the root "Models" is missing, and nothing remains of the tree loaded
  // before.
  EXPECT_EQ(f.tvw.Nodes().Count(), 0);
}

TEST(TreeLoad, FailuresLeaveWithTheProcedureInTheSource) {
  test::DemoProjectFixture(Options());
  TreeForm f;
  Error e = test::Failure([&] { TreeInit("NOSUCH", f.tvw, false); });
  // Only the beginning is compared: the procedure's name and a colon come first, and more text
  // follows.
  EXPECT_EQ(e.Source().substr(0, 10), "TreeInit: ");
  TreeInit("DEMO", f.tvw, false);
  // The tree is loaded properly before its Tag is changed, so the failure comes from the expansion
  // alone.
  f.tvw.SetTag("NOSUCH");  // the node's level is read from the project the tree's Tag names
  // Called directly, so the error reaches Failure() without passing through the tree's Expand
  // event.
  e = test::Failure([&] { NodeExpand(f.N(D("1")), f.tvw, "", "", false); });
  EXPECT_EQ(e.Source().substr(0, 12), "NodeExpand: ");
  EXPECT_EQ(f.ChildKeys(D("1")), Lines{A("1", "0")});  // still unexpanded: a later expand reads again
}

// In clash-table mode every level holds exactly what occurs in the clash table.
TEST(TreeLoad, ClashTableModeShowsOnlyWhatTheClashesName) {
  const auto& demo = test::DemoProjectFixture(Options());
  // At most five clashes go into the table. The call also opens WorkingMDBConn(), so it has to
  // come before the tree is loaded in this mode.
  const auto db = MakeWorkingDb(demo, "c.unique_clash_id <= 5");
  TreeForm f;
  // The Expand handler hands this flag to NodeExpand, so it must be set before the first node is
  // opened.
  f.clashMode = true;
  TreeInit("DEMO", f.tvw, true);
  // The hook counts statements to the project database; none means that the disciplines came from
  // the working database.
  EXPECT_EQ(f.reads, 0);
  auto sorted = [](Lines v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(f.ChildTexts("Models")),
            Query(db,
                  "SELECT discipline_name FROM pdtable_111 WHERE discipline_name IN (SELECT discipline_a FROM "
                  "clashes UNION SELECT discipline_b FROM clashes) ORDER BY discipline_name"));
  // A name may stand on either side of a clash, so both columns are joined; UNION drops the
  // duplicates.
  const std::string names = "(SELECT area_a FROM clashes UNION SELECT area_b FROM clashes)";
  const std::string models = "(SELECT model_a FROM clashes UNION SELECT model_b FROM clashes)";
  Lines areaKeys, modelKeys, wantAreas, wantModels;
  for (ui::Node* d = f.N("Models").Child(); d; d = d->Next()) {
    int32_t dn = -1;
    std::string name;
    GetDisciplineNodeData(d, dn, name);
    // Has to happen before the children are walked, or the loops would see only the placeholder.
    d->SetExpanded(true);
    // The nodes whose children are areas: the discipline itself, or its sub-projects for
    // discipline 3.
    std::vector<ui::Node*> areaParents{d};
    if (dn == 3) {
      areaParents.clear();
      for (ui::Node* s = d->Child(); s; s = s->Next()) areaParents.push_back(s);
      const std::string sd = std::to_string(dn);
      Lines got;
      // The first five characters are the sub-project number, such as "SP-01" from "SP-01 - Main
      // structure".
      for (ui::Node* s : areaParents) got.push_back(s->Text().substr(0, 5));
      // A sub-project belongs in the tree when at least one of its areas is named in a clash;
      // DISTINCT is needed because several may be.
      EXPECT_EQ(got, Query(db,
                           "SELECT DISTINCT s.sub_project_no FROM pdtable_116 s JOIN pdtable_117 c ON "
                           "c.sub_project_ndx_no = s.sub_project_ndx_no JOIN pdtable_112 b ON b.area_index_no = "
                           "c.area_index_no WHERE b.area_name IN " +
                               names + " ORDER BY 1"));
      for (ui::Node* s : areaParents) s->SetExpanded(true);
    }
    for (ui::Node* p : areaParents)
      for (ui::Node* a = p->Child(); a; a = a->Next()) {
        areaKeys.push_back(a->Key());
        // New nodes go below this area and not beside it, so the walk over its siblings carries on
        // undisturbed.
        a->SetExpanded(true);
        for (ui::Node* m = a->Child(); m; m = m->Next()) modelKeys.push_back(m->Key());
      }
  }
  // Each row is cut at the bar to build the key: "3|7" becomes the key of area 7 in discipline 3.
  for (const auto& r :
       Query(db, "SELECT discipline_indx_no, area_index_no FROM pdtable_112 WHERE area_name IN " + names))
    wantAreas.push_back(A(r.substr(0, r.find('|')), r.substr(r.find('|') + 1)));
  // Structural models have a row of type 1 as well, which the tree does not show. Without the
  // condition their keys would be expected twice.
  for (const auto& r : Query(db, "SELECT discipline_indx_no, model_no FROM pdtable_113 WHERE model_no IN " + models +
                                     " AND NOT (discipline_indx_no = 3 AND model_type = 1)"))
    wantModels.push_back(M(r.substr(0, r.find('|')), r.substr(r.find('|') + 1)));
  EXPECT_EQ(sorted(areaKeys), sorted(wantAreas));
  EXPECT_EQ(sorted(modelKeys), sorted(wantModels));
  // Guards against a comparison of two empty lists, which would pass without showing anything.
  EXPECT_FALSE(modelKeys.empty());
  EXPECT_LT(modelKeys.size(), 20u);  // the clash subset leaves models out
  // Still zero after all levels were opened, so the expansions did not use the project database
  // either.
  EXPECT_EQ(f.reads, 0);
  // The connection is shared and the form's destructor does not close it, so the test does.
  CloseMDBConnection(WorkingMDBConn(), false);
}

}  // namespace
}  // namespace qm::treetest

namespace qm::treetest {
namespace {

// No builder makes drawing-type nodes; a form that adds one gets its drawings from the schema.
TEST(TreeLoad, DrawingTypeNodeReadsItsDrawings) {
  test::DemoProjectFixture(Options());
  TreeForm f;
  f.clashMode = true;  // drawings always come from the project schema
  // TreeInit is not called here, so the project number is put into the Tag by hand for NodeExpand.
  f.tvw.SetTag("DEMO");
  const std::string type = "DrawingType" + c2 + "1";
  f.tvw.Nodes().Add("", ui::kTvwLast, type, "General");
  // A placeholder with index 0 like those of the other levels; the list of drawings below shows
  // that the read removes it.
  f.tvw.Nodes().Add(type, ui::kTvwChild, type + c1 + "Drawing" + c2 + "0", "Reading drawings ...");
  f.N(type).SetExpanded(true);
  EXPECT_EQ(f.Take(), (std::vector<std::string>{"Reading drawings from drawing type: 'General' (drawing_type: 1) ...",
                                                "2 drawings found"}));
  EXPECT_EQ(f.ChildTexts(type),
            (std::vector<std::string>{"DWG-001 - General arrangement, unit 1", "DWG-003 - Stahlbau Übersicht"}));
  EXPECT_TRUE(IsDrawingNode(&f.N(f.ChildKeys(type)[0])));
  // One statement to the project database, although the clash-table mode is on.
  EXPECT_EQ(f.reads, 1);
}

}  // namespace
}  // namespace qm::treetest
