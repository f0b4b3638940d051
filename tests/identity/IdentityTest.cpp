/*
 * Checks which source each identity fact comes from: the system's account database, the
 * environment, site.ini or directory.ini. Each test writes the files it needs before it creates
 * its Source, then compares the answers with the system's own or with the written text. Lookups
 * return optionals, and the tests keep two outcomes apart: no value means that the name is unknown
 * or its server unreachable, while an empty list means that it is known but has nothing in it.
 */
#include "platform/identity/Identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

using qm::identity::Source;
using qm::test::ScopedEnv;
using qm::test::SiteDir;
using qm::test::WriteFile;

namespace {

// Presumes that the effective user has an account entry. The name is copied into a string, so
// later account lookups cannot change it.
std::string AccountOfEuid() { return ::getpwuid(::geteuid())->pw_name; }

void WriteSiteIni(const std::string& text) { WriteFile(SiteDir() / "site.ini", text); }

}  // namespace

TEST(IdentitySource, UserIsTheAccountOfTheEffectiveUidNotUSER) {
  ScopedEnv user("USER", "mallory");
  ScopedEnv logname("LOGNAME", "mallory");
  Source s;
  EXPECT_EQ(s.UserName(), AccountOfEuid());
  auto ws = s.QueryWorkstation();
  ASSERT_TRUE(ws);
  const std::string account = AccountOfEuid();
  // Widening byte by byte gives the right UTF-16 text for ASCII account names only.
  EXPECT_EQ(ws->userName, std::u16string(account.begin(), account.end()));
}

TEST(IdentitySource, ComputerDomainAndLanGroupFromSiteWithDefaults) {
  WriteSiteIni("[Computer]\r\n");
  {
    ScopedEnv cn("COMPUTERNAME", "HOSTPC");
    Source s;
    EXPECT_EQ(s.ComputerName(), "HOSTPC");
    EXPECT_EQ(s.UserDomain(), "HOSTPC");  // a local logon
    EXPECT_EQ(s.QueryWorkstation()->lanGroup, u"WORKGROUP");
    ASSERT_EQ(s.ComputerSystemDomains().size(), 1u);
    EXPECT_EQ(s.ComputerSystemDomains()[0], "WORKGROUP");
  }
  WriteSiteIni("[Computer]\r\nName=PC7\r\nDomain=CORP\r\nLanGroup=CORPNET\r\n");
  // The variable still says HOSTPC, so PC7 below proves that the Name of site.ini wins over the
  // environment.
  ScopedEnv cn("COMPUTERNAME", "HOSTPC");
  Source s;
  EXPECT_EQ(s.ComputerName(), "PC7");
  EXPECT_EQ(s.UserDomain(), "CORP");
  auto ws = s.QueryWorkstation();
  EXPECT_EQ(ws->lanGroup, u"CORPNET");
  EXPECT_EQ(ws->logonDomain, u"CORP");
}

TEST(IdentitySource, LocalGroupsComeFromTheSystem) {
  Source s;
  auto groups = s.BindUser(".", AccountOfEuid());
  ASSERT_TRUE(groups);
  std::string primary = ::getgrgid(::getpwuid(::geteuid())->pw_gid)->gr_name;
  ASSERT_FALSE(groups->empty());
  EXPECT_EQ(groups->front(), primary);
  EXPECT_FALSE(s.BindUser(".", "no-such-user-qm"));
  EXPECT_FALSE(s.BindUser(".", ""));
}

TEST(IdentitySource, DomainGroupsComeFromTheSiteDirectory) {
  WriteSiteIni("[Servers]\r\nDC02=unreachable\r\nLOST=unreachable\r\n");
  // Groups are split at the semicolon and trimmed: "Domain Users; PDS Admins" gives two names
  // without the blank.
  WriteFile(SiteDir() / "directory.ini", "[CORP]\r\njdoe=Domain Users; PDS Admins\r\nnogroups=\r\n[LOST]\r\nx=G\r\n");
  Source s;
  const std::vector<std::string> expected{"Domain Users", "PDS Admins"};
  EXPECT_EQ(s.BindUser("CORP", "jdoe"), expected);
  EXPECT_EQ(s.BindUser("corp", "JDOE"), expected);
  EXPECT_EQ(s.BindUser("DC01.CORP", "jdoe"), expected);  // a server of the domain answers for it
  // A user without groups is still found: an empty list, not a missing value.
  EXPECT_EQ(s.BindUser("CORP", "nogroups"), std::vector<std::string>{});
  EXPECT_FALSE(s.BindUser("CORP", "nobody"));
  EXPECT_FALSE(s.BindUser("OTHER", "jdoe"));
  EXPECT_FALSE(s.BindUser("LOST", "x"));          // listed as unreachable
  EXPECT_FALSE(s.BindUser("DC02.CORP", "jdoe"));  // its server is unreachable
}

TEST(IdentitySource, NetworkDrivesAreDriveLettersOnShares) {
  // Of the four entries only P and Q are shares. C is a local folder and S names a server without
  // a share, so both are left out. Either kind of slash is accepted.
  WriteSiteIni("[Drives]\r\nC=drives/c\r\nP=unc/SRV/Data\r\nQ=unc\\SRV\\Data\\proj\r\nS=unc/SRV\r\n");
  Source s;
  auto drives = s.ConnectedDrives();
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->size(), 2u);
  EXPECT_EQ((*drives)[0].localName, "P:");
  EXPECT_EQ((*drives)[0].remoteName, "\\\\SRV\\Data");
  EXPECT_EQ((*drives)[1].localName, "Q:");
  EXPECT_EQ((*drives)[1].remoteName, "\\\\SRV\\Data\\proj");
}

TEST(IdentitySource, AccountsOfTheComputerAndOfTheDirectory) {
  WriteSiteIni("[Servers]\r\nFAR=unreachable\r\n");
  WriteFile(SiteDir() / "directory.ini",
            "[CORP]\r\nzed=Domain Users;PDS Admins\r\namy=Domain Users\r\n[FAR]\r\nx=g\r\n[EMPTY]\r\n");
  Source s;
  auto corp = s.ListAccounts("corp");
  ASSERT_TRUE(corp);
  std::string listed;
  for (const auto& a : *corp) listed += (a.isGroup ? "g:" : "u:") + a.name + ";";
  // Users come before groups, each sorted by name, although the file lists zed first. Domain Users
  // belongs to both users but appears once.
  EXPECT_EQ(listed, "u:amy;u:zed;g:Domain Users;g:PDS Admins;");
  EXPECT_FALSE(s.ListAccounts("FAR"));
  EXPECT_FALSE(s.ListAccounts("NOWHERE"));
  ASSERT_TRUE(s.ListAccounts("EMPTY"));
  EXPECT_TRUE(s.ListAccounts("EMPTY")->empty());
  // FAR has a section too, but is left out because its server is unreachable.
  EXPECT_EQ(s.DirectoryDomains(), (std::vector<std::string>{"CORP", "EMPTY"}));

  // This computer: the operating system's accounts, the own one and its primary group among them.
  auto local = s.ListAccounts(".");
  ASSERT_TRUE(local);
  bool user = false, group = false;
  const std::string primary = ::getgrgid(::getpwuid(::geteuid())->pw_gid)->gr_name;
  for (const auto& a : *local) {
    user = user || (!a.isGroup && a.name == AccountOfEuid());
    group = group || (a.isGroup && a.name == primary);
  }
  EXPECT_TRUE(user);
  EXPECT_TRUE(group);
}
