// The tables a load of the demo project leaves for the viewers and the grid, and the PDS clash tables
// a write-back of approvals leaves, compared byte for byte with what the earlier load and write-back
// gave, before their statements and indexes were reworked for speed and room.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "clashstore/OpenProject.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/SaveToPDS.h"
#include "clashstore/StatusUpdate.h"
#include "core/AppState.h"
#include "database/GlobalCRIS.h"
#include "platform/fs/Path.h"
#include "pds/ModelSeedUnits.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "platform/runtime/Text.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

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

Dump DumpRows(const std::string& file, const std::string& sql) {
  Dump d;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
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

// Rows, bytes and FNV-1a hash of a dump as the earlier code left it.
struct Expected {
  std::string what;
  std::string sql;
  int64_t rows;
  size_t bytes;
  uint64_t hash;
};

void Compare(const std::string& file, const Expected& e) {
  const Dump d = DumpRows(file, e.sql);
  EXPECT_EQ(d.rows, e.rows) << e.what;
  EXPECT_EQ(d.text.size(), e.bytes) << e.what;
  EXPECT_EQ(d.Hash(), e.hash) << e.what << ", first row: " << d.text.substr(0, d.text.find('\n'));
}

TEST_F(LoadResult, LinkagesBaseClashTableAndWriteBackAreThoseOfTheEarlierCode) {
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
  for (const char* t : {"linkages", "base_clash_table"}) {
    const bool linkages = t == std::string("linkages");
    Compare(file, {t, std::string("SELECT * FROM ") + t + " ORDER BY rowid", 972, linkages ? 38718u : 392858u,
                   linkages ? 0x19a2f54f70523287u : 0x9cb433bbe656d3c7u});
  }

  // Every clash approved as a real clash with a comment, and written back. The review dates are
  // the moment of the write-back, so only whether there is one counts.
  ClashRecordset() = GetClashes();
  std::string ids;
  for (auto rs = ClashRecordset(); !rs->Eof(); rs->MoveNext())
    ids += (ids.empty() ? "" : ", ") + rs->Value(size_t{0}).ToText();
  int32_t changed = 0;
  SetClashStatusA("clash_id IN (" + ids + ")", "Approved in the benchmark", 1, 1, changed);
  EXPECT_EQ(changed, 819);
  SaveClashes2PDS();
  const std::string schemaFile = (test::SiteDir() / "ris" / "schemas" / (LCase(demo.schema) + ".db")).string();
  Compare(schemaFile, {"pdtable_132",
                       "SELECT unique_clash_id, if_approval_status, recent_clash_type, comp_a_unique_id, "
                       "comp_b_unique_id, model_index_no_a, model_index_no_b, discipline_index_a, discipline_index_b, "
                       "action_discipline, area_index_no, area_index_no_b, recent_review_date IS NULL FROM "
                       "pdtable_132 ORDER BY rowid",
                       1000, 63092, 0x0da5115bc7aa3b84u});
  Compare(schemaFile, {"pdtable_135",
                       "SELECT system_unique_no, unique_clash_id, review_date IS NULL, review_user_no, "
                       "responsib_user_no, action, review_comment, approval_method FROM pdtable_135 ORDER BY rowid",
                       1957, 118818, 0x71814e2bfb9f8efbu});
}

}  // namespace
}  // namespace qm
