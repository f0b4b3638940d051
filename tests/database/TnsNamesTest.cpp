/*
 * Checks how server names are gathered from Oracle tnsnames.ora files, first from a single file
 * and then through the homes listed in the registry. The cases map Windows paths to host folders
 * and write ORACLE_HOME values under SOFTWARE\ORACLE, so AddTNSNames and ServerLists work on files
 * that exist on disk. A ServerLists object keeps the first list it read, even an empty one, so
 * later homes show only in a new object.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/RegistryModule.h"
#include "database/DBServerAdmin.h"
#include "platform/fs/Path.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using Names = std::vector<std::string>;

void WriteOra(const std::string& windowsPath, const std::string& text) {
  auto host = fs::ToHostPath(windowsPath);
  std::filesystem::create_directories(host.parent_path());
  test::WriteFile(host, text);
}

// ASSERT_TRUE inside a helper returns from the helper only: a failed write is reported, but the
// calling test runs on.
void SetHome(const std::string& sub, const std::string& home) {
  ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORACLE\\" + sub, "ORACLE_HOME", home));
}

// Every case starts from an empty registry of this computer.
class TnsNames : public ::testing::Test {
 protected:
  // remove gives no error when the store does not exist yet, so a first run gets past this line
  // too.
  void SetUp() override { std::filesystem::remove(registry::StorePath(registry::LocalComputerName())); }
};

// One file with every shape of line the format has.
const char* kEdgeFile =
    "# TNSNAMES.ORA Network Configuration File\r\n"
    "ORCL =\r\n"
    "  (DESCRIPTION =\r\n"
    "    (ADDRESS = (PROTOCOL = TCP)(HOST = db1)(PORT = 1521))\r\n"
    "    (CONNECT_DATA = (SERVICE_NAME = orcl))\r\n"
    "  )\r\n"
    "\r\n"
    "sales.world=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db2)(PORT=1521))(CONNECT_DATA=(SID=S)))\r\n"
    "#OLD = (DESCRIPTION = (ADDRESS = (HOST = gone)))\r\n"
    "   # indented remark = x\r\n"
    "PLAIN = value # remark with = and (\r\n"
    "\tTABBED\t= (DESCRIPTION = )\n"  // LF alone
    "  = (nameless)\r\n"
    "(ADDRESS_LIST = (ADDRESS = (HOST = x)))\r\n";

TEST_F(TnsNames, FileFormatEdgeCases) {
  WriteOra("C:\\ora\\edge\\tnsnames.ora", kEdgeFile);
  Names names;
  dbserver::AddTNSNames("C:\\ora\\edge\\tnsnames.ora", names);
  // A name needs text before the "=" that does not begin with "(" or "#". The nested ADDRESS
  // lines, the remarks and "  = (nameless)" therefore add nothing, and the tabs around TABBED are
  // trimmed.
  EXPECT_EQ(names, (Names{"ORCL", "sales.world", "PLAIN", "TABBED"}));

  Names none;
  dbserver::AddTNSNames("C:\\ora\\missing\\tnsnames.ora", none);  // unreadable: nothing, no error
  EXPECT_TRUE(none.empty());
}

TEST_F(TnsNames, TwoHomesBothFilesDuplicatesKeptAndReadOnce) {
  dbserver::ServerLists lists;
  EXPECT_TRUE(lists.GetTNSNames().empty()) << "no SOFTWARE\\ORACLE key";
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORACLE"));
  EXPECT_TRUE(dbserver::ServerLists().GetTNSNames().empty()) << "a key without homes";

  SetHome("HOME0", "C:\\oracle\\ora92\\");
  SetHome("HOME1", "C:\\oracle\\ora10");  // no trailing backslash
  SetHome("HOME2", "");                   // empty home: skipped
  SetHome("ALL_HOMES", "C:\\oracle\\all");
  SetHome("all_homes", "C:\\oracle\\all");
  WriteOra("C:\\oracle\\all\\network\\admin\\tnsnames.ora", "ALLNAME = (x)\r\n");
  WriteOra("C:\\oracle\\ora92\\hs\\admin\\tnsnames.ora", "HSNAME =\r\n  (DESCRIPTION = )\r\nORCL = (x)\r\n");
  WriteOra("C:\\oracle\\ora92\\network\\admin\\tnsnames.ora", "ORCL =\r\n (DESCRIPTION = )\r\nSALES = (x)\r\n");
  WriteOra("C:\\oracle\\ora10\\network\\admin\\tnsnames.ora", "ORCL = (x)\r\n# end\r\n");

  dbserver::ServerLists fresh;
  // HOME0 gives hs\admin first (HSNAME, ORCL), then network\admin (ORCL, SALES); HOME1 adds the
  // last ORCL. ALLNAME is absent because ALL_HOMES is passed over in either spelling.
  const Names expected{"HSNAME", "ORCL", "ORCL", "SALES", "ORCL"};
  EXPECT_EQ(fresh.GetTNSNames(), expected);

  // The list is read once per owner.
  SetHome("HOME3", "C:\\oracle\\ora11");
  WriteOra("C:\\oracle\\ora11\\network\\admin\\tnsnames.ora", "NEW = (x)\r\n");
  EXPECT_EQ(fresh.GetTNSNames(), expected);
  EXPECT_TRUE(lists.GetTNSNames().empty()) << "the first owner keeps its empty list";
  EXPECT_EQ(dbserver::ServerLists().GetTNSNames().back(), "NEW");
}

}  // namespace
}  // namespace qm
