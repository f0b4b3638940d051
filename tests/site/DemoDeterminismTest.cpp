/*
 * Generates one demo project three times and compares what each run leaves behind. Snapshot
 * flattens the schema's tables and the project's files into one map, so two runs can be compared
 * key by key. The second run keeps the seed but changes time zone and locale and must match the
 * first; the third changes the seed alone and must differ.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <map>

#include "standins/pds/project/PdsTables.h"
#include "tests/site/DemoSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;

namespace {

// Every row of every table in stored order, and the bytes of every file the project consists of.
std::map<std::string, std::string> Snapshot(const qm::sitetool::DemoProject& p) {
  std::map<std::string, std::string> out;
  sfs::path db = demotest::SchemaDb(p.schema);
  for (const auto& t : qm::pdsproject::ProjectTables()) {
    std::string rows;
    for (const std::string& r : demotest::Rows(db, "SELECT * FROM " + std::string(t.name) + " ORDER BY rowid"))
      rows += r + "\n";
    // The "table " and "file " prefixes keep the two kinds of key apart. File keys are full host
    // paths, so runs match only when they write to the same places.
    out["table " + std::string(t.name)] = rows;
  }
  for (const auto& e : sfs::recursive_directory_iterator(p.projectDirHost))
    if (e.is_regular_file()) out["file " + e.path().string()] = qm::test::ReadFile(e.path());
  for (const sfs::path& f : {p.projFileHost, p.controlFileHost, p.quellmgrIniHost})
    out["file " + f.string()] = qm::test::ReadFile(f);
  return out;
}

}  // namespace

TEST(DemoDeterminism, SameSeedGivesIdenticalRowsAndFilesWhateverClockZoneAndLocaleAnotherSeedDiffers) {
  qm::sitetool::DemoOptions o;
  o.project = "DET";
  o.clashes = 300;
  o.seed = 5;
  const auto first = Snapshot(qm::test::DemoProjectFixture(o));
  ASSERT_GT(first.size(), 20u);

  // The C library caches the zone, so tzset must follow the change of TZ.
  qm::test::ScopedEnv tz("TZ", "Asia/Kathmandu");
  ::tzset();
  // Stops at the first locale that is installed; if none is, setlocale changes nothing and the run
  // goes on in the current one.
  for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, loc)) break;
  o.replace = true;
  o.binDir = qm::test::BinDir();
  auto again = Snapshot(qm::sitetool::GenerateDemoProject(o));
  std::setlocale(LC_ALL, "C");
  // Sizes are compared before the loop because again[name] inserts an empty entry for a missing
  // name, which would hide a difference in count.
  EXPECT_EQ(again.size(), first.size());
  for (const auto& [name, content] : first) EXPECT_TRUE(again[name] == content) << name;

  o.seed = 6;
  auto other = Snapshot(qm::sitetool::GenerateDemoProject(o));
  EXPECT_FALSE(other["table pdtable_132"] == first.at("table pdtable_132"));
  EXPECT_FALSE(other["table pdtable_133"] == first.at("table pdtable_133"));
  int filesDiffering = 0;
  // Each design file whose bytes changed adds one; a single one is enough.
  for (const auto& [name, content] : first)
    filesDiffering += name.find(".dgn") != std::string::npos && other[name] != content;
  EXPECT_GT(filesDiffering, 0);
}
