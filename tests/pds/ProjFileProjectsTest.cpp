/*
 * Checks the parser that turns the bytes of a proj_file into a list of projects, and the function
 * that finds that file on a server and reads it. The parser tests build their input in memory, so
 * they need no site; the second argument of ParseProjFile is the path that its error text names.
 * The GetProjFileProjects tests set up the server first and then write real files into its
 * folders. Failures are caught as Error values and compared by text, where ||| separates the
 * message from the values for its placeholders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "pds/ProjFileModule.h"
#include "tests/pds/PdsFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using pdsfix::kSep;
using pdsfix::Record;

// Reduces a list to its project numbers, so that one comparison checks content, order and count
// together.
std::vector<std::string> Numbers(const std::vector<ProjectInfo>& list) {
  std::vector<std::string> out;
  for (const ProjectInfo& p : list) out.push_back(p.ProjectNo);
  return out;
}

TEST(ParseProjFile, RecordsInFileOrderWithoutEmptySlotsAndRepeats) {
  // The length 9 keeps the leading 00 bytes, which a plain literal would end at. "P\xFF" and "1"
  // are separate literals because \xFF1 would be read as a single escape.
  std::string bytes =
      pdsfix::ProjFileBytes({
          Record("P100", "Plant 100", "Owner A"),
          std::string("\0\0\0\0 slot", 9) + std::string(40, '\0'),  // number begins with 00
          Record("P\xFF"
                 "1",
                 "x", "y"),                                                              // FF inside the number
          Record("", "blank start", "z"),                                                // begins with a blank
          Record("p100", "repeat", "ignored"),                                           // same number, other case
          Record("B7", "Text \xE9", "Caf\xE9"), Record("NOBLANK", "", "").substr(0, 7),  // no blank at all: no number
      }) +
      kSep;  // a separator at the very end: an empty last record
  std::vector<ProjectInfo> list = ParseProjFile(bytes, "x");
  ASSERT_EQ(Numbers(list), (std::vector<std::string>{"P100", "B7"}));
  // The second argument of Record comes back as Text2 and the third as Text1.
  EXPECT_EQ(list[0].Text2, "Plant 100");
  EXPECT_EQ(list[0].Text1, "Owner A");
  EXPECT_EQ(list[1].Text2, "Text \xC3\xA9");  // Windows-1252 read as text
  EXPECT_EQ(list[1].Text1, "Caf\xC3\xA9");
}

TEST(ParseProjFile, ShortRecordsLeaveTheirTexts) {
  // Shorter than 23 characters: both texts empty; shorter than 74: Text1 empty.
  std::string full = Record("S1", "second", "first");
  // The lengths sit on both sides of the limits: 22 characters is one short of 23, and "S2" plus
  // 60 gives 62, enough for Text2 but not for Text1.
  std::vector<ProjectInfo> list =
      ParseProjFile(pdsfix::ProjFileBytes({full.substr(0, 22), "S2" + full.substr(2, 60), full}), "x");
  ASSERT_EQ(list.size(), 2u);  // the full S1 repeats the first, which wins
  EXPECT_EQ(list[0].Text2, "");
  EXPECT_EQ(list[0].Text1, "");
  EXPECT_EQ(list[1].ProjectNo, "S2");
  EXPECT_EQ(list[1].Text2, "second");
  EXPECT_EQ(list[1].Text1, "");

  // A text without its closing pair of 00 bytes stays empty.
  std::string open = full.substr(0, 21) + "no end";
  // Filling up to 30 characters takes the record past the limit of 23, so the empty text can only
  // come from the missing 00 pair.
  open.resize(30, ' ');
  list = ParseProjFile(pdsfix::ProjFileBytes({open}), "x");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Text2, "");
}

TEST(ParseProjFile, HeaderWithoutUsableRecordsIsAnEmptyListAndNoSeparatorAnError) {
  EXPECT_TRUE(ParseProjFile(pdsfix::ProjFileBytes({std::string(30, '\0'), " x"}), "x").empty());
  EXPECT_TRUE(ParseProjFile(pdsfix::ProjFileBytes({}), "x").empty());
  // The last input is a separator cut after seven bytes, which counts as no separator.
  for (std::string bytes : {std::string(), std::string("no separator at all"), kSep.substr(0, 7)}) {
    Error e = test::Failure([&] { ParseProjFile(bytes, "\\\\SRV\\pds\\p\\proj_file"); });
    EXPECT_EQ(e.Description(), "proj_file: '%0%' is incorrect|||\\\\SRV\\pds\\p\\proj_file");
  }
}

// A large project file reads in linear time; the repeats (any case) still drop out.
TEST(ParseProjFile, FortyThousandRecordsReadAtOnce) {
  std::vector<std::string> records;
  for (int i = 0; i < 40000; ++i) records.push_back(Record("P" + std::to_string(i), "t2", "t1"));
  records.push_back(Record("p17", "repeat", "x"));
  const std::string bytes = pdsfix::ProjFileBytes(records);
  // The clock covers the parsing alone; building the 40001 records stays outside. Comparing each
  // number with all earlier ones would take about 800 million comparisons (40000 * 40000 / 2).
  const auto start = std::chrono::steady_clock::now();
  std::vector<ProjectInfo> list = ParseProjFile(bytes, "x");
  const auto spent = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(list.size(), 40000u);
  EXPECT_EQ(list[39999].ProjectNo, "P39999");
  EXPECT_LT(spent, std::chrono::seconds(2));
}

TEST(GetProjFileProjects, ReadsTheFileInTheProjectFileFolder) {
  pdsfix::ProjectServer();
  test::WriteFile(pdsfix::ServerFolder("pf") / "proj_file",
                  pdsfix::ProjFileBytes({Record("ALPHA", "a2", "a1"), Record("BETA", "b2", "b1")}));
  std::vector<ProjectInfo> list = GetProjFileProjects({"SRV", "D:\\pds\\pf"});
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"ALPHA", "BETA"}));
  EXPECT_EQ(list[1].Text1, "b1");
}

TEST(GetProjFileProjects, FailureTexts) {
  pdsfix::ProjectServer();
  // A folder without a proj_file gives the same "is incorrect" text as a file without a separator,
  // while a missing folder has a text of its own.
  pdsfix::ServerFolder("empty");
  test::WriteFile(pdsfix::ServerFolder("nosep") / "proj_file", "just a header");
  // A folder bearing the file's name exists but cannot be read as a file, which forces the read
  // error checked at the end.
  sfs::create_directories(pdsfix::ServerFolder("isdir") / "proj_file");
  struct Case {
    ProjFileInfo info;
    std::string description;
  } cases[] = {
      {{"", "D:\\pds\\x"}, "Path to proj_file not correct: PROJ_ADDR not defined"},
      {{"SRV", ""}, "Path to proj_file not correct: PROJ_FILE not defined"},
      {{"SRV", "D:\\pds\\missing"},
       "Path to proj_file: '%0%' on server: '%1%' not existing or not accessible|||D:\\pds\\missing|||SRV"},
      {{"OFF", "D:\\pds\\empty"},
       "Path to proj_file: '%0%' on server: '%1%' not existing or not accessible|||D:\\pds\\empty|||OFF"},
      {{"SRV", "D:\\pds\\empty"}, "proj_file: '%0%' is incorrect|||\\\\SRV\\pds\\empty\\proj_file"},
      {{"SRV", "D:\\pds\\nosep"}, "proj_file: '%0%' is incorrect|||\\\\SRV\\pds\\nosep\\proj_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Error e = test::Failure([&] { GetProjFileProjects(c.info); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "GetProjFileProjects");
    EXPECT_EQ(e.Description(), c.description);
  }
  // A read error gives the description of the run-time error.
  Error e = test::Failure([&] { GetProjFileProjects({"SRV", "D:\\pds\\isdir"}); });
  EXPECT_EQ(e.Source(), "GetProjFileProjects");
  EXPECT_EQ(e.Number(), 1);
  EXPECT_FALSE(e.Description().empty());
  // The function's own texts all contain "proj_file", so its absence shows that the run-time
  // error's text came through.
  EXPECT_EQ(e.Description().find("proj_file"), std::string::npos);
}

}  // namespace
}  // namespace qm
