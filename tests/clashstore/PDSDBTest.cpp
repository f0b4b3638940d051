// Statements on a PDS project schema through the one database access object.
#include <gtest/gtest.h>

#include "clashstore/WorkingDB.h"
#include "database/GlobalCRIS.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/SmallSchema.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// Runs reads and writes against a two-row clash table that SetUp prepares for each test, and
// checks the rows or the errors that come back. TearDown releases the global access object, so no
// test inherits it from the one before.
class PDSDB : public ::testing::Test {
 protected:
  void SetUp() override {
    gIsFileExistsATimeoutMs = 1000;
    test::SmallSchema("pd_s1",
                      "CREATE TABLE pdtable_132 (unique_clash_id integer, if_approval_status smallint);\r\n"
                      "INSERT INTO pdtable_132 VALUES (1, 1);\r\nINSERT INTO pdtable_132 VALUES (2, 2);");
  }
  void TearDown() override { ReleaseCRIS(); }
};

TEST_F(PDSDB, ReadAndWriteMakeTheAccessObjectWhenMissing) {
  // Each statement must start with gCRIS empty, so the object is released here and again between
  // the write and the read.
  ReleaseCRIS();
  ASSERT_FALSE(gCRIS);
  PDSDBWrite("pd_s1", "UPDATE pdtable_132 SET if_approval_status = 2 WHERE unique_clash_id = 1");
  ASSERT_TRUE(gCRIS);
  ReleaseCRIS();
  auto rs = PDSDBRead("pd_s1", "SELECT unique_clash_id, if_approval_status FROM pdtable_132 ORDER BY unique_clash_id");
  ASSERT_TRUE(gCRIS);
  ASSERT_FALSE(rs->Eof());
  // Row 1 was seeded with status 1, so 1|2 shows that the update outlived the release; row 2 held
  // 2 from the start.
  EXPECT_EQ(rs->GetString(-1, "|", ";", "NULL"), "1|2;2|2;");
}

TEST_F(PDSDB, ErrorsOfTheAccessClassPassUnchanged) {
  const std::string update = "UPDATE pdtable_132 SET if_approval_status = 1";
  Error e = test::Failure([&] { PDSDBRead("pd_s1", update); });
  EXPECT_EQ(e.Description(), "Only SELECT queries can be processed '%0%'|||" + update);
  // Searching backwards from position 0 can match only there, so this tests a prefix and leaves
  // the rest of the source free.
  EXPECT_EQ(e.Source().rfind("CRIS::DBRead", 0), 0u) << e.Source();
  EXPECT_EQ(test::Failure([] { PDSDBRead(" ", "SELECT 1 FROM pdtable_132"); }).Description(),
            "Schema name not defined");
  EXPECT_EQ(test::Failure([] { PDSDBWrite("pd_s1", " "); }).Description(), "SQL statement not defined");
  Error w = test::Failure([] { PDSDBWrite("pd_s1", "UPDATE pdtable_999 SET x = 1"); });
  EXPECT_EQ(w.Source().rfind("CRIS::DBWrite", 0), 0u) << w.Source();
}

}  // namespace
}  // namespace qm
