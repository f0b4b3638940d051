#include "core/AppState.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/FileOperationModule.h"
#include "core/IdentityModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace stdfs = std::filesystem;
using qm::test::ScopedEnv;

namespace {

qm::Error Raised(const std::function<void()>& f) { return qm::test::Failure(f); }

std::string Windows(const stdfs::path& p) { return qm::fs::ToWindowsPath(p); }

}  // namespace

TEST(AppState, CurrentProject) {
  EXPECT_EQ(qm::GetCurrentProjectNo(), "NO_PROJECT");
  qm::SetProjectInfo({" 1234", "t1", "t2"});
  qm::SetProjFileInfo({"SRV", "D:\\pds\\proj\\"});
  EXPECT_EQ(qm::GetCurrentProjectNo(), " 1234");  // as stored, blank and all
  EXPECT_EQ(qm::GetProjFileInfo().ProjAddr, "SRV");
  EXPECT_EQ(qm::GetProjFileInfo().ProjFile, "D:\\pds\\proj\\");
  qm::SetProjectInfo({});
  qm::SetProjFileInfo({});
  EXPECT_EQ(qm::GetCurrentProjectNo(), "NO_PROJECT");
  EXPECT_EQ(qm::GetProjFileInfo().ProjAddr, "");
}

TEST(AppState, ConfigFolderFromAppDataElseUserProfile) {
  {
    ScopedEnv appdata("APPDATA", "   ");
    ScopedEnv profile("USERPROFILE", "C:\\Users\\jdoe");
    EXPECT_EQ(qm::GetConfigDir(), "C:\\Users\\jdoe\\Brelwick\\Quellmark\\");
    EXPECT_TRUE(stdfs::is_directory(qm::fs::ToHostPath("C:\\Users\\jdoe\\Brelwick\\Quellmark")));
    EXPECT_EQ(qm::GetConfigIniFile(), "C:\\Users\\jdoe\\Brelwick\\Quellmark\\Config.ini");
  }
  {
    std::string appdata = Windows(qm::test::MakeScratchDir("appdata")) + "\\";
    ScopedEnv env("APPDATA", appdata);
    EXPECT_EQ(qm::GetConfigDir(), appdata + "Brelwick\\Quellmark\\");  // no second backslash
    EXPECT_EQ(qm::GetConfigDir(), appdata + "Brelwick\\Quellmark\\");  // existing: fine
  }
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

  struct Case {
    std::string path, folder;
  } refused[] = {{"D:\\cfg\\mine.ini", "D:\\cfg\\"}, {"mine.ini", ""}};
  for (const Case& c : refused) {
    qm::Error e = Raised([&] { qm::SetUserIniFile(c.path); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), "Directory '%0%' to save configurations file not exists|||" + c.folder);
    EXPECT_EQ(qm::GetUserIniFile(), mine);  // left as it was
  }
  qm::SetUserIniFile("  ");
  EXPECT_EQ(qm::GetUserIniFile(), derived);
}

TEST(AppState, TheProgramsOwnOptionsFileNotYetWrittenCopiesAsAnEmptyOne) {
  ScopedEnv appdata("APPDATA", Windows(qm::test::MakeScratchDir("appdata")));
  const stdfs::path dir = qm::test::MakeScratchDir("optionscopy");
  const std::string own = qm::DefaultUserIniFile(), named = Windows(dir / "gone.ini"), to = Windows(dir / "to.ini");
  ASSERT_FALSE(stdfs::exists(qm::fs::ToHostPath(own)));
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

TEST(AppState, CreateTempDirIsPrivateAndNew) {
  std::string parent = Windows(qm::test::MakeScratchDir("parent"));
  std::string a = qm::CreateTempDir(parent);
  std::string b = qm::CreateTempDir(parent + "\\");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(parent + "\\", 0), 0u);
  EXPECT_NE(a.back(), '\\');
  struct stat st {};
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
  for (const Count& c : counts) EXPECT_EQ(qm::GetSubStringCount(c.text, c.search), c.expected) << c.text;
  EXPECT_EQ(qm::GetSubStringCount(std::string(32767, 'x'), "x"), 32767);
  EXPECT_EQ(qm::GetSubStringCount(std::string(32768, 'x'), "x"), 0);  // beyond 16 bits
  EXPECT_EQ(qm::GetSubStringCount(std::string(40000, '-') + "x", "x"), 0);

  EXPECT_EQ(qm::RemoveSuffix("Project (x.cmd)", "(x.cmd)"), "Project ");
  EXPECT_EQ(qm::RemoveSuffix("Project (x.cmd)", ""), "Project (x.cmd)");
  EXPECT_EQ(qm::RemoveSuffix("abc", "C"), "abc");
  EXPECT_EQ(qm::RemoveSuffix("c", "abc"), "c");
}

TEST(AppState, ColourFractions) {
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
