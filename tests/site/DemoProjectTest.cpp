/*
 * Runs the demo generator, mostly through the qmsite program, and follows the resulting project
 * the way its readers would. The tests cover a round trip of the schema through the RIS tools, the
 * chain from registry to control file to project file to models, the refusal of bad options, and
 * the limits of --replace. Database checks go through the demotest helpers, which find a schema
 * below the current site, so tests that make their own site set QUELLMARK_SITE before they look up
 * a schema.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/UncPaths.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/project/PdsTables.h"
#include "tests/site/DemoSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using demotest::RunProgram;
using demotest::Value;
using qm::test::ReadFile;
using qm::test::ScopedEnv;
using qm::test::WriteFile;

namespace {

// Takes the names from the generator's own table list and keeps its order. The comparison with
// TablesOf therefore holds only while that list is sorted by name.
std::vector<std::string> SixteenTables() {
  std::vector<std::string> names;
  for (const auto& t : qm::pdsproject::ProjectTables()) names.emplace_back(t.name);
  return names;
}

std::vector<std::string> TablesOf(const sfs::path& db) {
  std::vector<std::string> rows =
      demotest::Rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'pdtable%' ORDER BY name");
  // Rows puts quotes round text, so the first and last characters are cut: 'pdtable_132' with its
  // quotes has 13 characters, and substr(1, 11) leaves the bare name.
  for (std::string& r : rows) r = r.substr(1, r.size() - 2);
  return rows;
}

}  // namespace

TEST(DemoProject, InitWithDemoGivesASchemaThatUnloadsAndLoadsBackUnchanged) {
  sfs::path site = qm::test::MakeScratchDir("demosite") / "site";
  sfs::path work = qm::test::MakeScratchDir("demowork");
  ASSERT_EQ(RunProgram("qmsite", {"init", site.string(), "--demo", "1000"}, work / "qmsite.out"), 0)
      << ReadFile(work / "qmsite.out");
  // From here on SchemaDb and the RIS programs must work on the site just made, so this comes
  // before the first schema lookup.
  ScopedEnv env("QUELLMARK_SITE", site.string());
  sfs::path db = demotest::SchemaDb("pd_demo");
  EXPECT_EQ(TablesOf(db), SixteenTables());
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM pdtable_132"), "1000");

  // The RIS tools see the schema: unload everything, load it into a new schema, compare.
  WriteFile(work / "in.txt", "create schema pd_copy;\r\nquit;\r\n");
  ASSERT_EQ(RunProgram("risbatch", {"-i", (work / "in.txt").string(), "-o", (work / "batch.out").string()}), 0);
  // Both dump layouts must give the same rows back. The second pass loads into the same pd_copy,
  // and "clear table" keeps the rows of the first pass from being counted twice.
  for (std::string layout : {"", "var "}) {
    WriteFile(work / "request", "pd_demo table with " + layout + "data all\r\n");
    sfs::path dump = work / "demo.dmp";
    RunProgram("risunlod", {"-m", "w", "-o", dump.string(), "-f", (work / "request").string()}, work / "unl.out");
    std::string d = ReadFile(dump);
    size_t creates = 0;
    // The search resumes one character after each hit, so every create statement is counted once.
    for (size_t p = d.find("create table pdtable_"); p != std::string::npos; p = d.find("create table pdtable_", p + 1))
      ++creates;
    EXPECT_EQ(creates, 16u);
    RunProgram("rislod",
               {"-m", "w", "-i", dump.string(), "-l", (work / "log").string(), "-b", (work / "bad").string(), "-c",
                "5000", "-s", "pd_copy", "clear", "table", "with", "data", "all"},
               work / "lod.out");
    // An empty bad file shows that no row was rejected, which the exit code is not asked about
    // here.
    EXPECT_EQ(ReadFile(work / "bad"), "") << layout;
    EXPECT_EQ(ReadFile(work / "lod.out").find("RIS Error"), std::string::npos) << ReadFile(work / "lod.out");
    sfs::path copy = demotest::SchemaDb("pd_copy");
    // TableRows sorts, so the load may store rows in another order without failing the comparison.
    for (const std::string& t : SixteenTables())
      EXPECT_EQ(demotest::TableRows(copy, t), demotest::TableRows(db, t)) << layout << t;
  }
}

TEST(DemoProject, ControlFileRunByPdsperlLeadsToTheProjectFileSeedAndModels) {
  const auto& p = qm::test::DemoProjectFixture();
  namespace reg = qm::registry;
  // The installed shell: PD_SHELL key, its perl and the control file.
  std::vector<std::string> versions;
  ASSERT_EQ(reg::EnumSubKeys(reg::kLocalMachine, "Software\\Varizevero\\PD_SHELL", "", versions), reg::Status::kOk);
  ASSERT_EQ(versions.size(), 1u);
  std::string key = "Software\\Varizevero\\PD_SHELL\\" + versions[0];
  reg::Value pathName, controlFile;
  ASSERT_EQ(reg::QueryValue(reg::kLocalMachine, key, "", "PathName", pathName), reg::Status::kOk);
  ASSERT_EQ(reg::QueryValue(reg::kLocalMachine, key, "", "ControlFile", controlFile), reg::Status::kOk);
  // Registry strings may carry a terminating NUL, so the data is cut at the first one; without a
  // NUL, find gives npos and the whole string stays.
  std::string shell = pathName.data.substr(0, pathName.data.find('\0'));
  EXPECT_EQ(controlFile.data.substr(0, controlFile.data.find('\0')), p.controlFile);
  EXPECT_EQ(shell, p.shellFolder);
  EXPECT_TRUE(sfs::exists(qm::test::BinDir() / "Bin" / "perl"));
  // The review palettes beside the program, copies of those the build put beside its programs.
  for (const char* palette : {"clash.pal", "other.pal"})
    EXPECT_EQ(ReadFile(qm::fs::ToHostPath(p.programFolder + "Palettes\\" + palette)),
              ReadFile(qm::test::BinDir() / "Palettes" / palette));

  // A copy of the control file with the environment dump injected before "__END__".
  std::string control = ReadFile(p.controlFileHost);
  EXPECT_NE(control.find("\r\n"), std::string::npos);
  EXPECT_NE(control.find("Gr\xF6\xDF"
                         "ere"),
            std::string::npos);  // Windows-1252 after __END__
  std::string dumpWin = qm::fs::ToWindowsPath(qm::test::TempDir() / "envdump.tmp");
  std::string doubled;
  // The path goes into a double-quoted Perl string, where a backslash starts an escape. D:\temp
  // would turn its \t into a tab, so it is written as D:\\temp.
  for (char c : dumpWin) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // The dump is laid out as an INI section, so that the profile reader can fetch single variables
  // from it below.
  std::string inject = "open(O, \">" + doubled +
                       "\");print O \"[ENV]\\n\";foreach $key (keys(%ENV)){print O \"$key=$ENV{$key}\\n\";} close(O);";
  // Perl stops reading code at __END__, so the dump has to go in front of it, where it also sees
  // the variables set by the lines above. The 7 in the replace call is the length of that marker.
  size_t end = control.find("__END__");
  ASSERT_NE(end, std::string::npos);
  control.replace(end, 7, inject + "\r\n__END__");
  // The blank in the file name also checks that a path with spaces reaches the script as one
  // argument.
  sfs::path copyHost = qm::test::TempDir() / "ctl copy.cmd";
  WriteFile(copyHost, control + "\r\n");
  qm::process::StartInfo si;
  si.program = qm::fs::ToHostPath(shell + "\\share\\pdsperl.exe");
  si.args = {"-s", qm::fs::ToWindowsPath(copyHost)};
  ASSERT_EQ(qm::process::Wait(qm::process::Start(si)), 0);
  sfs::path dump = qm::test::TempDir() / "envdump.tmp";
  ASSERT_TRUE(sfs::exists(dump));
  std::string addr = qm::profile::ReadValue(dump, "ENV", "PROJ_ADDR").value_or("");
  std::string projFile = qm::profile::ReadValue(dump, "ENV", "PROJ_FILE").value_or("");
  EXPECT_EQ(addr, p.server);
  EXPECT_EQ(projFile, p.projFileFolder);
  EXPECT_EQ(projFile.rfind("D:\\", 0), 0u);  // a path on the server, never a host path

  // The server and its local path, as the control file exported them, are joined to a UNC folder,
  // which must map to the same host file the generator reported.
  std::string folder = qm::LocalPath2UNC(addr, projFile, false);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(qm::fs::ToHostPath(folder + "proj_file"), p.projFileHost);
  std::string pf = ReadFile(p.projFileHost);
  // The length is given because the literal holds NUL bytes; without it the string would end at
  // the first one and be empty.
  std::string sep("\0\0\0\0h\0\0\0", 8);
  ASSERT_NE(pf.find(sep), std::string::npos);
  EXPECT_NE(pf.find(sep + p.projectNo + "   "), std::string::npos);
  // Skips the 8 separator bytes, then 21 bytes counted from the start of the project number, to
  // reach the description; 20 is the length of the expected text.
  EXPECT_EQ(pf.substr(pf.find(sep + p.projectNo) + 8 + 21, 20), "Quellmark demo plant");
  EXPECT_NE(pf.find(sep + std::string("\0", 1)), std::string::npos);  // a freed slot
  EXPECT_NE(pf.find(sep + "\xFF"), std::string::npos);                // a slot holding FF

  // Row 99 leads to the project folder with the seed files; every model to its design file.
  sfs::path db = demotest::SchemaDb(p.schema);
  std::vector<std::string> r99 = demotest::Rows(
      db, "SELECT network_address, path_name, rdb_file_spec FROM pdtable_102 WHERE type_of_rdb_data = 99");
  ASSERT_EQ(r99.size(), 1u);
  // The same conversion as for the project file, now with the folder that row 99 names.
  std::string dir = qm::LocalPath2UNC(p.server, p.projectDir, false);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(r99[0], "'" + p.server + "'|'" + p.projectDir + "'|'projseed.dgn'");
  EXPECT_EQ(Value(db, "SELECT rdb_file_spec FROM pdtable_102 WHERE type_of_rdb_data = 451"),
            std::to_string(p.clashDiscipline));
  for (const char* seedName : {"mdlsdz.dgn", "projseed.dgn"}) {
    qm::dgn::DesignFile seed = qm::dgn::Read(qm::fs::ToHostPath(dir + seedName));
    EXPECT_TRUE(seed.elements.empty());
    EXPECT_EQ(seed.MasterUnits(), "m");
    EXPECT_EQ(seed.SubUnits(), "mm");
    EXPECT_GT(seed.SubPerMast(), 1);
    EXPECT_GT(seed.UorPerSub(), 1);
  }
  std::vector<std::string> models =
      demotest::Rows(db, "SELECT network_address, path_name, model_file_spec FROM pdtable_113");
  ASSERT_FALSE(models.empty());
  int tils = 0;
  for (const std::string& m : models) {
    // Cuts the i-th value out of a row joined by bars and drops its quotes. For 'ab'|'cd' and i =
    // 1, b is 5 and the end is 9, so substr(6, 2) gives cd. It relies on text values that contain
    // no bar; a NULL or a number would lose characters.
    auto field = [&](int i) {
      size_t b = 0;
      for (int k = 0; k < i; ++k) b = m.find('|', b) + 1;
      size_t e = m.find('|', b);
      return m.substr(b + 1, (e == std::string::npos ? m.size() : e) - b - 2);
    };
    std::string unc = qm::LocalPath2UNC(field(0), field(1), false);
    ASSERT_FALSE(unc.empty()) << m;
    sfs::path file = qm::fs::ToHostPath(unc + field(2));
    EXPECT_TRUE(qm::dgn::IsDesignFile(file)) << file;
    // replace_extension changes the path in place, so it works on a copy. Not every model needs a
    // .til file beside it, but at least one must have it.
    sfs::path til = file;
    tils += sfs::exists(til.replace_extension(".til"));
  }
  EXPECT_GT(tils, 0);
}

TEST(DemoProject, BadInputFailsClearlyAndWritesNothing) {
  sfs::path root = qm::test::MakeScratchDir("badinput");
  sfs::path site = root / "site";
  // Each case has one bad option, so a failure points at that option. The site folder must not
  // even be created, which means the options are checked before anything is written.
  for (std::vector<std::string> extra : {std::vector<std::string>{"--project", "a-b"},
                                         {"--project", "x y"},
                                         {"--project", ""},
                                         {"--project", "P123456789012345678901"},
                                         {"--server", "bad name"},
                                         {"--server", "-SRV"},
                                         {"--clashes", "0"},
                                         {"--clashes", "ten"},
                                         {"--areas", "1"},
                                         {"--history", "0"},
                                         {"--disciplines", "2"}}) {
    std::vector<std::string> args{"demo", site.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(RunProgram("qmsite", args, root / "out"), 1) << extra[0] << " " << extra[1];
    EXPECT_FALSE(sfs::exists(site)) << extra[0] << " " << extra[1];
  }
  // RunProgram appends to the console file, so the message of the first case is still there after
  // the later ones.
  EXPECT_NE(ReadFile(root / "out").find("Project number 'a-b' is not valid"), std::string::npos)
      << ReadFile(root / "out");
  // The demo count given to init has to be refused just as early as the options of the demo
  // command.
  EXPECT_EQ(RunProgram("qmsite", {"init", site.string(), "--demo", "-5"}), 1);
  EXPECT_FALSE(sfs::exists(site));
}

TEST(DemoProject, AnExistingProjectNeedsReplaceAndReplaceTouchesOnlyWhatTheGeneratorMade) {
  sfs::path root = qm::test::MakeScratchDir("replace");
  sfs::path site = root / "site";
  ASSERT_EQ(RunProgram("qmsite", {"demo", site.string(), "--clashes", "20"}), 0);
  ScopedEnv env("QUELLMARK_SITE", site.string());
  sfs::path db = demotest::SchemaDb("pd_demo");
  // The whole database file is kept as bytes, so the refused run below must not have altered it at
  // all.
  std::string before = ReadFile(db);
  EXPECT_EQ(RunProgram("qmsite", {"demo", site.string(), "--clashes", "30"}, root / "out"), 1);
  EXPECT_NE(ReadFile(root / "out").find("exists already"), std::string::npos);
  EXPECT_EQ(ReadFile(db), before);
  sfs::path extra = site / "unc" / "PDSSRV" / "pds" / "demo" / "models" / "left.txt";
  ASSERT_EQ(RunProgram("qmsite", {"demo", site.string(), "--clashes", "30", "--replace"}), 0);
  // Exactly 30 rows: the 20 from the first run are gone, not added to.
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM pdtable_132"), "30");

  // A second project joins the same project file; the first stays.
  ASSERT_EQ(RunProgram("qmsite", {"demo", site.string(), "--project", "P2", "--clashes", "5", "--server", "SRV2"}), 0);
  std::string pf = ReadFile(site / "unc" / "PDSSRV" / "pds" / "projfile" / "proj_file");
  // The blank after the number ends the match there, so a longer number that begins with P2 would
  // not pass.
  EXPECT_NE(pf.find(std::string("\0\0\0\0h\0\0\0", 8) + "P2 "), std::string::npos);
  EXPECT_NE(pf.find(std::string("\0\0\0\0h\0\0\0", 8) + "DEMO "), std::string::npos);
  EXPECT_EQ(Value(demotest::SchemaDb("pd_p2"), "SELECT network_address FROM pdtable_102 WHERE type_of_rdb_data = 99"),
            "SRV2");
  // The folder is named in lower case, though the project was given as P2.
  EXPECT_TRUE(sfs::is_directory(site / "unc" / "SRV2" / "pds" / "p2" / "models"));

  // A schema or folder the generator did not make is never replaced.
  WriteFile(root / "in.txt",
            "create schema pd_own;\r\ndefault schema pd_own;\r\ncreate table keep (a int);\r\ncommit;\r\nquit;\r\n");
  // Makes pd_own with the RIS tool itself, so it has the name that project OWN would take but none
  // of the generator's work in it.
  ASSERT_EQ(RunProgram("risbatch", {"-i", (root / "in.txt").string(), "-o", (root / "b.out").string()}), 0);
  EXPECT_EQ(RunProgram("qmsite", {"demo", site.string(), "--project", "OWN", "--replace"}, root / "out2"), 1);
  EXPECT_NE(ReadFile(root / "out2").find("was not made by the demo generator"), std::string::npos);
  EXPECT_EQ(Value(demotest::SchemaDb("pd_own"), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'keep'"), "1");
  // Here no schema is made for MINE, only a folder with a foreign file, which must be enough to
  // stop the run.
  sfs::create_directories(site / "unc" / "PDSSRV" / "pds" / "mine");
  WriteFile(site / "unc" / "PDSSRV" / "pds" / "mine" / "data.txt", "x");
  EXPECT_EQ(RunProgram("qmsite", {"demo", site.string(), "--project", "MINE", "--replace"}), 1);
  EXPECT_TRUE(sfs::exists(site / "unc" / "PDSSRV" / "pds" / "mine" / "data.txt"));
  (void)extra;
}
