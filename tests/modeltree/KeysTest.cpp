/*
 * Checks how the kind and the data of a tree node are read from its key, text and tag. One test
 * adds a node for each row of a table, asks all the kind predicates and runs all the parsers on
 * it, including those that do not fit the node and must then give their start values. Results are
 * joined into short texts, so a row states what it expects in one string per parser. Two smaller
 * tests cover a null node and the functions that build keys.
 */
#include "pds/modeltree/modTreeViewKeys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

namespace qm {
namespace {

// The first character separates the levels of a key, the second the type word from its index.
// Discipline 3 with sub-project 12 is therefore two tokens, and a placeholder below it makes
// three.
const std::string c1(1, '\x01'), c2(1, '\x02');

// Kinds: E equipment, L line id, M model, A area, S sub-project, D discipline, W drawing,
// T drawing type; "-" none.
struct Row {
  // What the node is made of; everything expected below has to follow from these three texts.
  std::string key, text, tag;
  // The letters must stand in the order in which Kinds() appends them: "LD" matches, "DL" would
  // not.
  std::string kinds;
  // Parser outputs, as "n|n|text|text" in the parser's order; "" where the parser gives only
  // start values.
  std::string discipline{}, subProject{}, area{}, model{}, drawingType{};
};

std::string D(const std::string& v) { return "Discipline" + c2 + v; }

// The fields are filled by position, so a row that expects area data passes "" for the discipline
// and the sub-project first. All rows go into one tree, so each needs a key of its own. Texts
// split at the first " - ": "SP1 - North - East " gives "SP1" and "North - East", while "A5 -x"
// has no such separator and stays whole.
std::vector<Row> Rows() {
  return {
      {"Models", "Models", "", "-"},
      {D("3"), "Piping", "", "D", "3|Piping"},
      {D("x"), " Odd ", "", "D", "-1| Odd "},  // text whole and untrimmed
      {D("3") + c1 + "SubProject" + c2 + "12", "SP1 - North - East ", "", "S", "", "3|12|SP1|North - East"},
      {D("3") + c1 + "SubProject" + c2 + "0", "Reading sub-projects ...", "", "S", "", "3|0|Reading sub-projects ...|"},
      {D("1") + c1 + "Area" + c2 + "17", "A17 - Tank farm", "", "A", "", "", "1|17|A17|Tank farm"},
      {D("1") + c1 + "Area" + c2 + "q", "A17", "", "A", "", "", "1|-1|A17|"},  // index not a number
      {D("y") + c1 + "Area" + c2 + "5", "A5 -x", "", "A", "", "", "-1|5|A5 -x|"},
      // The discipline placeholder: area 0 under discipline 1.
      {D("1") + c1 + "Area" + c2 + "0", "Reading areas ...", "", "A", "", "", "1|0|Reading areas ...|"},
      // The area placeholder under a sub-project: area and sub-project at once, three tokens.
      {D("3") + c1 + "SubProject" + c2 + "12" + c1 + "Area" + c2 + "0", "Reading areas ...", "", "AS", "",
       "-1|-1|Reading areas ...|", "-1|-1|Reading areas ...|"},
      {D("1") + c1 + "Model" + c2 + "P-101", "P-101 - Pipe rack", "7", "M", "", "", "", "1|P-101|Pipe rack|7"},
      {D("1") + c1 + "Model" + c2 + "M 2", "M 2", "2.5", "M", "", "", "", "1|M 2||2"},  // Tag rounds half to even
      {D("1") + c1 + "Model" + c2 + "M3", "M3 - ", "abc", "M", "", "", "", "1|M3||0"},
      // The model placeholder under an area: three tokens, so no numbers, and no Tag.
      {D("1") + c1 + "Area" + c2 + "17" + c1 + "Model" + c2 + "0", "Reading models ...", "", "M", "", "", "", "-1|||0"},
      {D("1") + c1 + "Model" + c2 + "P1" + c1 + "LineID" + c2 + "L1", "L1", "", "LD", "-1|L1"},
      {D("1") + c1 + "Model" + c2 + "P1" + c1 + "EQP" + c2 + "E1", "E1", "", "ED", "-1|E1"},
      {"DrawingType" + c2 + "4", "Isometrics", "", "T", "", "", "", "", "4|Isometrics"},
      {"DrawingType" + c2 + "4" + c1 + "Drawing" + c2 + "D-1", "D-1 - Plan", "", "W"},
      {"discipline" + c2 + "1", "lower case type word", "", "-"},
      {"Discipline1", "no index separator", "", "-"},
      {"Area" + c2 + "1", "area without discipline", "", "-"},
  };
}

// The predicates are asked one by one without an else because a key can be of several kinds: a
// line id below a model is also a discipline node and gives "LD".
std::string Kinds(const ui::Node* n) {
  std::string k;
  if (IsEquipmentNode(n)) k += 'E';
  if (IsLineIDNode(n)) k += 'L';
  if (IsModelNode(n)) k += 'M';
  if (IsAreaNode(n)) k += 'A';
  if (IsSubProjectNode(n)) k += 'S';
  if (IsDisciplineNode(n)) k += 'D';
  if (IsDrawingNode(n)) k += 'W';
  if (IsDrawingTypeNode(n)) k += 'T';
  return k.empty() ? "-" : k;
}

std::string N(int32_t v) { return std::to_string(v); }

TEST(ModelTreeKeys, EveryPredicateAndParserOverATableOfKeys) {
  // Widgets need the application object, so it comes before the form.
  ui::EnsureApplication();
  ui::Form form("frmTreeTest");
  ui::TreeView tvw(form, "tvwTreeView");
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.text);
    // Added without a relative node, so the kind can only come from the key and not from a place
    // in the tree.
    ui::Node& n = tvw.Nodes().Add("", ui::kTvwLast, r.key, r.text);
    n.SetTag(r.tag);
    EXPECT_EQ(Kinds(&n), r.kinds);
    int32_t a = 0, b = 0;
    std::string s, t;
    // The same four variables go through all the parsers, so one that left an output unset would
    // show the value of the parser before it.
    GetDisciplineNodeData(&n, a, s);
    EXPECT_EQ(N(a) + "|" + s, r.discipline.empty() ? "-1|" : r.discipline);
    GetSubProjectNodeData(&n, a, b, s, t);
    EXPECT_EQ(N(a) + "|" + N(b) + "|" + s + "|" + t, r.subProject.empty() ? "-1|-1||" : r.subProject);
    GetAreaNodeData(&n, a, b, s, t);
    EXPECT_EQ(N(a) + "|" + N(b) + "|" + s + "|" + t, r.area.empty() ? "-1|-1||" : r.area);
    // The number from the Tag comes last here, after both texts. It is -1 only when the node is no
    // model; a model with an empty or non-numeric Tag gives 0.
    GetModelNodeData(&n, a, s, t, b);
    EXPECT_EQ(N(a) + "|" + s + "|" + t + "|" + N(b), r.model.empty() ? "-1|||-1" : r.model);
    GetDrawingTypeNodeData(&n, a, s);
    EXPECT_EQ(N(a) + "|" + s, r.drawingType.empty() ? "-1|" : r.drawingType);
  }
}

TEST(ModelTreeKeys, NothingIsNoKindAndStartValues) {
  EXPECT_EQ(Kinds(nullptr), "-");
  // Values other than the start values, so the call has to overwrite them even without a node.
  int32_t a = 5, b = 5;
  std::string s = "x", t = "y";
  GetModelNodeData(nullptr, a, s, t, b);
  EXPECT_EQ(N(a) + N(b) + s + t, "-1-1");
  GetAreaNodeData(nullptr, a, b, s, t);
  EXPECT_EQ(N(a) + N(b) + s + t, "-1-1");
}

TEST(ModelTreeKeys, BuiltKeysFollowTheGrammar) {
  // The expected keys are put together here by hand, not with the functions under test.
  EXPECT_EQ(DisciplineKey("3"), "Discipline" + c2 + "3");
  EXPECT_EQ(SubProjectKey("3", "4"), D("3") + c1 + "SubProject" + c2 + "4");
  EXPECT_EQ(AreaKey("1", "9"), D("1") + c1 + "Area" + c2 + "9");
  EXPECT_EQ(ModelKey("1", "P1"), D("1") + c1 + "Model" + c2 + "P1");
  // A placeholder key is the parent's whole key plus one more level with index 0.
  EXPECT_EQ(PlaceholderKey(AreaKey("1", "9"), "Model"), AreaKey("1", "9") + c1 + "Model" + c2 + "0");
  EXPECT_TRUE(IsModelKey(ModelKey("1", "A*B")));
  EXPECT_TRUE(IsModelKey(ModelKey("1", "[x")));  // key characters are never pattern characters
}

}  // namespace
}  // namespace qm
