/*
 * Unloads one table three times, plain, with a new schema name and with the name kept, and
 * compares the whole dumps. The plain dump supplies the expected body, so the other two may differ
 * from it in the heading line only.
 */
#include <gtest/gtest.h>

#include "database/CRIS.h"
#include "database/DumpToText.h"
#include "database/RISWrite.h"
#include "platform/fs/Path.h"
#include "tests/database/RisFixture.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

// Sets the reader's and the writer's block size together. The destructor restores both, so an
// ASSERT that leaves the test early does not carry 128 into later tests.
struct SmallBlocks {
  SmallBlocks() { risread::gRISDumpBlockSize = riswrite::gDumpBlockSize = 128; }
  ~SmallBlocks() {
    risread::gRISDumpBlockSize = risread::kRISDumpBlockSize;
    riswrite::gDumpBlockSize = riswrite::kDumpBlockSize;
  }
};

// The unload's schema-line rewrite changes the heading line only: rows that read like schema
// lines (first column, or the second line of a text with a line break) stay as they are in every
// block, and the line ends of the dump are kept.
TEST(UnloadSchemaLine, RewriteTouchesTheHeadingOnly) {
  risfix::Env env;
  SmallBlocks blocks;
  CRIS c;
  if (c.IsRISSchemaExists("pd_sl", true)) c.RISDropSchema({"pd_sl"});
  risfix::CreateSchemas(c, {"pd_sl"});
  std::string seed = "CREATE TABLE t (name char(40), id int);\r\n";
  for (int i = 0; i < 30; ++i)
    seed += "INSERT INTO t VALUES ('row " + std::to_string(i) + "', " + std::to_string(i) + ");\r\n";
  seed +=
      "INSERT INTO t VALUES ('default schema pd_evil', 40);\r\n"
      "INSERT INTO t VALUES ('CREATE SCHEMA pd_other', 41);\r\n"
      "INSERT INTO t VALUES ('two' || char(13) || char(10) || 'default schema pd_z', 42);\r\n"
      "INSERT INTO t VALUES ('lf' || char(10) || 'create schema pd_lf', 43);";
  c.DBWrite("pd_sl", seed);
  sfs::path dir = test::MakeScratchDir("unload");
  std::string plain = fs::ToWindowsPath(dir / "plain.dmp"), renamed = fs::ToWindowsPath(dir / "renamed.dmp"),
              kept = fs::ToWindowsPath(dir / "kept.dmp");
  c.RISUnload(plain, "pd_sl", std::vector<std::string>{"t"});
  std::string original = test::ReadFile(dir / "plain.dmp");
  ASSERT_EQ(original.rfind("create schema pd_sl", 0), 0u) << original;
  // More than 512 bytes means more than four blocks, so the rewrite has to pass block borders
  // after the heading.
  ASSERT_GT(original.size(), 4 * 128u);
  // Makes sure the look-alike texts really begin a line in the dump; without that the comparisons
  // below would prove nothing about them.
  for (const char* row : {"\r\ndefault schema pd_evil ", "\r\nCREATE SCHEMA pd_other ", "\r\ndefault schema pd_z",
                          "\ncreate schema pd_lf"})
    ASSERT_NE(original.find(row), std::string::npos) << row << original;
  // The body starts with the heading's own CRLF, so that line end is compared as well.
  std::string body = original.substr(original.find("\r\n"));

  // The blanks around " pd_new " must not reach the heading.
  c.RISUnload(renamed, "pd_sl", std::vector<std::string>{"t"}, std::nullopt, " pd_new ");
  EXPECT_EQ(test::ReadFile(dir / "renamed.dmp"), "default schema pd_new" + body);
  // With an empty new name and the last argument true, pd_sl stays, but "create schema" still
  // becomes "default schema".
  c.RISUnload(kept, "pd_sl", std::vector<std::string>{"t"}, std::nullopt, "", 1, true);
  EXPECT_EQ(test::ReadFile(dir / "kept.dmp"), "default schema pd_sl" + body);
  EXPECT_TRUE(risfix::FolderEmpty(c.GetTempDir()));
}

}  // namespace
}  // namespace qm
