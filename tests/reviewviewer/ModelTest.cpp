// The viewer stand-in's model, query language, display sets and fit, answered by its engine here.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/automation/Review.h"
#include "platform/fs/Path.h"
#include "standins/review/engine/Engine.h"
#include "tests/support/TestEnv.h"

namespace qm::review {
namespace {

using automation::Args;
using automation::DrDisplaySetDbl;
using automation::DrStringArray;
using automation::List;
using automation::Value;

Value L(int32_t n) { return Value(n); }
Value S(const std::string& s) { return Value(s); }

// Two models in units of 1000 sub units of 10 units of resolution: "a.dgn" with linkages 1 2 3 4
// (twice) and 5 6 7 8, "b.dgn" with 1 2 3 4 and -32768 1 2 3; "c.dgn" is no design file.
class ReviewModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeScratchDir("model");
    // One master unit is 1000 * 10 = 10000 units of resolution, so the first element's upper
    // corner 10000 20000 30000 becomes 1 2 3 in the model.
    const std::string head = "QMDGN 1\r\nmodel_no=A\r\nmaster=m\r\nsub=mm\r\nsubpermast=1000\r\nuorpersub=10\r\n";
    // Each E line holds level, colour, the low and high corners of the range, then the linkage
    // numbers, which may be absent as in the last line.
    test::WriteFile(dir_ / "a.dgn", head +
                                        "E 1 3 0 0 0 10000 20000 30000 1 2 3 4\r\n"
                                        "E 1 3 -10000 0 0 0 10000 10000 1 2 3 4\r\n"
                                        "E 2 4 50000 50000 50000 60000 60000 60000 5 6 7 8\r\n"
                                        "E 2 4 0 0 0 1 1 1\r\n");
    // The name is in capitals here and in the control file, while the queries ask for b.dgn, so
    // file names must match whatever their case.
    test::WriteFile(dir_ / "B.DGN", head +
                                        "E 1 3 100000 0 0 110000 10000 10000 1 2 3 4\r\n"
                                        "E 1 3 0 0 0 10000 10000 10000 -32768 1 2 3\r\n");
    test::WriteFile(dir_ / "c.dgn", "not a design file\r\n");
    test::WriteFile(dir_ / "s.dri",
                    "DesignReview_Control {\r\n dgn{ name {a.dgn} }\r\n dgn{ name {B.DGN} }\r\n"
                    " dgn{ name {c.dgn} }\r\n dgn{ name {missing.dgn} }\r\n}\r\n");
    engine_.SetReady();
    Args attach{S(fs::ToWindowsPath(dir_ / "s.dri")), L(0)};
    // Neither the file that is no design file nor the missing one may make the attach fail. A
    // fatal failure in SetUp keeps the test body from running on an engine without a session.
    ASSERT_EQ(Call("SessionAttach", attach), 0);
  }

  int32_t Call(const std::string& member, Args& args) {
    engine_.Call(member, args);
    return std::get<int32_t>(args.back());
  }
  // The count comes back in the third argument and is read only on success. After a failure it is
  // set to -1, so a count left from an earlier query cannot be taken for an answer.
  int32_t Query(const std::string& text, int32_t& count) {
    Args a{S(text), L(0), L(0), L(0)};
    int32_t status = Call("Query", a);
    count = status == 0 ? std::get<int32_t>(a[2]) : -1;
    return status;
  }
  // The statements travel as the list form of a DrStringArray, one statement per item, whereas
  // Query takes them as one text with line ends.
  int32_t Create(const std::string& name, int32_t id, const std::vector<std::string>& statements) {
    DrStringArray arr;
    arr.statements = statements;
    Args a{S(name), L(id), L(0), Value(arr.ToList()), S("Created by Quellmark"), L(0), L(0)};
    return Call("CreateDisplaySet", a);
  }
  std::string ErrorText(int32_t code) {
    Args a{L(code), Value(), L(0)};
    Call("ErrorString", a);
    return std::get<std::string>(a[1]);
  }
  std::vector<std::string> OwnJournal() {
    for (auto& [pid, lines] : ReadJournals())
      if (pid == ::getpid()) return lines;
    return {};
  }

  std::filesystem::path dir_;
  // GoogleTest builds a new fixture for each test, so found elements and display sets do not carry
  // over from one test to the next.
  Engine engine_{Knobs{}};
};

TEST_F(ReviewModel, ElementsInMasterUnitsAndFilesThatAreNoDesignFilesJournaled) {
  const auto& elements = engine_.SessionModel().Elements();
  // Four elements come from a.dgn and two from B.DGN, in the order of the control file. The
  // element's file number counts the control file as 0, so a.dgn is 1 and B.DGN is 2.
  ASSERT_EQ(elements.size(), 6u);
  EXPECT_EQ(elements[0].file, 1);
  EXPECT_EQ(elements[0].range, (std::array<double, 6>{0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(elements[2].level, 2);
  EXPECT_EQ(elements[2].colour, 4);
  EXPECT_EQ(elements[4].file, 2);
  EXPECT_EQ(elements[5].linkage, (std::vector<int64_t>{-32768, 1, 2, 3}));
  int notes = 0;
  // The condition adds 0 or 1 per line. Two notes, one for each unusable model, hold as long as
  // the journal covers the single attach made by SetUp.
  for (const std::string& l : OwnJournal())
    notes += l.find("\tmodel\t") != std::string::npos &&
             (l.find("c.dgn") != std::string::npos || l.find("missing.dgn") != std::string::npos);
  EXPECT_EQ(notes, 2);
}

TEST_F(ReviewModel, QueryLanguage) {
  // THROW AWAY starts an inner find that runs to END FIND and is then taken from what was found
  // before. In the case with two of them, the 6 elements lose the 3 with linkage 1 2 3 4, then the
  // 1 with 5 6 7 8, and 2 are left. KEEP ONLY inside such a block narrows only the inner find. An
  // END FIND with no THROW AWAY before it does no harm.
  struct Case {
    const char* text;
    int32_t count;
  } cases[] = {
      {"FIND Linkages 1 2 3 4", 3},
      {"FIND Linkages 1 2 3 4\r\nKEEP ONLY File b.dgn", 1},  // case ignored
      {"FIND Linkages 1 2 3 4\r\nADD Linkages 5 6 7 8\r\nKEEP ONLY File a.dgn", 3},
      {"FIND Linkages 1 2 3", 0},  // all numbers must be equal
      {"FIND Linkages 9 9 9 9\r\nADD Linkages -32768 1 2 3", 1},
      {"ADD Linkages 5 6 7 8\r\nFIND Linkages 1 2 3 4", 3},  // FIND replaces
      {"FIND FILE a.dgn, b.dgn", 6},
      {"ADD FILE s.dri, c.dgn, nothing.dgn", 0},  // the control file and a broken model hold nothing
      {"FIND FILE a.dgn\r\nTHROW AWAY\r\nFIND Linkages 1 2 3 4\r\nKEEP ONLY File a.dgn\r\nEND FIND", 2},
      {"FIND FILE a.dgn, b.dgn\r\nTHROW AWAY\r\nFIND Linkages 1 2 3 4\r\nEND FIND\r\nTHROW AWAY\r\n"
       "FIND Linkages 5 6 7 8\r\nEND FIND",
       2},
      {"FIND Linkages 5 6 7 8\r\nEND FIND", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    int32_t count = 0;
    EXPECT_EQ(Query(c.text, count), 0) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  int32_t count = 0;
  // A valid statement goes first in each query, so the status shows that one bad line refuses the
  // whole query. The error text must quote that line alone, not the full query.
  for (const char* bad : {"FIND Linkages 1 x 3 4", "SELECT ALL", "FIND Linkages"}) {
    EXPECT_EQ(Query(std::string("FIND FILE a.dgn\r\n") + bad, count), automation::kDrBadStatement) << bad;
    EXPECT_NE(ErrorText(automation::kDrBadStatement).find(std::string("'") + bad + "'"), std::string::npos) << bad;
  }
}

TEST_F(ReviewModel, FoundElementsAndTheElementOperation) {
  int32_t count = 0;
  ASSERT_EQ(Query("FIND Linkages 1 2 3 4", count), 0);
  ASSERT_EQ(count, 3);
  std::vector<int32_t> handles;
  for (int32_t i = 0; i < count; ++i) {
    // The second argument is a position in the last query's result, counted from 0; the element's
    // handle comes back in the first.
    Args a{L(0), L(i), L(0)};
    ASSERT_EQ(Call("FoundElement", a), 0);
    handles.push_back(std::get<int32_t>(a[0]));
    Args op{a[0], L(1), L(0), L(0)};
    EXPECT_EQ(Call("ElementOperation", op), 0);
  }
  // Handles count the session's elements from 1 across all files. The linkage 1 2 3 4 sits on
  // elements 0, 1 and 4 of the list, hence 1, 2 and 5.
  EXPECT_EQ(handles, (std::vector<int32_t>{1, 2, 5}));
  // Three elements were found, so positions 0 to 2 are valid and 3 is the first one refused.
  Args past{L(0), L(3), L(0)};
  EXPECT_EQ(Call("FoundElement", past), automation::kDrBadArgument);
  Args bad{L(99), L(1), L(0), L(0)};
  EXPECT_EQ(Call("ElementOperation", bad), automation::kDrBadArgument);
  int ops = 0;
  for (const std::string& l : OwnJournal()) ops += l.find("\tElementOperation\t") != std::string::npos;
  // Three good calls and the refused one with handle 99 make four: failing calls are journaled
  // too.
  EXPECT_EQ(ops, 4);
}

TEST_F(ReviewModel, DisplaySets) {
  // All 6 elements less the 3 with linkage 1 2 3 4 leave 3, the count checked further down.
  EXPECT_EQ(Create("other", 1, {"FIND FILE a.dgn, b.dgn", "THROW AWAY", "FIND Linkages 1 2 3 4", "END FIND"}), 0);
  // An id can be used once, even under a different name. The same set is then accepted with id 2.
  EXPECT_EQ(Create("comp_a", 1, {"FIND Linkages 1 2 3 4"}), automation::kDrDisplaySetIdInUse);
  EXPECT_EQ(Create("comp_a", 2, {"FIND Linkages 1 2 3 4", "KEEP ONLY File a.dgn", "END FIND"}), 0);
  // A set with a bad statement must not be kept, so id 3 has no name in the loop below. A set with
  // no statements at all is valid and simply empty.
  EXPECT_EQ(Create("bad", 3, {"FIND Nothing"}), automation::kDrBadStatement);
  EXPECT_EQ(Create("mine", 4, {}), 0);
  EXPECT_EQ(engine_.DisplaySets().at(1).description, "Created by Quellmark");

  Args find{S("comp_a"), L(0), L(0)};
  EXPECT_EQ(Call("FindDisplaySet", find), 0);
  EXPECT_EQ(find[1], L(2));
  // Set names are compared with their case, unlike member names, file names and query words.
  Args none{S("COMP_A"), L(0), L(0)};
  EXPECT_EQ(Call("FindDisplaySet", none), automation::kDrNoSuchDisplaySet);

  // Folds status and count into one number: a failing call gives the negated status, so it cannot
  // be mistaken for a count.
  auto count = [&](const std::string& name, int32_t id) {
    Args a{S(name), L(id), L(0), L(0), L(0)};
    int32_t status = Call("ElementCount", a);
    return status ? -status : std::get<int32_t>(a[3]);
  };
  EXPECT_EQ(count("other", 1), 3);
  EXPECT_EQ(count("comp_a", 2), 2);
  EXPECT_EQ(count("comp_a", 1), -automation::kDrNoSuchDisplaySet);  // name and id must agree
  EXPECT_EQ(count("mine", 4), 0);

  // Id 3 was refused and id 5 never asked for, so both must fail; the other three must give the
  // name they were made with.
  for (int32_t n : {1, 2, 3, 4, 5}) {
    Args a{L(n), Value(), L(0)};
    const int32_t status = Call("DisplaySetName", a);
    if (n == 3 || n == 5) EXPECT_NE(status, 0) << n;
    else EXPECT_EQ(a[1], S(n == 1 ? "other" : n == 2 ? "comp_a" : "mine")) << n;
  }

  // The argument goes in as a default record and is replaced by the set's settings. The test
  // changes a few fields of that record and writes all of it back, since the write takes a whole
  // record.
  Args read{S("comp_a"), L(2), Value(DrDisplaySetDbl{}.ToList()), L(0)};
  ASSERT_EQ(Call("DisplaySetSettingsRead", read), 0);
  DrDisplaySetDbl s = DrDisplaySetDbl::FromList(std::get<List>(read[2]));
  EXPECT_EQ(s.setName, "comp_a");
  s.hide = 1, s.wireframe = 1, s.paletteOn = 1, s.paletteFile = "C:\\p\\clash.pal";
  Args write{S("comp_a"), L(2), Value(s.ToList()), L(0), L(0)};
  ASSERT_EQ(Call("DisplaySetSettingsWrite", write), 0);
  EXPECT_EQ(engine_.DisplaySets().at(2).settings.paletteFile, "C:\\p\\clash.pal");
  EXPECT_EQ(engine_.DisplaySets().at(2).settings.hide, 1);

  // The range encloses both elements of the set: (0,0,0) to (1,2,3) and (-1,0,0) to (0,1,1)
  // together give (-1,0,0) to (1,2,3). A set without elements has no range, so it is an error
  // rather than a box of zeros.
  Args range{S("comp_a"), L(2), Value(List{}), Value(List{}), L(0)};
  ASSERT_EQ(Call("DisplaySetRange", range), 0);
  EXPECT_EQ(std::get<List>(range[2]).items, (List{{-1.0, 0.0, 0.0}}.items));
  EXPECT_EQ(std::get<List>(range[3]).items, (List{{1.0, 2.0, 3.0}}.items));
  Args empty{S("mine"), L(4), Value(List{}), Value(List{}), L(0)};
  EXPECT_EQ(Call("DisplaySetRange", empty), automation::kDrNoElements);

  Args del{S("comp_a"), L(2), L(0), L(0)};
  EXPECT_EQ(Call("DeleteDisplaySet", del), 0);
  EXPECT_EQ(Call("DeleteDisplaySet", del), automation::kDrNoSuchDisplaySet);
  // Of the three sets that were made, "other" and "mine" remain.
  EXPECT_EQ(engine_.DisplaySets().size(), 2u);

  // A new session starts without sets.
  Args attach{S(fs::ToWindowsPath(dir_ / "s.dri")), L(0)};
  // Attaching the same control file again counts as a new session as well.
  ASSERT_EQ(Call("SessionAttach", attach), 0);
  EXPECT_TRUE(engine_.DisplaySets().empty());
}

TEST_F(ReviewModel, FitSetsTheMainViewsVolume) {
  // The corners span a cube with its centre at (1,1,1) and a half diagonal of sqrt(3). With half
  // the viewing angle at 30 degrees, the eye must stand sqrt(3) / tan(30) = 3 from the target.
  List l{{0.0, 0.0, 0.0}}, h{{2.0, 2.0, 2.0}};
  Args fit{L(0), L(0), Value(l), Value(h), L(0)};
  ASSERT_EQ(Call("Fit", fit), 0);
  // This refers to the engine's own view, not a copy, so it has to be used while the engine lives.
  const auto& v = engine_.MainView();
  EXPECT_DOUBLE_EQ(v.target.x, 1);
  EXPECT_DOUBLE_EQ(v.target.y, 1);
  EXPECT_DOUBLE_EQ(v.target.z, 1);
  const double d =
      std::sqrt((v.eye.x - 1) * (v.eye.x - 1) + (v.eye.y - 1) * (v.eye.y - 1) + (v.eye.z - 1) * (v.eye.z - 1));
  EXPECT_NEAR(d, std::sqrt(3.0) / std::tan(M_PI / 6), 1e-9);  // the half diagonal fills the 60 degrees
  EXPECT_GT(v.eye.x, 1);                                      // seen from where it was seen before
  EXPECT_LT(v.eye.y, 1);
  // View 1 is refused, as the view calls refuse it: only view 0 can be fitted here.
  Args other{L(1), L(0), Value(l), Value(h), L(0)};
  EXPECT_EQ(Call("Fit", other), automation::kDrNoSuchView);
}

}  // namespace
}  // namespace qm::review
