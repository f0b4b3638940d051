// Envelopes built line by line from design files: numbers copied where they stand as written,
// formatted where they do not, the same bytes either way.
#include <gtest/gtest.h>

#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/server/Server.h"
#include "tests/support/TestEnv.h"

namespace ps = qm::pdsserver;
namespace dgn = qm::dgn;

namespace {

std::string EnvelopeOf(const std::filesystem::path& file, std::string& out) {
  static std::string bytes;
  out.clear();
  dgn::ReadEach(
      file,
      [&](const dgn::DesignFile& header, const dgn::ElementLine& line) { ps::AppendEnvelopeLine(out, header, line); },
      bytes);
  return out;
}

}  // namespace

TEST(PdsEnvelope, LinesAreTheSameWhetherTheirNumbersAreCopiedOrFormatted) {
  const auto dir = qm::test::MakeScratchDir("pdsenv");
  qm::test::WriteFile(dir / "a.dgn",
                      "QMDGN 1\r\nmodel_no=PIP0101\r\nsubpermast=1000\r\nuorpersub=10\r\n"
                      "E 4 19 30615949 2016017 117599 30632869 2032901 131352 0 3 210554 8\r\n"
                      "E 1 2 -5 0 7 8 9 10\r\n"
                      "E 1 2  0010 -0 7  8 9 10 0 3 000210554 8 \r\n"
                      "E 1 2 -2147483648 -0 0 2147483647 1 1 -9223372036854775808 0 0 9223372036854775807\r\n");
  const std::string expected =
      "QMENV 1\nmodel_no=PIP0101\nuor=10000\n"
      "30615949 2016017 117599 30632869 2032901 131352 0 3 210554 8\n"
      "-5 0 7 8 9 10\n"
      "10 0 7 8 9 10 0 3 210554 8\n"
      "-2147483648 0 0 2147483647 1 1 -9223372036854775808 0 0 9223372036854775807\n";
  std::string kept;
  EXPECT_EQ(EnvelopeOf(dir / "a.dgn", kept), expected);
  std::string why;
  auto env = ps::ParseEnvelope(expected, &why);
  ASSERT_TRUE(env) << why;
  EXPECT_EQ(env->elements.size(), 4u);
  EXPECT_EQ(env->uorPerMaster, 10000);

  // A buffer kept from a larger model, and a model without units or elements.
  qm::test::WriteFile(dir / "b.dgn", "QMDGN 1\nmodel_no=EQU0101\nE 1 2 1 2 3 4 5 6\n");
  EXPECT_EQ(EnvelopeOf(dir / "b.dgn", kept), "QMENV 1\nmodel_no=EQU0101\nuor=1\n1 2 3 4 5 6\n");
  qm::test::WriteFile(dir / "c.dgn", "QMDGN 1\nmodel_no=STR0101\nsubpermast=1000\nuorpersub=10\n");
  EXPECT_EQ(EnvelopeOf(dir / "c.dgn", kept), "");
}
