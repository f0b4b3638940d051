#include <gtest/gtest.h>

#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "tests/site/DemoSupport.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using qm::test::ReadFile;
using qm::test::WriteFile;

// Scripts of the PDS shell name files by Windows paths, as arguments and in open().
TEST(Pdsperl, ArgumentsAndOpenTakeWindowsPaths) {
  sfs::path c = qm::site::DriveFolder('C');
  sfs::create_directories(c / "out");
  sfs::create_directories(qm::site::Root() / "unc" / "SRV9" / "data");
  WriteFile(c / "scripts" / "t.pl",
            "open(O, \">C:\\\\out\\\\a.txt\") or die \"a: $!\"; print O \"drive\\n\"; close(O);\n"
            "open(my $f, '>', '\\\\\\\\SRV9\\\\data\\\\b.txt') or die \"b: $!\"; print $f \"unc\\n\"; close($f);\n"
            "open(IN, 'C:\\\\out\\\\a.txt') or die \"c: $!\"; my $l = <IN>; close(IN);\n"
            "open(my $g, '>>', 'c:/out/c.txt') or die \"d: $!\"; print $g $l; close($g);\n"
            "print join('|', @ARGV), \"\\n\";\n"
            "print defined $ENV{QM_PDSPERL_DRIVES} ? \"leaked\\n\" : \"clean\\n\";\n");
  WriteFile(c / "scripts" / "data.txt", "x");
  sfs::path out = qm::test::MakeScratchDir("pdsperl") / "out.txt";
  ASSERT_EQ(
      demotest::RunProgram("pdsperl", {"C:\\scripts\\t.pl", "C:\\Scripts\\DATA.txt", "C:\\missing.txt", "plain"}, out),
      0)
      << ReadFile(out);
  EXPECT_EQ(ReadFile(out), (c / "scripts" / "data.txt").string() + "|C:\\missing.txt|plain\nclean\n");
  EXPECT_EQ(ReadFile(c / "out" / "a.txt"), "drive\n");
  EXPECT_EQ(ReadFile(qm::site::Root() / "unc" / "SRV9" / "data" / "b.txt"), "unc\n");
  EXPECT_EQ(ReadFile(c / "out" / "c.txt"), "drive\n");
  // The program also stands beside the others as Bin/perl.
  EXPECT_EQ(demotest::RunProgram("Bin/perl", {"-e", "exit 3"}), 3);
}

// -S looks the script up along PATH as the system reads it: the machine's Windows entries, then the
// user's host folders, whatever their names hold; the first holder wins.
TEST(Pdsperl, DashSFindsTheScriptAlongAWindowsPath) {
  sfs::path c = qm::site::DriveFolder('C');
  WriteFile(c / "Scripts" / "Job.PL", "print \"windows entry @ARGV\\n\";\n");
  const sfs::path host = qm::test::MakeScratchDir("pdsperlhost");
  WriteFile(host / "other.pl", "print \"host entry\\n\";\n");
  WriteFile(host / "job.pl", "print \"too late\\n\";\n");
  const sfs::path odd = qm::test::MakeScratchDir("pdsperlodd") / "my\\ a;b";
  WriteFile(odd / "odd.pl", "print \"odd entry\\n\";\n");
  qm::test::ScopedEnv machine(qm::process::kMachinePathVariable, "Z:\\unmapped;C:\\scripts\\");
  qm::test::ScopedEnv path("PATH", "Z:\\unmapped;C:\\scripts\\;/nowhere:" + odd.string() + ":" + host.string() + ":/usr/bin:/bin");
  const sfs::path out = qm::test::MakeScratchDir("pdsperlout");
  ASSERT_EQ(demotest::RunProgram("pdsperl", {"-S", "job.pl", "a", "b"}, out / "1"), 0) << ReadFile(out / "1");
  EXPECT_EQ(ReadFile(out / "1"), "windows entry a b\n");
  ASSERT_EQ(demotest::RunProgram("pdsperl", {"-S", "other.pl"}, out / "2"), 0);
  EXPECT_EQ(ReadFile(out / "2"), "host entry\n");
  ASSERT_EQ(demotest::RunProgram("pdsperl", {"-S", "odd.pl"}, out / "4"), 0) << ReadFile(out / "4");
  EXPECT_EQ(ReadFile(out / "4"), "odd entry\n");
  EXPECT_EQ(demotest::RunProgram("pdsperl", {"-S", "missing.pl"}, out / "3"), 2);
  EXPECT_NE(ReadFile(out / "3").find("'missing.pl' not found along PATH"), std::string::npos);
}
