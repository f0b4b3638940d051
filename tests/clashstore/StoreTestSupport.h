#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "localisation/LanguageModule.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Catalog.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnv.h"

// A program folder of its own (with "Quellmgr.ini"), a run temporary folder, a run log whose status
// lines the test can read, and a message box that records what it was asked and answers OK.
namespace qm::test {

namespace sfs = std::filesystem;

inline std::string Win(const sfs::path& p) { return fs::ToWindowsPath(p); }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    root_ = MakeScratchDir("store");
    sfs::create_directories(root_ / "prog");
    sfs::create_directories(root_ / "runtmp");
    WriteFile(root_ / "prog" / "Quellmgr.ini", "; program settings\r\n");
    SetProgramFolder(Win(root_ / "prog"));
    ResetLocalisationForTests(Win(root_ / "prog"));
    gTempDir = Win(root_ / "runtmp") + "\\";
    InitLOGFile("", "", Win(root_ / "run.log"));
    BatchMode = false;
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return 1;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHandler({});
    SetProgramFolder("");
  }

  // Sets the database password setting of the program folder.
  void SetPasswordSetting(const std::string& password) {
    ASSERT_NE(WriteIniValue(Win(root_ / "prog" / "Quellmgr.ini"), "Database", "WorkingDBPassword", password), 0);
  }

  // The texts of the time-stamped lines of the run log.
  std::vector<std::string> LogLines() const { return test::RunLogLines(root_ / "run.log"); }
  // The status lines written since `before` lines.
  std::vector<std::string> LinesSince(size_t before) const {
    auto all = LogLines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }

  sfs::path root_;
  std::vector<ui::MessageBoxRequest> boxes_;
};

// The rows of a table of a RIS schema of the site by the value of keyColumn, each as the type and
// value of every column ("1:7|3:text|5:|"), read directly from the schema's file.
inline std::multimap<int64_t, std::string> SchemaRows(const std::string& schema, const std::string& table,
                                                      const std::string& keyColumn) {
  sqlite3* db = nullptr;
  sfs::path file = site::Root() / "ris" / "schemas" / (LCase(schema) + ".db");
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT " + keyColumn + ", * FROM \"" + table + "\"";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  std::multimap<int64_t, std::string> rows;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string r;
    for (int i = 1; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      r += std::to_string(sqlite3_column_type(st, i)) + ":" + (t ? reinterpret_cast<const char*>(t) : "") + "|";
    }
    rows.emplace(sqlite3_column_int64(st, 0), r);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Every row of `after` but those of the keys in `changed` is the row of `before`, byte for byte.
inline void ExpectRowsAsBefore(const std::multimap<int64_t, std::string>& before,
                               const std::multimap<int64_t, std::string>& after, const std::vector<int64_t>& changed) {
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [key, was] : before) {
    if (std::find(changed.begin(), changed.end(), key) != changed.end()) continue;
    auto now = after.find(key);
    ASSERT_NE(now, after.end()) << key;
    EXPECT_EQ(now->second, was) << key;
  }
}

// The text an error's box shows (its template filled in).
inline std::string Shown(const Error& e) {
  std::string d = e.Description();
  return FormatMessageText(d, false, false);
}

// Runs one statement on an open connection.
inline void Exec(ConnectionPtr& c, const std::string& sql) {
  int32_t n = 0;
  MDBWrite(sql, c, n);
}

// Every row of a query as "a|b|c" lines joined by "\n" ("" for none; NULL shows as "NULL").
inline std::string Rows(ConnectionPtr& c, const std::string& sql) {
  auto rs = MDBRead(sql, c, ado::adLockOptimistic, true);
  if (rs->Eof()) return "";
  std::string s = rs->GetString(-1, "|", "\n", "NULL");
  s.pop_back();
  return s;
}

// Index name -> its columns, per table, as the catalogue shows the user tables.
using IndexMap = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

inline IndexMap Indexes(ConnectionPtr& c) {
  ado::Catalog cat;
  cat.SetActiveConnection(c);
  IndexMap m;
  for (const auto& t : cat.Tables())
    if (t.type == "TABLE")
      for (const auto& ix : t.indexes) m[t.name][ix.name] = ix.columns;
  return m;
}

}  // namespace qm::test
