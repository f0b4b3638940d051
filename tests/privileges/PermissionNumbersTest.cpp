// Permission numbers, the check every action calls, and where a project's database lies.
#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "privileges/modMyPermissions.h"
#include "tests/privileges/PrivilegeTestSupport.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

// Numbers 0 to 10 have a name; one outside that range gives an empty text, not an error. The
// column name is simply r followed by the number.
TEST(PermissionNumbers, NamesAndColumns) {
  EXPECT_EQ(GetPermissionName(0, false), "Envelope Builder and Interference Checker");
  EXPECT_EQ(GetPermissionName(7, false), "Administator mode");
  EXPECT_EQ(GetPermissionName(10, false), "Unlock project/area marker file(s)");
  EXPECT_EQ(GetPermissionName(11, false), "");
  EXPECT_EQ(GetPermissionName(-1, false), "");
  // Without a language the translation is the text itself.
  EXPECT_EQ(GetPermissionName(2, true), "Options");
  EXPECT_EQ(GetPermissionColumnName(0), "r0");
  EXPECT_EQ(GetPermissionColumnName(10), "r10");
}

TEST(PermissionNumbers, GrantedByTheRestrictionSet) {
  gMyPermissions.reset();
  // Without a restriction set even numbers that name no permission are granted. 40000 would become
  // -25536 if it were narrowed to 16 bits, and so be refused as negative.
  for (int32_t n : {0, 10, 11, 40000}) EXPECT_TRUE(IsPermissionGranted(n)) << n;
  gMyPermissions = PermissionSet{"r3"};
  EXPECT_TRUE(IsPermissionGranted(3));
  EXPECT_FALSE(IsPermissionGranted(4));
  EXPECT_FALSE(IsPermissionGranted(11));
  EXPECT_FALSE(IsPermissionGranted(40000));  // beyond 16 bits
  gMyPermissions = PermissionSet{};
  EXPECT_FALSE(IsPermissionGranted(0));
  for (bool loaded : {false, true}) {
    if (!loaded) gMyPermissions.reset();
    Error e = Failure([] { IsPermissionGranted(-1); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "IsPermissionGranted");
    // The text is still the unformatted pattern, with the value for %0% after the three bars.
    EXPECT_EQ(e.Description(), "Permission number %0% is incorrect|||-1");
  }
  // The set is global, so it is cleared here to leave the tests that follow unrestricted.
  gMyPermissions.reset();
}

using DatabaseLocation = PrivilegeTest;

TEST_F(DatabaseLocation, SubFolderIsCreatedWhileNoFileLiesBesideTheProjectFile) {
  // Asking for the name already creates the sub-folder, but not the database file in it.
  EXPECT_EQ(GetPermissionDBFileName(""), SubFolderDB());
  EXPECT_TRUE(std::filesystem::is_directory(ShareHost() / "Quellmark"));
  EXPECT_FALSE(std::filesystem::exists(ShareHost() / "Quellmark" / "Quellmark.mdb"));
  // A file beside the project file wins, also over an existing sub-folder.
  WriteFile(ShareHost() / "Quellmark.mdb", "");
  EXPECT_EQ(GetPermissionDBFileName(""), DirectDB());
}

TEST_F(DatabaseLocation, FolderGivenWithSlashesOrWithoutTrailingSeparator) {
  std::string folder = demo->projFileFolder;  // "D:\pds\projfile\"
  std::string slashes = folder;
  // Gives D:/pds/projfile/ as one form; cutting the last character of the original gives
  // D:\pds\projfile as the other. Both must lead to the same file.
  for (char& c : slashes)
    if (c == '\\') c = '/';
  for (const std::string& form : {slashes, folder.substr(0, folder.size() - 1)}) {
    SetProjFileInfo({demo->server, form});
    EXPECT_EQ(GetPermissionDBFileName(""), SubFolderDB()) << form;
  }
}

TEST_F(DatabaseLocation, ControlFileOfAProjectThatIsNotOpen) {
  gTempDir = fs::ToWindowsPath(MakeScratchDir("run")) + "\\";
  // With the open project's data cleared, the location can come only from the control file passed
  // in.
  SetProjFileInfo({});
  SetProjectInfo({});
  EXPECT_EQ(GetPermissionDBFileName(demo->controlFile), SubFolderDB());
  EXPECT_TRUE(std::filesystem::is_directory(ShareHost() / "Quellmark"));
  Error e = Failure([] { GetPermissionDBFileName("C:\\nowhere\\pds.cmd"); });
  EXPECT_EQ(e.Source().rfind("GetPermissionDBFileName: GetProjFile", 0), 0u) << e.Source();
}

TEST_F(DatabaseLocation, NoProjectOrUnreachableFolder) {
  // No project, a folder missing on a known server, and an unknown server end in the same error,
  // so callers cannot tell them apart by its text.
  for (ProjFileInfo info :
       {ProjFileInfo{}, ProjFileInfo{demo->server, "D:\\nowhere\\"}, ProjFileInfo{"NOSUCHSRV", "D:\\pds\\"}}) {
    SetProjFileInfo(info);
    Error e = Failure([] { GetPermissionDBFileName(""); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "GetPermissionDBFileName");
    EXPECT_EQ(e.Description(), "proj_file directory not defined");
  }
}

TEST_F(DatabaseLocation, ReadOnlyShareGivesTheSubFolderPathAndALogLine) {
  MakeShareReadOnly();
  // The path is returned although its folder could not be made; the failure shows in the log
  // alone, and a caller must not take the path as proof that the folder exists.
  EXPECT_EQ(GetPermissionDBFileName(""), SubFolderDB());
  EXPECT_FALSE(std::filesystem::is_directory(ShareHost() / "Quellmark"));
  MakeShareWritable();
  EXPECT_NE(Log().find("Permissions database folder '" + ShareFolder() + "Quellmark\\' cannot be created"),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace qm::test
