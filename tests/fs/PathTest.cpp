/*
 * Checks how a site folder is found, created and read, and how Windows path texts and host paths
 * turn into each other through it. The fixture asks site::Root() for the site before each test
 * body runs, and the tests build their expected paths from that result. Several tests then rewrite
 * site.ini or the environment and call on at once, so settings must follow such a change with no
 * reload step. The resolution tests also put real files on disk, because the spelling of an
 * existing name decides the result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using namespace qm;
using qm::test::WriteFile;

namespace {

struct SiteFixture : ::testing::Test {
  sfs::path site = site::Root();
  // Members are initialised in the order they are declared, so site must stay above c.
  sfs::path c = site / "drives/c";
};

}  // namespace

TEST_F(SiteFixture, DefaultSiteIsCreatedOnFirstUse) {
  EXPECT_EQ(site, qm::test::SiteDir());
  for (const char* d : {"registry", "drives", "drives/c", "unc", "run"}) EXPECT_TRUE(sfs::is_directory(site / d)) << d;
  EXPECT_TRUE(sfs::exists(site / "site.ini"));
  // The mask drops the set-id and sticky bits; what is left must be 0700, with no access for group
  // or others.
  EXPECT_EQ(sfs::status(site::RunDir()).permissions() & sfs::perms::all, sfs::perms::owner_all);
  EXPECT_EQ(site::Setting("drives", "c"), "drives/c");
  EXPECT_EQ(site::Setting("Drives", "Q"), "");
  EXPECT_EQ(site::Setting("Nowhere", "x"), "");
}

TEST_F(SiteFixture, XdgDefaultWhenNoSiteIsNamed) {
  sfs::path xdg = qm::test::MakeScratchDir("xdg");
  qm::test::ScopedEnv noSite("QUELLMARK_SITE", "");
  qm::test::ScopedEnv data("XDG_DATA_HOME", xdg.string());
  EXPECT_EQ(site::Root(), xdg / "quellmark/site");
  EXPECT_TRUE(sfs::exists(xdg / "quellmark/site/site.ini"));
}

TEST_F(SiteFixture, NoSiteUnderTmpWhenHomeIsUnset) {
  qm::test::ScopedEnv noSite("QUELLMARK_SITE", "");
  qm::test::ScopedEnv noData("XDG_DATA_HOME", "");
  qm::test::ScopedEnv noHome("HOME", "");
  try {
    site::Root();
    // Reached only if Root() returns, so a call that raises nothing cannot pass unnoticed.
    ADD_FAILURE() << "a site without HOME";
  } catch (const qm::Error& e) {
    EXPECT_NE(e.Description().find("HOME is not set"), std::string::npos) << e.Description();
  }
}

TEST_F(SiteFixture, SettingsFollowEditsOfSiteIni) {
  sfs::path other = qm::test::MakeScratchDir("site2");
  qm::test::ScopedEnv env("QUELLMARK_SITE", other.string());
  site::InitSite(other);
  WriteFile(other / "site.ini",
            "[Computer]\r\nName = WS01 \r\n; comment\r\n[Servers]\r\nfileserv=reachable\r\nold=unreachable\r\n");
  // Section and key match in any case, and the blanks and carriage return around WS01 are trimmed.
  EXPECT_EQ(site::Setting("COMPUTER", "name"), "WS01");
  auto servers = site::Section("servers");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[1].first, "old");
  EXPECT_EQ(servers[1].second, "unreachable");
  // No [Drives] entry: the default folder of the letter.
  EXPECT_EQ(site::DriveFolder('d'), other / "drives/d");
}

TEST_F(SiteFixture, DriveMapAndCaseInsensitiveResolution) {
  WriteFile(c / "data/x.txt", "x");
  EXPECT_EQ(fs::ToHostPath("C:\\Data\\X.TXT"), c / "data/x.txt");
  EXPECT_EQ(fs::ToHostPath("c:/DATA/x.txt"), c / "data/x.txt");
  // A name that does not exist keeps its spelling; the existing part is still resolved.
  EXPECT_EQ(fs::ToHostPath("C:\\DATA\\New\\File.txt"), c / "data/New/File.txt");
  // The exact name wins over a case-insensitive one.
  WriteFile(c / "data/X.txt", "X");
  EXPECT_EQ(fs::ToHostPath("C:\\data\\X.txt"), c / "data/X.txt");
  EXPECT_EQ(fs::ToHostPath("C:\\data\\x.TXT"), c / "data/X.txt");  // first of the equal names
  EXPECT_EQ(fs::ToHostPath("C:\\"), c);
  EXPECT_EQ(fs::ToHostPath("C:"), c);
}

TEST_F(SiteFixture, MappedDrivesUncAndRootedPaths) {
  sfs::path proj = qm::test::MakeScratchDir("proj");
  // P is absolute and used as it stands; Q is relative and starts at the site folder, its trailing
  // slash adding nothing.
  WriteFile(site / "site.ini", "[Drives]\nC=drives/c\nP=" + proj.string() + "\nQ=elsewhere/q/\n");
  EXPECT_EQ(fs::ToHostPath("p:\\a\\b"), proj / "a/b");
  EXPECT_EQ(fs::ToHostPath("Q:\\a"), site / "elsewhere/q/a");
  EXPECT_EQ(fs::ToHostPath("\\\\srv\\share\\a"), site / "unc/srv/share/a");
  EXPECT_EQ(fs::ToHostPath("//srv/share/a/b.txt"), site / "unc/srv/share/a/b.txt");
  EXPECT_EQ(fs::ToHostPath("\\tmp\\x"), sfs::path("/tmp/x"));
  // ".." folds but never leaves a drive or a share.
  EXPECT_EQ(fs::ToHostPath("C:\\a\\..\\..\\..\\b"), c / "b");
  // Server and share together form the root, so both ".." are dropped there and etc lands inside
  // the share.
  EXPECT_EQ(fs::ToHostPath("\\\\srv\\share\\..\\..\\etc"), site / "unc/srv/share/etc");
  EXPECT_EQ(fs::ToHostPath("\\..\\etc\\.\\passwd"), sfs::path("/etc/passwd"));
  EXPECT_EQ(fs::ToHostPath(""), sfs::path());
  WriteFile(site / "site.ini", "[Drives]\nC=drives/c\n");
}

TEST_F(SiteFixture, RelativeTextsStayRelative) {
  sfs::path dir = qm::test::MakeScratchDir("cwd");
  WriteFile(dir / "Sub/File.txt", "");
  // The working directory belongs to the whole process, so it is put back before the test ends.
  sfs::path old = sfs::current_path();
  sfs::current_path(dir);
  EXPECT_EQ(fs::ToHostPath("sub\\file.TXT"), sfs::path("Sub/File.txt"));
  // A relative text has no root to fold against, so its leading ".." is kept.
  EXPECT_EQ(fs::ToHostPath("..\\x"), sfs::path("../x"));
  sfs::current_path(old);
}

TEST_F(SiteFixture, WindowsPathsOfHostPaths) {
  EXPECT_EQ(fs::ToWindowsPath(c / "data/x.txt"), "C:\\data\\x.txt");
  EXPECT_EQ(fs::ToWindowsPath(c), "C:\\");
  EXPECT_EQ(fs::ToWindowsPath(site / "unc/srv/share/a"), "\\\\srv\\share\\a");
  EXPECT_EQ(fs::ToWindowsPath("/usr/bin/env"), "\\usr\\bin\\env");
  EXPECT_EQ(fs::ToWindowsPath("a/b"), "a\\b");
  EXPECT_EQ(fs::ToWindowsPath("/"), "\\");
  // Round trip.
  EXPECT_EQ(fs::ToHostPath(fs::ToWindowsPath(c / "data")), c / "data");
}

TEST_F(SiteFixture, DrivesAndShares) {
  sfs::create_directories(site / "unc/srv/share");
  EXPECT_TRUE(fs::DriveExists("C:"));
  EXPECT_TRUE(fs::DriveExists("c:\\"));
  EXPECT_TRUE(fs::DriveExists("C"));
  EXPECT_FALSE(fs::DriveExists("K:"));
  // Only a bare drive or share counts; a path below one does not.
  EXPECT_FALSE(fs::DriveExists("C:\\data"));
  EXPECT_TRUE(fs::DriveExists("\\\\srv\\share"));
  EXPECT_FALSE(fs::DriveExists("\\\\srv\\other"));
  EXPECT_FALSE(fs::DriveExists(""));
}
