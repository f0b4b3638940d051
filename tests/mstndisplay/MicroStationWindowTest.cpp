// A clash of a demo project shown in the MicroStation stand-in on a real (virtual) display.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/clashstore/StoreTestSupport.h"
#include "tests/mstndisplay/MSTNFixture.h"
#include "tests/support/DemoProject.h"
#include "tests/support/VirtualDisplay.h"

namespace qm::test {
namespace {

constexpr int kWaitMs = 15000;

bool WaitFor(const std::function<bool()>& done) {
  for (int waited = 0; waited < kWaitMs; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::vector<std::string> Fields(const std::string& line, char at) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, at);) out.push_back(f);
  return out;
}

using MicroStationOnTheScreen = MSTNDemoTest;

TEST_F(MicroStationOnTheScreen, ShowClashMapsTheDesignWindowAndClosingReapsTheHost) {
  VirtualDisplay display;
  if (!display.Available()) GTEST_SKIP() << "Xvfb is not installed";
  // A clash of a structural model: two rows of pdtable_113 name its one design file.
  const std::string row =
      Rows(WorkingMDBConn(),
           "SELECT TOP 1 c.clash_id, c.model_a, c.model_b, c.easting, c.northing, c.elevation FROM clashes AS c "
           "WHERE c.model_a <> c.model_b AND (c.model_a IN (SELECT model_no FROM pdtable_113 GROUP BY model_no "
           "HAVING COUNT(*) > 1) OR c.model_b IN (SELECT model_no FROM pdtable_113 GROUP BY model_no HAVING "
           "COUNT(*) > 1)) ORDER BY c.clash_id");
  const auto f = Fields(row, '|');
  ASSERT_EQ(f.size(), 6u) << row;
  ShowClashInViewer(std::stoi(f[0]), f[1], f[2], std::stod(f[3]), std::stod(f[4]), std::stod(f[5]));
  EXPECT_EQ(LogLines().back(), "Clash shown successfully");
  std::vector<std::string> attached;
  for (const std::string& k : Keyins())
    if (k.find(";rf=") != std::string::npos) attached.push_back(k);
  std::vector<std::string> once = attached;
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  EXPECT_EQ(attached.size(), once.size());
  EXPECT_GE(attached.size(), 2u);

  // The host's window is mapped and shows the state after the last key-in.
  EXPECT_TRUE(WaitFor([&] { return display.ShowsWindow("Seed.dgn - MicroStation"); }));
  const auto journals = ustation::ReadJournals();
  ASSERT_EQ(journals.size(), 1u);
  const int pid = journals.front().first;
  const size_t calls = Keyins().size();
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& [p, lines] : ustation::ReadJournals())
      for (const std::string& l : lines) {
        const auto paint = Fields(l, '\t');
        if (paint.size() == 4 && paint[0] == "paint" && std::stoul(paint[2]) >= calls) return true;
      }
    return false;
  }));
  if (const char* shot = std::getenv("QM_TEST_SCREENSHOT")) display.Screenshot(shot);

  // Closing the viewer, as the toolbar does when it closes, ends the host, and it is reaped.
  CloseViewer();
  EXPECT_TRUE(WaitFor([pid] { return !sfs::exists("/proc/" + std::to_string(pid)); }))
      << "ustation " << pid << " stays a zombie";
}

}  // namespace
}  // namespace qm::test
