// The review session of the filtered clashes: the model list and its copies, the control file, the
// session database, the run state, the working directory, and the failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "platform/fs/Path.h"
#include "standins/review/engine/Session.h"
#include "tests/reviewautosession/SessionFixture.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using test::Exec;
using test::SessionModel;
using test::Win;

// The whole Description of the error raised when no model ends up listed. It is the same whether
// the query gave no rows or every model found was left out; only the second case leaves a control
// file behind.
const char* const kNoModels = "No model files found to review in SmartPlant Review";

// The model query as the routine must send it, written out whole.
std::string ModelQueryText(const std::string& filter) {
  // The same clause goes into both halves of the UNION, and an empty filter leaves it out
  // altogether. The filter "clash_id = 7" becomes " WHERE(clash_id = 7) ", where the spaces and
  // brackets count because the sent text is compared character by character.
  const std::string w = filter.empty() ? "" : " WHERE(" + filter + ") ";
  // The first SELECT finds the models of side a and the second those of side b. UNION drops equal
  // rows, so a model on both sides or in several clashes comes once. Readers rely on the column
  // order: 0 is the discipline index, 1 the model type and 4 the file name.
  return "SELECT pdtable_113.discipline_indx_no, pdtable_113.model_type, pdtable_113.network_address, "
         "pdtable_113.path_name, pdtable_113.model_file_spec FROM ([clashes] INNER JOIN pdtable_111 ON "
         "[clashes].discipline_a = pdtable_111.discipline_name) INNER JOIN pdtable_113 ON "
         "(pdtable_113.discipline_indx_no = pdtable_111.discipline_indx_no) AND ([clashes].model_a = "
         "pdtable_113.model_no) " +
         w +
         "GROUP BY pdtable_113.discipline_indx_no, pdtable_113.model_type, pdtable_113.network_address, "
         "pdtable_113.path_name, pdtable_113.model_file_spec UNION SELECT pdtable_113.discipline_indx_no, "
         "pdtable_113.model_type, pdtable_113.network_address, pdtable_113.path_name, pdtable_113.model_file_spec "
         "FROM ([clashes] INNER JOIN pdtable_111 ON [clashes].discipline_b = pdtable_111.discipline_name) INNER "
         "JOIN pdtable_113 ON (pdtable_113.discipline_indx_no = pdtable_111.discipline_indx_no) AND "
         "([clashes].model_b = pdtable_113.model_no) " +
         w +
         "GROUP BY pdtable_113.discipline_indx_no, pdtable_113.model_type, pdtable_113.network_address, "
         "pdtable_113.path_name, pdtable_113.model_file_spec;";
}

// The model files that query gives, in its order, without discipline 3 of model type 1 or Null.
std::vector<std::string> QueryOrder(const std::string& filter) {
  // The query has no ORDER BY, so the expected order is got by running it on the same connection
  // instead of sorting names here.
  std::vector<std::string> out;
  auto rs = WorkingMDBConn()->Execute(ModelQueryText(filter));
  for (; !rs->Eof(); rs->MoveNext()) {
    const ado::Variant d = rs->Value(size_t{0}), t = rs->Value(size_t{1});
    if (!d.IsNull() && d.ToDouble() == 3 && (t.IsNull() || t.ToDouble() == 1)) continue;
    out.push_back(rs->Value(size_t{4}).ToText());
  }
  return out;
}

class ReviewSessionAutoCreate : public test::ReviewSessionFixture {
 protected:
  // Looks in the lines of the latest Build or BuildFails. The line is written before the copy is
  // made, so this also holds for a copy that was tried and failed.
  bool Copied(const SessionModel& m) const { return StatusesHold("Copying model file '" + m.source + "'"); }
  // This message names the copy, whereas the copying message names the project's file first; hence
  // the two different paths.
  bool UpToDate(const SessionModel& m) const { return StatusesHold("Model file '" + Copy(m) + "' is up to date"); }
  // Opens and closes a connection of its own for each count, so none is held over the next Build,
  // which may clear the same database.
  static int64_t SessionRows(const std::string& mdb, const char* table) {
    auto c = Connect2MDB(mdb, "");
    const auto n = static_cast<int64_t>(
        c->Execute(std::string("SELECT COUNT(*) FROM [") + table + "]")->Value(size_t{0}).ToDouble());
    CloseMDBConnection(c, false);
    return n;
  }
  // Cuts exactly four characters, so the path must end in a dot and three letters: "a.dri" with
  // ".mdb2" gives "a.mdb2".
  static std::string Sibling(const std::string& dri, const std::string& ext) {
    return dri.substr(0, dri.size() - 4) + ext;
  }
  static bool Exists(const std::string& windowsPath) { return sfs::exists(fs::ToHostPath(windowsPath)); }
};

// Follows one filtered build from the SQL sent, through the control file and the copied bytes, to
// the full sequence of status lines.
TEST_F(ReviewSessionAutoCreate, FilteredClashesListEachModelFileOnceCopiedBesideTheControlFile) {
  const auto ids = ClashIds();
  ASSERT_GE(ids.size(), 5u);
  // The order of these declarations matters. StructuralOfTypeOne sets all rows of the first
  // discipline 3 model to type 1, so the later search for type 0 has to find another model, and s1
  // and s0 differ.
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2), s1 = StructuralOfTypeOne(), s0 = ModelOf(3, "0");
  // Over the four clashes m1 stands on four sides, m2 on two, s1 and s0 on one each. With repeats
  // merged and s1 dropped by the discipline 3 rule, three files remain.
  SetClashModels(ids[0], m1, m2);
  SetClashModels(ids[1], m2, s1);
  SetClashModels(ids[2], m1, m1);
  SetClashModels(ids[3], s0, m1);
  Filter(AnyOf({ids[0], ids[1], ids[2], ids[3]}));
  const std::string filter = GetGridFilter();
  ASSERT_FALSE(filter.empty());

  std::vector<std::string> sent;
  // The hook is set just before Build and cleared straight after it. QueryOrder runs the same
  // query on this connection further down, and would otherwise be recorded too.
  WorkingMDBConn()->SetWillExecute([&](std::string_view sql, int32_t cursor, int32_t lock) {
    sent.push_back(std::string(sql) + "|" + std::to_string(cursor) + "|" + std::to_string(lock));
  });
  const std::string dri = Build();
  WorkingMDBConn()->SetWillExecute({});
  // Comparing with a list of one entry also demands that the routine sends no other statement
  // through this connection.
  EXPECT_EQ(sent, std::vector<std::string>{ModelQueryText(filter) + "|3|3"});  // static, optimistic

  EXPECT_EQ(GetFileFolder(dri), Win(work_) + "\\");
  EXPECT_EQ(GetFileExtension(dri), "dri");
  const std::vector<std::string> listed = Listed(dri);
  EXPECT_EQ(listed, QueryOrder(filter));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{m1.fileName, m2.fileName, s0.fileName}));
  EXPECT_EQ(listed.size(), 3u);
  for (const SessionModel& m : {m1, m2, s0})
    EXPECT_EQ(test::ReadFile(fs::ToHostPath(Copy(m))), test::ReadFile(fs::ToHostPath(m.source))) << m.fileName;
  // A model dropped by the rule must not be copied either, so leaving it out of the list alone is
  // not enough.
  EXPECT_FALSE(Exists(Copy(s1)));

  // The expected lines are built in the order of the control file, because models are reported one
  // after another as they are listed. The whole vector is compared, so an extra or misplaced line
  // fails.
  std::vector<std::string> expected = {"Generating SmartPlant Review session ...",
                                       "SmartPlant Review config file '" + dri + "'"};
  const auto models = Models();
  for (const std::string& fileName : listed)
    for (const auto& [number, m] : models)
      if (m.fileName == fileName) {
        expected.push_back("Copying model file '" + m.source + "' to '" + Copy(m) + "' ...");
        expected.push_back("Model file copied successfully");
      }
  expected.push_back("Generating SmartPlant Review session done (3 model files added)");
  EXPECT_EQ(statuses_, expected);
}

// Works out the expected files without the query under test, by looking up both sides of each
// clash in the Models map.
TEST_F(ReviewSessionAutoCreate, WithoutAFilterTheModelsOfAllClashesAreListed) {
  ASSERT_EQ(GetGridFilter(), "");
  // Worked out from the clashes and the two tables, side by side.
  std::set<std::string> expected;
  const auto models = Models();
  auto rs = WorkingMDBConn()->Execute("SELECT discipline_a, model_a, discipline_b, model_b FROM clashes");
  for (; !rs->Eof(); rs->MoveNext())
    for (size_t side : {0u, 2u}) {
      // The columns come in pairs of discipline and model: side 0 reads columns 0 and 1, side 2
      // reads columns 2 and 3.
      auto m = models.find(rs->Value(side + 1).ToText());
      ASSERT_NE(m, models.end());
      // The query joins on discipline and model number together, so a clash whose discipline
      // disagreed with its model would make this expectation wrong.
      ASSERT_EQ(m->second.discipline, rs->Value(side).ToText());
      // For a model number with several rows, Models keeps one whose type is neither 1 nor Null if
      // there is one. A model is therefore skipped here only when all its rows are of type 1 or
      // Null.
      if (m->second.disciplineIndex == 3 && (m->second.type == "1" || m->second.type == "NULL")) continue;
      expected.insert(m->second.fileName);
    }
  // Guards against demo data so small that the comparison would prove little.
  ASSERT_GT(expected.size(), 3u);

  const std::string dri = Build();
  const auto listed = Listed(dri);
  EXPECT_EQ(listed, QueryOrder(""));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  // The set comparison hides repeats; equal sizes rule them out.
  EXPECT_EQ(listed.size(), expected.size());
  EXPECT_EQ(statuses_.back(),
            "Generating SmartPlant Review session done (" + std::to_string(expected.size()) + " model files added)");
}

// Changes the type of one discipline 3 model at a time and checks whether it is listed, with m1 as
// the model that must stay in every round.
TEST_F(ReviewSessionAutoCreate, TheRuleOfDisciplineThreeSkipsModelTypeOneAndNullOnly) {
  const auto ids = ClashIds();
  const SessionModel m1 = ModelOf(1), s1 = StructuralOfTypeOne(), s0 = ModelOf(3, "0");
  SetClashModels(ids[0], m1, s1);
  SetClashModels(ids[1], s0, m1);
  Filter(AnyOf({ids[0], ids[1]}));
  struct Case {
    const char* model;  // "s1" or "s0"
    const char* update;
    bool listed;
  } cases[] = {
      {"s1", "model_type = 1", false},
      {"s0", "model_type = NULL", false},
      {"s0", "model_type = 2", true},
      {"s1", "model_type = 0", true},
  };
  // The rounds build on each other, since an update stays in the table for the next one. The
  // filter is the same throughout, so the expected results need a list that follows the changed
  // rows of pdtable_113.
  for (const Case& c : cases) {
    const SessionModel& m = std::string(c.model) == "s1" ? s1 : s0;
    Exec(WorkingMDBConn(),
         "UPDATE pdtable_113 SET " + std::string(c.update) + " WHERE model_no = " + SQLString(m.number));
    const auto listed = Listed(Build());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), m.fileName), c.listed ? 1 : 0) << c.update;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), m1.fileName), 1);
  }
}

// Builds the same session path four times: first new, then unchanged, then with the control file
// removed, then with another filter. Row counts and companion files tell a session left alone from
// one rebuilt.
TEST_F(ReviewSessionAutoCreate, TheSameFilterAgainIsUpToDateUntilTheControlFileGoesOrTheFilterChanges) {
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2);
  // The first clash holds only m1 and is alone in the filter; the second holds only m2 and waits
  // for the change of filter below.
  const auto ids = TwoOneModelClashes(m1, m2);
  const std::string dri = Build();
  ASSERT_EQ(Listed(dri), std::vector<std::string>{m1.fileName});
  const std::string mdb = Sibling(dri, ".mdb"), dr = Sibling(dri, ".dr"), mdb2 = Sibling(dri, ".mdb2");
  review::OpenSession(dri);  // as the viewer opens it: its database filled, its companions made
  ASSERT_EQ(SessionRows(mdb, "settings_dgn_files"), 1);
  ASSERT_TRUE(Exists(dr) && Exists(mdb2));

  // An unchanged session reports 0 files added, because no model is looked at. The database rows
  // and companions from the viewer must survive, which shows that nothing was cleared.
  EXPECT_EQ(Build(), dri);
  EXPECT_EQ(statuses_, (std::vector<std::string>{"Generating SmartPlant Review session ...",
                                                 "SmartPlant Review config file '" + dri + "'",
                                                 "SmartPlant Review session is up to date",
                                                 "Generating SmartPlant Review session done (0 model files added)"}));
  EXPECT_EQ(SessionRows(mdb, "settings_dgn_files"), 1);
  EXPECT_EQ(SessionRows(mdb, "settings_file_map"), 1);
  EXPECT_TRUE(Exists(dr) && Exists(mdb2));

  // The control file removed: rebuilt with the same list; the copies are as new as the project's files.
  ASSERT_TRUE(sfs::remove(fs::ToHostPath(dri)));
  EXPECT_EQ(Build(), dri);
  EXPECT_EQ(Listed(dri), std::vector<std::string>{m1.fileName});
  EXPECT_TRUE(UpToDate(m1));
  EXPECT_FALSE(Copied(m1));
  for (const char* table : {"settings_dgn_files", "settings_file_map", "settings_vlts"})
    EXPECT_EQ(SessionRows(mdb, table), 0) << table;
  // A rebuild removes the companions and empties the tables, so the viewer cannot carry on with
  // data of the former list.
  EXPECT_FALSE(Exists(dr));
  EXPECT_FALSE(Exists(mdb2));
  EXPECT_EQ(statuses_.back(), "Generating SmartPlant Review session done (1 model files added)");

  // Another filter: rebuilt with its list.
  review::OpenSession(dri);
  // The session was opened again just before, so that rows and companions exist once more and
  // their absence below is due to this rebuild.
  Filter("clash_id = " + ids[1]);
  EXPECT_EQ(Build(), dri);
  EXPECT_EQ(Listed(dri), std::vector<std::string>{m2.fileName});
  EXPECT_FALSE(StatusesHold("session is up to date"));
  // The earlier filter passed only m1, so m2 has no copy yet and must be copied now.
  EXPECT_TRUE(Copied(m2));
  EXPECT_EQ(SessionRows(mdb, "settings_dgn_files"), 0);
  EXPECT_FALSE(Exists(dr) || Exists(mdb2));
}

// Puts five models into five different states of source and copy, then checks in one rebuild which
// of them are copied.
TEST_F(ReviewSessionAutoCreate, ModelsAreCopiedOnlyWhenTheProjectsFileIsNewerOrTheCopyMissing) {
  const auto ids = ClashIds();
  std::vector<SessionModel> m;
  // Discipline 3 is left out so that the model type rule cannot drop one of the five.
  for (const auto& [number, model] : Models())
    if (model.disciplineIndex != 3 && m.size() < 5) m.push_back(model);
  ASSERT_EQ(m.size(), 5u);
  SetClashModels(ids[0], m[0], m[1]);
  SetClashModels(ids[1], m[2], m[3]);
  // Five models fill only five of the six sides, so the last one takes both sides of its clash.
  SetClashModels(ids[2], m[4], m[4]);
  Filter(AnyOf({ids[0], ids[1], ids[2]}));
  const std::string dri = Build();
  for (const auto& x : m) EXPECT_TRUE(Copied(x)) << x.fileName;

  // 0: as new as the project's file; 1: the project's file newer; 2: no copy; 3: the copy newer;
  // 4: the project's file unreadable.
  Age(m[1].source, 3600);
  ASSERT_TRUE(sfs::remove(fs::ToHostPath(Copy(m[2]))));
  Age(Copy(m[3]), 3600);
  const sfs::path gone = fs::ToHostPath(m[4].source), aside = gone.string() + "-aside";
  sfs::rename(gone, aside);
  // Without this the unchanged filter would end as up to date before the models are compared at
  // all.
  ASSERT_TRUE(sfs::remove(fs::ToHostPath(dri)));
  Build();
  // The project's file goes back to its place, and the other's time back to now, before the
  // checks, so a failed check leaves the project's files restored.
  sfs::rename(aside, gone);
  Age(m[1].source, 0);

  EXPECT_TRUE(UpToDate(m[0]) && !Copied(m[0]));
  EXPECT_TRUE(Copied(m[1]) && !UpToDate(m[1]));
  EXPECT_TRUE(Copied(m[2]) && Exists(Copy(m[2])));
  EXPECT_TRUE(UpToDate(m[3]) && !Copied(m[3]));
  // When the project's file cannot be read, the copy already there is kept and still listed.
  EXPECT_TRUE(UpToDate(m[4]) && !Copied(m[4]));
  const auto listed = Listed(dri);
  EXPECT_EQ(listed.size(), 5u);
  // The count covers listed models, not copies made: here 2 were copied and 3 were taken as up to
  // date.
  EXPECT_EQ(statuses_.back(), "Generating SmartPlant Review session done (5 model files added)");
}

// An empty option or one of blanks alone falls back to gTempDir, and a folder is accepted with or
// without its final backslash.
TEST_F(ReviewSessionAutoCreate, TheWorkingDirectoryOptionOrTheRunsTemporaryFolderHoldsTheSession) {
  const SessionModel m1 = ModelOf(1);
  FilterOneClash(m1, m1);
  const sfs::path plain = test::MakeScratchDir("plain"), slashed = test::MakeScratchDir("slashed");
  // Only the file name is kept from this first build; the rounds below expect the same name in
  // each folder.
  const std::string name = GetFileName(Build());
  struct Case {
    std::string option, folder;  // the folder with its final "\"
  } cases[] = {
      {"", gTempDir},
      {"   ", gTempDir},
      {Win(plain), Win(plain) + "\\"},
      {Win(slashed) + "\\", Win(slashed) + "\\"},
  };
  for (const Case& c : cases) {
    SetWorkingDirectoryOption(c.option);
    EXPECT_EQ(Build(), c.folder + name) << "'" << c.option << "'";
    // The path is put together from the case's folder, since Copy points into the fixture's own
    // working directory.
    EXPECT_TRUE(Exists(c.folder + m1.fileName)) << "'" << c.option << "'";
    EXPECT_EQ(Listed(c.folder + name), std::vector<std::string>{m1.fileName});
  }
}

// ---- failures ---------------------------------------------------------------------------------

class ReviewSessionAutoCreateFailures : public ReviewSessionAutoCreate {};

// The error text carries its value after "|||", to stand for %0%. Only the opening status line is
// expected, so the folder is checked before the control file is named.
TEST_F(ReviewSessionAutoCreateFailures, AMissingWorkingDirectoryIsNamed) {
  const std::string missing = Win(root_ / "nowhere");
  SetWorkingDirectoryOption(missing);
  Error e = BuildFails();
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "DesignReviewSessionAutoCreate");
  EXPECT_EQ(e.Description(), "SmartPlant Review working directory '%0%' not exists|||" + missing);
  EXPECT_EQ(statuses_, std::vector<std::string>{"Generating SmartPlant Review session ..."});
}

TEST_F(ReviewSessionAutoCreateFailures, NoClashInTheFilterWritesNothing) {
  Filter("clash_id = -1");
  Error e = BuildFails();
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "DesignReviewSessionAutoCreate");
  EXPECT_EQ(e.Description(), kNoModels);
  // The working directory was new, so an empty one shows that neither control file nor database is
  // made before the query has given a row.
  EXPECT_TRUE(sfs::is_empty(work_));
}

// A failed build must not count as done for its filter. Mode 0555 takes away the write permission;
// an account that bypasses mode bits, such as root, would not get the expected error.
TEST_F(ReviewSessionAutoCreateFailures, AFolderNotWritableFailsAndTheSameFilterRebuildsOnceItIs) {
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2);
  const auto ids = TwoOneModelClashes(m1, m2);
  const std::string dri = Build();

  Filter("clash_id = " + ids[1]);
  ASSERT_EQ(::chmod(work_.c_str(), 0555), 0);
  Error e = BuildFails();
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "DesignReviewSessionAutoCreate: IsFolderWritable");
  EXPECT_EQ(e.Description(), "Directory '%0%': write permission denied|||" + Win(work_));
  // Given back before the next Build needs it. TearDown does the same for a test that stops early.
  ASSERT_EQ(::chmod(work_.c_str(), 0755), 0);

  EXPECT_EQ(Build(), dri);
  // The control file of the first filter is still there. Had the failed run recorded the new
  // filter, that old list with m1 would pass as up to date.
  EXPECT_FALSE(StatusesHold("session is up to date"));
  EXPECT_EQ(Listed(dri), std::vector<std::string>{m2.fileName});
}

TEST_F(ReviewSessionAutoCreateFailures, AModelFolderNotReachableIsSkippedWithoutAMessage) {
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2);
  FilterOneClash(m1, m2);
  Exec(WorkingMDBConn(), "UPDATE pdtable_113 SET path_name = 'D:\\nowhere\\' WHERE model_no = " + SQLString(m2.number));
  const std::string dri = Build();
  EXPECT_EQ(Listed(dri), std::vector<std::string>{m1.fileName});
  // Not even the file name may appear, so the model is passed over before any copying message.
  EXPECT_FALSE(StatusesHold(m2.fileName));
  EXPECT_EQ(statuses_.back(), "Generating SmartPlant Review session done (1 model files added)");
}

// Tries names that climb to a parent folder with either slash, name a drive, are only "..", or are
// empty. Each must be reported and left out while m1 is still listed.
TEST_F(ReviewSessionAutoCreateFailures, AModelFileNameThatLeadsOutOfTheWorkingDirectoryIsRefused) {
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2);
  FilterOneClash(m1, m2);
  // The session goes one level below the fixture's folder, so a copy that climbed out by ".."
  // would land in work_, where the last check looks for it.
  const sfs::path inside = work_ / "inside";
  sfs::create_directory(inside);
  SetWorkingDirectoryOption(Win(inside));
  for (const char* name : {"..\\escaped.dgn", "../escaped.dgn", "C:escaped.dgn", "..", ""}) {
    Exec(WorkingMDBConn(),
         "UPDATE pdtable_113 SET model_file_spec = " + SQLString(name) + " WHERE model_no = " + SQLString(m2.number));
    const std::string dri = Build();
    EXPECT_EQ(Listed(dri), std::vector<std::string>{m1.fileName}) << name;
    EXPECT_TRUE(StatusesHold("Model file name '" + std::string(name) + "' is not valid")) << name;
    EXPECT_FALSE(StatusesHold("Copying model file '" + m2.source)) << name;
    EXPECT_FALSE(sfs::exists(work_ / "escaped.dgn"));
  }
}

TEST_F(ReviewSessionAutoCreateFailures, AFailedCopyIsReportedAndItsModelLeftOut) {
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2);
  FilterOneClash(m1, m2);
  sfs::create_directory(fs::ToHostPath(Copy(m2)));  // a folder where the copy belongs
  const std::string dri = Build();
  EXPECT_EQ(Listed(dri), std::vector<std::string>{m1.fileName});
  const auto copying =
      std::find(statuses_.begin(), statuses_.end(), "Copying model file '" + m2.source + "' to '" + Copy(m2) + "' ...");
  // Both assertions must stop the test, as the next line reads the entry after this one: the
  // copying line is written first and the system's error text follows it.
  ASSERT_NE(copying, statuses_.end());
  ASSERT_NE(copying + 1, statuses_.end());
  EXPECT_EQ(*(copying + 1), "Permission denied");
  EXPECT_EQ(statuses_.back(), "Generating SmartPlant Review session done (1 model files added)");
}

// Unlike a filter without clashes, this case writes the control file and then raises the error.
// The empty list must not be taken as up to date when the same filter comes again.
TEST_F(ReviewSessionAutoCreateFailures, EveryModelLeftOutWritesAnEmptyListAndTheSameFilterRebuildsLater) {
  const SessionModel m1 = ModelOf(1), m2 = ModelOf(2);
  FilterOneClash(m1, m2);
  sfs::create_directory(fs::ToHostPath(Copy(m1)));
  sfs::create_directory(fs::ToHostPath(Copy(m2)));
  Error e = BuildFails();
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "DesignReviewSessionAutoCreate");
  EXPECT_EQ(e.Description(), kNoModels);
  // A failing call returns no path, so the control file's name is taken from its status line.
  const auto dri = std::find_if(statuses_.begin(), statuses_.end(),
                                [](const std::string& s) { return s.starts_with("SmartPlant Review config file '"); });
  ASSERT_NE(dri, statuses_.end());
  // The text before the path has 31 characters, its opening quote included, and one closing quote
  // follows: for a line of 51 characters the path is the 20 from position 31.
  const std::string path = dri->substr(31, dri->size() - 32);
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(path)), "DesignReview_Control {\r\n}\r\n");

  // The same filter once the copies can be made: rebuilt, not taken as up to date.
  sfs::remove(fs::ToHostPath(Copy(m1)));
  sfs::remove(fs::ToHostPath(Copy(m2)));
  EXPECT_EQ(Build(), path);
  EXPECT_FALSE(StatusesHold("session is up to date"));
  EXPECT_EQ(Listed(path).size(), 2u);

  // Every folder unreachable.
  Exec(WorkingMDBConn(), "UPDATE pdtable_113 SET path_name = 'D:\\nowhere\\'");
  // The new filter asks for another list, so the control file with two models is rewritten as an
  // empty one.
  Filter("clash_id = " + ClashIds()[1]);
  e = BuildFails();
  EXPECT_EQ(e.Description(), kNoModels);
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(path)), "DesignReview_Control {\r\n}\r\n");
}

TEST_F(ReviewSessionAutoCreateFailures, DatabaseAndQueryErrorsCarryTheRoutinesName) {
  const auto ids = ClashIds();
  Filter("clash_id = " + ids[0]);
  const std::string dri = Build();
  // A session database that is none.
  test::WriteFile(fs::ToHostPath(Sibling(dri, ".mdb")), std::string(4096, 'x'));
  // With the control file still there, the same filter could end as up to date and never reach the
  // damaged database.
  ASSERT_TRUE(sfs::remove(fs::ToHostPath(dri)));
  Error e = BuildFails();
  // Only the start is compared, because the name of an inner routine may follow, as in
  // "DesignReviewSessionAutoCreate: IsFolderWritable".
  EXPECT_TRUE(e.Source().starts_with("DesignReviewSessionAutoCreate")) << e.Source();
  EXPECT_NE(e.Number(), 0);
  // A database failure must leave no control file, or a later run could find a list without a
  // usable database.
  EXPECT_FALSE(Exists(dri));
  // A working database without the disciplines.
  Exec(WorkingMDBConn(), "DROP TABLE pdtable_111");
  e = BuildFails();
  EXPECT_TRUE(e.Source().starts_with("DesignReviewSessionAutoCreate")) << e.Source();
  EXPECT_NE(e.Number(), 0);
}

// ---- the viewer reads what was written ----------------------------------------------------------

class ReviewSessionAutoCreateViewer : public ReviewSessionAutoCreate {};

// Compares what the viewer's side reads with the control file, before and after a rebuild under
// the same path.
TEST_F(ReviewSessionAutoCreateViewer, OpensTheListedCopiesAndTheNewListAfterARebuild) {
  const auto ids = ClashesOfThreeModels();
  const std::string dri = Build();
  const std::vector<std::string> first = SessionFiles(dri);
  // The control file itself counts as the first entry: 1 + 2 models make 3 here, and the
  // discipline 3 model of the second clash makes it 4 after the wider filter.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(review::OpenSession(dri).files, first);

  Filter(AnyOf({ids[0], ids[1]}));
  EXPECT_EQ(Build(), dri);
  const std::vector<std::string> second = SessionFiles(dri);
  ASSERT_EQ(second.size(), 4u);
  // The first opening filled the session database, so an equal list here shows that the rebuild
  // left no entries of the old one.
  EXPECT_EQ(review::OpenSession(dri).files, second);
  for (const std::string& f : second) EXPECT_TRUE(Exists(f)) << f;
}

}  // namespace
}  // namespace qm
