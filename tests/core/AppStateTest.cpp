/*
 * Checks process-wide application state and the helpers around it: the current project, the
 * configuration folder and options file, options-file copies, temporary folders, text and colours.
 * Paths go into the tested functions in Windows form and are mapped to host paths when a test
 * looks at the disk itself. The options-file tests first point APPDATA at a fresh scratch folder,
 * so the default options file there is absent until a test writes it. Failures show up in two
 * ways, as a raised qm::Error or as a false result with details in GetFileOpError. Project data
 * and the chosen options file outlive a call, so the tests that set them clear them again.
 */
#include "core/AppState.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/FileOperationModule.h"
#include "core/IdentityModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace stdfs = std::filesystem;
using qm::test::ScopedEnv;

namespace {

qm::Error Raised(const std::function<void()>& f) { return qm::test::Failure(f); }

std::string Windows(const stdfs::path& p) { return qm::fs::ToWindowsPath(p); }

}  // namespace

TEST(AppState, CurrentProject) {
  // Holds only while nothing run earlier in this process has left a project set.
  EXPECT_EQ(qm::GetCurrentProjectNo(), "NO_PROJECT");
  qm::SetProjectInfo({" 1234", "t1", "t2"});
  qm::SetProjFileInfo({"SRV", "D:\\pds\\proj\\"});
  EXPECT_EQ(qm::GetCurrentProjectNo(), " 1234");  // as stored, blank and all
  EXPECT_EQ(qm::GetProjFileInfo().ProjAddr, "SRV");
  EXPECT_EQ(qm::GetProjFileInfo().ProjFile, "D:\\pds\\proj\\");
  // Clears the shared project data for later tests, and shows that an empty project number reads
  // as "NO_PROJECT" again.
  qm::SetProjectInfo({});
  qm::SetProjFileInfo({});
  EXPECT_EQ(qm::GetCurrentProjectNo(), "NO_PROJECT");
  EXPECT_EQ(qm::GetProjFileInfo().ProjAddr, "");
}

TEST(AppState, ConfigFolderFromAppDataElseUserProfile) {
  {
    // An APPDATA of blanks alone counts as not set, so USERPROFILE decides.
    ScopedEnv appdata("APPDATA", "   ");
    ScopedEnv profile("USERPROFILE", "C:\\Users\\jdoe");
    EXPECT_EQ(qm::GetConfigDir(), "C:\\Users\\jdoe\\Brelwick\\Quellmark\\");
    // The folder must exist after the call, not merely be named by it.
    EXPECT_TRUE(stdfs::is_directory(qm::fs::ToHostPath("C:\\Users\\jdoe\\Brelwick\\Quellmark")));
    EXPECT_EQ(qm::GetConfigIniFile(), "C:\\Users\\jdoe\\Brelwick\\Quellmark\\Config.ini");
  }
  {
    std::string appdata = Windows(qm::test::MakeScratchDir("appdata")) + "\\";
    ScopedEnv env("APPDATA", appdata);
    EXPECT_EQ(qm::GetConfigDir(), appdata + "Brelwick\\Quellmark\\");  // no second backslash
    EXPECT_EQ(qm::GetConfigDir(), appdata + "Brelwick\\Quellmark\\");  // existing: fine
  }
  // With both variables blank there is no base folder to use. The description is a message
  // template, then "|||", then the value for %0%, which here is a single blank.
  ScopedEnv appdata("APPDATA", "");
  ScopedEnv profile("USERPROFILE", " ");
  qm::Error e = Raised([] { qm::GetConfigDir(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "GetConfigDir");
  EXPECT_EQ(e.Description(), "Directory '%0%' to save configurations file not exists||| ");
}

TEST(AppState, UserIniFile) {
  ScopedEnv appdata("APPDATA", Windows(qm::test::MakeScratchDir("appdata")));
  std::string derived = qm::GetConfigDir() + qm::GetCurrentUserName() + ".ini";
  EXPECT_EQ(qm::GetUserIniFile(), derived);  // decided on first use
  std::string mine = Windows(qm::test::MakeScratchDir("cfg")) + "\\mine.ini";
  qm::SetUserIniFile(mine);
  EXPECT_EQ(qm::GetUserIniFile(), mine);

  // The folder named in the error keeps its trailing backslash. A bare file name has no folder
  // part, so nothing follows the "|||".
  struct Case {
    std::string path, folder;
  } refused[] = {{"D:\\cfg\\mine.ini", "D:\\cfg\\"}, {"mine.ini", ""}};
  for (const Case& c : refused) {
    qm::Error e = Raised([&] { qm::SetUserIniFile(c.path); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), "Directory '%0%' to save configurations file not exists|||" + c.folder);
    EXPECT_EQ(qm::GetUserIniFile(), mine);  // left as it was
  }
  // A blank path is not refused: it drops the chosen file, and the derived path applies again.
  qm::SetUserIniFile("  ");
  EXPECT_EQ(qm::GetUserIniFile(), derived);
}

TEST(AppState, TheProgramsOwnOptionsFileNotYetWrittenCopiesAsAnEmptyOne) {
  ScopedEnv appdata("APPDATA", Windows(qm::test::MakeScratchDir("appdata")));
  const stdfs::path dir = qm::test::MakeScratchDir("optionscopy");
  const std::string own = qm::DefaultUserIniFile(), named = Windows(dir / "gone.ini"), to = Windows(dir / "to.ini");
  ASSERT_FALSE(stdfs::exists(qm::fs::ToHostPath(own)));
  // Neither file exists. Only the program's own default file counts as available in that state;
  // another missing file does not.
  EXPECT_TRUE(qm::IsOptionsFileAvailable(own));
  EXPECT_FALSE(qm::IsOptionsFileAvailable(named));

  // What the chosen file held before is replaced by an empty options file.
  qm::test::WriteFile(dir / "to.ini", "[Check]\r\nMaxJobsCount=3\r\n");
  EXPECT_TRUE(qm::CopyOptionsFile(own, to));
  EXPECT_EQ(qm::GetFileOpError().ErrNumber, 0);
  EXPECT_EQ(qm::test::ReadFile(dir / "to.ini"), "");
  EXPECT_FALSE(stdfs::exists(qm::fs::ToHostPath(own))) << "the source is not written by the copy";

  // A destination that refuses, and a named file that is gone: failures as the plain copy has them.
  qm::test::WriteFile(dir / "to.ini", "kept");
  chmod((dir / "to.ini").c_str(), 0444);
  EXPECT_FALSE(qm::CopyOptionsFile(own, to));
  EXPECT_NE(qm::GetFileOpError().ErrNumber, 0);
  // Writable again, so the next copy can fail only because its source is gone.
  chmod((dir / "to.ini").c_str(), 0644);
  EXPECT_EQ(qm::test::ReadFile(dir / "to.ini"), "kept");
  EXPECT_FALSE(qm::CopyOptionsFile(named, to));
  EXPECT_EQ(qm::GetFileOpError().ErrDescription, "File '%0%' not exists|||" + named);
  EXPECT_EQ(qm::test::ReadFile(dir / "to.ini"), "kept");

  // Once written it copies as any other file.
  qm::test::WriteFile(qm::fs::ToHostPath(own), "[Options]\r\nA=1\r\n");
  EXPECT_TRUE(qm::CopyOptionsFile(own, to));
  EXPECT_EQ(qm::test::ReadFile(dir / "to.ini"), "[Options]\r\nA=1\r\n");
}

TEST(AppState, TheOptionsFileItselfIsNothingToCopyInAnySpelling) {
  ScopedEnv appdata("APPDATA", Windows(qm::test::MakeScratchDir("appdata")));
  const std::string own = qm::DefaultUserIniFile();
  // Three spellings are tried: the path as given, in upper case, and with forward slashes. Each
  // serves as destination and then as source, because a copy that missed the match could empty the
  // file or create it.
  std::string slashed = own;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // Not written yet, then written: either way the file stays as it is and nothing is reported.
  for (const bool written : {false, true}) {
    // The unwritten pass has to come first, since the file stays in place once it is written.
    if (written) qm::test::WriteFile(qm::fs::ToHostPath(own), "[Check]\r\nMaxJobsCount=3\r\n");
    for (const std::string& other : {own, qm::UCase(own), slashed}) {
      SCOPED_TRACE(other + (written ? " written" : " not written"));
      EXPECT_TRUE(qm::CopyOptionsFile(own, other));
      EXPECT_EQ(qm::GetFileOpError().ErrNumber, 0) << qm::GetFileOpError().ErrDescription;
      EXPECT_TRUE(qm::CopyOptionsFile(other, own));
      EXPECT_EQ(qm::GetFileOpError().ErrNumber, 0) << qm::GetFileOpError().ErrDescription;
      // GetConfigDir makes its folder, so is_empty has a folder to look into even though no
      // options file was written.
      if (written) EXPECT_EQ(qm::test::ReadFile(qm::fs::ToHostPath(own)), "[Check]\r\nMaxJobsCount=3\r\n");
      else EXPECT_TRUE(stdfs::is_empty(qm::fs::ToHostPath(qm::GetConfigDir()))) << "nothing written";
    }
  }
}

TEST(AppState, AnOptionsFileSavedIntoAMissingFolderIsPathNotFound) {
  ScopedEnv appdata("APPDATA", Windows(qm::test::MakeScratchDir("appdata")));
  const std::string own = qm::DefaultUserIniFile();
  const stdfs::path missing = qm::test::MakeScratchDir("optionscopy") / "gone";
  // A new user's file (not written) and the same file once written fail alike.
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written" : "not written");
    if (written) qm::test::WriteFile(qm::fs::ToHostPath(own), "[Options]\r\nA=1\r\n");
    EXPECT_FALSE(qm::CopyOptionsFile(own, Windows(missing / "saved.ini")));
    EXPECT_EQ(qm::GetFileOpError().ErrNumber, 76);
    EXPECT_EQ(qm::GetFileOpError().ErrDescription, "Path not found");
    // The copy must not create the missing destination folder, not even when its source is
    // unwritten.
    EXPECT_FALSE(stdfs::exists(missing));
  }
}

namespace {

// Runs `work` in a child bound by permission bits: as root, the child drops the capabilities that
// let root pass them (it stays the owner of the test's files). The child's result.
bool BoundByPermissionBits(const std::function<bool()>& work) {
  // Capabilities are dropped in the child so that the test process keeps its own. RunInChildren
  // returns the number of failed children, so 0 means `work` returned true. Checks inside `work`
  // must be part of its result, because a gtest failure recorded in the child does not reach the
  // parent.
  return qm::test::RunInChildren(1, [&](int) {
           if (::geteuid() == 0) {
             // Pid 0 means the calling thread. The zeroed array clears the effective, permitted
             // and inheritable sets; version 3 of the interface needs _LINUX_CAPABILITY_U32S_3
             // elements to cover them.
             __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
             __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
             // Failing here keeps `work` from running with root's rights, where the permission
             // bits would prove nothing.
             if (::syscall(SYS_capset, &header, none) != 0) return false;
           }
           return work();
         }) == 0;
}

}  // namespace

TEST(AppState, AnOwnOptionsFileOutOfReachIsAnErrorAndNothingIsWritten) {
  ScopedEnv appdata("APPDATA", Windows(qm::test::MakeScratchDir("appdata")));
  const std::string own = qm::DefaultUserIniFile();
  qm::test::WriteFile(qm::fs::ToHostPath(own), "[Options]\r\nA=1\r\n");
  const stdfs::path dir = qm::test::MakeScratchDir("optionscopy");
  qm::test::WriteFile(dir / "to.ini", "kept");
  const stdfs::path folder = qm::fs::ToHostPath(qm::GetConfigDir());
  ::chmod(folder.c_str(), 0600);  // no search right on the folder of the file
  // Without search right on the folder, nobody can tell whether the file exists. Taking it for
  // "not yet written" would replace to.ini with an empty file, so the copy has to fail instead.
  const bool ok = BoundByPermissionBits([&] {
    bool fine = !qm::CopyOptionsFile(own, Windows(dir / "to.ini"));
    fine = fine && qm::GetFileOpError().ErrDescription == "Permission denied";
    bool raised = false;
    try {
      // The returned value does not matter here: this call reports the problem by raising, while
      // the copy returns false.
      qm::IsOptionsFileAvailable(own);
    } catch (const qm::Error& e) {
      raised = e.Description() == "Permission denied";
    }
    return fine && raised && qm::test::ReadFile(dir / "to.ini") == "kept";
  });
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(ok) << "the copy reported success or wrote over the destination";
  EXPECT_EQ(qm::test::ReadFile(dir / "to.ini"), "kept");
}

TEST(AppState, CreateTempDirIsPrivateAndNew) {
  std::string parent = Windows(qm::test::MakeScratchDir("parent"));
  std::string a = qm::CreateTempDir(parent);
  // The same parent with a trailing backslash: the result must still be a new folder.
  std::string b = qm::CreateTempDir(parent + "\\");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(parent + "\\", 0), 0u);
  EXPECT_NE(a.back(), '\\');
  struct stat st {};
  // Fatal on failure, because the mode checks below would otherwise read a zeroed struct.
  ASSERT_EQ(::stat(qm::fs::ToHostPath(a).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  qm::Error e = Raised([] { qm::CreateTempDir(" "); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "CreateTempDir: CreateFolderA");
  EXPECT_EQ(e.Description(), "Directory name not defined");
}

TEST(AppState, TextHelpers) {
  struct Count {
    std::string text, search;
    int expected;
  } counts[] = {{"a;b;;c", ";", 3}, {"aaa", "aa", 2}, {"abc", "x", 0}, {"", "x", 0}, {"abc", "", 0}};
  // Matches may overlap: "aa" is found in "aaa" at the first and the second character, giving 2.
  // An empty search text counts as 0.
  for (const Count& c : counts) EXPECT_EQ(qm::GetSubStringCount(c.text, c.search), c.expected) << c.text;
  EXPECT_EQ(qm::GetSubStringCount(std::string(32767, 'x'), "x"), 32767);
  EXPECT_EQ(qm::GetSubStringCount(std::string(32768, 'x'), "x"), 0);  // beyond 16 bits
  // There is just one match, but it lies at character 40001, so the 16-bit limit applies to the
  // text and not only to the count.
  EXPECT_EQ(qm::GetSubStringCount(std::string(40000, '-') + "x", "x"), 0);

  // Only the exact suffix goes; the blank before it stays. The cases below show that an empty
  // suffix, a different letter case and a suffix longer than the text change nothing.
  EXPECT_EQ(qm::RemoveSuffix("Project (x.cmd)", "(x.cmd)"), "Project ");
  EXPECT_EQ(qm::RemoveSuffix("Project (x.cmd)", ""), "Project (x.cmd)");
  EXPECT_EQ(qm::RemoveSuffix("abc", "C"), "abc");
  EXPECT_EQ(qm::RemoveSuffix("c", "abc"), "c");
}

TEST(AppState, ColourFractions) {
  // Red is in the lowest byte, then green, then blue: 65280 is 0x00FF00, pure green. Each byte is
  // divided by 255, so 128 gives about 0.501961.
  struct Case {
    int32_t color;
    float r, g, b;
  } cases[] = {
      {255, 1, 0, 0},
      {65280, 0, 1, 0},
      {16711680, 0, 0, 1},
      {128, 0.501961f, 0, 0},
      {static_cast<int32_t>(0x80000000u | 0x0000FF), 1, 0, 0},  // a system colour: high byte ignored
  };
  for (const Case& c : cases) {
    qm::ColorRGB rgb = qm::Color2RGB(c.color);
    EXPECT_FLOAT_EQ(rgb.R, c.r);
    EXPECT_FLOAT_EQ(rgb.G, c.g);
    EXPECT_FLOAT_EQ(rgb.B, c.b);
  }
}
