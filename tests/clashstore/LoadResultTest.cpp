// The tables a load of the demo project leaves for the viewers and the grid, compared byte for byte
// with what the load gave before its statements and indexes were reworked for speed and room.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/AppState.h"
#include "database/GlobalCRIS.h"
#include "platform/fs/Path.h"
#include "pds/ModelSeedUnits.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

// Every value of every row in row order, with its storage class: a changed type, order or digit shows.
struct Dump {
  int64_t rows = 0;
  std::string text;
  uint64_t Hash() const {
    uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3u;
    return h;
  }
};

Dump DumpTable(const std::string& file, const std::string& table) {
  Dump d;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    ++d.rows;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      char number[40];
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: d.text += "n:"; break;
        case SQLITE_INTEGER:
          std::snprintf(number, sizeof number, "i:%lld", static_cast<long long>(sqlite3_column_int64(st, i)));
          d.text += number;
          break;
        case SQLITE_FLOAT:
          std::snprintf(number, sizeof number, "r:%.17g", sqlite3_column_double(st, i));
          d.text += number;
          break;
        default:
          d.text += "t:";
          d.text.append(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)),
                        static_cast<size_t>(sqlite3_column_bytes(st, i)));
      }
      d.text += '\t';
    }
    d.text += '\n';
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return d;
}

class LoadResult : public test::StoreTest {
 protected:
  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    StoreTest::TearDown();
  }
};

TEST_F(LoadResult, LinkagesAndBaseClashTableAreThoseOfTheEarlierLoad) {
  sitetool::DemoOptions o;
  o.clashes = 1000;
  o.history = 3;
  o.project = "LR";  // a project of its own: the other tests' demo stays as they made it
  const auto& demo = test::DemoProjectFixture(o);
  SetProgramFolder(demo.programFolder);
  SetUserIniFile(test::Win(root_ / "jdoe.ini"));
  SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  InitClashes(demo.controlFile, demo.projectNo);
  const std::string file = fs::ToHostPath(GetWorkingMDBPath()).string();

  // Rows, bytes and FNV-1a hash of each dump as the earlier load left them.
  struct Expected {
    const char* table;
    int64_t rows;
    size_t bytes;
    uint64_t hash;
  };
  const Expected expected[] = {{"linkages", 972, 38718, 0x19a2f54f70523287u},
                               {"base_clash_table", 972, 392858, 0x9cb433bbe656d3c7u}};
  for (const Expected& e : expected) {
    const Dump d = DumpTable(file, e.table);
    EXPECT_EQ(d.rows, e.rows) << e.table;
    EXPECT_EQ(d.text.size(), e.bytes) << e.table;
    EXPECT_EQ(d.Hash(), e.hash) << e.table << ", first row: " << d.text.substr(0, d.text.find('\n'));
  }
}

}  // namespace
}  // namespace qm
