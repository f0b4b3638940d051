/*
 * Checks how picker selections turn into class, domain and name, how GUID texts are read, and how
 * ShowDsOp drives the picker from creation to release. The ShowDsOp tests put a ScopedPicker in
 * place, set its script before the call and afterwards read from the same script what the picker
 * received and whether its resources were given back. The computer's identity is cached between
 * calls, so the tests that change LOGONSERVER also reset that cache. A failing stage must surface
 * as an Error, except a failed fetch result, which gives an empty list as a cancel does.
 */
#include <gtest/gtest.h>

#include "core/IdentityModule.h"
#include "platform/runtime/Error.h"
#include "privileges/DsOPModule.h"
#include "tests/privileges/ScriptedPicker.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using test::PickerScript;
using test::ScopedPicker;
using test::Sel;

// One string holds the count, order and content of the list, so a single comparison checks them
// together; an empty list gives an empty string.
std::string Show(const std::vector<DsOpObject>& v) {
  std::string s;
  for (const auto& o : v) s += o.ObjectClass + "|" + o.ObjectDomain + "|" + o.ObjectName + ";";
  return s;
}

TEST(DsOpTest, SelectionsBecomeClassDomainAndName) {
  // Two characters over the limit of 128, so a text that was not cut differs from cut128.
  const std::string long130(130, 'x');
  const std::string cut128(128, 'x');
  struct Case {
    const char* what;
    std::vector<ui::DsSelection> in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"domain account", {Sel("user", "WinNT://CORP/jdoe", "", "jdoe")}, "user|CORP|jdoe;"},
      {"computer account",
       {Sel("group", "WinNT://WORKGROUP/PC7/Administrators", "", "Administrators")},
       "group|PC7|Administrators;"},
      {"principal name with @",
       {Sel("user", "WinNT://CORP/jdoe", "john.doe@corp.example", "jdoe")},
       "user|CORP|john.doe;"},
      {"principal name without @", {Sel("user", "WinNT://CORP/jdoe", "jdoe", "John Doe")}, "user|CORP|John Doe;"},
      {"@ first in the principal name", {Sel("user", "WinNT://CORP/jdoe", "@corp", "jdoe")}, "user|CORP|jdoe;"},
      {"no slash: the whole path up to its last colon", {Sel("user", "CORP:x:y", "", "a")}, "user|CORP:x|a;"},
      {"no slash and no colon", {Sel("user", " CORP ", "", "a")}, "user|CORP|a;"},
      {"a slash only at the start", {Sel("user", "/CORP", "", "a")}, "user|CORP|a;"},
      {"colon only at the start", {Sel("user", ":CORP", "", "a")}, "user|:CORP|a;"},
      {"quotes, brackets and blanks are data",
       {Sel("group", "WinNT://CORP/x", "", "O'Brien [Leads] ")},
       "group|CORP|O'Brien [Leads] ;"},
      {"texts over 128 characters are cut",
       {Sel(long130, long130, long130 + "@d", long130)},
       cut128 + "|" + cut128 + "|" + cut128 + ";"},
      {"a path cut before its name loses the domain", {Sel("user", "WinNT://" + long130 + "/n", "", "n")}, "user||n;"},
      {"the @ beyond character 128 is not seen",
       {Sel("user", "WinNT://CORP/n", long130 + "@d", "short")},
       "user|CORP|short;"},
      {"other classes pass unchanged", {Sel("computer", "WinNT://CORP/PC7$", "", "PC7$")}, "computer|CORP|PC7$;"},
      {"several in order",
       {Sel("user", "WinNT://CORP/a", "", "a"), Sel("group", "WinNT://CORP/PC1/g", "", "g")},
       "user|CORP|a;group|PC1|g;"},
      {"blank first name: nothing",
       {Sel("user", "WinNT://CORP/a", "", "  "), Sel("user", "WinNT://CORP/b", "", "b")},
       ""},
      {"a blank later name stays",
       {Sel("user", "WinNT://CORP/b", "", "b"), Sel("user", "WinNT://CORP/a", "", "")},
       "user|CORP|b;user|CORP|;"},
      {"an empty list", {}, ""},
  };
  // A blank first name drops the entries behind it too, while an empty later name is kept as an
  // empty text.
  for (const Case& c : cases) EXPECT_EQ(Show(DsOpObjectsFromSelection(c.in)), c.out) << c.what;
}

TEST(DsOpTest, Str2GuidReadsBraceEnclosedTexts) {
  ui::Guid g = Str2GUID("{17D6CCD8-3B7B-11D2-B9E0-00C04FD8DBF7}");
  EXPECT_EQ(g.Data1, 0x17D6CCD8u);
  EXPECT_EQ(g.Data2, 0x3B7B);
  EXPECT_EQ(g.Data3, 0x11D2);
  // The last two groups fill Data4 byte by byte as written: B9E0 gives 0xB9 and 0xE0, then
  // 00C04FD8DBF7 the other six.
  EXPECT_EQ(g.Data4, (std::array<uint8_t, 8>{0xB9, 0xE0, 0x00, 0xC0, 0x4F, 0xD8, 0xDB, 0xF7}));
  EXPECT_EQ(Str2GUID("{0c87e64e-3b7a-11d2-b9e0-00c04fd8dbf7}"), Str2GUID("{0C87E64E-3B7A-11D2-B9E0-00C04FD8DBF7}"));
  // Malformed texts give the zero Guid instead of an error. The last one has the right length of
  // 38 but a hyphen in the wrong place, so checking the length alone would let it through.
  for (const char* bad : {"", "17D6CCD8-3B7B-11D2-B9E0-00C04FD8DBF7", "{17D6CCD8-3B7B-11D2-B9E0-00C04FD8DBFG}",
                          "{17D6CCD8-3B7B-11D2-B9E0-00C04FD8DBF7", "{17D6CCD83B7B-11D2-B9E0-00C04FD8DBF7-}"})
    EXPECT_EQ(Str2GUID(bad), ui::Guid{}) << bad;
}

TEST(DsOpTest, ThePickerIsInitialisedWithOneScopeAndItsSelectionReturned) {
  ResetIdentityCache();
  // A logon server other than this computer, which the flType of 0x376 below depends on.
  test::ScopedEnv ls("LOGONSERVER", "\\\\SOMEDC");
  ScopedPicker p;
  p.script->selection = {Sel("user", "WinNT://CORP/jdoe", "jdoe@corp", "jdoe"),
                         Sel("group", "WinNT://CORP/g", "", "g")};
  // Each argument has its own trace in the script: 77 arrives as the parent, 0xC0 is combined with
  // 2 to the scope flags 0xC2, and true adds 1 to the options, making 3.
  auto got = ShowDsOp(77, 0xC0, true);
  EXPECT_EQ(Show(got), "user|CORP|jdoe;group|CORP|g;");
  ASSERT_TRUE(p.script->init);
  const ui::DsInitInfo& init = *p.script->init;
  EXPECT_EQ(init.cbSize, 28u);
  EXPECT_EQ(init.pwzTargetComputer, u"");
  EXPECT_EQ(init.flOptions, 3u);
  EXPECT_TRUE(init.apwzAttributeNames.empty());
  ASSERT_EQ(init.aDsScopeInfos.size(), 1u);
  const ui::DsScopeInitInfo& s = init.aDsScopeInfos[0];
  EXPECT_EQ(s.cbSize, 40u);
  EXPECT_EQ(s.flType, 0x376u);
  EXPECT_EQ(s.flScope, 0xC2u);
  EXPECT_EQ(s.flBothModes, 0x3FFu);
  EXPECT_EQ(s.flMixedModeOnly, 0u);
  EXPECT_EQ(s.flNativeModeOnly, 0u);
  EXPECT_EQ(s.flDownlevel, 0x80000007u);
  EXPECT_EQ(s.hr, 0);
  EXPECT_EQ(p.script->parent, 77);
  // The memory block is unlocked and freed, the picker released.
  ASSERT_TRUE(p.script->block);
  EXPECT_EQ(p.script->block->LockCount(), 0);
  EXPECT_TRUE(p.script->block->Freed());
  EXPECT_TRUE(p.script->released);

  // With zero and false the fixed parts remain, 2 in the options and 2 in the scope flags.
  ShowDsOp(0, 0, false);
  EXPECT_EQ(p.script->init->flOptions, 2u);
  EXPECT_EQ(p.script->init->aDsScopeInfos[0].flScope, 2u);
}

TEST(DsOpTest, TheComputerIsAScopeOnlyWhenItIsItsOwnLogonServer) {
  ScopedPicker p;
  // Only the init data matters here, so the picker is cancelled and returns no selection.
  p.script->cancel = true;
  ResetIdentityCache();
  std::string computer = GetMyComputerName();
  {
    // The lower-case name shows that the comparison ignores case; a match adds the lowest bit to
    // flType, 0x377 instead of 0x376.
    test::ScopedEnv ls("LOGONSERVER", "\\\\" + LCase(computer));
    ResetIdentityCache();
    ShowDsOp(0, 0xC0, true);
    EXPECT_EQ(p.script->init->aDsScopeInfos[0].flType, 0x377u);
  }
  // The server name now merely begins with the computer's name, which must not count as a match.
  test::ScopedEnv ls("LOGONSERVER", "\\\\" + computer + "X");
  ResetIdentityCache();
  ShowDsOp(0, 0xC0, true);
  EXPECT_EQ(p.script->init->aDsScopeInfos[0].flType, 0x376u);
  // Leaves no identity behind that was resolved under the changed LOGONSERVER.
  ResetIdentityCache();
}

TEST(DsOpTest, EachStageFailureHasItsTextAndCancelIsNoFailure) {
  ResetIdentityCache();
  test::ScopedEnv ls("LOGONSERVER", "\\\\SOMEDC");
  using F = PickerScript::Fail;
  struct Case {
    F fail;
    const char* text;  // "" = the empty list without an error
  };
  const Case cases[] = {
      {F::Create, "CoCreateInstance failed"},
      {F::Initialize, "DispCallFunc1 failed"},
      {F::InitializeResult, "DispCallFunc1 failed"},
      {F::Show, "DispCallFunc2 failed"},
      {F::Fetch, "DispCallFunc3 failed"},
      {F::FetchResult, ""},
      {F::Lock, "GlobalLock failed"},
  };
  for (const Case& c : cases) {
    // A new picker for each case, so that released and block tell of this call and not of the one
    // before.
    ScopedPicker p;
    p.script->fail = c.fail;
    p.script->selection = {Sel("user", "WinNT://CORP/a", "", "a")};
    if (!*c.text) {
      EXPECT_TRUE(ShowDsOp(0, 0xC0, true).empty());
      continue;
    }
    try {
      ShowDsOp(0, 0xC0, true);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), c.text);
      EXPECT_EQ(e.Source(), "ShowDsOp");
    }
    // When creation fails there is no picker that could be released.
    if (c.fail != F::Create) {
      EXPECT_TRUE(p.script->released) << c.text;
    }
    // The block was already handed over when locking failed, so it still has to be freed.
    if (c.fail == F::Lock) {
      EXPECT_TRUE(p.script->block->Freed());
    }
  }
  ScopedPicker p;
  p.script->cancel = true;
  EXPECT_TRUE(ShowDsOp(0, 0xC0, true).empty());
  EXPECT_TRUE(p.script->released);
}

}  // namespace
}  // namespace qm
