/*
 * Feeds fixed texts in the layout of the /proc files to the system information parsers and
 * compares the finished display strings. The first test hands the texts straight to the parsers.
 * The other two write them into a scratch folder that SystemSummary reads in place of the host's
 * own, and look its name and value pairs up by name. Only the host names, checked against uname,
 * and the last memory check depend on the machine that runs the tests.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <map>

#include "standins/msinfo32/info/SystemInfo.h"
#include "tests/support/TestEnv.h"

using namespace qm::sysinfo;

TEST(SystemInfo, ParsesProcessorMemoryAndUpTime) {
  const std::string cpuinfo =
      "processor\t: 0\nmodel name\t: Example CPU @ 2.00GHz\ncache size\t: 512 KB\n\n"
      "processor\t: 1\nmodel name\t: Example CPU @ 2.00GHz\n";
  EXPECT_EQ(ProcessorModel(cpuinfo), "Example CPU @ 2.00GHz");
  EXPECT_EQ(ProcessorCount(cpuinfo), 2);
  EXPECT_EQ(ProcessorModel("processor : 0\n"), "");

  const std::string meminfo = "MemTotal:       16318412 kB\nMemFree:  1024 kB\nMemAvailable:     512 kB\n";
  // The kB figure is divided by 1024 and shown with one decimal and grouped thousands: 16318412 /
  // 1024 = 15935.949, so "15,935.9 MB".
  EXPECT_EQ(MemoryField(meminfo, {"MemTotal"}), "15,935.9 MB");
  EXPECT_EQ(MemoryField(meminfo, {"MemFree"}), "1.0 MB");
  EXPECT_EQ(MemoryField(meminfo, {"MemAvailable"}), "0.5 MB");
  EXPECT_EQ(MemoryField(meminfo, {"Mem"}), "");  // whole field names only
  EXPECT_EQ(MemoryField("MemTotal: none\n", {"MemTotal"}), "");

  // 93784 s less one day (86400) leaves 7384 s: 2 hours (7200) and 184 s, which is 3 whole
  // minutes. The rest is dropped.
  EXPECT_EQ(UpTime("93784.51 1234.00\n"), "1 days 2 hours 3 minutes");
  EXPECT_EQ(UpTime(""), "");
}

TEST(SystemInfo, SummaryListsTheHostAndMarksWhatIsMissing) {
  const auto proc = qm::test::MakeScratchDir("proc");
  qm::test::WriteFile(proc / "cpuinfo", "processor : 0\nmodel name : Test CPU\n");
  qm::test::WriteFile(proc / "uptime", "60.00 1.00\n");
  std::map<std::string, std::string> items;
  // Looking up an item the summary left out gives "", so the "Not Available" below also proves
  // that the item is listed.
  for (const Item& i : SystemSummary(proc)) items[i.first] = i.second;
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(items["OS Name"], u.sysname);
  EXPECT_EQ(items["System Name"], u.nodename);
  EXPECT_EQ(items["Processor"], "Test CPU");
  EXPECT_EQ(items["Up Time"], "0 days 0 hours 1 minutes");
  EXPECT_EQ(items["Total Physical Memory"], "Not Available");  // no meminfo given

  // The live host tells its memory.
  std::map<std::string, std::string> live;
  for (const Item& i : SystemSummary()) live[i.first] = i.second;
  EXPECT_NE(live["Total Physical Memory"].find(" MB"), std::string::npos);
}

TEST(SystemInfo, VirtualMemoryIsThePhysicalMemoryAndTheSwapTogether) {
  const auto proc = qm::test::MakeScratchDir("proc");
  struct Case {
    const char* meminfo;
    const char *total, *available;
  };
  // In the second case the total is (1048576 + 2097152) / 1024 = 3072 MB and the available (524288
  // + 1048576) / 1024 = 1536 MB. Swap lines of 0 kB count as no swap, but absent swap lines make
  // both sums unavailable.
  const Case cases[] = {
      // no swap: virtual memory is the physical memory
      {"MemTotal: 16318412 kB\nMemAvailable: 512 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", "15,935.9 MB", "0.5 MB"},
      {"MemTotal: 1048576 kB\nMemAvailable: 524288 kB\nSwapTotal: 2097152 kB\nSwapFree: 1048576 kB\n",
       "3,072.0 MB", "1,536.0 MB"},
      {"MemTotal: 1048576 kB\nMemAvailable: 524288 kB\n", "Not Available", "Not Available"},
  };
  for (const Case& c : cases) {
    qm::test::WriteFile(proc / "meminfo", c.meminfo);
    std::map<std::string, std::string> items;
    for (const Item& i : SystemSummary(proc)) items[i.first] = i.second;
    EXPECT_EQ(items["Total Virtual Memory"], c.total) << c.meminfo;
    EXPECT_EQ(items["Available Virtual Memory"], c.available) << c.meminfo;
  }
}
