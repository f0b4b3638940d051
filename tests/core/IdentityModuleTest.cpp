/*
 * Tests how user, computer, domain, logon server and groups are found and cached, with a staged
 * source in place of the real machine. SetUp installs a FakeSource and keeps a plain pointer to
 * it, so a test can change the answers between two calls and see, from the result or the counters,
 * whether the source was asked again. The cache lives outside the fixture, so it is cleared around
 * each test and wherever a test needs a fresh answer.
 */
#include "core/IdentityModule.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/identity/Identity.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

using qm::test::ScopedEnv;

namespace {

// A staged identity that counts what is asked.
struct FakeSource : qm::identity::Source {
  std::optional<qm::identity::Workstation> workstation;
  std::string user = "jdoe", computer = "PC7", domain = "CORP";
  bool userFails = false;
  // An entry without a value stands for a computer system whose domain is null.
  std::vector<std::optional<std::string>> systemDomains;
  std::map<std::string, std::vector<std::string>> directory;  // "dir/user" -> groups
  int workstationQueries = 0;
  std::vector<std::string> binds;

  std::optional<qm::identity::Workstation> QueryWorkstation() override {
    ++workstationQueries;
    return workstation;
  }
  std::string UserName() override {
    if (userFails) throw qm::Error(429, "WScript.NetWork", "ActiveX component can't create object");
    return user;
  }
  std::string ComputerName() override { return computer; }
  std::string UserDomain() override { return domain; }
  std::vector<std::optional<std::string>> ComputerSystemDomains() override { return systemDomains; }
  std::optional<std::vector<std::string>> BindUser(const std::string& dir, const std::string& u) override {
    // Noted before the lookup, so failed attempts count as well.
    binds.push_back(dir + "/" + u);
    auto it = directory.find(dir + "/" + u);
    // No value means the user cannot be bound, which differs from a bound user with an empty group
    // list.
    if (it == directory.end()) return std::nullopt;
    return it->second;
  }
};

class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeSource>();
    // Taken before the move, which leaves fake empty. The pointer is of use only while the source
    // stays installed.
    src = fake.get();
    qm::identity::SetSource(std::move(fake));
    qm::ResetIdentityCache();
  }
  void TearDown() override {
    qm::identity::SetSource(nullptr);
    qm::ResetIdentityCache();
  }
  FakeSource* src = nullptr;
};

}  // namespace

TEST_F(Identity, StoppedWorkstationGivesEmptyNameAndAsksEveryTime) {
  // An empty name is not cached, so both calls reach the source.
  EXPECT_EQ(qm::GetCurrentUserName(), "");
  EXPECT_EQ(qm::GetCurrentUserName(), "");
  EXPECT_EQ(src->workstationQueries, 2);
  EXPECT_EQ(qm::GetWorkstationInfo(), "");

  src->workstation = qm::identity::Workstation{u"", u"CORP", u"jdoe"};
  EXPECT_EQ(qm::GetWorkstationInfo(), "CORP");  // no LAN group: the logon domain
  src->workstation->lanGroup = u"CORPNET";
  EXPECT_EQ(qm::GetWorkstationInfo(), "CORPNET");
  int before = src->workstationQueries;
  // Even this first call that finds a name asks nothing: the GetWorkstationInfo calls above read
  // the same workstation record, and the user name was kept from there. The group is not kept, as
  // the change from CORP to CORPNET shows.
  EXPECT_EQ(qm::GetCurrentUserName(), "jdoe");
  EXPECT_EQ(src->workstationQueries, before);  // kept once known
}

TEST_F(Identity, WorkstationTextsBelowU0100AreAnsiBytes) {
  // A text whose characters all lie below U+0100 is read as Windows-1252 bytes, so U+0080 becomes
  // the euro sign. One character from U+0100 up makes the whole text count as UTF-16, and the
  // U+0080 in it stays. The explicit length 5 gets the null character into the last input; the
  // name ends there.
  struct Case {
    std::u16string raw;
    std::string expected;
  } cases[] = {
      {u"j\u0080doe", "j\u20ACdoe"},            // byte 0x80 of Windows-1252 is the euro sign
      {u"M\u00FCller", "M\u00FCller"},          // ü is the same in both
      {u"\u0100dam\u0080", "\u0100dam\u0080"},  // a wide character keeps the text UTF-16
      {std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) {
    // Without the reset the second case would get the name kept from the first.
    qm::ResetIdentityCache();
    src->workstation = qm::identity::Workstation{u"WG", u"", c.raw};
    EXPECT_EQ(qm::GetCurrentUserName(), c.expected);
  }
}

TEST_F(Identity, ScriptingGettersAreCachedAndFailuresRaisedWithTheirName) {
  EXPECT_EQ(qm::GetMyComputerName(), "PC7");
  src->computer = "OTHER";
  EXPECT_EQ(qm::GetMyComputerName(), "PC7");

  src->userFails = true;
  try {
    qm::GetMyUserName();
    FAIL() << "no error";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 429);
    // The getter puts its own name before the source of the original error.
    EXPECT_EQ(e.Source(), "GetMyUserName: WScript.NetWork");
  }
  src->userFails = false;
  EXPECT_EQ(qm::GetMyUserName(), "jdoe");  // the failure left nothing cached
}

TEST_F(Identity, LocalLogonTakesTheComputerSystemDomain) {
  src->domain = "pc7";  // equal to the computer name in another case
  // Only a logon whose domain equals the computer name looks at this list, and the first entry
  // decides.
  src->systemDomains = {std::string("CORPNET"), std::string("LATER")};
  EXPECT_EQ(qm::GetMyDomainName(), "CORPNET");

  qm::ResetIdentityCache();
  src->systemDomains = {std::nullopt, std::string("LATER")};
  EXPECT_EQ(qm::GetMyDomainName(), "pc7");  // a null domain leaves the user domain, which ends the walk

  qm::ResetIdentityCache();
  src->domain = "CORP";
  // CORP differs from the computer name PC7, so the list is not used.
  src->systemDomains = {std::string("IGNORED")};
  EXPECT_EQ(qm::GetMyDomainName(), "CORP");
}

TEST_F(Identity, LogonServerLosesItsBackslashPairsAndIsReadAgainWhileEmpty) {
  {
    // An empty server name is not kept, so the value set after this block is still picked up.
    ScopedEnv unset("LOGONSERVER", "");
    EXPECT_EQ(qm::GetLogonServerName(), "");
  }
  ScopedEnv ls("LOGONSERVER", "\\\\DC01");
  EXPECT_EQ(qm::GetLogonServerName(), "DC01");
  ScopedEnv other("LOGONSERVER", "\\\\DC02");
  // The name found first stays, although the variable has changed since.
  EXPECT_EQ(qm::GetLogonServerName(), "DC01");
}

TEST_F(Identity, GroupsComeFromTheLogonDomainNeverFromLogonServer) {
  // If LOGONSERVER decided, PC7 would mean this computer, "./jdoe" would be bound and the user
  // would show up with the group Administrators.
  src->directory["CORP/jdoe"] = {"Domain Users", "PDS Admins"};
  src->directory["./jdoe"] = {"Administrators"};
  // A user who points LOGONSERVER at the own computer still gets the domain's groups.
  ScopedEnv ls("LOGONSERVER", "\\\\PC7");
  EXPECT_EQ(qm::GetAllGroupsOfUser("jdoe", ""), (std::vector<std::string>{"Domain Users", "PDS Admins"}));
  EXPECT_EQ(src->binds, std::vector<std::string>{"CORP/jdoe"});
}

TEST_F(Identity, GroupDirectoryChoice) {
  src->directory["./admin"] = {"Administrators", "Users"};
  src->directory["SALES/ann"] = {"Sales"};
  // A local logon (user domain = computer name) binds on this computer.
  src->domain = "pc7";
  EXPECT_EQ(qm::GetAllGroupsOfUser("admin", ""), (std::vector<std::string>{"Administrators", "Users"}));
  // An explicit domain is used as given; the computer's own name means this computer.
  EXPECT_EQ(qm::GetAllGroupsOfUser("ann", "SALES"), std::vector<std::string>{"Sales"});
  qm::ResetIdentityCache();
  // The computer's name matches in any case and is turned into ".", as the third bind shows.
  EXPECT_EQ(qm::GetAllGroupsOfUser("admin", "Pc7").size(), 2u);
  EXPECT_EQ(src->binds, (std::vector<std::string>{"./admin", "SALES/ann", "./admin"}));
}

TEST_F(Identity, GroupListIsCachedForTheLastUserOnly) {
  src->directory["CORP/a"] = {"GA"};
  // User b exists without groups, "nobody" does not exist. Both give an empty list, and both
  // results are cached: the repeated calls add no bind.
  src->directory["CORP/b"] = {};
  EXPECT_EQ(qm::GetAllGroupsOfUser("a", ""), std::vector<std::string>{"GA"});
  EXPECT_EQ(qm::GetAllGroupsOfUser("a", ""), std::vector<std::string>{"GA"});
  EXPECT_EQ(src->binds.size(), 1u);
  EXPECT_TRUE(qm::GetAllGroupsOfUser("b", "").empty());  // no groups
  EXPECT_TRUE(qm::GetAllGroupsOfUser("b", "").empty());
  EXPECT_EQ(src->binds.size(), 2u);
  EXPECT_TRUE(qm::GetAllGroupsOfUser("nobody", "").empty());  // cannot be bound
  EXPECT_TRUE(qm::GetAllGroupsOfUser("nobody", "").empty());
  EXPECT_EQ(src->binds.size(), 3u);
  // "A" is another user than "a", so it is bound, found missing and takes the one cache place.
  // That is why "a" has to be bound again on the next line, which makes five.
  EXPECT_EQ(qm::GetAllGroupsOfUser("A", ""), std::vector<std::string>{});  // exact name compare
  EXPECT_EQ(qm::GetAllGroupsOfUser("a", ""), std::vector<std::string>{"GA"});
  EXPECT_EQ(src->binds.size(), 5u);
}
