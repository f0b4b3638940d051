#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clashstore/ClashMaintenance.h"
#include "clashstore/WriteBackFiles.h"
#include "core/Options.h"
#include "localisation/ControlLocking.h"
#include "platform/fs/Site.h"
#include "tests/clashload/LoadFixture.h"

// A demo project with three rows of history per clash, defined as the batch-check window defines
// it, and readers of its clash tables, its markers and the files the commands leave.
namespace qm::test {

namespace sfs = std::filesystem;

// The rows of a schema table by system_unique_no (or row number), each as its columns' types and
// values.
using TableRows = std::map<int64_t, std::string>;

inline TableRows ReadTable(const std::string& schema, const std::string& table) {
  const bool keyed = table == "pdtable_133" || table == "pdtable_135" || table == "pdtable_136";
  auto rows = SchemaRows(schema, table, keyed ? "system_unique_no" : "rowid");
  return {rows.begin(), rows.end()};
}

class MaintenanceTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    // A project of its own for each test: the commands change it.
    static int made = 0;
    sitetool::DemoOptions o = SmallLoadDemo();
    o.project = "MT" + std::to_string(++made);
    demo_ = &DemoProjectFixture(o);
    Define();
    PdsSql("INSERT INTO pdtable_136 VALUES (900001, 1, 'env1.dat');");
    for (const char* t : kClashTables) before_[t] = ReadTable(demo_->schema, t);
  }
  void TearDown() override {
    SetBackupClock({});
    LoadTest::TearDown();
  }

  bool Unchanged() {
    for (const char* t : kClashTables)
      if (ReadTable(demo_->schema, t) != before_[t]) return false;
    return true;
  }
  bool LocksFree() { return ProjectLock() == "NULL|0" && AreaLocks() == "NULL|0"; }
  std::vector<std::string> FilesIn(const sfs::path& folder) {
    std::vector<std::string> names;
    if (sfs::exists(folder))
      for (const auto& e : sfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  sfs::path BackupFolder() { return root_ / "state" / "quellmark" / "QuellmarkBackup"; }
  std::vector<std::string> BackupFiles() { return FilesIn(BackupFolder()); }
  // The files the commands make in the run's temporary folder (the RIS working folder aside).
  std::vector<std::string> RunTempFiles() {
    std::vector<std::string> files;
    for (const auto& name : FilesIn(root_ / "runtmp"))
      if (!sfs::is_directory(root_ / "runtmp" / name)) files.push_back(name);
    return files;
  }
  // The one file of the run's temporary folder with the extension, "" when there is none.
  sfs::path RunTempFile(const std::string& extension) {
    for (const auto& name : RunTempFiles())
      if (sfs::path(name).extension() == extension) return root_ / "runtmp" / name;
    return {};
  }
  // The texts of the boxes shown with style 48.
  std::vector<std::string> ErrorBoxes() {
    std::vector<std::string> out;
    for (const auto& b : boxes_)
      if ((b.style & 0xff) == 48) out.push_back(b.prompt);
    return out;
  }
  bool Logged(const std::string& line, size_t since = 0) {
    auto lines = LinesSince(since);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static constexpr const char* kClashTables[] = {"pdtable_131", "pdtable_132", "pdtable_133",
                                                 "pdtable_134", "pdtable_135", "pdtable_136"};
  std::map<std::string, TableRows> before_;
};

}  // namespace qm::test
