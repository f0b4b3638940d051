/*
 * Checks how a path local to a server is turned into a UNC or mapped drive path with the help of
 * the share list in that server's registry. SiteIni decides which servers answer and which drives
 * are mapped, Share adds entries to the list, and Unc runs the conversion. A share table that was
 * not empty is kept for the run, so shares must be in place before the first conversion for their
 * server.
 */
#include "core/UncPaths.h"

#include <gtest/gtest.h>

#include "core/FileOperationModule.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

namespace reg = qm::registry;
using qm::test::ScopedEnv;

namespace {

constexpr const char* kShares = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";

// Rewrites the whole file. The extra text lands right after the [Servers] entries, so a bare
// name=value line adds a server, while a header opens a new section.
void SiteIni(const std::string& extra = "") {
  qm::test::WriteFile(qm::test::SiteDir() / "site.ini",
                      "[Computer]\r\nName=PC7\r\n[Servers]\r\nSRV=reachable\r\nOFF=unreachable\r\n" + extra);
}

void Share(const std::string& server, const std::string& name, const std::string& path) {
  ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, kShares, server), reg::Status::kOk);
  std::vector<std::string> params{"CSCFlags=0", "MaxUses=4294967295", "Permissions=0", "Remark=", "Type=0"};
  // Path goes in between MaxUses and Permissions; an empty path leaves the entry out altogether.
  if (!path.empty()) params.insert(params.begin() + 2, "Path=" + path);
  ASSERT_EQ(reg::SetValue(reg::kLocalMachine, kShares, server, reg::MultiSzValue(name, params)), reg::Status::kOk);
}

std::string Unc(const std::string& server, const std::string& path, bool mapped = false) {
  return qm::LocalPath2UNC(server, path, mapped);
}

}  // namespace

TEST(UncPaths, SharesOfTheServer) {
  SiteIni("[Drives]\r\nP=unc/SRV/Data\r\n");
  ScopedEnv cn("COMPUTERNAME", "PC7");
  Share("SRV", "Data", "D:\\Data");
  EXPECT_EQ(Unc("SRV", "D:/Data/proj/x"), "\\\\SRV\\Data\\proj\\x\\");
  // The server keeps the caller's spelling, while the share name is spelled as in the registry.
  EXPECT_EQ(Unc("srv", "d:\\data\\proj\\x\\"), "\\\\srv\\Data\\proj\\x\\");
  EXPECT_EQ(qm::GetFileOpError().ErrNumber, 0);
  // P: is mapped to the Data share, so the drive letter takes the place of server and share.
  EXPECT_EQ(Unc("SRV", "D:/Data/proj/x", true), "P:\\proj\\x\\");
  EXPECT_EQ(qm::GetMappedDrivePath("\\\\srv\\data\\proj"), "P:\\proj\\");
  EXPECT_EQ(qm::GetMappedDrivePath("\\\\SRV\\Other"), "");
}

TEST(UncPaths, NestedSharesGiveTheShortestResult) {
  SiteIni();
  Share("SRV", "Data", "D:\\Data\\");
  Share("SRV", "Proj", "D:\\Data\\proj");
  Share("SRV", "Odd", "D:\\Data[1]");
  // The administrative share of a drive, listed without a value.
  ASSERT_EQ(reg::SetValue(reg::kLocalMachine, kShares, "SRV", reg::Value{"C$", reg::kSz, ""}), reg::Status::kOk);
  Share("SRV", "NoPath", "");
  // Data and Proj both contain this path; going through Proj saves the proj folder and gives the
  // shorter result.
  EXPECT_EQ(Unc("SRV", "D:\\Data\\proj\\x"), "\\\\SRV\\Proj\\x\\");
  EXPECT_EQ(Unc("SRV", "D:\\Data\\other"), "\\\\SRV\\Data\\other\\");
  EXPECT_EQ(Unc("SRV", "D:\\Data[1]\\x"), "\\\\SRV\\Odd\\x\\");  // brackets are no pattern
  EXPECT_EQ(Unc("SRV", "C:\\pds"), "\\\\SRV\\C$\\pds\\");
  auto shares = qm::GetServerShares("SRV");
  ASSERT_EQ(shares.size(), 4u);
  EXPECT_EQ(shares[3].ShareName, "C$");  // values keep their order
  EXPECT_EQ(shares[3].SharePath, "C:\\");
}

TEST(UncPaths, PathsWithoutDriveAndOnThisComputer) {
  SiteIni();
  ScopedEnv cn("COMPUTERNAME", "PC7");
  // Without a drive letter the first folder takes the place of the share name.
  EXPECT_EQ(Unc("SRV", "proj\\x"), "\\\\SRV\\proj\\x\\");
  EXPECT_EQ(Unc("\\\\SRV", "proj/x"), "\\\\SRV\\proj\\x\\");
  EXPECT_EQ(Unc("SRV", "\\proj\\x\\"), "\\\\SRV\\proj\\x\\");
  // The name equals COMPUTERNAME apart from case, so the path stays local and only its slashes are
  // put in order.
  EXPECT_EQ(Unc("pc7", "D:/pds/proj"), "D:\\pds\\proj\\");
}

TEST(UncPaths, FailuresAreStoredNotRaised) {
  SiteIni();
  Share("SRV", "Data", "D:\\Data");
  // A description can carry its arguments behind the message, split by |||: first the path for
  // %0%, in its normalised form, then the server for %1%.
  struct Case {
    std::string server, path, description;
  } cases[] = {
      {"SRV", "E:/other", "Directory '%0%' on server '%1%' not existing or not accessible|||E:\\other\\|||SRV"},
      {"OFF", "D:\\Data\\x", "Directory '%0%' on server '%1%' not existing or not accessible|||D:\\Data\\x\\|||OFF"},
      {" ", "D:\\x", "Server name not defined"},
      {"SRV", "  ", "Path name not defined"},
  };
  // An unreachable server gives the same message as a reachable one without a fitting share.
  for (const Case& c : cases) {
    EXPECT_EQ(Unc(c.server, c.path), "");
    qm::FileOpError e = qm::GetFileOpError();
    EXPECT_EQ(e.ErrNumber, 1);
    EXPECT_EQ(e.ErrSource, "LocalPath2UNC");
    EXPECT_EQ(e.ErrDescription, c.description);
  }
}

TEST(UncPaths, ShareTableReadOncePerRunUnlessEmpty) {
  SiteIni();
  EXPECT_EQ(Unc("LATE", "D:\\Data\\x"), "");  // not reachable yet: no shares
  SiteIni("LATE=reachable\r\n");
  Share("LATE", "Data", "D:\\Data");
  EXPECT_EQ(Unc("LATE", "D:\\Data\\x"), "\\\\LATE\\Data\\x\\");  // read again
  // If the table were read again, this closer share would win and give \\late\X\. The lower-case
  // name also has to find the table kept for LATE.
  Share("LATE", "X", "D:\\Data\\x");
  EXPECT_EQ(Unc("late", "D:\\Data\\x"), "\\\\late\\Data\\x\\");  // served from the cache
}
