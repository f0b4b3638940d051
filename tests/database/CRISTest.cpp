/*
 * Drives the CRIS class through its outer calls: SQL written by the RIS command-line tools, the
 * search for an installation, schema handling, and statements sent to Oracle or SQL Server over
 * scripted ADO servers. Tests that run the tools make an Env first and a CRIS after it, then
 * compare a call's result with what Rows reads back and with the state of the object's temporary
 * folder. Failures are caught as qm::Error, whose description keeps placeholders such as %0% and
 * carries their values behind ||| marks. Tests that damage a tool do so inside the installation
 * folder, after InstallRis has filled it and before the call under test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/RegistryModule.h"
#include "database/CRIS.h"
#include "database/GlobalCRIS.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/fs/Path.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "tests/database/RisFixture.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using qm::test::ReadFile;
using qm::test::WriteFile;
using namespace qm::risfix;

namespace qm {
// Forwards to CRIS::RISGetError, so that the reading of error boxes can be tested on prepared
// files without running a tool.
struct CRISTestPeer {
  static std::string RISGetError(CRIS& c, const std::string& file) { return c.RISGetError(file); }
};
}  // namespace qm

// The global object ends with the process and removes its temporary folder then, through the site's
// path checks, whose state is made after the object and must still be there.
TEST(CRIS, GlobalObjectRemovesItsFolderWhenTheProcessEnds) {
  // Made in the parent process: EXPECT_EXIT runs its statement in a child, and the last check
  // needs the same path after that child has ended.
  const sfs::path base = qm::test::MakeScratchDir("crisexit");
  // The child releases the global object before it changes gTempDir, so GetCRIS must build its
  // folder below the new base. Exit code 0 means the folder exists under base, 2 that it is
  // missing or elsewhere. std::exit matters here because it runs the destructors of static
  // objects.
  EXPECT_EXIT(
      {
        qm::ReleaseCRIS();
        qm::gTempDir = qm::fs::ToWindowsPath(base) + "\\";
        const sfs::path own = qm::fs::ToHostPath(qm::GetCRIS().GetTempDir());
        std::exit(sfs::is_directory(own) && own.string().rfind(base.string() + "/", 0) == 0 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  // The child saw its folder exist, so an empty base now means that the folder went away during
  // process exit.
  EXPECT_TRUE(sfs::is_empty(base));
}

TEST(CRIS, DBWriteChangesTheSchemaAndLeavesNothingBehind) {
  Env env;
  qm::CRIS c;
  CreateSchemas(c, {"pd_p1"});
  // Through RIS a successful write answers -1, not a row count, even for a script of several
  // statements.
  EXPECT_EQ(c.DBWrite("pd_p1",
                      "CREATE TABLE pdtable_102 (type_of_rdb_data int, lock_owner char(10));\r\n"
                      "INSERT INTO pdtable_102 VALUES (99, 'QM_jdoe');\r\nINSERT INTO pdtable_102 VALUES (1, 'x');"),
            -1);
  EXPECT_EQ(c.DBWrite("pd_p1", "UPDATE pdtable_102 SET lock_owner = NULL WHERE(type_of_rdb_data = 99);"), -1);
  // The order is by type_of_rdb_data, so the row with 1 ('x') comes before the row with 99, whose
  // owner was just set to NULL; Rows gives a Null as the text NULL.
  EXPECT_EQ(Rows("pd_p1", "SELECT lock_owner FROM pdtable_102 ORDER BY type_of_rdb_data"),
            (std::vector<std::string>{"x", "NULL"}));
  EXPECT_TRUE(FolderEmpty(c.GetTempDir()));
  // A statement on an unknown column: the box lines of the error as one message, nothing kept.
  try {
    // The first UPDATE is valid alone and would set both rows to 'y'. Only the second one fails,
    // so the unchanged rows read below prove that the whole script is undone together.
    c.DBWrite("pd_p1", "UPDATE pdtable_102 SET lock_owner = 'y';\r\nUPDATE pdtable_102 SET nosuch = 1;");
    FAIL();
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 1);
    // Each level puts its own name in front, so the outermost method comes first.
    EXPECT_EQ(e.Source(), "CRIS::DBWrite: CRIS::RISWrite");
    const std::string& d = e.Description();
    // The box starts with its border of 79 stars, and the first line break of the box has become
    // %0%. The break itself is found again behind the ||| marks.
    EXPECT_EQ(d.rfind(std::string(79, '*') + "%0%* RIS Error: RIS_E_UNKNOWN_COLUMN", 0), 0u) << d;
    EXPECT_NE(d.find("|||\r\n"), std::string::npos);
  }
  EXPECT_EQ(Rows("pd_p1", "SELECT lock_owner FROM pdtable_102 ORDER BY type_of_rdb_data"),
            (std::vector<std::string>{"x", "NULL"}));
  EXPECT_TRUE(FolderEmpty(c.GetTempDir()));
  // An index that cannot be made alone is no failure.
  EXPECT_EQ(c.DBWrite("pd_p1", "CREATE INDEX i1 ON pdtable_102 (nosuch);"), -1);
  // Names are checked before any tool runs.
  EXPECT_THROW(c.DBWrite("pd_p1; drop", "DELETE FROM pdtable_102;"), qm::Error);
  // A blank schema name is refused as well. The count of 2 read next shows that neither DELETE
  // ran.
  EXPECT_THROW(c.DBWrite("  ", "DELETE FROM pdtable_102;"), qm::Error);
  EXPECT_EQ(Rows("pd_p1", "SELECT count(*) FROM pdtable_102"), std::vector<std::string>{"2"});
}

TEST(CRIS, AToolThatEndsWithAnErrorCodeFailsEvenWithoutAnErrorBox) {
  Env env;
  qm::CRIS c;
  CreateSchemas(c, {"pd_x1"});
  // A risbatch whose output reads as success but whose exit code says it failed.
  InstallRis("09.00", "RISX");
  const sfs::path fake = qm::fs::ToHostPath("C:\\RISX\\BIN\\risbatch");
  // The entry is removed first so that the write makes a new file. If the entry is a link, writing
  // through it would overwrite the tool it points to.
  sfs::remove(fake);
  // The script runs the working risbatch with the same arguments, so the output is that of a real
  // run, and then replaces the exit code with 3.
  WriteFile(fake, "#!/bin/sh\n\"" + (qm::test::BinDir() / "risbatch").string() + "\" \"$@\"\nexit 3\n");
  sfs::permissions(fake, sfs::perms::owner_all);
  c.SetUseRIS("C:\\RISX\\BIN");
  try {
    c.DBWrite("pd_x1", "CREATE TABLE t (a int);");
    FAIL() << "reported success";
  } catch (const qm::Error& e) {
    // With the values filled in: %0% is risbatch and %1% is 3.
    EXPECT_EQ(e.Description(), "%0% failed with exit code %1%|||risbatch|||3");
  }
}

// A tool that cannot be started (its program file gone, or a file there that is no program: the
// interpreter's errorlevel 9009) is "not found" in the RIS BIN folder, whichever run started it.
TEST(CRIS, AToolThatCannotBeStartedIsNotFoundInTheRisBinFolder) {
  Env env;
  // This object works with the undamaged tools and prepares what the runs below need: a table with
  // one row and a dump of it for the load run.
  qm::CRIS setup;
  CreateSchemas(setup, {"pd_nf"});
  setup.DBWrite("pd_nf", "CREATE TABLE t (a int);\r\nINSERT INTO t VALUES (1);");
  const sfs::path dir = qm::test::MakeScratchDir("notfound");
  const std::string dump = qm::fs::ToWindowsPath(dir / "t.dmp");
  setup.RISUnload(dump, "pd_nf", std::vector<std::string>{"t"}, std::nullopt, "", 1, true, true);
  const std::string unloadTo = qm::fs::ToWindowsPath(dir / "again.dmp");

  // One call under test: the label for the trace, the program file to damage, and the call that
  // must start that program.
  struct Run {
    const char* name;
    const char* tool;
    std::function<void(qm::CRIS&)> run;
  };
  const std::vector<Run> runs = {
      {"DBRead", "risunlod", [](qm::CRIS& c) { c.DBRead("pd_nf", "SELECT * FROM t", 1); }},
      {"RISWrite", "risbatch", [](qm::CRIS& c) { c.DBWrite("pd_nf", "DELETE FROM t;"); }},
      {"unload", "risunlod", [&](qm::CRIS& c) { c.RISUnload(unloadTo, "pd_nf", std::vector<std::string>{"t"}); }},
      {"load", "rislod", [&](qm::CRIS& c) { c.RISLoad(dump, std::nullopt, 0); }},
      {"clean", "risclnsr", [](qm::CRIS& c) { c.RISClean("pd_nf"); }},
      {"schema list", "risbatch", [](qm::CRIS& c) { c.RISGetSchemas(false, true); }},
  };
  for (const Run& r : runs) {
    // Both kinds of damage must give the same error: first the file is gone, then a plain text
    // file stands in its place.
    for (const bool removed : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (removed ? ", program file removed" : ", no program"));
      // Installing again on every pass puts back the tool that the pass before damaged, so only
      // the tool named in this run is broken.
      InstallRis("09.10", "RISNF");
      // A new object on every pass keeps results cached by an earlier run from hiding the missing
      // tool.
      qm::CRIS c;
      c.SetUseRIS("C:\\RISNF\\BIN");
      const sfs::path program = qm::fs::ToHostPath("C:\\RISNF\\BIN\\" + std::string(r.tool));
      sfs::remove(program);
      if (!removed) WriteFile(program, "not a program\n");
      try {
        r.run(c);
        ADD_FAILURE() << "no error";
      } catch (const qm::Error& e) {
        EXPECT_EQ(e.Number(), 1);
        EXPECT_EQ(e.Description(), std::string(r.tool) + " in '%0%' not found|||C:\\RISNF\\BIN\\");
      }
      // The one row must survive every run, above all the DELETE that could not be started.
      EXPECT_EQ(Rows("pd_nf", "SELECT count(*) FROM t"), std::vector<std::string>{"1"});
    }
  }
}

TEST(CRIS, FindRISPathTakesTheLastRegisteredInstallationThatHoldsBothTools) {
  qm::CRIS c;
  // No Env here, so no installation is registered yet and the search answers with an empty path.
  EXPECT_EQ(c.FindRISPath(), "");
  // The first call raises because there is no installation to find; the second returns 0, so the
  // failed call still leaves the connection type answered.
  EXPECT_THROW(c.GetDBConType(), qm::Error);
  EXPECT_EQ(c.GetDBConType(), 0);
  InstallRis("04.00", "RIS4");
  // Registered with a trailing backslash: the path found must still have a single separator before
  // BIN.
  InstallRis("06.00", "RIS6\\");
  EXPECT_EQ(c.FindRISPath(), "C:\\RIS6\\BIN\\");
  InstallRis("07.00", "RIS7", false);  // no risunlod: never counts
  EXPECT_EQ(c.FindRISPath(), "C:\\RIS6\\BIN\\");
  c.SetUseRIS("C:\\RIS4\\BIN");
  // An explicit choice wins over the installation the search would find, and the missing trailing
  // backslash is added.
  EXPECT_EQ(c.GetRISPath(), "C:\\RIS4\\BIN\\");
  try {
    // RIS7 lacks risunlod, so choosing it by hand fails too, and the message names the tool and
    // the folder.
    c.SetUseRIS("C:\\RIS7\\BIN\\");
    FAIL();
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Description(), "RIS client (risunlod) not found in '%0%'|||C:\\RIS7\\BIN\\");
    EXPECT_EQ(e.Source(), "CRIS::SetUseRIS: CRIS::SetRISPath");
  }
}

TEST(CRIS, SchemaListIsCachedUntilForceRead) {
  Env env;
  qm::CRIS c;
  CreateSchemas(c, {"pd_a1", "other", "pd_b2"});
  // With the first argument true only the pd_ schemas are listed, without their prefix: pd_a1
  // becomes a1, and other is left out.
  EXPECT_EQ(c.RISGetSchemas(true, false), (std::vector<std::string>{"a1", "b2"}));
  EXPECT_TRUE(c.IsRISSchemaExists("PD_A1", false));
  // Case is ignored but blanks are not trimmed, so a leading space makes it another name.
  EXPECT_FALSE(c.IsRISSchemaExists(" pd_a1", false));
  // Without the tool a second call still answers: it runs nothing.
  sfs::path link = qm::fs::ToHostPath("C:\\RIS\\BIN\\risbatch");
  sfs::rename(link, link.string() + ".off");
  EXPECT_EQ(c.RISGetSchemas(true, false), (std::vector<std::string>{"a1", "b2"}));
  // The second argument forces a new read, which needs the tool that was just renamed away. The
  // rename back below lets the rest of the test run.
  EXPECT_THROW(c.RISGetSchemas(true, true), qm::Error);
  sfs::rename(link.string() + ".off", link);
  // The empty entry in the middle is passed over; the names on both sides of it are still dropped.
  c.RISDropSchema({"pd_a1", "", "other"});
  EXPECT_EQ(c.RISGetSchemas(true, true), std::vector<std::string>{"b2"});
  // Answered from the list the forced read above stored. With the first argument false the names
  // keep their prefix.
  EXPECT_EQ(c.RISGetSchemas(false, false), std::vector<std::string>{"pd_b2"});
  EXPECT_NE(c.RISGetSchemaFilePath().find("SCHEMAS"), std::string::npos);
}

TEST(CRIS, CreateSchemaChecksEverythingFirstAndKeepsNoPassword) {
  Env env;
  qm::CRIS c;
  using V = std::vector<std::string>;
  // The calls up to the forced check each have one bad argument; here it is the third, 0.
  EXPECT_THROW(c.RISCreateSchema({"pd_x"}, "1.2.3.4", 0, "", "db", "os", "pw", {"u"}, {"pw"}), qm::Error);
  // Two schemas but only one user and one password: the lists must match in length.
  EXPECT_THROW(c.RISCreateSchema({"pd_x", "pd_y"}, "1.2.3.4", 1, "", "db", "os", "pw", {"u"}, {"pw"}), qm::Error);
  for (auto bad : {V{"pd_x;"}, V{"pd x"}})
    EXPECT_THROW(c.RISCreateSchema(bad, "1.2.3.4", 1, "", "db", "os", "pw", {"u"}, {"pw"}), qm::Error);
  // Brackets and a space in the address, or a semicolon and a line break in the password below,
  // could end a value early and add text to the statement.
  EXPECT_THROW(c.RISCreateSchema({"pd_x"}, "1.2.3.4)) USER", 1, "", "db", "os", "pw", {"u"}, {"pw"}), qm::Error);
  EXPECT_THROW(c.RISCreateSchema({"pd_x"}, "1.2.3.4", 1, "", "db", "os", "pw", {"u"}, {"pw;\r\ndrop"}), qm::Error);
  // The forced read asks RIS itself, so it shows that none of the refused calls made the schema.
  EXPECT_FALSE(c.IsRISSchemaExists("pd_x", true));
  c.RISCreateSchema({"pd_x"}, "1.2.3.4", 2, "srv", "db", "os", "OsSecret", {"u"}, {"UserSecret"});
  EXPECT_TRUE(c.IsRISSchemaExists("pd_x", true));
  EXPECT_TRUE(FolderEmpty(c.GetTempDir()));
  // Both passwords passed above contain "Secret", so one search covers the operating system's and
  // the user's.
  std::string file = ReadFile(qm::test::SiteDir() / "ris" / "schemas" / "SCHEMAS");
  EXPECT_EQ(file.find("Secret"), std::string::npos) << file;
}

TEST(CRIS, CleanReportsSuccessAndFailure) {
  Env env;
  qm::CRIS c;
  CreateSchemas(c, {"pd_c"});
  // Success has no return value to check: the call simply must not raise.
  c.RISClean("pd_c");
  try {
    c.RISClean("pd_none");
    FAIL();
  } catch (const qm::Error& e) {
    EXPECT_NE(e.Description().find("RIS_E_UNKNOWN_SCHEMA"), std::string::npos) << e.Description();
    EXPECT_EQ(e.Source(), "CRIS::RISClean");
  }
  EXPECT_THROW(c.RISClean(" "), qm::Error);
  EXPECT_THROW(c.RISClean("pd_c x"), qm::Error);
  EXPECT_TRUE(FolderEmpty(c.GetTempDir()));
}

TEST(CRIS, ErrorTextTakesOnlyErrorBoxesUpToTheSecond) {
  qm::CRIS c;
  sfs::path dir = qm::test::MakeScratchDir("err");
  // Writes the text to a file and returns what RISGetError makes of it; an empty result means no
  // error was found.
  auto err = [&](const std::string& text) {
    WriteFile(dir / "o", text);
    return qm::CRISTestPeer::RISGetError(c, (dir / "o").string());
  };
  std::string border(79, '*');
  // The banner has the same star borders as an error box but no error line, so borders alone must
  // not count.
  std::string banner = border + "\n* Welcome" + std::string(68, ' ') + "*\n" + border + "\n\n";
  std::string box1 = qm::ris::ErrorBox("RIS_E_ONE", "first");
  std::string box2 = qm::ris::ErrorBox("RIS_E_TWO", "second");
  std::string index = qm::ris::ErrorBox("RIS_E_CREATE_INDEX", "idx");
  // An error line without a box around it is ignored, as is the box for a failed index below.
  EXPECT_EQ(err("RIS Error: x\n"), "");
  EXPECT_EQ(err(banner + "done\n"), "");
  EXPECT_EQ(err(index), "");
  // Rebuilds one line of a box: padded to 77 characters and closed with " *", it is 79 wide like
  // the border.
  auto line = [](std::string t) {
    t = "* " + t;
    t.resize(77, ' ');
    return t + " *";
  };
  // The banner and the index box are passed over, box1 is reported and box2 ends the text. The
  // four lines of box1 have three breaks between them, hence %0% to %2% and three line breaks as
  // values.
  EXPECT_EQ(err(banner + index + box1 + box2), border + "%0%" + line("RIS Error: RIS_E_ONE") + "%1%" + line("first") +
                                                   "%2%" + border + "|||\r\n|||\r\n|||\r\n");
  EXPECT_EQ(err(border + "*\n" + "RIS Error: y\n"), "");  // last "*" in column 80: no box
  EXPECT_EQ(err((dir / "missing").string()), "");
}

TEST(CRIS, ServerKindsOpenThroughTheProviderAndRunLineByLine) {
  using qm::ado::ScriptedServer;
  auto ora = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::Oracle);
  auto sql = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::SQLServer);
  qm::ado::ScopedServerProvider oraReg(ScriptedServer::kOracleProvider, ora);
  qm::ado::ScopedServerProvider sqlReg(ScriptedServer::kSQLServerDriver, sql);
  ora->AddLogin("usr", "pw");
  sql->AllowTrusted(true);
  sql->AddLogin("u", "good");
  // Answers each UPDATE with two affected rows and no row set, so the totals below tell how many
  // statements were sent.
  auto updates = [](const ScriptedServer::Call&, qm::ado::ServerRows&, int64_t& affected) {
    affected = 2;
    return false;
  };
  ora->On("UPDATE", updates);
  sql->On("UPDATE", updates);

  qm::CRIS c;
  // A blank Oracle user is refused before any connection is tried.
  EXPECT_THROW(c.SetUseOra("srv", " ", "pw"), qm::Error);
  EXPECT_TRUE(ora->ConnectionStrings().empty());
  c.SetUseOra("srv", "usr", "pw");
  EXPECT_EQ(ora->ConnectionStrings().back(), "Provider=MSDAORA.1;Data Source=srv;User Id=usr;Password=pw;");
  EXPECT_EQ(c.GetDBConType(), 1);
  EXPECT_EQ(c.GetDBServerName(), "srv");
  // Two statements with 2 rows each make 4; the empty and blank lines between them are not sent.
  EXPECT_EQ(c.DBWrite("pd_p1", "UPDATE a SET x = 1;\r\n\r\n   \r\nUPDATE b SET y = 2; "), 4);
  // The schema is switched first and commit comes last. A semicolon at the very end of a line is
  // cut, but the one followed by a blank stays.
  EXPECT_EQ(ora->Statements(), (std::vector<std::string>{"ALTER SESSION SET CURRENT_SCHEMA=pd_p1", "UPDATE a SET x = 1",
                                                         "UPDATE b SET y = 2; ", "commit"}));
  // The Oracle schema goes in unquoted: only a plain name passes.
  ora->ClearLog();
  EXPECT_THROW(c.DBWrite("pd_p1 x; drop", "UPDATE a SET x = 1"), qm::Error);
  EXPECT_TRUE(ora->Statements().empty());

  // A blank user selects a trusted connection, and the password is then left out of the connection
  // string.
  c.SetUseSQL("sql1", "db", "  ", "pw");
  EXPECT_EQ(sql->ConnectionStrings().back(), "Driver={SQL Server};Server=sql1;Database=db;Trusted_Connection=True;");
  // Only a bare \n parts the two lines, so they go out as one statement and count 2, not 4. The
  // blank schema leaves just REVERT in front.
  EXPECT_EQ(c.DBWrite("", "UPDATE a SET x = 1\nUPDATE b"), 2);
  EXPECT_EQ(sql->Statements(), (std::vector<std::string>{"REVERT", "UPDATE a SET x = 1\nUPDATE b"}));
  try {
    c.SQLConnTest("sql2", "db", "u", "bad");
    FAIL();
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Description().find('\n'), std::string::npos);
    EXPECT_NE(e.Description().find("Login failed for user 'u'"), std::string::npos) << e.Description();
    EXPECT_EQ(e.Source().rfind("CRIS::SQLConnTest: ", 0), 0u) << e.Source();
  }
  c.SQLConnTest("sql2", "db", "u", "good");
  // The one live session is that of SetUseSQL. Neither the failed nor the successful connection
  // test may add to it or change the chosen server.
  EXPECT_EQ(sql->LiveSessions(), 1) << "the tests close their own connection";
  EXPECT_EQ(c.GetDBServerName(), "sql1");
  EXPECT_EQ(c.GetDBConType(), 2);
}

TEST(CRIS, WorkingFolderIsOwnAndRemovedWithTheObject) {
  std::string a, b;
  {
    // Both objects live at once, so equal folder names would show here.
    qm::CRIS c1, c2;
    a = c1.GetTempDir();
    EXPECT_EQ(c1.GetTempDir(), a);
    b = c2.GetTempDir();
    EXPECT_NE(a, b);
    // A file left in the folder checks that removal takes the contents too; the folder name
    // already ends with its separator.
    WriteFile(qm::fs::ToHostPath(a + "x.tmp"), "x");
  }
  EXPECT_FALSE(sfs::exists(qm::fs::ToHostPath(a)));
  EXPECT_FALSE(sfs::exists(qm::fs::ToHostPath(b)));
  // Only the objects' own folders go; the shared folder above them stays.
  EXPECT_TRUE(sfs::exists(qm::test::TempDir()));
}

TEST(CRIS, LanguageSettingsAreSavedOnceAndPutBack) {
  const std::string k = "Control Panel\\International";
  qm::SetRegValue(qm::HKEY_CURRENT_USER, k, "sDecimal", std::string_view(","));
  qm::SetRegValue(qm::HKEY_CURRENT_USER, k, "sThousand", std::string_view("."));
  qm::CRIS c;
  c.SetLanguageSettings();
  auto get = [&](const char* n) {
    return std::get<std::string>(qm::GetRegValue(qm::HKEY_CURRENT_USER, k, n, "", true));
  };
  EXPECT_EQ(get("sDecimal"), ".");
  EXPECT_EQ(get("sThousand"), ",");
  // The second call must not save again: by now the registry holds "." and ",", and saving those
  // would lose the user's "," and "." for the restore.
  c.SetLanguageSettings();
  c.RestoreLanguageSettings();
  EXPECT_EQ(get("sDecimal"), ",");
  EXPECT_EQ(get("sThousand"), ".");
}
