// Turning what the user opened into the current project: the demo project's control file, saved
// project databases, and the inputs that are refused.
#include "clashstore/ProjectDefinition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/Options.h"
#include "database/GlobalCRIS.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/SavedDatabase.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::SavedDatabase;
using test::Win;

// Passes control files and saved databases to SetProjectDefinition and compares the global project
// state it leaves: number, server, folder, schema flag, definition file, working path and
// read-only mode. The central test is a table whose cases each build an input, name the expected
// error or state, and start from the same defined demo project. Later tests cover a project
// without schema, a missing schema list, the readers of saved databases and the password setting.
sitetool::DemoOptions SmallDemo() {
  sitetool::DemoOptions o;
  o.clashes = 20;
  return o;
}

// Holds a pointer to a demo project that the shared fixture function owns, and an "in" folder
// under the test root where the cases put their inputs.
class ProjectDefinition : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    demo_ = &test::DemoProjectFixture(SmallDemo());
    test::sfs::create_directories(root_ / "in");
  }
  void TearDown() override {
    ReleaseCRIS();
    StoreTest::TearDown();
  }

 public:
  using StoreTest::root_;
  // Public, like root_, because the case lambdas reach it through a ProjectDefinition reference; a
  // test body belongs to a derived class and could not use protected members that way.
  std::string In(const std::string& name) const { return Win(root_ / "in" / name); }

 protected:
  // The definition as one text: number | ProjAddr | ProjFile | schema flag | definition file.
  static std::string State() {
    // After a control file the definition file is empty, so the text ends in a bar, as in
    // "DEMO|PDSSRV|...|online|".
    return GetCurrentProjectNo() + "|" + GetProjFileInfo().ProjAddr + "|" + GetProjFileInfo().ProjFile + "|" +
           (IsProjectSchemaExists() ? "online" : "offline") + "|" + GetProjectDefinitionFile();
  }

  const sitetool::DemoProject* demo_ = nullptr;
};

struct Case {
  const char* name;
  std::function<std::string(ProjectDefinition&)> input;        // makes the input, returns its path
  std::string number;                                          // the caller's project number
  std::function<std::string(const std::string& input)> error;  // "" : defined
  // A closing @ stands for the input path, which is not known until the case has built its input.
  std::string state;                                           // "" : as given below for a defined project
};

TEST_F(ProjectDefinition, InputsAndTheirResults) {
  const std::string demoCtl = demo_->controlFile;
  const std::string proj = demo_->projFileFolder;
  // An error description carries its template and then, after three bars, the argument for %0%;
  // here the argument is the input path.
  auto err = [](std::string text) { return [text](const std::string& in) { return text + "|||" + in; }; };
  // For messages that do not contain the path: the input is ignored and the text is compared as it
  // stands.
  auto plain = [](std::string text) { return [text](const std::string&) { return text; }; };
  auto none = [](const std::string&) { return std::string(); };
  const std::string invalid = "Invalid Quellmark access database '%0%'";
  const std::string missingDb = "Quellmark access database: '%0%' not exists";
  const std::string missingCtl = "Control file '%0%' not exists";

  const Case cases[] = {
      {"demo control file", [&](auto&) { return demoCtl; }, "DEMO", none, "DEMO|PDSSRV|" + proj + "|online|"},
      {"saved, upper case", [](auto& t) { return SavedDatabase{}.Write(t.In("a.MDB")); }, "OTHER", none,
       "DEMO|PDSSRV|\\\\PDSSRV\\proj|online|@"},
      {"saved, mixed case, schema gone",
       [](auto& t) {
         SavedDatabase s;
         // The number stored in the database wins over the caller's DEMO. No schema exists for
         // GONE, yet the project is still defined, only offline.
         s.number = "GONE";
         return s.Write(t.In("b.mDb"));
       },
       "DEMO", none, "GONE|PDSSRV|\\\\PDSSRV\\proj|offline|@"},
      {"further extension", [](auto& t) { return t.In("c.mdb.txt"); }, "DEMO", err(missingCtl), ""},
      {"blank", [](auto&) { return std::string("  "); }, "DEMO", plain("Control file not defined"), ""},
      {"empty", [](auto&) { return std::string(); }, "DEMO", plain("Control file not defined"), ""},
      {"missing control file", [](auto& t) { return t.In("none.cmd"); }, "DEMO", err(missingCtl), ""},
      {"missing saved database", [](auto& t) { return t.In("none.mdb"); }, "DEMO", err(missingDb), ""},
      {"text file named mdb",
       [](auto& t) {
         // The file exists and has the right extension, so the existence check passes and the
         // content is what gets it refused.
         test::WriteFile(t.root_ / "in" / "t.mdb", "not a database\r\n");
         return t.In("t.mdb");
       },
       "DEMO", err(invalid), ""},
      {"other password",
       [](auto& t) {
         SavedDatabase s;
         s.password = "Another#99";
         return s.Write(t.In("w.mdb"));
       },
       "DEMO", err(invalid), ""},
      {"no base clash table",
       [](auto& t) {
         SavedDatabase s;
         s.baseTable = false;
         return s.Write(t.In("e.mdb"));
       },
       "DEMO", err(invalid), ""},
      {"control file, number with blanks", [&](auto&) { return demoCtl; }, " DEMO",
       plain("Project number '%0%' is not valid||| DEMO"), ""},
      {"control file, number not a name", [&](auto&) { return demoCtl; }, "DE;MO",
       plain("Project number '%0%' is not valid|||DE;MO"), ""},
      {"control file, blank number", [&](auto&) { return demoCtl; }, "   ", plain("Project number not defined"), ""},
      {"saved, number not a name",
       [](auto& t) {
         SavedDatabase s;
         // The caller's DEMO is valid, so the refusal shows that the stored number is checked too.
         s.number = "x-1";
         return s.Write(t.In("n.mdb"));
       },
       "DEMO", plain("Project number '%0%' is not valid|||x-1"), ""},
      {"saved, NULL number",
       [](auto& t) {
         SavedDatabase s;
         // A NULL number and, in the next case, a missing row must both end in the same error.
         s.number.reset();
         return s.Write(t.In("nul.mdb"));
       },
       "DEMO", plain("Project number not defined"), ""},
      {"saved, no number row",
       [](auto& t) {
         SavedDatabase s;
         s.numberRow = false;
         return s.Write(t.In("nor.mdb"));
       },
       "DEMO", plain("Project number not defined"), ""},
      {"saved, no settings row",
       [](auto& t) {
         SavedDatabase s;
         s.addr.reset();
         return s.Write(t.In("ns.mdb"));
       },
       "DEMO", plain("proj_file settings not defined"), ""},
      {"saved, empty server",
       [](auto& t) {
         SavedDatabase s;
         s.addr = "";
         return s.Write(t.In("ea.mdb"));
       },
       "DEMO", plain("PROJ_ADDR not defined"), ""},
      {"saved, empty folder",
       [](auto& t) {
         SavedDatabase s;
         s.file = "";
         return s.Write(t.In("ef.mdb"));
       },
       "DEMO", plain("PROJ_FILE not defined"), ""},
      {"saved, blanks pass",
       [](auto& t) {
         SavedDatabase s;
         // Only empty strings are refused for server and folder; blanks are kept unchanged,
         // whereas a blank project number is an error.
         s.addr = " ";
         s.file = "  ";
         return s.Write(t.In("bl.mdb"));
       },
       "DEMO", none, "DEMO| |  |online|@"},
  };

  // Collects the working paths of all accepted cases, so that a name handed out twice is noticed.
  std::set<std::string> workingPaths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the defined demo project.
    FreeClashes();
    SetProjectDefinition(demoCtl, "DEMO");
    const std::string before = State();
    const std::string beforePath = GetWorkingMDBPath();
    // Switched on beforehand so that a successful definition has something to clear; otherwise the
    // later check would pass without proving anything.
    SetReadOnlyMode(true);
    // The input is built before the expected error, because that text may contain the path.
    const std::string input = c.input(*this);
    const std::string want = c.error(input);
    if (want.empty()) {
      SetProjectDefinition(input, c.number);
      std::string state = c.state;
      // Drops the @ and appends the path: "DEMO|...|online|@" becomes "DEMO|...|online|" followed
      // by the input.
      if (!state.empty() && state.back() == '@') state = state.substr(0, state.size() - 1) + input;
      EXPECT_EQ(State(), state);
      EXPECT_FALSE(IsReadOnlyMode());
      const std::string path = GetWorkingMDBPath();
      EXPECT_EQ(path.rfind(gTempDir, 0), 0u) << path;
      // The search starts just past the temporary folder's name, so finding no backslash means the
      // file lies directly in that folder. This relies on gTempDir ending with its own separator.
      EXPECT_EQ(path.find('\\', gTempDir.size()), std::string::npos);
      EXPECT_EQ(path.substr(path.size() - 4), ".mdb");
      // Defining a project only chooses the working name; the database itself is not there yet.
      EXPECT_FALSE(IsFileExists(path, kExistsFile));
      EXPECT_TRUE(workingPaths.insert(path).second) << path;
      EXPECT_NE(path, beforePath);
    } else {
      Error e = test::Failure([&] { SetProjectDefinition(input, c.number); });
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), want);
      EXPECT_EQ(e.Source().rfind("SetProjectDefinition", 0), 0u) << e.Source();
      // Errors about the proj_file settings, PROJ_ADDR and PROJ_FILE are excepted, so for them
      // nothing is asserted about the state. The search is case-sensitive, so "Project number"
      // messages are still compared.
      if (want.find("proj_file settings") == std::string::npos && want.find("PROJ_") == std::string::npos) {
        // Refused before the definition changed.
        EXPECT_EQ(State(), before);
        EXPECT_EQ(GetWorkingMDBPath(), beforePath);
      }
    }
  }
  FreeClashes();
}

TEST_F(ProjectDefinition, ControlFileOfAProjectWithoutSchemaLeavesTheNewDefinitionOffline) {
  SetReadOnlyMode(true);
  // The control file is good and the number well formed, so the call gets as far as the schema
  // check. By then number, server and working path have been replaced, and the error does not roll
  // them back.
  Error e = test::Failure([&] { SetProjectDefinition(demo_->controlFile, "NOSCHEMA"); });
  EXPECT_EQ(e.Description(), "Project schema of PDS-Project '%0%' not exists|||NOSCHEMA");
  EXPECT_EQ(e.Source(), "SetProjectDefinition");
  EXPECT_EQ(GetCurrentProjectNo(), "NOSCHEMA");
  EXPECT_EQ(GetProjFileInfo().ProjAddr, "PDSSRV");
  EXPECT_FALSE(IsProjectSchemaExists());
  EXPECT_NE(GetWorkingMDBPath(), "");
  // Read-only mode is cleared only on success, so the value set above must survive the error.
  EXPECT_TRUE(IsReadOnlyMode());
}

TEST_F(ProjectDefinition, WithoutRisASavedDatabaseIsOffline) {
  // No schema known to the RIS client: offline.
  test::sfs::remove(test::SiteDir() / "ris" / "schemas" / "SCHEMAS");
  const std::string path = SavedDatabase{}.Write(In("s.mdb"));
  // The empty caller's number does no harm, since a saved database supplies its own.
  SetProjectDefinition(path, "");
  EXPECT_EQ(State(), "DEMO|PDSSRV|\\\\PDSSRV\\proj|offline|" + path);
}

TEST_F(ProjectDefinition, AnOldWorkingFileOfTheNewNameIsRemoved) {
  // The temporary-name service gives names not yet used; a file of the name is removed all the same.
  SetProjectDefinition(demo_->controlFile, "DEMO");
  const std::string first = GetWorkingMDBPath();
  // The working path is in Windows form and must be converted before the test can write the file
  // on the host.
  test::WriteFile(fs::ToHostPath(first), "old");
  SetProjectDefinition(demo_->controlFile, "DEMO");
  EXPECT_NE(GetWorkingMDBPath(), first);
  EXPECT_EQ(GetWorkingMDBPath().rfind(gTempDir, 0), 0u);
}

TEST_F(ProjectDefinition, SavedDatabaseReaders) {
  const std::string path = SavedDatabase{}.Write(In("r.mdb"));
  EXPECT_TRUE(IsValidMDB(path));
  EXPECT_EQ(GetProjectNumber4MDB(path), "DEMO");
  ProjFileInfo info = GetProjFile4MDB(path);
  EXPECT_EQ(info.ProjAddr + "|" + info.ProjFile, "PDSSRV|\\\\PDSSRV\\proj");
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and could not share one braced list.
  for (auto* reader :
       {+[](const std::string& p) { IsValidMDB(p); }, +[](const std::string& p) { GetProjectNumber4MDB(p); },
        +[](const std::string& p) { GetProjFile4MDB(p); }}) {
    // A missing file raises an error even from IsValidMDB, which does not report it as false.
    Error e = test::Failure([&] { reader(In("gone.mdb")); });
    EXPECT_EQ(e.Description(), "Quellmark access database: '%0%' not exists|||" + In("gone.mdb"));
  }
  // The readers of a database under another password pass the engine's error on.
  SavedDatabase other;
  other.password = "Another#99";
  const std::string locked = other.Write(In("l.mdb"));
  // A password mismatch, by contrast, is a plain false here, while the number reader below raises
  // the engine's error with its own name at the front of the source.
  EXPECT_FALSE(IsValidMDB(locked));
  Error e = test::Failure([&] { GetProjectNumber4MDB(locked); });
  EXPECT_EQ(e.Number(), ado::kErrBadPassword);
  EXPECT_EQ(e.Source().rfind("GetProjectNumber4MDB", 0), 0u);
}

TEST_F(ProjectDefinition, PasswordSettingDecidesWhichSavedDatabasesAreValid) {
  SetPasswordSetting("Site#Pw-42");
  // The file is written once and only the setting changes afterwards, so the same path is valid,
  // then refused, then accepted again.
  const std::string path = SavedDatabase{}.Write(In("p.mdb"));
  EXPECT_TRUE(IsValidMDB(path));
  SetPasswordSetting("");
  EXPECT_FALSE(IsValidMDB(path));
  Error e = test::Failure([&] { SetProjectDefinition(path, ""); });
  EXPECT_EQ(e.Description(), "Invalid Quellmark access database '%0%'|||" + path);
  SetPasswordSetting("Site#Pw-42");
  SetProjectDefinition(path, "");
  EXPECT_EQ(GetProjectDefinitionFile(), path);
}

}  // namespace
}  // namespace qm
