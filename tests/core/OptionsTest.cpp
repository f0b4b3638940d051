/*
 * Checks how the option getters turn the text of an INI file into flags, numbers, texts and paths,
 * and what they answer when an entry is missing or malformed. The fixture names the file through
 * SetUserIniFile; a test writes it and calls the getters, which see new text without any reload
 * call. Project info, schema flag, program folder and DRI override are process-wide, so a test
 * that changes one sets it back at its end.
 */
#include "core/Options.h"

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/IdentityModule.h"
#include "platform/fs/Path.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace reg = qm::registry;

namespace {

// Gives each test a file name in a scratch folder without creating the file. Until Write is
// called, the getters therefore meet a missing file.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    file = qm::fs::ToWindowsPath(qm::test::MakeScratchDir("options")) + "\\jdoe.ini";
    qm::SetUserIniFile(file);
  }
  // The getters take the Windows form of the path, while writing needs the host form, hence the
  // conversion.
  void Write(const std::string& text) { qm::test::WriteFile(qm::fs::ToHostPath(file), text); }
  std::string file;
};

}  // namespace

TEST_F(Options, MissingFileGivesEveryDefault) {
  EXPECT_TRUE(qm::GetShowClashesInSPR());
  EXPECT_TRUE(qm::GetShowClashDialog());
  EXPECT_TRUE(qm::GetShowViewControl());
  EXPECT_TRUE(qm::GetAddUserID());
  EXPECT_TRUE(qm::GetShowDescrDialog());
  EXPECT_TRUE(qm::GetChangeClashDescr());
  EXPECT_TRUE(qm::GetOverwriteClashDescr());
  EXPECT_TRUE(qm::GetShowFilterDialog());
  EXPECT_TRUE(qm::GetSetAutoFilter());
  EXPECT_FALSE(qm::GetAllowOpenLockedProject());
  EXPECT_FALSE(qm::GetAutoGenerateSPRSession());  // no project from a PDS schema
  EXPECT_EQ(qm::GetCompAColor(), 255);
  EXPECT_EQ(qm::GetCompBColor(), 65280);
  EXPECT_EQ(qm::GetView(), 0);
  EXPECT_EQ(qm::GetViewMode(), 0);
  EXPECT_EQ(qm::GetApprovedDescr(), "Approved by Quellmark");
  EXPECT_EQ(qm::GetUnapprovedDescr(), "Unapproved by Quellmark");
  EXPECT_EQ(qm::GetDescr(), "");
  EXPECT_EQ(qm::GetDRIFile(), "");
  // The volume limits are texts and can be empty, unlike the centre coordinates, which are numbers
  // and fall back to 0.
  EXPECT_EQ(qm::GetEastingLow(), "");
  EXPECT_EQ(qm::GetEastingCenter(), 0.0);
  EXPECT_EQ(qm::GetMSTNPath(), "");  // and no MicroStation registered
  const std::string program = qm::GetProgramFolder();
  EXPECT_FALSE(program.empty());
  // The folder comes without a closing backslash, which the paths built from it below rely on for
  // their single separator.
  EXPECT_NE(program.back(), '\\');
  EXPECT_EQ(qm::GetDGNSeedFile(), program + "\\Seed\\Seed.dgn");
  EXPECT_EQ(qm::GetClashPaletteFile(), program + "\\Palettes\\clash.pal");
  EXPECT_EQ(qm::GetOtherPaletteFile(), program + "\\Palettes\\other.pal");
}

TEST_F(Options, ProgramFolderCanBePointedElsewhere) {
  const std::string running = qm::GetProgramFolder();
  qm::SetProgramFolder("D:\\Prog\\");
  EXPECT_EQ(qm::GetProgramFolder(), "D:\\Prog");
  EXPECT_EQ(qm::GetClashPaletteFile(), "D:\\Prog\\Palettes\\clash.pal");
  EXPECT_EQ(qm::GetDGNSeedFile(), "D:\\Prog\\Seed\\Seed.dgn");
  // An empty folder removes the override and brings back the folder of the running program.
  qm::SetProgramFolder("");
  EXPECT_EQ(qm::GetProgramFolder(), running);
}

// The project number is part of the section name, with NO_PROJECT standing in when there is none.
TEST_F(Options, PerProjectSectionsCarryTheProjectNumber) {
  Write(
      "[OptionsNO_PROJECT]\r\nView=3\r\nDRIFile=none.dri\r\n[VolumeFilterNO_PROJECT]\r\nArea=A1\r\n"
      "[DVCSNO_PROJECT]\r\nEastingCenter=12,5\r\n[Options1234]\r\nView=2.5\r\nViewMode=3.5\r\n");
  EXPECT_EQ(qm::GetView(), 3);
  EXPECT_EQ(qm::GetDRIFile(), "none.dri");
  EXPECT_EQ(qm::GetVolumeFilterArea(), "A1");
  // A decimal comma is accepted as well as a point.
  EXPECT_DOUBLE_EQ(qm::GetEastingCenter(), 12.5);
  qm::SetProjectInfo({"1234", "", ""});
  EXPECT_EQ(qm::GetView(), 2);  // halfway to even
  EXPECT_EQ(qm::GetViewMode(), 4);
  // The entry exists in the NO_PROJECT section alone; a project does not inherit from there.
  EXPECT_EQ(qm::GetDRIFile(), "");
  qm::SetProjectInfo({});
}

// Flags that default to true are turned off by exactly "0", so "", "00" and "no" leave them on.
// AllowOpenLockedProject defaults to false and needs exactly "1", so "yes" leaves it off.
TEST_F(Options, FlagsAndTheirExactTexts) {
  Write(
      "[OptionsNO_PROJECT]\r\nShowClashesInSPR=\r\nShowClashDialog=0\r\nShowViewControl=00\r\n"
      "AutoGenerateSPRSession=1\r\n[Options]\r\nAllowOpenLockedProject=yes\r\n[AutoFilter]\r\nSetAutoFilter=no\r\n");
  EXPECT_TRUE(qm::GetShowClashesInSPR());  // present but empty is not "0"
  EXPECT_FALSE(qm::GetShowClashDialog());
  EXPECT_TRUE(qm::GetShowViewControl());
  EXPECT_TRUE(qm::GetSetAutoFilter());
  EXPECT_FALSE(qm::GetAllowOpenLockedProject());
  EXPECT_FALSE(qm::GetAutoGenerateSPRSession());  // loaded without the PDS schema
  // The entry in the file was 1 all along; it takes effect as soon as the schema flag is set as
  // well.
  qm::SetProjectSchemaExists(true);
  EXPECT_TRUE(qm::GetAutoGenerateSPRSession());
  qm::SetProjectSchemaExists(false);
  Write("[Options]\r\nAllowOpenLockedProject=1\r\n");
  EXPECT_TRUE(qm::GetAllowOpenLockedProject());
}

TEST_F(Options, NumbersAndTheirFallbacks) {
  struct Colour {
    std::string text;
    int32_t a;
  } colours[] = {{"255.0", 255}, {"1,5", 255}, {"abc", 255}, {"", 255}, {"16711680", 16711680}, {" 42 ", 42}};
  for (const Colour& c : colours) {
    Write("[Options]\r\nCompAColor=" + c.text + "\r\nCompBColor=" + c.text + "\r\n");
    EXPECT_EQ(qm::GetCompAColor(), c.a) << c.text;
    // In the table, 255 marks a text that is refused, and CompBColor then gives its own default,
    // 65280. This shows that "255.0" is not read as 255, which CompAColor could not reveal.
    EXPECT_EQ(qm::GetCompBColor(), c.a == 255 ? 65280 : c.a) << c.text;
  }
  Write(
      "[VolumeFilterNO_PROJECT]\r\nEastingLow=12,5\r\nNorthingLow=1234.5\r\nElevationLow=   \r\nEastingHigh=abc\r\n"
      "[DVCSNO_PROJECT]\r\nNorthingCenter=abc\r\nElevationCenter=-7,25\r\n[OptionsNO_PROJECT]\r\nView=3000000000\r\n");
  // The limits come back as text with a decimal point. Blanks count as empty, but a text that is
  // no number becomes "0".
  EXPECT_EQ(qm::GetEastingLow(), "12.5");
  EXPECT_EQ(qm::GetNorthingLow(), "1234.5");
  EXPECT_EQ(qm::GetElevationLow(), "");
  EXPECT_EQ(qm::GetEastingHigh(), "0");
  EXPECT_EQ(qm::GetNorthingCenter(), 0.0);
  EXPECT_DOUBLE_EQ(qm::GetElevationCenter(), -7.25);
  // 3000000000 is beyond the 32-bit maximum of 2147483647, and this raises error 6 instead of
  // falling back to the default.
  try {
    qm::GetView();
    ADD_FAILURE() << "no overflow";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
}

TEST_F(Options, AnExplicitFileIsReadInstead) {
  std::string other = qm::fs::ToWindowsPath(qm::test::MakeScratchDir("other")) + "\\o.ini";
  qm::test::WriteFile(qm::fs::ToHostPath(other), "[DescrDialog]\r\nApprovedDescr=  OK  \r\n");
  EXPECT_EQ(qm::GetApprovedDescr(other), "OK");
  // A blank file name counts as none given, so the user's file is used; it does not exist here,
  // which leaves the default.
  EXPECT_EQ(qm::GetApprovedDescr(" "), "Approved by Quellmark");
}

// The first argument picks the text: 1 and 2 the approved one, 3 the unapproved one, others such
// as 0 and 7 the Descr entry. The user's name is put in front when the second argument is true and
// AddUserID is not off.
TEST_F(Options, DefaultDescription) {
  const std::string user = qm::GetCurrentUserName();
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(qm::GetDefaultDescription(1, true), user + ": Approved by Quellmark");
  EXPECT_EQ(qm::GetDefaultDescription(2, false), "Approved by Quellmark");
  EXPECT_EQ(qm::GetDefaultDescription(3, true), user + ": Unapproved by Quellmark");
  // Descr is empty here, so the prefix stands alone.
  EXPECT_EQ(qm::GetDefaultDescription(0, true), user + ": ");
  Write("[DescrDialog]\r\nAddUserID=0\r\nDescr=checked\r\n");
  EXPECT_EQ(qm::GetDefaultDescription(0, true), "checked");
  EXPECT_EQ(qm::GetDefaultDescription(7, true), "checked");
}

TEST_F(Options, DriFileOverride) {
  Write("[OptionsNO_PROJECT]\r\nDRIFile=C:\\x\\opt.dri\r\n");
  EXPECT_EQ(qm::GetEffectiveDRIFile(), "C:\\x\\opt.dri");
  qm::SetDRIFileOverride("C:\\s\\session.dri");
  EXPECT_EQ(qm::GetEffectiveDRIFile(), "C:\\s\\session.dri");
  // An override of blanks counts as none, and the file's entry applies again.
  qm::SetDRIFileOverride("   ");
  EXPECT_EQ(qm::GetEffectiveDRIFile(), "C:\\x\\opt.dri");
  qm::SetDRIFileOverride("");
}

TEST_F(Options, MicroStationFromTheRegistryWhenTheOptionIsEmpty) {
  const std::string base = "Software\\Bentley\\MicroStation\\";
  qm::test::WriteFile(qm::fs::ToHostPath("C:\\Bentley\\V8\\ustation.exe"), "x");
  qm::test::WriteFile(qm::fs::ToHostPath("C:\\Bentley\\J\\ustation.exe"), "x");
  // The middle entry has a fitting version, but its program file is not created, so it must be
  // passed over.
  struct Install {
    const char* key;
    const char* path;
    const char* version;
  } installs[] = {{"A8", "C:\\Bentley\\V8\\ustation.exe", "08.11"},
                  {"B7gone", "C:\\Bentley\\Gone\\ustation.exe", "07.01"},
                  {"C7", "C:\\Bentley\\J\\ustation.exe", "07.02"}};
  for (const Install& i : installs) {
    ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, base + i.key, ""), reg::Status::kOk);
    reg::SetValue(reg::kLocalMachine, base + i.key, "", reg::SzValue("PathName", i.path));
    reg::SetValue(reg::kLocalMachine, base + i.key, "", reg::SzValue("Version", i.version));
  }
  EXPECT_EQ(qm::GetDefaultMSTNPath(), "C:\\Bentley\\J\\ustation.exe");  // the first existing 07
  EXPECT_EQ(qm::GetMSTNPath(), "C:\\Bentley\\J\\ustation.exe");
  // An entry in the file wins over the registry, even though no program was created at that path.
  Write("[Options]\r\nMSTNPath=D:\\own\\ustation.exe\r\n");
  EXPECT_EQ(qm::GetMSTNPath(), "D:\\own\\ustation.exe");
  // Now the one remaining 07 entry is the one without a file, so the search falls back to A8.
  reg::SetValue(reg::kLocalMachine, base + "C7", "", reg::SzValue("Version", "08.00"));
  EXPECT_EQ(qm::GetDefaultMSTNPath(), "C:\\Bentley\\V8\\ustation.exe");  // else the first listed
}
